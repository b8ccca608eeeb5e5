// Note selection and the note modificators: Remove Note, Double Note, Join
// Notes, Swap Chord Notes, Permute Chord Notes and Remove Short Notes, on
// single instances and on track ranges.
#include "NoteSelection.h"

#include "BasicChord.h"
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Song.h"
#include "SongFragment.h"
#include "TestSupport.h"
#include "Track.h"
#include "controller_parameters.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <iterator>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
// The script computes the random selections and permutations independently, so the tests compare
// draws and results with a second implementation instead of pinned numbers.
const std::string kReference = "BaseClasses/Variations/data/note_selection_ref.py";

// The defaults let a test name just what matters: {256} is an absolute note of 64 ticks at 256.
// Values are given by position, so {266, 100, 10} is start, length and offset, and the order of
// the fields must stay.
struct N
{
    int start;
    int length = 64;
    // Start minus offset is the grid start: 266 with offset 10 counts as 256 in the selections
    // that go by grid.
    int offset = 0;
    // Joining compares this pitch, while the chord note operations work on the value below.
    short rendered = 60;
    uint32_t flags = kNoteAbsolute;
    signed char value = 60;
};

// Notes are added in the order given, and several tests pass unsorted lists on purpose. The
// instance has no track, so a test that needs the song must set one. The length stays at 1024
// unless given, even where notes lie beyond it.
std::unique_ptr<PhraseInstance> MakeInstance(int position, const std::vector<N>& notes,
                                             int length = 1024)
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    instance->position = position;
    instance->length = length;
    for (const N& n : notes)
    {
        PhraseNoteEvent note(n.start, n.length, 60, 100);
        note.startOffset = n.offset;
        note.renderedNote = n.rendered;
        note.flags = n.flags;
        note.noteValue = n.value;
        instance->renderedNotes.AddEvent(note);
    }
    return instance;
}

// For a chord note the value is an index into the chord. The extra flags are for kNoteFromTop,
// where -1 stands for the highest note.
N ChordNote(int start, int index, uint32_t extra = 0)
{
    return {start, 64, 0, 60, kNoteChord | extra, static_cast<signed char>(index)};
}

using StartLength = std::vector<std::pair<int, int>>;

// Pairs come out in stored order, so comparing them also checks where an inserted note was placed.
StartLength Notes(const PhraseInstance& instance)
{
    StartLength out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
    {
        const PhraseNoteEvent& n = instance.renderedNotes.EventAt(i);
        out.emplace_back(n.start, n.length);
    }
    return out;
}

// Chord note operations change the value and leave start and length alone, so their tests compare
// these instead of the pairs from Notes.
std::vector<int> Indexes(const PhraseInstance& instance)
{
    std::vector<int> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).noteValue);
    return out;
}

std::vector<int> ToVector(const TArray<int>& a)
{
    return std::vector<int>(a.begin(), a.end());
}

// Takes the set-up function itself, so a test can run one body over several controllers.
std::unique_ptr<PhraseController> Make(void (*init)(PhraseController*))
{
    auto c = std::make_unique<PhraseController>();
    init(c.get());
    return c;
}

// The flag must be clear here, because the work function would otherwise take the instance pointer
// for a track_range. A null bag is allowed; the chord operations then assume a three-note chord.
void Apply(PhraseController* c, PhraseInstance* instance, controller_parameters* bag = nullptr)
{
    c->flags &= ~PCF_TRACK_CALL;
    c->Apply2(instance, bag);
}

// Apply2 takes just an instance pointer, so the range travels disguised as one and the flag says
// how to read it. It is set right before the call and cleared right after, so that a later direct
// call on an instance is not misread. The range lives on the stack and lasts for this call.
void RunRange(PhraseController* c, TList<PhraseInstance*>& phrases, int start, int end,
              Track* track = nullptr)
{
    track_range range;
    range.phrases = &phrases;
    range.track = track;
    range.start = start;
    range.end = end;
    c->flags |= PCF_TRACK_CALL;
    c->Apply2(AsInstanceArgument(&range), nullptr);
    c->flags &= ~PCF_TRACK_CALL;
}

// Writes start and offset of each note in the form the script takes: notes at 0 and 266 with
// offset 10 become "0:0,266:10".
std::string NoteArg(const PhraseInstance& instance)
{
    std::string out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
    {
        const PhraseNoteEvent& n = instance.renderedNotes.EventAt(i);
        out += (i ? "," : "") + std::to_string(n.start) + ":" + std::to_string(n.startOffset);
    }
    return out;
}

// One case of the reference: its "selected"/"table" values and "state" line.
struct RefCase
{
    std::vector<int> values;
    std::string state;
};

// Runs every case given (their arguments one after another) in one call.
std::vector<RefCase> Reference(const std::vector<std::string>& args)
{
    // One start of the interpreter serves the whole batch, which is why the tests collect their
    // arguments first and compare afterwards.
    const auto result = cantivo_test::RunPython(kReference, args);
    EXPECT_EQ(result.exitCode, 0) << result.output;
    std::istringstream in(result.output);
    std::vector<RefCase> cases;
    RefCase current;
    // A case spans several lines and ends at its "state" line. Values after the last such line are
    // dropped, which the callers notice by comparing the number of cases.
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        std::string head;
        words >> head;
        if (head == "state")
        {
            // The line is kept whole, with its leading word, because StateLine builds the same
            // text for the comparison.
            current.state = line;
            cases.push_back(current);
            // Without the reset the values of one case would run on into the next.
            current = RefCase();
            continue;
        }
        // The leading word has been read already, so the numbers after it are taken until the line
        // ends. A line without numbers adds nothing, which is how an empty selection reads.
        for (int v; words >> v;)
            current.values.push_back(v);
    }
    return cases;
}

// Both words are padded to 16 hex digits so that the texts can be compared directly. The result
// has 39 characters and fits the buffer with its end mark. The casts match the format on platforms
// where the 64-bit type is a plain long.
std::string StateLine(const rnd_context& r)
{
    char text[64];
    std::snprintf(text, sizeof text, "state %016llx %016llx",
                  static_cast<unsigned long long>(r.s0), static_cast<unsigned long long>(r.s1));
    return text;
}
} // namespace

// ---- Set-up ----

TEST(NoteSelection, SetUpsFillNameHelpFlagsCategoryAndRows)
{
    struct Row
    {
        const char* key;
        const char* label;
        int kind;
        const char* format;
        float min, max, value;
        uint64_t flags;
        const char* low;
        const char* mid;
        const char* high;
        const char* tooltip;
        int userInt;
    };
    // Remove Note and Double Note share these two tooltips, so a change in the wording has to
    // reach both set-ups.
    const char* sel =
        "Note selection\nThere are several ways\nnotes can be selected.";
    const char* par = "Index or time depending on the\nnote selection condition.";
    struct Entry
    {
        void (*init)(PhraseController*);
        const char* name;
        const char* help;
        uint32_t flags;
        int category;
        controller_work_function work;
        std::vector<Row> rows;
    };
    const Entry entries[] = {
        {InitializeRemoveNote, "Remove Note",
         "Removes note(s) from the phrase. Specify the\nselection criteria and parameter (note "
         "or time).",
         0x20001, 2, remove_note_generic_function,
         {{"selection",
           "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd "
           "beats|Random notes:|Random times:|Shortest note|Longest note|All shortest notes|All "
           "longest notes|Notes on whole beats|Notes between beats",
           3, "%.0f", 0, 14, 1, 0x101000081ull, "", "", "", sel, 100},
          {"parameter", "Value", 0, "%.0f", 0, 99, 0, 0x101000001ull, "0", "", "99", par, 100}}},
        {InitializeNoteDoubler, "Double Note",
         "Makes two notes of one. Specify the\nselection kind and parameter (note or time).",
         0x20001, 2, double_note_function,
         {{"selection",
           "Selection|All|Nth note:|Nth event:|Before time:|After time:|Even beats|Odd "
           "beats|Random note|Random time|Shortest note|Longest note|All shortest notes|All "
           "longest notes|Notes on whole beats|Notes between beats",
           3, "%.0f", 0, 14, 1, 0x101000081ull, "", "", "", sel, 100},
          {"parameter", "Parameter", 0, "%.0f", 0, 32, 0, 0x101000001ull, "0", "", "32", par,
           100}}},
        {InitializeNoteJoiner, "Join Notes",
         "Join notes in the phrase.\nNotes must have the same pitch.", 0x200041, 2,
         join_note_function,
         {{"inhibit", "Do not join notes at line boundaries", 2, "%.0f", 0, 1, 0, 0x101000001ull,
           "", "", "", "", 100},
          {"inhchrd", "Do not join notes at chord boundaries", 2, "%.0f", 0, 1, 0,
           0x101000001ull, "", "", "", "", 100},
          {"tolerance", "Tolerance", 0, "%.0f %%", 0, 100, 0, 0x301000001ull, "0", "", "1/4",
           "The maximum distance between notes (the end of the previous and beginning of next "
           "note) to be joined.",
           48}}},
        {InitializeNoteSwapper, "Swap Chord Notes",
         "Swaps two chord notes. Specify the\nselection kind. 'First' is the lowest note\nof the "
         "chord, 'Last' is the highest one.",
         0, 1, swap_chord_notes_function,
         {{"selection",
           "Selection|First-Second|First-Third|First-Last|Second-Third|Second-Last|Third-Last", 3,
           "%.0f", 0, 5, 0, 0x101000001ull, "", "", "", "Select the two chord notes to be swapped.",
           100}}},
        {InitializeNotePermuter, "Permute Chord Notes",
         "Randomly swaps chord notes.\nOnly chord relative notes are affected,\nscale relative or "
         "absolute notes are untouched.",
         0x20000, 1, permute_chord_notes_function,
         {{"unused", "Selection|All", 3, "%.0f", 0, 1, 0, 0x100000041ull, "", "", "",
           "Unused parameter.", 100}}},
        {InitializeRemoveShortNotes, "Remove Short Notes",
         "Removes too short notes from the phrase.\nYou can specify the minimum length from zero "
         "to 1/8th note.",
         0x20001, 2, remove_short_notes_function,
         {{"length", "Min.Length", 0, "%.0f/1024", 0, 128, 0, 0x101000001ull, "0", "1/16", "1/8",
           "Minimum note length in 1/1024 increments.\n(1/8th = 128/1024)", 100},
          {"removesh", "Remove Shortest Note At Identical Position", 2, "%.0f", 0, 1, 0,
           0x101000001ull, "", "", "", "", 100}}},
    };
    // Each entry is checked in full, texts included. A row's position matters as much as its key,
    // because other tests here address rows by index.
    for (const Entry& e : entries)
    {
        SCOPED_TRACE(e.name);
        auto c = Make(e.init);
        EXPECT_STREQ(c->name.String(), e.name);
        EXPECT_STREQ(c->help.String(), e.help);
        EXPECT_EQ(c->flags, e.flags);
        EXPECT_EQ(c->category, e.category);
        EXPECT_EQ(c->work, e.work);
        // This must stop the test on a mismatch, since the loop below reads the controller's rows
        // up to the expected count.
        ASSERT_EQ(c->CountRows(), static_cast<int>(e.rows.size()));
        for (size_t i = 0; i < e.rows.size(); i++)
        {
            const Row& w = e.rows[i];
            const phrase_control& r = c->rows.ItemAt(static_cast<int>(i));
            SCOPED_TRACE(w.key);
            EXPECT_STREQ(r.key.String(), w.key);
            EXPECT_STREQ(r.label.String(), w.label);
            EXPECT_EQ(r.kind, w.kind);
            EXPECT_STREQ(r.format.String(), w.format);
            EXPECT_EQ(r.min, w.min);
            EXPECT_EQ(r.max, w.max);
            EXPECT_EQ(r.value, w.value);
            EXPECT_EQ(r.flags, w.flags);
            EXPECT_STREQ(r.low_text.String(), w.low);
            EXPECT_STREQ(r.mid_text.String(), w.mid);
            EXPECT_STREQ(r.high_text.String(), w.high);
            EXPECT_STREQ(r.tooltip.String(), w.tooltip);
            EXPECT_EQ(r.user_int, w.userInt);
            EXPECT_EQ(r.rnd.s0, 0u); // seeded on first use
        }
        // A second set-up on the same controller states the rows afresh.
        e.init(c.get());
        EXPECT_EQ(c->CountRows(), static_cast<int>(e.rows.size()));
    }
}

// ---- GetEvents ----

TEST(NoteSelection, GetEventsKinds)
{
    // start, length, start offset
    auto instance = MakeInstance(0, {{0, 128},
                                     {256, 64},
                                     {266, 100, 10}, // grid 256
                                     {512, 256},
                                     {512, 64},
                                     {700, 300},
                                     {1024, 64}});
    struct Case
    {
        // The kind is the index in the selection menu; 15 and 16 lie past its last entry. What p
        // means depends on the kind: an index, a number of beats or ticks, or nothing.
        int kind;
        int p;
        // Indexes into the list, in ascending order for these kinds.
        std::vector<int> want;
    };
    // A negative index counts from the end: -1 is 7 - 1 = 6, while -8 lands before the first note
    // and selects nothing. Kind 2 counts distinct grid starts (0, 256, 512, 700, 1024), so event 1
    // holds two notes. Kinds 5 and 6 want a grid start exactly on a beat, which leaves 700 out of
    // both. Kinds 9 and 10 take the first of equal lengths, and 15 takes notes strictly shorter
    // than p.
    const Case cases[] = {
        {0, 0, {0, 1, 2, 3, 4, 5, 6}},
        {1, 0, {0}},
        {1, -1, {6}},
        {1, 6, {6}},
        {1, 7, {}},
        {1, -8, {}},
        {1, std::numeric_limits<int>::min(), {}},
        {2, 1, {1, 2}}, // grid start 256
        {2, -1, {6}},
        {2, 9, {}},
        {3, 2, {0, 1, 2}}, // 512 is neither before nor after 2 beats
        {4, 2, {5, 6}},
        {3, std::numeric_limits<int>::max(), {0, 1, 2, 3, 4, 5, 6}},
        {4, std::numeric_limits<int>::min(), {0, 1, 2, 3, 4, 5, 6}},
        {5, 0, {0, 3, 4, 6}},
        {6, 0, {1, 2}},
        {9, 0, {1}},
        {10, 0, {5}},
        {11, 0, {1, 4, 6}},
        {12, 0, {5}},
        {13, 0, {0, 1, 2, 3, 4, 6}},
        {14, 0, {5}},
        {15, 100, {1, 4, 6}},
        {15, 64, {}},
        {16, 0, {4}}, // the run at 512; 256 and 266 start apart
        {7, 0, {}},
        {7, -3, {}},
        {8, 0, {}},
        {17, 0, {}},
        {-1, 0, {}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << "kind " << k.kind << " p " << k.p);
        TArray<int> out;
        out.AddItem(99); // appended to, never cleared
        rnd_context rnd{1, 2};
        // The return value counts what this call added and not what the array holds: kind 0
        // returns 7 while the array ends up with 8 entries.
        EXPECT_EQ(GetEvents(instance.get(), k.kind, k.p, out, false, &rnd),
                  static_cast<int>(k.want.size()));
        std::vector<int> want{99};
        want.insert(want.end(), k.want.begin(), k.want.end());
        EXPECT_EQ(ToVector(out), want);
    }

    // Song time moves the beat grid of kinds 5 and 6 only.
    instance->position = 256;
    // At position 256 the first note lies at 256, an odd beat, and the second at 512, an even one.
    // Note 2 is now in neither list, because 256 + 266 = 522 is off the beat and its offset is not
    // taken out here. The generator may be null, as these kinds draw nothing.
    TArray<int> even, odd, whole;
    GetEvents(instance.get(), 5, 0, even, true, nullptr);
    GetEvents(instance.get(), 6, 0, odd, true, nullptr);
    GetEvents(instance.get(), 13, 0, whole, true, nullptr);
    EXPECT_EQ(ToVector(even), (std::vector<int>{1}));
    EXPECT_EQ(ToVector(odd), (std::vector<int>{0, 3, 4, 6}));
    EXPECT_EQ(ToVector(whole), (std::vector<int>{0, 1, 2, 3, 4, 6}));

    // Negative ticks take the low bits: -512 is an even beat, -256 an odd one.
    auto negative = MakeInstance(0, {{-512}, {-256}});
    TArray<int> negEven, negOdd;
    GetEvents(negative.get(), 5, 0, negEven, false, nullptr);
    GetEvents(negative.get(), 6, 0, negOdd, false, nullptr);
    EXPECT_EQ(ToVector(negEven), (std::vector<int>{0}));
    EXPECT_EQ(ToVector(negOdd), (std::vector<int>{1}));

    // An empty list and a null instance select nothing, whatever the kind.
    auto empty = MakeInstance(0, {});
    // The loop goes one step past the known kinds at both ends, so unknown kinds meet the empty
    // list and the null instance too.
    for (int kind = -1; kind <= 17; kind++)
    {
        TArray<int> out;
        EXPECT_EQ(GetEvents(empty.get(), kind, 1, out, false, nullptr), 0);
        EXPECT_EQ(GetEvents(nullptr, kind, 1, out, true, nullptr), 0);
        EXPECT_TRUE(out.IsEmpty());
    }
}

TEST(NoteSelection, RandomKindsMatchReferenceAndRepeat)
{
    // Two notes reach the case in which Permute swaps without a draw. The longer phrase has 11
    // notes on 8 distinct grid starts, so counts of 11 and 50 notes and of 9 times reach or pass
    // what is there to choose from.
    auto two = MakeInstance(0, {{0}, {256}});
    auto phrase = MakeInstance(0, {{0}, {0}, {256}, {266, 64, 10}, {512}, {768}, {900}, {1024},
                                   {1024}, {1280}, {1536}});
    struct Case
    {
        PhraseInstance* instance;
        int kind;
        int p;
    };
    const Case cases[] = {
        {two.get(), 7, 3}, {two.get(), 7, 1}, {two.get(), 8, 5}, {phrase.get(), 7, 1},
        {phrase.get(), 7, 4}, {phrase.get(), 7, 11}, {phrase.get(), 7, 50},
        {phrase.get(), 8, 1}, {phrase.get(), 8, 3}, {phrase.get(), 8, 9},
    };
    const std::pair<uint64_t, uint64_t> seeds[] = {
        {0x0123456789abcdefull, 0x0fedcba987654321ull}, {1, 2}, {0xdeadbeefull, 77}};
    // Arguments and results are filled in the same order, seeds outside and cases inside. Entry i
    // therefore belongs to seed i / 10 and case i % 10, which the trace below relies on.
    std::vector<std::string> args;
    std::vector<std::pair<std::vector<int>, std::string>> got;
    for (const auto& seed : seeds)
    {
        for (const Case& k : cases)
        {
            // A new generator for each case keeps the cases independent, so one extra draw shows
            // up in its own case alone.
            rnd_context rnd{seed.first, seed.second};
            TArray<int> out;
            GetEvents(k.instance, k.kind, k.p, out, false, &rnd);
            got.emplace_back(ToVector(out), StateLine(rnd));
            args.insert(args.end(), {"events", std::to_string(seed.first),
                                     std::to_string(seed.second), std::to_string(k.kind),
                                     std::to_string(k.p), NoteArg(*k.instance)});
        }
    }
    const std::vector<RefCase> ref = Reference(args);
    // The comparison indexes both vectors, so a different count has to stop the test here.
    ASSERT_EQ(ref.size(), got.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        SCOPED_TRACE(testing::Message() << "case " << i << " (seed " << i / std::size(cases)
                                        << ", kind " << cases[i % std::size(cases)].kind << ")");
        EXPECT_EQ(got[i].first, ref[i].values);
        EXPECT_EQ(got[i].second, ref[i].state); // as many draws as the reference
    }

    // Three random notes of two are both notes; one is exactly one.
    rnd_context rnd{5, 6};
    TArray<int> both, one;
    GetEvents(two.get(), 7, 3, both, false, &rnd);
    GetEvents(two.get(), 7, 1, one, false, &rnd);
    // The random kinds promise which notes are chosen but no particular order, so the order is
    // removed before comparing.
    std::vector<int> sorted = ToVector(both);
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1}));
    EXPECT_EQ(one.CountItems(), 1);
}

TEST(NoteSelection, PermuteSwapsPairsWithoutDrawAndDrawsOncePerItem)
{
    // The sizes cover each path: 0 and 1 have nothing to move, 2 is swapped, and 3 and 7 are
    // shuffled with draws.
    for (int n : {0, 1, 2, 3, 7})
    {
        SCOPED_TRACE(n);
        TArray<int> a;
        for (int i = 0; i < n; i++)
            a.AddItem(i);
        rnd_context rnd{11, 12};
        // A twin with the same seed is advanced by the expected number of draws. Equal states at
        // the end prove the count without looking inside Permute. A different count would shift
        // later draws from the same generator and change their results.
        rnd_context expected{11, 12};
        a.Permute(&rnd);
        if (n >= 3)
            for (int i = 0; i < n; i++)
                expected.GetFloat();
        EXPECT_EQ(rnd.s0, expected.s0);
        EXPECT_EQ(rnd.s1, expected.s1);
        std::vector<int> got = ToVector(a);
        if (n == 2)
        {
            EXPECT_EQ(got, (std::vector<int>{1, 0}));
        }
        // Sorted, the array must again read 0 to n - 1, so no item was lost or doubled.
        std::sort(got.begin(), got.end());
        for (int i = 0; i < n; i++)
            EXPECT_EQ(got[static_cast<size_t>(i)], i);
    }
}

// ---- Remove Note ----

TEST(NoteSelection, RemoveNoteDefaultsRemoveTheFirstNote)
{
    // The set-up leaves the selection at 1, the note by index, and the parameter at 0, which is
    // the first note.
    auto c = Make(InitializeRemoveNote);
    auto instance = MakeInstance(0, {{0}, {256}, {512}});
    Apply(c.get(), instance.get());
    EXPECT_EQ(Notes(*instance), (StartLength{{256, 64}, {512, 64}}));

    c->SetValue("selection", 1);
    // Counted from the end of what is left: of the notes at 256 and 512, -1 takes the one at 512.
    c->SetValue("parameter", -1);
    Apply(c.get(), instance.get());
    EXPECT_EQ(Notes(*instance), (StartLength{{256, 64}}));

    auto empty = MakeInstance(0, {});
    Apply(c.get(), empty.get());
    EXPECT_TRUE(empty->renderedNotes.IsEmpty());
}

TEST(NoteSelection, RandomRemovalRepeatsFromTheSeedWithoutAdvancingIt)
{
    // Both operations choose their notes through the same selection and keep the seed in row 0, so
    // both owe the same repeatability.
    for (auto init : {InitializeRemoveNote, InitializeNoteDoubler})
    {
        auto c = Make(init);
        c->SetValue("selection", 7);
        c->SetValue("parameter", 3);
        // A first word other than zero marks the row as seeded; zero would make the operation pick
        // a seed of its own.
        c->rows.ItemAt(0).rnd = rnd_context{0x1234, 0x5678};
        std::vector<StartLength> results;
        for (int run = 0; run < 3; run++)
        {
            // The list is rebuilt for each run because the operation changes it; with a used list
            // the runs would have different notes to choose from.
            auto instance = MakeInstance(0, {{0}, {128}, {256}, {384}, {512}, {640}, {768}});
            Apply(c.get(), instance.get());
            results.push_back(Notes(*instance));
        }
        EXPECT_EQ(results[0], results[1]);
        EXPECT_EQ(results[0], results[2]);
        // The row's state must come out as it went in. If a run advanced it, the next one would
        // choose other notes and the same song would not play the same twice.
        EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, 0x1234u);
        EXPECT_EQ(c->rows.ItemAt(0).rnd.s1, 0x5678u);
        // An unseeded row gets a seed once and then keeps it.
        c->rows.ItemAt(0).rnd = rnd_context{0, 0};
        auto instance = MakeInstance(0, {{0}, {128}, {256}});
        Apply(c.get(), instance.get());
        // This is a copy, so the comparison below still holds the state from before the second
        // run.
        const rnd_context seeded = c->rows.ItemAt(0).rnd;
        EXPECT_NE(seeded.s0, 0u);
        Apply(c.get(), instance.get());
        EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, seeded.s0);
    }
}

TEST(NoteSelection, RemoveNoteOnTrackRangeUsesSongTimeAndWalksTheRange)
{
    // The set-up is made once and serves both ranges; the second part replaces the fixed selection
    // with an envelope.
    auto c = Make(InitializeRemoveNote);
    c->SetValue("selection", 5); // even beats
    auto before = MakeInstance(0, {{0}, {256}});      // ends before the range
    auto first = MakeInstance(1280, {{0}, {256}});    // song ticks 1280, 1536
    auto second = MakeInstance(2048, {{0}, {256}});   // 2048, 2304
    auto after = MakeInstance(4096, {{0}, {256}});    // at the range end
    TList<PhraseInstance*> phrases;
    for (auto* p : {before.get(), first.get(), second.get(), after.get()})
        phrases.AddItem(p);
    // The first instance ends at 1024, before 1100, and the last begins at the excluded end 4096,
    // so both stay whole.
    RunRange(c.get(), phrases, 1100, 4096);
    EXPECT_EQ(Notes(*before), (StartLength{{0, 64}, {256, 64}}));
    // Here 1280 is beat 5 and 1536 beat 6, so the second note goes. At position 2048 the same
    // pattern loses its first note instead. Phrase time would treat both instances alike.
    EXPECT_EQ(Notes(*first), (StartLength{{0, 64}}));   // 1536 is an even beat
    EXPECT_EQ(Notes(*second), (StartLength{{256, 64}})); // 2048 is
    EXPECT_EQ(Notes(*after), (StartLength{{0, 64}, {256, 64}}));

    // Rows are read at each instance's position: odd beats at 2048.
    c->rows.ItemAt(0).EnableEnvelope(true);
    // The first instance reads even beats at 1280 and loses its note at 1536. The second reads odd
    // beats at 2048 and loses the one at 2304. With a single reading for the whole range they
    // would end up different.
    c->AddControlPoint(0, 1280, 5);
    c->AddControlPoint(0, 2048, 6);
    auto third = MakeInstance(1280, {{0}, {256}});
    auto fourth = MakeInstance(2048, {{0}, {256}});
    TList<PhraseInstance*> enveloped;
    enveloped.AddItem(third.get());
    enveloped.AddItem(fourth.get());
    RunRange(c.get(), enveloped, 0, 4096);
    EXPECT_EQ(Notes(*third), (StartLength{{0, 64}}));
    EXPECT_EQ(Notes(*fourth), (StartLength{{0, 64}}));
}

// ---- Double Note ----

TEST(NoteSelection, DoubleNoteHalvesSelectedNotes)
{
    // One controller serves all the lists below, since with everything selected nothing depends on
    // a seed or on an earlier run.
    auto c = Make(InitializeNoteDoubler);
    c->SetValue("selection", 0);
    auto instance = MakeInstance(0, {{0, 256}, {256, 255}, {512, 1}});
    Apply(c.get(), instance.get());
    // The half is rounded down and given to both notes, so 255 becomes twice 127 and one tick is
    // lost. A note of one tick becomes two of length zero, and neither is dropped.
    EXPECT_EQ(Notes(*instance),
              (StartLength{{0, 128}, {128, 128}, {256, 127}, {383, 127}, {512, 0}, {512, 0}}));

    // A long first note's copy sorts after a later note's start.
    auto overlap = MakeInstance(0, {{0, 1024}, {256, 64}});
    Apply(c.get(), overlap.get());
    EXPECT_EQ(Notes(*overlap), (StartLength{{0, 512}, {256, 32}, {288, 32}, {512, 512}}));

    // Out of order: the second note's copy goes in front of the first, which
    // must still be the one split next.
    auto unsorted = MakeInstance(0, {{600, 64}, {0, 100}});
    Apply(c.get(), unsorted.get());
    // The order of the result is left open for unsorted input; what counts is that each note was
    // split exactly once.
    StartLength got = Notes(*unsorted);
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got, (StartLength{{0, 50}, {50, 50}, {600, 32}, {632, 32}}));

    // A copy whose start saturates at the last tick is still inserted.
    const int last = std::numeric_limits<int>::max();
    auto edge = MakeInstance(0, {{0, 8}, {last - 1, 4}});
    // Half of 4 is 2, and last - 1 + 2 would pass the largest int by one, so the copy starts at
    // the last tick instead of wrapping to a negative one.
    Apply(c.get(), edge.get());
    EXPECT_EQ(Notes(*edge), (StartLength{{0, 4}, {4, 4}, {last - 1, 2}, {last, 2}}));

    auto empty = MakeInstance(0, {});
    Apply(c.get(), empty.get());
    EXPECT_TRUE(empty->renderedNotes.IsEmpty());
}

TEST(NoteSelection, DoubleNoteOnTrackRangeSkipsNotesOutsideTheRange)
{
    auto c = Make(InitializeNoteDoubler);
    c->SetValue("selection", 0);
    // Song ticks 1000, 1100, 1300: the first lies before the range.
    auto inside = MakeInstance(1000, {{0, 64}, {100, 64}, {300, 64}});
    TList<PhraseInstance*> phrases;
    phrases.AddItem(inside.get());
    // The first note sounds until 1064, inside the range, yet stays whole: its start decides. The
    // instance itself begins before the range and still takes part because it reaches into it.
    RunRange(c.get(), phrases, 1050, 2000);
    EXPECT_EQ(Notes(*inside), (StartLength{{0, 64}, {100, 32}, {132, 32}, {300, 32}, {332, 32}}));

    // A selection straddling the range's end: the notes at or after it
    // (song ticks 2000 and 2500) stay whole, the earlier ones are split.
    auto crossing = MakeInstance(1000, {{0, 64}, {100, 64}, {1000, 64}, {1500, 64}});
    TList<PhraseInstance*> second;
    second.AddItem(crossing.get());
    // This range begins before the instance, so just its end cuts into the selection. The note at
    // song tick 2000 shows that the end is excluded.
    RunRange(c.get(), second, 900, 2000);
    EXPECT_EQ(Notes(*crossing),
              (StartLength{{0, 32}, {32, 32}, {100, 32}, {132, 32}, {1000, 64}, {1500, 64}}));
}

// ---- Join Notes ----

TEST(NoteSelection, JoinNotesToleranceAndSwitchesOnAnInstance)
{
    auto c = Make(InitializeNoteJoiner);
    struct Case
    {
        float tolerance;
        int gap;
        bool joined;
    };
    // 100 percent stands for 256 ticks, so 50 percent bridges a gap of 128 and not 129. At 99.9
    // percent the limit is about 255.7, and a gap of 256 stays open.
    const Case cases[] = {{0, 0, true},     {0, 1, false},     {50, 128, true},
                          {50, 129, false}, {100, 256, true},  {100, 257, false},
                          {99.9f, 256, false}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.tolerance << "% gap " << k.gap);
        c->SetValue("tolerance", k.tolerance);
        // The gap is measured from the end of the first note, at 256, to the start of the second.
        auto instance = MakeInstance(0, {{0, 256}, {256 + k.gap, 256}});
        Apply(c.get(), instance.get());
        EXPECT_EQ(instance->renderedNotes.CountEvents(), k.joined ? 1 : 2);
    }

    // Line mode is read only on track ranges.
    c->SetValue("tolerance", 0);
    c->SetValue("inhibit", 1);
    auto lines = MakeInstance(0, {{0, 512}, {512, 512}});
    // The two notes meet at tick 512 of a direct call. They join although the line switch is on.
    Apply(c.get(), lines.get());
    EXPECT_EQ(Notes(*lines), (StartLength{{0, 1024}}));

    // Chord mode keeps notes apart at the bag's chord starts.
    c->SetValue("inhibit", 0);
    c->SetValue("inhchrd", 1);
    controller_parameters bag;
    // Chord starts are in song time. From position 1024 the notes lie at 1024, 1280 and 1536, so
    // the chord at 1536 separates the last two while the first two join into 0 to 512.
    for (int start : {0, 1536, 2048})
    {
        auto* chord = new BasicChord();
        chord->SetTo("Major", 0, 4, 7);
        chord->position = start;
        chord->length = 512;
        bag.AddChord(chord);
    }
    auto chords = MakeInstance(1024, {{0, 256}, {256, 256}, {512, 512}});
    Apply(c.get(), chords.get(), &bag);
    EXPECT_EQ(Notes(*chords), (StartLength{{0, 512}, {512, 512}}));
}

namespace
{
// Lines at 0 and 1024; chords at 0, 512 and 1024.
class NoteSelectionJoinSong : public ::testing::Test
{
protected:
    // The tree is root, part, lines and chords. The chords are the only fragments given a length
    // here; the lines get their places from them.
    void SetUp() override
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->signature = Signature(4, 4);
        auto* part = new SongFragment();
        root->AddChild(part);
        // Each inner list is one line: two chords of 512 ticks, then one of 1024.
        for (std::vector<int> chords : {std::vector<int>{512, 512}, std::vector<int>{1024}})
        {
            auto* line = new SongFragment();
            part->AddChild(line);
            for (int length : chords)
            {
                auto* chord = new SongFragment();
                chord->length = length;
                chord->chord.SetTo("Major", 0, 4, 7);
                line->AddChild(chord);
            }
        }
        // The structure has to be marked as changed before Consolidate, and both must follow the
        // last AddChild, so that the positions include each fragment.
        song.MakeStructureDirty();
        song.Consolidate();
        track = std::make_unique<Track>(kTrackInstrument, 1, nullptr, &song, false);
    }

    // The track is the way from an instance to its song. Without it the join finds no lines or
    // chords and treats nothing as a boundary.
    std::unique_ptr<PhraseInstance> Place(int position, const std::vector<N>& notes)
    {
        auto instance = MakeInstance(position, notes);
        instance->track = track.get();
        return instance;
    }

    // The track holds a pointer to the song. Members are destroyed in reverse order, so the track
    // goes first and the song must stay declared above it.
    Song song;
    std::unique_ptr<Track> track;
};
} // namespace

TEST_F(NoteSelectionJoinSong, JoinNotesOnTrackRangeStopsAtLinesAndChords)
{
    // Checks the fixture first: if the second line did not begin at 1024, the cases below would
    // test something else. The null check has to come first because the next line dereferences the
    // result.
    ASSERT_NE(song.LocateFragmentByTime(1024, 2), nullptr);
    ASSERT_EQ(song.LocateFragmentByTime(1024, 2)->position, 1024);
    auto c = Make(InitializeNoteJoiner);
    struct Case
    {
        int inhibit;
        int chords;
        StartLength first;
        StartLength second;
    };
    // A note 0..512 and 512..1024 in the first instance, 0..256 in the
    // second at 1024 (song ticks 1024..1280).
    const Case cases[] = {
        {0, 0, {{0, 1280}}, {}},
        {1, 0, {{0, 1024}}, {{0, 256}}},
        {0, 1, {{0, 512}, {512, 512}}, {{0, 256}}},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.inhibit << k.chords);
        // All three rows are set for each case, because the controller is shared and would carry
        // over the previous switches.
        c->SetValue("inhibit", static_cast<float>(k.inhibit));
        c->SetValue("inhchrd", static_cast<float>(k.chords));
        c->SetValue("tolerance", 100); // not used on ranges
        auto first = Place(0, {{0, 512}, {512, 512}});
        auto second = Place(1024, {{0, 256}});
        TList<PhraseInstance*> phrases;
        phrases.AddItem(first.get());
        phrases.AddItem(second.get());
        RunRange(c.get(), phrases, 5000, 6000); // no range tests
        EXPECT_EQ(Notes(*first), k.first);
        EXPECT_EQ(Notes(*second), k.second);
    }
}

TEST(NoteSelection, JoinNotesOnTrackRangeNeedsTouchingEqualSoundingNotes)
{
    auto c = Make(InitializeNoteJoiner);
    // On a direct call this would bridge 256 ticks; on a range even one tick must stay open.
    c->SetValue("tolerance", 100);
    c->SetValue("inhibit", 1); // no song: no boundary
    auto first = MakeInstance(0, {{0, 256, 0, 60},
                                  {256, 256, 0, 62},    // other pitch
                                  {200, 100, 0, 60},    // overlaps: absorbed
                                  {600, 64, 0, -1000},  // no sounding note
                                  {664, 64, 0, -1000},
                                  {1000, 24, 0, 64}});
    // Positions count from 1024, so the first note here starts exactly where the last one of the
    // first instance ends, at 1000 + 24.
    auto second = MakeInstance(1024, {{0, 100, 0, 64}, {101, 50, 0, 64}, {0, 10, 0, 60}});
    TList<PhraseInstance*> phrases;
    phrases.AddItem(first.get());
    phrases.AddItem(second.get());
    RunRange(c.get(), phrases, 0, 0);
    // The overlapping note ends at 300 and stretches the first note to it, past the note of
    // another pitch in between. The two notes at -1000 touch but have no pitch to compare. The
    // last note runs on into the second instance and grows from 24 to 124 ticks.
    EXPECT_EQ(Notes(*first),
              (StartLength{{0, 300}, {256, 256}, {600, 64}, {664, 64}, {1000, 124}}));
    // The gap of one tick is not bridged; the note on 60 did not touch.
    EXPECT_EQ(Notes(*second), (StartLength{{101, 50}, {0, 10}}));
}

// ---- Swap Chord Notes ----

TEST(NoteSelection, SwapChordNotesPairs)
{
    auto c = Make(InitializeNoteSwapper);
    struct Case
    {
        float v;
        std::vector<int> want; // indexes of chord notes 0, 1, 2, 3
    };
    // Under a three-note chord "last" is index 2.
    const Case cases[] = {{0, {1, 0, 2, 3}},  {1, {2, 1, 0, 3}},  {3, {0, 2, 1, 3}},
                          {17, {1, 0, 2, 3}}, {-3, {1, 0, 2, 3}}, {NAN, {1, 0, 2, 3}},
                          {2, {-1, 1, 0, 3}}, {4, {0, -1, 1, 3}}, {5, {0, 1, -1, 3}}};
    // Choice 1 exchanges indexes 0 and 2, giving 2, 1, 0. Choices with "last" write -1 for a note
    // that becomes the highest, so choice 2 gives -1, 1, 0. Index 3 lies outside a three-note
    // chord and is left alone. Values out of the menu, and NaN, act like choice 0.
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.v);
        c->SetValue(0, k.v);
        // All six notes share a start, so just their kind and index can decide which ones change.
        auto instance = MakeInstance(0, {ChordNote(0, 0), ChordNote(0, 1), ChordNote(0, 2),
                                         ChordNote(0, 3), N{0, 64, 0, 60, kNoteScale, 0},
                                         N{0, 64, 0, 60, kNoteAbsolute, 1}});
        Apply(c.get(), instance.get());
        std::vector<int> want = k.want;
        want.push_back(0); // scale and absolute notes stay
        want.push_back(1);
        EXPECT_EQ(Indexes(*instance), want);
    }

    // First-Last turns index 0 into the top note and back again.
    c->SetValue(0, 2);
    auto instance = MakeInstance(0, {ChordNote(0, 0)});
    Apply(c.get(), instance.get());
    // The value -1 means the top note just together with the flag, so both must change together,
    // and both must be restored on the way back.
    EXPECT_EQ(instance->renderedNotes.EventAt(0).noteValue, -1);
    EXPECT_EQ(instance->renderedNotes.EventAt(0).flags, kNoteChord | kNoteFromTop);
    Apply(c.get(), instance.get());
    EXPECT_EQ(instance->renderedNotes.EventAt(0).noteValue, 0);
    EXPECT_EQ(instance->renderedNotes.EventAt(0).flags, kNoteChord);

    // Under a four-note chord of the bag, index 3 is the last.
    controller_parameters bag;
    auto* chord = new BasicChord();
    chord->SetTo("Maj7", 0, 4, 7, 11);
    bag.AddChord(chord);
    // The expected values below hold for four notes alone, so a chord built otherwise should fail
    // here and not there.
    ASSERT_EQ(bag.GetChord(0)->noteCount, 4);
    auto four = MakeInstance(0, {ChordNote(0, 2), ChordNote(0, 3)});
    Apply(c.get(), four.get(), &bag);
    // Index 3 is the top note now and becomes 0, while index 2, the last of a three-note chord,
    // keeps its place.
    EXPECT_EQ(Indexes(*four), (std::vector<int>{2, 0}));
}

// ---- Permute Chord Notes ----

TEST(NoteSelection, PermuteChordNotesMatchesReferenceAndRepeats)
{
    auto c = Make(InitializeNotePermuter);
    const std::pair<uint64_t, uint64_t> seeds[] = {
        {1, 2}, {0x0123456789abcdefull, 0x0fedcba987654321ull}, {0xdeadbeefull, 77}, {9, 9}};
    std::vector<std::string> args;
    std::vector<std::vector<int>> got;
    // The sizes run from a single note to a full twelve. The chord gets just its note count, as
    // the permutation needs no pitches.
    for (int n : {1, 3, 4, 7, 12})
    {
        for (const auto& seed : seeds)
        {
            SCOPED_TRACE(testing::Message() << "n " << n << " seed " << seed.first);
            controller_parameters bag;
            auto* chord = new BasicChord();
            chord->noteCount = n;
            bag.AddChord(chord);
            // The seed goes in before each run. It has to be nonzero, or the operation would pick
            // its own and the script could not follow.
            c->rows.ItemAt(0).rnd = rnd_context{seed.first, seed.second};
            std::vector<N> notes;
            // One note for each index 0 to 11 makes the result readable as the permutation table
            // itself.
            for (int i = 0; i < 12; i++)
                notes.push_back(ChordNote(i * 64, i));
            notes.push_back(ChordNote(900, 12));               // outside the table
            notes.push_back(ChordNote(901, -2));               // negative
            notes.push_back(ChordNote(902, -1, kNoteFromTop)); // counted from the top
            notes.push_back(N{903, 64, 0, 60, kNoteScale, 0});
            auto instance = MakeInstance(0, notes);
            Apply(c.get(), instance.get(), &bag);
            got.push_back(Indexes(*instance));
            args.insert(args.end(), {"permute", std::to_string(seed.first),
                                     std::to_string(seed.second), std::to_string(n)});
            // Never the identity; the stored seed never advances; a rerun repeats.
            std::vector<int> identity(12);
            for (int i = 0; i < 12; i++)
                identity[static_cast<size_t>(i)] = i;
            // A permutation that left everything in place would look as if the operation had done
            // nothing, so the result must differ for each size and seed.
            EXPECT_NE(std::vector<int>(got.back().begin(), got.back().begin() + 12), identity);
            EXPECT_EQ(c->rows.ItemAt(0).rnd.s0, seed.first);
            EXPECT_EQ(c->rows.ItemAt(0).rnd.s1, seed.second);
            // The rerun starts from a new list, since permuting the changed one would apply the
            // table twice.
            auto again = MakeInstance(0, notes);
            Apply(c.get(), again.get(), &bag);
            EXPECT_EQ(Indexes(*again), got.back());
        }
    }
    const std::vector<RefCase> ref = Reference(args);
    ASSERT_EQ(ref.size(), got.size());
    for (size_t i = 0; i < got.size(); i++)
    {
        SCOPED_TRACE(i);
        std::vector<int> want = ref[i].values;
        // The script returns the twelve table values; the four extra notes are appended with the
        // values they were made with.
        want.insert(want.end(), {12, -2, -1, 0}); // untouched
        EXPECT_EQ(got[i], want);
    }

    // Without a bag a three-note chord: index 3 keeps its place.
    auto instance = MakeInstance(0, {ChordNote(0, 0), ChordNote(0, 1), ChordNote(0, 2),
                                     ChordNote(0, 3)});
    // The row still holds the loop's last seed, 9 and 9, so this run is repeatable too.
    Apply(c.get(), instance.get());
    const std::vector<int> plain = Indexes(*instance);
    EXPECT_EQ(plain[3], 3);
    // The first three must differ from their old order, which rules out that the missing bag
    // simply switched the operation off.
    EXPECT_NE(std::vector<int>(plain.begin(), plain.begin() + 3), (std::vector<int>{0, 1, 2}));
}

// ---- Remove Short Notes ----

TEST(NoteSelection, RemoveShortNotes)
{
    auto c = Make(InitializeRemoveShortNotes);
    c->SetValue("length", 128);
    // The minimum itself is long enough: 127 goes and 128 stays. The two notes at 512 are judged
    // each by its own length, so the long one survives.
    auto instance = MakeInstance(0, {{0, 127}, {256, 128}, {512, 200}, {512, 100}, {768, 300}});
    Apply(c.get(), instance.get());
    EXPECT_EQ(Notes(*instance), (StartLength{{256, 128}, {512, 200}, {768, 300}}));

    // A minimum of zero removes nothing, which leaves the second switch to be tested alone.
    c->SetValue("length", 0);
    c->SetValue("removesh", 1);
    // One note goes from each group of equal starts: of 200, 100 and 100 a single 100 is removed
    // although two are equally short. The note at 256 stands alone and stays, however short it is.
    auto together = MakeInstance(0, {{0, 200}, {0, 100}, {0, 100}, {256, 50}, {512, 10},
                                     {512, 20}});
    Apply(c.get(), together.get());
    EXPECT_EQ(Notes(*together), (StartLength{{0, 200}, {0, 100}, {256, 50}, {512, 20}}));

    // On a track range each instance of the range, rows at its position.
    c->SetValue("removesh", 0);
    c->SetValue("length", 100);
    c->rows.ItemAt(0).EnableEnvelope(true); // 100 from tick 0
    // The two points one tick apart make a step: the minimum is 100 up to tick 1024 and 10 from
    // 1025 on.
    c->AddControlPoint(0, 1024, 100);
    c->AddControlPoint(0, 1025, 10);
    auto early = MakeInstance(1024, {{0, 50}, {64, 150}});
    auto late = MakeInstance(2048, {{0, 50}, {64, 5}});
    auto outside = MakeInstance(8192, {{0, 5}});
    TList<PhraseInstance*> phrases;
    for (auto* p : {early.get(), late.get(), outside.get()})
        phrases.AddItem(p);
    // At 1024 the minimum of 100 removes the note of 50 ticks. At 2048 it is 10, so 50 stays and 5
    // goes. The third instance starts at the excluded end and keeps its note of 5 ticks.
    RunRange(c.get(), phrases, 0, 8192);
    EXPECT_EQ(Notes(*early), (StartLength{{64, 150}}));
    EXPECT_EQ(Notes(*late), (StartLength{{0, 50}}));
    EXPECT_EQ(Notes(*outside), (StartLength{{0, 5}}));
}

// ---- Hostile row values ----

TEST(NoteSelection, HostileRowValuesNeitherCrashNorCorrupt)
{
    const float inf = std::numeric_limits<float>::infinity();
    // NaN, the infinities and 2147483648, one more than the largest int, have no int value, and
    // converting them directly is undefined in C++. The smaller values are valid ints but lie
    // outside some or all of the rows' ranges.
    const float values[] = {NAN, inf, -inf, 3e38f, -3e38f, 2147483648.0f, -1, -5, 1e9f, 16};
    void (*inits[])(PhraseController*) = {InitializeRemoveNote,  InitializeNoteDoubler,
                                          InitializeNoteJoiner,  InitializeNoteSwapper,
                                          InitializeNotePermuter, InitializeRemoveShortNotes};
    // The mixed list joins equal starts, lengths of 1 and 0, a negative start with a negative
    // offset, and a note whose end, 2^30 + 2^30, is one more than an int can hold.
    const std::vector<std::vector<N>> lists = {
        {}, {{0, 256}}, {{0, 256}, {0, 1}, {256, 0}, {-300, 77, -5}, {1 << 30, 1 << 30}}};
    for (auto init : inits)
    {
        for (float v : values)
        {
            for (bool envelope : {false, true})
            {
                // A new controller for each combination, so that no points or seeds from the
                // previous value remain.
                auto c = Make(init);
                SCOPED_TRACE(testing::Message() << c->name.String() << " " << v << " "
                                                << envelope);
                for (int row = 0; row < c->CountRows(); row++)
                {
                    // Every row gets the value at once, so a bad selection meets a bad parameter.
                    // The plain value is set before the envelope is switched on.
                    c->SetValue(row, v);
                    if (envelope)
                    {
                        c->rows.ItemAt(row).EnableEnvelope(true);
                        c->AddControlPoint(row, 100, v);
                        // The sign turns between the two points, and the instance at 1024 reads
                        // its rows in between.
                        c->AddControlPoint(row, 2000, -v);
                    }
                }
                for (const auto& notes : lists)
                {
                    auto instance = MakeInstance(0, notes);
                    Apply(c.get(), instance.get());
                    // Double Note adds at most one copy per note and the other operations add
                    // none, so twice the input is the most that can come out.
                    EXPECT_LE(instance->renderedNotes.CountEvents(),
                              2 * static_cast<int>(notes.size()));
                    // And as a track call over two instances.
                    auto a = MakeInstance(0, notes);
                    auto b = MakeInstance(1024, notes);
                    TList<PhraseInstance*> phrases;
                    phrases.AddItem(a.get());
                    phrases.AddItem(b.get());
                    // A controller without this flag is not made for track calls and would take
                    // the disguised range for an instance.
                    if ((c->flags & PCF_TRACK_CAPABLE) != 0)
                        RunRange(c.get(), phrases, 0, 4096);
                    EXPECT_LE(a->renderedNotes.CountEvents(), 2 * static_cast<int>(notes.size()));
                }
            }
        }
    }
    // A null instance or controller is ignored.
    for (auto init : inits)
    {
        auto c = Make(init);
        // The work function is called directly, without Apply2 in front, so the null checks have
        // to be its own.
        c->work(c.get(), nullptr, nullptr);
        c->work(nullptr, nullptr, nullptr);
    }
}
