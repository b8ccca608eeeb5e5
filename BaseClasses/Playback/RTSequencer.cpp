#include "RTSequencer.h"
