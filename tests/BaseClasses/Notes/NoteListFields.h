#pragma once
// One field of every note of a phrase note list, in list order, for
// comparing whole lists in one expectation.
#include "PhraseNoteList.h"

#include <vector>

template <class Field> std::vector<int> NoteFields(const PhraseNoteList& list, Field field)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(static_cast<int>(field(note)));
    return out;
}

inline std::vector<int> Starts(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.start; });
}

inline std::vector<int> Lengths(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.length; });
}

inline std::vector<int> Rendered(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.renderedNote; });
}

inline std::vector<int> NoteValues(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.noteValue; });
}

inline std::vector<int> Levels(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.velocityLevel; });
}

// The articulation id doubles as a tag that follows a note through edits.
inline std::vector<int> Tags(const PhraseNoteList& list)
{
    return NoteFields(list, [](const PhraseNoteEvent& note) { return note.articulationId; });
}
