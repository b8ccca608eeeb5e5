#include "GuitarDecisionTree.h"
