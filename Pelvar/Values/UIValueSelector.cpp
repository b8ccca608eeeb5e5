#include "UIValueSelector.h"
