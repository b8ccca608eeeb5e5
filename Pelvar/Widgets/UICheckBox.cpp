#include "UICheckBox.h"
