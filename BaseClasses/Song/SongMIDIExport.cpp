#include "Song.h"
