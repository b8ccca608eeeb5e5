/*
 * Checks controller records in both directions: bytes made by a separate Python codec are read
 * over a prototype controller, and records written here are decoded by that codec or read back. A
 * read fills rows the controller already has, found by key, so the prototype decides which rows
 * exist and what kind they are. Tests of refused records compare State before and after, since a
 * failed read must change nothing. One directory of fixtures, filled before the first test, serves
 * the whole suite.
 */
#include "PhraseController.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "SmallGenerators.h"
#include "TestSupport.h"
#include "VariationDB.h"

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

using Bytes = std::vector<unsigned char>;

// No byte repeats within a seed, so swapped words, halves or bytes show up as a mismatch.
constexpr rnd_context kSeed = {0x1122334455667788ull, 0x99AABBCCDDEEFF00ull};
constexpr rnd_context kRowSeed = {0x0102030405060708ull, 0x1112131415161718ull};
constexpr PhraseControllerFlags kPrototypeFlags = 0x10 | 0x80 | 0x100000;

// Rows land in the list in call order, which the decoded names row2 to row5 rely on. Callers
// finish with the returned pointer before they add another row.
phrase_control* AddRow(PhraseController& c, const char* key, int kind = 0,
                       uint64_t flags = ROW_CONSTANT)
{
    phrase_control* row = c.rows.AddItemDirect(-1);
    row->key = key;
    row->kind = kind;
    row->flags = flags;
    return row;
}

// What the fixtures are read over: rows by key as a registry would set up.
PhraseController Prototype(const char* name)
{
    PhraseController c;
    c.name = name;
    c.flags = kPrototypeFlags;
    c.category = 4;
    // The 9 marks a row that no record has touched: the version 1 test expects it back, because
    // its "interval" row is not mapped to this one.
    AddRow(c, "division")->value = 9.0f;
    AddRow(c, "lastnote");
    AddRow(c, "pattern", 19)->format = "%s";
    AddRow(c, "density", 0)->format = "%.0f %%";
    // The row starts out constant, so a record with envelope points has to clear that flag, and
    // ROW_EXTENDABLE lets a stored extension survive.
    AddRow(c, "curve", 0, ROW_CONSTANT | ROW_EXTENDABLE);
    return c;
}

// A failed write is recorded as a test failure but does not stop the caller, which still gets
// whatever bytes were written.
Bytes Flat(const PhraseController& c)
{
    PBuffer buffer;
    EXPECT_EQ(c.FlattenBinary(&buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Everything a record can change, for "unchanged" checks: the record our
// writer makes of it, plus what the record does not hold.
std::string State(const PhraseController& c)
{
    const Bytes bytes = Flat(c);
    std::ostringstream s;
    // Transpose and the list seed enter the record only with the container section, so they are
    // added here for controllers that write none.
    s << std::string(bytes.begin(), bytes.end()) << '|' << c.transpose << '|' << c.category << '|'
      << c.flags << '|' << c.last_list_seed.s0 << '|' << c.CountRows();
    return s.str();
}

// Gives 0 for a record that was read and -1 for a refused one. The buffer is local, so tests that
// check the cursor build their own.
int Read(PhraseController& c, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return c.UnflattenBinary(&buffer);
}

// The reference points into the row list of c, so use it only while c lives and its rows stay in
// place.
const phrase_control& Row(const PhraseController& c, const char* key)
{
    const int index = c.FindParameter(key);
    EXPECT_GE(index, 0) << key;
    return c.rows.ItemAt(index);
}

class ControllerRecordTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_dir = new TempDir();
        // One codec run writes the fixtures for all tests. Its result is only kept here; SetUp
        // checks it, so a failed run is reported by each test together with the codec's output.
        s_fixtures = new cantivo_test::ProcessResult(RunPython(
            "BaseClasses/PhraseControllers/data/ctrl_codec.py", {"fixtures", s_dir->Path()}));
    }
    static void TearDownTestSuite()
    {
        delete s_fixtures;
        delete s_dir;
        s_fixtures = nullptr;
        s_dir = nullptr;
    }
    void SetUp() override
    {
        // A fatal failure in SetUp makes the framework skip the test body, so no test goes on to
        // read fixtures that were never written.
        ASSERT_NE(s_fixtures, nullptr);
        ASSERT_EQ(s_fixtures->exitCode, 0) << s_fixtures->output;
    }
    static Bytes Fixture(const char* name)
    {
        Bytes bytes = ReadFileBytes(*s_dir / name);
        // Reported here under the fixture's name, since later on empty bytes would look like just
        // another refused record.
        EXPECT_FALSE(bytes.empty()) << name;
        return bytes;
    }
    // Our record decoded by the independent codec, one value per name.
    static std::map<std::string, std::string> Decode(const Bytes& bytes)
    {
        // Every call uses this one file name in the shared directory, so the file holds only the
        // record decoded last.
        const std::string path = *s_dir / "ours.bin";
        EXPECT_TRUE(WriteFileBytes(path, bytes));
        const cantivo_test::ProcessResult run =
            RunPython("BaseClasses/PhraseControllers/data/ctrl_codec.py", {"decode", path});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::map<std::string, std::string> fields;
        std::istringstream lines(run.output);
        std::string line;
        while (std::getline(lines, line))
        {
            // The split is at the first space, so a value may hold spaces itself: "list_state -1
            // 77 -1 -1" gives the name "list_state" and the value "-1 77 -1 -1". Lines without a
            // space are passed over.
            const size_t space = line.find(' ');
            if (space != std::string::npos)
                fields[line.substr(0, space)] = line.substr(space + 1);
        }
        return fields;
    }

    static TempDir* s_dir;
    static cantivo_test::ProcessResult* s_fixtures;
};

TempDir* ControllerRecordTest::s_dir = nullptr;
cantivo_test::ProcessResult* ControllerRecordTest::s_fixtures = nullptr;

} // namespace

TEST_F(ControllerRecordTest, Version3FixtureReadsOverThePrototype)
{
    PhraseController c = Prototype("Probabilistic Rhythm");
    ASSERT_EQ(Read(c, Fixture("v3.bin")), 0);

    // Only the stored flag bits come from the record.
    EXPECT_EQ(c.flags, kPrototypeFlags | PCF_STORED_MASK);
    // The category is not part of the record, so the prototype's 4 has to survive the read.
    EXPECT_EQ(c.category, 4);
    EXPECT_EQ(c.rhythm_length, 1024);
    EXPECT_EQ(c.output_length, 900);
    EXPECT_TRUE(c.scale_to_fit);
    EXPECT_EQ(c.repeat_variation, 0x0102u);
    EXPECT_EQ(c.repeat_sequence, 0x4321u);
    EXPECT_EQ(c.rhythm_rnd.s0, kSeed.s0);
    EXPECT_EQ(c.rhythm_rnd.s1, kSeed.s1);
    ASSERT_TRUE(c.rhythm);
    // The note list has a length of its own, 768 here, apart from the controller's rhythm_length
    // of 1024.
    EXPECT_EQ(c.rhythm->phraseLength, 768);

    // "interval" lands in "division" with 0 and 2 exchanged.
    EXPECT_EQ(Row(c, "division").value, 2.0f);
    // The exchange leaves 1 alone, so the middle value arrives as it was stored.
    EXPECT_EQ(Row(c, "division").value2, 1.0f);
    EXPECT_EQ(Row(c, "division").value3, 2.0f);
    // An old "lastnote" is moved up by 3.
    EXPECT_EQ(Row(c, "lastnote").value, 4.0f);
    // A stored 1 became 4 above. The 2 in value3 marks the row as current, so writing and reading
    // it again does not add another 3.
    EXPECT_EQ(Row(c, "lastnote").value3, 2.0f);
    const phrase_control& pattern = Row(c, "pattern");
    EXPECT_EQ(pattern.low_text, "Clave 3-2");
    EXPECT_EQ(pattern.user_int, 48);
    EXPECT_EQ(pattern.rnd.s0, kRowSeed.s0);
    EXPECT_EQ(pattern.rnd.s1, kRowSeed.s1);
    // Texts stored for a row whose kind keeps none are dropped: a stored
    // text never becomes a value format.
    const phrase_control& density = Row(c, "density");
    EXPECT_EQ(density.value, 0.25f);
    EXPECT_EQ(density.format, "%.0f %%");
    EXPECT_EQ(density.low_text, "");
    const phrase_control& curve = Row(c, "curve");
    // The prototype row is constant, and the points in the record end that. The row flag and the
    // envelope's own state are two separate places and have to agree.
    EXPECT_EQ(curve.flags & ROW_CONSTANT, 0u);
    EXPECT_EQ(curve.envelope.StateFlags() & MIDICCCurve::kConstant, 0);
    ASSERT_EQ(curve.CountEnvelopePoints(), 2);
    EXPECT_EQ(curve.EnvelopeValueAt(1)->time, 512);
    EXPECT_EQ(curve.EnvelopeValueAt(1)->value, 0.75f);
    EXPECT_EQ(curve.aux_low, 0.5f);
    EXPECT_EQ(curve.aux2_high, 4.0f);

    // The container section without definitions.
    EXPECT_EQ(c.last_list_seed.s0, 7u);
    EXPECT_EQ(c.last_list_seed.s1, 8u);
    EXPECT_EQ(c.last_list_state[3], 4);
    EXPECT_EQ(c.transpose, 5);
    // A definition count of 0 leaves both pointers null; no empty lists are made.
    EXPECT_FALSE(c.subphrase_defs || c.subphrase_instances);
}

TEST_F(ControllerRecordTest, OlderTagsAndVersionsRead)
{
    // 'ctrp': "interval" goes unchanged to "division" in "Simple Divisions".
    PhraseController ctrp = Prototype("Simple Divisions");
    ASSERT_EQ(Read(ctrp, Fixture("ctrp.bin")), 0);
    EXPECT_EQ(Row(ctrp, "division").value, 2.0f);

    PhraseController v2 = Prototype("Simple Divisions");
    // Set before the read so that the -1 checked below shows the old state was replaced, not
    // merely never set.
    v2.last_list_state[0] = 5;
    ASSERT_EQ(Read(v2, Fixture("v2.bin")), 0);
    EXPECT_EQ(Row(v2, "division").value, 0.0f);
    EXPECT_EQ(v2.rhythm_length, 2048);
    EXPECT_EQ(v2.rhythm_rnd.s0, kSeed.s0);
    EXPECT_EQ(v2.last_list_state[0], -1);
    // Old point lists arrive in time order.
    const phrase_control& curve = Row(v2, "curve");
    ASSERT_EQ(curve.CountEnvelopePoints(), 3);
    EXPECT_EQ(curve.EnvelopeValueAt(0)->time, 0);
    EXPECT_EQ(curve.EnvelopeValueAt(0)->value, 0.125f);
    EXPECT_EQ(curve.EnvelopeValueAt(2)->time, 768);
    EXPECT_EQ(curve.EnvelopeValueAt(1)->shape, 1.0f);
    // Kind 19 keeps its pattern name but not a format text.
    EXPECT_EQ(Row(v2, "pattern").low_text, "Son");
    EXPECT_EQ(Row(v2, "pattern").format, "%s");

    PhraseController v1 = Prototype("Other Generator");
    ASSERT_EQ(Read(v1, Fixture("v1.bin")), 0);
    EXPECT_EQ(v1.rhythm_length, 1024); // 4 quarter notes
    EXPECT_EQ(v1.output_length, 0);
    EXPECT_EQ(v1.repeat_sequence, 33u);
    EXPECT_EQ(v1.rhythm_rnd.s0, 0x1234567812345678ull);
    EXPECT_EQ(v1.rhythm_rnd.s1, 0xa123456781234567ull);
    // "interval" means nothing to other controllers.
    EXPECT_EQ(Row(v1, "division").value, 9.0f);
    EXPECT_EQ(Row(v1, "pattern").low_text, "Tresillo");
    EXPECT_EQ(Row(v1, "pattern").CountEnvelopePoints(), 1);
    EXPECT_EQ(Row(v1, "curve").EnvelopeValueAt(0)->time, 128);
    // The section found by looking at its first byte.
    EXPECT_EQ(v1.last_list_seed.s0, 0x55u);
    EXPECT_EQ(v1.last_list_state[2], 9);
    EXPECT_EQ(v1.transpose, 12);

    PhraseController plain = Prototype("Other Generator");
    ASSERT_EQ(Read(plain, Fixture("v1_plain.bin")), 0);
    EXPECT_EQ(plain.rhythm_length, 512);
    // The opposite of the version 3 case: here the prototype's constant flag survives the read.
    EXPECT_NE(Row(plain, "curve").flags & ROW_CONSTANT, 0u);
    EXPECT_EQ(plain.last_list_state[0], -1);
}

TEST_F(ControllerRecordTest, PercussionFixtureBuildsItsRows)
{
    PhraseController c;
    c.name = "Percussion Generator";
    ASSERT_EQ(Read(c, Fixture("percussion.bin")), 0);
    ASSERT_TRUE(c.percussion);
    ASSERT_EQ(c.percussion->CountItems(), 2);
    const PercussionTrackInfo* manual = c.percussion->ItemAt(0);
    EXPECT_TRUE(manual->muted);
    EXPECT_FALSE(manual->seed_locked);
    EXPECT_TRUE(manual->flag3);
    // The note is a signed value, so a negative one must come back negative.
    EXPECT_EQ(manual->note, -2);
    EXPECT_EQ(manual->offset, 96u);
    // "manual editing" in any case is the manual rhythm generator.
    EXPECT_EQ(manual->controller->name, "Manual Editing");
    // A function cannot be stored in a record, so a work pointer here shows that the generator was
    // set up again from its name before its record was read.
    EXPECT_TRUE(manual->controller->work != nullptr);
    EXPECT_EQ(manual->controller->rhythm_length, 512);
    const PercussionTrackInfo* unknown = c.percussion->ItemAt(1);
    EXPECT_TRUE(unknown->seed_locked);
    EXPECT_EQ(unknown->note, 36);
    // An unregistered generator stays an empty controller.
    EXPECT_EQ(unknown->controller->CountRows(), 0);
    // The unknown name does not make the read fail. The row keeps its note and lock, while the
    // controller behind it has neither rows nor a work function.
    EXPECT_EQ(unknown->controller->work, nullptr);

    // Counts are bounded by the smallest record a row can hold, not more.
    PhraseController small;
    ASSERT_EQ(Read(small, Fixture("percussion_small.bin")), 0);
    ASSERT_TRUE(small.percussion);
    ASSERT_EQ(small.percussion->CountItems(), 1);
    EXPECT_EQ(small.percussion->ItemAt(0)->controller->rhythm_length, 768);
}

TEST_F(ControllerRecordTest, RowRecordsAlone)
{
    // Stored ROW_EXTENDED survives only on rows that may be extended.
    const Bytes v1 = Fixture("row_v1.bin");
    // The three runs differ only in what the row allows: with no extra bit the stored ROW_EXTENDED
    // is dropped, with either of the other two it is kept. The row's own 0x80 stays in all of
    // them.
    for (uint64_t extra : {uint64_t{0}, ROW_EXTENDABLE, ROW_KEEP_EXTENDED})
    {
        SCOPED_TRACE(extra);
        phrase_control row;
        row.flags = 0x80 | extra;
        PBuffer buffer(v1.data(), static_cast<int>(v1.size()));
        ASSERT_EQ(row.Unflatten(buffer), 0);
        // The cursor has to stop exactly at the end, because in a full record the next row starts
        // there.
        EXPECT_EQ(buffer.Cursor(), static_cast<int>(v1.size()));
        EXPECT_EQ(row.flags, 0x80 | extra | ROW_CONSTANT | (extra != 0 ? ROW_EXTENDED : 0));
        EXPECT_EQ(row.value3, 3.0f);
        EXPECT_EQ(row.CountEnvelopePoints(), 1);
    }

    const Bytes v3 = Fixture("row_v3_kind36.bin");
    // The same bytes are read into four kinds. The row's own kind decides, not the one in the
    // record: 36 and 32 take the stored text, while 0 and 19 keep "%.2f".
    for (int kind : {36, 32, 0, 19})
    {
        SCOPED_TRACE(kind);
        phrase_control row;
        row.kind = kind;
        row.format = "%.2f";
        PBuffer buffer(v3.data(), static_cast<int>(v3.size()));
        ASSERT_EQ(row.Unflatten(buffer), 0);
        EXPECT_EQ(row.format, kind == 36 || kind == 32 ? "free text" : "%.2f");
    }

    // Every truncation is refused and leaves the row as it was.
    for (const Bytes* bytes : {&v1, &v3})
    {
        for (size_t n = 0; n < bytes->size(); n++)
        {
            phrase_control row;
            // Kind 36 would accept the stored text, so a read that assigned fields before it had
            // seen the whole record would show up in format or value.
            row.kind = 36;
            row.format = "kept";
            row.value = 7.0f;
            PBuffer cut(bytes->data(), static_cast<int>(n));
            ASSERT_EQ(row.Unflatten(cut), -1) << n;
            ASSERT_EQ(row.format, "kept") << n;
            ASSERT_EQ(row.value, 7.0f) << n;
        }
    }
}

namespace
{

// A controller with every part the record carries.
PhraseController Rich()
{
    PhraseController c = Prototype("Probabilistic Rhythm");
    // PCF_CONTAINER makes the writer add the container section, but the bit itself is not stored;
    // of these three flags only the other two appear in the decoded record.
    c.flags |= PCF_MUTED | PCF_HAS_TRANSPOSE | PCF_CONTAINER;
    c.rhythm_length = 3072;
    c.output_length = 3000;
    c.scale_to_fit = true;
    c.repeat_variation = 0x01020304;
    c.repeat_sequence = 0x1234;
    c.rhythm_rnd = kSeed;
    c.transpose = -7;
    c.last_list_seed = {0xabc, 0xdef};
    c.last_list_state[1] = 77;
    c.rhythm = std::make_unique<PhraseNoteList>(1536);
    phrase_control& pattern = c.rows.ItemAt(c.FindParameter("pattern"));
    pattern.low_text = "Bossa";
    pattern.rnd = kRowSeed;
    pattern.user_int = -5;
    pattern.value = 1.5f;
    pattern.value2 = -2.5f;
    pattern.aux_high = 8.0f;
    // A current "lastnote" row (value3 set) reads back unchanged.
    c.rows.ItemAt(c.FindParameter("lastnote")).value3 = 2.0f;
    phrase_control* text = AddRow(c, "text", 36);
    text->format = "free text";
    // Kind 36 stores its format and drops low_text, the reverse of kind 19, which stores low_text
    // and drops the format.
    text->low_text = "not stored";
    phrase_control& curve = c.rows.ItemAt(c.FindParameter("curve"));
    curve.value = 0.5f;
    // Enabling the envelope leaves one point in it, so the point added at 256 is the second, and
    // the record shows 2 points with "256 0.25" as point1.
    curve.EnableEnvelope(true, 0);
    curve.envelope.AddPoint(256, 0.25f, 1.0f, 0, false);
    curve.flags |= ROW_EXTENDED;

    c.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    auto* drum = new PercussionTrackInfo();
    drum->muted = true;
    drum->note = -3;
    drum->offset = 128;
    // A generator the reader can rebuild by name.
    InitializeManualRhythmGenerator(drum->controller.get(), nullptr);
    drum->controller->rhythm_length = 768;
    drum->controller->SetValue("snap", 2.0f);
    c.percussion->AddItem(drum);
    return c;
}

} // namespace

TEST_F(ControllerRecordTest, OwnRecordRoundTripsAndDecodesFieldByField)
{
    const PhraseController c = Rich();
    const Bytes bytes = Flat(c);
    ASSERT_GE(bytes.size(), 5u);
    // The tag is a 32-bit number written low byte first, so 0x6374726C comes out as 6C 72 74 63,
    // which reads "lrtc".
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "lrtc");

    auto f = Decode(bytes);
    EXPECT_EQ(f["version"], "3");
    EXPECT_EQ(f["name"], "Probabilistic Rhythm");
    EXPECT_EQ(f["flags"], std::to_string(PCF_MUTED | PCF_HAS_TRANSPOSE));
    EXPECT_EQ(f["rhythm_length"], "3072");
    EXPECT_EQ(f["output_length"], "3000");
    EXPECT_EQ(f["scale_to_fit"], "1");
    EXPECT_EQ(f["repeat_variation"], std::to_string(0x01020304));
    EXPECT_EQ(f["repeat_sequence"], std::to_string(0x1234));
    EXPECT_EQ(f["rhythm_seed"], "1122334455667788 99aabbccddeeff00");
    EXPECT_EQ(f["has_rhythm"], "1");
    EXPECT_EQ(f["rhythm_list_length"], "1536");
    // Five rows from Prototype plus the "text" row that Rich adds at the end.
    EXPECT_EQ(f["rows"], "6");
    EXPECT_EQ(f["row2.key"], "pattern");
    EXPECT_EQ(f["row2.kind"], "19");
    EXPECT_EQ(f["row2.pattern"], "Bossa");
    // A dash stands for a text that was not stored; the row does have the format "%s" in memory.
    EXPECT_EQ(f["row2.format"], "-");
    EXPECT_EQ(f["row2.seed"], "102030405060708 1112131415161718");
    EXPECT_EQ(f["row2.user_int"], "-5");
    EXPECT_EQ(f["row2.values"], "1.5 -2.5 0.0");
    EXPECT_EQ(f["row2.aux"], "0.0 8.0 0.0 1.0");
    // Kind 0 stores neither text, although the density row has a format in memory.
    EXPECT_EQ(f["row3.pattern"], "-");
    EXPECT_EQ(f["row3.format"], "-");
    EXPECT_EQ(f["row4.key"], "curve");
    EXPECT_EQ(f["row4.flags"], "2"); // envelope, extended
    EXPECT_EQ(f["row4.curve_controller"], "253");
    EXPECT_EQ(f["row4.points"], "2");
    EXPECT_EQ(f["row4.point1"], "256 0.25");
    EXPECT_EQ(f["row5.key"], "text");
    EXPECT_EQ(f["row5.pattern"], "-");
    EXPECT_EQ(f["row5.format"], "free text");
    EXPECT_EQ(f["container"], "1");
    EXPECT_EQ(f["list_seed"], "abc def");
    EXPECT_EQ(f["list_state"], "-1 77 -1 -1");
    EXPECT_EQ(f["transpose"], "-7");
    EXPECT_EQ(f["definitions"], "0");
    EXPECT_EQ(f["percussion_flag"], "1");
    EXPECT_EQ(f["percussion_rows"], "1");
    EXPECT_EQ(f["drum0.switches"], "1 0 0");
    EXPECT_EQ(f["drum0.note"], "-3");
    EXPECT_EQ(f["drum0.offset"], "128");
    EXPECT_EQ(f["drum0.name"], "Manual Editing");
    EXPECT_EQ(f["drum0.row0.values"], "2.0 0.0 0.0");
    EXPECT_EQ(f["drum0.rows"], "1");
    EXPECT_EQ(f["has_source"], "0");
    EXPECT_EQ(f["has_melody"], "0");
    EXPECT_EQ(f["state_mask"], "0");

    // Read back over a fresh prototype (with the added row).
    PhraseController back = Prototype("Probabilistic Rhythm");
    // Added last, as in Rich. Rows are found by key when read but written in list order, so the
    // byte comparison below needs the same order on both sides.
    AddRow(back, "text", 36);
    back.flags |= PCF_CONTAINER; // the prototype's, never the record's
    // Set to something other than kSeed, so equal bytes below show that the seed came from the
    // record.
    back.rhythm_rnd = {1, 1};
    ASSERT_EQ(Read(back, bytes), 0);
    const Bytes again = Flat(back);
    ASSERT_EQ(again.size(), bytes.size());
    for (size_t i = 0; i < bytes.size(); i++)
        ASSERT_EQ(again[i], bytes[i]) << "first difference at offset " << i;
    EXPECT_EQ(back.transpose, -7);
    EXPECT_EQ(Row(back, "text").format, "free text");
    EXPECT_EQ(Row(back, "text").low_text, "");
    // "curve" has ROW_EXTENDABLE, so its stored extension is kept.
    EXPECT_NE(Row(back, "curve").flags & ROW_EXTENDED, 0u);
    ASSERT_TRUE(back.percussion);
    EXPECT_EQ(back.percussion->ItemAt(0)->controller->rhythm_length, 768);
    // Row 0 is "snap", set to 2 in Rich. The name in the record brought the row back, and the
    // nested record then filled in its value.
    EXPECT_EQ(back.percussion->ItemAt(0)->controller->GetValue(0), 2.0f);
}

TEST_F(ControllerRecordTest, ContainerSectionFollowsTheFlag)
{
    PhraseController plain = Prototype("Plain");
    plain.transpose = 3;
    auto f = Decode(Flat(plain));
    EXPECT_EQ(f["container"], "0");
    // Asked with count because the index operator would add the missing name with an empty value
    // and hide that the field is absent.
    EXPECT_EQ(f.count("transpose"), 0u);
    EXPECT_EQ(f["percussion_flag"], "0");

    // A percussion list without rows writes no section.
    plain.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    EXPECT_EQ(Decode(Flat(plain))["percussion_flag"], "0");
}

TEST_F(ControllerRecordTest, ManyPercussionRowsSurviveTheFlagByte)
{
    // 256 rows made a flag byte of 0, 128 a negative one: both lost the
    // section. The flag only announces it now.
    for (int count : {128, 256})
    {
        SCOPED_TRACE(count);
        PhraseController c;
        c.name = "Percussion Generator";
        c.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
        for (int i = 0; i < count; i++)
        {
            auto* drum = new PercussionTrackInfo();
            // Each row carries its index as its note, so 127 or 255 in the last row shows that the
            // list was read through to its end.
            drum->note = static_cast<int16_t>(i);
            c.percussion->AddItem(drum);
        }
        const Bytes bytes = Flat(c);
        PhraseController back;
        ASSERT_EQ(Read(back, bytes), 0);
        ASSERT_TRUE(back.percussion);
        ASSERT_EQ(back.percussion->CountItems(), count);
        EXPECT_EQ(back.percussion->ItemAt(count - 1)->note, count - 1);
    }
}

TEST_F(ControllerRecordTest, MelodySettingsTravelWithTheRecord)
{
    PhraseController c = Prototype("Gen");
    c.melody = std::make_unique<MelodyEditorSettings>();
    c.melody->octave_offset = -2;
    c.melody->sections.AddItem(new MelodyEditorSettings::MelodySegment());
    const Bytes bytes = Flat(c);

    PhraseController read = Prototype("Gen");
    ASSERT_EQ(Read(read, bytes), 0);
    // The prototype has no melody settings, so the read has to create the object and not just fill
    // it.
    ASSERT_NE(read.melody, nullptr);
    EXPECT_EQ(read.melody->octave_offset, -2);
    EXPECT_EQ(read.melody->CountSections(), 1);
}

TEST_F(ControllerRecordTest, ReadingDropsSubPhrasesTheRecordDoesNotCarry)
{
    PhraseController c = Prototype("Probabilistic Rhythm");
    // Flattened before the sub-phrases are added, so the record carries none and reading it back
    // has to remove them.
    const Bytes bytes = Flat(c);
    c.subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    c.subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
    c.subphrase_defs->AddItem(new PhraseDef());
    c.last_list_state[0] = 3;
    const rnd_context before = c.last_list_seed;
    ASSERT_EQ(Read(c, bytes), 0);
    EXPECT_FALSE(c.subphrase_defs || c.subphrase_instances);
    EXPECT_EQ(c.last_list_state[0], -1);
    // The list seed is drawn anew along with the reset state. One differing half is enough, as a
    // new seed could match the old one in the other.
    EXPECT_TRUE(c.last_list_seed.s0 != before.s0 || c.last_list_seed.s1 != before.s1);
}

TEST_F(ControllerRecordTest, WrongTagsAndVersionsAreRefused)
{
    const Bytes good = Flat(Prototype("Gen"));
    struct Case
    {
        const char* what;
        Bytes bytes;
        int cursorAfter;
    };
    auto withVersion = [&](unsigned char v)
    {
        Bytes b = good;
        // The version is the byte right after the four tag bytes.
        b[4] = v;
        return b;
    };
    Bytes foreign = good;
    foreign[0] = 'x';
    // The cursor stays behind the last field that could be read: 0 with no bytes, 4 once the tag
    // is in, 5 once the version is in as well. A refusal does not rewind it.
    const Case cases[] = {
        {"empty", {}, 0},
        {"tag only", Bytes(good.begin(), good.begin() + 4), 4},
        {"foreign tag", foreign, 4},
        {"version 0", withVersion(0), 5},
        {"version 4", withVersion(4), 5},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        PhraseController c = Prototype("Gen");
        const std::string before = State(c);
        PBuffer buffer(test.bytes.data(), static_cast<int>(test.bytes.size()));
        EXPECT_EQ(c.UnflattenBinary(&buffer), -1);
        EXPECT_EQ(buffer.Cursor(), test.cursorAfter);
        EXPECT_EQ(State(c), before);
    }

    // Rows: a missing record, another tag, versions 0 and 4.
    phrase_control row;
    const Bytes rowBytes = [&]
    {
        PBuffer b;
        row.Flatten(b);
        return Bytes(b.Data(), b.Data() + b.WrittenSize());
    }();
    for (int version : {0, 4})
    {
        Bytes bad = rowBytes;
        bad[4] = static_cast<unsigned char>(version);
        PBuffer buffer(bad.data(), static_cast<int>(bad.size()));
        EXPECT_EQ(row.Unflatten(buffer), -1) << version;
    }
    PBuffer tagOnly(rowBytes.data(), 4);
    EXPECT_EQ(row.Unflatten(tagOnly), -1);
    // A complete row record, but its tag is not the one that opens a percussion section, so the
    // percussion reader must turn it down.
    PBuffer percussion(rowBytes.data(), static_cast<int>(rowBytes.size()));
    PhraseController c;
    EXPECT_EQ(c.UnflattenPercussionGenerator(percussion), -1);
}

namespace
{

// Every truncation of a record fails and leaves the controller as it was.
void ExpectTruncationsRefused(const Bytes& bytes, const PhraseController& prototype)
{
    const std::string before = State(prototype);
    // The loop stops one byte short of the full length, since the whole record is valid and would
    // read.
    for (size_t n = 0; n < bytes.size(); n++)
    {
        PhraseController c(prototype);
        // State includes the category, so both sides must start with the same one for the
        // comparison to show only what the read did.
        c.category = prototype.category;
        const Bytes cut(bytes.begin(), bytes.begin() + static_cast<long>(n));
        ASSERT_EQ(Read(c, cut), -1) << "length " << n;
        ASSERT_EQ(State(c), before) << "length " << n;
    }
}

// Any single damaged byte reads as a record or is refused; refused records
// change nothing. The sanitizer build checks the reading itself.
void ExpectFlipsHandled(const Bytes& bytes, const PhraseController& prototype)
{
    const std::string before = State(prototype);
    for (size_t i = 0; i < bytes.size(); i++)
    {
        Bytes damaged = bytes;
        // The complement changes all eight bits, for example 0x03 to 0xFC, so no byte can stay as
        // it was.
        damaged[i] = static_cast<unsigned char>(~damaged[i]);
        PhraseController c(prototype);
        c.category = prototype.category;
        if (Read(c, damaged) != 0)
        {
            ASSERT_EQ(State(c), before) << "byte " << i;
        }
    }
}

} // namespace

TEST_F(ControllerRecordTest, TruncatedAndDamagedRecordsChangeNothing)
{
    PhraseController v3 = Prototype("Probabilistic Rhythm");
    PhraseController rich = Rich();
    // Gives the sixth row of the rich record a row of kind 36 to land in, so its stored text takes
    // part in the damage tests too.
    AddRow(v3, "text", 36);
    const Bytes ours = Flat(rich);
    struct Case
    {
        const char* what;
        Bytes bytes;
        PhraseController prototype;
    };
    const Case cases[] = {
        {"ours", ours, v3},
        {"v3", Fixture("v3.bin"), Prototype("Probabilistic Rhythm")},
        {"ctrp", Fixture("ctrp.bin"), Prototype("Simple Divisions")},
        {"v2", Fixture("v2.bin"), Prototype("Simple Divisions")},
        {"v1", Fixture("v1.bin"), Prototype("Other Generator")},
        {"percussion", Fixture("percussion.bin"), Prototype("Percussion Generator")},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        ExpectTruncationsRefused(test.bytes, test.prototype);
        ExpectFlipsHandled(test.bytes, test.prototype);
    }

    // The percussion section on its own.
    PhraseController drums = Rich();
    PBuffer section;
    ASSERT_EQ(drums.FlattenPercussionGenerator(section), 0);
    const Bytes sectionBytes(section.Data(), section.Data() + section.WrittenSize());
    for (size_t n = 0; n < sectionBytes.size(); n++)
    {
        PBuffer cut(sectionBytes.data(), static_cast<int>(n));
        PhraseController c = Rich();
        ASSERT_EQ(c.UnflattenPercussionGenerator(cut), -1) << n;
        // The controller starts with a drum of its own at note -3. A cut section must leave that
        // drum in place, even if some new rows had already been read.
        ASSERT_EQ(c.percussion->ItemAt(0)->note, -3);
    }
    PBuffer whole(sectionBytes.data(), static_cast<int>(sectionBytes.size()));
    PhraseController fresh;
    ASSERT_EQ(fresh.UnflattenPercussionGenerator(whole), 0);
    EXPECT_EQ(fresh.percussion->ItemAt(0)->controller->rhythm_length, 768);
}

namespace
{

// Writes the low byte first, as the records do: 0x10000000 becomes 00 00 00 10. All four bytes
// from at onwards must lie inside b.
void PutU32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = static_cast<unsigned char>(v >> (8 * i));
}

// The offset of the first u32 equal to value at or after from.
size_t FindU32(const Bytes& b, uint32_t value, size_t from = 0)
{
    // Moves on one byte at a time because fields are not aligned. Adding 4 to i, where one might
    // subtract it from the size, keeps the unsigned arithmetic from wrapping when b has fewer than
    // 4 bytes.
    for (size_t i = from; i + 4 <= b.size(); i++)
    {
        uint32_t v = 0;
        for (int k = 0; k < 4; k++)
            v |= static_cast<uint32_t>(b[i + k]) << (8 * k);
        if (v == value)
            return i;
    }
    ADD_FAILURE() << "value not found";
    return 0;
}

} // namespace

TEST_F(ControllerRecordTest, HugeCountsAreRefused)
{
    PhraseController c = Prototype("Gen");
    const Bytes plain = Flat(c);
    // The row count follows the name, the fixed fields and the two bytes
    // before it: tag 4, version 1, "Gen\0" 4, 3 x u32, u8, 2 x u32, 16, 2 x u8.
    const size_t rowCount = 4 + 1 + 4 + 12 + 1 + 8 + 16 + 2;
    // The sum above is 48, and the prototype has five rows. If the layout changed, this would stop
    // the test before the patch below hit some other field.
    ASSERT_EQ(plain[rowCount], 5u);

    Bytes manyRows = plain;
    // As a signed number this is -1, as an unsigned one over four billion; it has to be refused
    // either way.
    PutU32(manyRows, rowCount, 0xffffffffu);

    Bytes manyDrums = Fixture("percussion.bin");
    // The count lies 8 bytes after the start of the section's tag. The value is the largest
    // positive 32-bit number, so a test for negative counts alone would let it through.
    PutU32(manyDrums, FindU32(manyDrums, 0x50726347) + 8, 0x7fffffffu);

    // An old point list claiming more points than bytes.
    Bytes manyPoints = Fixture("v2.bin");
    // The inner search finds the first row with this tag; starting 4 bytes past it, the outer one
    // finds the second, which is the curve row. Its point count lies 66 bytes further on.
    // Multiplied by 4 in 32 bits, 0x40000000 wraps to 0, so a size computed that way would look
    // harmless.
    const size_t curveRow = FindU32(manyPoints, 0x705F6374, FindU32(manyPoints, 0x705F6374) + 4);
    // tag, version, flags, seed, aux, user, values, kind, two text bytes
    PutU32(manyPoints, curveRow + 4 + 4 + 4 + 16 + 16 + 4 + 12 + 4 + 2, 0x40000000u);

    Bytes manyDefinitions = Fixture("v3.bin");
    // The definition count is the last u32 of the container section, which
    // ends 4 bytes before the percussion flag, has-source, has-melody and
    // the state mask (5 bytes).
    PutU32(manyDefinitions, manyDefinitions.size() - 5 - 4, 0x10000000u);

    struct Case
    {
        const char* what;
        // A reference, so the patched records above must outlive the table.
        const Bytes& bytes;
        PhraseController prototype;
    };
    const Case cases[] = {
        {"rows", manyRows, Prototype("Gen")},
        {"percussion rows", manyDrums, Prototype("Percussion Generator")},
        {"old points", manyPoints, Prototype("Simple Divisions")},
        {"sub-phrase definitions", manyDefinitions, Prototype("Probabilistic Rhythm")},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.what);
        PhraseController target(test.prototype);
        const std::string before = State(target);
        EXPECT_EQ(Read(target, test.bytes), -1);
        EXPECT_EQ(State(target), before);
    }
}

TEST_F(ControllerRecordTest, DeepNestingIsRefused)
{
    // Percussion rows holding controllers with percussion rows of their own.
    auto nest = [](int depth)
    {
        PhraseController top;
        // Points at the controller inside the newest row, so each turn goes one level deeper:
        // nest(0) is a bare controller, and nest(2) holds a controller within a controller within
        // the top one.
        PhraseController* c = &top;
        for (int i = 0; i < depth; i++)
        {
            c->percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
            auto* drum = new PercussionTrackInfo();
            c->percussion->AddItem(drum);
            c = drum->controller.get();
        }
        return top;
    };
    PBuffer shallow;
    ASSERT_EQ(nest(PhraseController::kMaxRecordDepth).FlattenBinary(&shallow), 0);
    PhraseController ok;
    // Writing leaves the cursor at the end of the data, so the same buffer has to be rewound
    // before it is read.
    shallow.SetCursor(0);
    EXPECT_EQ(ok.UnflattenBinary(&shallow), 0);

    // Deeper than the limit: written by hand from the shallow record's
    // pieces, since our writer refuses it too.
    PBuffer deep;
    EXPECT_EQ(nest(PhraseController::kMaxRecordDepth + 2).FlattenBinary(&deep), -1);
    // A new percussion row holds a default controller, whose nested record is as long as this one.
    // The erase below relies on that to cut out exactly one record.
    const Bytes leaf = Flat(PhraseController());
    Bytes record = leaf;
    for (int i = 0; i < PhraseController::kMaxRecordDepth + 2; i++)
    {
        PhraseController wrapper;
        wrapper.percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
        wrapper.percussion->AddItem(new PercussionTrackInfo());
        // The search below starts at offset 4 to step over the wrapper's own tag at 0 and find
        // that of the nested record.
        Bytes outer = Flat(wrapper);
        // Replace the single nested leaf record by the deeper one.
        const size_t at = FindU32(outer, 0x6374726C, 4);
        outer.erase(outer.begin() + static_cast<long>(at),
                    outer.begin() + static_cast<long>(at + leaf.size()));
        outer.insert(outer.begin() + static_cast<long>(at), record.begin(), record.end());
        // The record grows from the inside out: each turn makes the result so far the content of
        // one more wrapper.
        record = outer;
    }
    PhraseController target;
    const std::string before = State(target);
    EXPECT_EQ(Read(target, record), -1);
    EXPECT_EQ(State(target), before);
}

TEST_F(ControllerRecordTest, InstantiateAndUnflattenCopiesTheNamedVariation)
{
    // The database is a global that the lookup by name goes through, so it is put back at the end
    // for the tests that follow.
    VariationDB* saved = variation_database;
    TempDir folder;
    // Declared after the folder it lives in, so it is destroyed before the folder is.
    VariationDB db(folder.Path().c_str());
    db.RemoveAllRecords(); // without the built-in catalogue
    variation_database = &db;

    auto* quantize = new PhraseController();
    quantize->name = "Quantize";
    // Does nothing, but gives the variation a function pointer that a copy can be recognized by.
    quantize->work = [](PhraseController*, PhraseInstance*, controller_parameters*) {};
    AddRow(*quantize, "grid")->value = 2.0f;
    db.AddVariation(quantize);

    PhraseController stored(*quantize);
    stored.SetValue("grid", 5.0f);
    stored.flags |= PCF_MUTED;
    const Bytes bytes = Flat(stored);

    // A null name lets the name inside the record choose the variation. The cast gives both list
    // entries the same type, without which the loop would not compile.
    for (const char* name : {static_cast<const char*>(nullptr), "Quantize"})
    {
        PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
        std::unique_ptr<PhraseController> c(
            PhraseController::InstantiateAndUnflatten(name, &buffer));
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c.get(), quantize);
        EXPECT_EQ(c->GetValue(0), 5.0f);
        EXPECT_NE(c->flags & PCF_MUTED, 0u);
        EXPECT_EQ(c->work, quantize->work);
        // The stored 5 went into the copy only, so the variation in the database keeps its 2 for
        // the next lookup.
        EXPECT_EQ(quantize->GetValue(0), 2.0f);
        EXPECT_EQ(buffer.Cursor(), static_cast<int>(bytes.size()));
    }
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(PhraseController::InstantiateAndUnflatten("Humanize", &buffer), nullptr);
    // No variation has this name, so nothing is consumed and the buffer still stands at the start
    // of the record.
    EXPECT_EQ(buffer.Cursor(), 0);

    variation_database = saved;
}
