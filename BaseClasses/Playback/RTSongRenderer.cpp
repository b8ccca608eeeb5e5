#include "RTSongRenderer.h"
