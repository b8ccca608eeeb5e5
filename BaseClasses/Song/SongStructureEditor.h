#pragma once
// Structure-editor operations on song fragments.
#include "SongFragment.h"
