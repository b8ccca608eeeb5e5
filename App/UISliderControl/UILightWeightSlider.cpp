#include "UILightWeightSlider.h"
