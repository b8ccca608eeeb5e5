#include "MelodyGenerators.h"

#include "GeneratorRows.h"
#include "MarkovGenerators.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"
#include "MelodyEditorSettings.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "Scale.h"

#include <algorithm>
#include <memory>
#include <string>
#include <utility>

namespace
{

// The row flag words the parameter sets use.
constexpr uint64_t kRowFlags = 0x3900000001ull;
constexpr uint64_t kWideBitSetFlags = 0x3900000201ull;
constexpr uint64_t kEnvelopeRowFlags = ROW_KEEP_EXTENDED | ROW_CONSTANT;
constexpr int kMotiveLength = 4096;

constexpr const char* kNoteRangeTooltip = "Specify the melody note range";
constexpr const char* kAllowedMotionTooltip = "Specify allowed intervals for steps and leaps";
constexpr const char* kAfterLeapTooltip = "Specify rule to execute after a leap.";
constexpr const char* kStepLeapTooltip =
    "Proportion of steps and leaps. Ideally between 50% and 70%; other settings or local "
    "conditions may override it.";
constexpr const char* kRepetitionTooltip =
    "Note repetition probability; 0% means no repetition. Only chord notes are repeated, and a "
    "repetition is not guaranteed when other conditions forbid it.";
constexpr const char* kMovementTooltip =
    "Probability of the expected movement: at 100% the seventh moves up to the root and the "
    "fourth down to the third, among other rules. Not always possible.";

// The menu items after the fixed choices of the first and last note rows:
// every note from C#0 up to C7, in semitones, spelled with sharps.
std::string WithNoteNames(const char* menu)
{
    static const char* const kNames[12] = {"C",  "C#", "D",  "D#", "E",  "F",
                                           "F#", "G",  "G#", "A",  "A#", "B"};
    std::string label = menu;
    for (int note = 1; note <= 84; note++)
        label += std::string("|") + kNames[note % 12] + std::to_string(note / 12);
    return label;
}

void AddNoteRangeRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"noterange", label, kNoteRangeTooltip, "%s", 8, 12.0f, 96.0f, 43.0f,
                        kRowFlags, "C0", "C7", 65.0f, 6.0f});
}

void AddStepLeapRow(PhraseController* c, const char* label)
{
    const int n = AddGeneratorRow(c, {"stepleapprop", label, kStepLeapTooltip, "%.0f", 5, 0.0f,
                                      100.0f, 70.0f, kRowFlags, "Steps: %.0f %%"});
    c->rows.ItemAt(n).mid_text = "Leaps: %.0f %%";
}

void AddRepetitionRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"repetition", label, kRepetitionTooltip, "%.1f %%", 0, 0.0f, 100.0f, 10.0f,
                        kEnvelopeRowFlags, "0", "100%"});
}

void AddMovementRow(PhraseController* c)
{
    AddGeneratorRow(c, {"expectedmovemnt", "Movement", kMovementTooltip, "%.1f %%", 0, 0.0f, 100.0f,
                        0.0f, kEnvelopeRowFlags, "Random", "Expected"});
}

} // namespace

void InitializeMelodyEditor(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Motive Generator";
    c->flags = 0x60020000;
    c->work = melody_editor_function;
    // Kind 30: the row stands for the melody model's own panel.
    AddGeneratorRow(c, {"complexui", "UI", nullptr, nullptr, 30, 1.0f, 100.0f, 1.0f, kRowFlags});
    def->length = kMotiveLength;

    auto melody = std::make_unique<MelodyEditorSettings>();
    melody->signature = Signature(4, 4);
    Scale major;
    major.SetTo(0, false);
    melody->RecalculateNoteRange(&major);
    melody->GenerateRandomSegments(kMotiveLength, 2, 2, &major);
    c->melody = std::move(melody);
}

void InitializeRandomMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Random Melody Generator";
    c->flags = 0xa00c0;
    c->work = random_melody_generator_function;
    AddGeneratorRow(c, {"options",
                        "Options|Wide Melody (Bigger Steps)|Last Note Is 'I'|Force Chord Note For "
                        "Notes Longer Than 2/4",
                        "Specify melody options", nullptr, 6, 0.0f, 7.0f, 7.0f, kRowFlags});
    AddGeneratorRow(c, {"harmonyprob", "Harmony Note Probability",
                        "Probability that a note becomes a chord note. Not an exact share: a note "
                        "can also be a chord note by chance.",
                        "%0F %%", 0, 0.0f, 1.0f, 0.5f, kRowFlags, "0%", "100%"});
    AddNoteRangeRow(c, "Note Range");
    AddGeneratorRow(c, {"repetition", "Note Repetition Probability",
                        "Specify the probability of a note repeating.", "%0F %%", 0, 0.0f, 1.0f,
                        0.2f, kRowFlags, "0%", "100%"});
}

void InitializeMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator";
    c->flags = 0x400a00c0;
    c->work = melody_generator_function;
    AddGeneratorRow(
        c, {"mode",
            "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord note|"
            "Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord notes only|"
            "Scale notes+chord notes (even if not all chords are on scale)",
            "Specify if/how the melody notes adjust to chord notes.", nullptr, 3, 0.0f, 4.0f, 1.0f,
            kRowFlags});
    AddGeneratorRow(
        c, {"meloptions",
            "Options|#  Penultimate note is step above chord root|#  Penultimate note is step "
            "above tonic|#  Penultimate note is step below tonic|#Future3|#Future4|#Future5|"
            "#Future6|-Conversion:|  Convert Notes To 'Chord Note+Scale Step' Form|#Future9|"
            "#Future10|#Future11|-Allowed Notes (When Chord Notes Used):|  Allow 2nd to be a "
            "melody note|  Allow 7th to be a melody note",
            "Specify other note placement options", nullptr, 6, 0.0f, 1.0f, 0.0f, 0x3900000101ull});
    // Bits 1 to 9 every up-motion, 13 to 21 every down-motion.
    AddGeneratorRow(
        c, {"allowedmotion",
            "Allowed Motion|-Allowed Up-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave|#FutureBit10|"
            "#FutureBit11|-Allowed Down-Motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
            kAllowedMotionTooltip, nullptr, 6, 0.0f, 4187134.0f, 4187134.0f, kWideBitSetFlags});
    const std::string first =
        WithNoteNames("First Note|Chord Root Note|Any Chord Note|Any Scale Note In Note Range|"
                      "Near To Middle Scale Note in Note Range");
    AddGeneratorRow(c, {"firstnote", first.c_str(), "Specify first note of the melody", nullptr, 3,
                        0.0f, 88.0f, 1.0f, kRowFlags});
    const std::string last = WithNoteNames(
        "Last Note|Tonic|Step Above Tonic|Step Below Tonic|Last Chord Root Note (Tonic If Chord Is "
        "I)|Any Chord Note|Any Scale Note In Note Range|Near To Middle Scale Note in Note Range");
    AddGeneratorRow(c, {"lastnote", last.c_str(), "Specify last note of the melody", nullptr, 3,
                        0.0f, 88.0f, 3.0f, kRowFlags, nullptr, nullptr, 0.0f, 2.0f});
    AddGeneratorRow(c,
                    {"mel2ndlastnote",
                     "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last "
                     "Chord Root Note|Step Above Last Chord Root Note|Step Below Last Chord Root "
                     "Note",
                     "Specify the note before the last note of the melody", nullptr, 3, 0.0f, 88.0f,
                     0.0f, kRowFlags});
    AddGeneratorRow(
        c, {"climax",
            "Climax|No Climax|First Note+Random Allowed Offset|First Note+Minor 3rd (3 Semitones)|"
            "First Note+Major 3rd (4 Semitones)|First Note+Perfect 4th (5 Semitones)|First "
            "Note+Perfect 5th (7 Semitones)|First Note+Minor 6th (8 Semitones)|First Note+Major "
            "6th (9 Semitones)|First Note+Octave|First Note+Octave+Minor 3rd (15 Semitones)|First "
            "Note+Octave+Major 3rd (16 Semitones)",
            "Whether the melody has a climax, and its interval above the first note. The climax "
            "falls on a strong beat; only 3, 4, 5, 7, 8, 9, 12, 15 and 16 semitones are allowed.",
            nullptr, 3, 0.0f, 10.0f, 3.0f, kRowFlags});
    AddGeneratorRow(c, {"afterleap",
                        "After Leap|Step in the opposite direction|Step in any directions|Step or "
                        "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                        "leap (Allow 2 leaps in the same direction)",
                        kAfterLeapTooltip, nullptr, 3, 0.0f, 4.0f, 4.0f, kRowFlags});
    AddStepLeapRow(c, "Steps/Leaps Proportion");
    AddRepetitionRow(c, "Note Repetition");
    AddNoteRangeRow(c, "Note Range");
    AddMovementRow(c);
}

void InitializeBetterMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator v2";
    c->flags = 0xa00c0;
    c->work = better_melody_generator_function;
    // 29: Tonic, Mediant, Subdominant and Dominant.
    AddGeneratorRow(c, {"scaleprob",
                        "Scale tone usage|Tonic (I)|Supertonic (II)|Mediant (III)|Subdominant "
                        "(IV)|Dominant (V)|Submediant (VI)|Subtonic (VII)|-|Use the master track "
                        "scale",
                        "Enables or disables scale tones. With \"Use the master track scale\" off "
                        "the scale is the chord's own, not the master track's: an E minor chord "
                        "uses the E minor scale.",
                        nullptr, 6, 0.0f, 127.0f, 29.0f, kWideBitSetFlags});
    // Steps and leaps up to the major sixth both ways; octaves off.
    AddGeneratorRow(
        c, {"allowedmotion",
            "Allowed motion|-Allowed up-motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave|#FutureBit10|"
            "#FutureBit11|-Allowed down-motion:|  Minor Second|  Major Second|  Minor 3rd|  Major "
            "3rd|  Perfect 4th|  Perfect 5th|  Minor 6th|  Major 6th|  Octave",
            kAllowedMotionTooltip, nullptr, 6, 0.0f, 4187134.0f, 2089470.0f, kWideBitSetFlags});
    AddGeneratorRow(c,
                    {"firstnote",
                     "First note|Chord root note|Any chord note|Any scale note in note "
                     "range|Near to middle scale note in note range",
                     "Specify first note of the melody", nullptr, 3, 0.0f, 88.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"lastnote",
                        "Last note|Tonic|Step above tonic|Step below tonic|Last chord root note "
                        "(tonic if chord is I)|Any chord note|Any scale note in note range|Near to "
                        "middle scale note in note range|Any note",
                        "Specify last note of the melody", nullptr, 3, 0.0f, 7.0f, 3.0f, kRowFlags,
                        nullptr, nullptr, 0.0f, 2.0f});
    AddGeneratorRow(c, {"afterleap",
                        "After leap|Step in the opposite direction|Step in any directions|Step or "
                        "smaller leap in opposite direction|Leap in opposite direction|Any step or "
                        "leap (allow 2 leaps in the same direction)",
                        kAfterLeapTooltip, nullptr, 3, 0.0f, 4.0f, 4.0f, kRowFlags});
    AddStepLeapRow(c, "Steps/Leaps proportion");
    AddRepetitionRow(c, "Note repetition");
    AddNoteRangeRow(c, "Note range");
    AddMovementRow(c);
}

namespace
{

constexpr NoteFlag kGeneratedScaleNote = kNoteGenerated | kNoteScale; // 0x802

// The index a draw r picks among n entries: 0 below 0, the last above
// limit, else the integer part of r x n.
int IndexOfDraw(float r, int n, float limit)
{
    if (r < 0.0f)
        return 0;
    if (r > limit)
        return n - 1;
    return static_cast<int>(r * static_cast<float>(n));
}

// Keeps degree d inside 0 .. count - 1, moving the octave.
void NormaliseDegree(int& d, int& o, int count)
{
    while (d >= count)
    {
        d -= count;
        o++;
    }
    while (d < 0)
    {
        d += count;
        o--;
    }
}

int RowFloatAsInt(PhraseController* c, int n)
{
    return rnd_context::TruncateToInt32(c->GetValue(n));
}

} // namespace

void random_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const int options = RowFloatAsInt(c, 0);
    const float harmony = c->GetValue(1);
    const int rangeRow = std::min(2, c->CountRows() - 1);
    const int lowest = rnd_context::TruncateToInt32(c->GetValue(rangeRow));
    const int highest = rnd_context::TruncateToInt32(c->GetValue2(rangeRow));
    const float repetition = c->GetValue(3);
    rnd_context rnd = RowRandomCopy(c, 0);

    const int position = inst->Position();
    Scale fallback;
    fallback.SetToCMajor();
    Scale* scale = bag != nullptr ? bag->GetScale(position) : &fallback;
    const int root = scale->BaseNote();
    int d = 0;
    int o = 0;
    // Bounded: a stored range far outside MIDI ends after a few octaves.
    for (int i = 0; i < 24 && root + 60 + 12 * o > highest; i++)
        o--;
    for (int i = 0; i < 24 && root + 60 + 12 * o < lowest; i++)
        o++;

    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    const int count = scale->noteCount;
    // An empty scale has no degree to walk: the copied notes stay.
    if (notes.CountEvents() == 0 || count < 1)
        return;
    auto pitch = [&]() { return root + scale->GetDegreeNote(d) + 12 * o + 60; };
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        const float h = rnd.GetFloat();
        if (h < harmony || ((options & 4) != 0 && note.length >= 512))
        {
            const int n = pitch();
            BasicChord fallbackChord;
            BasicChord* chord = bag != nullptr ? bag->GetChord(position + note.start) : nullptr;
            int nearest = chord != nullptr ? chord->FindNearestChordNote(static_cast<short>(n), scale)
                                           : -1;
            if (nearest < 0)
                nearest = n;
            signed char octave = 0;
            const int degree =
                scale->FindNearestScaleNote(static_cast<short>(nearest), nullptr, &octave);
            if (degree >= 0)
            {
                d = degree;
                o = octave;
            }
        }
        note.noteValue = static_cast<signed char>(d);
        note.scaleSteps = 0;
        note.semitoneOffset = 0;
        note.octave = static_cast<signed char>(o);
        note.flags = kGeneratedScaleNote;

        static constexpr int kWide[6] = {-3, -2, -1, 1, 2, 3};
        static constexpr int kNarrow[4] = {-2, -1, 1, 2};
        const float s = rnd.GetFloat();
        int step = (options & 1) != 0 ? kWide[IndexOfDraw(s, 6, 0.99f)]
                                      : kNarrow[IndexOfDraw(s, 4, 0.99f)];
        if (rnd.GetFloat() < repetition)
            step = 0;
        d += step;
        NormaliseDegree(d, o, count);
        const int n = pitch();
        if (n < lowest)
            d += IndexOfDraw(rnd.GetFloat(), 6, 0.99f);
        else if (n > highest)
            d -= IndexOfDraw(rnd.GetFloat(), 6, 0.99f);
        NormaliseDegree(d, o, count);
    }
    if ((options & 2) != 0)
    {
        PhraseNoteEvent& last = notes.EventAt(notes.CountEvents() - 1);
        int octave = o;
        if (d >= 5 || (d == 4 && rnd.GetFloat() < 0.5f))
            octave = o + 1;
        last.noteValue = 0;
        last.scaleSteps = 0;
        last.semitoneOffset = 0;
        last.octave = static_cast<signed char>(octave);
        last.flags = kGeneratedScaleNote;
    }
}

namespace
{

// The movement classes of the transition table, per context of the last
// two notes, in table order.
enum MarkovClass
{
    kOffsetClass,
    kBetweenRising,
    kBetweenFalling,
    kRepeatSecondLast,
    kRepeatLast,
};

struct markov_choice
{
    MarkovClass kind;
    int weightRow;
    int list; // index into the offset lists, -1 for none
};

// Offset lists in the order: 135, 132, 130, 536, 534, 532, 335, 331.
constexpr int kOffsetRows[8] = {2, 5, 8, 11, 14, 17, 20, 23};
constexpr int kOffsetSign[8] = {1, -1, -1, 1, 1, -1, 1, -1};
// The union for the second value takes them as 135, 536, 534, 335, 132,
// 130, 532, 331.
constexpr int kUnionOrder[8] = {0, 3, 4, 6, 1, 2, 5, 7};

constexpr markov_choice kRising[5] = {{kOffsetClass, 1, 0},
                                      {kBetweenRising, 4, 1},
                                      {kOffsetClass, 7, 2},
                                      {kRepeatSecondLast, 25, -1},
                                      {kRepeatLast, 29, -1}};
constexpr markov_choice kFalling[5] = {{kOffsetClass, 10, 3},
                                       {kBetweenFalling, 13, 4},
                                       {kOffsetClass, 16, 5},
                                       {kRepeatSecondLast, 27, -1},
                                       {kRepeatLast, 31, -1}};
constexpr markov_choice kRepeated[3] = {
    {kOffsetClass, 19, 6}, {kOffsetClass, 22, 7}, {kRepeatLast, 33, -1}};

// The value stays within the signed index byte it is written to.
int HoldToIndexByte(int v)
{
    return std::clamp(v, -128, 127);
}

} // namespace

void markov_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    TArray<int> lists[8];
    for (int k = 0; k < 8; k++)
    {
        const int mask = RowFloatAsInt(c, kOffsetRows[k]);
        for (int bit = 0; bit <= 10; bit++)
        {
            if ((mask & (1 << bit)) != 0)
                lists[k].AddItem(kOffsetSign[k] * (bit + 1));
        }
    }
    rnd_context rnd = RowRandomCopy(c, c->CountRows() >= 2 ? 1 : 0);

    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    const int count = notes.CountEvents();
    auto set = [&notes](int i, int v)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        note.noteValue = static_cast<signed char>(v);
        note.flags = kGeneratedScaleNote;
    };
    if (count == 0)
        return;
    set(0, 0);
    if (count >= 2)
    {
        TArray<int> all;
        for (int k : kUnionOrder)
        {
            for (int v : lists[k])
            {
                if (std::find(all.begin(), all.end(), v) == all.end())
                    all.AddItem(v);
            }
        }
        int second = 0;
        const int n = all.CountItems();
        if (n == 2)
        {
            std::swap(all.ItemAt(0), all.ItemAt(1));
        }
        else if (n >= 3)
        {
            for (int i = 0; i < n; i++)
            {
                int j = IndexOfDraw(rnd.GetFloat(), n, 0.999f);
                if (j == i)
                    j = i < n - 1 ? i + 1 : i - 1;
                std::swap(all.ItemAt(i), all.ItemAt(j));
            }
        }
        if (n > 0)
            second = all.ItemAt(IndexOfDraw(rnd.GetFloat(), n, 0.999f));
        set(1, second);
    }
    int p = 0;
    int v = count >= 2 ? notes.EventAt(1).noteValue : 0;
    for (int i = 2; i < count; i++)
    {
        const markov_choice* table = p < v ? kRising : (p > v ? kFalling : kRepeated);
        const int classes = p == v ? 3 : 5;
        float total = 0.0f;
        for (int k = 0; k < classes; k++)
            total += c->GetValue(table[k].weightRow);
        const markov_choice* chosen = &table[0];
        if (total != 0.0f)
        {
            const float x = rnd.GetFloat() * total;
            float sum = 0.0f;
            chosen = &table[classes - 1]; // beyond the last class: repeat the last
            for (int k = 0; k < classes; k++)
            {
                sum += c->GetValue(table[k].weightRow);
                if (sum > x)
                {
                    chosen = &table[k];
                    break;
                }
            }
        }
        int next = v;
        switch (chosen->kind)
        {
        case kRepeatSecondLast:
            next = p;
            break;
        case kRepeatLast:
            next = v;
            break;
        case kOffsetClass:
        case kBetweenRising:
        case kBetweenFalling:
        {
            const TArray<int>& offsets = lists[chosen->list];
            if (offsets.IsEmpty())
                break;
            if (chosen->kind == kBetweenRising && v == p + 1)
                next = p;
            else if (chosen->kind == kBetweenRising && v == p + 2)
                next = v - 1;
            else if (chosen->kind == kBetweenFalling && v == p - 1)
                next = p;
            else if (chosen->kind == kBetweenFalling && v == p - 2)
                next = v + 1;
            else
            {
                const int offset =
                    offsets.ItemAt(IndexOfDraw(rnd.GetFloat(), offsets.CountItems(), 0.999f));
                next = v + offset;
                if (chosen->kind == kBetweenRising)
                    next = std::max(next, p + 1);
                else if (chosen->kind == kBetweenFalling)
                    next = std::min(next, p - 1);
            }
            break;
        }
        }
        next = HoldToIndexByte(next);
        set(i, next);
        p = v;
        v = next;
    }
    notes.SortEvents();
}

void melody_editor_function(PhraseController* c, PhraseInstance* inst, controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->melody == nullptr)
        return;
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty();
    c->melody->GenerateMelody(notes.events, -1);
    notes.phraseLength = inst->def.length;
    notes.SortEvents();
}

void melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
void better_melody_generator_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
