/*
 * Sets up the controllers of several melody generators and gives pitches to an instance's rhythm.
 * An initialiser adds rows in a fixed order and the matching work function later reads them by
 * index, so the two must change together. The random and Markov generators walk from note to note
 * in scale steps. The two "Melody Generator" versions instead build one record of permitted notes
 * per rhythm note, let generate_melody_line choose among them, and convert the chosen absolute
 * notes to scale- or chord-relative form. The draws of such a run come from a single random
 * context, so adding, dropping or moving a draw changes the notes after it.
 */
#include "MelodyGenerators.h"

#include "GeneratorRows.h"
#include "MarkovGenerators.h"
#include "MelodyEditorSettings.h"
#include "MelodyGeneratorRecords.h"
#include "NoteRendering.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "controller_parameters.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

namespace
{

// The row flag words the parameter sets use.
constexpr uint64_t kRowFlags = 0x3900000001ull;
// Differs from kRowFlags only in bit 9. The "allowedmotion" and "scaleprob" sets use it, while
// "meloptions" spells out a word with bit 8 set instead.
constexpr uint64_t kWideBitSetFlags = 0x3900000201ull;
constexpr uint64_t kEnvelopeRowFlags = ROW_KEEP_EXTENDED | ROW_CONSTANT;
// In ticks. A quarter note is 256 ticks here (1024 / 4 in time_grid), so 4096 is four bars of 4/4.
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
    // Note 1 gives C#0 and note 84 gives C7, as 84 % 12 is 0 and 84 / 12 is 7. The items continue
    // the numbering of the fixed choices before them, and BuildMelody turns an item's number back
    // into a note with an offset that depends on how many fixed choices there are.
    for (int note = 1; note <= 84; note++)
        label += std::string("|") + kNames[note % 12] + std::to_string(note / 12);
    return label;
}

// The row carries two values: the work functions read the lowest note with GetValue and the
// highest with GetValue2.
void AddNoteRangeRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"noterange", label, kNoteRangeTooltip, "%s", 8, 12.0f, 96.0f, 43.0f,
                        kRowFlags, "C0", "C7", 65.0f, 6.0f});
}

// Only the share of steps is stored; the leaps caption describes the rest of the same value. The
// readers divide by 100, so the default of 70 reaches the line search as 0.7.
void AddStepLeapRow(PhraseController* c, const char* label)
{
    const int n = AddGeneratorRow(c, {"stepleapprop", label, kStepLeapTooltip, "%.0f", 5, 0.0f,
                                      100.0f, 70.0f, kRowFlags, "Steps: %.0f %%"});
    c->rows.ItemAt(n).mid_text = "Leaps: %.0f %%";
}

// Runs from 0 to 100 and is divided by 100 when read. The "repetition" row of the Random Melody
// Generator has the same key but runs from 0 to 1 and is compared with a draw directly, so the two
// rows are not interchangeable.
void AddRepetitionRow(PhraseController* c, const char* label)
{
    AddGeneratorRow(c, {"repetition", label, kRepetitionTooltip, "%.1f %%", 0, 0.0f, 100.0f, 10.0f,
                        kEnvelopeRowFlags, "0", "100%"});
}

// The default of 0 is the "Random" end, and 100 reaches the line search as 1.0.
void AddMovementRow(PhraseController* c)
{
    AddGeneratorRow(c, {"expectedmovemnt", "Movement", kMovementTooltip, "%.1f %%", 0, 0.0f, 100.0f,
                        0.0f, kEnvelopeRowFlags, "Random", "Expected"});
}

} // namespace

// Prepares the melody model completely before moving it into the controller, which owns it from
// then on. melody_editor_function leaves the instance alone while that pointer is null.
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
    // The definition is as long as the span the random segments are generated for below, so both
    // uses of kMotiveLength belong together.
    def->length = kMotiveLength;

    auto melody = std::make_unique<MelodyEditorSettings>();
    melody->signature = Signature(4, 4);
    Scale major;
    major.SetTo(0, false);
    melody->RecalculateNoteRange(&major);
    melody->GenerateRandomSegments(kMotiveLength, 2, 2, &major);
    c->melody = std::move(melody);
}

// random_melody_generator_function reads these rows by position: options 0, harmony 1, note range
// 2 and repetition 3. The harmony and repetition rows hold fractions from 0 to 1 that are compared
// with draws as they stand.
void InitializeRandomMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Random Melody Generator";
    c->flags = 0xa00c0;
    c->work = random_melody_generator_function;
    // The three choices are the bits 1, 2 and 4, so the default of 7 switches all of them on.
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

// ReadMelodyGeneratorRows relies on this row order, from the mode at 0 to the movement at 11. A
// row inserted in the middle shifts each later index there.
void InitializeMelodyGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Melody Generator";
    c->flags = 0x400a00c0;
    c->work = melody_generator_function;
    // The values 0 to 4 follow the menu order. BuildMelody tests them as numbers, and
    // melody_generator_function tells the line search to use chord notes for each mode above 0.
    AddGeneratorRow(
        c, {"mode",
            "Mode|Scale notes only (independent of harmony)|Downbeat is always a chord note|"
            "Downbeat and on-beat (1st and 3rd beat) is always a chord note|Chord notes only|"
            "Scale notes+chord notes (even if not all chords are on scale)",
            "Specify if/how the melody notes adjust to chord notes.", nullptr, 3, 0.0f, 4.0f, 1.0f,
            kRowFlags});
    // An item's bit is its place in the list, with headings and placeholders counted. That puts
    // the conversion at bit 8, the 2nd at bit 13 and the 7th at bit 14, which is how the code
    // tests them; removing a "#Future" entry would move the bits after it.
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
    // Value 0 leaves the note to the rules for middle notes. Values 1 to 3 are built from the
    // scale and 4 to 6 from the lowest note of the last chord, see BuildMelody.
    AddGeneratorRow(c,
                    {"mel2ndlastnote",
                     "2nd Last Note|Unspecified|Tonic|Step Above Tonic|Step Below Tonic|Last "
                     "Chord Root Note|Step Above Last Chord Root Note|Step Below Last Chord Root "
                     "Note",
                     "Specify the note before the last note of the melody", nullptr, 3, 0.0f, 88.0f,
                     0.0f, kRowFlags});
    // Value 0 is no climax and 1 draws the interval. From 2 on the value less 2 is an index into
    // kClimaxIntervals, so this menu and that table must keep the same order.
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

// ReadBetterMelodyGeneratorRows relies on this row order, from the scale tones at 0 to the
// movement at 8. The indices differ from those of "Melody Generator", which has three more rows.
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
    // Keeps a draw at the very top from running past the end: with n = 6 a draw of 0.98 gives 5,
    // while 1.0 would give 6. For n = 0 the result is 0 or -1, so callers that index a list with
    // it check for an empty one.
    if (r > limit)
        return n - 1;
    return static_cast<int>(r * static_cast<float>(n));
}

// Keeps degree d inside 0 .. count - 1, moving the octave.
void NormaliseDegree(int& d, int& o, int count)
{
    // With seven degrees, d = 8 in octave 0 becomes degree 1 of octave 1, and d = -2 becomes
    // degree 5 of octave -1. count must be at least 1, or the loops would not end; the caller
    // returns early on an empty scale.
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

// Walks through the scale with the current degree in d and the octave in o. Each round may first
// pull the position to a chord note, then writes the note, then draws the step to the next one. A
// step drawn in one round therefore shows in the following note.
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
    // Without a bag the notes are placed in C major. The scale is looked up once, at the
    // instance's start, and serves the whole phrase, whereas the chord is looked up for each note
    // that is pulled to the harmony.
    Scale fallback;
    fallback.SetToCMajor();
    Scale* scale = bag != nullptr ? bag->GetScale(position) : &fallback;
    const int root = scale->BaseNote();
    int d = 0;
    int o = 0;
    // Bounded: a stored range far outside MIDI ends after a few octaves.
    for (int i = 0; i < 24 && root + 60 + 12 * o > highest; i++)
        o--;
    // Running after the lowering, this gives the lowest note priority when the range holds no
    // root. With root 0 and a range of 62 to 70 the start at 60 is raised to 72, above the range
    // but not below it.
    for (int i = 0; i < 24 && root + 60 + 12 * o < lowest; i++)
        o++;

    PhraseNoteList& notes = inst->def.noteList;
    // The copy brings the starts and lengths along, so the loop below only has to set pitches, and
    // the rhythm list itself stays unchanged.
    notes = inst->def.rhythmList;
    const int count = scale->noteCount;
    // An empty scale has no degree to walk: the copied notes stay.
    if (notes.CountEvents() == 0 || count < 1)
        return;
    // The lambda reads d and o by reference, so each call gives the pitch of the walk's current
    // position. Octave 0 starts at the root above note 60.
    auto pitch = [&]() { return root + scale->GetDegreeNote(d) + 12 * o + 60; };
    for (int i = 0; i < notes.CountEvents(); i++)
    {
        PhraseNoteEvent& note = notes.EventAt(i);
        // Drawn before the test, so a note that is pulled to the harmony for its length still uses
        // up one draw. The length of 512 ticks is two quarter notes, and a note of exactly that
        // length counts as long.
        const float h = rnd.GetFloat();
        if (h < harmony || ((options & 4) != 0 && note.length >= 512))
        {
            const int n = pitch();
            BasicChord fallbackChord;
            BasicChord* chord = bag != nullptr ? bag->GetChord(position + note.start) : nullptr;
            int nearest =
                chord != nullptr ? chord->FindNearestChordNote(static_cast<short>(n), scale) : -1;
            // Without a chord, or without a chord note to go to, the walk's own pitch is used.
            if (nearest < 0)
                nearest = n;
            signed char octave = 0;
            // The note is stored as a scale degree, so the chord note is turned into the nearest
            // one. On success d and o are replaced, and the walk goes on from there; on a negative
            // result it stays where it was.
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

        // Neither table holds 0: standing still is decided only by the repetition draw below.
        static constexpr int kWide[6] = {-3, -2, -1, 1, 2, 3};
        static constexpr int kNarrow[4] = {-2, -1, 1, 2};
        const float s = rnd.GetFloat();
        int step = (options & 1) != 0 ? kWide[IndexOfDraw(s, 6, 0.99f)]
                                      : kNarrow[IndexOfDraw(s, 4, 0.99f)];
        // The step has already been drawn, so a repetition discards it without shifting the random
        // stream. The next note can still differ if it is pulled to a chord note or if the range
        // correction moves it.
        if (rnd.GetFloat() < repetition)
            step = 0;
        d += step;
        NormaliseDegree(d, o, count);
        const int n = pitch();
        // A push back by 0 to 5 degrees rather than a clamp: the result can still lie outside the
        // range, and then the next round may push again. The extra draw is taken only when the
        // pitch is out of range.
        if (n < lowest)
            d += IndexOfDraw(rnd.GetFloat(), 6, 0.99f);
        else if (n > highest)
            d -= IndexOfDraw(rnd.GetFloat(), 6, 0.99f);
        NormaliseDegree(d, o, count);
    }
    // Replaces the last note by a tonic near the point the walk has reached. In a seven-note scale
    // degree 6 goes one degree up to the next octave's tonic instead of six down. Degree 4 goes
    // either way by a draw, and that draw is taken for no other degree.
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
    // The offset classes add a listed offset to the last note. The two "between" classes do so
    // too, but keep the result strictly between the last two notes where there is room.
    kOffsetClass,
    kBetweenRising,
    kBetweenFalling,
    kRepeatSecondLast,
    kRepeatLast,
};

// One possible move with the row that holds its weight. For the entries with a list, the row right
// after weightRow is the one in kOffsetRows that fills that list.
struct markov_choice
{
    MarkovClass kind;
    int weightRow;
    int list; // index into the offset lists, -1 for none
};

// Offset lists in the order: 135, 132, 130, 536, 534, 532, 335, 331.
constexpr int kOffsetRows[8] = {2, 5, 8, 11, 14, 17, 20, 23};
// The rows store sizes only and this table gives the direction: bit 0 means +1 in list 0 and -1 in
// list 1.
constexpr int kOffsetSign[8] = {1, -1, -1, 1, 1, -1, 1, -1};
// The union for the second value takes them as 135, 536, 534, 335, 132,
// 130, 532, 331.
constexpr int kUnionOrder[8] = {0, 3, 4, 6, 1, 2, 5, 7};

// The order counts: the weights are added up in this order, and a draw that rounding leaves beyond
// the sum takes the last entry.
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
// Only three entries, as repeating the second last note would be the same as repeating the last.
// The class count in the loop below must match.
constexpr markov_choice kRepeated[3] = {
    {kOffsetClass, 19, 6}, {kOffsetClass, 22, 7}, {kRepeatLast, 33, -1}};

// The value stays within the signed index byte it is written to.
int HoldToIndexByte(int v)
{
    return std::clamp(v, -128, 127);
}

} // namespace

// Writes notes as scale indices relative to the first note, which is 0; the bag is not used. The
// second note is drawn from all the offset lists together, and from the third on the direction
// between the last two notes selects a table of weighted moves.
void markov_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters*)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    TArray<int> lists[8];
    for (int k = 0; k < 8; k++)
    {
        // Bit b stands for an offset of b + 1 steps, so a mask of 5 in list 1 yields -1 and -3.
        // Bits above 10 are ignored.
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
        // Only the index and the flags are written; start, length and octave stay as copied from
        // the rhythm.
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
                // An offset that appears in several lists is entered once and gets no extra chance
                // from that.
                if (std::find(all.begin(), all.end(), v) == all.end())
                    all.AddItem(v);
            }
        }
        // Stays 0, a repetition of the first note, when all the lists are empty.
        int second = 0;
        const int n = all.CountItems();
        if (n == 2)
        {
            // Two entries are exchanged without a draw, while longer lists take one draw per
            // entry. Treating both alike would shift the random stream.
            std::swap(all.ItemAt(0), all.ItemAt(1));
        }
        else if (n >= 3)
        {
            for (int i = 0; i < n; i++)
            {
                int j = IndexOfDraw(rnd.GetFloat(), n, 0.999f);
                // An entry that would be swapped with itself takes its right neighbour instead, or
                // the left one at the end of the list. With three or more entries a neighbour
                // exists.
                if (j == i)
                    j = i < n - 1 ? i + 1 : i - 1;
                std::swap(all.ItemAt(i), all.ItemAt(j));
            }
        }
        // This draw is taken for a single entry as well, where it can only pick that entry.
        if (n > 0)
            second = all.ItemAt(IndexOfDraw(rnd.GetFloat(), n, 0.999f));
        set(1, second);
    }
    // From here p is the second last value and v the last. A one-note phrase does not enter the
    // loop.
    int p = 0;
    int v = count >= 2 ? notes.EventAt(1).noteValue : 0;
    for (int i = 2; i < count; i++)
    {
        // A rise, a fall and a repetition each have their own table. For p = 0 and v = 3 the
        // melody is rising and the weights come from rows 1, 4, 7, 25 and 29.
        const markov_choice* table = p < v ? kRising : (p > v ? kFalling : kRepeated);
        const int classes = p == v ? 3 : 5;
        float total = 0.0f;
        for (int k = 0; k < classes; k++)
            total += c->GetValue(table[k].weightRow);
        const markov_choice* chosen = &table[0];
        // When the weights add up to 0 no draw is taken and the first class of the table is used.
        if (total != 0.0f)
        {
            const float x = rnd.GetFloat() * total;
            float sum = 0.0f;
            chosen = &table[classes - 1]; // beyond the last class: repeat the last
            for (int k = 0; k < classes; k++)
            {
                // With weights 1, 0, 1, 0, 2 and a draw of 0.25, x is 1 and the sums run 1, 1, 2.
                // The first sum above 1 is the third, so that class is chosen. The strict
                // comparison is what passes over classes of weight 0.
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
            // A class can have weight while its offset row is empty; the last note is then
            // repeated.
            if (offsets.IsEmpty())
                break;
            // Two notes one step apart have nothing between them, so the melody returns to the
            // earlier one, and two steps apart leave a single choice. These cases take no draw.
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
                // For p = 0, v = 4 and an offset of -6 the sum is -2, which is raised to 1 so that
                // the note stays above p. The falling case mirrors this.
                if (chosen->kind == kBetweenRising)
                    next = std::max(next, p + 1);
                else if (chosen->kind == kBetweenFalling)
                    next = std::min(next, p - 1);
            }
            break;
        }
        }
        // Held before it becomes v, so that the walk continues from the value stored in the note.
        // Otherwise a long climb would go on from a number the signed byte cannot hold.
        next = HoldToIndexByte(next);
        set(i, next);
        p = v;
        v = next;
    }
    notes.SortEvents();
}

// The notes come entirely from the controller's melody model; neither the rhythm list nor the rows
// are read here. The old notes are removed first, and the list takes the phrase length of the
// instance.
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

// ---- "Melody Generator" and "Melody Generator v2" ----

namespace
{

// AddClass silently drops classes beyond this count, which keeps its writes within the bound.
constexpr int kMaxNotesPerPosition = 13;
// Chord notes past this count are left out of a record's chord_pitch_classes.
constexpr int kMaxChordClasses = 24;
// Menu values past any offered note; keeps note arithmetic in 16 bits.
constexpr int kMaxOptionValue = 1000;

int PitchClass(int note)
{
    // In C++ the remainder keeps the sign of the note, so -1 gives -1 here and 11 after the
    // correction.
    const int pc = note % 12;
    return pc < 0 ? pc + 12 : pc;
}

int16_t Note16(int64_t n)
{
    // Saturates instead of wrapping, so 40000 becomes 32767 and not a negative note.
    return static_cast<int16_t>(std::clamp<int64_t>(n, INT16_MIN, INT16_MAX));
}

int HeldOption(int v)
{
    // A negative stored value counts as the first menu item.
    return std::clamp(v, 0, kMaxOptionValue);
}

// The item in force at tick as controller_parameters finds it (the last one
// starting at or before it, the first when all start later), walking on
// from the previous answer while ticks do not go back.
template <class P> class InForceCursor
{
public:
    // Keeps only the pointer, so the list has to outlive the cursor and must not be changed
    // between calls.
    void Reset(const TList<P>* list)
    {
        m_list = list;
        Restart();
    }
    // Null when the list is empty or its answer is null.
    P At(int tick)
    {
        if (m_list == nullptr || m_list->CountItems() == 0)
            return nullptr;
        // An earlier tick starts the walk again from the front. Ticks in rising order pass through
        // the list once in total, which is why callers go through the notes in order.
        if (tick < m_tick)
            Restart();
        m_tick = tick;
        const int n = m_list->CountItems();
        while (m_next < n)
        {
            P item = m_list->ItemAtFast(m_next);
            if (item != nullptr)
            {
                // Stops at the first later item, so the list must be ordered by position. m_next
                // stays on that item, and the next call tests it again. With items at 0 and 1024,
                // the ticks 512 and 1024 give the first and then the second.
                if (item->position > tick)
                    break;
                m_found = item;
            }
            m_next++;
        }
        return m_found != nullptr ? m_found : m_list->FirstItem();
    }

private:
    void Restart()
    {
        m_next = 0;
        m_found = nullptr;
        m_tick = INT32_MIN;
    }
    const TList<P>* m_list = nullptr;
    int m_next = 0;
    P m_found = nullptr;
    int m_tick = INT32_MIN;
};

// A chord's notes as the generators read them, from a private copy so that
// conversions may render it without touching the song's chord.
struct chord_view
{
    BasicChord chord;
    int voiced[BasicChord::kMaxVoicedNotes];
    int voicedCount = 0;
    int rendered[BasicChord::kMaxRenderedNotes];
    int renderedCount = 0;

    // Reads voiced[0] without a test, so voicedCount must be above 0; the callers check that
    // first.
    int Lowest() const
    {
        int low = voiced[0];
        for (int i = 1; i < voicedCount; i++)
            low = std::min(low, voiced[i]);
        return low;
    }
};

// Chords and scales of the bag by tick; each chord is copied once.
class HarmonyLookup
{
public:
    // Without a bag m_bag points to the object's own default parameters and the cursors point to
    // their lists, so an instance must not be copied or moved. External chord and scale lists take
    // precedence over the bag's own.
    explicit HarmonyLookup(controller_parameters* bag)
    {
        if (bag == nullptr)
        {
            m_own.SetupAsDefault();
            bag = &m_own;
        }
        m_bag = bag;
        m_chords.Reset(bag->external_chords != nullptr ? bag->external_chords : &bag->chords);
        m_scales.Reset(bag->external_scales != nullptr ? bag->external_scales : &bag->scales);
    }

    const Signature& Sig() const { return m_bag->signature; }
    int SignatureStart() const { return m_bag->signature_start; }

    BasicChord* ChordAt(int tick)
    {
        BasicChord* chord = m_chords.At(tick);
        if (chord == nullptr)
        {
            // Reached when the chord list has no answer. The bag is asked once and its chord then
            // serves the later ticks as well; ScaleAt does the same for scales.
            if (m_default == nullptr)
                m_default = m_bag->GetChord(tick);
            chord = m_default;
        }
        return chord;
    }

    Scale* ScaleAt(int tick)
    {
        Scale* scale = m_scales.At(tick);
        if (scale == nullptr)
        {
            if (m_defaultScale == nullptr)
                m_defaultScale = m_bag->GetScale(tick);
            scale = m_defaultScale;
        }
        return scale;
    }

    // The chord at tick with its voiced and rendered notes; a chord never
    // rendered is rendered on the copy against the scale at tick.
    chord_view& ViewAt(int tick)
    {
        // There is one view for the whole lookup: a call for a tick with another chord overwrites
        // what an earlier reference shows. A caller must finish with one view before asking for
        // the next.
        BasicChord* chord = ChordAt(tick);
        if (chord != m_viewOf)
        {
            m_viewOf = chord;
            chord_view& v = m_view;
            v.chord = *chord;
            if (v.chord.renderedCount <= 0 && v.chord.noteCount > 0)
                v.chord.RenderNotes(ScaleAt(tick));
            v.renderedCount =
                std::clamp<int>(v.chord.renderedCount, 0, BasicChord::kMaxRenderedNotes);
            for (int i = 0; i < v.renderedCount; i++)
                v.rendered[i] = v.chord.renderedNotes[i];
            const int voiced =
                std::clamp<int>(v.chord.voicedCount, 0, BasicChord::kMaxRenderedNotes);
            if (voiced > 0)
            {
                v.voicedCount = voiced;
                for (int i = 0; i < voiced; i++)
                    v.voiced[i] = v.chord.voicedNotes[i];
            }
            else
            {
                // Without a voicing the rendered notes stand in, so that rules asking for the
                // lowest or a random chord note still find one.
                v.voicedCount = v.renderedCount;
                for (int i = 0; i < v.renderedCount; i++)
                    v.voiced[i] = v.rendered[i];
            }
        }
        return m_view;
    }

private:
    controller_parameters m_own;
    controller_parameters* m_bag = nullptr;
    InForceCursor<BasicChord*> m_chords;
    InForceCursor<Scale*> m_scales;
    BasicChord* m_default = nullptr;
    Scale* m_defaultScale = nullptr;
    const BasicChord* m_viewOf = nullptr;
    chord_view m_view;
};

// Bar lines of the bag's signature.
struct time_grid
{
    int64_t origin = 0;
    int64_t bar = 256;
    bool valid = false;
    int numerator = 0;

    explicit time_grid(const HarmonyLookup& h)
    {
        origin = h.SignatureStart();
        numerator = h.Sig().numerator;
        const int d = h.Sig().denominator;
        // A whole note is 1024 ticks, so each of these denominators divides it evenly. 3/4 gives a
        // bar of 256 x 3 = 768 ticks and 6/8 one of 128 x 6 = 768. With other signatures valid
        // stays false and BarStart returns the origin.
        const bool denominatorOk = d == 1 || d == 2 || d == 4 || d == 8 || d == 16;
        if (denominatorOk && numerator >= 1 && numerator <= 16)
        {
            bar = static_cast<int64_t>(1024 / d) * numerator;
            valid = true;
        }
    }
    int64_t BarStart(int64_t r) const
    {
        // The integer division drops the part after the bar line: with origin 0 and bars of 1024,
        // tick 2500 belongs to the bar at 2048.
        return valid ? origin + ((r - origin) / bar) * bar : origin;
    }
    bool Downbeat(int64_t r) const
    {
        const int64_t s = BarStart(r);
        // Allows 32 ticks on both sides of a bar line. In the bar from 2048 to 3072 that is 2048
        // to 2080, and again from 3040 on, so a note played slightly early counts for the bar it
        // leads into.
        return (s <= r && r <= s + 32) || r >= s + bar - 32;
    }
};

// The first of n, n + 1, n - 1, ..., n + 6, n - 6 in the scale, else n.
int Snap(int n, const Scale* scale)
{
    if (scale->IncludesNote(Note16(n)))
        return n;
    // Upward comes first at equal distance: in C major 61 becomes 62, not 60. The result is not
    // held to the note range, so a note at the edge can move just past it.
    for (int k = 1; k <= 6; k++)
    {
        if (scale->IncludesNote(Note16(n + k)))
            return n + k;
        if (scale->IncludesNote(Note16(n - k)))
            return n - k;
    }
    return n;
}

// Raised by octaves up to the lowest note, otherwise lowered while above the
// highest. Notes are 16-bit and the range MIDI, so the loops are short.
int FitFirst(int n, int low, int high)
{
    // In a range of 43 to 65, 36 is raised to 48 and 70 lowered to 58. Only the bound that was
    // crossed is tested, so in a range narrower than an octave the result may pass the other one.
    if (n < low)
    {
        while (n < low)
            n += 12;
        return n;
    }
    while (n > high)
        n -= 12;
    return n;
}

// As FitFirst, but with a climax also lowered while above the climax note,
// never below the lowest note.
int FitWithClimax(int n, int low, int high, bool climax, int climaxNote)
{
    if (!climax)
        return FitFirst(n, low, high);
    if (n < low)
        return FitFirst(n, low, high);
    // With range 43 to 65 and a climax of 60, 64 drops to 52. With a climax of 45, 50 stays, as 38
    // would be below the range: the lowest note takes precedence over the climax.
    while ((n > high || n > climaxNote) && n - 12 >= low)
        n -= 12;
    return n;
}

// Degrees past the end count as the last one, and an empty scale gives 0, so that the base note
// itself is used.
int DegreeOffset(const Scale* scale, int degree)
{
    const int count = std::clamp<int>(scale->noteCount, 0, Scale::kMaxNotes);
    if (count == 0)
        return 0;
    return scale->notes[std::clamp(degree, 0, count - 1)];
}

// The last degree serves as the step below the tonic, for example the offset 11 in a major scale.
// An empty scale gives 0.
int LastDegree(const Scale* scale)
{
    return std::clamp<int>(scale->noteCount, 1, Scale::kMaxNotes) - 1;
}

// Leaves the position one fixed note. The absolute flag tells an actual note number in notes apart
// from a pitch class, so it must be set together with the value.
void SetAbsolute(allowed_notes_info& r, int note)
{
    r.absolute = true;
    r.count = 1;
    r.notes[0] = Note16(note);
}

void SetPitchClass(allowed_notes_info& r, int pc)
{
    r.absolute = false;
    r.count = 1;
    r.notes[0] = Note16(pc);
}

void AddClass(allowed_notes_info& r, int pc)
{
    if (r.count < kMaxNotesPerPosition)
        r.notes[r.count++] = Note16(pc);
}

bool HasClass(const allowed_notes_info& r, int pc)
{
    for (int i = 0; i < r.count; i++)
    {
        if (r.notes[i] == pc)
            return true;
    }
    return false;
}

void SortClasses(allowed_notes_info& r)
{
    std::sort(r.notes, r.notes + r.count);
}

// A voiced note of the chord by one draw; no note when it has none.
bool DrawVoiced(const chord_view& v, rnd_context& rnd, int& note)
{
    // The draw comes before the test for an empty chord, so the random stream moves on equally in
    // both cases. The clamp below covers the index.
    const int i = IndexOfDraw(rnd.GetFloat(), v.voicedCount, 0.99f);
    if (v.voicedCount <= 0)
        return false;
    note = v.voiced[std::clamp(i, 0, v.voicedCount - 1)];
    return true;
}

int TickOf(PhraseInstance* inst, const PhraseNoteEvent& n)
{
    // Note starts count from the instance, while chords, scales and bar lines use song ticks. The
    // sum is formed in 64 bits so that it cannot overflow before it is held.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(inst->Position()) + n.start,
                                                INT32_MIN, INT32_MAX));
}

void SetChordClasses(allowed_notes_info& r, const chord_view& v)
{
    r.chord_count = std::min(v.renderedCount, kMaxChordClasses);
    for (int i = 0; i < r.chord_count; i++)
        r.chord_pitch_classes[i] = static_cast<int16_t>(PitchClass(v.rendered[i]));
}

// The climax position: the first downbeat note (any note in mode 0) at or
// after half the phrase, unless that is the last note.
int ClimaxPosition(PhraseInstance* inst, const PhraseNoteList& notes, int mode,
                   const time_grid& grid)
{
    // For an instance of 4096 ticks on a 4/4 bar line with a note every 512 ticks, half is 2048,
    // and the note starting there is a downbeat and becomes the climax. The notes must be in order
    // of their starts.
    const int64_t half = inst->Length() / 2;
    int nearest = -1;
    int64_t nearestDistance = 2560000;
    int lastBefore = -1;
    const int n = notes.CountEvents();
    for (int j = 0; j < n; j++)
    {
        const PhraseNoteEvent& note = notes.events.ItemAt(j);
        const int64_t q = note.start;
        const bool eligible = mode == 0 || grid.Downbeat(TickOf(inst, note));
        const int64_t distance = q < half ? half - q : q - half;
        // Tracks the closest note to the middle whether or not it is on a downbeat, as the last
        // resort when no downbeat qualifies. A note 2560000 ticks or more away does not count, so
        // the result can be -1.
        if (distance < nearestDistance)
        {
            nearestDistance = distance;
            nearest = j;
        }
        if (!eligible)
            continue;
        if (q < half)
        {
            lastBefore = j;
            continue;
        }
        if (j != n - 1)
            return j;
        // The only downbeat in the second half is the last note, which cannot be the climax. The
        // latest downbeat before the middle replaces it, or failing that the note closest to the
        // middle.
        return lastBefore >= 0 ? lastBefore : nearest;
    }
    return nearest;
}

void NoPitch(PhraseNoteEvent& note)
{
    note.flags = 0;
    // 255 ends up as -1 in the signed byte. With the flags cleared as well, nothing from the
    // rhythm note marks this one as a scale or chord note.
    note.noteValue = static_cast<signed char>(255);
}

// The final note of the position, 0 when it holds none.
bool FinalNote(const allowed_notes_info& r, int& note)
{
    if (r.tried_count <= 0)
        return false;
    // The newest entry in tried is the note the search settled on. The index is held to the array
    // because the count may be larger than the number of entries kept.
    note = r.tried[std::min(r.tried_count, kMelodyLineMaxTried) - 1];
    return true;
}

} // namespace

void melody_positions::Resize(int n)
{
    // The storage gets its full size before any address is taken. Enlarging it later, or copying
    // the whole structure, would leave the list pointing to the wrong records.
    storage.assign(static_cast<size_t>(std::max(n, 0)), allowed_notes_info{});
    list.MakeEmpty();
    for (allowed_notes_info& r : storage)
        list.AddItem(&r);
}

void MelodyIntervals(uint32_t motion, short* up, int& upCount, short* down, int& downCount)
{
    // Ordered like the menu items, without 6, 10 and 11 semitones. The mask 2089470 sets bits 1 to
    // 8 and 13 to 20 and so gives 1, 2, 3, 4, 5, 7, 8, 9 up and the same down, without the octave.
    static constexpr short kSteps[9] = {1, 2, 3, 4, 5, 7, 8, 9, 12};
    upCount = 0;
    downCount = 0;
    for (int i = 0; i < 9; i++)
    {
        if ((motion & (1u << (i + 1))) != 0)
            up[upCount++] = kSteps[i];
    }
    for (int i = 0; i < 9; i++)
    {
        if ((motion & (1u << (i + 13))) != 0)
            down[downCount++] = static_cast<short>(-kSteps[i]);
    }
}

// The numbers are row positions from InitializeMelodyGenerator. The percent rows become fractions
// here, so that the line search gets 0.7 for 70.
melody_generator_rows ReadMelodyGeneratorRows(PhraseController* c, int tick)
{
    melody_generator_rows r;
    r.mode = RowInt(c, 0, tick);
    r.options = RowInt(c, 1, tick);
    r.motion = static_cast<uint32_t>(RowInt(c, 2, tick));
    r.first = RowInt(c, 3, tick);
    r.last = RowInt(c, 4, tick);
    r.second_last = RowInt(c, 5, tick);
    r.climax = std::clamp(RowInt(c, 6, tick), 0, 10);
    r.after_leap = RowInt(c, 7, tick);
    r.step = c->FindValue(8, tick, nullptr) / 100.0f;
    r.repetition = c->FindValue(9, tick, nullptr) / 100.0f;
    r.low = std::clamp(rnd_context::TruncateToInt32(c->GetValue(10)), 0, 127);
    r.high = std::clamp(rnd_context::TruncateToInt32(c->GetValue2(10)), 0, 127);
    r.expected = c->FindValue(11, tick, nullptr) / 100.0f;
    // The option works once: 257 is stored back as 256, and this generation takes rule 4 whatever
    // the second-last row says. Reading therefore changes the controller and should happen once
    // per generation, since a second read would return the row's own value.
    if ((r.options & 1) != 0)
    {
        c->SetValue(1, static_cast<float>(r.options & ~1));
        r.second_last = 4;
    }
    return r;
}

// The numbers are row positions from InitializeBetterMelodyGenerator. Unlike the other reader,
// this one leaves the controller unchanged.
better_melody_rows ReadBetterMelodyGeneratorRows(PhraseController* c, int tick)
{
    better_melody_rows r;
    r.scale_mask = RowInt(c, 0, tick);
    r.motion = static_cast<uint32_t>(RowInt(c, 1, tick));
    r.first = RowInt(c, 2, tick);
    r.last = RowInt(c, 3, tick);
    r.after_leap = RowInt(c, 4, tick);
    r.step = c->FindValue(5, tick, nullptr) / 100.0f;
    r.repetition = c->FindValue(6, tick, nullptr) / 100.0f;
    r.low = std::clamp(rnd_context::TruncateToInt32(c->GetValue(7)), 0, 127);
    r.high = std::clamp(rnd_context::TruncateToInt32(c->GetValue2(7)), 0, 127);
    r.expected = c->FindValue(8, tick, nullptr) / 100.0f;
    return r;
}

namespace
{

// The working scale of "Melody Generator v2": the master track's scale, or
// the automatic scale of the chord at the tick, prepared on one scale the
// function owns (again only when the chord changes).
class WorkingScale
{
public:
    WorkingScale(HarmonyLookup& h, bool master) : m_h(h), m_master(master) {}
    Scale* At(int tick)
    {
        if (m_master)
            return m_h.ScaleAt(tick);
        const BasicChord* chord = m_h.ChordAt(tick);
        // The returned pointer is to the same scale each time, and a call for another chord
        // rewrites it. A caller must use the result before asking for a tick under a different
        // chord.
        if (chord != m_of)
        {
            m_auto.PrepareAutoScale(chord);
            m_of = chord;
        }
        return &m_auto;
    }

private:
    HarmonyLookup& m_h;
    bool m_master;
    Scale m_auto;
    const BasicChord* m_of = nullptr;
};

// A chord copy for the relative conversions, which render the chord they
// are given; copied again only when the chord changes.
class ConversionChord
{
public:
    BasicChord* For(const BasicChord* chord)
    {
        if (chord != m_of)
        {
            m_copy = *chord;
            m_of = chord;
        }
        return &m_copy;
    }

private:
    BasicChord m_copy;
    const BasicChord* m_of = nullptr;
};

// Semitones above the first note for the climax values 2 to 10: value 3 picks the second entry, 4
// semitones.
constexpr int kClimaxIntervals[9] = {3, 4, 5, 7, 8, 9, 12, 15, 16};

// Gives each note its record by the first rule that applies: first note, climax, second last note,
// last note, then the middle rules. A climax therefore overrides the ending rules. A rule that
// finds no chord note leaves the record as Resize made it. Draws happen only where a rule asks for
// one, so the settings also decide which draw goes to which note.
void BuildMelody(const melody_generator_rows& rows, PhraseInstance* inst, HarmonyLookup& h,
                 rnd_context& rnd, melody_positions& out)
{
    const PhraseNoteList& notes = inst->def.noteList;
    const int n = notes.CountEvents();
    out.Resize(n);
    out.climax_position = -1;
    out.climax_note = 0;
    out.high_note = rows.high;
    if (n == 0)
        return;
    const time_grid grid(h);
    const int low = rows.low;
    int high = rows.high;
    const bool hasClimax = rows.climax > 0;
    // A position of -1 (every note beyond the distance limit) puts the
    // climax on the first note: no note forced, both halves capped.
    const int cp = hasClimax ? std::max(ClimaxPosition(inst, notes, rows.mode, grid), 0) : -1;
    int climaxNote = 0;
    // The second last note prepares the ending, so its rules look at the scale and chord under the
    // last note rather than under itself.
    const int lastTick = TickOf(inst, notes.events.ItemAt(n - 1));
    // The first note takes its chord from the instance's start even if it begins later; its scale
    // comes from its own tick.
    const int start = inst->Position();

    for (int j = 0; j < n; j++)
    {
        allowed_notes_info& r = out.At(j);
        const int tick = TickOf(inst, notes.events.ItemAt(j));
        r.tick = tick;
        if (j == 0)
        {
            int note = 0;
            bool has = true;
            const int first = HeldOption(rows.first);
            if (first == 0)
            {
                const chord_view& v = h.ViewAt(start);
                has = v.voicedCount > 0;
                if (has)
                    note = FitFirst(v.Lowest(), low, high);
            }
            else if (first == 1)
            {
                has = DrawVoiced(h.ViewAt(start), rnd, note);
                if (has)
                    note = FitFirst(note, low, high);
            }
            else if (first == 2)
            {
                // The draw covers low up to high - 1: for 43 to 65 it adds 0 to 21 and reaches 64
                // at most. The snap to the scale may then move it.
                note = Snap(low + IndexOfDraw(rnd.GetFloat(), high - low, 0.99f), h.ScaleAt(tick));
            }
            else if (first == 3)
            {
                note = Snap((low + high) >> 1, h.ScaleAt(tick));
            }
            else
            {
                // The note names follow four fixed choices, so value 4 is C#0, note 13, and value
                // 87 is C7, note 96.
                note = first + 9;
            }
            if (has)
                SetAbsolute(r, note);
            if (hasClimax)
            {
                // A first note of 48 with row value 3 gives index 1 and a climax of 48 + 4 = 52,
                // which is already in C major. Only the random choice takes a draw, after the one
                // for the first note.
                const int index =
                    rows.climax == 1 ? IndexOfDraw(rnd.GetFloat(), 9, 0.99f) : rows.climax - 2;
                climaxNote =
                    Snap(note + kClimaxIntervals[std::clamp(index, 0, 8)], h.ScaleAt(tick));
                // A climax above the range widens it for the positions that follow and, through
                // high_note, for the line search. Without this the search could not reach the
                // climax.
                if (climaxNote > high)
                    high = climaxNote;
            }
            continue;
        }
        if (j == cp)
        {
            SetAbsolute(r, climaxNote);
            continue;
        }
        // In a phrase of two notes the second last is also the first and has been handled above. A
        // value outside 1 to 6 falls through to the middle rules.
        if (j == n - 2 && rows.second_last >= 1 && rows.second_last <= 6)
        {
            const int rule = rows.second_last;
            if (rule <= 3)
            {
                const Scale* s = h.ScaleAt(lastTick);
                const int degree = rule == 1 ? 0 : (rule == 2 ? 1 : LastDegree(s));
                SetPitchClass(r, PitchClass(s->BaseNote() + DegreeOffset(s, degree)));
                continue;
            }
            const chord_view& v = h.ViewAt(lastTick);
            if (v.voicedCount <= 0)
                continue;
            int g = v.Lowest();
            if (rule != 4)
            {
                const Scale* s = h.ScaleAt(tick);
                const int dir = rule == 5 ? 1 : -1;
                // Looks for the next scale note in one direction, in the scale at this note's own
                // tick. From 60 in C major rule 5 passes 61 and takes 62, and rule 6 takes 59. If
                // six semitones bring none, the chord's lowest note stays.
                for (int k = 1; k <= 6; k++)
                {
                    if (s->IncludesNote(Note16(g + dir * k)))
                    {
                        g += dir * k;
                        break;
                    }
                }
            }
            SetAbsolute(r, FitWithClimax(g, low, high, hasClimax, climaxNote));
            continue;
        }
        if (j == n - 1)
        {
            const int last = HeldOption(rows.last);
            const Scale* s = h.ScaleAt(tick);
            const int root = s->BaseNote();
            if (last == 0)
            {
                // Not reduced: the tonic as the scale states it.
                SetPitchClass(r, root + DegreeOffset(s, 0));
            }
            else if (last == 1 || last == 2)
            {
                SetPitchClass(r, PitchClass(root + DegreeOffset(s, last == 1 ? 1 : LastDegree(s))));
            }
            else if (last == 3 || last == 4)
            {
                const chord_view& v = h.ViewAt(tick);
                int note = 0;
                bool has = v.voicedCount > 0;
                if (last == 3 && has)
                    note = v.Lowest();
                else if (last == 4)
                    has = DrawVoiced(v, rnd, note);
                if (has)
                    SetAbsolute(r, FitWithClimax(note, low, high, hasClimax, climaxNote));
            }
            else if (last == 5)
            {
                // With a climax the draw stays below it: range 43 to 65 and a climax of 52 give a
                // span of 9, hence 43 to 51. When the climax is itself the top, the span ends
                // short of that top instead.
                const int span = !hasClimax
                                     ? high - low
                                     : (high > climaxNote ? climaxNote - low : high - 1 - low);
                SetAbsolute(r, Snap(low + IndexOfDraw(rnd.GetFloat(), span, 0.99f), s));
            }
            else if (last == 6)
            {
                SetAbsolute(r, Snap((low + high) >> 1, s));
            }
            else
            {
                // This menu has seven fixed choices before the note names, three more than the
                // first note's, so the offset is 6: value 7 is C#0, note 13.
                SetAbsolute(r, last + 6);
            }
            continue;
        }

        // The middle rules: chord notes on the strong positions the mode
        // asks for, scale notes elsewhere.
        const int64_t barStart = grid.BarStart(tick);
        const bool strongMode = rows.mode == 1 || rows.mode == 2;
        bool chordPosition = rows.mode == 3 || (grid.Downbeat(tick) && strongMode);
        // Mode 2 adds the third beat. In 4/4 the window runs from 480 to 544 ticks after the bar
        // line, the middle at 512 with 32 ticks on each side.
        if (!chordPosition && grid.numerator == 4 && rows.mode == 2)
            chordPosition = tick >= barStart + 480 && tick <= barStart + 32 + grid.bar / 2;
        const chord_view& v = h.ViewAt(tick);
        const Scale* s = h.ScaleAt(tick);
        r.absolute = false;
        r.count = 0;
        if (chordPosition)
        {
            for (int i = 0; i < v.renderedCount; i++)
                AddClass(r, PitchClass(v.rendered[i]));
            // The 2nd and 7th are added only to a plain triad: a minor or major third and a
            // perfect fifth above the first rendered note. Chords of another shape keep just their
            // own notes.
            const bool triad =
                v.renderedCount >= 3 &&
                (v.rendered[1] - v.rendered[0] == 3 || v.rendered[1] - v.rendered[0] == 4) &&
                v.rendered[2] - v.rendered[0] == 7;
            const int root = v.rendered[0];
            if (triad && (rows.options & (1 << 14)) != 0)
            {
                // The minor seventh is tried first, and the major one only if the scale lacks it.
                // For a C major triad in C major 10 semitones is not in the scale and 11 is, so B
                // is added.
                if (s->IncludesNote(Note16(root + 10)))
                    AddClass(r, PitchClass(root + 10));
                else if (s->IncludesNote(Note16(root + 11)))
                    AddClass(r, PitchClass(root + 11));
            }
            if (triad && (rows.options & (1 << 13)) != 0 && s->IncludesNote(Note16(root + 2)))
                AddClass(r, PitchClass(root + 2));
        }
        else
        {
            const int count = std::clamp<int>(s->noteCount, 0, Scale::kMaxNotes);
            for (int d = 0; d < count; d++)
                AddClass(r, PitchClass(s->BaseNote() + s->notes[d]));
            // Mode 4 allows the chord's notes even where the scale does not contain them. Classes
            // already entered are skipped, so no class is listed twice on their account.
            if (rows.mode == 4)
            {
                for (int i = 0; i < v.renderedCount; i++)
                {
                    const int pc = PitchClass(v.rendered[i]);
                    if (!HasClass(r, pc))
                        AddClass(r, pc);
                }
            }
            SortClasses(r);
        }
    }
    // Each record gets the chord under it, including those with a fixed note. This relies on
    // r.tick being set before a rule can leave the loop body early.
    for (allowed_notes_info& r : out.storage)
        SetChordClasses(r, h.ViewAt(r.tick));
    out.climax_position = cp;
    out.climax_note = climaxNote;
    out.high_note = high;
}

// "Melody Generator v2" keeps no record for a last-note value outside its
// menu; the last note then stays without pitch.
bool BetterLastHasRecord(int last)
{
    return last >= 0 && last <= 7;
}

void BuildBetterMelody(const better_melody_rows& rows, PhraseInstance* inst, HarmonyLookup& h,
                       WorkingScale& ws, rnd_context& rnd, melody_positions& out)
{
    const PhraseNoteList& notes = inst->def.noteList;
    const int n = notes.CountEvents();
    // A single note falls under the first-note rule and keeps its record whatever the last row
    // holds.
    const int count = n >= 2 && !BetterLastHasRecord(rows.last) ? n - 1 : n;
    out.Resize(count);
    out.climax_position = -1;
    out.climax_note = 0;
    out.high_note = rows.high;
    const int low = rows.low;
    const int high = rows.high;
    for (int j = 0; j < count; j++)
    {
        allowed_notes_info& r = out.At(j);
        const int tick = TickOf(inst, notes.events.ItemAt(j));
        r.tick = tick;
        // Chord and scale are taken at the note's own tick for the first note too, unlike in
        // BuildMelody, which takes the first chord at the instance's start.
        const chord_view& v = h.ViewAt(tick);
        const Scale* s = ws.At(tick);
        if (j == 0)
        {
            // Values between the menu and the note values count as the
            // chord root: no position may go without its record.
            int first = HeldOption(rows.first);
            if (first >= 4 && first < 100)
                first = 0;
            int note = 0;
            bool has = true;
            if (first == 0)
            {
                has = v.voicedCount > 0;
                if (has)
                    note = FitFirst(v.Lowest(), low, high);
            }
            else if (first == 1)
            {
                has = DrawVoiced(v, rnd, note);
                if (has)
                    note = FitFirst(note, low, high);
            }
            else if (first == 2)
            {
                note = Snap(low + IndexOfDraw(rnd.GetFloat(), high - low, 0.99f), s);
            }
            else if (first == 3)
            {
                note = Snap((low + high) >> 1, s);
            }
            else
            {
                // Values from 100 on name a note directly: 160 is note 60.
                note = first - 100;
            }
            if (has)
                SetAbsolute(r, note);
            continue;
        }
        // Value 7, "Any note", is left out on purpose of the test and goes on to the scale rule
        // below like a middle note.
        if (j == n - 1 && rows.last >= 0 && rows.last <= 6)
        {
            const int root = s->BaseNote();
            switch (rows.last)
            {
            case 0:
                SetPitchClass(r, root + DegreeOffset(s, 0));
                break;
            case 1:
            case 2:
                SetPitchClass(
                    r, PitchClass(root + DegreeOffset(s, rows.last == 1 ? 1 : LastDegree(s))));
                break;
            case 3:
            case 4:
            {
                int note = 0;
                bool has = v.voicedCount > 0;
                if (rows.last == 3 && has)
                    note = v.Lowest();
                else if (rows.last == 4)
                    has = DrawVoiced(v, rnd, note);
                if (has)
                    SetAbsolute(r, FitFirst(note, low, high));
                break;
            }
            case 5:
                SetAbsolute(r, Snap(low + IndexOfDraw(rnd.GetFloat(), high - low, 0.99f), s));
                break;
            default:
                SetAbsolute(r, Snap((low + high) >> 1, s));
                break;
            }
            continue;
        }
        // The scale rule: the enabled degrees up to the seventh.
        r.absolute = false;
        r.count = 0;
        // The mask 29 has bits 0, 2, 3 and 4 set, which in C major allows the pitch classes 0, 4,
        // 5 and 7. Without an enabled degree the record ends up with no classes.
        const int degrees = std::clamp<int>(s->noteCount, 0, 7);
        for (int d = 0; d < degrees; d++)
        {
            if ((rows.scale_mask & (1 << d)) != 0)
                AddClass(r, PitchClass(s->BaseNote() + s->notes[d]));
        }
        SortClasses(r);
    }
}

} // namespace

// Builds the positions alone, without running the line search, from an instance whose notes are
// already in place. The lookup lives only for the call; what is written from it into the records
// are plain numbers.
void BuildMelodyGeneratorPositions(const melody_generator_rows& rows, PhraseInstance* inst,
                                   controller_parameters* bag, rnd_context& rnd,
                                   melody_positions& out)
{
    HarmonyLookup h(bag);
    BuildMelody(rows, inst, h, rnd, out);
}

void BuildBetterMelodyGeneratorPositions(const better_melody_rows& rows, PhraseInstance* inst,
                                         controller_parameters* bag, rnd_context& rnd,
                                         melody_positions& out)
{
    HarmonyLookup h(bag);
    // In the scale row bits 0 to 6 are the degrees, bit 7 is the separator's place and bit 8
    // selects the master track scale, so a mask of 128 or more means the master scale.
    WorkingScale ws(h, rows.scale_mask >= 128);
    BuildBetterMelody(rows, inst, h, ws, rnd, out);
}

namespace
{
// The instance's notes become its rhythm, one note per rhythm note, for the
// line search to give pitches.
PhraseNoteList& RhythmAsNotes(PhraseInstance* inst)
{
    PhraseNoteList& notes = inst->def.noteList;
    notes = inst->def.rhythmList;
    // The note count must be read after this conversion, since the positions are matched to the
    // list by index from then on.
    notes.ConvertToRhythm();
    return notes;
}
} // namespace

// Reads the rows, turns the rhythm into notes, builds the positions, runs the line search and
// converts its choices. The same lookup and random context pass through all the steps, so the
// search continues the stream where BuildMelody left it.
void melody_generator_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const melody_generator_rows rows = ReadMelodyGeneratorRows(c, inst->Position());
    rnd_context rnd = RowRandomCopy(c, c->CountRows() >= 2 ? 1 : 0);
    PhraseNoteList& notes = RhythmAsNotes(inst);
    const int n = notes.CountEvents();
    if (n == 0)
        return;

    HarmonyLookup h(bag);
    melody_positions pos;
    BuildMelody(rows, inst, h, rnd, pos);
    short up[9];
    short down[9];
    int upCount = 0;
    int downCount = 0;
    MelodyIntervals(rows.motion, up, upCount, down, downCount);
    // The search works with a single scale, the one under the last note, even if the scale changes
    // within the phrase. The positions themselves were built with the scale at each tick.
    Scale* lineScale = h.ScaleAt(TickOf(inst, notes.EventAt(n - 1)));
    const bool chordNotes = rows.mode > 0;
    auto line = [&](TList<allowed_notes_info*>* list, short ceiling)
    {
        generate_melody_line(list, ceiling, rows.after_leap, rows.step, upCount, up, downCount,
                             down, rows.repetition, rows.low, pos.high_note, rows.expected,
                             lineScale, &rnd, chordNotes);
    };
    const int cp = pos.climax_position;
    if (cp < 0)
    {
        // Without a climax one pass covers all the positions, with 0 in place of a ceiling.
        line(&pos.list, 0);
    }
    else
    {
        // Up to the climax and on from it, both under the climax note; the
        // climax position belongs to both and keeps the second line's note.
        TList<allowed_notes_info*> before;
        TList<allowed_notes_info*> after;
        // With eight notes and the climax at index 4, the first list holds positions 0 to 4 and
        // the second 4 to 7. Both lists point to the same record for the climax, so the first pass
        // has to run before the second.
        for (int j = 0; j < n; j++)
        {
            if (j <= cp)
                before.AddItem(&pos.At(j));
            if (j >= cp)
                after.AddItem(&pos.At(j));
        }
        const short ceiling = Note16(pos.climax_note);
        line(&before, ceiling);
        line(&after, ceiling);
    }

    const bool chordForm = (rows.options & (1 << 8)) != 0;
    ConversionChord conversion;
    int k = 0;
    // k lives outside the loop because the search may stop short: the first position without a
    // final note ends the conversion, and the loop after it clears the pitch of everything from
    // there on.
    for (; k < n; k++)
    {
        int note = 0;
        if (!FinalNote(pos.At(k), note))
            break;
        PhraseNoteEvent& e = notes.EventAt(k);
        // A result of 0 or less means no pitch for this note only; the conversion goes on with the
        // next.
        if (note <= 0)
        {
            NoPitch(e);
            continue;
        }
        const int tick = TickOf(inst, e);
        Scale* s = h.ScaleAt(tick);
        // The chord is needed only for the chord-based form. It is a copy, as the conversion may
        // render the chord it receives.
        BasicChord* chord = chordForm ? conversion.For(h.ChordAt(tick)) : nullptr;
        PhraseInstance::ConvertToRelativeNoteV2(
            chordForm ? kRelativeChordScaleSteps : kRelativeScale, Note16(note), s, chord, &e.flags,
            &e.noteValue, &e.scaleSteps, &e.semitoneOffset, &e.octave);
    }
    for (; k < n; k++)
        NoPitch(notes.EventAt(k));
}

// Follows the same steps as melody_generator_function, but with one pass and no climax, with the
// working scale in place of the track's, and with chord notes always switched on for the search.
void better_melody_generator_function(PhraseController* c, PhraseInstance* inst,
                                      controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const better_melody_rows rows = ReadBetterMelodyGeneratorRows(c, inst->Position());
    rnd_context rnd = RowRandomCopy(c, c->CountRows() >= 2 ? 1 : 0);
    PhraseNoteList& notes = RhythmAsNotes(inst);
    const int n = notes.CountEvents();
    if (n == 0)
        return;

    HarmonyLookup h(bag);
    const bool master = rows.scale_mask >= 128;
    WorkingScale ws(h, master);
    melody_positions pos;
    BuildBetterMelody(rows, inst, h, ws, rnd, pos);
    short up[9];
    short down[9];
    int upCount = 0;
    int downCount = 0;
    MelodyIntervals(rows.motion, up, upCount, down, downCount);
    // With the automatic scale this points into ws, whose scale changes with the next chord asked
    // for. It must therefore be used by the search right away, before the conversion loop calls
    // ws.At again.
    Scale* lineScale = ws.At(TickOf(inst, notes.EventAt(n - 1)));
    generate_melody_line(&pos.list, 0, rows.after_leap, rows.step, upCount, up, downCount, down,
                         rows.repetition, rows.low, rows.high, rows.expected, lineScale, &rnd,
                         true);

    ConversionChord conversion;
    // May be one less than the number of notes, when the last-note value has no record. The loop
    // stops at the records, and the closing loop then leaves that last note without pitch.
    const int records = static_cast<int>(pos.storage.size());
    int k = 0;
    for (; k < records; k++)
    {
        int note = 0;
        if (!FinalNote(pos.At(k), note))
            break;
        PhraseNoteEvent& e = notes.EventAt(k);
        if (note <= 0)
        {
            NoPitch(e);
            continue;
        }
        const int tick = TickOf(inst, e);
        BasicChord* chord = conversion.For(h.ChordAt(tick));
        Scale* s = ws.At(tick);
        // Notes from the master scale are stored relative to that scale. The automatic scale is
        // derived from the chord, so there the notes are stored as semitones relative to the chord
        // instead.
        PhraseInstance::ConvertToRelativeNoteV2(master ? kRelativeScale : kRelativeChordSemitones,
                                                Note16(note), s, chord, &e.flags, &e.noteValue,
                                                &e.scaleSteps, &e.semitoneOffset, &e.octave);
    }
    for (; k < n; k++)
        NoPitch(notes.EventAt(k));
}
