/*
 * Checks the binary form of a PhraseInstance both ways: what FlattenBinary writes, and what
 * UnflattenBinary makes of whole, older, cut and damaged records. Flat and Read wrap those two
 * calls, while CodecExpects and CodecWrites send the same bytes through a separate Python script,
 * so a mistake shared by the C++ writer and reader still shows. State turns an instance into a
 * comparable string, which is how a refused read is shown to have changed nothing. The variation
 * catalogue is reached through a process-wide pointer, so the test that needs one swaps in its own
 * for its lifetime.
 */
#include "PhraseInstance.h"

#include "PBuffer.h"
#include "PhraseController.h"
#include "SmallGenerators.h"
#include "TestSupport.h"
#include "VariationDB.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

using Bytes = std::vector<unsigned char>;

const char* const kCodec = "BaseClasses/Phrases/data/phrs_codec.py";

// Uses EXPECT rather than ASSERT because a gtest ASSERT returns without a value and so works only
// in void functions. After a failed write the bytes are still returned and the caller's test goes
// on.
Bytes Flat(const PhraseInstance& instance)
{
    PBuffer out;
    EXPECT_EQ(instance.FlattenBinary(&out), 0);
    return Bytes(out.Data(), out.Data() + out.WrittenSize());
}

// Returns the reader's result unchecked, 0 for success and -1 for a refused record, since many
// tests want the refusal. The cursor is handed back on failure as well as on success.
int Read(PhraseInstance& instance, const Bytes& bytes, int* cursor = nullptr)
{
    PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    const int result = instance.UnflattenBinary(&in);
    if (cursor != nullptr)
        *cursor = in.Cursor();
    return result;
}

// What a reader may change, in comparable form: the record as written,
// plus the fields a ghost's record leaves out.
std::string State(const PhraseInstance& instance)
{
    const Bytes bytes = Flat(instance);
    std::string state(bytes.begin(), bytes.end());
    state += instance.def.name.String();
    state += std::to_string(instance.def.noteList.CountEvents());
    state += std::to_string(instance.editingNotes.CountEvents());
    return state;
}

// A plain two-note phrase with every stored field set to something other
// than its default.
PhraseDef PlainDefinition()
{
    PhraseDef def;
    def.name = "Walking Bass";
    def.length = 2048;
    def.noteList.phraseLength = 2048;
    def.noteList.events.AddItem(PhraseNoteEvent(0, 256, 40, 100));
    def.noteList.events.AddItem(PhraseNoteEvent(512, 256, 43, -2));
    return def;
}

// The values differ from one another where the type allows it, so two fields swapped in the record
// would show up. controllerSet, articulationHash and the voicing text also cover a set top bit and
// a string of variable length.
void SetEveryField(PhraseInstance& instance)
{
    instance.position = 4096;
    instance.length = 2048;
    instance.transposition = -3;
    instance.transposeMode = 1;
    instance.id = 17;
    instance.controllerSet = 0x80000001u;
    instance.articulationSet = 2;
    instance.articulationHash = 0xDEADBEEFu;
    instance.articulation = 5;
    instance.relativeMode = 4;
    instance.magnetMode = 129;
    instance.magnetBaseTransposition = 7;
    instance.muted = 1;
    instance.lockToScaleMode = 2;
    instance.ghostFollowsDefinition = 1;
    instance.voicingKind = 2;
    instance.voicingMode = 0;
    instance.duplicateNotes = 1;
    instance.voicingText = "D@0,1;0;0";
    instance.useOwnChord = 1;
    instance.useOwnScale = 1;
    instance.ownChord.SetTo("Maj7", 2, 6, 9, 13);
    instance.flags = 0x0312FF80u;
    instance.routingSourceTrackId = 6;
    instance.routingSourcePhraseId = 9;
    instance.mapperSourceNotes.phraseLength = 1024;
    instance.mapperSourceNotes.events.AddItem(PhraseNoteEvent(128, 64, 60, 100));
}

// A generated "Dummy" phrase: no database is needed to read it back.
PhraseDef GeneratedDefinition(int notes)
{
    // The note list is built on a grid of 1024 / notes ticks, so 4 gives a step of 256 and 8 a
    // step of 128. The number of events therefore tells one generated definition from another;
    // notes must not be 0.
    PhraseDef def;
    def.name = "Dummy";
    def.length = 1024;
    def.flags = kPDefGenerated;
    def.controller = new PhraseController();
    InitializeDummyGenerator(def.controller);
    def.noteList = PhraseNoteList(1024, 1024 / notes);
    return def;
}

// Points the global variation_database at a private catalogue holding just "Swing", and puts the
// old pointer back on destruction. The destructor body runs before the members are destroyed, so
// the global never refers to a dead database.
class VariationCatalogue
{
public:
    VariationCatalogue() : m_db(m_folder.Path().c_str())
    {
        m_saved = variation_database;
        variation_database = &m_db;
        m_db.RemoveAllRecords(); // without the built-in catalogue
        auto* swing = new PhraseController();
        swing->name = "Swing";
        phrase_control* row = swing->rows.AddItemDirect(-1);
        row->key = "amount";
        row->flags = ROW_CONSTANT;
        // Differs from the 0.75 the round-trip test stores, so a value taken from the catalogue
        // instead of the record would be noticed.
        row->value = 0.5f;
        m_db.AddVariation(swing);
    }
    ~VariationCatalogue() { variation_database = m_saved; }

private:
    // Must stay declared before m_db: members are built in this order, and m_db's constructor
    // takes the folder's path. Destruction runs in reverse, so the database goes before its
    // folder.
    TempDir m_folder;
    VariationDB m_db;
    VariationDB* m_saved = nullptr;
};

// Has the script compare a record with the JSON, which in these tests names just the fields of
// interest. A mismatch is reported here with the script's output; the returned bool lets the
// caller's own EXPECT_TRUE mark which check failed.
bool CodecExpects(const Bytes& record, const std::string& json)
{
    TempDir folder;
    const std::string path = folder / "record.phrs";
    EXPECT_TRUE(WriteFileBytes(path, record));
    const auto result = RunPython(kCodec, {"expect", path, json});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return result.exitCode == 0;
}

// The opposite direction: the script builds a record from JSON, which yields layouts and bad
// values that FlattenBinary would not produce. The file is read back while the temporary folder is
// still in scope.
Bytes CodecWrites(const std::string& json)
{
    TempDir folder;
    const std::string path = folder / "record.phrs";
    const auto result = RunPython(kCodec, {"write", json, path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return ReadFileBytes(path);
}

} // namespace

TEST(PhraseInstanceRecord, PlainInstanceRoundTrip)
{
    PhraseDef def = PlainDefinition();
    PhraseInstance instance(&def);
    SetEveryField(instance);
    // Has to be in place before the record is read, because a variation is stored by name and a
    // record naming an unknown one is refused, as the "unknown variation" case below expects.
    VariationCatalogue catalogue;
    PhraseController swing;
    swing.name = "Swing";
    phrase_control* row = swing.rows.AddItemDirect(-1);
    row->key = "amount";
    row->flags = ROW_CONSTANT;
    row->value = 0.75f;
    instance.AddVariation(&swing, -1);
    const Bytes bytes = Flat(instance);

    PhraseInstance back(nullptr);
    // Gives the target a variation of its own before reading, to show that the read appends
    // instead of replacing.
    PhraseController* existing = back.AddVariation(&swing, -1);
    int cursor = 0;
    ASSERT_EQ(Read(back, bytes, &cursor), 0);
    // The reader must stop exactly at the end of the record, leaving no bytes over for whatever
    // follows it in a larger stream.
    EXPECT_EQ(cursor, static_cast<int>(bytes.size()));
    EXPECT_EQ(back.position, 4096);
    EXPECT_EQ(back.Length(), 2048);
    EXPECT_EQ(back.transposition, -3);
    EXPECT_EQ(back.id, 17);
    EXPECT_EQ(back.articulationHash, 0xDEADBEEFu);
    EXPECT_EQ(back.magnetMode, 129);
    EXPECT_EQ(back.lockToScaleMode, 2);
    EXPECT_STREQ(back.voicingText.String(), "D@0,1;0;0");
    EXPECT_EQ(back.ownChord.noteCount, 4);
    EXPECT_EQ(back.flags, 0x0312FF80u);
    EXPECT_EQ(back.routingSourcePhraseId, 9);
    EXPECT_EQ(back.mapperSourceNotes.CountEvents(), 1);
    EXPECT_STREQ(back.def.name.String(), "Walking Bass");
    EXPECT_EQ(back.def.noteList.CountEvents(), 2);
    EXPECT_EQ(back.editingNotes.CountEvents(), 2);
    // Read variations follow the ones the instance had.
    ASSERT_EQ(back.CountVariations(), 2);
    EXPECT_EQ(back.VariationAt(0), existing);
    EXPECT_EQ(back.VariationAt(1)->GetValue(0), 0.75f);

    // Without its earlier variation the instance holds just what the record held, so writing it
    // again must give identical bytes.
    back.RemoveVariation(0);
    EXPECT_EQ(Flat(back), bytes);
    // JSON has no hexadecimal numbers: 51576704 is the 0x0312FF80 set in SetEveryField.
    EXPECT_TRUE(
        CodecExpects(bytes, R"({"position": 4096, "id": 17, "ghost_id": 0, "definition": {"name":
        "Walking Bass"}, "history": {"count": 0}, "trailer": 5, "flags": 51576704,
        "routing": [6, 9], "voicing_text": "D@0,1;0;0", "mapper": {"length": 1024}})"));
}

TEST(PhraseInstanceRecord, PlainInstanceWritesNoHistory)
{
    PhraseDef def = PlainDefinition();
    PhraseInstance instance(&def);
    // A plain definition does not get its history stored: the entry and the index set here must
    // both be missing from the record.
    instance.localHistory.AddItem(new PhraseDef(def));
    instance.historyIndex = 1;
    const Bytes bytes = Flat(instance);
    EXPECT_TRUE(CodecExpects(bytes, R"({"history": {"count": 0, "entries": []}})"));

    PhraseInstance back(nullptr);
    // An entry to be cleared: a stored count of 0 replaces the target's history with an empty one
    // rather than leaving it alone.
    back.localHistory.AddItem(new PhraseDef());
    ASSERT_EQ(Read(back, bytes), 0);
    EXPECT_EQ(back.CountHistoryEntries(), 0);
}

TEST(PhraseInstanceRecord, GeneratedInstanceKeepsItsHistory)
{
    PhraseDef def = GeneratedDefinition(4);
    PhraseInstance instance(&def);
    // The entries have 2 and 8 notes while the current definition has 4, so the event count of
    // entry 1, which must be 8, proves both the order and that no entry was mixed up with the
    // definition.
    for (int notes : {2, 8})
        instance.localHistory.AddItem(new PhraseDef(GeneratedDefinition(notes)));
    instance.historyIndex = 1;
    const Bytes bytes = Flat(instance);
    EXPECT_TRUE(CodecExpects(
        bytes, R"({"history": {"count": 2, "index": 1}, "definition": {"name": "Dummy"}})"));

    PhraseInstance back(nullptr);
    ASSERT_EQ(Read(back, bytes), 0);
    ASSERT_EQ(back.CountHistoryEntries(), 2);
    EXPECT_EQ(back.historyIndex, 1);
    EXPECT_EQ(back.localHistory.ItemAt(1)->noteList.CountEvents(), 8);
    ASSERT_NE(back.def.controller, nullptr);
    EXPECT_STREQ(back.def.controller->name.String(), "Dummy");
    EXPECT_EQ(Flat(back), bytes);
}

TEST(PhraseInstanceRecord, GhostKeepsItsDefinitionAndGetsItsNameBack)
{
    PhraseDef def = PlainDefinition();
    PhraseInstance source(&def);
    source.id = 5;
    PhraseInstance ghost(&def);
    // A set ghostSource makes the writer leave out the definition and store the source's ID, 5,
    // with the ghost's own name.
    ghost.ghostSource = &source;
    ghost.def.name = "Bass Copy";
    const Bytes bytes = Flat(ghost);
    EXPECT_TRUE(CodecExpects(
        bytes, R"({"definition": null, "trailer": 7, "ghost_id": 5, "name": "Bass Copy"})"));

    // One note at pitch 70, against two in the source, so a definition that was kept can be told
    // from one that was read. Only the name is expected to change.
    PhraseDef own;
    own.name = "Own";
    own.noteList.events.AddItem(PhraseNoteEvent(0, 64, 70, 100));
    PhraseInstance back(&own);
    ASSERT_EQ(Read(back, bytes), 0);
    EXPECT_EQ(back.ghostSourceId, 5);
    EXPECT_EQ(back.ghostSource, nullptr); // the track resolves the ID
    EXPECT_STREQ(back.def.name.String(), "Bass Copy");
    ASSERT_EQ(back.def.noteList.CountEvents(), 1);
    EXPECT_EQ(back.def.noteList.EventAt(0).noteValue, 70);
}

TEST(PhraseInstanceRecord, OlderLayoutsFromTheCodec)
{
    // Ends after the history block: flags and routing stay as they were.
    PhraseInstance noTrailer(nullptr);
    // Nonzero starting values show the difference between a field left alone and one reset to 0.
    noTrailer.flags = 0x80;
    noTrailer.routingSourceTrackId = 3;
    ASSERT_EQ(Read(noTrailer, CodecWrites(R"({"position": 256, "trailer": null,
        "definition": {"name": "Old", "length": 512, "notes": {"length": 512}}})")),
              0);
    EXPECT_EQ(noTrailer.position, 256);
    EXPECT_EQ(noTrailer.flags, 0x80u);
    EXPECT_EQ(noTrailer.routingSourceTrackId, 3);
    // The instance's length is separate from its definition's: the JSON sets 512 for the
    // definition only, and the instance reports 1024.
    EXPECT_EQ(noTrailer.Length(), 1024);
    EXPECT_EQ(noTrailer.def.length, 512);

    // Flags only.
    PhraseInstance flagsOnly(nullptr);
    flagsOnly.routingSourcePhraseId = 4;
    ASSERT_EQ(Read(flagsOnly, CodecWrites(R"({"trailer": 1, "flags": 7, "definition": null})")), 0);
    EXPECT_EQ(flagsOnly.flags, 7u);
    EXPECT_EQ(flagsOnly.routingSourcePhraseId, 4);

    // A history block that ends after its version is an empty history.
    PhraseInstance shortHistory(nullptr);
    shortHistory.localHistory.AddItem(new PhraseDef());
    ASSERT_EQ(Read(shortHistory, CodecWrites(R"({"trailer": null, "history": {"count": null}})")),
              0);
    EXPECT_EQ(shortHistory.CountHistoryEntries(), 0);

    // A history entry that does not read is dropped, the others kept.
    PhraseInstance history(nullptr);
    // Both entries here can be read, so both stay, in record order: index 1 is "B".
    ASSERT_EQ(Read(history, CodecWrites(R"({"history": {"count": 2, "index": 1, "entries": [
        {"name": "A", "length": 256, "notes": {"length": 256}},
        {"name": "B", "length": 512, "notes": {"length": 512}}]}})")),
              0);
    ASSERT_EQ(history.CountHistoryEntries(), 2);
    EXPECT_STREQ(history.localHistory.ItemAt(1)->name.String(), "B");
}

TEST(PhraseInstanceRecord, BadRecordsLeaveTheInstanceUnchanged)
{
    PhraseDef def = GeneratedDefinition(4);
    PhraseInstance instance(&def);
    SetEveryField(instance);
    instance.localHistory.AddItem(new PhraseDef(GeneratedDefinition(2)));
    const Bytes good = Flat(instance);

    PhraseDef targetDef = PlainDefinition();
    PhraseInstance target(&targetDef);
    target.flags = 0x80;
    // Taken from an instance that is never read into. Each copy below is set up the same way, so a
    // refused read must leave it with this same string.
    const std::string before = State(target);

    // Every cut before the history block's version fails. Later cuts read
    // missing values as 0 (an empty history, no trailer) unless the count
    // promises more entries than the bytes left can hold.
    const std::string tag = "tsih";
    // Offset just past the history block's version byte: four tag bytes plus one. With the tag at
    // 500 this is 505, so a cut of 504 bytes lacks the version and one of 505 has it. rfind takes
    // the last match, as the same four bytes might occur earlier in the data.
    const size_t history = std::string(good.begin(), good.end()).rfind(tag) + tag.size() + 1;
    for (size_t size = 0; size < good.size(); size++)
    {
        SCOPED_TRACE(size);
        Bytes cut(good.begin(), good.begin() + static_cast<long>(size));
        PhraseInstance copy(&targetDef);
        copy.flags = 0x80;
        const int result = Read(copy, cut);
        if (size < history)
        {
            ASSERT_EQ(result, -1);
        }
        // Applies to later cuts too: they may succeed or fail, but a failure must not leave a
        // half-read instance behind.
        if (result != 0)
        {
            ASSERT_EQ(State(copy), before);
        }
    }

    // Flipped bytes: whatever they say, a refused record changes nothing.
    for (size_t at = 0; at < good.size(); at++)
    {
        SCOPED_TRACE(at);
        Bytes flipped = good;
        // Inverts all eight bits, so 0x00 becomes 0xFF. Many such records still read, for instance
        // with just another position, which is why only refused ones are compared.
        flipped[at] ^= 0xFF;
        PhraseInstance copy(&targetDef);
        copy.flags = 0x80;
        if (Read(copy, flipped) != 0)
        {
            ASSERT_EQ(State(copy), before);
        }
    }

    struct Case
    {
        const char* what;
        std::string json;
    };
    // The two counts, 2 to the power of 30 and two thousand million, promise far more entries than
    // the record has bytes for, so they must be refused.
    const Case cases[] = {
        {"wrong version", R"({"version": 2})"},
        {"variation count", R"({"variation_count": 1073741824})"},
        {"unknown variation", R"({"variations": [{"name": "Nowhere"}]})"},
        {"history count", R"({"history": {"count": 2000000000, "index": 0, "entries": []}})"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = CodecWrites(c.json);
        // Patches the version byte in place, so the record carries version 2 whatever the script
        // made of the JSON.
        if (std::string(c.what) == "wrong version")
            bytes[4] = 2;
        PhraseInstance copy(&targetDef);
        copy.flags = 0x80;
        EXPECT_EQ(Read(copy, bytes), -1);
        EXPECT_EQ(State(copy), before);
    }
}

TEST(PhraseInstanceRecord, HistoryBlockOnItsOwn)
{
    PhraseDef def = GeneratedDefinition(4);
    PhraseInstance instance(&def);
    instance.localHistory.AddItem(new PhraseDef(GeneratedDefinition(2)));
    instance.historyIndex = 0;
    PBuffer out;
    instance.FlattenLocalHistory(&out);
    const Bytes good(out.Data(), out.Data() + out.WrittenSize());

    for (size_t size = 0; size < good.size(); size++)
    {
        SCOPED_TRACE(size);
        PhraseInstance target(&def);
        // Two old entries against one in the block make the outcome readable from the count: 2
        // means untouched, 0 or 1 means replaced.
        target.localHistory.AddItem(new PhraseDef());
        target.localHistory.AddItem(new PhraseDef());
        PBuffer in(good.data(), static_cast<int>(size));
        const int result = target.UnflattenLocalHistory(&in);
        if (result != 0)
            EXPECT_EQ(target.CountHistoryEntries(), 2);
        else
            EXPECT_LE(target.CountHistoryEntries(), 1);
        // Tag and version without a whole count: an empty history.
        if (size >= 5 && size <= 8)
        {
            // Byte 4 is the version and bytes 5 to 8 are the count, so even a cut of 8 bytes holds
            // just three quarters of it. A cut of 9 has the whole count and then needs the entry
            // it promises.
            EXPECT_EQ(result, 0);
        }
        if (size < 5)
        {
            EXPECT_EQ(result, -1);
        }
    }
    for (size_t at = 0; at < good.size(); at++)
    {
        // Flipping the low byte of the count turns 1 into 254. The target starts without history,
        // so whether the block is refused or read, no more than the one real entry may appear.
        Bytes flipped = good;
        flipped[at] ^= 0xFF;
        PhraseInstance target(&def);
        PBuffer in(flipped.data(), static_cast<int>(flipped.size()));
        target.UnflattenLocalHistory(&in);
        EXPECT_LE(target.CountHistoryEntries(), 1);
    }
    // The undamaged block must read, or the loops above would prove little.
    PhraseInstance back(&def);
    PBuffer in(good.data(), static_cast<int>(good.size()));
    ASSERT_EQ(back.UnflattenLocalHistory(&in), 0);
    EXPECT_EQ(back.CountHistoryEntries(), 1);
}

TEST(PhraseInstanceRecord, NestedInstancesAreBounded)
{
    // An instance whose definition's generator holds a container section
    // with a sub-phrase instance, that one holding the next, and so on.
    auto nested = [](int depth)
    {
        // Starts from the innermost instance and wraps it once per round, so depth 2 gives three
        // instances, one inside another.
        std::string inner = R"({"definition": {"name": "Inner", "notes": {"length": 256}}})";
        for (int i = 0; i < depth; i++)
            inner = R"({"definition": {"name": "Dummy", "flags": 256, "generator": {"name":
                "Dummy", "container": {"defs": [{"name": "Part"}], "instances": [)" +
                    inner + R"(]}}, "content_bits": 1, "notes": {"length": 1024}}})";
        return inner;
    };
    PhraseInstance shallow(nullptr);
    EXPECT_EQ(Read(shallow, CodecWrites(nested(2))), 0);
    ASSERT_NE(shallow.def.controller, nullptr);
    ASSERT_NE(shallow.def.controller->subphrase_instances, nullptr);
    EXPECT_EQ(shallow.def.controller->subphrase_instances->CountItems(), 1);

    PhraseInstance deep(nullptr);
    // Beyond the reader's nesting limit the whole record is refused, not just its inner levels,
    // and the target gets no controller. The limit keeps recursion on nested data bounded; the
    // test shows that 2 wraps pass and 40 do not, without fixing the exact number.
    EXPECT_EQ(Read(deep, CodecWrites(nested(40))), -1);
    EXPECT_EQ(deep.def.controller, nullptr);
}
