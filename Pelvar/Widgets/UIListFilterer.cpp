#include "UIListFilterer.h"
