#include "Track.h"
