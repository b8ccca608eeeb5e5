// MelodyVariations
#include "MelodyEditorSettings.h"
