#pragma once
// Phrase notes and note lists built in one line, for the note tests of the
// engine's test program.
#include "PhraseNoteList.h"

#include <initializer_list>
#include <utility>
#include <vector>

namespace cantivo_test
{

// An absolute note whose articulation id tags it, so that tests can follow
// notes through inserts, edits and removals.
inline PhraseNoteEvent Note(int start, int length, int tag = 0, short pitch = 60,
                            signed char level = -1)
{
    PhraseNoteEvent note(start, length, pitch, level);
    note.articulationId = static_cast<uint32_t>(tag);
    return note;
}

inline PhraseNoteList ListOf(std::initializer_list<PhraseNoteEvent> notes, int length = 4096)
{
    PhraseNoteList list(length);
    for (const PhraseNoteEvent& note : notes)
        list.AddEvent(note);
    return list;
}

// (start, length) of every note in list order.
inline std::vector<std::pair<int, int>> Spans(const PhraseNoteList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& note : list.events)
        out.emplace_back(note.start, note.length);
    return out;
}

} // namespace cantivo_test
