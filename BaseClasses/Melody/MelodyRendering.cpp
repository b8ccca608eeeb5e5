// Rendering the melody model into phrase notes, and the global settings
// that rendering reads (chord track, note length, velocity).
#include "MelodyEditorSettings.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "PhraseDef.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <algorithm>
#include <climits>

namespace
{
// Swing moves the second eighth of a beat this much later.
constexpr int kSwingDelay = 42;

// The letter a section names, or null for a rest or a number that names
// no letter (stored models may hold any number).
NoteListWithOptions* LetterNumbered(TObjectList<NoteListWithOptions*>& letters, int number)
{
    // Letters are numbered from 1, so 1 is the first item and 0 is a rest.
    if (number < 1 || number > letters.CountItems())
        return nullptr;
    return letters.ItemAt(number - 1);
}

// Starts and ends of the melody's events: section offsets and the notes
// in them are summed wide and held to the tick range of an event.
int32_t Ticks(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A note velocity of 0..1 as a level; NaN and values outside give the
// nearer end (NaN the lower one).
int VelocityLevel(float velocity)
{
    // Written as a negated comparison because NaN fails every comparison and so lands here, before
    // the cast that could not convert it.
    if (!(velocity > 0.0f))
        return 0;
    if (velocity >= 1.0f)
        return 127;
    // The fraction is dropped: 0.5 gives 63.5 and so level 63.
    return static_cast<int>(velocity * 127.0f);
}

void RemoveNotesFrom(NoteList& list, int from)
{
    for (BasicNote& note : list.notes)
    {
        // Notes are only marked in this loop and removed afterwards, so the list does not change
        // while it is being walked. A note that starts before the limit stays, even if it sounds
        // past it.
        if (note.position >= from)
            note.length = -1;
    }
    list.RemoveInvalidNotes();
}
} // namespace

// Works in two passes: each section is first rendered into its own note list, with positions
// counted from the section's start, and then the lists are laid end to end as events. The first
// pass must run in section order, because a section's transformation is given the rendered section
// before it.
int MelodyEditorSettings::GenerateMelody(TArray<PhraseNoteEvent>& events, int editedSection)
{
    // Destroys the old events (their curves go with them).
    events = TArray<PhraseNoteEvent>();

    for (int i = 0; i < letters.CountItems(); i++)
    {
        NoteListWithOptions* letter = letters.ItemAt(i);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        // The numbers are set before the sections copy the notes, so a rendered note can be traced
        // to its place in the letter.
        for (int n = 0; n < letter->notes->notes.CountItems(); n++)
            letter->notes->notes.ItemAt(n).id = n;
    }

    rendered_sections.MakeEmpty();
    for (int i = 0; i < sections.CountItems(); i++)
    {
        MelodySegment* section = sections.ItemAt(i);
        // A list is added even for a missing section or a rest. rendered_sections thus keeps the
        // same indexes as sections, which the second pass and GenerateSegment rely on.
        NoteList* output = new NoteList(section != nullptr ? section->length : 0);
        rendered_sections.AddItem(output);
        if (section == nullptr)
            continue;
        NoteListWithOptions* letter = LetterNumbered(letters, section->motive);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        // With section 2 being edited, section 2 is rendered with own false, and section 3, whose
        // previous section it is, with intoPrevious false.
        const bool own = i != editedSection;
        const bool intoPrevious = i - 1 != editedSection;
        // A separate rhythm applies only when it names another letter than the motive. If that
        // number names none, the motive keeps its own rhythm.
        NoteListWithOptions* rhythm = section->rhythm != section->motive
                                          ? LetterNumbered(letters, section->rhythm)
                                          : nullptr;
        if (rhythm != nullptr && rhythm->notes != nullptr)
        {
            // The combination goes into a temporary list, so the letter itself stays as it is for
            // other sections that use it.
            NoteList motive;
            ApplyRhythm(*rhythm->notes, *letter->notes, motive, false, false);
            GenerateSegment(section, motive, *output, i, own, intoPrevious);
        }
        else
        {
            GenerateSegment(section, *letter->notes, *output, i, own, intoPrevious);
        }
    }

    // Storage for every note at once: grown note by note, a long melody's
    // list would make (and fill) up to 2.5 times the places it keeps.
    int64_t total = 0;
    for (int i = 0; i < rendered_sections.CountItems(); i++)
        total += rendered_sections.ItemAt(i)->notes.CountItems();
    events.resize(static_cast<int>(std::min<int64_t>(total, INT_MAX)), false);

    int64_t offset = 0;
    for (int i = 0; i < rendered_sections.CountItems(); i++)
    {
        const MelodySegment* section = sections.ItemAt(i);
        // Only notes of the active section pass on their selection, since other sections may
        // render the same letter and carry the same flags.
        const bool active = section != nullptr && section == active_section;
        for (const BasicNote& note : rendered_sections.ItemAt(i)->notes)
        {
            PhraseNoteEvent event;
            event.InitAsScaleNote(Ticks(note.position + offset), note.length, note.note,
                                  note.semitone, note.octave);
            event.velocityLevel = static_cast<signed char>(VelocityLevel(note.velocity));
            // Adding as bytes lets a negative offset work by wrapping: octave 5 with offset -1 is
            // 5 + 255 = 260, which is 4 as a byte.
            event.octave = static_cast<signed char>(static_cast<uint8_t>(event.octave) +
                                                    static_cast<uint8_t>(octave_offset));
            if (active && (note.flags & BasicNote::kSelected) != 0)
                event.flags |= kNoteSelected;
            if (rhythm_style == 2)
            {
                // A beat is 256 ticks, so a remainder of 128 is its second eighth. A note at 384
                // with length 128 moves to 426 with length 86 and still ends at 512.
                if (event.start % 256 == 128)
                {
                    event.start = Ticks(int64_t{event.start} + kSwingDelay);
                    event.length = Ticks(int64_t{event.length} - kSwingDelay);
                }
                // An end on a swung eighth follows it.
                if ((int64_t{event.start} + event.length) % 256 == 128)
                    event.length = Ticks(int64_t{event.length} + kSwingDelay);
            }
            events.AddItem(std::move(event));
        }
        // A rest moves the offset on as well, so later sections keep their place in time; a
        // missing section takes none.
        if (section != nullptr)
            offset += section->length;
    }
    return GetLength();
}

void MelodyEditorSettings::GenerateSegment(MelodySegment* section, NoteList& motive,
                                           NoteList& output, int index, bool ownVariations,
                                           bool intoPrevious)
{
    if (section == nullptr)
        return;
    // The caller may pass one list as both motive and output; there is then nothing to copy.
    if (&output != &motive)
    {
        output.length = motive.length;
        output.notes = motive.notes;
    }
    // The section's length replaces the motive's: a shorter section cuts notes off, and a longer
    // one ends in silence unless the transformation fills it.
    output.length = section->length;
    RemoveNotesFrom(output, section->length);

    NoteList* previous = nullptr;
    // The first section has nothing before it and passes null.
    if (index >= 1 && index - 1 < rendered_sections.CountItems())
        previous = rendered_sections.ItemAt(index - 1);
    section->CalculateTransformation(output, previous, ownVariations, intoPrevious);
    // Swept a second time because the transformation has worked on the notes since the first.
    output.RemoveInvalidNotes();
}

void MelodyEditorSettings::ApplyRhythm(NoteList& rhythm, NoteList& melody, NoteList& output,
                                       bool, bool)
{
    // Built apart first: output may be the melody itself.
    NoteList result = melody.NewApplyRhythm(rhythm, NoteList::kMapCutLength);
    output.length = result.length;
    output.notes = result.notes;
}

void MelodyEditorSettings::MapRhythmToNotes(NoteList& rhythm, NoteList& melody, NoteList& output,
                                            bool option)
{
    // The result is complete before output is written, so output may be one of the two inputs.
    NoteList result = melody.MapRhythmToNotes(rhythm, option);
    output.length = result.length;
    output.notes = result.notes;
}

void MelodyEditorSettings::SetGlobalChords(bool follow, ChordProgression* progression,
                                           Scale* scale)
{
    // Cleared before the early return, so a missing or empty progression leaves no old chords
    // behind, while the follow setting is still stored.
    chord_degrees = TArray<chord_note_degrees>();
    chords_followed = follow;
    if (progression == nullptr || progression->CountChords() == 0)
        return;
    // Degrees need a scale; without one the chords read on C major.
    Scale fallback;
    fallback.SetToCMajor();
    Scale* on = scale != nullptr ? scale : &fallback;

    int start = 0;
    for (int i = 0; i < progression->CountChords(); i++)
    {
        const BasicChord* chord = progression->ChordAt(i);
        // A missing chord is skipped without moving start, so the next chord takes its place in
        // time.
        if (chord == nullptr)
            continue;
        chord_note_degrees degrees;
        degrees.start = start;
        degrees.length = chord->length;
        int16_t rendered[BasicChord::kMaxRenderedNotes];
        // The count is held to the size of the buffer before it is used to read from it.
        const int count = std::min(chord->RenderInto(on, rendered), BasicChord::kMaxRenderedNotes);
        for (int n = 0; n < count; n++)
        {
            signed char accidental = 0;
            const int degree = on->GetDegreeOf(rendered[n], &accidental);
            scale_note_and_offset note;
            note.degree = static_cast<int8_t>(degree);
            note.offset = accidental;
            // The first rendered note gives the root. It has to be read here, because the sort
            // below loses the rendering order.
            if (n == 0)
            {
                degrees.root_degree = note.degree;
                degrees.root_offset = note.offset;
            }
            degrees.notes.AddItem(note);
        }
        // Orders by degree and then by offset, so degrees 5, 1, 3 are stored as 1, 3, 5.
        std::sort(degrees.notes.Items(), degrees.notes.Items() + degrees.notes.CountItems(),
                  [](const scale_note_and_offset& a, const scale_note_and_offset& b)
                  { return a.degree != b.degree ? a.degree < b.degree : a.offset < b.offset; });
        chord_degrees.AddItem(std::move(degrees));
        start += chord->length;
    }
}

// Replaces the whole model with one section and one letter that hold the phrase's notes.
void MelodyEditorSettings::SetupFromPhraseDef(PhraseDef* def)
{
    if (def == nullptr)
        return;
    DeleteSectionsAndLetters();

    MelodySegment* section = new MelodySegment();
    // Number 1 names the letter added at the end. As rhythm and motive are the same,
    // GenerateMelody uses the letter's own rhythm.
    section->motive = 1;
    section->rhythm = 1;
    section->length = def->length;
    sections.AddItem(section);

    NoteListWithOptions* letter = new NoteListWithOptions(new NoteList(def->length));
    const PhraseNoteList& phrase = def->noteList;
    for (int i = 0; i < phrase.CountEvents(); i++)
    {
        const PhraseNoteEvent& event = phrase.EventAt(i);
        BasicNote note;
        note.position = event.start;
        note.length = event.length;
        note.note = static_cast<signed char>(event.noteValue);
        note.semitone = 0;
        note.octave = event.octave;
        const float velocity = static_cast<float>(GuessVelocityFromLevel(event.velocityLevel)) /
                               127.0f;
        // A note without velocity gets the middle value 0.5, so it does not turn silent when
        // rendered.
        note.velocity = velocity > 0.0f ? velocity : 0.5f;
        letter->notes->notes.AddItem(note);
    }
    MakeSegmentRhythmOptions(letter->rhythm_options);
    MakeSegmentMelodyOptions(letter->melody_options);
    letters.AddItem(letter);
}

// Stored as the global value and also copied into each present section, overwriting lengths set
// there singly.
void MelodyEditorSettings::SetGlobalNoteLength(int length)
{
    note_length = length;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        if (MelodySegment* section = sections.ItemAt(i))
            section->note_length = length;
    }
}

// Replaces the velocity of each present section too, so differences between sections are lost.
void MelodyEditorSettings::SetGlobalVelocity(float value)
{
    velocity = value;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        if (MelodySegment* section = sections.ItemAt(i))
            section->velocity = value;
    }
}

void MelodyEditorSettings::SetGlobalVelocityRandomness(float amount)
{
    // The same amount keeps the seed, so the rendered velocities repeat.
    if (amount != velocity_randomness)
    {
        // Only a changed amount draws a new seed, and both halves are renewed together.
        velocity_seed.s0 = rnd64bit();
        velocity_seed.s1 = rnd64bit();
    }
    velocity_randomness = amount;
    for (int i = 0; i < sections.CountItems(); i++)
    {
        if (MelodySegment* section = sections.ItemAt(i))
        {
            // The sections share one seed with the global settings and get it even when the amount
            // is unchanged, which brings a section with other values back in line.
            section->velocity_randomness = amount;
            section->velocity_seed = velocity_seed;
        }
    }
}
