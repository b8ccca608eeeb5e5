#include "ButtonList.h"
