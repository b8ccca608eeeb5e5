#include "PreferenceRows.h"
