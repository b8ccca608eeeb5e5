#include "StringsStaccato.h"
