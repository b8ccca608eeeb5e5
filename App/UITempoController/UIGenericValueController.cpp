#include "UIGenericValueController.h"
