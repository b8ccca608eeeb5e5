#include "SongStructureEditor.h"
