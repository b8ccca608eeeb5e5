#include "UIUniversalController2T.h"
