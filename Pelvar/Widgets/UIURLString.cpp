#include "UIURLString.h"
