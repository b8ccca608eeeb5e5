#include "memxor32.h"

void memxor32(int* words, int value, int count)
{
    if (words == nullptr)
        return;
    // A plain loop: the compiler vectorises it for the build's target.
    for (int i = 0; i < count; ++i)
        words[i] ^= value;
}
