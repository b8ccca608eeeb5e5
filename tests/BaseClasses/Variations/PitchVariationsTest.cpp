// Pitch variations: Transpose, Limit Note Range, Add Interval, Add Chord
// Notes and Spread Out Chord Notes, on single instances and track ranges.
#include "PitchVariations.h"

#include "BasicChord.h"
#include "MIDICCCurveList.h"
#include "NoteListSupport.h"
#include "NoteRendering.h"
#include "PitchQuantizeFixtures.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

using namespace pitch_quantize_test;

namespace
{
// Pitch fields that an interval or octave copy changes, compared as one value. The defaulted
// comparison lets EXPECT_EQ check whole vectors, so a missing, extra or misplaced note fails as
// well as a wrong field.
struct Fields
{
    int rendered;
    int octave;
    int steps;
    bool operator==(const Fields&) const = default;
};

// Keeps the list's own order, so a test that compares the result directly also pins the order in
// which the variation leaves its notes.
std::vector<Fields> FieldsOf(const PhraseInstance& instance)
{
    std::vector<Fields> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
    {
        const PhraseNoteEvent& n = instance.renderedNotes.EventAt(i);
        out.push_back({n.renderedNote, n.octave, n.scaleSteps});
    }
    return out;
}

// Same walk for the rendered pitch alone. Tests that care about which pitches exist, not where
// they stand, sort the result before comparing.
std::vector<int> Rendered(const PhraseInstance& instance)
{
    std::vector<int> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).renderedNote);
    return out;
}

// The pitch sits in renderedNote alone; noteValue is 0, and octave and steps keep the
// constructor's values, which the tests expect to be 0.
NoteSpec ScaleNote(int start, short rendered)
{
    return {start, 64, rendered, kNoteScale, 0};
}

// The chord note index goes into noteValue and has no influence on the rendered pitch. A test that
// looks at rendered pitches must therefore pass one that suits the index, such as 64 for index 1
// over C.
NoteSpec ChordNote(int start, int index, short rendered = 60)
{
    return {start, 64, rendered, kNoteChord, static_cast<signed char>(index)};
}

// Stores the pitch twice, but noteValue holds just eight bits: a pitch of -1000 stays -1000 in
// renderedNote while noteValue wraps to 24. Tests with such notes compare the rendered field.
NoteSpec Absolute(int start, short pitch)
{
    return {start, 64, pitch, kNoteAbsolute, static_cast<signed char>(pitch)};
}
} // namespace

// Pins what each init function writes into a fresh controller. The row keys are checked in order
// because the other tests address rows by number, for example row 2 for "muteorig".
TEST(PitchVariations, SetUpFillsNameFlagsCategoryAndRows)
{
    // One expected setup per variation; flags is compared as a whole word, so an extra bit fails
    // just as a missing one does.
    struct Case
    {
        void (*init)(PhraseController*);
        const char* name;
        uint32_t flags;
        std::vector<std::string> keys;
        controller_work_function work;
    };
    const Case cases[] = {
        {InitTransposeController,
         "Transpose",
         0x80000001u,
         {"transpose", "octavexpose", "stepsxpose"},
         transpose_function},
        {InitLimitNoteRangeController,
         "Limit Note Range",
         0x80000021u,
         {"rangelow", "rangehi", "rangemode"},
         limitnoterange_function},
        {InitAddIntervalChordController,
         "Add Chord Notes",
         0x80002040u,
         {"numchnotes", "poly", "muteorig"},
         addintervalchord_function},
        {InitAddIntervalController,
         "Add Interval",
         0x80002041u,
         {"interval", "poly", "muteorig"},
         addinterval_function},
        {InitSpreadOutChordNotesController,
         "Spread Out Chord Notes",
         0x80002041u,
         {"extension"},
         spreadoutchordnotes_function},
    };
    for (const Case& k : cases)
    {
        auto c = Make(k.init);
        SCOPED_TRACE(k.name);
        EXPECT_STREQ(c->name.String(), k.name);
        EXPECT_EQ(c->flags, k.flags);
        EXPECT_EQ(c->category, 1);
        EXPECT_EQ(c->work, k.work);
        EXPECT_GT(c->help.Length(), 0);
        // Must stop the test on a mismatch: the loop below indexes k.keys by the controller's row
        // count and would run past its end if there were more rows than keys.
        ASSERT_EQ(c->CountRows(), static_cast<int>(k.keys.size()));
        for (int i = 0; i < c->CountRows(); i++)
        {
            EXPECT_EQ(std::string(c->rows.ItemAt(i).key.String()), k.keys[i]);
            EXPECT_NE(c->rows.ItemAt(i).flags & ROW_CONSTANT, 0u);
        }
    }
    // Goes through the Create function instead of Init, so the row details below also cover that
    // route. The returned object is owned here, and the row reference is valid while it lives.
    std::unique_ptr<PhraseController> created(CreateTransposeController());
    const phrase_control& semis = created->rows.ItemAt(0);
    EXPECT_EQ(semis.flags, 0x3b01000001ull);
    EXPECT_EQ(semis.user_int, 48);
    EXPECT_EQ(semis.min, -36.0f);
    EXPECT_STREQ(semis.mid_text.String(), "0");
    EXPECT_STREQ(semis.high_text.String(), "+36");
    // The temporary controller lives until the end of the full expression, so the text pointer
    // stays valid during the comparison. Keeping that pointer in a variable would leave it
    // dangling.
    EXPECT_STREQ(Make(InitLimitNoteRangeController)->help.String(),
                 "You can limit the rendered note range with this variation.\nNotes outside the "
                 "range can be ignored, or transposed into the range ");
    auto limit = Make(InitLimitNoteRangeController);
    EXPECT_EQ(limit->rows.ItemAt(1).value, 127.0f);
    EXPECT_STREQ(limit->rows.ItemAt(1).low_text.String(), "C-1");
    EXPECT_EQ(limit->rows.ItemAt(2).kind, 3);
    EXPECT_EQ(limit->rows.ItemAt(2).flags, 0x101000001ull);
    // After the title, the menu items stand in value order: 0 is Remove and 1 is Transpose, the
    // values the range tests set on this row.
    EXPECT_STREQ(limit->rows.ItemAt(2).label.String(), "Out-of-range Notes|Remove|Transpose");
    auto interval = Make(InitAddIntervalController);
    EXPECT_EQ(interval->rows.ItemAt(0).value, 1.0f);
    EXPECT_EQ(interval->rows.ItemAt(1).user_int, 100);
    EXPECT_STREQ(interval->rows.ItemAt(1).high_text.String(), "12");
    EXPECT_EQ(interval->rows.ItemAt(2).kind, 2);
    EXPECT_EQ(Make(InitAddIntervalChordController)->rows.ItemAt(0).value, 3.0f);
}

// A single instance gets the amounts in its notes' relative fields, with noteValue left alone, and
// the same amounts are recorded on the instance.
TEST(PitchVariations, TransposeMovesRelativeFieldsAndRecordsAmounts)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    auto c = Make(InitTransposeController);
    c->SetValue(0, 2.7f); // floor: 2
    c->SetValue(1, -1.0f);
    c->SetValue(2, 3.0f);
    auto instance = MakeInstance(0, {ChordNote(0, 0), ChordNote(256, 1)});
    // Rendered from a copy before the run, since the run edits the notes in place. p0 is the pitch
    // that the semitone check at the end measures from.
    PhraseNoteEvent before = instance->renderedNotes.EventAt(0);
    const int p0 = RenderSingleEventV2(&before, bag.GetChord(0), bag.GetScale(0), false, false,
                                       kTransposeOff, 0, true);
    RunOn(c.get(), instance.get());
    const PhraseNoteEvent& n = instance->renderedNotes.EventAt(0);
    EXPECT_EQ(n.semitoneOffset, 2);
    EXPECT_EQ(n.octave, -1);
    EXPECT_EQ(n.scaleSteps, 3);
    EXPECT_EQ(n.noteValue, 0);
    // The record is not in row order: rows are semitones, octaves, steps, while the array holds
    // octaves, steps, semitones. Row 0's 2 thus ends up at index 2.
    EXPECT_EQ(instance->variationTransposition[0], -1);
    EXPECT_EQ(instance->variationTransposition[1], 3);
    EXPECT_EQ(instance->variationTransposition[2], 2);
    // On one instance the flag stays clear; the range test below expects the same controller type
    // to set it.
    EXPECT_EQ(c->flags & PCF_SHIFTS_RANGE, 0u);

    // Semitones alone: the rendered pitch rises by two.
    c->SetValue(1, 0.0f);
    c->SetValue(2, 0.0f);
    // Needs a fresh instance, because the notes of the first one already carry the octave and step
    // offsets from the earlier run.
    auto single = MakeInstance(0, {ChordNote(0, 0)});
    RunOn(c.get(), single.get());
    PhraseNoteEvent after = single->renderedNotes.EventAt(0);
    EXPECT_EQ(RenderSingleEventV2(&after, bag.GetChord(0), bag.GetScale(0), false, false,
                                  kTransposeOff, 0, true),
              p0 + 2);
}

// On a track range the transposition also moves the stored lowest and highest notes of the
// instances and leaves the total on the controller.
TEST(PitchVariations, TransposeOnRangeShiftsExtremesAndStoresTotal)
{
    auto c = Make(InitTransposeController);
    c->SetValue(0, 1.0f);
    c->SetValue(1, 1.0f);
    c->SetValue(2, -2.0f);
    auto first = MakeInstance(0, {ScaleNote(0, 60)});
    auto second = MakeInstance(1024, {ScaleNote(0, 60), ScaleNote(128, 62)});
    // Starts at 4096, past the range end of 2048, so its note must come through with octave 0
    // although it is in the list handed over.
    auto outside = MakeInstance(4096, {ScaleNote(0, 60)});
    for (PhraseInstance* p : {first.get(), second.get()})
    {
        p->playbackLowestNote = 60;
        p->playbackHighestNote = 72;
        p->editingLowestNote = 50;
        p->editingHighestNote = 70;
    }
    RunRange(c.get(), {first.get(), second.get(), outside.get()}, 0, 2048);
    // One octave gives 12, each scale step counts as two semitones whatever the scale, so -2 steps
    // give -4, and one semitone is added: 9. A lowest note of 60 becomes 69.
    const int total = 12 - 4 + 1;
    // RunRange clears just the track call flag afterwards, so this bit is still readable here.
    EXPECT_NE(c->flags & PCF_SHIFTS_RANGE, 0u);
    EXPECT_EQ(c->transpose, total);
    EXPECT_EQ(second->playbackLowestNote, 60 + total);
    EXPECT_EQ(second->playbackHighestNote, 72 + total);
    EXPECT_EQ(first->editingLowestNote, 50 + total);
    EXPECT_EQ(second->renderedNotes.EventAt(1).scaleSteps, -2);
    EXPECT_EQ(outside->renderedNotes.EventAt(0).octave, 0);
}

// Covers both modes on a range and shows that a call on one instance changes nothing, even with
// notes outside the limits.
TEST(PitchVariations, LimitNoteRangeTransposesOrSilencesOnlyOnRanges)
{
    auto c = Make(InitLimitNoteRangeController);
    c->SetValue(0, 48.0f);
    c->SetValue(1, 72.0f);
    // Builds a new instance per run because the variation edits in place. The notes are one above
    // the limits, one below, one inside, and three with negative rendered values that must pass
    // through untouched.
    auto make = []
    {
        return MakeInstance(0, {Absolute(0, 80), Absolute(64, 30), Absolute(128, 60),
                                Absolute(192, -1), Absolute(256, -5), Absolute(320, -1000)});
    };
    auto single = make();
    RunOn(c.get(), single.get());
    EXPECT_EQ(Rendered(*single), (std::vector<int>{80, 30, 60, -1, -5, -1000}));

    c->SetValue(2, 1.0f); // Transpose
    auto moved = make();
    RunRange(c.get(), {moved.get()}, 0, 1024);
    // 80 drops one octave to 68 and 30 rises two to 54, both now within 48 to 72. The octave field
    // takes the same shift, -1 and 2, so it agrees with the rendered pitch.
    EXPECT_EQ(Rendered(*moved), (std::vector<int>{68, 54, 60, -1, -5, -1000}));
    EXPECT_EQ(moved->renderedNotes.EventAt(0).octave, -1);
    EXPECT_EQ(moved->renderedNotes.EventAt(1).octave, 2);
    for (int i = 0; i < moved->renderedNotes.CountEvents(); i++)
        EXPECT_EQ(moved->renderedNotes.EventAt(i).flags & kNoteMarkedForDeletion, 0u) << i;

    c->SetValue(2, 0.0f); // Remove
    auto removed = make();
    RunRange(c.get(), {removed.get()}, 0, 1024);
    // Remove leaves the notes in the list: their rendered pitch becomes -1000 and they are marked
    // for deletion. The note at -1 is below the lower limit too, yet gets neither.
    EXPECT_EQ(Rendered(*removed), (std::vector<int>{-1000, -1000, 60, -1, -5, -1000}));
    EXPECT_NE(removed->renderedNotes.EventAt(0).flags & kNoteMarkedForDeletion, 0u);
    EXPECT_EQ(removed->renderedNotes.EventAt(3).flags & kNoteMarkedForDeletion, 0u);

    // A range narrower than an octave cannot hold the note: silenced.
    c->SetValue(0, 61.0f);
    c->SetValue(1, 62.0f);
    c->SetValue(2, 1.0f);
    // Going down by octaves, 80 gives 68 and then 56, which jumps over 61 to 62. Transpose mode
    // then has to end like Remove, with -1000.
    auto narrow = MakeInstance(0, {Absolute(0, 80)});
    RunRange(c.get(), {narrow.get()}, 0, 1024);
    EXPECT_EQ(Rendered(*narrow), (std::vector<int>{-1000}));
}

// Both instances go through one range call but see different upper limits, so the bounds cannot be
// read once for the whole range.
TEST(PitchVariations, LimitNoteRangeReadsBoundsAtEachInstance)
{
    auto c = Make(InitLimitNoteRangeController);
    c->SetValue(0, 0.0f);
    c->SetValue(2, 1.0f);
    // Points one tick apart make a step: the upper limit is 72 for the instance at 0 and 60 for
    // the one at 1024. The same pitch 70 therefore stays in the first and drops to 58 in the
    // second.
    SetEnvelope(c.get(), 1, {{0, 72.0f}, {1023, 72.0f}, {1024, 60.0f}, {8192, 60.0f}});
    auto first = MakeInstance(0, {Absolute(0, 70)});
    auto second = MakeInstance(1024, {Absolute(0, 70)});
    RunRange(c.get(), {first.get(), second.get()}, 0, 4096);
    EXPECT_EQ(Rendered(*first), (std::vector<int>{70}));
    EXPECT_EQ(Rendered(*second), (std::vector<int>{58}));
}

// Polyphony counts the original: 4 means the note, its interval note and both again an octave
// lower. Muting takes out the original and keeps the other three.
TEST(PitchVariations, AddIntervalCopiesAndLowerOctaves)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    auto c = Make(InitAddIntervalController);
    c->SetValue(0, 1.0f); // Third Above
    c->SetValue(1, 4.0f);
    auto above = MakeInstance(0, {ScaleNote(0, 60)});
    RunOn(c.get(), above.get(), &bag);
    // A third is two scale steps, and the rendered field moves by one per step: 60 + 2 = 62, and
    // an octave down 60 - 12 + 2 = 50. In the lower octave the interval note comes first here, and
    // the plain one last.
    EXPECT_EQ(FieldsOf(*above),
              (std::vector<Fields>{{60, 0, 0}, {62, 0, 2}, {50, -1, 2}, {48, -1, 0}}));

    c->SetValue(0, 8.0f); // Third Below: the plain note first in each octave
    c->SetValue(1, 4.0f);
    c->SetValue(2, 1.0f); // mute the original
    auto below = MakeInstance(0, {ScaleNote(0, 60)});
    RunOn(c.get(), below.get(), &bag);
    // Two steps down give 58, then 48 for the plain octave copy and 46 for its third. The original
    // 60 is absent because it is muted.
    EXPECT_EQ(FieldsOf(*below), (std::vector<Fields>{{58, 0, -2}, {48, -1, 0}, {46, -1, -2}}));

    // Octave Above in a five-note scale: five steps.
    const short penta[] = {0, 2, 4, 7, 9};
    controller_parameters pentatonic;
    pentatonic.AddScale(new Scale("Penta", 5, penta));
    // An octave interval spans the scale's own note count: five steps here, against seven with the
    // default bag in the range start test.
    c->SetValue(0, 6.0f);
    c->SetValue(1, 2.0f);
    // The controller is reused, so the mute set for the previous case has to be switched off or
    // the original would be missing from the count of two.
    c->SetValue(2, 0.0f);
    auto octave = MakeInstance(0, {ScaleNote(0, 60)});
    RunOn(c.get(), octave.get(), &pentatonic);
    ASSERT_EQ(octave->renderedNotes.CountEvents(), 2);
    EXPECT_EQ(octave->renderedNotes.EventAt(1).scaleSteps, 5);
}

// Pinned results of both on varied phrases (equal starts, overlapping and
// empty notes, chord, scale and absolute notes, negative rendered notes)
// at several intervals, polyphonies and with the original muted or not.
TEST(PitchVariations, AddIntervalAndChordNotesGolden)
{
    // The item is an interval number or a chord note choice depending on chordNotes, and goes into
    // row 0 either way.
    struct Case
    {
        bool chordNotes;
        uint32_t seed;
        float item;
        float poly;
        float mute;
        uint64_t digest;
    };
    // The digests depend on the notes generated from each seed, so a change to VariedPhrase or
    // NotesDigest shifts them just as a change in the variations does.
    const Case cases[] = {
        {false, 1, 1, 12, 0, 0x4fa74bde785976f2ull}, {false, 2, 8, 4, 1, 0x76e2ee7651e8944cull},
        {false, 3, 6, 7, 0, 0xa20b56e3e6f93e42ull},  {false, 4, 12, 16, 1, 0xbf8f35560e134965ull},
        {true, 5, 0, 12, 0, 0x1a2163746564f117ull},  {true, 6, 1, 2, 1, 0xfb1b9a454a9aec2cull},
        {true, 7, 3, 7, 0, 0x77b5e3ee2a76d73ull},    {true, 8, 5, 12, 1, 0xcc50941baf8e4425ull},
    };
    controller_parameters bag;
    bag.SetupAsDefault();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.seed);
        auto c = Make(k.chordNotes ? InitAddIntervalChordController : InitAddIntervalController);
        c->SetValue(0, k.item);
        c->SetValue(1, k.poly);
        c->SetValue(2, k.mute);
        auto instance = std::make_unique<PhraseInstance>(nullptr);
        instance->renderedNotes = cantivo_test::VariedPhrase(k.seed, 80, 32);
        // Fills in a rendered pitch where the generator left 0, for instance 58 for a noteValue of
        // 2. Notes with other values, negative ones included, keep them.
        for (PhraseNoteEvent& note : instance->renderedNotes.events)
        {
            if (note.renderedNote == 0)
                note.renderedNote = static_cast<short>(48 + note.noteValue * 5);
        }
        instance->length = instance->renderedNotes.phraseLength;
        RunOn(c.get(), instance.get(), &bag);
        const uint64_t digest = cantivo_test::NotesDigest(instance->renderedNotes);
        // Prints the actual digest in hex, in the same form as the table, so the two can be
        // compared at a glance.
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

// Add Interval and Spread Out read their rows once at the range start, unlike the note limits,
// which are read at each instance.
TEST(PitchVariations, RangeRowsAreReadAtTheRangeStart)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    auto interval = Make(InitAddIntervalController);
    // Second Above up to 2047, Octave Above from 2048.
    SetEnvelope(interval.get(), 0, {{0, 0.0f}, {2047, 0.0f}, {2048, 6.0f}, {8192, 6.0f}});
    // The instance spans 1024 to 3072, so the range begins inside it. Reading the row at the
    // instance would give a second, one step; reading it at 2048 gives the octave, seven steps.
    // The note itself lies before the range start and is still copied.
    auto phrase = MakeInstance(1024, {ScaleNote(0, 60)}, 2048);
    RunRange(interval.get(), {phrase.get()}, 2048, 4096, &bag);
    ASSERT_EQ(phrase->renderedNotes.CountEvents(), 2);
    EXPECT_EQ(phrase->renderedNotes.EventAt(1).scaleSteps, 7);

    auto spread = Make(InitSpreadOutChordNotesController);
    // None at the instance, Extension 1 at the range start.
    SetEnvelope(spread.get(), 0, {{0, 0.0f}, {2047, 0.0f}, {2048, 1.0f}, {8192, 1.0f}});
    auto chord = MakeInstance(1024, {ChordNote(0, 0, 60)}, 2048);
    RunRange(spread.get(), {chord.get()}, 2048, 4096);
    EXPECT_EQ(FieldsOf(*chord), (std::vector<Fields>{{60, 0, 0}, {48, -1, 0}}));
}

// The search runs from the note's rendered pitch through the chord's pitches in all octaves, so an
// absolute note can serve as its source.
TEST(PitchVariations, AddChordNotesFindsChordPitchesAboveAndBelow)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    auto c = Make(InitAddIntervalChordController);
    // Room for one added note beside the original, so the result is exactly two notes and the
    // octave copies stay out of this part.
    c->SetValue(1, 2.0f);
    struct Case
    {
        float item;
        int pitch;
        int expected;
    };
    // E4 over C: one above G4, two above C5; one below C4, three below E3.
    const Case cases[] = {{0, 64, 67}, {1, 64, 72}, {2, 64, 76}, {3, 64, 60}, {5, 64, 52}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.item);
        c->SetValue(0, k.item);
        auto instance = MakeInstance(0, {Absolute(0, static_cast<short>(k.pitch))});
        RunOn(c.get(), instance.get(), &bag);
        ASSERT_EQ(instance->renderedNotes.CountEvents(), 2);
        const std::vector<int> rendered = Rendered(*instance);
        // Without this check a missing pitch would go unnoticed: the loop below skips notes of
        // other pitches and would then test nothing.
        ASSERT_NE(std::find(rendered.begin(), rendered.end(), k.expected), rendered.end());
        for (int i = 0; i < 2; i++)
        {
            PhraseNoteEvent note = instance->renderedNotes.EventAt(i);
            if (note.renderedNote != k.expected)
                continue;
            // The added note is a chord note without offsets, although its source is absolute.
            // Rendering it from these fields must give the stored pitch again, so both forms
            // agree.
            EXPECT_NE(note.flags & kNoteChord, 0u);
            EXPECT_EQ(note.scaleSteps, 0);
            EXPECT_EQ(note.semitoneOffset, 0);
            EXPECT_EQ(RenderSingleEventV2(&note, bag.GetChord(0), bag.GetScale(0), false, false,
                                          kTransposeOff, 0, true),
                      k.expected);
        }
    }

    // Polyphony 4 on C4: the chord note E4, E3 and C3 in the octave below.
    c->SetValue(0, 0.0f);
    c->SetValue(1, 4.0f);
    c->SetValue(2, 1.0f);
    auto poly = MakeInstance(0, {Absolute(0, 60)});
    RunOn(c.get(), poly.get(), &bag);
    std::vector<int> rendered = Rendered(*poly);
    std::sort(rendered.begin(), rendered.end());
    EXPECT_EQ(rendered, (std::vector<int>{48, 52, 64}));

    // Three above C4 is C5: its copy an octave down doubles the original and
    // the two merge into one.
    c->SetValue(0, 2.0f);
    c->SetValue(2, 0.0f);
    // Polyphony is still 4 from the case above: 60, 72, then 60 and 48 an octave down. The two 60s
    // merge, which leaves three notes.
    auto octave = MakeInstance(0, {Absolute(0, 60)});
    RunOn(c.get(), octave.get(), &bag);
    rendered = Rendered(*octave);
    std::sort(rendered.begin(), rendered.end());
    EXPECT_EQ(rendered, (std::vector<int>{48, 60, 72}));

    // Full polyphony over several starts: nothing left for the list's own
    // overlap removal to merge.
    c->SetValue(1, 12.0f);
    auto many = MakeInstance(0, {Absolute(0, 60), Absolute(0, 64), Absolute(0, 67),
                                 Absolute(128, 72), Absolute(128, 60), Absolute(256, 55)});
    RunOn(c.get(), many.get(), &bag);
    // Runs the list's overlap removal again on a copy; an unchanged count shows the variation left
    // no duplicates. Expecting more than six notes guards against a pass in which nothing was
    // added.
    PhraseNoteList again = many->renderedNotes;
    again.RemoveOverlappedNotes(0, true, true);
    EXPECT_GT(many->renderedNotes.CountEvents(), 6);
    EXPECT_EQ(again.CountEvents(), many->renderedNotes.CountEvents());
}

// Each note finds its chord note in the chord in force at its own start,
// also when the chords change back and forth within the phrase.
TEST(PitchVariations, AddChordNotesFollowsTheChordAtEachNote)
{
    controller_parameters bag;
    bag.AddScale(new Scale("Major", 0, nullptr));
    const int roots[] = {0, 9, 0, 9, 7}; // C, Am, C, Am, G
    for (int i = 0; i < 5; i++)
    {
        auto* chord = new BasicChord();
        // The second argument is true for root 9 alone, which makes that chord minor; the rest are
        // major.
        chord->SetTo(static_cast<short>(roots[i]), roots[i] == 9);
        chord->position = i * 256;
        chord->length = 256;
        bag.AddChord(chord);
    }
    auto c = Make(InitAddIntervalChordController);
    c->SetValue(0, 0.0f);
    c->SetValue(1, 2.0f);
    // The same F4 at each start, so differences among the added notes can come from the chords
    // alone. Holding on to the first chord would give 67 five times.
    std::vector<NoteSpec> notes;
    for (int i = 0; i < 5; i++)
        notes.push_back(Absolute(i * 256, 65));
    auto instance = MakeInstance(0, notes, 1280);
    RunOn(c.get(), instance.get(), &bag);
    std::vector<int> added;
    // Picks out the added notes by skipping 65. Their order follows the start times, which lines
    // them up with the five chords.
    for (int pitch : Rendered(*instance))
    {
        if (pitch != 65)
            added.push_back(pitch);
    }
    // F4 over C, Am, C, Am, G: G4, A4, G4, A4, G4.
    EXPECT_EQ(added, (std::vector<int>{67, 69, 67, 69, 67}));
}

// A note without a chord note ends the adding, but sorting and cleaning must still run over the
// whole list, including the notes not reached.
TEST(PitchVariations, AddChordNotesStopsAtTheTopButStillSortsAndCleans)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    auto c = Make(InitAddIntervalChordController);
    c->SetValue(0, 0.0f);
    c->SetValue(1, 2.0f);
    // Unsorted: the 60 at 256 comes first, then a 127 at 0 that finds nothing,
    // then a 62 that is never reached; the two 40s at 512 overlap.
    auto instance = MakeInstance(0, {Absolute(256, 60), Absolute(0, 127), Absolute(384, 62),
                                     Absolute(512, 40), Absolute(512, 40), Absolute(600, -3)});
    RunOn(c.get(), instance.get(), &bag);
    std::vector<int> starts;
    for (int i = 0; i < instance->renderedNotes.CountEvents(); i++)
        starts.push_back(instance->renderedNotes.EventAt(i).start);
    // Six notes plus one copy at 256 make seven; merging the two 40s and dropping the negative
    // note leaves five. A single note at 384 shows that the 62 got no copy.
    EXPECT_EQ(starts, (std::vector<int>{0, 256, 256, 384, 512}));
    EXPECT_EQ(Rendered(*instance).size(), 5u);
}

// Each part of the scheme belongs to one chord note index and lists the octaves it should sound
// in, so an index with two entries yields two notes.
TEST(PitchVariations, SpreadOutChordNotesFollowsTheScheme)
{
    auto c = Make(InitSpreadOutChordNotesController);
    auto triad = []
    {
        return MakeInstance(0, {ChordNote(0, 0, 60), ChordNote(0, 1, 64), ChordNote(0, 2, 67),
                                ChordNote(0, 3, 71), Absolute(0, 50)});
    };
    auto single = triad();
    // Row 0 has not been set, so the default scheme applies. Index 0 sounds at octaves 0 and -1,
    // index 1 at +1 and index 2 at 0; index 3 has no entry and stays, as does the absolute note.
    RunOn(c.get(), single.get()); // Extension 1 [0,-1;1;0]
    std::vector<std::pair<int, int>> valueOctave;
    for (int i = 0; i < single->renderedNotes.CountEvents(); i++)
    {
        const PhraseNoteEvent& n = single->renderedNotes.EventAt(i);
        valueOctave.emplace_back(n.noteValue, n.octave);
    }
    std::sort(valueOctave.begin(), valueOctave.end());
    EXPECT_EQ(valueOctave,
              (std::vector<std::pair<int, int>>{{0, -1}, {0, 0}, {1, 1}, {2, 0}, {3, 0}, {50, 0}}));

    // On a range octaves grow and rendered notes follow; out-of-menu values
    // take the first scheme, None leaves the notes.
    c->SetValue(0, 99.0f);
    auto ranged = MakeInstance(0, {ChordNote(0, 1, 64)});
    // Starting at octave 1 tells adding from overwriting: the scheme's +1 must give 2, where a
    // plain assignment would give 1. The rendered pitch rises with it from 64 to 76.
    ranged->renderedNotes.EventAt(0).octave = 1;
    RunRange(c.get(), {ranged.get()}, 0, 1024);
    EXPECT_EQ(FieldsOf(*ranged), (std::vector<Fields>{{76, 2, 0}}));
    c->SetValue(0, 0.0f);
    auto none = triad();
    RunOn(c.get(), none.get());
    // Extension 1 makes six notes of this phrase, so five shows that no copy was made.
    EXPECT_EQ(none->renderedNotes.CountEvents(), 5);
}

// A short phrase on a track range whose storage holds just its notes grows by about what the copies
// need, not by the array's 128-place step: a range of hundreds of such phrases otherwise touches
// megabytes of fresh storage per pass.
TEST(PitchVariations, SpreadOutChordNotesGrowsShortListsByWhatTheyNeed)
{
    auto c = Make(InitSpreadOutChordNotesController);
    c->SetValue(0, 6.0f);
    std::vector<NoteSpec> chord;
    // Five full triads 64 ticks apart, then a lone index 0 note at 320.
    for (int i = 0; i < 16; i++)
        chord.push_back(ChordNote((i / 3) * 64, i % 3, 60));
    auto phrase = MakeInstance(0, chord);
    phrase->renderedNotes.events.resize(16, true);
    // The bound at the end means something only if the storage starts out full; spare room would
    // hide how far the list grows.
    ASSERT_EQ(phrase->renderedNotes.events.Capacity(), 16);
    RunRange(c.get(), {phrase.get()}, 0, 1024);
    const int count = phrase->renderedNotes.CountEvents();
    EXPECT_GT(count, 16);
    // The sixteen notes spread out go after the copies are made.
    EXPECT_LE(phrase->renderedNotes.events.Capacity(), std::max(count + 16, 40));
}

// Runs the same empty instance first alone and then on a range, so both call forms must cope with
// having no note to read.
TEST(PitchVariations, EmptyListsStayEmpty)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    for (auto init :
         {InitTransposeController, InitLimitNoteRangeController, InitAddIntervalChordController,
          InitAddIntervalController, InitSpreadOutChordNotesController})
    {
        auto c = Make(init);
        auto instance = MakeInstance(0, {});
        RunOn(c.get(), instance.get(), &bag);
        RunRange(c.get(), {instance.get()}, 0, 1024, &bag);
        EXPECT_EQ(instance->renderedNotes.CountEvents(), 0) << c->name.String();
    }
}

// Puts the same extreme value into all rows of a controller at once. Much of the check is that the
// runs finish; the asserts bound the note count and keep the empty list empty.
TEST(PitchVariations, HostileRowValuesStayInBounds)
{
    controller_parameters bag;
    bag.SetupAsDefault();
    for (auto init :
         {InitTransposeController, InitLimitNoteRangeController, InitAddIntervalChordController,
          InitAddIntervalController, InitSpreadOutChordNotesController})
    {
        for (float v : HostileValues())
        {
            // A row value can come from the plain setting or from envelope points, and the
            // conversion to a usable number has to hold for both.
            for (bool envelope : {false, true})
            {
                auto c = Make(init);
                for (int n = 0; n < c->CountRows(); n++)
                {
                    if (envelope)
                        SetEnvelope(c.get(), n, {{0, v}, {512, v}});
                    else
                        c->SetValue(n, v);
                }
                // The notes are extreme too: pitches at 0 and 127, slightly negative and -1000.
                // One of the runs also gets no parameter bag.
                auto single = MakeInstance(0, {ChordNote(0, 0, 127)});
                auto many = MakeInstance(256, {ChordNote(0, 0, 0), Absolute(64, 127),
                                               ScaleNote(128, -7), ChordNote(192, 2, -1000)});
                auto empty = MakeInstance(512, {});
                RunOn(c.get(), single.get(), nullptr);
                RunOn(c.get(), many.get(), &bag);
                // Works on what the single runs left behind, so growth multiplies: four notes by
                // 12 and again by 12 allow at most 576.
                RunRange(c.get(), {single.get(), many.get(), empty.get()}, 0, 4096, &bag);
                // At most 12 voices per note per pass, two passes.
                EXPECT_LE(many->renderedNotes.CountEvents(), 4 * 12 * 12) << c->name.String();
                EXPECT_EQ(empty->renderedNotes.CountEvents(), 0);
            }
        }
    }
}

// Add Chord Notes writes long lists straight in sorted order; the notes must
// be those of appending the copies and sorting the whole list, ties (equal
// order keys, decided by the sort's exact moves) and owned curves included.
TEST(PitchVariations, AddChordNotesInOrderMatchesAppendAndSort)
{
    // Ways to disturb the generated phrase, each aimed at a condition the in-order route has to
    // treat just as the sorting route does.
    enum Twist
    {
        kPlain,
        kInvalid,   // every 11th note carries the invalid mark
        kTopNote,   // a note in the middle finds no chord note: the pass ends there
        kNearlyAll, // flags one kind bit short of the invalid mark
        kShuffled,  // not in start order
    };
    struct Case
    {
        uint32_t seed;
        int count;
        int item; // 0-2: 1-3 chord notes above, 3-5: below
        // Includes values outside the 1 to 12 voices, such as 0, -3 and 40, for which both routes
        // must agree as well.
        int poly;
        bool mute;
        int bag; // 0 none, 1 default, 2 a chord every 256 ticks
        Twist twist;
    };
    const Case cases[] = {
        {1, 40, 0, 12, false, 1, kPlain},     {2, 40, 1, 7, true, 2, kPlain},
        {3, 60, 2, 2, false, 2, kShuffled},   {4, 60, 3, 0, true, 1, kShuffled},
        {5, 50, 4, 1, false, 0, kInvalid},    {6, 50, 5, 12, true, 2, kInvalid},
        {7, 50, 0, 5, false, 2, kTopNote},    {8, 50, 3, 12, true, 1, kTopNote},
        {9, 30, 1, 12, false, 1, kNearlyAll}, {10, 40, 0, -3, false, 2, kPlain},
        {11, 40, 2, 40, true, 2, kShuffled},  {12, 0, 0, 12, false, 1, kPlain},
        {13, 3000, 0, 12, false, 2, kPlain},  {14, 6000, 4, 12, false, 1, kShuffled},
    };
    controller_parameters defaultBag;
    defaultBag.SetupAsDefault();
    controller_parameters changing;
    changing.AddScale(new Scale("Major", 0, nullptr));
    const int roots[] = {0, 9, 5, 7, 2, 4};
    // Six chords of 256 ticks cover ticks 0 to 1536, with roots 9 and 2 minor.
    for (int i = 0; i < 6; i++)
    {
        auto* chord = new BasicChord();
        chord->SetTo(static_cast<short>(roots[i]), roots[i] == 9 || roots[i] == 2);
        chord->position = i * 256;
        chord->length = 256;
        changing.AddChord(chord);
    }
    // Indexed by Case::bag, so the order must match the numbering given there.
    controller_parameters* bags[] = {nullptr, &defaultBag, &changing};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.seed);
        // Built twice: copying a list would drop the velocity curves.
        auto build = [&k]()
        {
            PhraseNoteList notes =
                cantivo_test::VariedPhrase(k.seed, k.count, 32, k.twist == kShuffled);
            for (int i = 0; i < notes.CountEvents(); i++)
            {
                PhraseNoteEvent& note = notes.EventAt(i);
                // Adds 0 to 18 depending on the index, for example 9 for note 10, so that pitches
                // spread out. The edits use the index alone, which makes both builds of a case
                // identical.
                note.renderedNote = static_cast<short>(note.renderedNote + i % 7 * 3);
                note.octave = static_cast<signed char>(i % 3 - 1);
                if (i % 7 == 0)
                {
                    auto* curves = new MIDICCCurveList();
                    curves->AddCC(74, 1, false, -1)
                        ->AddPoint(i, 0.5f, 1.0f, kCurveExponential, false);
                    note.SetCurves(curves);
                }
                if (i % 5 == 0)
                    note.GenerateNoteOnVelocityCurve(CCEditingTool(0));
                // Replaces the whole flag word, so the affected notes lose their kind. Notes 3,
                // 14, 25 and so on are hit.
                if (k.twist == kInvalid && i % 11 == 3)
                    note.flags = kNoteInvalid;
                if (k.twist == kNearlyAll && i == k.count / 2)
                    note.flags = kNoteInvalid & ~kNoteChord;
            }
            if (k.twist == kTopNote && k.count > 0)
            {
                const bool above = k.item <= 2;
                notes.EventAt(k.count / 2).InitAsAbsoluteNote(0, 32, above ? 127 : 0, 1);
                // Set apart from the note's own pitch because the search starts from the rendered
                // one. With 127 going up or 0 going down there is no chord note left to find.
                notes.EventAt(k.count / 2).renderedNote = above ? 127 : 0;
            }
            return notes;
        };
        // Turns the menu item into a signed count: 0 to 2 become 1 to 3 above, 3 to 5 become -1 to
        // -3 below. Item 4, for instance, gives 2 - 4 = -2.
        const int wanted = k.item <= 2 ? k.item + 1 : 2 - k.item;
        controller_parameters* bag = bags[k.bag];
        // Stands in when the case has no bag, and is declared here so that it outlives both calls.
        Scale fallback("tmp", 0, nullptr);
        Scale* scale = bag != nullptr ? bag->GetScale(0) : &fallback;
        PhraseNoteList direct = build();
        PhraseNoteList appended = build();
        AddChordNotes(direct, 0, bag, scale, wanted, k.poly, k.mute);
        // The extra argument forces appending and sorting, which serves as the reference for the
        // call above.
        AddChordNotes(appended, 0, bag, scale, wanted, k.poly, k.mute, true);
        ASSERT_EQ(direct.CountEvents(), appended.CountEvents());
        PBuffer a;
        PBuffer b;
        direct.FlattenBinary(a);
        appended.FlattenBinary(b);
        // The sizes must match before the bytes are compared, as the length passed to memcmp comes
        // from the first buffer alone.
        ASSERT_EQ(a.WrittenSize(), b.WrittenSize());
        EXPECT_EQ(std::memcmp(a.Data(), b.Data(), static_cast<size_t>(a.WrittenSize())), 0);
        // What the record leaves out: the owned curves and the rendering's
        // bytes.
        auto unstored = [](const PhraseNoteEvent& n)
        {
            // Curves count as present or absent: each build allocates its own, so comparing the
            // pointers themselves would differ at every note that has one.
            return std::make_tuple(n.VelocityCurve() != nullptr, n.Curves() != nullptr, n.noteClass,
                                   n.noteClassIndex, n.noteClassDegree, n.degreeAccidental,
                                   n.storedLevel, n.overlapMarker);
        };
        // Keeps just the first differing index, so a mismatch in a list of thousands reports one
        // place instead of a failure per note.
        int firstDifference = -1;
        int velocityCurves = 0;
        for (int i = 0; i < direct.CountEvents(); i++)
        {
            if (firstDifference < 0 && unstored(direct.EventAt(i)) != unstored(appended.EventAt(i)))
                firstDifference = i;
            velocityCurves += direct.EventAt(i).VelocityCurve() != nullptr;
        }
        EXPECT_EQ(firstDifference, -1);
        // Makes sure the comparison covered notes that own curves. It is limited to runs that keep
        // their originals, since every fifth one was given a velocity curve in the build.
        if (k.count > 0 && !k.mute)
        {
            EXPECT_GT(velocityCurves, 0);
        }
    }
}
