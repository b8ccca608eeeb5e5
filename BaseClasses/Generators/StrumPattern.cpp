#include "StrumPattern.h"
