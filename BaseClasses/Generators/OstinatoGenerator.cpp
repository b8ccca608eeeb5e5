#include "OstinatoGenerator.h"
