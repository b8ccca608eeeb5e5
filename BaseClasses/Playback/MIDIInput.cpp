#include "MIDIInput.h"
