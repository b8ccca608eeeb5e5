#include "UISlider3Control.h"
