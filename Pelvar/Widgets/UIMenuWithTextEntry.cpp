#include "UIMenuWithTextEntry.h"
