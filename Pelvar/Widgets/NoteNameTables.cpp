#include "NoteNameTables.h"
