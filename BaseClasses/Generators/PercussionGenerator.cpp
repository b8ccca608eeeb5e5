#include "PercussionGenerator.h"
