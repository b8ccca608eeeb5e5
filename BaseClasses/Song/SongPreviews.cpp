#include "SongPreviews.h"
