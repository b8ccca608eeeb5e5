#include "UIButtonGroup.h"
