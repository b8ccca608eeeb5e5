#include "UIImageItem.h"
