#include "VariationCatalogue.h"
