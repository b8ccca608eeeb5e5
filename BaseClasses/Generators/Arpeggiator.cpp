#include "Arpeggiator.h"
