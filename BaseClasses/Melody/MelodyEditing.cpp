// MelodyEditing
#include "MelodyEditorSettings.h"
