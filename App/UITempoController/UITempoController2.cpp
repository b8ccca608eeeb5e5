#include "UITempoController2.h"
