#include "UIStringItem.h"
