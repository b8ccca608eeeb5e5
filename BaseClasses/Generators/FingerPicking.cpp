#include "FingerPicking.h"
