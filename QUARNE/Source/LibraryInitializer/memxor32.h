#pragma once
// Combines words with one value by exclusive-or, in place. Applying the same
// value twice restores the words. Any thread; no state.

// Replaces each of the first count words by itself XOR value; nothing for a
// count of 0 or less.
void memxor32(int* words, int value, int count);
