/*
 * Converts between a phrase's notes and the rhythm stored in a controller, and creates generator
 * controllers by name. Going in, both entry points share one helper that extracts onsets, makes
 * sure there is one, and stores them once or repeated over a fixed length. Going out, stored
 * events are copied into the caller's list with their pitch fields zeroed.
 */
#include "RhythmGenerator.h"

#include "PhraseNoteList.h"
#include "RhythmGeneratorList.h"
#include "SmallGenerators.h"
#include "TickSnapping.h"

#include <strings.h>

namespace
{

// Onsets shorter than this become this long, and an empty phrase one onset.
constexpr int kShortestRhythm = 64;
// Notes starting this close together are one onset.
constexpr int kOnsetTolerance = 16;

bool IsManualName(const char* name)
{
    return name == nullptr || strcasecmp(name, "Manual Editing") == 0;
}

// The onsets of list into the controller's new rhythm (pitch filter -1:
// every note).
void PhraseToRhythm(PhraseController* c, PhraseNoteList* list, int fixedLength, short pitch)
{
    // This changes the caller's list, which keeps the new length after the call.
    if (list->phraseLength == 0)
        list->phraseLength = kShortestRhythm;
    c->rhythm = std::make_unique<PhraseNoteList>(list->phraseLength);

    PhraseNoteList onsets;
    list->ExtractRhythm(&onsets, kOnsetTolerance, false, pitch);
    if (onsets.phraseLength < kShortestRhythm)
        onsets.phraseLength = kShortestRhythm;
    PhraseNoteEvent filler;
    filler.InitAsScaleNote(0, kShortestRhythm, 0, 0, 0);
    if (onsets.IsEmpty())
        onsets.AddEvent(filler);
    int first = -1;
    int last = -1;
    onsets.LocateFirstAndLastNote(first, last);
    if (last < 0)
        onsets.AddEvent(filler);
    else
    {
        PhraseNoteEvent& end = onsets.EventAt(last);
        // A last note ending before tick 64 is moved to the start: one at 10 with length 20
        // becomes 0 to 64.
        if (end.End() < kShortestRhythm)
        {
            end.start = 0;
            end.length = kShortestRhythm;
        }
    }

    // At least 64 after the clamp above, so the repeat loop below always advances. With a period
    // of 256 and a fixedLength of 600, an onset at 100 is stored at 100 and 356; 612 is past the
    // end.
    const int period = onsets.phraseLength;
    c->rhythm_length = fixedLength != 0 ? fixedLength : period;
    const int count = onsets.CountEvents();
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& onset = onsets.EventAt(i);
        // Only neighbours are compared, so keeping one onset per start relies on events being
        // ordered by start; the first one's length and velocity win.
        if (i > 0 && onsets.EventAt(i - 1).start == onset.start)
            continue;
        if (fixedLength == 0)
        {
            c->rhythm->AddEvent(
                PhraseNoteEvent(onset.start, onset.length, 60, onset.velocityLevel));
            continue;
        }
        // Every copy of one onset before the next onset's.
        for (int64_t start = onset.start; start < fixedLength; start += period)
            c->rhythm->AddEvent(
                PhraseNoteEvent(static_cast<int>(start), onset.length, 60, onset.velocityLevel));
    }
}

} // namespace

// The caller owns the new controller. An unknown name yields a manual generator rather than null,
// so a caller that needs the named one must compare names afterwards.
PhraseController* PhraseController::CreateRhythmGenerator(const char* name)
{
    if (!IsManualName(name))
    {
        const PhraseController* registered = FindRhythmGenerator(name);
        if (registered != nullptr)
        {
            auto* copy = new PhraseController();
            *copy = *registered;
            return copy;
        }
    }
    return CreateManualRhythmGenerator(nullptr);
}

PhraseController* PhraseController::CreateManualRhythmGenerator(PhraseNoteList* rhythm)
{
    auto* c = new PhraseController();
    InitializeManualRhythmGenerator(c, rhythm);
    return c;
}

void PhraseController::ConvertRhythmToPhrase(PhraseNoteList* list)
{
    if (list == nullptr)
        return;
    list->RemoveAllEvents();
    list->phraseLength =
        output_length != 0 ? output_length : (rhythm_length > 0 ? rhythm_length : 0);
    // A controller without a stored rhythm gives an empty list.
    if (rhythm == nullptr || rhythm->IsEmpty())
        return;
    int64_t end = 0;
    for (const PhraseNoteEvent& stored : rhythm->events)
    {
        PhraseNoteEvent note(stored);
        note.startOffset = 0;
        note.noteValue = 0;
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = 0;
        note.expression = 1.0f;
        note.flags = kNoteAbsolute | kNoteSemitoneDistance;
        list->AddEvent(note);
        end = std::max(end, note.End());
    }
    // Still zero only when output_length is 0 and rhythm_length is not positive. The cap leaves
    // room to round the last note's end up to a multiple of 256 within int.
    if (list->phraseLength == 0)
        list->phraseLength =
            SnapCeil(static_cast<int>(std::min<int64_t>(end, INT32_MAX - 256)), 256);
}

void PhraseController::ConvertPhraseToRhythm(PhraseNoteList* list, int fixedLength)
{
    if (list != nullptr)
        PhraseToRhythm(this, list, fixedLength, -1);
}

void PhraseController::ConvertPhraseToRhythmOnlySpecificNotes(PhraseNoteList* list, int fixedLength,
                                                              short note)
{
    if (list != nullptr)
        PhraseToRhythm(this, list, fixedLength, note);
}

// Both shorts widen to int before the subtraction, so the difference cannot overflow.
int cmp_notes(const void* a, const void* b)
{
    return static_cast<int>(*static_cast<const short*>(a)) - *static_cast<const short*>(b);
}
