#include "ChordGenerator.h"
