#include "BassGenerator.h"
