#include "ModernRhythmPatterns.h"
