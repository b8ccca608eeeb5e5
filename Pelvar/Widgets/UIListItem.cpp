#include "UIListItem.h"
