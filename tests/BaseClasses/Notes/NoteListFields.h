#pragma once
// One field of every note of a phrase note list, in list order, for
// comparing whole lists in one expectation.
#include "NoteList.h"
#include "PhraseNoteList.h"

#include <initializer_list>
#include <string>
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

// Plain note lists built in one line: {position, length, note, velocity,
// flags, id}, appended in the order given (unsorted).
struct PlainNote
{
    int position;
    int length;
    int note = 60;
    float velocity = 1.0f;
    int flags = 0;
    int id = 0;
};

inline NoteList MakePlainList(int length, std::initializer_list<PlainNote> notes)
{
    NoteList list(length);
    for (const PlainNote& n : notes)
    {
        BasicNote note;
        note.position = n.position;
        note.length = n.length;
        note.note = n.note;
        note.velocity = n.velocity;
        note.flags = n.flags;
        note.id = n.id;
        list.notes.AddItem(note);
    }
    return list;
}

// "position+length" per note, in list order: short and readable in failures.
inline std::string Spans(const NoteList& list)
{
    std::string out;
    for (const BasicNote& note : list.notes)
    {
        if (!out.empty())
            out += ' ';
        out += std::to_string(note.position) + "+" + std::to_string(note.length);
    }
    return out;
}
