// The hosted-plug-in registry: available plug-ins, loaded instances, the
// effects menu and the 'AvaI', 'IMin', 'IMcx', 'FXQu' and old 'VST3' records,
// checked byte for byte against a Python encoder written from the record
// tables.
#include "InstrumentManager.h"
#include "DataItem.h"
#include "MenuModel.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
using Bytes = std::vector<unsigned char>;
using Loaded = InstrumentManager::LoadedPluginInfo;

Bytes Written(const PBuffer& buffer)
{
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// The record the Python encoder writes for a JSON description.
Bytes PythonRecord(const std::string& json)
{
    TempDir dir;
    const std::string in = dir / "record.json";
    const std::string out = dir / "record.bin";
    EXPECT_TRUE(cantivo_test::WriteFileBytes(in, Bytes(json.begin(), json.end())));
    const cantivo_test::ProcessResult result =
        cantivo_test::RunPython("BaseClasses/Playback/data/registry_records.py", {in, out});
    // EXPECT is used because ASSERT cannot return from a function that has a result. After a
    // failed run the script's output is shown and the caller still gets whatever bytes could be
    // read.
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return cantivo_test::ReadFileBytes(out);
}

// Names of the available entries in list order.
std::string AvailableNames(const InstrumentManager& manager)
{
    std::string names;
    for (int i = 0; i < manager.CountAvailableInstruments(); ++i)
        names += std::string(i > 0 ? "," : "") + manager.GetAvailableInstrument(i)->name.String();
    return names;
}

// One line per menu entry: label, then [h] for a disabled header, [-] for a
// separator, or the value it carries.
std::vector<std::string> MenuLines(const MenuModel& menu)
{
    std::vector<std::string> lines;
    for (int i = 0; i < menu.CountItems(); ++i)
    {
        // The order of the tests matters: separators and headers are settled before the data is
        // looked at. Entries for available plug-ins carry a path string, while entries for loaded
        // instances carry a numeric id and so reach the last branch.
        const MenuEntry* entry = menu.ItemAt(i);
        if (entry->IsSeparator())
            lines.push_back("-");
        else if (!entry->IsEnabled())
            lines.push_back(std::string(entry->Label().String()) + " [h" +
                            std::to_string(entry->Value()) + "]");
        else if (entry->Data().GetString() != nullptr)
            lines.push_back(std::string(entry->Label().String()) + " = " +
                            entry->Data().GetString());
        else
            lines.push_back(std::string(entry->Label().String()) + " = #" +
                            std::to_string(entry->Data().GetUInt32()));
    }
    return lines;
}

// Entries are added out of menu order, b before A, so a menu that merely kept the order of adding
// would fail. Synth is an instrument and Other is of another kind; neither may appear among the
// effects.
void AddEffects(InstrumentManager& manager)
{
    manager.AddAvailableInstrument(kInstrumentVST3, false, "/fx/b.vst3", "b", "", "", "");
    manager.AddAvailableInstrument(kInstrumentVSTi, true, "/i/Synth.vst", "Synth", "", "", "");
    manager.AddAvailableInstrument(kInstrumentVSTi, false, "/fx/Echo.vst", "Echo", "", "", "");
    manager.AddAvailableInstrument(kInstrumentVST3, false, "/fx/A.vst3", "A", "", "", "");
    manager.AddAvailableInstrument(kInstrumentOtherPlugin, false, "/fx/o.x", "Other", "", "", "");
}

// Every proper prefix and every single-byte flip of a record: the reader
// never crashes, and whenever it refuses the record the registry's lists are
// as before (compared through what they write).
void CheckDamagedRecords(const Bytes& record,
                         const std::function<int(InstrumentManager&, PBuffer&)>& read,
                         const std::function<void(InstrumentManager&)>& setUp,
                         const std::function<Bytes(const InstrumentManager&)>& snapshot,
                         int (*expectedForPrefix)(size_t))
{
    for (size_t length = 0; length < record.size(); ++length)
    {
        SCOPED_TRACE("prefix " + std::to_string(length));
        InstrumentManager manager;
        setUp(manager);
        // Taken after setUp, so the lists already hold something and a half-applied record shows
        // up as a difference.
        const Bytes before = snapshot(manager);
        Bytes prefix(record.begin(), record.begin() + length);
        // The vector holds just the bytes of the prefix, so a read past the cut leaves its storage
        // and does not quietly find the rest of the record.
        PBuffer buffer(prefix.data(), static_cast<int>(prefix.size()));
        const int result = read(manager, buffer);
        EXPECT_EQ(result, expectedForPrefix(length));
        if (result != 0)
        {
            EXPECT_EQ(snapshot(manager), before);
        }
    }
    for (size_t at = 0; at < record.size(); ++at)
    {
        SCOPED_TRACE("flip " + std::to_string(at));
        InstrumentManager manager;
        setUp(manager);
        const Bytes before = snapshot(manager);
        Bytes flipped = record;
        flipped[at] ^= 0xFF;
        PBuffer buffer(flipped.data(), static_cast<int>(flipped.size()));
        const int result = read(manager, buffer);
        // A flip need not make the record invalid: a changed letter in a name still reads well.
        // Both results are therefore accepted, and only a refusal requires unchanged lists.
        EXPECT_TRUE(result == 0 || result == -1);
        if (result != 0)
        {
            EXPECT_EQ(snapshot(manager), before);
        }
    }
}

// Uses the registry's own writer, so a change in the order or in any written field of an entry
// makes two snapshots differ.
Bytes AvailableSnapshot(const InstrumentManager& manager)
{
    PBuffer out;
    manager.FlattenAvailableInstruments(out);
    return Written(out);
}

// Puts the next instance number first, then references and effect count for each instance, with -1
// for no queue. Two instances with 2 and 1 references, no queues and next number 3 give
// "3|2:-1|1:-1".
Bytes LoadedSnapshot(const InstrumentManager& manager)
{
    std::string text = std::to_string(manager.NextInstanceNumber());
    for (int i = 0; i < manager.CountLoadedInstruments(); ++i)
    {
        // The look-up filters by its arguments while the count above takes none, so the index may
        // run out early; a null ends the walk.
        const Loaded* instance = manager.LoadedInstrumentAt(i, 0, false);
        if (instance == nullptr)
            break;
        text += "|" + std::to_string(instance->references) + ":" +
                std::to_string(
                    instance->fxQueue != nullptr ? instance->fxQueue->entries.CountItems() : -1);
    }
    return Bytes(text.begin(), text.end());
}

// Describes the same two entries, in the same order, as AddTwoAvailable; change both together.
// Kind 4 is what kInstrumentVST3 is written as, and kind 1 is kInstrumentVSTi.
const char* kAvailableJSON = R"({"type": "AvaI", "entries": [
  {"kind": 4, "instrument": false, "name": "Verb", "path": "/fx/Verb.vst3", "info": "room",
   "extra1": "x", "extra2": ""},
  {"kind": 1, "instrument": true, "name": "Keys", "path": "/i/Keys.vst", "info": "",
   "extra1": "", "extra2": "y"}]})";

void AddTwoAvailable(InstrumentManager& manager)
{
    manager.AddAvailableInstrument(kInstrumentVST3, false, "/fx/Verb.vst3", "Verb", "room", "x",
                                   "");
    manager.AddAvailableInstrument(kInstrumentVSTi, true, "/i/Keys.vst", "Keys", "", "", "y");
}

// Two instrument instances of one plug-in in context 7, the second with an
// effect queue, and one in context 8.
void AddInstances(InstrumentManager& manager)
{
    manager.AddLoadedInstrument(0x20000100, "/i/Keys.vst", 7)->references = 3;
    // The 5 in the low four bits is a channel. The instance keeps it, so look-ups by whole id need
    // 0x20000205, but records carry the id with those bits cleared, 0x20000200.
    Loaded* second = manager.AddLoadedInstrument(0x20000205, "/i/Keys.vst", 7);
    second->fxQueue = std::make_unique<FXQueue>();
    second->fxQueue->entries.AddItem(new FXInformation{-5, true});
    second->fxQueue->entries.AddItem(new FXInformation{9, false});
    manager.AddLoadedInstrument(0x20000300, "/i/Keys.vst", 8);
}

// What AddInstances must produce for context 7; the instance in context 8 is absent. The ids are
// decimal: 536871168 is 0x20000100 and 536871424 is 0x20000200. The second entry's single
// reference is what a newly added instance starts with.
const char* kContextJSON = R"({"type": "IMcx", "entries": [
  {"context": 7, "references": 3, "id": 536871168, "path": "/i/Keys.vst"},
  {"context": 7, "references": 1, "id": 536871424, "path": "/i/Keys.vst", "fx": [[-5, true], [9, false]]}]})";
} // namespace

TEST(InstrumentManager, AvailablePluginsAndLookUps)
{
    InstrumentManager manager;
    AddTwoAvailable(manager);
    // A path equal to an existing entry's path or name adds nothing.
    manager.AddAvailableInstrument(kInstrumentVST3, true, "Verb", "Other", "", "", "");
    manager.AddAvailableInstrument(kInstrumentVST3, true, "/i/Keys.vst", "Other", "", "", "");
    EXPECT_EQ(AvailableNames(manager), "Verb,Keys");

    // -1 and 2 lie just outside the two valid indexes; both give null.
    EXPECT_EQ(manager.GetAvailableInstrument(-1), nullptr);
    EXPECT_EQ(manager.GetAvailableInstrument(2), nullptr);
    EXPECT_STREQ(manager.GetAvailableInstrument("Keys")->path.String(), "/i/Keys.vst");
    EXPECT_STREQ(manager.GetAvailableInstrument("/fx/Verb.vst3")->name.String(), "Verb");
    EXPECT_EQ(manager.GetAvailableInstrument("Nope"), nullptr);
    // This look-up accepts a full path or the file name at its end. "Keys" is the entry's name but
    // not its file name, so it finds nothing here, although GetAvailableInstrument accepts it.
    EXPECT_STREQ(manager.LookUpFullPath("Keys.vst"), "/i/Keys.vst");
    EXPECT_STREQ(manager.LookUpFullPath("/fx/Verb.vst3"), "/fx/Verb.vst3");
    EXPECT_EQ(manager.LookUpFullPath("Keys"), nullptr);
    EXPECT_EQ(manager.LookUpFullPath(nullptr), nullptr);

    manager.RemoveAvailableInstrument("Verb", true); // a name is not a path
    manager.RemoveAvailableInstrument("/fx/Verb.vst3", false);
    EXPECT_EQ(AvailableNames(manager), "Keys");
}

TEST(InstrumentManager, AvailableRecordMatchesTheTable)
{
    InstrumentManager manager;
    AddTwoAvailable(manager);
    PBuffer out;
    manager.FlattenAvailableInstruments(out);
    const Bytes python = PythonRecord(kAvailableJSON);
    EXPECT_EQ(Written(out), python);

    InstrumentManager reader;
    // The old entry must be gone after reading: a successful read replaces the list, it does not
    // add to it.
    reader.AddAvailableInstrument(kInstrumentVSTi, true, "/old", "Old", "", "", "");
    Bytes copy = python;
    PBuffer in(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(reader.UnflattenAvailableInstruments(in), 0);
    EXPECT_EQ(AvailableSnapshot(reader), python);
    const InstrumentManager::AvailablePluginInfo* verb = reader.GetAvailableInstrument(0);
    EXPECT_EQ(verb->kind, kInstrumentVST3);
    EXPECT_FALSE(verb->isInstrument);
    EXPECT_STREQ(verb->info.String(), "room");
    EXPECT_STREQ(verb->extra1.String(), "x");
    EXPECT_STREQ(reader.GetAvailableInstrument(1)->extra2.String(), "y");

    // Count 0 empties the list; version 2 is refused and changes nothing.
    Bytes empty = PythonRecord(R"({"type": "AvaI", "entries": []})");
    PBuffer none(empty.data(), static_cast<int>(empty.size()));
    EXPECT_EQ(reader.UnflattenAvailableInstruments(none), 0);
    EXPECT_EQ(reader.CountAvailableInstruments(), 0);
    AddTwoAvailable(reader);
    // Byte 4 is the version, right after the four tag bytes. The list is filled again first, so
    // that a refusal which still emptied it would be noticed.
    copy[4] = 2;
    PBuffer wrongVersion(copy.data(), static_cast<int>(copy.size()));
    EXPECT_EQ(reader.UnflattenAvailableInstruments(wrongVersion), -1);
    EXPECT_EQ(AvailableNames(reader), "Verb,Keys");
}

TEST(InstrumentManager, OldPluginListsAreAppended)
{
    InstrumentManager manager;
    manager.AddAvailableInstrument(kInstrumentVSTi, false, "/fx/A.vst", "A", "", "", "");

    Bytes v1 = PythonRecord(R"({"type": "VST3", "version": 1, "entries": [
      {"name": "P", "path": "/p.vst3", "info": "i", "extra1": "", "extra2": ""},
      {"name": "A", "path": "/fx/A.vst", "info": "", "extra1": "e", "extra2": ""}]})");
    PBuffer in1(v1.data(), static_cast<int>(v1.size()));
    manager.LoadOldV4VST3PluginInfos(in1);
    // Appended without a check for duplicates, as VST3 instruments.
    ASSERT_EQ(AvailableNames(manager), "A,P,A");
    EXPECT_EQ(manager.GetAvailableInstrument(1)->kind, kInstrumentVST3);
    EXPECT_TRUE(manager.GetAvailableInstrument(1)->isInstrument);
    EXPECT_STREQ(manager.GetAvailableInstrument(2)->extra1.String(), "e");

    // Version 2 entries carry their own instrument flag. Version 1 entries have none, which is why
    // those above came out as instruments.
    Bytes v2 = PythonRecord(R"({"type": "VST3", "version": 2, "entries": [
      {"name": "E", "path": "/e.vst3", "info": "", "extra1": "", "extra2": "", "instrument": false}]})");
    PBuffer in2(v2.data(), static_cast<int>(v2.size()));
    manager.LoadOldV4VST3PluginInfos(in2);
    ASSERT_EQ(manager.CountAvailableInstruments(), 4);
    EXPECT_FALSE(manager.GetAvailableInstrument(3)->isInstrument);

    // Wrong version, or an entry cut short: nothing is added.
    v2[4] = 3;
    PBuffer bad(v2.data(), static_cast<int>(v2.size()));
    manager.LoadOldV4VST3PluginInfos(bad);
    // The right version is restored first, so that each cut below fails for its length and not for
    // its version.
    v2[4] = 2;
    for (size_t length = 0; length < v2.size(); ++length)
    {
        PBuffer cut(v2.data(), static_cast<int>(length));
        manager.LoadOldV4VST3PluginInfos(cut);
    }
    EXPECT_EQ(manager.CountAvailableInstruments(), 4);

    // The paths decide how many entries are made. The second path has no name or info at its
    // index, so it gets the placeholder texts; the null message afterwards adds nothing, and the
    // count goes from 4 to 6.
    PMessage list;
    list.AddString("path", "/v/One.vst");
    list.AddString("path", "/v/Two.vst");
    list.AddString("name", "One");
    list.AddString("info", "first");
    manager.LoadOldV4VSTPluginInfos(&list);
    manager.LoadOldV4VSTPluginInfos(nullptr);
    ASSERT_EQ(manager.CountAvailableInstruments(), 6);
    const InstrumentManager::AvailablePluginInfo* two = manager.GetAvailableInstrument(5);
    EXPECT_EQ(two->kind, kInstrumentVSTi);
    EXPECT_TRUE(two->isInstrument);
    EXPECT_STREQ(two->path.String(), "/v/Two.vst");
    EXPECT_STREQ(two->name.String(), "<unnamed>");
    EXPECT_STREQ(two->info.String(), "<no info>");
    EXPECT_STREQ(manager.GetAvailableInstrument(4)->info.String(), "first");
}

TEST(InstrumentManager, EffectsMenuOrderAndHeaders)
{
    InstrumentManager manager;
    MenuModel menu;
    // Building must clear the menu first, or this entry would still stand in front of the result.
    menu.AddItem(new MenuEntry("stale"));
    manager.BuildFXMenu(&menu, true);
    // With no effects at all the menu still gets one line, disabled so that it cannot be chosen.
    EXPECT_EQ(MenuLines(menu), std::vector<std::string>{"(no VST or VST3 effects added) [h4]"});

    AddEffects(manager);
    manager.BuildFXMenu(&menu, false);
    EXPECT_EQ(MenuLines(menu),
              (std::vector<std::string>{"VST3 effects [h4]", "A = /fx/A.vst3", "b = /fx/b.vst3",
                                        "-", "VST effects [h4]", "Echo = /fx/Echo.vst"}));

    // Loaded instances with bit 31 set come first, named by their plug-in
    // (or their path when it is no longer available); others are left out.
    manager.AddLoadedInstrument(0x30000100, "/fx/A.vst3", 1);
    // The leading hex digit B is 1011 in binary, so bit 31 is set. The instance above starts with
    // 3, which is 0011, so it is left out even though its plug-in is available.
    manager.AddLoadedInstrument(0xB0000200, "/fx/Echo.vst", 1);
    manager.AddLoadedInstrument(0xB0000300, "/gone.vst", 1);
    manager.BuildFXMenu(&menu, true);
    const std::vector<std::string> lines = MenuLines(menu);
    // A header, two instances and a separator make four lines, and the six lines of the earlier
    // menu follow. The size is asserted because the lines are indexed next.
    ASSERT_EQ(lines.size(), 10u);
    EXPECT_EQ(
        std::vector<std::string>(lines.begin(), lines.begin() + 4),
        (std::vector<std::string>{"Loaded instances [h4]", "Echo = #" + std::to_string(0xB0000200u),
                                  "/gone.vst = #" + std::to_string(0xB0000300u), "-"}));
    EXPECT_EQ(lines[4], "VST3 effects [h4]");

    // Only VST effects: no separator before their header.
    InstrumentManager vstOnly;
    vstOnly.AddAvailableInstrument(kInstrumentVSTi, false, "/fx/z.vst", "z", "", "", "");
    vstOnly.AddAvailableInstrument(kInstrumentVSTi, false, "/fx/Y.vst", "Y", "", "", "");
    vstOnly.BuildFXMenu(&menu, true);
    EXPECT_EQ(MenuLines(menu),
              (std::vector<std::string>{"VST effects [h4]", "Y = /fx/Y.vst", "z = /fx/z.vst"}));
    // A null menu must be tolerated; returning normally is the whole check.
    vstOnly.BuildFXMenu(nullptr, true);
}

TEST(InstrumentManager, LoadedInstanceLookUps)
{
    InstrumentManager manager;
    // Loading by path yields id 0 here and adds nothing, so the tests place their instances with
    // AddLoadedInstrument instead.
    EXPECT_EQ(manager.LoadInstrument("/i/Keys.vst", 7, 0), 0u);
    EXPECT_EQ(manager.CountLoadedInstruments(), 0);
    AddInstances(manager);
    const instrument_id first = 0x20000100;
    const instrument_id second = 0x20000205;
    const instrument_id other = 0x20000300;
    manager.AddLoadedInstrument(0x30000400, "/fx/Verb.vst3", 7);
    // The ids number their instances from bit 8 upwards: 0x100, 0x200, 0x300 and 0x400 are 1 to 4,
    // so the next is 5.
    EXPECT_EQ(manager.NextInstanceNumber(), 5);

    // Most look-ups ignore the channel bits; some want the whole id.
    EXPECT_EQ(manager.GetLoadedInstrument(first | 0x0A)->id, first);
    EXPECT_EQ(manager.GetLoadedInstrument(0x20000900), nullptr);
    // Loading by id makes no new instance but adds a reference to the existing one, here from 3 to
    // 4, whatever the channel bits are.
    manager.LoadInstrument(first | 0x03);
    EXPECT_EQ(manager.GetLoadedInstrument(first)->references, 4);
    // Names go by the whole id: the instance was added with channel bits 5, so the same id without
    // them gives an empty name. No available entry has this path, so the name is its file name.
    EXPECT_STREQ(manager.GetInstrumentName(second).String(), "Keys.vst");
    EXPECT_STREQ(manager.GetInstrumentName(0x20000200).String(), "");

    // The plug-in object only for bit 29 set and bit 30 clear.
    int plugin = 0;
    // The address of a plain int serves as the plug-in object, since it is only compared and never
    // used. The leading 6 is 0110 in binary: bits 30 and 29 are both set, so the object is
    // withheld.
    manager.AddLoadedInstrument(0x60000500, "/x.vst", 0)->plugin = &plugin;
    manager.GetLoadedInstrument(first)->plugin = &plugin;
    EXPECT_EQ(manager.GetPluginObject(first), &plugin);
    EXPECT_EQ(manager.GetPluginObject(first | 1), nullptr);
    EXPECT_EQ(manager.GetPluginObject(0x60000500), nullptr);

    struct Case
    {
        instrument_id id;
        uint64_t context;
        unsigned expected;
    };
    // Numbers start at 1 among the instances of one path, and context 0 takes in all contexts. The
    // result is 0 if the id is not in the context, if its channel bits differ, or if the plug-in
    // has just one instance there, as for the third id in context 8.
    const Case cases[] = {
        {first, 0, 1}, {second, 0, 2}, {other, 0, 3},      {first, 7, 1},      {second, 7, 2},
        {other, 8, 0}, {other, 7, 0},  {0x30000400, 0, 0}, {0x20000200, 0, 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(std::to_string(test.id) + " in " + std::to_string(test.context));
        EXPECT_EQ(manager.GetInstanceNumberFor(test.id, test.context), test.expected);
    }
    // After the move, context 7 holds three instances of Keys, so this one gets number 3 where it
    // had 0 before.
    manager.MoveInstrumentToNewContext(other, 7);
    EXPECT_EQ(manager.GetInstanceNumberFor(other, 7), 3u);

    // The index runs over matching instances only: the effect was added fourth but is at index 0
    // when effects are asked for. Context 8 is empty after the move, so its index 0 gives null.
    EXPECT_EQ(manager.LoadedInstrumentAt(0, 0, true)->id, 0x30000400u);
    EXPECT_EQ(manager.LoadedInstrumentAt(1, 0, true), nullptr);
    EXPECT_EQ(manager.LoadedInstrumentAt(2, 7, false)->id, other);
    EXPECT_EQ(manager.LoadedInstrumentAt(0, 8, false), nullptr);
    EXPECT_EQ(manager.LoadedInstrumentAt(-1, 0, false), nullptr);
}

TEST(InstrumentManager, InstanceAndContextRecordsMatchTheTables)
{
    InstrumentManager manager;
    AddInstances(manager);
    PBuffer nothing;
    // An unknown id is refused before anything is written, so the caller's buffer stays as it was.
    EXPECT_EQ(manager.FlattenInstrument(0x20000900, nothing), -1);
    EXPECT_EQ(nothing.WrittenSize(), 0);

    PBuffer one;
    // The B in the low bits is ignored in finding the instance, and the record carries 0x20000100.
    // An instance without a queue has no "fx" part.
    ASSERT_EQ(manager.FlattenInstrument(0x2000010B, one), 0);
    EXPECT_EQ(Written(one),
              PythonRecord(R"({"type": "IMin", "id": 536871168, "path": "/i/Keys.vst"})"));

    // Writing changes no reference count.
    PBuffer context;
    manager.FlattenContext(7, context);
    manager.FlattenContext(7, context);
    EXPECT_EQ(manager.GetLoadedInstrument(0x20000100)->references, 3);
    EXPECT_EQ(manager.GetLoadedInstrument(0x20000200)->references, 1);
    // The buffer now holds two records back to back. Going back to the start and taking one
    // record's length compares the first alone.
    context.SetCursor(0);
    PBuffer firstCopy;
    context.GetBuffer(firstCopy, static_cast<int>(PythonRecord(kContextJSON).size()));
    const Bytes python = PythonRecord(kContextJSON);
    EXPECT_EQ(Written(firstCopy), python);

    // A context without instances: tag, version and count 0, read back as 0.
    PBuffer empty;
    manager.FlattenContext(99, empty);
    EXPECT_EQ(Written(empty), PythonRecord(R"({"type": "IMcx", "entries": []})"));
    Bytes emptyBytes = Written(empty);
    PBuffer emptyIn(emptyBytes.data(), static_cast<int>(emptyBytes.size()));
    EXPECT_EQ(manager.UnflattenContext(emptyIn, false), 0);

    // The preview family's base key writes every instance of the family.
    InstrumentManager previews;
    previews.AddLoadedInstrument(0x20000100, "/a", static_cast<uint64_t>(int64_t{-61440}));
    previews.AddLoadedInstrument(0x20000200, "/b", static_cast<uint64_t>(int64_t{-61439}));
    // The keys are the base, the base plus 1 and the base plus 256. Only the first two belong to
    // the family written below, and each entry keeps its own key, not the base it was asked for
    // by.
    previews.AddLoadedInstrument(0x20000300, "/c", static_cast<uint64_t>(int64_t{-61184}));
    PBuffer family;
    previews.FlattenContext(static_cast<uint64_t>(int64_t{-61440}), family);
    EXPECT_EQ(Written(family), PythonRecord(R"({"type": "IMcx", "entries": [
                {"context": -61440, "references": 1, "id": 536871168, "path": "/a"},
                {"context": -61439, "references": 1, "id": 536871424, "path": "/b"}]})"));
}

TEST(InstrumentManager, ReadingAContextSetsCountsAndKeepsEffectQueues)
{
    InstrumentManager manager;
    // The first record entry matches id, context and path: its count grows.
    // The second matches only by id (another context): it takes the count.
    manager.AddLoadedInstrument(0x20000100, "/i/Keys.vst", 7)->references = 2;
    manager.AddLoadedInstrument(0x20000200, "/i/Keys.vst", 9)->references = 6;
    Bytes record = PythonRecord(kContextJSON);
    PBuffer in(record.data(), static_cast<int>(record.size()));
    ASSERT_EQ(manager.UnflattenContext(in, false), 0);
    EXPECT_EQ(in.BytesLeft(), 0);
    // The 2 references held plus 3 from the record make 5. For the second instance the record's 1
    // replaces the 6 and is not added to it.
    EXPECT_EQ(manager.GetLoadedInstrument(0x20000100)->references, 5);
    EXPECT_EQ(manager.GetLoadedInstrument(0x20000200)->references, 1);
    EXPECT_EQ(manager.NextInstanceNumber(), 3);
    // The channel bits, 7 here, do not matter for finding a queue. An instance whose entry had no
    // effects has a null queue, not an empty one, so callers must check for null.
    const FXQueue* queue = manager.GetFXQueue(0x20000207);
    ASSERT_NE(queue, nullptr);
    ASSERT_EQ(queue->entries.CountItems(), 2);
    EXPECT_EQ(queue->entries.ItemAt(0)->value, -5);
    EXPECT_TRUE(queue->entries.ItemAt(0)->flag);
    EXPECT_FALSE(queue->entries.ItemAt(1)->flag);
    EXPECT_EQ(manager.GetFXQueue(0x20000100), nullptr);

    // The queue an instance keeps is written with it.
    PBuffer again;
    ASSERT_EQ(manager.FlattenInstrument(0x20000200, again), 0);
    EXPECT_EQ(Written(again),
              PythonRecord(R"({"type": "IMin", "id": 536871424, "path": "/i/Keys.vst",
                                                "fx": [[-5, true], [9, false]]})"));

    // A queue for no instance is deleted; a null one is ignored.
    auto* orphan = new FXQueue;
    orphan->entries.AddItem(new FXInformation{1, false});
    // The manager takes ownership even if the id is unknown, so orphan must not be used or deleted
    // after this call.
    manager.SetFXQueue(0x20000900, orphan);
    manager.SetFXQueue(0x20000200, nullptr);
    // Compares the pointer itself: passing null above neither removed nor replaced the queue.
    EXPECT_EQ(manager.GetFXQueue(0x20000200), queue);
}

TEST(InstrumentManager, InstanceRecordReadsAsNoInstance)
{
    InstrumentManager manager;
    manager.AddLoadedInstrument(0x20000100, "/i/Keys.vst", 7);
    Bytes record =
        PythonRecord(R"({"type": "IMin", "id": 536871168, "path": "/i/Keys.vst", "state": "abc",
                                    "fx": [[3, true]]})");
    // One extra byte after the record shows where reading stops: exactly one byte must be left, so
    // the state and the effects were both passed over in full.
    record.push_back(0x5A);
    PBuffer in(record.data(), static_cast<int>(record.size()));
    EXPECT_EQ(manager.UnflattenInstrument(in, 7, false), 0u);
    EXPECT_EQ(in.BytesLeft(), 1); // the whole record was consumed
    // The record's effects are read but not attached, even though an instance with this very id is
    // loaded.
    EXPECT_EQ(manager.GetFXQueue(0x20000100), nullptr);

    Bytes wrong = {'x', 'x', 'x', 'x', 1, 0};
    PBuffer bad(wrong.data(), static_cast<int>(wrong.size()));
    EXPECT_EQ(manager.UnflattenInstrument(bad, 7, false), 0u);
    // Four tag bytes and one version byte are taken even when the tag is wrong; the sixth byte
    // stays unread. A caller that wants to try another reader must put the cursor back itself.
    EXPECT_EQ(bad.Cursor(), 5); // tag and version consumed
    PBuffer atEnd;
    EXPECT_EQ(manager.UnflattenInstrument(atEnd, 7, false), 0u);
}

TEST(InstrumentManager, EffectQueueRecord)
{
    FXQueue queue;
    queue.entries.AddItem(new FXInformation{-1, false});
    // The four bytes all differ, so a wrong byte order would show in the comparison; 16909060 is
    // the same number in decimal. The -1 checks that the sign survives.
    queue.entries.AddItem(new FXInformation{0x01020304, true});
    PBuffer out;
    queue.Flatten(out);
    const Bytes python =
        PythonRecord(R"({"type": "FXQu", "entries": [[-1, false], [16909060, true]]})");
    EXPECT_EQ(Written(out), python);

    FXQueue read;
    // This entry must outlast every cut record below and then be replaced by the complete one,
    // which leaves two entries and not three.
    read.entries.AddItem(new FXInformation{7, true});
    for (size_t length = 0; length < python.size(); ++length)
    {
        Bytes cut(python.begin(), python.begin() + length);
        PBuffer in(cut.data(), static_cast<int>(cut.size()));
        EXPECT_EQ(read.Unflatten(in), -1) << length;
        ASSERT_EQ(read.entries.CountItems(), 1);
    }
    Bytes copy = python;
    PBuffer in(copy.data(), static_cast<int>(copy.size()));
    ASSERT_EQ(read.Unflatten(in), 0);
    ASSERT_EQ(read.entries.CountItems(), 2);
    EXPECT_EQ(read.entries.ItemAt(1)->value, 0x01020304);
    EXPECT_TRUE(read.entries.ItemAt(1)->flag);
}

TEST(InstrumentManager, DamagedAvailableRecords)
{
    // Each prefix of this record is refused, even the empty one, unlike the context record, for
    // which an empty buffer counts as nothing to read.
    const Bytes record = PythonRecord(kAvailableJSON);
    CheckDamagedRecords(
        record, [](InstrumentManager& m, PBuffer& b) { return m.UnflattenAvailableInstruments(b); },
        [](InstrumentManager& m)
        { m.AddAvailableInstrument(kInstrumentVSTi, true, "/k", "K", "", "", ""); },
        AvailableSnapshot, [](size_t) { return -1; });

    // A count larger than the bytes left is refused before anything is read.
    Bytes huge = PythonRecord(R"({"type": "AvaI", "entries": []})");
    // Bytes 5 to 8 are the count, lowest byte first. They become 0x7FFFFFFF, the largest positive
    // 32-bit value, so a sign check alone would not catch it.
    huge[5] = huge[6] = huge[7] = 0xFF;
    huge[8] = 0x7F;
    PBuffer in(huge.data(), static_cast<int>(huge.size()));
    InstrumentManager manager;
    EXPECT_EQ(manager.UnflattenAvailableInstruments(in), -1);
}

TEST(InstrumentManager, DamagedContextRecords)
{
    const Bytes record = PythonRecord(kContextJSON);
    // Empty: nothing to read (0); right after the version: 0; any other cut
    // leaves an entry or its count short (-1).
    CheckDamagedRecords(
        record, [](InstrumentManager& m, PBuffer& b) { return m.UnflattenContext(b, false); },
        [](InstrumentManager& m)
        {
            // The first entry would add to this count and the second would overwrite the other
            // instance's. A reader that applied entries before the whole record had proved good
            // would therefore change the snapshot.
            m.AddLoadedInstrument(0x20000100, "/i/Keys.vst", 7)->references = 2;
            m.AddLoadedInstrument(0x20000200, "/i/Keys.vst", 9);
        },
        LoadedSnapshot, [](size_t length) { return length == 0 || length == 5 ? 0 : -1; });

    // A buffer that ends right after an entry's reference count.
    Bytes cut(record.begin(), record.begin() + 9 + 12);
    // The header takes 9 bytes: tag 4, version 1, count 4. The entry's next 12 are its context in
    // 8 and its references in 4, so the id is the first thing to be cut off.
    PBuffer in(cut.data(), static_cast<int>(cut.size()));
    InstrumentManager manager;
    EXPECT_EQ(manager.UnflattenContext(in, true), -1);
    Bytes wrongTag = record;
    // Changing one bit of the tag is enough for a refusal. Here that is -1, whereas the reader for
    // a single instance answers 0, meaning no instance.
    wrongTag[0] ^= 1;
    PBuffer bad(wrongTag.data(), static_cast<int>(wrongTag.size()));
    EXPECT_EQ(manager.UnflattenContext(bad, true), -1);
}

TEST(InstrumentManager, DefaultRegistryIsKept)
{
    InstrumentManager* manager = InstrumentManager::Default();
    PBuffer ignored;
    // A later call gives back the same object, whether or not a buffer is passed.
    EXPECT_EQ(InstrumentManager::Default(&ignored), manager);
    // Without a matching instance these look-ups answer with an empty path, null and 0. The
    // default registry is shared by the whole process, so the other tests fill managers of their
    // own and this one adds nothing to it.
    EXPECT_STREQ(manager->GetPath(0x20000100).String(), "");
    EXPECT_EQ(manager->GetRealtimeEventList(1), nullptr);
    EXPECT_EQ(manager->GetInstrumentGain(1), 0.0f);
}
