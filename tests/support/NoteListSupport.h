#pragma once
// Phrase notes and note lists built in one line, for the note tests of the
// engine's test program.
#include "NoteList.h"
#include "PBuffer.h"
#include "PhraseNoteList.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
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

// A varied list for the golden tests of the list transforms, the same for a
// seed on every machine: starts on a grid of `grid` ticks with many equal
// starts, lengths from 0 to several steps (so notes touch, leave gaps and
// overlap), four pitches, and besides absolute notes some unrendered scale
// and chord notes, notes with both kind bits, and notes rendered negative.
// In start order unless `shuffled`; each note's articulation id tags it.
inline PhraseNoteList VariedPhrase(uint32_t seed, int count, int grid = 32, bool shuffled = false)
{
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&state](uint32_t range)
    {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    const int lengths[] = {0, 1, grid / 2, grid - 1, grid, grid + 1, 2 * grid, 5 * grid};
    std::vector<PhraseNoteEvent> notes;
    for (int i = 0; i < count; i++)
    {
        const int start = static_cast<int>(next(static_cast<uint32_t>(count) + 1)) * grid;
        const short pitch = static_cast<short>(60 + next(4) * 2);
        PhraseNoteEvent note(start, lengths[next(8)], pitch, static_cast<signed char>(next(5) - 2));
        note.renderedNote = pitch;
        switch (next(10))
        {
        case 0:
            note.InitAsScaleNote(start, note.length, static_cast<int>(next(3)), 0, 0);
            note.renderedNote = 0;
            break;
        case 1:
            note.InitAsChordNote(start, note.length, static_cast<int>(next(3)), 0, 0, 0);
            note.renderedNote = 0;
            break;
        case 2:
            note.flags |= kNoteChord;
            break;
        case 3:
            note.renderedNote = -1;
            break;
        default:
            break;
        }
        if (next(4) == 0)
            note.flags |= kNoteSelected;
        note.startOffset = next(8) == 0 ? static_cast<int>(next(3)) * 4 : 0;
        note.articulationId = static_cast<uint32_t>(i + 1);
        notes.push_back(note);
    }
    if (!shuffled)
        std::stable_sort(notes.begin(), notes.end(),
                         [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                         { return a.start < b.start; });
    PhraseNoteList list((count + 8) * grid);
    for (const PhraseNoteEvent& note : notes)
        list.AddEvent(note);
    return list;
}

// FNV-1a over bytes, for the digests below.
inline uint64_t DigestBytes(const void* data, size_t size, uint64_t hash = 0xcbf29ce484222325ull)
{
    const unsigned char* bytes = static_cast<const unsigned char*>(data);
    for (size_t i = 0; i < size; i++)
        hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// A digest of everything the list stores (its flattened record), so that a
// golden test pins every field of every note in order.
inline uint64_t NotesDigest(const PhraseNoteList& list)
{
    PBuffer buffer;
    list.FlattenBinary(buffer);
    return DigestBytes(buffer.Data(), static_cast<size_t>(buffer.WrittenSize()));
}

// The same for a plain note list: its length and every field of every note.
inline uint64_t NotesDigest(const NoteList& list)
{
    uint64_t hash = DigestBytes(&list.length, sizeof(list.length));
    for (const BasicNote& note : list.notes)
    {
        const int32_t fields[] = {note.position, note.length, note.note,  note.semitone,
                                  note.octave,   note.id,     note.flags, 0};
        hash = DigestBytes(fields, sizeof(fields), hash);
        uint32_t velocity = 0;
        std::memcpy(&velocity, &note.velocity, sizeof(velocity));
        hash = DigestBytes(&velocity, sizeof(velocity), hash);
    }
    return hash;
}

} // namespace cantivo_test
