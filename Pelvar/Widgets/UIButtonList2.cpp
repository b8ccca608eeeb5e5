#include "UIButtonList2.h"
