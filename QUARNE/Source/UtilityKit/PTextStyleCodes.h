#pragma once
// The markup codes of the styled-text language for a set of font style bits.
// The font class hands its style to this; chord names use it to mark up their
// parts. Pure; any thread may call it.
#include "PString.h"

// Fills start with the opening codes and end with the closing codes of the
// style bits (both emptied first). The bits are taken in a fixed order:
// 1 bold [b], 2 italic [i], 0x100 [m], 0x80 [k], 0x200 [l], 0x20 [n],
// 4 underline [u], 0x400 [t]; each adds "[x]" to start and "[/x]" to end.
void GetCodesForStyle(int style, PString& start, PString& end);
