/*
 * Builds small phrases and note sections from literal lists, so that a harmonizer test can state
 * its input in a few lines. Melody hands back an owning pointer, while Section returns a raw one
 * that the caller must look after; once added to a Sections list it is handed to DeleteSectionList
 * when that list goes out of scope.
 */
#pragma once
// Melodies and sections for the harmonizer tests.
#include "MelodyHarmonizer.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"

#include <initializer_list>
#include <memory>

namespace harm_test
{
struct N
{
    int start;
    int length;
    short pitch;
};

// A plain phrase at position holding the notes (start relative to it).
inline std::unique_ptr<PhraseInstance> Melody(int position, int length,
                                              std::initializer_list<N> notes)
{
    auto melody = std::make_unique<PhraseInstance>(nullptr);
    melody->SetLength(length);
    melody->SetPosition(position);
    for (const N& n : notes)
        melody->renderedNotes.AddEvent(PhraseNoteEvent(n.start, n.length, n.pitch, 100));
    return melody;
}

struct R
{
    short note;
    int start;
    int length;
    float percent;
};

inline note_section_harm* Section(int start, int length, std::initializer_list<R> records)
{
    auto* s = new note_section_harm(start, length);
    for (const R& r : records)
    {
        auto* d = new note_desc();
        d->note = r.note;
        d->start = r.start;
        d->length = r.length;
        // The note_ pair starts out equal to start and length, so one record sets both ranges.
        d->note_start = r.start;
        d->note_length = r.length;
        d->percent = r.percent;
        s->notes.AddItem(d);
    }
    return s;
}

// Owns a section list for one test.
struct Sections
{
    TList<note_section_harm*> list;
    ~Sections() { DeleteSectionList(&list); }
    note_section_harm* operator[](int i) const { return list.ItemAt(i); }
    int Count() const { return list.CountItems(); }
};
} // namespace harm_test
