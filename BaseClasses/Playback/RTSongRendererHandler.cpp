#include "RTSongRendererHandler.h"
