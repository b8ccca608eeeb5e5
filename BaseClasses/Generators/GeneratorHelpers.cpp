#include "GeneratorHelpers.h"
