// The Melody Editor's new random melodies, their mutation, the regeneration
// of single letters or of all of them, and the scales that fit imported
// notes. The musical work is the melody model's; this file decides what it is
// given, in which order, and ends every change with the refresh.
#include "MelodyEditorContext.h"

#include "MelodyEditorPanelPort.h"
#include "PhraseDef.h"
#include "PhraseNoteList.h"
#include "ScaleDB.h"
#include "rnd_context.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{

// Converts a melody length in quarter notes to ticks: 16 quarters make 4096.
constexpr int kTicksPerBeat = 256;
// Notes starting this close together form one rhythm event.
constexpr int kRhythmTolerance = 8;

// Bits of the model's three mutation words.
constexpr int32_t kMutationOn = 0x100;
// The low four bits hold the scope, 0x100 turns the mutation on, and 0x10 is read for variations
// alone. A variation word of 0x111 therefore means on, replace, and scope "Some".
constexpr int32_t kMutationScopeMask = 0xF;
constexpr int32_t kScopeAll = 0;
constexpr int32_t kScopeSome = 1;
constexpr int32_t kReplaceVariations = 0x10;

// The "Generating" occasion of "me_zoom_out_auto".
constexpr int32_t kZoomOutGenerating = 8;

// Scale kinds asked for imported notes: major and minor, harmonic, melodic.
constexpr scale_kind kImportScaleKinds = 0x01 | 0x02 | 0x04;
// From this many fitting scales on, those rooted on the loudest pitch class
// come first.
constexpr int kReorderFrom = 10;

// An index below count from the process-wide generator; the top of the draw
// range is folded onto the last entry.
int PickIndex(int count)
{
    // Fifteen random bits give r from 0 up to 32767/32768. With count 4, r = 0.5 picks index 2,
    // and draws from 32736 up pick index 3. The count must be at least 1, since 0 would return -1;
    // ApplyScope leaves early for an empty list.
    const double r = static_cast<double>(rnd32bit() & 0x7FFFu) * 0x1p-15;
    if (r > 0.999)
        return count - 1;
    return std::min(static_cast<int>(r * count), count - 1);
}

// Applies the mutation scope to the list: "All" keeps it, "Some" drops
// entries at random until the larger half remains, "One" keeps one.
template <class T> void ApplyScope(TArray<T>& items, int32_t scope)
{
    const int count = items.CountItems();
    if (count == 0 || scope == kScopeAll)
        return;
    if (scope == kScopeSome)
    {
        if (count < 2)
            return;
        // Five entries keep 3, four keep 2 and two keep 1. The draw uses the current count each
        // time, so the index stays inside the shrinking list.
        const int keep = count - count / 2;
        while (items.CountItems() > keep)
            items.RemoveItem(PickIndex(items.CountItems()));
        return;
    }
    // Any scope other than "All" and "Some" ends here. The entry is copied out first because
    // emptying the list would destroy it.
    const T picked = items.ItemAt(PickIndex(count));
    items.MakeEmpty();
    items.AddItem(picked);
}

// The distinct letters the sections name through field, in the order they
// first appear; muted sections and letters that do not exist name none.
TArray<int> DistinctLetters(MelodyEditorSettings* model,
                            int32_t MelodyEditorSettings::MelodySegment::*field)
{
    // The field pointer lets the same walk serve rhythm and motive letters. Motives 1, 2, 0, 1, 3
    // give 1, 2, 3: the muted section drops out, and a letter shared by two sections is mutated
    // once rather than twice.
    TArray<int> letters;
    for (int i = 0; i < model->CountSections(); ++i)
    {
        const MelodyEditorSettings::MelodySegment* section = model->sections.ItemAt(i);
        if (section == nullptr)
            continue;
        const int letter = section->*field;
        if (letter < 1 || letter > model->CountLetters())
            continue;
        if (std::find(letters.begin(), letters.end(), letter) == letters.end())
            letters.AddItem(letter);
    }
    return letters;
}

// The section an operation works on: the argument, else the section of the
// phrase editor's current region; null when neither is one of the model's.
MelodyEditorSettings::MelodySegment* ResolveSection(const MelodyEditorContext* context,
                                                    MelodyEditorSettings* model,
                                                    MelodyEditorSettings::MelodySegment* section)
{
    // A non-null result implies a non-null model, and the regeneration methods rely on that: they
    // test only the section before they call the model.
    if (model == nullptr)
        return nullptr;
    if (section == nullptr && context->PanelPort() != nullptr)
        section = static_cast<MelodyEditorSettings::MelodySegment*>(
            context->PanelPort()->CurrentRegionSection());
    // A pointer from a panel may be stale: only the model's own sections count.
    if (section == nullptr || model->IndexOfSegment(section) < 0)
        return nullptr;
    return section;
}

} // namespace

// Copies the panel's settings into the model, lets it generate the sections, then takes the
// resulting length and refreshes. Style, note range and chords are set before
// GenerateRandomSegments so that the generation finds them in place.
void MelodyEditorContext::GenerateNewMelody()
{
    PanelLock lock(this);
    MelodyEditorSettings* model = Model();
    if (model == nullptr || m_melodyPhrase == nullptr)
        return;
    // A local copy of the current scale is used throughout, so each step below works with the same
    // scale.
    Scale scale(CurrentScale());

    // The panel's style control writes the context's member, not the model's, so the choice
    // reaches the model here.
    model->rhythm_style = rhythmStyle;
    model->RecalculateNoteRange(&scale);
    model->SetGlobalChords(chordsTrackOn != 0, &chordTrack, &scale);
    model->ResetRandomSeed();
    // A length from a damaged record must not overflow the tick count.
    const int64_t ticks = std::clamp<int64_t>(int64_t{melodyLength} * kTicksPerBeat, 0, INT_MAX);
    // The multiplication above is done in 64 bits and clamped, which makes this narrowing
    // harmless: 10,000,000 quarters would be 2,560,000,000 ticks and become INT_MAX, while a
    // negative length becomes 0.
    model->GenerateRandomSegments(static_cast<int>(ticks), melodyVariety, rhythmVariety, &scale);
    model->RecalculateNoteRange(&scale);
    // Taken from the model after the generation, not from the requested ticks, so the phrase ends
    // where the sections do.
    m_melodyPhrase->length = model->GetLength();

    UpdateUIForNewMelody(true, true);
    // Runs after the refresh, so the zoom applies to a timeline that has been told of the new
    // melody.
    if ((zoomOutAuto & kZoomOutGenerating) != 0 && m_port != nullptr && m_port->HasTimeline())
        m_port->ZoomOutAll(true);
}

// Runs three independent passes, for rhythms, motives and variations, each with its own switch and
// its own random choice of targets. A letter picked for its rhythm need not be picked for its
// motive. The refresh at the end runs even when all three are off.
void MelodyEditorContext::MutateExistingMelody()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;

    if ((model->rhythm_mutation & kMutationOn) != 0)
    {
        // The letters are gathered before the first mutation, so changes made in the loop cannot
        // alter which ones are visited.
        TArray<int> letters = DistinctLetters(model, &Section::rhythm);
        ApplyScope(letters, model->rhythm_mutation & kMutationScopeMask);
        for (int letter : letters)
            model->MutateRhythm(letter);
    }
    if ((model->motive_mutation & kMutationOn) != 0)
    {
        TArray<int> letters = DistinctLetters(model, &Section::motive);
        ApplyScope(letters, model->motive_mutation & kMutationScopeMask);
        for (int letter : letters)
            model->MutateMotive(letter);
    }
    if ((model->variation_mutation & kMutationOn) != 0)
    {
        // Variations are mutated per section, not per letter, so two sections with the same motive
        // are separate entries. Empty slots are left out first, so that "Some" counts real
        // sections.
        TArray<Section*> sections;
        for (int i = 0; i < model->CountSections(); ++i)
            if (Section* section = model->sections.ItemAt(i))
                sections.AddItem(section);
        ApplyScope(sections, model->variation_mutation & kMutationScopeMask);
        const bool replace = (model->variation_mutation & kReplaceVariations) != 0;
        for (Section* section : sections)
            model->MutateVariations(section, replace);
    }

    UpdateUIForNewMelody(true, true);
}

// Renews the section's motive letter: a random rhythm fills the list, then notes are generated
// onto that rhythm, so the two calls cannot change places. Other sections naming the letter share
// the result. The section's separate rhythm letter, if it has one, is left alone.
void MelodyEditorContext::RegenerateShapeAndRhythm(Section* section)
{
    MelodyEditorSettings* model = Model();
    section = ResolveSection(this, model, section);
    NoteListWithOptions* letter = section != nullptr ? model->GetOptions(section->motive) : nullptr;
    if (letter == nullptr)
        return;
    Scale scale(CurrentScale());
    // The notes are generated for the section's place in the melody, so its start goes along with
    // its length.
    const int start = model->SegmentPosition(section);

    letter->generated = true;
    NoteList list;
    model->GenerateRandomRhythm(section->length, list, letter->rhythm_options, nullptr);
    model->RecalculateNoteRange(&scale);
    model->GenerateRandomNotesForRhythm(section->length, list, letter->melody_options, start);
    model->ReplaceLetter(section->motive, &list);

    UpdateUIForNewMelody(false, true);
}

// Keeps the letter's rhythm and renews its notes: the rhythm is extracted from the present notes,
// filled anew and stored under the same letter. A letter without notes has no rhythm to keep,
// hence the additional test.
void MelodyEditorContext::RegenerateShapeOnly(Section* section)
{
    MelodyEditorSettings* model = Model();
    section = ResolveSection(this, model, section);
    NoteListWithOptions* letter = section != nullptr ? model->GetOptions(section->motive) : nullptr;
    if (letter == nullptr || letter->notes == nullptr)
        return;
    Scale scale(CurrentScale());
    const int start = model->SegmentPosition(section);

    NoteList list = letter->notes->ExtractRhythm(kRhythmTolerance);
    model->RecalculateNoteRange(&scale);
    model->GenerateRandomNotesForRhythm(section->length, list, letter->melody_options, start);
    model->ReplaceLetter(section->motive, &list);

    UpdateUIForNewMelody(false, true);
}

// Differs from RegenerateShapeOnly in the generating call, which receives the letter's number
// instead of the section's length. The formula is read from the letter's melody options, so the
// formula field stores it there before calling this.
void MelodyEditorContext::RegenerateShapeOnlyUsingFormula(Section* section)
{
    MelodyEditorSettings* model = Model();
    section = ResolveSection(this, model, section);
    NoteListWithOptions* letter = section != nullptr ? model->GetOptions(section->motive) : nullptr;
    if (letter == nullptr || letter->notes == nullptr)
        return;
    Scale scale(CurrentScale());
    const int start = model->SegmentPosition(section);

    NoteList list = letter->notes->ExtractRhythm(kRhythmTolerance);
    model->RecalculateNoteRange(&scale);
    model->GenerateRandomNotesForRhythmUsingFormula(section->motive, list, letter->melody_options,
                                                    start);
    model->ReplaceLetter(section->motive, &list);

    UpdateUIForNewMelody(false, true);
}

// Works on the section's rhythm letter, which may differ from its motive letter. The new rhythm is
// generated with the old one at hand and then applied to the letter's existing notes, with no call
// here that generates new notes.
void MelodyEditorContext::RegenerateRhythmOnlyForSegment(Section* section)
{
    MelodyEditorSettings* model = Model();
    section = ResolveSection(this, model, section);
    NoteListWithOptions* letter = section != nullptr ? model->GetOptions(section->rhythm) : nullptr;
    if (letter == nullptr || letter->notes == nullptr)
        return;

    NoteList old = letter->notes->ExtractRhythm(kRhythmTolerance);
    letter->generated = true;
    NoteList rhythm;
    model->GenerateRandomRhythm(letter->notes->length, rhythm, letter->rhythm_options, &old);
    // A separate list is needed because the letter's notes are still being read as input; they are
    // replaced once the result is complete.
    NoteList result;
    model->ApplyRhythm(rhythm, *letter->notes, result, false, false);
    model->ReplaceLetter(section->rhythm, &result);

    UpdateUIForNewMelody(false, true);
}

// Follows the same path as RegenerateRhythmOnlyForSegment but fixes the number of rhythm events.
// If the extracted rhythm has 7 events, 7 are asked for, so the existing notes have as many places
// as before.
void MelodyEditorContext::RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(Section* section)
{
    MelodyEditorSettings* model = Model();
    section = ResolveSection(this, model, section);
    NoteListWithOptions* letter = section != nullptr ? model->GetOptions(section->rhythm) : nullptr;
    if (letter == nullptr || letter->notes == nullptr)
        return;

    NoteList old = letter->notes->ExtractRhythm(kRhythmTolerance);
    NoteList rhythm(letter->notes->length);
    model->GenerateRandomRhythmForNoteCount(old.CountEvents(), rhythm, letter->rhythm_options,
                                            &old);
    NoteList result;
    model->ApplyRhythm(rhythm, *letter->notes, result, false, false);
    model->ReplaceLetter(section->rhythm, &result);

    UpdateUIForNewMelody(false, true);
}

namespace
{

// Where a letter is first played as a motive; 0 when no section plays it.
int FirstPosition(MelodyEditorSettings* model, int letter)
{
    MelodyEditorSettings::MelodySegment* first = model->FirstSegmentByLetter(letter);
    return first != nullptr ? model->SegmentPosition(first) : 0;
}

} // namespace

// Renews each letter once, however many sections play it, and refreshes once at the end rather
// than per letter. Letters are numbered from 1, and those without notes are skipped because their
// length comes from the notes.
void MelodyEditorContext::RegenerateAllShapesAndRhythms()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    Scale scale(CurrentScale());
    model->RecalculateNoteRange(&scale);
    for (int n = 1; n <= model->CountLetters(); ++n)
    {
        NoteListWithOptions* letter = model->GetOptions(n);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        const int length = letter->notes->length;
        letter->generated = true;
        NoteList list(length);
        model->GenerateRandomRhythm(length, list, letter->rhythm_options, nullptr);
        // A letter may be played in several places but is generated for one position, that of the
        // first section playing it as a motive. An unplayed letter is still renewed, as if it
        // stood at the start.
        model->GenerateRandomNotesForRhythm(length, list, letter->melody_options,
                                            FirstPosition(model, n));
        model->ReplaceLetter(n, &list);
    }
    UpdateUIForNewMelody(false, true);
}

// The length comes from the extracted rhythm, as no section is involved; otherwise each letter
// takes the same steps as in RegenerateShapeOnly.
void MelodyEditorContext::RegenerateAllShapes()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    Scale scale(CurrentScale());
    model->RecalculateNoteRange(&scale);
    for (int n = 1; n <= model->CountLetters(); ++n)
    {
        NoteListWithOptions* letter = model->GetOptions(n);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        NoteList list = letter->notes->ExtractRhythm(kRhythmTolerance);
        model->GenerateRandomNotesForRhythm(list.length, list, letter->melody_options,
                                            FirstPosition(model, n));
        model->ReplaceLetter(n, &list);
    }
    UpdateUIForNewMelody(false, true);
}

// Fixes the event count of each letter as the single-section variant does, but joins rhythm and
// notes through MapRhythmToNotes. No notes are generated, so neither the scale nor the note range
// is prepared.
void MelodyEditorContext::RegenerateAllRhythms()
{
    MelodyEditorSettings* model = Model();
    if (model == nullptr)
        return;
    for (int n = 1; n <= model->CountLetters(); ++n)
    {
        NoteListWithOptions* letter = model->GetOptions(n);
        if (letter == nullptr || letter->notes == nullptr)
            continue;
        NoteList old = letter->notes->ExtractRhythm(kRhythmTolerance);
        NoteList rhythm(letter->notes->length);
        model->GenerateRandomRhythmForNoteCount(old.CountEvents(), rhythm, letter->rhythm_options,
                                                &old);
        NoteList result;
        model->MapRhythmToNotes(rhythm, *letter->notes, result, true);
        model->ReplaceLetter(n, &result);
    }
    UpdateUIForNewMelody(false, true);
}

// Adds up how long each pitch class sounds, asks the database for scales fitting those sums, and
// appends copies to possibleScales. Entries already in that list stay, so a caller wanting a fresh
// list has to empty it first.
void MelodyEditorContext::UpdatePossibleScales(PhraseNoteList* notes)
{
    if (notes == nullptr || scale_database == nullptr)
        return;

    long long sums[12] = {};
    for (int i = 0; i < notes->CountEvents(); ++i)
    {
        const PhraseNoteEvent& note = notes->EventAt(i);
        // A negative note gives a negative remainder in C++; setting it to 0 keeps the index
        // inside the array. Notes 60 and 72 with lengths 512 and 256 both land in class 0, which
        // then holds 768.
        int pitchClass = note.renderedNote % 12;
        if (pitchClass <= 0)
            pitchClass = 0;
        sums[pitchClass] += note.length;
    }

    TList<Scale*> found;
    scale_database->GetBestScalesForNoteList64(sums, &found, kImportScaleKinds, nullptr);

    if (found.CountItems() >= kReorderFrom)
    {
        // The comparison is strict, so of two equally long classes the lower one wins. If all sums
        // are 0, dominant stays -1 and the database's order is kept.
        int dominant = -1;
        long long largest = 0;
        for (int pc = 0; pc < 12; ++pc)
        {
            if (sums[pc] > largest)
            {
                largest = sums[pc];
                dominant = pc;
            }
        }
        if (dominant >= 0)
        {
            // Two passes keep the database's ranking inside each group. If class 7 is dominant,
            // the scales rooted on 7 come first in their old order, followed by the others in
            // theirs.
            TList<Scale*> ordered;
            for (Scale* scale : found)
                if (scale != nullptr && scale->BaseNote() == dominant)
                    ordered.AddItem(scale);
            for (Scale* scale : found)
                if (scale != nullptr && scale->BaseNote() != dominant)
                    ordered.AddItem(scale);
            // The lists hold pointers, so emptying this one frees no scale. Each non-null pointer
            // must return exactly once, because the loop below deletes whatever the list holds.
            found.MakeEmpty();
            for (Scale* scale : ordered)
                found.AddItem(scale);
        }
    }

    // The database's list holds new copies that are ours to free.
    for (Scale* scale : found)
    {
        if (scale == nullptr)
            continue;
        possibleScales.AddItem(*scale);
        delete scale;
    }
    // The pointers left in the list refer to deleted scales, so they are dropped at once.
    found.MakeEmpty();
}
