// MelodyRendering
#include "MelodyEditorSettings.h"
