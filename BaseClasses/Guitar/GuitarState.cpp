// guitar_state: defaults and dumps.
#include "GuitarState.h"

guitar_state global_guitar_state;

// Only the first six notes are set here; the other six keep the zeros of their member initialiser.
guitar_state::guitar_state()
{
    static const signed char kStandard[] = {40, 45, 50, 55, 59, 64};
    string_count = 6;
    for (int i = 0; i < 6; i++)
        notes[i] = kStandard[i];
    // All twelve strings are reset, not just the six in use, so a later, larger string_count finds
    // the added ones silent. DumpShort shows a negative fret as "X".
    for (guitar_note& s : strings)
        s = guitar_note{-1, -1, -1, 0};
}

PString guitar_state::DumpShort() const
{
    PString text("[");
    for (int i = 0; i < string_count && i < kMaxStrings; i++)
    {
        if (strings[i].fret < 0)
            text += "X ";
        else
            text += PStringF("%d ", strings[i].fret);
    }
    text += "]";
    return text;
}

PString guitar_state::Dump() const
{
    PString text;
    for (int i = 0; i < string_count && i < kMaxStrings; i++)
        text += PStringF("String %d: %s | ", i, strings[i].Dump().String());
    return text;
}

PString GuitarStateDump()
{
    PString text = global_guitar_state.DumpShort();
    text += "  ";
    text += global_guitar_state.Dump();
    return text;
}
