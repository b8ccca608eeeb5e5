#include "PhraseInstance.h"
