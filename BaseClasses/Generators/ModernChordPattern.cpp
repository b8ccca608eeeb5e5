/*
 * Turns a phrase's rhythm events into chord and bass notes. The setup function names the
 * controller, adds its eight parameter rows and installs the work function, which later reads
 * those rows by index. The work function empties the phrase's note list, walks the rhythm list in
 * order and decides for each event whether it gives chord tones, bass notes, both or neither.
 * Lengths that run "until next" are filled in backwards, when the following chord or bass event
 * turns up. Notes are stored as chord tone indexes with octave offsets, not as pitches.
 */
#include "ModernChordPattern.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>

namespace
{

// Row indexes, which must follow the order of the AddGeneratorRow calls below; moving a row in one
// place only would make the work function read another row's value.
constexpr int kRowChordPlacement = 0;
constexpr int kRowChordNotes = 1;
constexpr int kRowChordPolyphony = 2;
constexpr int kRowChordLength = 3;
constexpr int kRowBassPlacement = 4;
constexpr int kRowBassNote = 5;
constexpr int kRowBassOctave = 6;
constexpr int kRowBassLength = 7;

// Value 0, and anything else not listed here, places no notes.
constexpr int kPlacementAuto = 1;
constexpr int kPlacementAll = 2;
// Auto placement: events this long or longer carry chords, shorter ones bass.
constexpr int kChordMinimum = 128;
// In these units the chord minimum of 128 is two sixteenths, an eighth note.
constexpr int kSixteenth = 64;

constexpr NoteFlag kChordNoteFlags = kNoteChord | kNoteExtendedChord | kNoteGenerated; // 0x901
constexpr NoteFlag kBassNoteFlags = kNoteChord | kNoteGenerated;                       // 0x801

// Ten chord tone bits: root to ninth at octave 0, then the same at -1.
constexpr int kChordToneBits = 10;
constexpr int kChordTonesPerOctave = 5;
constexpr int kBassOctaveBits = 3;

constexpr uint64_t kRowFlags = 0x3900000001ull;

// Gaps are computed in 64 bits, so subtracting extreme start times cannot overflow; this narrows
// the result back to the int that a note length holds.
int ClampToInt(int64_t v)
{
    return static_cast<int>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Timing and velocity come from the rhythm event, while the length is passed separately because
// the length mode may replace the event's own. The index is a chord tone, 0 for the root, 1 for
// the 3rd and so on.
PhraseNoteEvent NoteOn(const PhraseNoteEvent& event, NoteFlag flags, int index, int octave,
                       int length)
{
    PhraseNoteEvent note;
    note.start = event.start;
    note.startOffset = event.startOffset;
    note.velocityLevel = event.velocityLevel;
    note.expression = 1.0f;
    note.flags = flags;
    note.noteValue = static_cast<signed char>(index);
    note.scaleSteps = 0;
    note.semitoneOffset = 0;
    note.octave = static_cast<signed char>(octave);
    note.length = length;
    return note;
}

// Splits a menu bit into tone and octave: bit 7 gives 7 % 5 = 2, the 5th, at octave -1, while bit
// 2 gives the same 5th at octave 0.
void AddChordTone(PhraseNoteList& notes, const PhraseNoteEvent& event, int bit, int length)
{
    notes.AddEvent(NoteOn(event, kChordNoteFlags, bit % kChordTonesPerOctave,
                          bit < kChordTonesPerOctave ? 0 : -1, length));
}

} // namespace

void InitializeModernChordsGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Chord Pattern Generator";
    c->flags = 0x20000;
    c->work = modern_chords_generator_function;
    AddGeneratorRow(c, {"chordplacement", "Chord Placement|None|Auto|All",
                        "Select which events represent chord notes.", "", 15, 0.0f, 2.0f, 1.0f,
                        kRowFlags});
    // This row holds a bit mask: 1023 sets all ten tone bits, and 7 sets the first three, root,
    // 3rd and 5th.
    AddGeneratorRow(c, {"chordnote",
                        "Chord Notes|Root|3rd|5th|7th|9th|Root -1 Octave|3rd -1 Octave|5th -1 "
                        "Octave|7th -1 Octave|9th -1 Octave",
                        "Select the usable chord notes. You can select multiple values.", "", 17,
                        0.0f, 1023.0f, 7.0f, kRowFlags});
    AddGeneratorRow(c, {"chordpolyphony", "Chord Polyphony|Full Polyphony|One Chord Note At A Time",
                        "Chord notes usage: polyphonic or monophonic.", "", 15, 0.0f, 3.0f, 0.0f,
                        kRowFlags});
    AddGeneratorRow(c, {"chordnotelen",
                        "Chord Note Length|As In Rhythm|Until Next Chord|Until Next Chord-16th "
                        "Note|16th Note",
                        "Chord notes length option", "", 15, 0.0f, 3.0f, 2.0f, kRowFlags});
    AddGeneratorRow(c, {"bassplacement", "Bass Placement|None|Auto|All",
                        "Select which events represent bass notes.", "", 15, 0.0f, 2.0f, 1.0f,
                        kRowFlags});
    AddGeneratorRow(c, {"bassnote", "Bass Note|Random|Chord Root|3rd|5th",
                        "Select the bass note. You can specify octave offset below.", "", 15, 0.0f,
                        3.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"bassoctave", "Bass Note Octave|-1|-2|-3",
                        "Select the bass note octave offset. You can select multiple values.", "",
                        17, 0.0f, 15.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"bassnotelen",
                        "Bass Note Length|As In Rhythm|Until Next Bass|Until Next Bass-16th "
                        "Note|16th Note",
                        "Chord notes length option", "", 15, 0.0f, 3.0f, 3.0f, kRowFlags});
}

void modern_chords_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    // The last row must exist before anything is read. Returning here leaves the phrase's present
    // notes untouched, since the list is emptied further down.
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowBassLength)
        return;
    // All settings are read once at the phrase's own position, so they hold for the whole phrase
    // even if a row would change during it.
    const int position = inst->Position();
    const int chordPlacement = RowInt(c, kRowChordPlacement, position);
    const int chordMask = RowInt(c, kRowChordNotes, position);
    const int polyphony = RowInt(c, kRowChordPolyphony, position);
    const int chordLengthMode = RowInt(c, kRowChordLength, position);
    const int bassPlacement = RowInt(c, kRowBassPlacement, position);
    // Outside its menu the bass tone is held to the nearest item.
    const int bassNote = std::clamp(RowInt(c, kRowBassNote, position), 0, 3);
    const int octaveMask = RowInt(c, kRowBassOctave, position);
    const int bassLengthMode = RowInt(c, kRowBassLength, position);
    rnd_context rnd = RowRandomCopy(c, kRowChordPlacement);

    const int phraseLength = inst->Length();
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(phraseLength);
    const PhraseNoteList& rhythm = inst->def.rhythmList;
    const int count = rhythm.CountEvents();

    // Drawn once, ahead of the loop, so a random bass keeps one tone through the phrase. Menu
    // items 1 to 3 map to tones 0 to 2.
    const int bassTone = bassNote == 0 ? index_by_percent(3, rndflt_local(&rnd)) : bassNote - 1;

    int selected[kChordToneBits];
    int selectedCount = 0;
    for (int bit = 0; bit < kChordToneBits; bit++)
    {
        if ((chordMask & (1 << bit)) != 0)
            selected[selectedCount++] = bit;
    }
    int octaves = 0;
    for (int bit = 0; bit < kBassOctaveBits; bit++)
        octaves += (octaveMask >> bit) & 1;
    // Estimates the notes to be written: 8 events with 3 tones and 1 octave give 32. The product
    // is 64-bit so that it cannot overflow before the limit is tested, and the limit keeps the
    // cast to int in range.
    const int64_t wanted = static_cast<int64_t>(count) * (selectedCount + octaves);
    if (wanted < (int64_t{1} << 24))
        notes.events.check_if_resizing_is_needed_and_resize(static_cast<int>(wanted));

    // The first event of a chord-and-bass figure opens with bass when it and
    // the one after are both long enough for chords.
    bool firstIsBass = false;
    if (chordPlacement == kPlacementAuto && bassPlacement == kPlacementAuto && count > 0)
    {
        // A lone event is compared with itself, so a single long event becomes bass.
        const int second = count > 1 ? 1 : 0;
        firstIsBass = rhythm.EventAt(0).length >= kChordMinimum &&
                      rhythm.EventAt(second).length >= kChordMinimum;
    }

    // Indexes of the last chord's notes (still to be given lengths) and of
    // the previous bass note, in the list being written.
    int chordFirst = -1;
    int chordEnd = -1;
    // Here and above, -1 means that no note is waiting for a length.
    int previousBass = -1;

    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& event = rhythm.EventAt(i);
        const int length = event.length;
        const bool exception = i == 0 && firstIsBass;
        bool chord = false;
        if (chordPlacement == kPlacementAll)
            chord = true;
        else if (chordPlacement == kPlacementAuto)
            chord = length >= kChordMinimum;
        if (exception)
            chord = false;

        if (chord)
        {
            // The previous chord can only be closed now that the start of this one is known, and
            // before this chord's notes are added.
            if (chordLengthMode == 1 || chordLengthMode == 2)
            {
                for (int k = chordFirst; k >= 0 && k < chordEnd; k++)
                {
                    PhraseNoteEvent& note = notes.EventAt(k);
                    const int64_t gap = static_cast<int64_t>(event.start) - note.start;
                    // With a gap of 256, mode 1 gives 256 and mode 2 gives 192; a gap of 96 in
                    // mode 2 is raised from 32 to a full sixteenth, 64.
                    note.length = ClampToInt(chordLengthMode == 1
                                                 ? gap
                                                 : std::max<int64_t>(gap - kSixteenth, kSixteenth));
                }
                chordFirst = -1;
                chordEnd = -1;
            }
            // In modes 1 and 2 the rhythm length is provisional and is overwritten when another
            // chord follows.
            const int noteLength = chordLengthMode == 3 ? kSixteenth : length;
            const int before = notes.CountEvents();
            if (polyphony == 0)
            {
                for (int k = 0; k < selectedCount; k++)
                    AddChordTone(notes, event, selected[k], noteLength);
            }
            else if (polyphony == 1)
            {
                // The draw is made even when no tone is selected; the root is then used instead.
                const int k = index_by_percent(selectedCount, rndflt_local(&rnd));
                if (selectedCount == 0)
                    AddChordTone(notes, event, 0, noteLength);
                else
                    AddChordTone(notes, event, selected[std::clamp(k, 0, selectedCount - 1)],
                                 noteLength);
            }
            if (chordLengthMode == 1 || chordLengthMode == 2)
            {
                // The range covers just the notes added for this event, and is empty if none were.
                chordFirst = before;
                chordEnd = notes.CountEvents();
            }
        }

        // Tested apart from the chord decision, so with both placements at All an event gives
        // both. With both at Auto, a length of 128 goes to the chord and 127 to the bass, except
        // for a bass opening.
        const bool bass = bassPlacement == kPlacementAll ||
                          (bassPlacement == kPlacementAuto && length < kChordMinimum) || exception;
        if (!bass)
            continue;
        int noteLength = length;
        if (bassLengthMode == 3)
            noteLength = kSixteenth;
        else if ((bassLengthMode == 1 || bassLengthMode == 2) && previousBass >= 0)
        {
            PhraseNoteEvent& note = notes.EventAt(previousBass);
            const int64_t gap = static_cast<int64_t>(event.start) - note.start;
            note.length = ClampToInt(
                bassLengthMode == 1 ? gap : std::max<int64_t>(gap, kChordMinimum) - kSixteenth);
        }
        const int first = notes.CountEvents();
        for (int bit = 0; bit < kBassOctaveBits; bit++)
        {
            // Bit 0 is octave -1 and bit 2 is octave -3; each selected octave adds its own note.
            if ((octaveMask & (1 << bit)) != 0)
                notes.AddEvent(NoteOn(event, kBassNoteFlags, bassTone, -1 - bit, noteLength));
        }
        // With no octave selected nothing is added, and without the count check the index would
        // point past the end of the list.
        if ((bassLengthMode == 1 || bassLengthMode == 2) && notes.CountEvents() > first)
            previousBass = first;
    }

    if ((bassLengthMode == 1 || bassLengthMode == 2) && previousBass >= 0)
    {
        // No bass follows the last one, so the phrase end stands in for the next start: a note at
        // 960 in a phrase of 1024 has a gap of 64, and mode 2 gives 128 - 64 = 64.
        PhraseNoteEvent& note = notes.EventAt(previousBass);
        const int64_t gap = static_cast<int64_t>(phraseLength) - note.start;
        note.length = ClampToInt(
            bassLengthMode == 1 ? gap : std::max<int64_t>(gap, kChordMinimum) - kSixteenth);
    }
    // Sorting has to come last, because the stored indexes refer to the order in which notes were
    // added.
    notes.SortEvents();
}
