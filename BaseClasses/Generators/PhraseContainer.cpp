#include "PhraseContainer.h"
