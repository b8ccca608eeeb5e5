#include "PhraseEditorElement2.h"
