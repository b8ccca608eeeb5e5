#include "UIMenuSelector.h"
