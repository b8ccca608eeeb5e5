#include "ValueTextCodes.h"
