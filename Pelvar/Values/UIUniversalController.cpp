#include "UIUniversalController.h"
