#include "GeneratorRegistry.h"
