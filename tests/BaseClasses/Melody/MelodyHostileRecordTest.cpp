// Melody models from outside: records whose values the editor cannot set are
// held to its ranges or refused, and what a stored model then asks of
// rendering, the variations and the section commands stays bounded and
// within the int range (the sanitizer build proves the latter).
#include "MelodyEditorSettings.h"

#include "BufferSupport.h"
#include "PBuffer.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "TestSupport.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using cantivo_test::Bytes;
using cantivo_test::ExpectSameBytes;
using cantivo_test::Flattened;
using Model = MelodyEditorSettings;
using Segment = MelodyEditorSettings::MelodySegment;
using Variation = MelodyEditorSettings::MelodyVariation;

namespace
{
// NaN fails every ordered comparison, so a clamp made only of "below the low end" and "above the
// high end" would let it through.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Loads a flattened model and returns the reader's result: 0 when the record was taken, -1 when it
// was refused.
int Read(Model& m, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return m.Unflatten(buffer);
}

// Nothing in this helper frees the letter; the callers hand it to a model's letters. The length is
// passed on unchecked, so a test can ask for one that no editor makes.
NoteListWithOptions* Letter(int length, std::initializer_list<BasicNote> notes)
{
    auto* letter = new NoteListWithOptions(new NoteList(length));
    for (const BasicNote& n : notes)
        letter->notes->notes.AddItem(n);
    return letter;
}

BasicNote Note(int position, int length, int pitch)
{
    BasicNote n;
    n.position = position;
    n.length = length;
    n.note = pitch;
    n.velocity = 1.0f;
    return n;
}

// One letter of two notes and two sections playing it.
void TwoSections(Model& m)
{
    // The two notes fill the letter's 1024 ticks, which is also the length of a default section
    // playing letter 1.
    m.letters.AddItem(Letter(1024, {Note(0, 512, 2), Note(512, 512, 4)}));
    for (int i = 0; i < 2; i++)
        m.sections.AddItem(new Segment());
}

// What a load is followed by: the note range from a scale, rendering with
// and without an edited section, and the section commands.
void RenderAndEdit(Model& m)
{
    Scale major;
    major.SetToCMajor();
    m.RecalculateNoteRange(&major);
    TArray<PhraseNoteEvent> events;
    // The return value is the melody's length, which must agree with the sum kept by the sections.
    EXPECT_EQ(m.GenerateMelody(events, -1), m.GetLength());
    // The same array is used again, so the phrase below is built from the rendering with section 0
    // as the edited one.
    m.GenerateMelody(events, 0);
    PhraseNoteList phrase(m.GetLength());
    for (const PhraseNoteEvent& event : events)
        phrase.AddEvent(event);
    m.RecalculateAllNotesInSections(phrase, major);
    m.DeselectNotesInInactiveSegments(phrase, 0);
    // A record may load without sections; there is then nothing to edit.
    if (Segment* first = m.sections.ItemAt(0))
    {
        m.SplitSegment(first, first->length / 2);
        // Joins the halves the split has just made. The commands build on each other, and first
        // has to remain a section of the model through all of them.
        m.GlueSegment(first);
        m.AddNewSegment(first, true);
        m.AddNewSegmentCopyCurrent(first);
        m.MutateVariations(first, false);
    }
    // Renders once more, because the edits may have made sections and letters that the record did
    // not hold.
    m.GenerateMelody(events, -1);
}
} // namespace

// The inputs that hung, blew up or reached undefined behaviour, through the
// model's reader and what follows a load.
TEST(MelodyHostileRecord, OutsideRecordsAreRefusedOrRenderBounded)
{
    const auto files = cantivo_test::DataFiles("BaseClasses/Melody/data/outside-bytes/melody_record");
    // Without this an empty or incomplete data directory would let the loop pass with little or
    // nothing checked.
    ASSERT_EQ(files.size(), 15u);
    for (const std::string& file : files)
    {
        const std::string name = std::filesystem::path(file).filename();
        SCOPED_TRACE(name);
        const Bytes bytes = cantivo_test::ReadFileBytes(file);
        Model m;
        const int result = Read(m, bytes);
        // The one record here that must be refused; any other may be refused or loaded, and is
        // examined only if it loaded.
        if (name == "sections-past-int-max")
        {
            // Two sections of 2^30 ticks: no song holds them.
            EXPECT_EQ(result, -1);
            // 2^30 + 2^30 is 2^31, one more than an int holds. The refusal must not leave the
            // first section behind.
            EXPECT_EQ(m.CountSections(), 0);
            continue;
        }
        if (result != 0)
            continue;
        for (int i = 0; i < m.CountSections(); i++)
        {
            const Segment* s = m.sections.ItemAt(i);
            EXPECT_LE(std::abs(s->shift), Segment::kMaxShift);
            EXPECT_LE(std::abs(s->transpose), Segment::kMaxTranspose);
            // Written as what must be true, so that a NaN contour fails it.
            EXPECT_TRUE(s->contour >= Segment::MinContour && s->contour <= Segment::MaxContour);
        }
        // Widened to 64 bits first, as the absolute value of INT32_MIN does not fit in an int.
        EXPECT_LE(std::abs(static_cast<int64_t>(m.GetLength())), Model::kMaxMelodyTicks);
        if (name == "split-long-notes-hang")
        {
            // One note of 2^29 ticks and a split count of 100,000: the
            // count is the editor's highest, and 20 splits make 21 notes.
            ASSERT_EQ(m.CountSections(), 1);
            EXPECT_EQ(m.sections.ItemAt(0)->variations.ItemAt(0).param1, 20);
            TArray<PhraseNoteEvent> events;
            m.GenerateMelody(events, -1);
            EXPECT_EQ(events.CountItems(), 21);
        }
        RenderAndEdit(m);
    }
}

// Values the editor cannot set come back at the nearest end of its range;
// values it can set (the ends included) come back unchanged.
TEST(MelodyHostileRecord, StoredValuesAreHeldToTheEditorRanges)
{
    // set changes a valid model before it is flattened; holds looks at the model read back from
    // those bytes.
    struct Case
    {
        const char* what;
        std::function<void(Model&)> set;
        std::function<bool(Model&)> holds;
    };
    auto section = [](Model& m) -> Segment& { return *m.sections.ItemAt(0); };
    auto variation = [](Model& m) -> Variation& { return m.sections.ItemAt(0)->variations.ItemAt(0); };
    // The three numbers are captured by value because the returned setter runs long after this
    // call has ended.
    auto withVariation = [](int type, int p1, int p2, int p3)
    {
        return [=](Model& m) {
            // The NaN float goes along in each variation row. params does not look at it, but the
            // record still has to load and then repeat its bytes.
            m.sections.ItemAt(0)->variations.AddItem({type, 1, p1, p2, p3, kNaN, 0.0f, {1, 2}});
        };
    };
    auto params = [&](int p1, int p2, int p3)
    {
        return [=](Model& m)
        {
            const Variation& v = variation(m);
            // All three are compared, so a parameter without a limit must come back as given: the
            // split row expects its count cut to 20 and both sevens untouched.
            return v.param1 == p1 && v.param2 == p2 && v.param3 == p3;
        };
    };
    // Rows at the end of a range show that the clamp is not too tight, rows beyond it that it
    // acts: a shift of -1024 survives, while INT32_MAX becomes 1024.
    const Case cases[] = {
        {"contour at the ends", [&](Model& m) { section(m).contour = -4.0f; },
         [&](Model& m) { return section(m).contour == -4.0f; }},
        {"contour 3e9", [&](Model& m) { section(m).contour = 3e9f; },
         [&](Model& m) { return section(m).contour == 4.0f; }},
        {"contour -inf", [&](Model& m) { section(m).contour = -kInf; },
         [&](Model& m) { return section(m).contour == -4.0f; }},
        {"contour NaN is neutral", [&](Model& m) { section(m).contour = kNaN; },
         [&](Model& m) { return section(m).contour == 1.0f; }},
        {"shift and transposition at the ends",
         [&](Model& m) { section(m).shift = -1024, section(m).transpose = 20; },
         [&](Model& m) { return section(m).shift == -1024 && section(m).transpose == 20; }},
        {"shift and transposition beyond",
         [&](Model& m) { section(m).shift = INT32_MAX, section(m).transpose = INT32_MIN; },
         [&](Model& m) { return section(m).shift == 1024 && section(m).transpose == -20; }},
        {"caesura within the section",
         [&](Model& m) { section(m).caesura_start = -9, section(m).caesura_end = 5000; },
         [&](Model& m) { return section(m).caesura_start == -1 && section(m).caesura_end == 1024; }},
        {"split count 100,000", withVariation(600, 100000, 7, 7), params(20, 7, 7)},
        {"negative counts mean none", withVariation(500, -5, 0, 0), params(0, 0, 0)},
        {"transpose at the ends", withVariation(400, 20, 2, 3), params(20, 2, 3)},
        {"transpose beyond", withVariation(400, 21, INT32_MAX, INT32_MAX), params(20, 2, 3)},
        {"connecting notes", withVariation(700, 999, 9, 1 << 30), params(20, 9, 256)},
        {"lead-in of three", withVariation(800, 3, 256, 0), params(3, 256, 0)},
        {"lead-in beyond", withVariation(800, 99, -1, 5), params(3, 0, 5)},
        {"displacement shift", withVariation(100, 5, 5, 1 << 20), params(5, 5, 256)},
        {"note length legato and cap", [](Model& m) { m.note_length = -1; },
         [](Model& m) { return m.note_length == -1; }},
        {"note length beyond", [](Model& m) { m.note_length = 1 << 30; },
         [](Model& m) { return m.note_length == 512; }},
        {"note length below -1 keeps the lengths", [](Model& m) { m.note_length = -7; },
         [](Model& m) { return m.note_length == 0; }},
        {"velocities", [](Model& m) { m.velocity = kNaN, m.velocity_randomness = 9.0f; },
         [](Model& m) { return m.velocity == 0.0f && m.velocity_randomness == 1.0f; }},
        {"octave, range and steps",
         [](Model& m)
         {
             // Three limits of different size: the octave offset stops at -2, the note range at
             // 127, the highest MIDI note, and the steps at -127.
             m.octave_offset = -100;
             m.note_range[1] = 500;
             m.note_range_steps[0] = INT32_MIN;
         },
         [](Model& m)
         {
             return m.octave_offset == -2 && m.note_range[1] == 127 &&
                    m.note_range_steps[0] == -127;
         }},
        {"shares, weights and probabilities",
         [](Model& m)
         {
             m.rhythm_density[1] = kInf;
             m.repetition[0] = -1.0f;
             m.leap_up_weights[3] = kNaN;
             m.leap_up_weights[4] = 3.0f; // relative: kept
             m.scale_note_weights[2] = kInf;
             m.prob_contour = 5.0f;
         },
         [](Model& m)
         {
             // Shares and probabilities end at 1. Weights count only relative to each other, so 3
             // is kept and just infinity is cut, to a million. NaN has no nearest end and becomes
             // 0 here, unlike the contour, where it becomes the neutral 1.
             return m.rhythm_density[1] == 1.0f && m.repetition[0] == 0.0f &&
                    m.leap_up_weights[3] == 0.0f && m.leap_up_weights[4] == 3.0f &&
                    m.scale_note_weights[2] == 1.0e6f && m.prob_contour == 1.0f;
         }},
        {"letter options",
         [](Model& m)
         {
             // Each letter has its own copy of the options, which needs the same limits as the
             // model's fields.
             m.letters.ItemAt(0)->rhythm_options.density = kNaN;
             m.letters.ItemAt(0)->melody_options.after_leap = 40;
             m.letters.ItemAt(0)->melody_options.scale_note_weights[0] = -kInf;
         },
         [](Model& m)
         {
             const NoteListWithOptions& l = *m.letters.ItemAt(0);
             return l.rhythm_options.density == 0.0f && l.melody_options.after_leap == 4 &&
                    l.melody_options.scale_note_weights[0] == 0.0f;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Model source;
        // Supplies the letter and the section that the setters address at index 0.
        TwoSections(source);
        c.set(source);
        Model read;
        ASSERT_EQ(Read(read, Flattened(source)), 0);
        EXPECT_TRUE(c.holds(read));
        // What was read is stored as it reads: a second round gives the
        // same bytes.
        Model again;
        // Clamping must settle in one pass; a value that moved again on the second reading would
        // change a file with each load and save.
        ASSERT_EQ(Read(again, Flattened(read)), 0);
        ExpectSameBytes(Flattened(again), Flattened(read));
    }
}

// Records that would make rendering unbounded are refused whole.
TEST(MelodyHostileRecord, RecordsBeyondTheBoundsAreRefused)
{
    struct Case
    {
        const char* what;
        std::function<void(Model&)> make;
        int expected;
    };
    // Makes one section per given length. The values are captured by copy, since the list at the
    // call is gone before the row runs.
    auto lengths = [](std::vector<int32_t> values)
    {
        return [=](Model& m)
        {
            for (int32_t length : values)
            {
                auto* s = new Segment();
                s->length = length;
                m.sections.AddItem(s);
            }
        };
    };
    // The length rows sit on both sides of the limit: 0x40000000 twice is 2^31 and refused, while
    // 0x3fff0000 + 0x40000000 is 0x7fff0000 and must still load.
    const Case cases[] = {
        {"a negative section", lengths({1024, -256}), -1},
        {"sections past the song's ticks", lengths({0x40000000, 0x40000000}), -1},
        {"sections up to the song's ticks", lengths({0x3fff0000, 0x40000000}), 0},
        {"too many sections",
         [](Model& m)
         {
             // The <= adds one section more than allowed, the smallest count to be refused; the
             // variations row below does the same.
             for (int i = 0; i <= Model::kMaxSections; i++)
                 m.sections.AddItem(new Segment());
         },
         -1},
        {"too many variations",
         [](Model& m)
         {
             auto* s = new Segment();
             for (int i = 0; i <= Model::kMaxSectionVariations; i++)
                 s->variations.AddItem({600, 1, 1, 0, 0, 0.0f, 0.0f, {1, 2}});
             m.sections.AddItem(s);
         },
         -1},
        {"a chord struck at every onset of a borrowed rhythm",
         [](Model& m)
         {
             // 600 notes at once on 600 onsets: 360,600 notes.
             auto* chord = new NoteListWithOptions(new NoteList(1024));
             auto* rhythm = new NoteListWithOptions(new NoteList(1024));
             for (int i = 0; i < 600; i++)
             {
                 // All 600 notes start at tick 0 and form a single chord, while the other letter
                 // gets 600 separate onsets. Neither letter is large by itself; only their product
                 // is.
                 chord->notes->notes.AddItem(Note(0, 1024, i));
                 rhythm->notes->notes.AddItem(Note(i, 1, 0));
             }
             m.letters.AddItem(chord);
             m.letters.AddItem(rhythm);
             auto* s = new Segment();
             // The motive stays at its default, letter 1, so the chord is played on the onsets of
             // letter 2.
             s->rhythm = 2;
             m.sections.AddItem(s);
         },
         -1},
        {"too many motive notes to render",
         [](Model& m)
         {
             // A third of the bound and one in the letter, played by two
             // sections and borrowed as a rhythm once.
             auto* letter = new NoteListWithOptions(new NoteList(1024));
             // The three uses together just pass the bound: were it 10, the letter would have 10 /
             // 3 + 1 = 4 notes, and 3 x 4 = 12.
             for (int64_t i = 0; i < Model::kMaxRenderedMotiveNotes / 3 + 1; i++)
                 letter->notes->notes.AddItem(Note(0, 256, 0));
             m.letters.AddItem(letter);
             // A letter without a note list, so the sections that pair it with letter 1 add no
             // notes of their own to the count.
             m.letters.AddItem(new NoteListWithOptions(nullptr));
             m.sections.AddItem(new Segment());
             auto* borrowing = new Segment();
             borrowing->motive = 2;
             borrowing->rhythm = 1;
             m.sections.AddItem(borrowing);
             auto* both = new Segment();
             both->rhythm = 2;
             m.sections.AddItem(both);
         },
         -1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Model source;
        c.make(source);
        Model target;
        // The target already holds a melody, so a refusal can be shown to leave it as it was.
        TwoSections(target);
        const Bytes before = Flattened(target);
        EXPECT_EQ(Read(target, Flattened(source)), c.expected);
        // A refusal must come before anything is replaced; a half-read record would show up as
        // different bytes.
        if (c.expected != 0)
            ExpectSameBytes(Flattened(target), before);
    }
}

// The model's own operations, given what no reader passes (callers may set
// any value): counts stay bounded and sums stay in the int range.
TEST(MelodyHostileRecord, ExtremeValuesStayBoundedAndInRange)
{
    Segment section;
    rnd_context zero = {0, 0};

    // The hanging split: a bounded number of passes, whatever the count.
    NoteList one(1 << 29);
    one.notes.AddItem(Note(0, 1 << 29, 4));
    section.DoSplitLongNotes(one, 100000, &zero);
    EXPECT_GT(one.CountNotes(), 1);
    // Each split adds one note, so 257 notes mean at most 256 splits out of the 100,000 asked for.
    EXPECT_LE(one.CountNotes(), 257);

    // Pitches and offsets at the ends of the int range: held there.
    NoteList high(1024);
    // The pitches already stand at the ends of the range, so the transposition, contour and mirror
    // set below would carry a plain int sum past them.
    high.notes.AddItem(Note(0, 512, INT32_MAX));
    high.notes.AddItem(Note(512, 512, INT32_MIN));
    high.notes.ItemAt(1).octave = INT32_MIN;
    high.notes.ItemAt(1).semitone = INT32_MIN;
    section.transpose = 20;
    section.contour = 3e9f;
    section.mirror = 3;
    section.CalculateTransformation(high, nullptr, true, false);
    for (const BasicNote& n : high.notes)
    {
        EXPECT_TRUE(n.note == INT32_MAX || n.note == INT32_MIN) << n.note;
        // The first note keeps its octave of 0. The second is mirrored from INT32_MIN, whose
        // negation, 2^31, does not fit and is held at INT32_MAX.
        EXPECT_EQ(n.octave == INT32_MAX || n.octave == 0, true);
    }
    // No result is checked; the call is there so that the sanitizer build can report an overflow.
    section.DoTransposeNotes(high, 3, 0, INT32_MAX, &zero);
    int start = 0, length = 0, pitch = 0, octave = 0, offset = 0;
    // Undoing a contour this close to 0 blows a pitch up far beyond the int range.
    section.contour = 1e-30f;
    section.shift = INT32_MIN;
    section.CalculateInverseTransformation(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN,
                                           start, length, pitch, octave, offset);
    EXPECT_EQ(octave, INT32_MAX);

    // Lengths near the end of the int range: positions of the rendered
    // melody stay where an event can hold them; swing moves nothing past.
    Model m;
    // With the shift of 1024 below, the note near the end would start 896 ticks past INT32_MAX.
    m.letters.AddItem(Letter(INT32_MAX, {Note(INT32_MAX - 128, 64, 1), Note(0, 64, 1)}));
    for (int i = 0; i < 3; i++)
    {
        auto* s = new Segment();
        s->length = INT32_MAX;
        s->shift = 1024;
        // Three velocities outside the valid range; each must come out as one of the ends, 0 or
        // 127.
        s->velocity = i == 0 ? kNaN : (i == 1 ? kInf : -3.0f);
        s->note_length = -1;
        m.sections.AddItem(s);
    }
    m.rhythm_style = 2;
    // Three lengths of INT32_MAX add up to the same value: the sum stops at the top instead of
    // wrapping to a negative one. The start of the third section, the sum of two, does likewise.
    EXPECT_EQ(m.GetLength(), INT32_MAX);
    EXPECT_EQ(m.SegmentPosition(m.sections.ItemAt(2)), INT32_MAX);
    TArray<PhraseNoteEvent> events;
    m.GenerateMelody(events, -1);
    // Guards the loop below, which would accept an empty melody without checking anything.
    ASSERT_FALSE(events.IsEmpty());
    for (const PhraseNoteEvent& event : events)
    {
        EXPECT_GE(event.start, 0);
        EXPECT_TRUE(event.velocityLevel == 0 || event.velocityLevel == 127) << event.velocityLevel;
    }
    // Joining two sections adds their lengths, here twice INT32_MAX, and this sum is held as well.
    EXPECT_TRUE(m.GlueSegment(m.sections.ItemAt(0)));
    EXPECT_EQ(m.sections.ItemAt(0)->length, INT32_MAX);

    // Splitting a section whose letter has a length no editor makes.
    Model odd;
    odd.letters.AddItem(Letter(INT32_MIN, {Note(INT32_MAX - 1, 1, 0), Note(0, INT32_MAX, 0)}));
    odd.sections.AddItem(new Segment());
    EXPECT_TRUE(odd.SplitSegment(odd.sections.ItemAt(0), 512));
    // The part split off gets a letter of its own, so one letter becomes two.
    EXPECT_EQ(odd.CountLetters(), 2);
}
