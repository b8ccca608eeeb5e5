#include "UISliderControl2.h"
