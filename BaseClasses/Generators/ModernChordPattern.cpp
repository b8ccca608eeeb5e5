#include "ModernChordPattern.h"
