#include "UIspec.h"
