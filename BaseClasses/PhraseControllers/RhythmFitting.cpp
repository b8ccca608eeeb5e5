#include "PhraseController.h"
