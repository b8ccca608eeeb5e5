#include "PhraseNoteList.h"
