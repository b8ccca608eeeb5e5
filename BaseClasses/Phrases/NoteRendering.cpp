#include "NoteRendering.h"
