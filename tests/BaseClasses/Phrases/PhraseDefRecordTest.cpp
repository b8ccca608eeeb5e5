// The 'PDef' record: round trips of every body layout, the independent
// Python codec reading ours and feeding us older layouts, generator look-up
// and name mapping, and damaged records (every prefix, byte flips, nesting).
#include "PhraseDef.h"

#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseInstance.h"
#include "RegisteredGenerators.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;
using cantivo_test::RunPython;

constexpr const char* kCodec = "BaseClasses/Phrases/data/pdef_codec.py";

// Success is a return of 0 from FlattenBinary. The written bytes are copied out, so the result
// outlives the local buffer. The tests below also use it to compare whole definitions: two count
// as equal when their records match byte for byte.
Bytes Flat(const PhraseDef& def)
{
    PBuffer buffer;
    EXPECT_EQ(def.FlattenBinary(&buffer), 0);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Reads from a view of exactly the given bytes, so a read past them is a
// sanitizer error; the cursor after the read goes to *end.
int Read(PhraseDef& def, const Bytes& bytes, int* end = nullptr)
{
    PBuffer view(bytes.data(), static_cast<int>(bytes.size()));
    view.SetCursor(0);
    const int result = def.UnflattenBinary(&view);
    // The cursor is reported for failed reads too; the test of refused records relies on that to
    // see it back at 0.
    if (end != nullptr)
        *end = view.Cursor();
    return result;
}

// A negative level is a step and a positive one a velocity, so the fillers below put both kinds
// into records.
PhraseNoteEvent Note(int start, int length, short pitch, signed char level)
{
    return PhraseNoteEvent(start, length, pitch, level);
}

// A plain phrase: notes (one with a curve of its own), tags and curves.
void FillPlain(PhraseDef& def)
{
    def.length = 1024;
    def.name = "Intro";
    def.group = "Pads";
    def.tagsText = "mood=calm; ";
    def.noteList.phraseLength = 1024;
    def.noteList.AddEvent(Note(0, 256, 60, -2));
    PhraseNoteEvent bent = Note(256, 512, 64, 90);
    // The curve list is filled first, then handed to the note, and nothing here deletes it. The
    // note is a local that AddEvent takes into the list, so the record carries this curve only if
    // it travels with the note; the Python check for controller 1 at value 0.25 confirms it.
    auto* own = new MIDICCCurveList();
    own->AddCC(1, 0, false, -1)->AddPoint(0, 0.25f, 1.0f, 0, false);
    bent.SetCurves(own);
    def.noteList.AddEvent(bent);
    def.ccCurves = new MIDICCCurveList();
    def.ccCurves->AddCC(7, 0, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
}

// A generated phrase of the registered "Random Note Generator" with a
// "Subdivision" rhythm generator or stored rhythm notes.
void FillGenerated(PhraseDef& def, bool rhythmController)
{
    // FindPhrase fills the definition from the registered prototype, including the name and group
    // that the Python test expects, so it has to run before the fields below are set. A failed
    // ASSERT in a helper leaves just the helper, and the calling test would go on with a
    // half-filled definition.
    ASSERT_EQ(phrase_database->FindPhrase("Random Note Generator", "Generators", &def), 0);
    def.length = 2048;
    // The extra bit 0x4 shows that flags with no part of their own in the record survive. With 256
    // for generated and 64 for the rhythm generator the sum is 324, the number the Python test
    // looks for.
    def.flags = kPDefGenerated | kPDefWithRhythmGenerator | 0x4;
    def.controller->SetValue(0, 40.0f);
    def.noteList.phraseLength = 2048;
    def.noteList.AddEvent(Note(0, 256, 62, -1));
    def.noteList.AddEvent(Note(512, 256, 65, -3));
    def.rhythmList.phraseLength = 1024;
    // The rhythm notes are filled in both variants. With a rhythm generator set the record holds a
    // 'ctrl' part for the rhythm, without one it holds these notes as an 'nlst' part, although the
    // flags are the same.
    def.rhythmList.AddEvent(Note(0, 128, 60, -2));
    if (rhythmController)
    {
        // The registered generator is copied, so setting a value here does not change the
        // prototype that later look-ups use.
        def.rhythmGenerator = new PhraseController(*FindRhythmGenerator("Subdivision"));
        def.rhythmGenerator->SetValue(1, 5.0f);
    }
    def.rhythmProcessing.swing_division = 128;
    def.tagsText = "style=rock; ";
}

void FillAudio(PhraseDef& def)
{
    def.length = 4096;
    def.name = "Loop";
    def.flags = kPDefAudioClip;
    // The tempo differs from the 120 of a new definition, so a reader that skipped it would be
    // noticed.
    def.audioTempo = 90.0f;
    def.audioFilePath = "/clips/loop one.wav";
}

// Googletest builds a new fixture object for each test, so every test starts with its own set of
// registered generators and its own temporary directory.
class PhraseDefRecord : public testing::Test
{
protected:
    cantivo_test::RegisteredGenerators generators;
    cantivo_test::TempDir dir;

    std::string WriteTemp(const Bytes& bytes, const std::string& name)
    {
        const std::string path = dir / name;
        EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
        return path;
    }

    // A record written by the Python codec from its JSON description.
    Bytes FromPython(const std::string& json)
    {
        // One file name serves all calls. This works because the bytes are read into memory before
        // the next call overwrites the file, as in the version test, which makes two records in a
        // row.
        const std::string path = dir / "py.bin";
        const auto result = RunPython(kCodec, {"write", json, path});
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return cantivo_test::ReadFileBytes(path);
    }
};

} // namespace

// Each case is written, read into a new definition and written again. The byte comparison covers
// all that the record holds; the field checks after it catch a value that was never written, which
// would leave both byte strings equal.
TEST_F(PhraseDefRecord, EveryLayoutRoundTripsByteForByte)
{
    struct Case
    {
        const char* label;
        void (*fill)(PhraseDef&);
        // The value is 3 where curves follow the tags and 1 where they don't. It is used to decide
        // whether the definition read back must own a curve list.
        uint16_t trailer;
    };
    const Case cases[] = {
        {"plain with curves", FillPlain, 3},
        {"generated, rhythm generator", [](PhraseDef& d) { FillGenerated(d, true); }, 1},
        {"generated, rhythm notes", [](PhraseDef& d) { FillGenerated(d, false); }, 1},
        {"generated without rhythm",
         [](PhraseDef& d)
         {
             FillGenerated(d, false);
             // Just the flag is cleared while the rhythm note list stays filled, so this case
             // differs from the one before it by a single bit.
             d.flags &= ~kPDefWithRhythmGenerator;
         },
         1},
        {"audio clip", FillAudio, 1},
        {"empty", [](PhraseDef&) {}, 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        PhraseDef def;
        c.fill(def);
        const Bytes bytes = Flat(def);
        // This guards the indexing below, since a failed write could leave fewer bytes than the
        // header needs.
        ASSERT_GT(bytes.size(), 9u);
        // The tag 'PDef' is stored with its lowest byte first and so appears reversed. The version
        // follows directly, with its low byte at index 4.
        EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "feDP");
        EXPECT_EQ(bytes[4], 2);

        PhraseDef back;
        int end = 0;
        ASSERT_EQ(Read(back, bytes, &end), 0);
        // The cursor must stop exactly at the end: a smaller value would mean that part of the
        // record was left unread, which matters for records nested in others.
        EXPECT_EQ(end, static_cast<int>(bytes.size()));
        EXPECT_EQ(Flat(back), bytes);
        EXPECT_EQ(back.length, def.length);
        EXPECT_STREQ(back.name.String(), def.name.String());
        EXPECT_EQ(back.flags, def.flags);
        EXPECT_STREQ(back.tagsText.String(), def.tagsText.String());
        EXPECT_EQ(back.noteList.CountEvents(), def.noteList.CountEvents());
        EXPECT_EQ(back.ccCurves != nullptr, c.trailer == 3);
        EXPECT_EQ(back.audioTempo, def.audioTempo);
        // All generated cases come from FillGenerated, so the value 40 in row 0 and the swing
        // division 128 can be expected without a column in the table.
        if ((def.flags & kPDefGenerated) != 0)
        {
            ASSERT_NE(back.controller, nullptr);
            // The work function comes from the registered prototype.
            EXPECT_NE(back.controller->work, nullptr);
            EXPECT_EQ(back.controller->GetValue(0), 40.0f);
            EXPECT_EQ(back.rhythmProcessing.swing_division, 128);
            // Only the first generated case has a rhythm generator; the other two must come back
            // with a null pointer rather than an empty controller.
            EXPECT_EQ(back.rhythmGenerator != nullptr, def.rhythmGenerator != nullptr);
            if (back.rhythmGenerator != nullptr)
            {
                EXPECT_STREQ(back.rhythmGenerator->name.String(), "Subdivision");
                EXPECT_EQ(back.rhythmGenerator->GetValue(1), 5.0f);
            }
        }
    }
}

// Bit 2 of the trailer says that curves follow, and it depends on whether the list has content,
// not on whether a list object exists.
TEST_F(PhraseDefRecord, CurveListDecidesTheTrailer)
{
    PhraseDef def;
    def.length = 512;
    Bytes bytes = Flat(def);
    // Trailer bits 1, then the empty tags text.
    EXPECT_EQ(bytes[bytes.size() - 3], 1);
    EXPECT_EQ(bytes[bytes.size() - 2], 0);

    // An empty curve list writes 1 too, and reads back as no list.
    def.ccCurves = new MIDICCCurveList();
    EXPECT_EQ(Flat(def), bytes);
    PhraseDef back;
    // The target starts with a filled curve list, so the null pointer afterwards shows that
    // reading a trailer without the curve bit removes old curves instead of leaving them in place.
    back.ccCurves = new MIDICCCurveList();
    back.ccCurves->AddCC(3, 0, false, -1)->AddPoint(0, 1.0f, 1.0f, 0, false);
    ASSERT_EQ(Read(back, bytes), 0);
    EXPECT_EQ(back.ccCurves, nullptr);
}

// A separate implementation checks the layout, because a mistake made alike in our writer and
// reader would pass the round trips. Exit code 0 means that the record matches the description.
TEST_F(PhraseDefRecord, PythonCodecReadsOurRecords)
{
    struct Case
    {
        const char* label;
        void (*fill)(PhraseDef&);
        // The description may be partial: the rhythm notes case names nothing but the rhythm part,
        // and the generator rows are given by key alone.
        const char* expected;
    };
    // Content bits of 3 combine 1 for the notes and 2 for the rhythm processing. The flags are
    // written in decimal, so 324 is 256 + 64 + 4, and 131072 is the audio clip flag.
    const Case cases[] = {
        {"plain", FillPlain,
         R"({"version": 2, "name": "Intro", "group": "Pads", "length": 1024, "flags": 0,
             "notes_layout": "nlst",
             "notes": {"length": 1024, "notes": [
                 {"start": 0, "length": 256, "note_value": 60, "level": -2, "flags": 16400,
                  "curves": null},
                 {"start": 256, "length": 512, "note_value": 64, "level": 90,
                  "curves": [{"controller": 1, "points": [[0, 0.25, 1.0, 0]]}]}]},
             "trailer": 3, "tags": "mood=calm; ",
             "curves": [{"controller": 7, "points": [[0, 0.5, 1.0, 0]]}]})"},
        {"generated", [](PhraseDef& d) { FillGenerated(d, true); },
         R"({"version": 2, "name": "Random Note Generator", "group": "Generators",
             "length": 2048, "flags": 324,
             "generator": {"tag": "ctrl", "version": 3, "name": "Random Note Generator",
                           "rows": [{"key": "noterange"}, {"key": "velocity"}],
                           "container": null, "source": null},
             "rhythm": {"ctrl": {"name": "Subdivision"}},
             "content_bits": 3,
             "notes": {"length": 2048, "notes": [{"start": 0, "note_value": 62, "level": -1},
                                                 {"start": 512, "note_value": 65, "level": -3}]},
             "rhythm_processing": {"swing_division": 128, "reserved_a": 1},
             "trailer": 1, "tags": "style=rock; ", "curves": null})"},
        {"rhythm notes", [](PhraseDef& d) { FillGenerated(d, false); },
         R"({"rhythm": {"nlst": {"length": 1024, "notes": [{"start": 0, "length": 128,
                                                             "level": -2}]}}})"},
        {"audio", FillAudio,
         R"({"flags": 131072, "tempo": 90.0, "path": "/clips/loop one.wav", "trailer": 1})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        PhraseDef def;
        c.fill(def);
        const std::string path = WriteTemp(Flat(def), "ours.bin");
        const auto result = RunPython(kCodec, {"expect", path, c.expected});
        EXPECT_EQ(result.exitCode, 0) << result.output;
    }
}

// Both records come from the same description, so any difference between the two definitions must
// come from how the versions are read.
TEST_F(PhraseDefRecord, VersionOneReadsTheSameAsVersionTwo)
{
    // Generated with a rhythm generator; version 1 carries twenty values
    // between the rhythm part and the content bits.
    const std::string body =
        R"("name": "Random Note Generator", "group": "Generators", "length": 1024,
           "flags": 320,
           "generator": {"name": "Random Note Generator",
                         "rows": [{"key": "velocity", "row": {"values": [20.0, 90.0, 0.0]}}]},
           "rhythm": {"ctrl": {"name": "Subdivision"}},
           "skipped": [7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7],
           "notes": {"length": 0, "notes": [{"start": 0, "length": 256, "note_value": 60},
                                             {"start": 256, "length": 256, "note_value": 67}]},
           "tags": "old")";
    const Bytes v1 = FromPython("{\"version\": 1, " + body + "}");
    const Bytes v2 = FromPython("{\"version\": 2, " + body + "}");
    // Twenty skipped values of four bytes make the 80 bytes. The check also proves that the codec
    // left them out of version 2, although the description names them for both.
    ASSERT_EQ(v1.size(), v2.size() + 80);

    PhraseDef one;
    PhraseDef two;
    int end = 0;
    ASSERT_EQ(Read(one, v1, &end), 0);
    EXPECT_EQ(end, static_cast<int>(v1.size()));
    ASSERT_EQ(Read(two, v2), 0);
    // Writing produces version 2 whatever version was read, so equal content gives equal bytes
    // here.
    EXPECT_EQ(Flat(one), Flat(two));
    ASSERT_EQ(one.noteList.CountEvents(), 2);
    EXPECT_EQ(one.noteList.EventAt(1).noteValue, 67);
    // A stored list of length 0 takes the definition's length.
    EXPECT_EQ(one.noteList.phraseLength, 1024);
    // The record holds a single row, "velocity", yet its values arrive at index 1. Rows are
    // matched to those of the registered generator by key, not by their position in the record;
    // "noterange" keeps index 0.
    EXPECT_EQ(one.controller->GetValue(1), 20.0f);
    EXPECT_EQ(one.controller->GetValue2(1), 90.0f);
    EXPECT_STREQ(one.tagsText.String(), "old");
    // The record contains notes, so there is nothing to generate anew.
    EXPECT_EQ(one.flags & kPDefRegenerate, 0u);
}

// A record may stop early at the places tried here and still read with 0. What it does not contain
// either keeps the target's value, as the tags do, or falls back to the definition's length, as
// the note list does.
TEST_F(PhraseDefRecord, OlderPlainLayoutsAndShortRecordsRead)
{
    struct Case
    {
        const char* label;
        const char* json;
        int notes;
        // The expected length equals the definition's own in all three cases: one stores no list
        // length, one stores 0, and one has no list at all.
        int listLength;
        const char* tags;
    };
    const Case cases[] = {
        // An int32 note count and 'PhNo' records, trailer 1.
        {"note count", R"({"name": "Old", "length": 768, "notes_layout": "count",
                           "notes": {"notes": [{"start": 0, "length": 96, "note_value": 60},
                                               {"start": 96, "length": 96, "note_value": 62}]},
                           "trailer": 1, "tags": "kind=old"})",
         2, 768, "kind=old"},
        // No trailer at all: tags and curves stay as the target had them.
        {"no trailer", R"({"name": "Short", "length": 512,
                           "notes": {"length": 0, "notes": [{"start": 0, "length": 64}]},
                           "trailer": null})",
         1, 512, "kept"},
        // The record ends after the header.
        {"header only", R"({"name": "Bare", "length": 256, "notes_layout": "count",
                            "notes": {"notes": []}, "trailer": null})",
         0, 256, "kept"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.label);
        Bytes bytes = FromPython(c.json);
        // The labels are C strings, so one side is made a std::string to compare text rather than
        // addresses. The four bytes removed are the int32 note count, the last item in this
        // record.
        if (std::string(c.label) == "header only")
            bytes.resize(bytes.size() - 4); // drop the count as well
        PhraseDef def;
        // This marker text tells tags that were left alone from tags that were read as empty.
        def.tagsText = "kept";
        int end = 0;
        ASSERT_EQ(Read(def, bytes, &end), 0);
        EXPECT_EQ(end, static_cast<int>(bytes.size()));
        EXPECT_EQ(def.noteList.CountEvents(), c.notes);
        EXPECT_EQ(def.noteList.phraseLength, c.listLength);
        EXPECT_STREQ(def.tagsText.String(), c.tags);
    }
}

TEST_F(PhraseDefRecord, GeneratedRecordWithoutNotesIsMarkedForRegeneration)
{
    // Content bits 2 (processing only), and a record ending before them.
    for (const char* bits : {"2", "null"})
    {
        SCOPED_TRACE(bits);
        const Bytes bytes = FromPython(std::string(R"({"name": "Rest", "length": 512, "flags": 256,
                            "generator": {"name": "Rest"}, "content_bits": )") +
                                       bits + "}");
        PhraseDef def;
        ASSERT_EQ(Read(def, bytes), 0);
        // The definition is accepted without notes and marked instead, so the caller can tell an
        // empty result from notes still to be generated.
        EXPECT_NE(def.flags & kPDefRegenerate, 0u);
        EXPECT_STREQ(def.controller->name.String(), "Rest");
        EXPECT_EQ(def.noteList.CountEvents(), 0);
        // The missing notes take the definition's length, so what is
        // written now reads back the same.
        EXPECT_EQ(def.noteList.phraseLength, 512);
        PhraseDef again;
        ASSERT_EQ(Read(again, Flat(def)), 0);
        EXPECT_EQ(Flat(again), Flat(def));
    }
}

// Two rules are covered. An old generator name leads to the current generator while the phrase
// keeps its own name, and a definition or controller named as a dummy gets an empty controller
// instead of being refused.
TEST_F(PhraseDefRecord, GeneratorNamesMapAndDummiesStandIn)
{
    // Registered under their current names with one row each.
    for (const char* current : {"Motive Generator", "MIDI Transformer"})
    {
        // The phrase is completed before AddPhrase hands it to the database; nothing here deletes
        // it.
        auto* def = new PhraseDef();
        def->name = current;
        def->flags = kPDefGenerated;
        def->controller = new PhraseController();
        def->controller->name = current;
        def->controller->rows.AddItem(phrase_control());
        def->controller->rows.ItemAt(0).key = "amount";
        phrase_database->AddPhrase(true, def, "Generators", false);
    }
    struct Case
    {
        const char* defName;
        const char* ctrlName;
        const char* expectedController;
        const char* expectedName;
        int rows;
    };
    // In the first two rows only the controller is renamed. An empty phrase name becomes "Dummy",
    // whereas "Old Phrase" is kept because there the controller name alone asks for the dummy.
    // "Whatever" is not registered, so it would be refused if the phrase name did not decide
    // first.
    const Case cases[] = {
        {"Melody Editor", "Melody Editor", "Motive Generator", "Melody Editor", 1},
        {"Markov Generator", "Markov Generator", "MIDI Transformer", "Markov Generator", 1},
        {"", "Whatever", "Dummy", "Dummy", 0},
        {"Dummy", "Whatever", "Dummy", "Dummy", 0},
        {"Old Phrase", "Dummy", "Dummy", "Old Phrase", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.defName);
        const Bytes bytes =
            FromPython(std::string(R"({"flags": 256, "length": 1024, "name": ")") + c.defName +
                       R"(", "generator": {"name": ")" + c.ctrlName +
                       R"(", "rows": [{"key": "amount", "row": {"values": [0.75, 0.0, 0.0]}}]}})");
        PhraseDef def;
        ASSERT_EQ(Read(def, bytes), 0);
        ASSERT_NE(def.controller, nullptr);
        EXPECT_STREQ(def.controller->name.String(), c.expectedController);
        EXPECT_STREQ(def.name.String(), c.expectedName);
        EXPECT_EQ(def.controller->CountRows(), c.rows);
        // A dummy drops the stored row, so there is no value to look at.
        if (c.rows > 0)
        {
            EXPECT_EQ(def.controller->GetValue(0), 0.75f);
        }
        EXPECT_EQ(def.length, 1024);
    }
}

TEST_F(PhraseDefRecord, RhythmGeneratorNamesMapAndOldIntervalsTranslate)
{
    // "Simple Divisions" with its division row, registered for this test.
    auto simple = std::make_unique<PhraseDef>();
    simple->controller = new PhraseController();
    simple->controller->name = "Simple Divisions";
    simple->controller->rows.AddItem(phrase_control());
    simple->controller->rows.ItemAt(0).key = "division";
    // The fixture takes over the prototype, so it must be complete before the move; the pointer is
    // empty afterwards.
    generators.AddRhythmGenerator(std::move(simple));

    struct Case
    {
        const char* stored;
        const char* key;
        float value;
        const char* expectedName;
        float expectedValue;
    };
    // The stored name decides whether the value is translated: division 5 under "Simple Intervals"
    // becomes 12, while the same 5 under "Simple Divisions" stays 5. The cases 20 and -3 also come
    // out as divisions, 14 and 19. "manual EDITING" shows that case is ignored. Unlike an unknown
    // phrase generator, an unknown rhythm generator does not make the read fail.
    const Case cases[] = {
        {"Simple Intervals", "division", 5.0f, "Simple Divisions", 12.0f},
        {"Simple Intervals", "division", 20.0f, "Simple Divisions", 14.0f},
        {"Simple Intervals", "division", -3.0f, "Simple Divisions", 19.0f},
        {"Simple Divisions", "division", 5.0f, "Simple Divisions", 5.0f},
        {"manual EDITING", "snap", 2.0f, "Manual Editing", 2.0f},
        // The old name of a registered generator.
        {"Bass Rhythm", "insert", 3.0f, "Retro Rhythm", 3.0f},
        // Unknown: an empty controller that consumes its rows.
        {"Drum Rhythm", "steps", 3.0f, "", 0.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.stored << " " << c.value);
        // Flags 320 are 256 + 64, which makes the reader expect a rhythm part. std::to_string
        // turns 5 into "5.000000", which is still a valid JSON number.
        const Bytes bytes =
            FromPython(std::string(R"({"flags": 320, "name": "Rest", "generator": {"name": "Rest"},
                            "rhythm": {"ctrl": {"name": ")") +
                       c.stored + R"(", "rows": [{"key": ")" + c.key + R"(", "row": {"values": [)" +
                       std::to_string(c.value) + R"(, 0.0, 0.0]}}]}}})");
        PhraseDef def;
        ASSERT_EQ(Read(def, bytes), 0);
        ASSERT_NE(def.rhythmGenerator, nullptr);
        EXPECT_STREQ(def.rhythmGenerator->name.String(), c.expectedName);
        // Every case looks at row 0. For the unknown generator there are no rows, and GetValue is
        // expected to return 0 for the missing one.
        EXPECT_EQ(def.rhythmGenerator->GetValue(0), c.expectedValue);
    }
}

// A read either succeeds completely or changes nothing. The target is filled beforehand and
// compared as a whole record, so a field overwritten before the failure was noticed would show up.
TEST_F(PhraseDefRecord, RefusedRecordsLeaveTargetAndCursorAlone)
{
    PhraseDef target;
    FillPlain(target);
    const Bytes before = Flat(target);

    Bytes wrongVersion = Flat(target);
    // Version 2 is the newest that is read, so 3 is the first one to refuse.
    wrongVersion[4] = 3;
    const Bytes unknownGenerator =
        FromPython(R"({"flags": 256, "name": "X", "generator": {"name": "No Such Generator"}})");
    // A plain record whose old-layout count the bytes cannot hold.
    const Bytes hugeCount = FromPython(
        R"({"name": "X", "notes_layout": "count", "notes": {"notes": []}, "trailer": null})");
    Bytes huge = hugeCount;
    // The count is the last int32 of the record and its final byte is the highest one, so 0
    // becomes 0x7f000000, over two thousand million notes with no bytes behind them. The reader
    // must refuse this instead of trying to make room for them.
    huge[huge.size() - 1] = 0x7f;
    for (const Bytes* bad :
         std::initializer_list<const Bytes*>{&wrongVersion, &unknownGenerator, &huge})
    {
        int end = -1;
        EXPECT_EQ(Read(target, *bad, &end), -1);
        // The view goes back to its starting position, so a caller could try the same bytes in
        // another way.
        EXPECT_EQ(end, 0);
        EXPECT_EQ(Flat(target), before);
    }

    // Without a phrase database a generator cannot be found.
    PhraseDef generated;
    FillGenerated(generated, false);
    const Bytes generatedBytes = Flat(generated);
    // The global pointer is put back by hand. The check in between is an EXPECT for that reason:
    // an ASSERT would leave the test on failure with the pointer still null for whatever runs
    // next.
    PhraseDB* saved = phrase_database;
    phrase_database = nullptr;
    EXPECT_EQ(Read(target, generatedBytes), -1);
    phrase_database = saved;
    EXPECT_EQ(Flat(target), before);
}

TEST_F(PhraseDefRecord, EveryPrefixAndByteFlipGivesMinusOneOrAUsableDefinition)
{
    PhraseDef def;
    FillGenerated(def, true);
    // Curves are added to the generated phrase so that the record contains nearly every kind of
    // part and the damage below reaches each of them.
    def.ccCurves = new MIDICCCurveList();
    def.ccCurves->AddCC(11, 0, false, -1)->AddPoint(64, 0.5f, 1.0f, 0, false);
    const Bytes full = Flat(def);

    PhraseDef target;
    FillPlain(target);
    const Bytes before = Flat(target);
    int refused = 0;
    auto check = [&](const Bytes& bytes)
    {
        PhraseDef probe;
        // SetTo does not carry the tags, so they are copied separately; without that the probe
        // would differ from the expected bytes before anything was read.
        probe.SetTo(&target, true);
        probe.tagsText = target.tagsText;
        const int result = Read(probe, bytes);
        // An ASSERT inside the lambda ends that one call, and the loops go on with the next
        // damaged record.
        ASSERT_TRUE(result == 0 || result == -1);
        if (result == -1)
        {
            refused++;
            ASSERT_EQ(Flat(probe), before);
        }
        else
        {
            // Whatever was read can be written and read again.
            PhraseDef again;
            // Damage can yield a definition with odd values, so the rule tested is that its own
            // record is readable, not that it equals the original.
            ASSERT_EQ(Read(again, Flat(probe)), 0);
        }
    };
    // The lengths run from 0 to one less than the full size, so the intact record is not among
    // them.
    for (size_t n = 0; n < full.size(); n++)
        check(Bytes(full.begin(), full.begin() + static_cast<long>(n)));
    for (size_t i = 0; i < full.size(); i++)
    {
        // The masks invert the whole byte, its lowest bit and its highest bit, which gives small
        // changes as well as large or negative numbers in counts and lengths. A new copy is taken
        // each time, so one byte at a time is wrong.
        for (unsigned char mask : {0xFF, 0x01, 0x80})
        {
            Bytes flipped = full;
            flipped[i] ^= mask;
            check(flipped);
        }
    }
    // Cut inside nested records most prefixes are refused.
    EXPECT_GT(refused, static_cast<int>(full.size()) / 2);
}

// The limit counts definitions including the outermost one: a chain of exactly kMaxRecordNesting
// is read, one more is refused.
TEST_F(PhraseDefRecord, SourcePhrasesNestUpToTheLimit)
{
    // Each generator carries the next definition as its source phrase.
    auto chain = [](int depth)
    {
        auto root = std::make_unique<PhraseDef>();
        PhraseDef* at = root.get();
        for (int i = 0; i < depth; i++)
        {
            EXPECT_EQ(phrase_database->FindPhrase("Rest", "Generators", at), 0);
            // Lengths grow with depth, 256 for the root, 512 for its source and so on, so each
            // level can be recognised after reading.
            at->length = 256 * (i + 1);
            if (i + 1 < depth)
            {
                // Each controller owns its source definition, so the returned root keeps the whole
                // chain alive; the walking pointer owns nothing.
                at->controller->source_def = std::make_unique<PhraseDef>();
                at = at->controller->source_def.get();
            }
        }
        return root;
    };
    const auto deepest = chain(PhraseDef::kMaxRecordNesting);
    PhraseDef back;
    ASSERT_EQ(Read(back, Flat(*deepest)), 0);
    int levels = 1;
    for (PhraseDef* at = &back; at->controller->source_def; at = at->controller->source_def.get())
    {
        levels++;
        EXPECT_EQ(at->controller->source_def->length, 256 * levels);
    }
    EXPECT_EQ(levels, PhraseDef::kMaxRecordNesting);

    // Writing has no such limit, as Flat expects success here too. The refusal at the innermost
    // level must fail the whole read and leave the outer definition without a controller.
    const auto tooDeep = chain(PhraseDef::kMaxRecordNesting + 1);
    PhraseDef refused;
    EXPECT_EQ(Read(refused, Flat(*tooDeep)), -1);
    EXPECT_EQ(refused.controller, nullptr);
}

// Without the container flag from the registered prototype the reader could not know that
// sub-phrases follow, so the prototype is registered before the record is read.
TEST_F(PhraseDefRecord, ContainerSubPhrasesTravelInTheGeneratorRecord)
{
    // A container generator: its prototype carries the container flag,
    // which records do not store.
    auto* container = new PhraseDef();
    container->name = "Phrase Container";
    container->flags = kPDefGenerated;
    container->controller = new PhraseController();
    container->controller->name = "Phrase Container";
    container->controller->flags = PCF_CONTAINER;
    phrase_database->AddPhrase(true, container, "Generators", false);

    PhraseDef def;
    ASSERT_EQ(phrase_database->FindPhrase("Phrase Container", "Generators", &def), 0);
    def.length = 1024;
    def.noteList.phraseLength = 1024;
    PhraseController& c = *def.controller;
    // Both lists are created, but just the definitions are filled; the instance list stays empty.
    c.subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
    c.subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
    for (const char* name : {"A", "B"})
    {
        auto* sub = new PhraseDef();
        FillPlain(*sub);
        sub->name = name;
        c.subphrase_defs->AddItem(sub);
    }
    const Bytes bytes = Flat(def);
    PhraseDef back;
    ASSERT_EQ(Read(back, bytes), 0);
    EXPECT_EQ(Flat(back), bytes);
    ASSERT_TRUE(back.controller->subphrase_defs);
    ASSERT_EQ(back.controller->subphrase_defs->CountItems(), 2);
    // The second item is examined because it is reached only if the first sub-phrase was consumed
    // to its exact end, and it shows that the order is kept.
    const PhraseDef* second = back.controller->subphrase_defs->ItemAt(1);
    EXPECT_STREQ(second->name.String(), "B");
    EXPECT_EQ(second->noteList.CountEvents(), 2);
    ASSERT_NE(second->ccCurves, nullptr);
}
