#pragma once
// Temporary preview songs.
#include "Song.h"
