// MelodyGeneration
#include "MelodyEditorSettings.h"
