// Phrase fingering of a guitar track: bytes give the set-up and the notes,
// which go through the track's node array and the windowed search.
#include "FuzzSupport.h"
#include "GuitarDecisionTree.h"
#include "GuitarFingering.h"
#include "Track.h"
#include "TrackGuitar.h"

#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kSetupBytes = 18;
    constexpr size_t kNoteBytes = 7;
    constexpr size_t kMaxNotes = 48; // keeps a window's paths within reach
    if (size < kSetupBytes)
        return 0;
    Track track(kTrackGuitar, 1, nullptr, nullptr, false);
    track.dirty = false;
    guitar_setup& setup = track.guitarSetup;
    setup.string_count = static_cast<signed char>(data[0]);
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        setup.notes[i] = static_cast<signed char>(data[1 + i]);
    setup.capo = static_cast<signed char>(data[13]);
    setup.from_fret = static_cast<signed char>(data[14]);
    setup.to_fret = static_cast<signed char>(data[15]);
    setup.max_frets_strech = static_cast<signed char>(data[16]);
    setup.max_fingers_needed = static_cast<signed char>(data[17]);

    auto* phrase = new PhraseInstance(nullptr);
    phrase->track = &track;
    track.phrases.AddItem(phrase);
    for (size_t at = kSetupBytes; at + kNoteBytes <= size && phrase->renderedNotes.CountEvents() < static_cast<int>(kMaxNotes);
         at += kNoteBytes)
    {
        const uint8_t* b = data + at;
        PhraseNoteEvent note(b[0] * 16, b[1] * 4, static_cast<int8_t>(b[2]) * 2, 100);
        if ((b[3] & 1) != 0)
            note.flags |= kNoteGuitarPlaced;
        if ((b[3] & 2) != 0)
            note.flags |= kNoteFixedPitch;
        note.guitarPosition = guitar_note{static_cast<signed char>(b[4]), static_cast<signed char>(b[5]),
                                          -1, static_cast<signed char>(b[6])};
        phrase->renderedNotes.events.AddItem(note);
    }

    std::vector<guitar_note> given;
    for (const PhraseNoteEvent& note : phrase->renderedNotes.events)
        given.push_back(note.guitarPosition);
    const PString message = track.ConvertPhrasesToGuitar(false);
    // A note the conversion does not finger (a refused set-up, a pitch no
    // string reaches) keeps what it came with; every note it fingers lies
    // on a string of the tuning.
    (void)message;
    for (int i = 0; i < phrase->renderedNotes.CountEvents(); i++)
    {
        const guitar_note& p = phrase->renderedNotes.events.ItemAt(i).guitarPosition;
        const bool unchanged = std::memcmp(&p, &given[size_t(i)], sizeof p) == 0;
        if (unchanged)
            continue;
        if (p.fret >= 0 && (p.string < 0 || p.string >= guitar_tuning::kMaxStrings))
            std::abort();
    }
    return 0;
}
