#pragma once
// notegroup: one overlap group of the phrase editor's overlap analysis,
// alive only during a recalculation (the notes keep their overlap bytes).
#include <cstdint>

class PhraseNoteEvent;

struct notegroup
{
    // A group takes at most this many members.
    static constexpr int kMaxMembers = 31;

    int32_t count = 0;
    PhraseNoteEvent* notes[32] = {};
    // Each member's start in song ticks (phrase position + note start).
    int32_t starts[32] = {};
};
