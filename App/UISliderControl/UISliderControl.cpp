#include "UISliderControl.h"
