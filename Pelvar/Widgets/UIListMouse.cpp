#include "UIList.h"
