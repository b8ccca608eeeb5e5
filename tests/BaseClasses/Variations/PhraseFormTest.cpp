// Phrase form modificators: set-up of every entry, the work functions on one
// instance and on a track range, repeatable seeds and hostile row values.
#include "PhraseForm.h"

#include "NoteListSupport.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Track.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace
{
using cantivo_test::Note;
using cantivo_test::Spans;
using Span = std::pair<int, int>;

// The four bytes spell the name from the highest byte down: 0x58 'X', 0x6E 'n', 0x6F 'o', 0x74
// 't'. Tests store a pitch under this key in the bag to give the lead-in function its target note.
constexpr uint32_t kXnot = 0x586E6F74; // 'Xnot'

// Short form of a note for the tables below. Tests that look only at timing leave out the pitch,
// so those notes share 60.
struct N
{
    int start;
    int length;
    short pitch = 60;
};

// Builds an instance that belongs to no track. The length goes into both the instance and its note
// list, and `position` is the song tick where the phrase begins, which matters only for track
// ranges. Notes are added in the order given.
std::unique_ptr<PhraseInstance> MakeInstance(std::vector<N> notes, int length = 1024,
                                             int position = 0)
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    instance->position = position;
    instance->length = length;
    instance->renderedNotes.phraseLength = length;
    // Tags count from 1 in the order of `notes`. `Tags` reads them back after a work function has
    // run, which shows where each source note ended up even when spans alone can't tell two notes
    // apart.
    int tag = 0;
    for (const N& n : notes)
        instance->renderedNotes.AddEvent(Note(n.start, n.length, ++tag, n.pitch));
    return instance;
}

std::unique_ptr<PhraseController> Make(void (*init)(PhraseController*))
{
    auto c = std::make_unique<PhraseController>();
    init(c.get());
    return c;
}

// Calls the work function for a single instance. The controller passes itself as the first
// argument, and without a bag the function receives a null parameter pointer.
void Apply(PhraseController* c, PhraseInstance* instance, controller_parameters* bag = nullptr)
{
    c->work(c, instance, bag);
}

// A track call over instances the caller owns.
struct Range
{
    // Ownership stays here; `list` holds plain pointers to the same objects. Both must be filled
    // together through `Add`, or a pointer in the list could outlive its instance.
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    track_range range;

    void Add(std::unique_ptr<PhraseInstance> instance)
    {
        list.AddItem(instance.get());
        owned.push_back(std::move(instance));
    }
    // Runs the work function once over the whole list. The range travels in the instance argument,
    // and PCF_TRACK_CALL tells the function to read it that way. The default bounds cover every
    // tick from 0 up.
    void Apply(PhraseController* c, int start = 0, int end = INT32_MAX)
    {
        range.phrases = &list;
        range.start = start;
        range.end = end;
        // The flag must be set only around the call. Left on, a later single-instance `Apply` on
        // the same controller would have its instance read as a range.
        c->flags |= PCF_TRACK_CALL;
        c->work(c, AsInstanceArgument(&range), nullptr);
        c->flags &= ~PCF_TRACK_CALL;
    }
};

// Replaces the points of row `n` with the given ones. Old points are cleared first because a row
// may already hold some, as the formula row of the slicer does right after set-up.
void SetEnvelope(PhraseController* c, int n, std::vector<std::pair<int, float>> points)
{
    c->rows.ItemAt(n).EnableEnvelope(true);
    c->ClearControlPoints(n);
    for (auto [tick, v] : points)
        c->AddControlPoint(n, tick, v);
}

// Collects the tags in list order, so the result can be compared with the 1, 2, 3... numbering
// given by `MakeInstance`.
std::vector<uint32_t> Tags(const PhraseNoteList& list)
{
    std::vector<uint32_t> out;
    for (const PhraseNoteEvent& note : list.events)
        out.push_back(note.articulationId);
    return out;
}

// Notes 128 apart and 128 long with distinct pitches.
std::vector<N> Run16(int count = 16)
{
    std::vector<N> notes;
    // Eight notes fill 1024 ticks and sixteen fill 2048 without gaps. Pitches run from 48 to 71
    // and start over after 24 notes.
    for (int i = 0; i < count; i++)
        notes.push_back({i * 128, 128, static_cast<short>(48 + i % 24)});
    return notes;
}
} // namespace

// ---- Set-up ----

TEST(PhraseForm, SetUpFillsNameHelpFlagsCategoryAndWorkFunction)
{
    // What one set-up function must leave in the controller. `helpStart` holds only the beginning
    // of the help text.
    struct Entry
    {
        void (*init)(PhraseController*);
        const char* name;
        const char* helpStart;
        uint32_t flags;
        int category;
        int rows;
        controller_work_function work;
    };
    const Entry entries[] = {
        {InitializeDouble, "Double Phrase", "Double the phrase keeping", 0, 4, 0,
         double_phrase_function},
        {InitializeTriple, "Triple Phrase", "Triple the phrase keeping", 0, 4, 0,
         triple_phrase_function},
        {InitializeHMirror, "Mirror Horizontally", "Retrograde inversion.\n", 0, 4, 1,
         hmirror_phrase_function},
        {InitializeVMirror, "Mirror Vertically", "Melody inversion.\n", 0, 4, 0,
         vmirror_phrase_function},
        {InitializeDelay, "Delay Notes", "Adds positive or negative delay", 0x1, 2, 2,
         delay_phrase_function},
        {InitializeRotate, "Rotate Notes", "Rotates notes to left or right.", 0x1, 4, 3,
         rotate_phrase_function},
        {InitializeSlicer, "Slice Phrase", "Divides the phrase into slices", 0x20001, 4, 7,
         slice_phrase_function},
        {InitializeRerhythmizer, "Re-rhythmize Phrase", "Makes rhythmic variations", 0x20001, 2,
         1, rerhythmize_phrase_function},
        {InitializeInsertConnectingNotes, "Insert Connecting Notes", "Adds connecting notes",
         0x20000, 1, 3, insert_connecting_notes_function},
        {InitializeInsertLeadInNotes, "Insert Connection To Next Phrase",
         "Adds one or two connecting notes", 0x24000, 2, 2, insert_lead_in_notes_function},
    };
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.name);
        auto c = Make(e.init);
        EXPECT_STREQ(c->name.String(), e.name);
        // Searching backwards from position 0 can match only at the very start, so a result of 0
        // means that the help text begins with `helpStart`.
        EXPECT_EQ(std::string(c->help.String()).rfind(e.helpStart, 0), 0u);
        EXPECT_EQ(c->flags, e.flags);
        EXPECT_EQ(c->category, e.category);
        EXPECT_EQ(c->CountRows(), e.rows);
        EXPECT_EQ(c->work, e.work);
        EXPECT_EQ(c->color, PhraseController::kDefaultColor);
        // A second set-up on the same controller states the rows afresh.
        e.init(c.get());
        // Rows appended to the old ones would double the count here, for example 7 to 14 for the
        // slicer.
        EXPECT_EQ(c->CountRows(), e.rows);
    }
    // Two help texts are compared in full, line breaks included, since the table above looks only
    // at their beginnings.
    EXPECT_STREQ(Make(InitializeVMirror)->help.String(),
                 "Melody inversion.\nThe phrase is mirrored vertically.\nThe inversion type "
                 "depends on the notes contained in the phrase:\n- absolute notes: chromatic "
                 "inversion\n- scale-relative notes: diatonic inversion\n- chord-relative notes: "
                 "chord notes inversion");
    EXPECT_STREQ(Make(InitializeRotate)->help.String(),
                 "Rotates notes to left or right. Notes will appear at the opposite side when "
                 "shifted out of the phrase.");
}

TEST(PhraseForm, RowsAreStatedExactly)
{
    // One expected row: which set-up function makes it, its index `n`, and every field that set-up
    // fills in.
    struct Row
    {
        void (*init)(PhraseController*);
        int n;
        const char* key;
        const char* label;
        int kind;
        const char* format;
        float min, max, value;
        uint64_t flags;
        const char* low;
        const char* mid;
        const char* high;
        int userInt;
        const char* tooltip;
    };
    const char* sliceCountTip = "The number of slices.\nNote that the maximum number of slices "
                                "is limited\nby 'Slice Boundary' and 'Slice Notes' options";
    const char* connectTip = "Specify where the connecting note is to be inserted notes.";
    // Order matters as much as content: the work functions and the tests below address rows by
    // index, so a row that moves would change the meaning of each `SetValue` call on it.
    const Row rows[] = {
        {InitializeHMirror, 0, "preserve", "Preserve Start Times", 2, "%.0f", 0, 1, 0,
         0x101000001ull, "", "", "", 100, ""},
        {InitializeDelay, 0, "amount", "Delay", 0, "%.0f", -100, 100, 0, 0x301000001ull, "-1/4",
         "0", "+1/4", 48, "The maximum offset that can be added\nto note positions."},
        {InitializeDelay, 1, "truncate", "Truncate Phrase", 2, "%.0f", 0, 1, 0, 0x101000001ull,
         "", "", "", 100, ""},
        {InitializeRotate, 0, "amount", "Offset", 0, "%.0f %%", -100, 100, 0, 0x301000001ull,
         "-100%", "0", "+100%", 48, "The offset to be added to note positions."},
        {InitializeRotate, 1, "truncate", "Truncate Phrase", 2, "%.0f", 0, 1, 1, 0x101000001ull,
         "", "", "", 100, ""},
        {InitializeRotate, 2, "snap", "Snap|1/4|1/8|1/16|1/32|1/64|None", 3, "%.0f", 0, 5, 2,
         0x101000001ull, "", "", "", 100, "Snap applied to notes."},
        {InitializeSlicer, 0, "count", "Slice Count", 0, "%.0f", 1, 100, 8, 0x301000041ull, "1",
         "", "100", 48, sliceCountTip},
        {InitializeSlicer, 1, "boundary", "Slice Boundary|Notes|1/16|1/8|3/16|1/4|2/4|3/4|4/4|6/4|8/4",
         3, "%.0f", 0, 9, 4, 0x101000041ull, "", "", "", 100,
         "Slice boundary: where the phrase can be sliced."},
        {InitializeSlicer, 2, "nonoteslicing", "Slice Notes|Never|Shorten|Split", 15, "%.0f", 0,
         2, 0, 0x101000041ull, "", "", "", 100,
         "Note slice option\n\n[b]Never[/b]:     [d1]notes are reordered but not "
         "touched\n[b]Shorten[/b]: [t1]long notes are shortened to fit in the "
         "slice\n[b]Split[/b]: [t1]notes are split into two notes at slice positions"},
        {InitializeSlicer, 3, "perm", "Permutation Steps", 0, "%.0f", 1, 100, 4, 0x301000041ull,
         "1", "", "100", 48,
         "The number of steps in rearranging the slices.\nIt makes no sense to make this a much "
         "bigger value than the number of slices."},
        {InitializeSlicer, 4, "4mula", "Formula", 29, "", 0, 0, 0, 0x101000000ull, "", "", "",
         100, "Formula for the reordered slices.\nClick the buttons to edit them."},
        {InitializeSlicer, 5, "repeat", "Repeat", 0, "%.0f %%", 0, 100, 0, 0x301000041ull, "0%",
         "", "100%", 48,
         "The percentage of repeated slices.\nNote: when the slices are not equal "
         "lengths,\nthe phrase length may change."},
        {InitializeSlicer, 6, "rest", "Silence", 0, "%.0f %%", 0, 100, 0, 0x301000041ull, "0%",
         "", "100%", 48, "The percentage of muted slices"},
        {InitializeRerhythmizer, 0, "count", "Changes", 0, "%.0f", 1, 20, 1, 0x301000001ull, "1",
         "", "20", 48, "The number of rhythm changes"},
        {InitializeInsertConnectingNotes, 0, "numnotes", "Note count", 0, "%.0f", 0, 32, 0,
         0x301000001ull, "0", "", "32", 48, "Number of notes to be inserted."},
        {InitializeInsertConnectingNotes, 1, "mode",
         "Position|Approach|Opposite|From Top|From Bottom|Double Approach|Double "
         "Opposite|Double From Top|Double From Bottom",
         3, "%.0f", 0, 7, 0, 0x1000001ull, "", "", "", 100, connectTip},
        {InitializeInsertConnectingNotes, 2, "length", "Note Length|1/4|1/8|1/16|1/32|1/64", 3,
         "%.0f", 0, 5, 1, 0x101000001ull, "", "", "", 100, "The length of connecting note."},
        {InitializeInsertLeadInNotes, 0, "connectingnotes",
         "Position|Single Note Approach|Single Note Opposite|Single Note Random|Double Note "
         "Approach|Double Note Opposite|Double Note Mixed+Random",
         3, "%.0f", 0, 5, 0, 0x1000001ull, "", "", "", 100, connectTip},
        {InitializeInsertLeadInNotes, 1, "length", "Note Length|1/4|1/8|1/16|1/32|1/64", 3,
         "%.0f", 0, 5, 1, 0x101000001ull, "", "", "", 100, "The length of connecting note."},
    };
    for (const Row& r : rows)
    {
        auto c = Make(r.init);
        SCOPED_TRACE(std::string(c->name.String()) + " / " + r.key);
        // Stops before `ItemAt` is asked for a row that doesn't exist.
        ASSERT_LT(r.n, c->CountRows());
        const phrase_control& row = c->rows.ItemAt(r.n);
        EXPECT_STREQ(row.key.String(), r.key);
        EXPECT_STREQ(row.label.String(), r.label);
        EXPECT_EQ(row.kind, r.kind);
        EXPECT_STREQ(row.format.String(), r.format);
        // Exact comparison of floats is sound here because the expected limits and values are
        // small whole numbers, which a float holds without rounding.
        EXPECT_EQ(row.min, r.min);
        EXPECT_EQ(row.max, r.max);
        EXPECT_EQ(row.value, r.value);
        EXPECT_EQ(row.flags, r.flags);
        EXPECT_STREQ(row.low_text.String(), r.low);
        EXPECT_STREQ(row.mid_text.String(), r.mid);
        EXPECT_STREQ(row.high_text.String(), r.high);
        EXPECT_EQ(row.user_int, r.userInt);
        EXPECT_STREQ(row.tooltip.String(), r.tooltip);
        // A zero `s0` is the mark of a row without a seed.
        EXPECT_EQ(row.rnd.s0, 0u); // seeded on first use
    }
    // The formula row starts as an envelope of one point (0, 0).
    auto slicer = Make(InitializeSlicer);
    // Must hold before the point is read, hence an assertion that ends the test.
    ASSERT_EQ(slicer->CountEnvelopePoints(4), 1);
    // Both outputs start at -1, a value the expected point can't have, so a read that writes
    // nothing is noticed.
    int tick = -1;
    float v = -1;
    slicer->ControlPointAt(4, 0, &tick, &v);
    EXPECT_EQ(tick, 0);
    EXPECT_EQ(v, 0.0f);
}

// ---- Double, Triple, mirrors ----

TEST(PhraseForm, DoubleAndTripleCompressIntoTheSameLength)
{
    auto c2 = Make(InitializeDouble);
    auto doubled = MakeInstance({{0, 256}});
    Apply(c2.get(), doubled.get());
    // Start and length are halved, then a copy follows half a phrase later: length 256 / 2 = 128,
    // second start 1024 / 2 = 512.
    EXPECT_EQ(Spans(doubled->renderedNotes), (std::vector<Span>{{0, 128}, {512, 128}}));
    EXPECT_EQ(doubled->renderedNotes.phraseLength, 1024);

    auto c3 = Make(InitializeTriple);
    auto tripled = MakeInstance({{0, 256}});
    Apply(c3.get(), tripled.get());
    // Thirds are cut down to whole ticks: 256 / 3 = 85 for the length, 1024 / 3 = 341 and 2 * 1024
    // / 3 = 682 for the copies.
    EXPECT_EQ(Spans(tripled->renderedNotes),
              (std::vector<Span>{{0, 85}, {341, 85}, {682, 85}}));

    // Two notes: the copies follow the whole first half, in list order; odd
    // values round down.
    auto two = MakeInstance({{0, 257}, {301, 99}}, 1001);
    // Halving gives starts 0 and 150, lengths 128 and 49, and a half phrase of 500. The second
    // copy of the second note therefore starts at 500 + 150 = 650.
    Apply(c2.get(), two.get());
    EXPECT_EQ(Spans(two->renderedNotes),
              (std::vector<Span>{{0, 128}, {150, 49}, {500, 128}, {650, 49}}));

    // With no notes there is nothing to copy, and the list must stay empty.
    for (auto* c : {c2.get(), c3.get()})
    {
        auto empty = MakeInstance({});
        Apply(c, empty.get());
        EXPECT_TRUE(empty->renderedNotes.IsEmpty());
    }
}

TEST(PhraseForm, MirrorHorizontallyRetrogradeOrPreservedStarts)
{
    auto c = Make(InitializeHMirror);
    auto retro = MakeInstance({{0, 256, 60}, {512, 128, 67}});
    Apply(c.get(), retro.get());
    // A mirrored note starts where its end was, counted from the end of the phrase: 1024 - (0 +
    // 256) = 768 and 1024 - (512 + 128) = 384. The list is in order of start again afterwards, so
    // the tags come out as 2, 1.
    EXPECT_EQ(Spans(retro->renderedNotes), (std::vector<Span>{{384, 128}, {768, 256}}));
    EXPECT_EQ(Tags(retro->renderedNotes), (std::vector<uint32_t>{2, 1}));

    // Odd count: the middle note mirrors as well.
    auto odd = MakeInstance({{0, 100}, {400, 100}, {900, 24}});
    Apply(c.get(), odd.get());
    // The middle note moves too, from 400 to 1024 - 500 = 524. It would stay only if it lay
    // exactly around the centre of the phrase.
    EXPECT_EQ(Spans(odd->renderedNotes), (std::vector<Span>{{100, 24}, {524, 100}, {924, 100}}));

    // With "Preserve Start Times" on, the starts stay where they are and the notes trade places
    // between them, first with last, taking length and pitch along.
    c->SetValue(0, 1.0f);
    auto kept = MakeInstance({{0, 256, 60}, {512, 128, 67}});
    Apply(c.get(), kept.get());
    EXPECT_EQ(Spans(kept->renderedNotes), (std::vector<Span>{{0, 128}, {512, 256}}));
    EXPECT_EQ(kept->renderedNotes.EventAt(0).renderedNote, 67);
    EXPECT_EQ(kept->renderedNotes.EventAt(1).renderedNote, 60);

    auto keptOdd = MakeInstance({{0, 10}, {100, 20}, {200, 30}});
    Apply(c.get(), keptOdd.get());
    // Lengths 10 and 30 swap over the outer starts, while the middle note is its own partner and
    // keeps 20.
    EXPECT_EQ(Spans(keptOdd->renderedNotes), (std::vector<Span>{{0, 30}, {100, 20}, {200, 10}}));
}

// Sorting relies on this comparison, so its sign must be right for the whole range of int.
TEST(PhraseForm, CompareByStartOnly)
{
    // Subtracting these two starts doesn't fit in 32 bits: -2147483647 - 2147483647 would wrap to
    // 2 and turn the order round. The pitches run the other way, so a comparison by pitch would
    // fail as well.
    PhraseNoteEvent a = Note(INT32_MIN + 1, 1, 0, 90);
    PhraseNoteEvent b = Note(INT32_MAX, 1, 0, 10);
    EXPECT_LT(compare_phrasenoteevent(&a, &b), 0);
    EXPECT_GT(compare_phrasenoteevent(&b, &a), 0);
    // Equal starts compare as equal although length and pitch differ.
    PhraseNoteEvent c = Note(5, 1, 0, 90);
    PhraseNoteEvent d = Note(5, 7, 0, 10);
    EXPECT_EQ(compare_phrasenoteevent(&c, &d), 0);
}

TEST(PhraseForm, MirrorVerticallyByNoteKind)
{
    auto c = Make(InitializeVMirror);
    auto absolute = MakeInstance({{0, 128, 60}, {128, 128, 67}});
    absolute->renderedNotes.EventAt(0).scaleSteps = 2;
    absolute->renderedNotes.EventAt(0).semitoneOffset = -1;
    Apply(c.get(), absolute.get());
    // Absolute notes are reflected between the lowest and highest pitch of the phrase: 60 + 67 =
    // 127, so 60 becomes 127 - 60 = 67 and 67 becomes 60. Scale steps and semitone offset just
    // change sign.
    EXPECT_EQ(absolute->renderedNotes.EventAt(0).noteValue, 67);
    EXPECT_EQ(absolute->renderedNotes.EventAt(1).noteValue, 60);
    EXPECT_EQ(absolute->renderedNotes.EventAt(0).scaleSteps, -2);
    EXPECT_EQ(absolute->renderedNotes.EventAt(0).semitoneOffset, 1);

    auto chord = MakeInstance({});
    for (int i = 0; i < 3; i++)
    {
        PhraseNoteEvent note;
        note.InitAsChordNote(i * 128, 128, i, 0, 0, i == 2 ? 1 : 0);
        chord->renderedNotes.AddEvent(note);
    }
    // A chord note counted from the top of the chord, marked by kNoteFromTop, with index -1.
    PhraseNoteEvent top;
    top.InitAsChordNote(384, 128, -1, 0, 0, 0);
    top.flags |= kNoteFromTop;
    chord->renderedNotes.AddEvent(top);
    Apply(c.get(), chord.get());
    std::vector<int> indexes, octaves;
    for (const PhraseNoteEvent& note : chord->renderedNotes.events)
    {
        indexes.push_back(note.noteValue);
        octaves.push_back(note.octave);
    }
    // Indexes 0, 1, 2 turn into 2, 1, 0. The note from the top goes from -1 to 0 and must keep its
    // flag, because the index means something else without it.
    EXPECT_EQ(indexes, (std::vector<int>{2, 1, 0, 0}));
    EXPECT_EQ(octaves, (std::vector<int>{1, 1, 0, 1}));
    EXPECT_NE(chord->renderedNotes.EventAt(3).flags & kNoteFromTop, 0u);

    auto scale = MakeInstance({});
    // Starts are 0, 40 and 20, so the list isn't in order of time. The checks below go by the
    // order of adding, which the vertical mirror leaves alone.
    for (int degree : {0, 4, 2})
    {
        PhraseNoteEvent note;
        note.InitAsScaleNote(degree * 10, 10, degree, 0, 0);
        scale->renderedNotes.AddEvent(note);
    }
    Apply(c.get(), scale.get());
    // Degrees are reflected within 0 to 4: 0 becomes 4, 4 becomes 0 and 2 stays in the middle.
    EXPECT_EQ(scale->renderedNotes.EventAt(0).noteValue, 4);
    EXPECT_EQ(scale->renderedNotes.EventAt(1).noteValue, 0);
    EXPECT_EQ(scale->renderedNotes.EventAt(2).noteValue, 2);
    EXPECT_EQ(scale->renderedNotes.EventAt(2).start, 20); // starts stay
}

// ---- Delay and Rotate ----

TEST(PhraseForm, DelayMovesAndTruncates)
{
    auto c = Make(InitializeDelay);
    // A full 100 stands for a quarter note of 256 ticks, so 50 moves the notes by 128.
    c->SetValue(0, 50.0f);
    auto moved = MakeInstance({{0, 128}, {896, 128}});
    Apply(c.get(), moved.get());
    // Without truncation the second note may start at 1024, right at the end of the phrase.
    EXPECT_EQ(Spans(moved->renderedNotes), (std::vector<Span>{{128, 128}, {1024, 128}}));

    c->SetValue(1, 1.0f);
    auto cut = MakeInstance({{0, 128}, {896, 128}});
    Apply(c.get(), cut.get());
    // With truncation the note that would start at 1024 is dropped, as nothing of it lies inside
    // the phrase.
    EXPECT_EQ(Spans(cut->renderedNotes), (std::vector<Span>{{128, 128}}));

    // Moves by -256. The first note would cover -256 to -128 and vanishes, the second covers -128
    // to 128 and is cut to 0 to 128, and the third goes from 512 to 256.
    c->SetValue(0, -100.0f);
    auto early = MakeInstance({{0, 128}, {128, 256}, {512, 64}});
    Apply(c.get(), early.get());
    EXPECT_EQ(Spans(early->renderedNotes), (std::vector<Span>{{0, 128}, {256, 64}}));

    // A delay of 0 changes nothing, even with truncation.
    c->SetValue(0, 0.2f);
    // 0.2 percent of 256 is 0.512 ticks, which is cut to 0. Both notes reach outside the phrase
    // and still survive, so truncation doesn't run when there is no move.
    auto still = MakeInstance({{-10, 50}, {2000, 10}});
    Apply(c.get(), still.get());
    EXPECT_EQ(Spans(still->renderedNotes), (std::vector<Span>{{-10, 50}, {2000, 10}}));
}

TEST(PhraseForm, DelayOnATrackRange)
{
    auto c = Make(InitializeDelay);
    // Envelope: every note reads its own song tick.
    SetEnvelope(c.get(), 0, {{0, 0.0f}, {1000, 0.0f}, {1001, 100.0f}, {4096, 100.0f}});
    Range r;
    // The instance lies at song tick 512, so its notes read the envelope at 512 and 1024. The
    // first finds 0 and stays; the second finds 100 and moves by 256 to 768.
    r.Add(MakeInstance({{0, 64}, {512, 64}}, 1024, 512));
    r.Add(MakeInstance({{0, 64}}, 1024, 8192)); // beyond the range end
    r.Apply(c.get(), 0, 4096);
    EXPECT_EQ(Spans(r.owned[0]->renderedNotes), (std::vector<Span>{{0, 64}, {768, 64}}));
    EXPECT_EQ(Spans(r.owned[1]->renderedNotes), (std::vector<Span>{{0, 64}}));

    // A constant: read once at the first note, also when it is 0.
    auto k = Make(InitializeDelay);
    k->SetValue(0, -50.0f);
    k->SetValue(1, 1.0f);
    Range r2;
    // The move is -128: 64 to 192 becomes -64 to 64 and is cut to 0 to 64, and 512 becomes 384.
    r2.Add(MakeInstance({{64, 128}, {512, 64}}, 1024, 0));
    // An instance without notes within a range must pass through without harm to the others.
    r2.Add(MakeInstance({}, 1024, 1024));
    r2.Apply(k.get());
    EXPECT_EQ(Spans(r2.owned[0]->renderedNotes), (std::vector<Span>{{0, 64}, {384, 64}}));
    EXPECT_TRUE(r2.owned[1]->renderedNotes.IsEmpty());
}

TEST(PhraseForm, RotateWrapsAndSnaps)
{
    auto c = Make(InitializeRotate);
    c->SetValue(0, 25.0f);
    c->SetValue(2, 3.0f); // 1/32: 256 stays 256
    auto rotated = MakeInstance({{0, 128}, {896, 128}});
    Apply(c.get(), rotated.get());
    // The offset is 25 percent of 1024, or 256. The second note goes to 896 + 256 = 1152 and wraps
    // to 128, so it now comes first in the list.
    EXPECT_EQ(Spans(rotated->renderedNotes), (std::vector<Span>{{128, 128}, {256, 128}}));

    // Grid values outside the menu are clamped into the table.
    struct Case
    {
        float snap;
        int grid;
    };
    for (const Case& k : {Case{-7, 256}, Case{2, 64}, Case{5, 1}, Case{99, 1}, Case{NAN, 256}})
    {
        SCOPED_TRACE(k.snap);
        // Converting NaN to int is undefined in C++, so the test swaps it for 0 first and that
        // case expects the grid of item 0.
        EXPECT_EQ(RotationGridTicks(static_cast<int>(std::isnan(k.snap) ? 0 : k.snap)), k.grid);
    }
    c->SetValue(0, 10.0f); // 102.4 ticks
    for (const Case& k : {Case{-7, 256}, Case{5, 1}, Case{99, 1}})
    {
        SCOPED_TRACE(k.snap);
        c->SetValue(2, k.snap);
        auto one = MakeInstance({{0, 16}});
        Apply(c.get(), one.get());
        // On a grid of 256 the offset 102.4 snaps down to 0, and on a grid of 1 it becomes 102.
        EXPECT_EQ(one->renderedNotes.EventAt(0).start, k.grid == 1 ? 102 : 0);
    }

    // Truncation cuts a note that now reaches past the end.
    c->SetValue(0, 50.0f);
    c->SetValue(2, 2.0f);
    // The offset is 512, so the note would run from 768 to 1280. It is cut to the 256 ticks left
    // before 1024. "Truncate Phrase" is on here from set-up.
    auto longNote = MakeInstance({{256, 512}});
    Apply(c.get(), longNote.get());
    EXPECT_EQ(Spans(longNote->renderedNotes), (std::vector<Span>{{768, 256}}));

    // On a range every instance uses its own length and the rows at tick 0.
    SetEnvelope(c.get(), 0, {{0, 50.0f}, {100, -50.0f}});
    c->SetValue(1, 0.0f);
    Range r;
    // Half of each instance's own length is added: 256 for the length of 512, 1024 for the length
    // of 2048. The song positions 1000 and 2000 play no part.
    r.Add(MakeInstance({{0, 64}}, 512, 1000));
    r.Add(MakeInstance({{0, 64}}, 2048, 2000));
    r.Apply(c.get());
    EXPECT_EQ(r.owned[0]->renderedNotes.EventAt(0).start, 256);
    EXPECT_EQ(r.owned[1]->renderedNotes.EventAt(0).start, 1024);

    auto empty = MakeInstance({});
    Apply(c.get(), empty.get());
    EXPECT_TRUE(empty->renderedNotes.IsEmpty());
}

// ---- Seeded variations ----

TEST(PhraseForm, SliceStoresItsOrderAndReusesIt)
{
    auto c = Make(InitializeSlicer);
    // A seed set by hand keeps the run repeatable, and since `s0` isn't 0 it counts as seeded.
    c->rows.ItemAt(0).rnd = {0x1234567u, 0x89ABCDEFu};
    const rnd_context seed = c->rows.ItemAt(0).rnd;
    c->SetValue(3, 6.0f);
    auto first = MakeInstance(Run16(8));
    Apply(c.get(), first.get());
    const auto firstOrder = Tags(first->renderedNotes);
    ASSERT_EQ(firstOrder.size(), 8u);
    EXPECT_NE(firstOrder, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    // The draws must not advance the stored seed, or the same settings would give another result
    // on the next call.
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, seed.s0);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s1, seed.s1);
    // Four 1/4 slices of 1024 ticks: the count came down to the maximum.
    EXPECT_EQ(c->rows.ItemAt(0).max, 4.0f);
    // Slice Boundary stands at its 1/4 item, so slices are 256 ticks and 1024 / 256 = 4 of them
    // fit. Both the limit and the value of row 0 are lowered from the 8 asked for.
    EXPECT_EQ(c->rows.ItemAt(0).value, 4.0f);
    EXPECT_EQ(c->CountEnvelopePoints(4), 4);
    // The settings behind the stored order are packed into one int. The lowest byte is the count
    // as asked for, 8, not the lowered 4, and the highest byte is the number of permutation steps.
    EXPECT_EQ(c->rows.ItemAt(4).user_int, 8 | 4 << 8 | 6 << 24);

    // The same settings again: the stored order is replayed.
    c->SetValue(0, 8.0f);
    // The count was set back to 8 just before because the previous call lowered it to 4. The
    // record in `user_int` holds 8, and the order is replayed only while the settings agree with
    // it.
    auto repeat = MakeInstance(Run16(8));
    Apply(c.get(), repeat.get());
    EXPECT_EQ(Tags(repeat->renderedNotes), firstOrder);

    // Unchanged settings replay the stored order even from another seed.
    c->SetValue(0, 8.0f);
    c->rows.ItemAt(0).rnd = {77, 99};
    auto replay = MakeInstance(Run16(8));
    Apply(c.get(), replay.get());
    EXPECT_EQ(Tags(replay->renderedNotes), firstOrder);
    // The new seed is left alone as well, since a replay needs no draws.
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 77u);

    // A changed `perm` draws a new order and records the new settings.
    c->SetValue(0, 8.0f);
    c->SetValue(3, 7.0f);
    auto redrawn = MakeInstance(Run16(8));
    Apply(c.get(), redrawn.get());
    EXPECT_NE(Tags(redrawn->renderedNotes), firstOrder);
    // Only the highest byte differs from the earlier record, 7 instead of 6.
    EXPECT_EQ(c->rows.ItemAt(4).user_int, 8 | 4 << 8 | 7 << 24);

    // The edit marker is honoured once and then cleared.
    c->rows.ItemAt(4).rnd.s1 = 2;
    // The edit marker lives in `s1` of the formula row's random state, with 2 meaning that the
    // points were edited.
    c->SetValue(0, 8.0f);
    auto edited = MakeInstance(Run16(8));
    Apply(c.get(), edited.get());
    EXPECT_EQ(c->rows.ItemAt(4).rnd.s1, 0u);
    // Repeat and Silence are at 0, so reordering neither adds nor drops a note.
    EXPECT_EQ(edited->renderedNotes.CountEvents(), 8);

    // An empty list: whatever slicing makes of it, and a maximum of 0.
    auto empty = MakeInstance({});
    Apply(c.get(), empty.get());
    EXPECT_TRUE(empty->renderedNotes.IsEmpty());
}

TEST(PhraseForm, SliceOnATrackRange)
{
    auto c = Make(InitializeSlicer);
    c->rows.ItemAt(0).rnd = {5, 6};
    c->SetValue(0, 4.0f);
    Range r;
    r.Add(MakeInstance(Run16(8), 1024, 0));
    r.Add(MakeInstance(Run16(16), 2048, 1024));
    r.Add(MakeInstance({}, 1024, 3072));
    r.Apply(c.get());
    EXPECT_EQ(r.owned[0]->renderedNotes.CountEvents(), 8);
    EXPECT_EQ(r.owned[1]->renderedNotes.CountEvents(), 16);
    EXPECT_TRUE(r.owned[2]->renderedNotes.IsEmpty());
    // A single instance brings the maximum down to its own number of slices. On a range, with
    // instances of different lengths, the maximum keeps its set-up value.
    EXPECT_EQ(c->rows.ItemAt(0).max, 100.0f);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 5u);
    // The order drawn for the range is stored in the formula row too.
    EXPECT_GT(c->CountEnvelopePoints(4), 0);
}

TEST(PhraseForm, RerhythmizeRepeatsFromItsSeed)
{
    auto c = Make(InitializeRerhythmizer);
    c->SetValue(0, 6.0f);
    c->rows.ItemAt(0).rnd = {0xDEADBEEFu, 0x12345u};
    std::vector<Span> results[2];
    // The same controller runs twice on equal input. The results can agree only if the first run
    // leaves the seed as it was.
    for (auto& result : results)
    {
        auto instance = MakeInstance(Run16(8));
        Apply(c.get(), instance.get());
        result = Spans(instance->renderedNotes);
        // Rhythm changes alter starts and lengths but keep the number of notes.
        EXPECT_EQ(instance->renderedNotes.CountEvents(), 8);
    }
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 0xDEADBEEFu);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s1, 0x12345u);

    // On a range the draws run on from instance to instance; both runs agree.
    std::vector<Span> ranged[2];
    for (auto& result : ranged)
    {
        Range r;
        r.Add(MakeInstance(Run16(8), 1024, 0));
        r.Add(MakeInstance(Run16(8), 1024, 1024));
        r.Apply(c.get());
        // The second instance is the telling one, since its result depends on how many draws the
        // first one used up.
        result = Spans(r.owned[1]->renderedNotes);
        // The first instance of a range starts from the stored seed, just like a single call, so
        // it must match the single result.
        EXPECT_EQ(Spans(r.owned[0]->renderedNotes), results[0]);
    }
    EXPECT_EQ(ranged[0], ranged[1]);

    // An unseeded controller is seeded once, then repeats.
    auto fresh = Make(InitializeRerhythmizer);
    auto a = MakeInstance(Run16(8));
    Apply(fresh.get(), a.get());
    const rnd_context seeded = fresh->rows.ItemAt(0).rnd;
    // Seeding sets `s0` to something other than 0, so the row counts as seeded from now on. The
    // seed itself isn't predictable, and the test only compares two runs with each other.
    EXPECT_NE(seeded.s0, 0u);
    auto b = MakeInstance(Run16(8));
    Apply(fresh.get(), b.get());
    EXPECT_EQ(Spans(a->renderedNotes), Spans(b->renderedNotes));
    EXPECT_EQ(fresh->rows.ItemAt(0).rnd.s1, seeded.s1);
}

TEST(PhraseForm, InsertConnectingNotesRepeatsFromItsSeed)
{
    auto c = Make(InitializeInsertConnectingNotes);
    c->SetValue(0, 3.0f);
    c->rows.ItemAt(0).rnd = {42, 4242};
    std::vector<Span> results[2];
    for (auto& result : results)
    {
        // Four notes of 512 ticks fill the phrase without a gap, so connecting notes have to find
        // room next to or within existing ones.
        auto instance = MakeInstance({{0, 512, 60}, {512, 512, 67}, {1024, 512, 64},
                                      {1536, 512, 72}},
                                     2048);
        Apply(c.get(), instance.get());
        result = Spans(instance->renderedNotes);
    }
    // Asks for at least one inserted note rather than an exact number.
    EXPECT_GT(results[0].size(), 4u);
    EXPECT_EQ(results[0], results[1]);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 42u);
    EXPECT_EQ(c->rows.ItemAt(0).rnd.s1, 4242u);

    struct Case
    {
        int item;
        int length;
    };
    // Items 0 to 4 halve the length each time, from 256 down to 16. Anything else, 5 included,
    // falls back to 256 and not to the nearest item.
    for (const Case& k : {Case{0, 256}, Case{1, 128}, Case{4, 16}, Case{5, 256}, Case{-1, 256},
                          Case{INT32_MAX, 256}})
        EXPECT_EQ(ConnectingNoteLength(k.item), k.length) << k.item;
}

// ---- Insert Connection To Next Phrase ----

TEST(PhraseForm, ConnectionToNextPhraseNeedsATarget)
{
    auto c = Make(InitializeInsertLeadInNotes);
    // An empty bag still differs from no bag: it gives the function something to read the scale
    // from, while leaving the target to the track.
    controller_parameters bag;
    // No track, no 'Xnot': nothing.
    auto alone = MakeInstance({{0, 1024}});
    Apply(c.get(), alone.get(), &bag);
    EXPECT_EQ(Spans(alone->renderedNotes), (std::vector<Span>{{0, 1024}}));

    // The last phrase of a track: nothing begins at its end.
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    // The unique_ptr lets go of the instance before the track takes it. The plain pointer is used
    // again further down, once a second phrase has been added.
    auto* first = MakeInstance({{0, 1024}}).release();
    ASSERT_TRUE(track.AddPhrase(first, 0));
    Apply(c.get(), first, &bag);
    EXPECT_EQ(Spans(first->renderedNotes), (std::vector<Span>{{0, 1024}}));

    // A following phrase gives the target.
    auto* second = MakeInstance({{0, 256, 67}}).release();
    ASSERT_TRUE(track.AddPhrase(second, 1024));
    // The second phrase starts at 1024, exactly where the first one ends, so its first note now
    // serves as the target.
    Apply(c.get(), first, &bag);
    EXPECT_EQ(first->renderedNotes.CountEvents(), 2);
    // "Note Length" is at its set-up value 1, an eighth of 128 ticks, and the single note ends
    // with the phrase.
    EXPECT_EQ(first->renderedNotes.EventAt(1).start, 1024 - 128);

    // 'Xnot' wins over the track; two notes for the double kinds.
    controller_parameters withTarget;
    withTarget.AddInt32(kXnot, 72);
    // Item 3 is "Double Note Approach", and item 2 of the length row is 1/16, or 64 ticks.
    c->SetValue(0, 3.0f);
    c->SetValue(1, 2.0f);
    // This instance has no track, so the target 72 can come only from the bag. Two notes of 64
    // take up 896 to 1024, and the long note is shortened to 896 to make room.
    auto targeted = MakeInstance({{0, 1024}});
    Apply(c.get(), targeted.get(), &withTarget);
    EXPECT_EQ(Spans(targeted->renderedNotes),
              (std::vector<Span>{{0, 896}, {896, 64}, {960, 64}}));

    // Without a bag there is no scale: the phrase stays.
    auto noBag = MakeInstance({{0, 1024}});
    Apply(c.get(), noBag.get(), nullptr);
    EXPECT_EQ(Spans(noBag->renderedNotes), (std::vector<Span>{{0, 1024}}));
}

// ---- Hostile row values ----

TEST(PhraseForm, HostileRowValuesNeverCrashOrHang)
{
    const float inf = std::numeric_limits<float>::infinity();
    // Apart from the plain out-of-range numbers, the list holds NaN, infinities and values too
    // large for int. 2147483648 is one above INT32_MAX. Casting such a value to int without a
    // check is undefined, so the work functions must limit it first.
    const float values[] = {std::nanf(""), inf, -inf, 3.0e38f, -3.0e38f, 2147483648.0f, -1.0f,
                            -300.0f, 1.0e6f};
    void (*inits[])(PhraseController*) = {
        InitializeDouble, InitializeTriple,       InitializeHMirror,
        InitializeVMirror, InitializeDelay,       InitializeRotate,
        InitializeSlicer,  InitializeRerhythmizer, InitializeInsertConnectingNotes,
        InitializeInsertLeadInNotes};
    controller_parameters bag;
    // A target pitch above 127, the highest MIDI note.
    bag.AddInt32(kXnot, 200);
    for (auto init : inits)
    {
        auto base = Make(init);
        SCOPED_TRACE(base->name.String());
        // Entries without the capability flag are run on single instances only, since they don't
        // expect a range in the instance argument.
        const bool trackCapable = (base->flags & PCF_TRACK_CAPABLE) != 0;
        for (float v : values)
        {
            // Each value is tried as a constant and as an envelope that runs from `v` to `-v`,
            // because the two are read in different ways.
            for (bool envelope : {false, true})
            {
                // A fresh controller for each combination, so that no seed, stored order or
                // lowered maximum carries over from the previous value.
                auto c = Make(init);
                for (int n = 0; n < c->CountRows(); n++)
                {
                    if (n == 4 && c->name == "Slice Phrase")
                        continue; // the formula row holds ticks, below
                    if (envelope)
                        SetEnvelope(c.get(), n, {{0, v}, {512, -v}});
                    else
                        c->SetValue(n, v);
                }
                if (c->name == "Slice Phrase")
                {
                    // The formula gets entries far below and above any real slice number, so using
                    // one as an index without a check would read outside the slices.
                    c->ClearControlPoints(4);
                    for (int entry : {INT32_MIN, -1, 0, 5000, INT32_MAX})
                        c->AddControlPointAsLast(4, entry, v, 0);
                    // Sets the edit marker so that these points are taken up as an edited order.
                    c->rows.ItemAt(4).rnd.s1 = 2;
                }
                // No notes, one note, and sixteen notes that reach to 2048, twice the phrase
                // length. The three share one controller, so the later lists also meet the state
                // left by the earlier ones.
                for (const std::vector<N>& notes :
                     {std::vector<N>{}, std::vector<N>{{0, 256}}, Run16(16)})
                {
                    auto instance = MakeInstance(notes);
                    Apply(c.get(), instance.get(), &bag);
                    // The limit is 16 * 100 + 64 = 1664 notes, which catches a run that keeps
                    // adding. The slice count goes up to 100 at set-up.
                    EXPECT_LE(instance->renderedNotes.CountEvents(), 16 * 100 + 64);
                    if (trackCapable)
                    {
                        Range r;
                        r.Add(MakeInstance(notes, 1024, 0));
                        // A phrase of length 0 that still has notes, placed right behind the first
                        // one.
                        r.Add(MakeInstance(notes, 0, 1024));
                        r.Apply(c.get());
                    }
                }
            }
        }
    }
}

TEST(PhraseForm, ZeroAndHugeLengthsDivideByNothing)
{
    void (*inits[])(PhraseController*) = {InitializeDouble, InitializeTriple, InitializeHMirror,
                                          InitializeDelay,  InitializeRotate, InitializeSlicer,
                                          InitializeRerhythmizer};
    for (auto init : inits)
    {
        auto c = Make(init);
        SCOPED_TRACE(c->name.String());
        // Sets only the first row, if there is one. Double and Triple have no rows, and for
        // others, such as Re-rhythmize with its maximum of 20, 100 is already too much.
        for (int n = 0; n < c->CountRows() && n < 1; n++)
            c->SetValue(n, 100.0f);
        // Zero and a negative length would break any division or modulo by the phrase length that
        // isn't guarded. 1 << 20 is 1048576 ticks, long enough to show up a loop or table that
        // grows with the length.
        for (int length : {0, -512, 1 << 20})
        {
            // The second note ends at INT32_MAX - 5, so moving it to the right even slightly
            // overflows 32-bit arithmetic. The third lies wholly before the phrase, from -300 to
            // -200.
            auto instance = MakeInstance({{0, 256}, {INT32_MAX - 10, 5}, {-300, 100}}, length);
            Apply(c.get(), instance.get());
            EXPECT_LE(instance->renderedNotes.CountEvents(), 3 * 100);
        }
    }
}
