#include "GeneratorMenus.h"
