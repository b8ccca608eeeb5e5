#include "UIMenuField.h"
