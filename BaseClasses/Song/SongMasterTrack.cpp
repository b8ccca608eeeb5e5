#include "SongMasterTrack.h"
