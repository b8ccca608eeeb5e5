/*
 * Checks six variations that reshape a phrase by a rhythm or a melody: first how their set-up
 * functions fill a PhraseController, then what their work functions do to the notes. A typical
 * test initialises a controller, sets its rows, puts notes into an instance with Fill and, where
 * one is needed, a rhythm into the controller with SetRhythm. It then calls the work function and
 * compares the starts, lengths and phrase length. The work functions change renderedNotes in
 * place, so the phrase must be filled again before a run that expects fresh input.
 */
#include "TransferVariations.h"

#include "../Phrases/TrackRenderSupport.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

using track_render_test::RenderSong;

namespace
{

struct Note
{
    int start;
    int length;
};

// An instance whose working list holds absolute notes of pitch (start,
// length) over phraseLength ticks.
void Fill(PhraseInstance& inst, int phraseLength, const std::vector<Note>& notes,
          short pitch = 60)
{
    // The instance and its working list carry separate lengths, so both are set. MakeEmpty also
    // drops the notes of an earlier run, which lets one instance serve several cases.
    inst.SetLength(phraseLength);
    inst.renderedNotes.MakeEmpty(phraseLength);
    for (const Note& n : notes)
    {
        PhraseNoteEvent e(n.start, n.length, pitch, 100);
        inst.renderedNotes.AddEvent(e);
    }
}

// The controller's dropped rhythm: notes (start, length).
void SetRhythm(PhraseController& c, const std::vector<Note>& notes)
{
    // Gives the list a length of 1024 but leaves c.rhythm_length alone, so a test that needs
    // another repeat period sets that field itself. The controller must already hold a rhythm, as
    // the rhythm set-ups provide.
    c.rhythm->MakeEmpty(1024);
    for (const Note& n : notes)
        c.rhythm->AddEvent(PhraseNoteEvent(n.start, n.length, 60, 100));
}

// The pairs follow list order, so a comparison also checks how the notes are ordered.
std::vector<std::pair<int, int>> StartsAndLengths(const PhraseNoteList& list)
{
    std::vector<std::pair<int, int>> out;
    for (const PhraseNoteEvent& e : list.events)
        out.emplace_back(e.start, e.length);
    return out;
}

using Init = void (*)(PhraseController*);

} // namespace

TEST(TransferVariationsSetUp, EachEntryHasItsNameFlagsCategoryRowsAndWork)
{
    // Shared by both mapper entries, whose help texts differ in the first sentence alone.
    const std::string mapperBody =
        "\n\n[b]Direct 1:1 Mapping[/b]:\n    [d1]Each phrase event is mapped to the corresponding "
        "rhythm event.\n[t1]It is a good idea to use the same density for the rhythm as for the "
        "phrase.\n[t1]E.g. if the rhythm has more events, only the first few will be used\n"
        "[t1]and the phrase will be shorter.\n\n[b]Preserve Phrase Shape[/b]:\n [t1]The phrase "
        "length and shape is preserved, notes are split if needed.\n[t1]This works like the "
        "'Apply Rhythm' variation.";
    struct Case
    {
        Init init;
        const char* name;
        std::string help;
        uint32_t flags;
        int category;
        std::vector<std::string> keys;
        controller_work_function work;
    };
    const Case cases[] = {
        {InitExtractRhythmController, "Extract Rhythm",
         "Set all notes of a phrase to a certain value.\nOverlapped notes are shortened.",
         0x80002000, 2, {"setnote", "notenum"}, extractrhythm_function},
        {InitApplyRhythmController, "Apply Rhythm",
         "Slice notes according to the selected rhythm.\nIt is possible to join notes first.\nThe "
         "accents can be preserved or replaced from the rhythm.",
         0x80002000, 2, {"rhythm", "joinnotes", "removebadnotes", "sustainnotes", "preserverh"},
         applyrhythm_function},
        {InitRhythmMapperController, "Rhythm Mapper",
         "Maps the rhythm pattern to the phrase." + mapperBody, 0x80002000, 2,
         {"rhythm", "mapping", "opt"}, rhythm_mapper_function},
        {InitRhythmMapperFromTrackController, "Follow Track Rhythm",
         "Maps the rhythm pattern from a rhythm track to the phrase." + mapperBody, 0x80008000, 2,
         {"rhythm", "mapping", "opt"}, rhythm_mapper_from_track_function},
        {InitApplyMelodyController, "Apply Melody", "Move phrase notes according to a melody phrase",
         0x80002000, 1,
         {"rhythm", "allnotes", "usemelacc", "removehigher", "mtranspose", "mexpr", "bgexpr"},
         applymelody_function},
        {InitApplyShapeController, "Apply Shape",
         "Use existing rhythm with the shape of another phrase", 0x80002000, 1, {"rhythm"},
         applyshape_function},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.name);
        // A new controller per case, so values left by another set-up cannot make a check pass.
        PhraseController c;
        k.init(&c);
        EXPECT_STREQ(k.name, c.name.String());
        EXPECT_EQ(k.help, c.help.String());
        EXPECT_EQ(k.flags, c.flags);
        EXPECT_EQ(k.category, c.category);
        EXPECT_EQ(k.work, c.work);
        // A fatal check, because the loop below indexes both the keys and the rows by the same
        // count.
        ASSERT_EQ(static_cast<int>(k.keys.size()), c.CountRows());
        for (int i = 0; i < c.CountRows(); i++)
        {
            const phrase_control& row = c.rows.ItemAt(i);
            EXPECT_EQ(k.keys[i], row.key.String());
            // Tests one bit, since the full flag values differ between rows; the next test
            // compares them whole for chosen rows.
            EXPECT_NE(0u, row.flags & ROW_CONSTANT);
        }
        // A second set-up on the same controller does not pile up rows.
        k.init(&c);
        EXPECT_EQ(static_cast<int>(k.keys.size()), c.CountRows());
    }
}

TEST(TransferVariationsSetUp, RowsCarryTheirKindsRangesDefaultsAndTexts)
{
    struct Row
    {
        Init init;
        int n;
        const char* label;
        int kind;
        float min, max, value;
        uint64_t flags;
        int userInt;
        const char* format;
        const char* low;
        const char* mid;
        const char* high;
        const char* tooltip; // null: not checked here
    };
    // The table holds chosen rows, not all of them. The option row's range of 0 to 31 is a mask of
    // five bits, and its default 3 sets bits 0 and 1.
    const Row rows[] = {
        {InitApplyRhythmController, 0, "Rhythm pattern:", 19, 0, 0, 0, 0x3901000001ull, 100, "",
         "EighthNotes", "", "", "Drop a rhythm pattern here."},
        {InitApplyRhythmController, 2, "Remove unmatched notes", 2, 0, 1, 1, 0x3901000001ull, 100,
         "%.0f", "", "", "",
         "Notes are sliced with the new rhythm when you disable this setting.\nOtherwise "
         "unmatched notes are removed from the phrase."},
        {InitApplyRhythmController, 4, "Preserve original accents", 2, 0, 1, 0, 0x3901000001ull,
         100, "%.0f", "", "", "",
         "Preserve original accents/velocities.\nBy default they are replaced from the rhythm."},
        {InitRhythmMapperController, 1, "Rhythm mapping|Direct 1:1 mapping|Preserve phrase shape",
         15, 0, 1, 1, 0x3901000001ull, 100, "", "", "", "", nullptr},
        {InitRhythmMapperController, 2,
         "Mapping options|Use rhythm note length (Direct 1:1 mapping)|Join notes before applying "
         "rhythm (Preserve phrase shape)|Remove unmatched notes (Preserve phrase "
         "shape)|Preserve original accents (Preserve phrase shape)",
         17, 0, 31, 3, 0x3901000001ull, 100, "", "", "", "",
         "Specify options for the rhythm mapping."},
        {InitRhythmMapperFromTrackController, 0, "Rhythm track:", 9, 0, 255, 0, 0x3901000001ull,
         100, "", "", "", "", "Specify track to copy rhythm from"},
        {InitExtractRhythmController, 0,
         "Set All Notes To|Bass Note|Lowest Chord Note|Second Chord Note|Third Chord "
         "Note|Highest Chord Note|Absolute Note:",
         3, 0, 5, 1, 0x3901000081ull, 100, "", "", "", "",
         "Set all notes of a phrase to this value."},
        {InitExtractRhythmController, 1, "MIDI Note", 0, 0, 127, 60, 0x301000001ull, 48, "%.0f",
         "C-1", "", "G9", "Set to absolute note from C-1 (=0) to G9 (=127)."},
        {InitApplyMelodyController, 0, "Melody Phrase:", 27, 0, 0, 0, 0x3901000001ull, 100, "",
         "Empty", "", "", "Drop a melody phrase here."},
        {InitApplyMelodyController, 1, "Affect All Notes Vertically At The Same Position", 2, 0, 1,
         1, 0x3901000001ull, 100, "%.0f", "", "", "",
         "Not just the closest note is adjusted to the melody\nbut all other notes that begin at "
         "the same position."},
        {InitApplyMelodyController, 4, "Melody Transposition", 0, -36, 36, 0, 0x101000001ull, 100,
         "%.0f", "-36", "", "36", "Specify scale steps to transpose the melody by."},
        {InitApplyMelodyController, 6, "Background Expression", 0, 0, 200, 100, 0x101000001ull,
         100, "%.0f", "0", "", "200%", "Change the velocity of the background phrase."},
        {InitApplyShapeController, 0, "Melody Phrase:", 27, 0, 0, 0, 0x3901000001ull, 100, "",
         "Empty", "", "", "Drop a melody phrase here."},
    };
    for (const Row& r : rows)
    {
        PhraseController c;
        r.init(&c);
        SCOPED_TRACE(std::string(c.name.String()) + " row " + std::to_string(r.n));
        const phrase_control& row = c.rows.ItemAt(r.n);
        EXPECT_STREQ(r.label, row.label.String());
        EXPECT_EQ(r.kind, row.kind);
        EXPECT_EQ(r.min, row.min);
        EXPECT_EQ(r.max, row.max);
        EXPECT_EQ(r.value, row.value);
        EXPECT_EQ(r.flags, row.flags);
        EXPECT_EQ(r.userInt, row.user_int);
        EXPECT_STREQ(r.format, row.format.String());
        EXPECT_STREQ(r.low, row.low_text.String());
        EXPECT_STREQ(r.mid, row.mid_text.String());
        EXPECT_STREQ(r.high, row.high_text.String());
        // Null means that nothing is expected. Passed on, it would be compared as a value and fail
        // against a real string.
        if (r.tooltip != nullptr)
        {
            EXPECT_STREQ(r.tooltip, row.tooltip.String());
        }
    }
}

TEST(TransferVariationsSetUp, RhythmHoldersAndMelodyHoldersStartAsStated)
{
    for (Init init : {InitApplyRhythmController, InitRhythmMapperController})
    {
        PhraseController c;
        init(&c);
        SCOPED_TRACE(c.name.String());
        // The repeat period here and the phraseLength of the rhythm list below are two fields that
        // can differ later; both start at 1024.
        EXPECT_EQ(1024, c.rhythm_length);
        EXPECT_FALSE(c.scale_to_fit);
        EXPECT_EQ(0u, c.repeat_variation);
        EXPECT_EQ(0u, c.repeat_sequence);
        // The seed counts as set if either half has a bit, so one half may be zero.
        EXPECT_NE(0u, c.rhythm_rnd.s0 | c.rhythm_rnd.s1);
        ASSERT_NE(nullptr, c.rhythm);
        EXPECT_TRUE(c.rhythm->IsEmpty());
        EXPECT_EQ(1024, c.rhythm->phraseLength);
        EXPECT_EQ(nullptr, c.source_def);
    }
    for (Init init : {InitApplyMelodyController, InitApplyShapeController})
    {
        PhraseController c;
        init(&c);
        SCOPED_TRACE(c.name.String());
        ASSERT_NE(nullptr, c.source_def);
        const PhraseDef& def = *c.source_def;
        EXPECT_STREQ("Simple 1-3-5-3", def.name.String());
        EXPECT_EQ(1024, def.length);
        ASSERT_EQ(4, def.noteList.CountEvents());
        // Chord note indexes count from 0, so the pattern 1-3-5-3 is stored as 0, 1, 2, 1.
        const int indexes[] = {0, 1, 2, 1};
        for (int i = 0; i < 4; i++)
        {
            const PhraseNoteEvent& e = def.noteList.EventAt(i);
            EXPECT_EQ(i * 256, e.start);
            EXPECT_EQ(256, e.length);
            EXPECT_EQ(kNoteChord, e.flags);
            EXPECT_EQ(indexes[i], e.noteValue);
            EXPECT_EQ(0, e.scaleSteps + e.semitoneOffset + e.octave);
            EXPECT_EQ(-1, e.velocityLevel);
            EXPECT_EQ(1.0f, e.expression);
        }
        EXPECT_EQ(nullptr, c.rhythm);
    }
}

// ---- Rhythm Mapper ----

class RhythmMapperTest : public testing::Test
{
protected:
    // GoogleTest builds a new fixture for each test, so rows and rhythms set in one test do not
    // reach the next.
    void SetUp() override { InitRhythmMapperController(&c); }
    // Passes no parameter bag, so these tests also require the mapper to work with null there. The
    // result replaces the notes in inst.
    void Run() { rhythm_mapper_function(&c, &inst, nullptr); }

    PhraseController c;
    PhraseInstance inst{nullptr};
};

TEST_F(RhythmMapperTest, AnEmptyRhythmChangesNothing)
{
    Fill(inst, 1024, {{0, 256}, {300, 100}});
    // Copied out first, because the run works on the list itself.
    const auto before = StartsAndLengths(inst.renderedNotes);
    // Value 0 is direct mapping and 1 preserves the phrase shape. Without rhythm notes neither may
    // change the notes or the length.
    for (float mapping : {0.0f, 1.0f})
    {
        c.SetValue(1, mapping);
        Run();
        EXPECT_EQ(before, StartsAndLengths(inst.renderedNotes));
        EXPECT_EQ(1024, inst.renderedNotes.phraseLength);
    }
}

TEST_F(RhythmMapperTest, DirectMappingDoublesAShortRhythmAndScalesWithinSections)
{
    // Eight 256-tick sections; the first also holds a note 8 ticks in.
    Fill(inst, 2048,
         {{0, 256}, {8, 64}, {256, 256}, {512, 256}, {768, 256}, {1024, 256}, {1280, 256},
          {1536, 256}, {1792, 256}});
    // Eight sections meet four rhythm notes, so the rhythm has to repeat once to give each section
    // a start.
    SetRhythm(c, {{0, 64}, {128, 64}, {256, 64}, {384, 64}});
    c.SetValue(1, 0.0f);
    c.SetValue(2, 0.0f); // own lengths, cut at the next rhythm note
    Run();
    // The four notes are repeated once, 1024 later; the last rhythm note
    // reaches to the doubled length 2048.
    const std::vector<std::pair<int, int>> expected = {
        {0, 128},    {4, 64},     {128, 128},  {256, 128}, {384, 256},
        {1024, 128}, {1152, 128}, {1280, 128}, {1408, 256}};
    // The section from 0 to 256 shrinks into 0 to 128, so the note 8 ticks in moves to 4 and keeps
    // its length of 64. The 256-tick notes are cut to 128 by the next rhythm note, but those at
    // 384 and 1408 keep 256, since the next limits are 1024 and 2048.
    EXPECT_EQ(expected, StartsAndLengths(inst.renderedNotes));
    // The last note ends at 1408 + 256 = 1664; the phrase length is the next multiple of 256,
    // which is 1792.
    EXPECT_EQ(1792, inst.renderedNotes.phraseLength);

    // Option bit 0: every note takes its rhythm note's length.
    Fill(inst, 2048, {{0, 256}, {8, 200}, {256, 256}});
    c.SetValue(2, 1.0f);
    Run();
    // The lengths 256, 200 and 256 all become the rhythm's 64, while the starts scale as before: 8
    // to 4 and 256 to 128.
    const std::vector<std::pair<int, int>> ruled = {{0, 64}, {4, 64}, {128, 64}};
    EXPECT_EQ(ruled, StartsAndLengths(inst.renderedNotes));
    // The last note ends at 128 + 64 = 192, which goes up to 256.
    EXPECT_EQ(256, inst.renderedNotes.phraseLength);
}

// The variation's own rules, where the generator's core differs: rhythm
// notes closer than 16 ticks stay apart, a tile moves by at least the
// rhythm's end on the beat, and offsets scale in single precision.
TEST_F(RhythmMapperTest, VariationRulesDifferFromTheGeneratorCore)
{
    c.SetValue(1, 0.0f);
    c.SetValue(2, 0.0f);

    // 432 x (7 / 48) is 62.99.. in single precision: the note lands at 62.
    Fill(inst, 1024, {{0, 48}, {7, 30}, {48, 48}});
    // The section of 48 ticks is stretched to the 432 ticks between the rhythm notes. Exact
    // arithmetic would put the inner note at 63, so a change of precision or of the order of
    // operations in the mapper makes this case fail.
    SetRhythm(c, {{0, 64}, {432, 64}});
    Run();
    const std::vector<std::pair<int, int>> scaled = {{0, 48}, {62, 30}, {432, 48}};
    EXPECT_EQ(scaled, StartsAndLengths(inst.renderedNotes));
    // The end at 432 + 48 = 480 goes up to the next multiple of 256.
    EXPECT_EQ(512, inst.renderedNotes.phraseLength);

    // Two rhythm notes 8 ticks apart are two events, not one.
    Fill(inst, 1024, {{0, 256}, {512, 256}});
    SetRhythm(c, {{0, 64}, {8, 64}});
    Run();
    // The first note is cut to the 8 ticks before the next rhythm start. If the two starts were
    // merged, that cut and the second start would be missing.
    const std::vector<std::pair<int, int>> close = {{0, 8}, {8, 256}};
    EXPECT_EQ(close, StartsAndLengths(inst.renderedNotes));

    // A rhythm 1000 long whose note ends at 900: the tile moves by 1024.
    Fill(inst, 1024, {{0, 512}, {512, 512}});
    // The rhythm's end at 900 goes up to 1024 on the beat, which is more than this period of 1000,
    // so the second copy starts at 1024. SetRhythm does not alter the period.
    c.rhythm_length = 1000;
    SetRhythm(c, {{0, 900}});
    Run();
    const std::vector<std::pair<int, int>> tiled = {{0, 512}, {1024, 512}};
    EXPECT_EQ(tiled, StartsAndLengths(inst.renderedNotes));
    // The last note ends at 1024 + 512 = 1536, already a multiple of 256, so nothing is added.
    EXPECT_EQ(1536, inst.renderedNotes.phraseLength);
}

// Without joins or removals: direct mapping drops the notes beyond the
// rhythm's events and shortens the phrase; preserving the shape keeps the
// length and slices the notes.
TEST_F(RhythmMapperTest, MappingsShortenOrSlice)
{
    using Spans = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        std::vector<Note> rhythm;
        float mapping;
        Spans expected;
        int length;
    };
    // In the first case two sections use two of the six rhythm notes: both notes are cut from 512
    // to 128 and the length falls to 256. In the second, one note of 1024 is split at 512 and the
    // phrase stays 1024 long.
    const Case cases[] = {
        {"surplus rhythm notes shorten the phrase",
         {{0, 512}, {512, 512}},
         {{0, 128}, {128, 128}, {256, 128}, {384, 128}, {512, 128}, {640, 128}},
         0.0f,
         {{0, 128}, {128, 128}},
         256},
        {"preserve shape keeps the length and slices notes",
         {{0, 1024}},
         {{0, 512}, {512, 512}},
         1.0f,
         {{0, 512}, {512, 512}},
         1024},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        Fill(inst, 1024, k.notes);
        SetRhythm(c, k.rhythm);
        c.SetValue(1, k.mapping);
        c.SetValue(2, 0.0f); // no join, slice rather than remove
        Run();
        EXPECT_EQ(k.expected, StartsAndLengths(inst.renderedNotes));
        EXPECT_EQ(k.length, inst.renderedNotes.phraseLength);
    }
}

TEST_F(RhythmMapperTest, AnEmptyPhraseStaysEmptyWithItsLength)
{
    SetRhythm(c, {{0, 128}, {256, 128}});
    for (float mapping : {0.0f, 1.0f})
    {
        // Filled in the loop, so both mappings start from 768. That differs from the rhythm's
        // 1024, so a length taken from the rhythm would be noticed.
        Fill(inst, 768, {});
        c.SetValue(1, mapping);
        Run();
        EXPECT_TRUE(inst.renderedNotes.IsEmpty());
        EXPECT_EQ(768, inst.renderedNotes.phraseLength);
    }
}

TEST_F(RhythmMapperTest, DoublingNearTheTickLimitSaturates)
{
    // The repeat shift and the doubled length pass 2^31 unless summed wide.
    c.rhythm_length = INT32_MAX - 10;
    // Two rhythm notes for six sections force the rhythm to repeat. The first shift, about 2^31,
    // still fits an int on its own, but added to the start of the second note it does not.
    SetRhythm(c, {{0, 64}, {INT32_MAX - 100, 50}});
    Fill(inst, 4096, {{0, 64}, {256, 64}, {512, 64}, {768, 64}, {1024, 64}, {1280, 64}});
    c.SetValue(1, 0.0f);
    c.SetValue(2, 1.0f);
    Run();
    // An empty result would pass the loop below without a single check.
    ASSERT_FALSE(inst.renderedNotes.IsEmpty());
    // A sum that wrapped around would show as a negative start, length or phrase length.
    for (const PhraseNoteEvent& e : inst.renderedNotes.events)
    {
        EXPECT_GE(e.start, 0);
        EXPECT_GE(e.length, 0);
    }
    EXPECT_GE(inst.renderedNotes.phraseLength, 0);
}

TEST(TransferVariationsBadInput, ARhythmWithoutLengthDividesNothing)
{
    // No repeat period and notes without length: nothing to scale by.
    for (Init init : {InitRhythmMapperController, InitApplyRhythmController})
    {
        for (float mapping : {0.0f, 1.0f})
        {
            PhraseController c;
            init(&c);
            SCOPED_TRACE(testing::Message() << c.name.String() << " " << mapping);
            c.rhythm_length = 0;
            SetRhythm(c, {{0, 0}, {0, 0}});
            // Must follow SetRhythm, which sets this length to 1024.
            c.rhythm->phraseLength = 0;
            // Row 1 is the mapping mode in the mapper but the joinnotes switch in Apply Rhythm, so
            // the loop runs both settings of either.
            c.SetValue(1, mapping);
            PhraseInstance inst(nullptr);
            // The second phrase note has no length either, so zero lengths occur in the phrase as
            // well as in the rhythm.
            Fill(inst, 1024, {{0, 256}, {256, 0}, {512, 256}, {768, 256}});
            // Called through the pointer that the set-up stored, so one test body serves both
            // variations.
            c.work(&c, &inst, nullptr);
            for (const PhraseNoteEvent& e : inst.renderedNotes.events)
            {
                EXPECT_GE(e.start, 0);
                EXPECT_GE(e.length, 0);
            }
            EXPECT_GE(inst.renderedNotes.phraseLength, 0);
        }
    }
}

// ---- Follow Track Rhythm ----

class FollowTrackRhythmTest : public testing::Test
{
protected:
    // Builds a song with two tracks: the source holds the rhythm, and the other holds the phrase
    // under test. That phrase has to sit on a track, because an instance on no track is left
    // unchanged. Direct mapping with all options off is the starting point.
    void SetUp() override
    {
        InitRhythmMapperFromTrackController(&c);
        source = s.AddTrack();
        own = s.AddTrack();
        // The numbers are triples of start, length and pitch: two notes of 256 ticks at 0 and 512.
        RenderSong::AddPlainPhrase(source, 0, 1024, {0, 256, 60, 512, 256, 62});
        inst = RenderSong::AddPlainPhrase(own, 0, 1024);
        // A fatal failure in SetUp keeps the test body from running with a null pointer.
        ASSERT_NE(nullptr, inst);
        Fill(*inst, 1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}});
        c.SetValue(1, 0.0f);
        c.SetValue(2, 0.0f);
    }
    // Takes the target as an argument, so a test can also pass an instance that is on no track.
    void Run(PhraseInstance* target) { rhythm_mapper_from_track_function(&c, target, nullptr); }

    // Declared first and so destroyed last; the raw pointers below come from this song and are
    // good while it lives.
    RenderSong s;
    PhraseController c;
    Track* source = nullptr;
    Track* own = nullptr;
    PhraseInstance* inst = nullptr;
};

TEST_F(FollowTrackRhythmTest, OwnUnknownOrNoTrackChangesNothing)
{
    const auto before = StartsAndLengths(inst->renderedNotes);
    // A track cannot follow itself, and 100 and -1 are ids the song does not have.
    for (int id : {own->ID(), 100, -1})
    {
        SCOPED_TRACE(id);
        // The track id travels in the row's user_int, not in its value, so SetValue is not the way
        // to choose a track.
        c.rows.ItemAt(0).user_int = id;
        Run(inst);
        EXPECT_EQ(before, StartsAndLengths(inst->renderedNotes));
        EXPECT_EQ(1024, inst->renderedNotes.phraseLength);
    }
    // An instance on no track.
    PhraseInstance loose(nullptr);
    Fill(loose, 1024, {{0, 256}, {512, 256}});
    // The source is a valid one here, so the instance's own missing track is what stops the
    // mapping.
    c.rows.ItemAt(0).user_int = source->ID();
    Run(&loose);
    EXPECT_EQ(2, loose.renderedNotes.CountEvents());
    EXPECT_EQ(1024, loose.renderedNotes.phraseLength);
}

TEST_F(FollowTrackRhythmTest, MappingsFollowTheTrackRhythm)
{
    using Spans = std::vector<std::pair<int, int>>;
    struct Case
    {
        const char* what;
        std::vector<Note> notes;
        float mapping;
        Spans expected;
        int length;
    };
    const Case cases[] = {
        // Two onsets on the source track take the first two sections; the
        // last one runs to the rhythm's length and is not repeated.
        {"direct mapping uses the track rhythm once and drops surplus sections",
         {{0, 256}, {256, 256}, {512, 256}, {768, 256}},
         0.0f,
         {{0, 256}, {512, 256}},
         768},
        // The source's onsets at 0 and 512, a quarter long each.
        {"preserve shape slices along the track rhythm",
         {{0, 1024}},
         1.0f,
         {{0, 256}, {512, 256}},
         1024},
    };
    c.rows.ItemAt(0).user_int = source->ID();
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.what);
        // The notes have to be laid out again, because the previous case left its mapped result in
        // this instance.
        Fill(*inst, 1024, k.notes);
        c.SetValue(1, k.mapping);
        Run(inst);
        // Direct mapping moves the second section from 256 to 512, where it keeps its 256 ticks,
        // so the phrase ends at 768. Preserving the shape leaves gaps at 256 and 768, because the
        // source notes are 256 long, yet the phrase keeps its 1024.
        EXPECT_EQ(k.expected, StartsAndLengths(inst->renderedNotes));
        EXPECT_EQ(k.length, inst->renderedNotes.phraseLength);
    }
}

// ---- Extract Rhythm ----

TEST(ExtractRhythmTest, EveryModeSetsItsNoteKindOnTheExtractedRhythm)
{
    struct Case
    {
        float mode;
        uint32_t flags;
        int value;
    };
    // For chord modes the value is an index counted from 0; mode 4 counts from the top and uses
    // -1. Mode 5 takes its value from row 1.
    const Case cases[] = {{0, kNoteBass, 0},        {1, kNoteChord, 0},
                          {2, kNoteChord, 1},       {3, kNoteChord, 2},
                          {4, kNoteChord | kNoteFromTop, -1}, {5, kNoteAbsolute, 60}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.mode);
        PhraseController c;
        InitExtractRhythmController(&c);
        c.SetValue(0, k.mode);
        // Row 1 is set in all six modes, but only mode 5 may let it through to the notes.
        c.SetValue(1, 60.0f);
        PhraseInstance inst(nullptr);
        // A chord at 0 (one note 10 ticks late) and a note at 512.
        Fill(inst, 1024, {{0, 256}, {0, 384}, {10, 200}, {512, 128}}, 64);
        // One input note carries an octave shift; none may remain in the result.
        inst.renderedNotes.EventAt(2).octave = 1;
        extractrhythm_function(&c, &inst, nullptr);
        // The notes at 0, 0 and 10 leave a single start at 0, so a note 10 ticks late still counts
        // as part of the chord.
        ASSERT_EQ(2, inst.renderedNotes.CountEvents());
        const int starts[] = {0, 512};
        for (int i = 0; i < 2; i++)
        {
            const PhraseNoteEvent& e = inst.renderedNotes.EventAt(i);
            EXPECT_EQ(starts[i], e.start);
            EXPECT_EQ(k.flags, e.flags);
            // The phrase was filled with pitch 64, which must not appear here: the value depends
            // on the mode and row 1.
            EXPECT_EQ(k.value, e.noteValue);
            EXPECT_EQ(0, e.scaleSteps);
            EXPECT_EQ(0, e.semitoneOffset);
            EXPECT_EQ(0, e.octave);
        }
        EXPECT_EQ(1024, inst.renderedNotes.phraseLength);
    }
}

// ---- Apply Rhythm ----

TEST(ApplyRhythmTest, SustainEndsEachNoteAtTheFirstStartAtOrAfterItsEnd)
{
    // The helper is called directly on a list, without a controller; the length of 1024 is where
    // the phrase ends.
    PhraseNoteList notes(1024);
    for (Note n : {Note{0, 100}, Note{0, 50}, Note{256, 300}, Note{400, 10}, Note{1100, 5}})
        notes.AddEvent(PhraseNoteEvent(n.start, n.length, 60, 100));
    SustainNotesToNext(notes);
    // 256..556 overlaps the note at 400, which is not the next for it; the
    // note past the phrase end keeps its length.
    const std::vector<std::pair<int, int>> expected = {
        {0, 256}, {0, 256}, {256, 844}, {400, 700}, {1100, 5}};
    // The notes ending at 100 and 50 both reach to the start at 256. The note from 256 to 556
    // finds no start before 1100, so it gets 1100 - 256 = 844 and runs past the phrase end; the
    // one at 400 gets 700 in the same way.
    EXPECT_EQ(expected, StartsAndLengths(notes));
}

TEST(ApplyRhythmTest, SlicesAlongTheDroppedRhythmThenSustains)
{
    PhraseController c;
    InitApplyRhythmController(&c);
    SetRhythm(c, {{0, 64}, {256, 64}, {512, 64}, {768, 64}});
    c.SetValue(2, 0.0f); // slice, do not remove
    PhraseInstance inst(nullptr);
    Fill(inst, 1024, {{0, 1024}});
    applyrhythm_function(&c, &inst, nullptr);
    // Kept as the expected count for the second run, since sustaining may stretch notes but not
    // add or remove them.
    const int sliced = inst.renderedNotes.CountEvents();
    EXPECT_GE(sliced, 4);

    c.SetValue(3, 1.0f); // sustain
    // The first run left slices in the list, so the single long note is put back to get the same
    // slicing again.
    Fill(inst, 1024, {{0, 1024}});
    applyrhythm_function(&c, &inst, nullptr);
    ASSERT_EQ(sliced, inst.renderedNotes.CountEvents());
    const PhraseNoteList& out = inst.renderedNotes;
    // Stops before the last note, which has no successor and is checked against the phrase end
    // below.
    for (int i = 0; i + 1 < out.CountEvents(); i++)
        EXPECT_EQ(out.EventAt(i + 1).start, out.EventAt(i).End()) << i;
    EXPECT_EQ(1024, out.EventAt(out.CountEvents() - 1).End());
}

// ---- Apply Melody and Apply Shape ----

class MelodyTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The default bag supplies the C major chord to which the melody's chord indexes refer;
        // the expected pitch classes depend on it.
        bag.SetupAsDefault();
        Fill(inst, 1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}, 50);
    }

    controller_parameters bag;
    PhraseInstance inst{nullptr};
};

TEST_F(MelodyTest, ApplyMelodyPullsNotesOntoTheMelodyOverTheBagsChord)
{
    PhraseController c;
    InitApplyMelodyController(&c);
    // A second, lower voice under every note: the nearer voice takes the
    // melody note and its accent, the other keeps its own velocity.
    struct Case
    {
        float transpose, melodyExpression, backgroundExpression;
        int root;        // pitch class of the first melody note
        int melodyLevel; // velocity level the melody gives
        int voiceLevel;  // velocity level of the other voice
    };
    // At expression 100 the melody's level -1 passes through unchanged; at 50 it becomes 63, half
    // of 127 rounded down, while the other voice goes from 100 to 50. Two scale steps up move the
    // first note from C to E, pitch class 4.
    const Case cases[] = {{0, 100, 100, 0, -1, 100},
                          {0, 50, 50, 0, 63, 50},
                          {2, 100, 100, 4, -1, 100}};
    for (const Case& k : cases)
    {
        SCOPED_TRACE(testing::Message() << k.transpose << " " << k.melodyExpression << " "
                                        << k.backgroundExpression);
        c.SetValue(4, k.transpose);
        c.SetValue(5, k.melodyExpression);
        c.SetValue(6, k.backgroundExpression);
        Fill(inst, 1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}, 50);
        // Pitch 30 is twenty semitones below the first voice, which leaves the voice at 50 as the
        // nearer one.
        for (int i = 0; i < 4; i++)
            inst.renderedNotes.AddEvent(PhraseNoteEvent(i * 256, 256, 30, 100));
        // The second voice was added after the whole first one, so sorting brings the two together
        // by time before the run.
        inst.renderedNotes.SortEvents();
        applymelody_function(&c, &inst, &bag);
        const PhraseNoteList& out = inst.renderedNotes;
        ASSERT_EQ(8, out.CountEvents());
        std::vector<int> melody;
        for (const PhraseNoteEvent& e : out.events)
        {
            // Pitch 30 identifies the voice that was not moved. The rest is collected as melody,
            // and the count of four below confirms that one note at each position was pulled.
            if (e.renderedNote == 30)
            {
                EXPECT_EQ(k.voiceLevel, e.velocityLevel);
                continue;
            }
            EXPECT_EQ(k.melodyLevel, e.velocityLevel);
            melody.push_back(e.renderedNote);
        }
        ASSERT_EQ(4u, melody.size());
        EXPECT_EQ(k.root, melody[0] % 12);
        // The gaps of 4 and 7 semitones belong to C, E, G. Two scale steps up, the notes are E, G,
        // B with gaps of 3 and 7, so this check is for the untransposed cases.
        if (k.transpose == 0)
        {
            // 1-3-5-3 of C major.
            EXPECT_EQ(4, melody[1] - melody[0]);
            EXPECT_EQ(7, melody[2] - melody[0]);
        }
        EXPECT_EQ(melody[1], melody[3]);
    }
}

TEST_F(MelodyTest, WithoutAMelodyPhraseNothingHappens)
{
    for (Init init : {InitApplyMelodyController, InitApplyShapeController})
    {
        PhraseController c;
        init(&c);
        // Removed after the set-up, so the rest of the controller is complete and the missing
        // melody is the one reason to do nothing.
        c.source_def.reset();
        Fill(inst, 1024, {{0, 256}, {256, 256}}, 50);
        c.work(&c, &inst, &bag);
        ASSERT_EQ(2, inst.renderedNotes.CountEvents());
        EXPECT_EQ(50, inst.renderedNotes.EventAt(0).renderedNote);
        EXPECT_EQ(50, inst.renderedNotes.EventAt(1).renderedNote);
    }
}

TEST_F(MelodyTest, ApplyShapeGivesThePhraseTheMelodyContourOnItsRhythm)
{
    PhraseController c;
    InitApplyShapeController(&c);
    // The starts and the long last note differ from the melody's even steps of 256, so a rhythm
    // taken from the melody would be noticed.
    Fill(inst, 1024, {{0, 128}, {128, 128}, {256, 128}, {384, 512}}, 50);
    applyshape_function(&c, &inst, &bag);
    const PhraseNoteList& out = inst.renderedNotes;
    ASSERT_EQ(4, out.CountEvents());
    const int starts[] = {0, 128, 256, 384};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(starts[i], out.EventAt(i).start);
    // The contour 1-3-5-3 rises twice and then returns to its second pitch. Pitches are compared
    // with each other and not with fixed numbers, so the register is left open.
    EXPECT_LT(out.EventAt(0).renderedNote, out.EventAt(1).renderedNote);
    EXPECT_LT(out.EventAt(1).renderedNote, out.EventAt(2).renderedNote);
    EXPECT_EQ(out.EventAt(1).renderedNote, out.EventAt(3).renderedNote);
}

// ---- Hostile row values ----

TEST(TransferVariationsBadInput, HostileRowValuesOnEmptyAndSmallPhrasesStaySound)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 2147483648 is 2^31, one more than a 32-bit int can hold. 31 is the upper end of the mapper's
    // option row, with all five bits set, but lies beyond the range of the on/off rows.
    const float values[] = {std::nanf(""), inf, -inf, 3e38f, -3e38f, -1.0f, 2147483648.0f, 31.0f};
    const Init inits[] = {InitExtractRhythmController,         InitApplyRhythmController,
                          InitRhythmMapperController,          InitRhythmMapperFromTrackController,
                          InitApplyMelodyController,           InitApplyShapeController};
    RenderSong s;
    Track* source = s.AddTrack();
    Track* own = s.AddTrack();
    RenderSong::AddPlainPhrase(source, 0, 1024, {0, 256, 60, 512, 256, 62});
    PhraseInstance* inst = RenderSong::AddPlainPhrase(own, 0, 1024);
    ASSERT_NE(nullptr, inst);
    controller_parameters bag;
    bag.SetupAsDefault();
    for (Init init : inits)
    {
        for (float v : values)
        {
            for (bool envelope : {false, true})
            {
                // Covers no note, one note and several; with five, the last runs from 800 to 950
                // and ends inside the phrase.
                for (int notes : {0, 1, 5})
                {
                    PhraseController c;
                    init(&c);
                    SCOPED_TRACE(testing::Message() << c.name.String() << " value " << v
                                                    << (envelope ? " envelope" : " constant")
                                                    << " notes " << notes);
                    // The melody variations hold no rhythm, so the pointer is tested before
                    // SetRhythm uses it.
                    if (c.rhythm != nullptr)
                        SetRhythm(c, {{0, 64}, {192, 64}});
                    // Names a real track for Follow Track Rhythm, which would otherwise leave the
                    // phrase alone at an unknown id and not get as far as the mapping.
                    c.rows.ItemAt(0).user_int = source->ID();
                    for (int n = 0; n < c.CountRows(); n++)
                    {
                        if (envelope)
                        {
                            c.rows.ItemAt(n).EnableEnvelope(true);
                            // Clearing first makes the bad value the envelope's single point.
                            c.ClearControlPoints(n);
                            c.AddControlPoint(n, 0, v);
                        }
                        else
                        {
                            c.SetValue(n, v);
                        }
                    }
                    // One instance serves all the rounds, so the notes of the last round are
                    // dropped and the length is set back to 1024.
                    inst->renderedNotes.MakeEmpty(1024);
                    for (int i = 0; i < notes; i++)
                        inst->renderedNotes.AddEvent(PhraseNoteEvent(i * 200, 150, 60, 100));
                    c.work(&c, inst, &bag);
                    // No exact result is compared. Whatever setting a bad value is turned into,
                    // the notes must stay valid and have no negative tick.
                    for (const PhraseNoteEvent& e : inst->renderedNotes.events)
                    {
                        EXPECT_TRUE(e.IsValid());
                        EXPECT_GE(e.start, 0);
                        EXPECT_GE(e.length, 0);
                    }
                    EXPECT_GE(inst->renderedNotes.phraseLength, 0);
                }
            }
        }
    }
}
