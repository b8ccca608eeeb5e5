#include "UIUniversalControllerT.h"
