#pragma once
// Master-track generation helpers outside the song.
#include "Song.h"
