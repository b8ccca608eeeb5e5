// Track instrument slots, the SoundFont roster they hold SoundFonts in, the
// MIDI engine token, the current instrument of live input and the display
// metrics tracks are sized with.
#include "Instrument.h"
#include "DisplayMetrics.h"
#include "InstrumentDB.h"
#include "InstrumentManager.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"

#include <unistd.h>
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using cantivo_test::TempDir;

namespace
{
// A SoundFont under a path of its own (a link to TimGM6mb): the roster
// loads it under a new id.
std::string MakeSoundFont(const TempDir& dir, const std::string& name)
{
    // The roster identifies a SoundFont by its path, so each test links the same file under its
    // own name to start with an id and a reference count that no other test touches.
    const std::string path = dir / name;
    // symlink fails if the path already exists, so a name can be used once per directory. A
    // failure is only recorded here and the path is still returned; callers that need the
    // SoundFont assert on the id they get from loading it.
    EXPECT_EQ(symlink("/usr/share/sounds/sf2/TimGM6mb.sf2", path.c_str()), 0);
    return path;
}

// Fills only the descriptive fields. Nothing is loaded, so soundFontId stays at -1, and the file
// may just as well be missing or empty. soundFontFileName is a fixed text that differs from the
// real file name, so a load that succeeds must have used file.
void MakeSF2Preset(Instrument& preset, const std::string& file, int program, int bank)
{
    preset.kind = kInstrumentSF2;
    preset.name = "Preset";
    preset.file = file.c_str();
    preset.soundFontFileName = "x.sf2";
    preset.program = program;
    preset.bank = bank;
    preset.function = kFunctionHarmony;
}

// Preset keys are passed unsigned, while the preview keys are small negative numbers. The
// conversion wraps modulo 2^64: -61439 becomes 0xFFFFFFFFFFFF1001.
uint64_t Key(int64_t signedKey)
{
    return static_cast<uint64_t>(signedKey);
}

// Makes a database the process-wide one for one scope.
class ScopedInstrumentDB
{
public:
    // The old pointer is saved before the new database is constructed, because members are
    // initialised in declaration order. Scopes may nest as long as they end in reverse order.
    explicit ScopedInstrumentDB(const char* folder) : m_old(instrument_database), m_db(folder)
    {
        instrument_database = &m_db;
    }
    // The destructor body runs before the members are destroyed, so the global pointer has already
    // left m_db when that database goes away.
    ~ScopedInstrumentDB() { instrument_database = m_old; }
    InstrumentDB& DB() { return m_db; }

private:
    InstrumentDB* m_old;
    InstrumentDB m_db;
};
} // namespace

// Pins the values of an untouched slot, the kinds that count as plug-ins and the mapping from
// function index to name and bit.
TEST(Instrument, DefaultsAndFunctions)
{
    Instrument slot;
    EXPECT_EQ(slot.instrumentId, 0u);
    EXPECT_EQ(slot.record, nullptr);
    EXPECT_EQ(slot.program, -1);
    EXPECT_EQ(slot.bank, -1);
    EXPECT_EQ(slot.bankLSB, -1);
    EXPECT_EQ(slot.kind, kInstrumentMIDI);
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_FALSE(slot.bankSelectGiven);
    // Compares addresses, not values: until an owner supplies its own integers, a slot points at
    // the shared default channel. Code that writes through slot.channel would then change it for
    // every slot still using the default.
    EXPECT_EQ(slot.channel, &channel_1_by_default);
    EXPECT_EQ(*slot.channel, 0);
    EXPECT_EQ(*slot.port, -1);
    EXPECT_EQ(slot.VSTi(), nullptr);

    // Kinds are plain integers, so unlisted values such as -2 can be tried too. Of the values here
    // only 1, 4 and 5 are plug-ins.
    const std::pair<InstrumentKind, bool> kinds[] = {{-2, false}, {0, false}, {1, true}, {2, false},
                                                     {3, false},  {4, true},  {5, true}};
    for (auto [kind, plugin] : kinds)
    {
        slot.kind = kind;
        EXPECT_EQ(slot.IsPlugin(), plugin) << kind;
    }

    const char* names[] = {"Solo", "Harmony", "Bass", "Percussion", "Arpeggiated", "Sound FX"};
    // The index is also the bit position: index 3, Percussion, yields 1 << 3 = 8. This lets a slot
    // combine several functions in one mask. The bit pointer is optional.
    for (int n = 0; n < 6; n++)
    {
        int bit = 0;
        EXPECT_STREQ(GetNthFunction(n, &bit), names[n]);
        EXPECT_EQ(bit, 1 << n);
        EXPECT_STREQ(GetNthFunction(n, nullptr), names[n]);
    }
    // 6 is the first index past the table. An index out of range returns null and leaves the
    // output alone, which the marker value 77 shows.
    for (int n : {6, -1, 1000})
    {
        int bit = 77;
        EXPECT_EQ(GetNthFunction(n, &bit), nullptr);
        EXPECT_EQ(bit, 77);
    }
}

TEST(Instrument, SoundFontSlotHoldsOneReference)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "a.sf2");
    SF2Roster* roster = SF2Roster::Default();
    Instrument preset;
    MakeSF2Preset(preset, file, 5, 3);

    // Declared outside the inner block so that both integers outlive the slot that points at them.
    int32_t ownChannel = 4;
    int32_t ownPort = 2;
    int id = -1;
    {
        Instrument slot;
        slot.channel = &ownChannel;
        slot.port = &ownPort;
        PString error;
        // Replacing copies the preset, loads its SoundFont, takes one reference and selects the
        // preset on the slot's channel. Since the owner's channel pointer is kept, the selection
        // lands on channel 4 with program 5 and bank 3.
        slot.ReplaceWithV5(&preset, 0, error);
        EXPECT_STREQ(error.String(), "");
        id = slot.soundFontId;
        ASSERT_GE(id, 0);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        // The channel and port belong to the owner of the slot, so the preset's own pointers must
        // not replace them.
        EXPECT_EQ(slot.channel, &ownChannel);
        EXPECT_EQ(slot.port, &ownPort);
        EXPECT_STREQ(slot.name.String(), "Preset");
        EXPECT_EQ(slot.function, kFunctionHarmony);
        EXPECT_EQ(roster->ChannelSoundFont(4), id);
        EXPECT_EQ(roster->ChannelProgram(4), 5);
        EXPECT_EQ(roster->ChannelBank(4), 3);
        // The preset itself loaded nothing.
        EXPECT_EQ(preset.soundFontId, -1);

        // Another preset of the same SoundFont: the reference moves over and
        // the SoundFont keeps its id.
        Instrument second;
        MakeSF2Preset(second, file, 7, 0);
        slot.ReplaceWithV5(&second, 0, error);
        EXPECT_EQ(slot.soundFontId, id);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        EXPECT_EQ(roster->ChannelProgram(4), 7);

        // Replacing by itself changes nothing.
        slot.ReplaceWithV5(&slot, 0, error);
        // If a slot replaced by itself gave up its SoundFont before copying, it would lose the id
        // it is about to copy. The count staying at 1 shows that nothing was released or taken
        // twice.
        EXPECT_EQ(roster->ReferenceCount(id), 1);

        // Without a load: copied, still one reference.
        slot.ReplaceWithDontInstantiateV5(&preset, 0);
        EXPECT_EQ(slot.soundFontId, id);
        EXPECT_EQ(roster->ReferenceCount(id), 1);
        // The program changes from 7 back to 5 although nothing was loaded: the slot already holds
        // this SoundFont, so the preset can be selected on channel 4 at once.
        EXPECT_EQ(roster->ChannelProgram(4), 5);
    }
    // The slot's destruction gave it back.
    EXPECT_EQ(roster->ReferenceCount(id), 0);

    Instrument slot;
    PString error;
    slot.ReplaceWithV5(&preset, 0, error);
    ASSERT_GE(slot.soundFontId, 0);
    // Unload resets soundFontId to -1, so the id has to be saved first to look up its count
    // afterwards.
    const int held = slot.soundFontId;
    slot.Unload();
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_EQ(roster->ReferenceCount(held), 0);
    // The id is now -1, so a second Unload has no reference to return and must do nothing.
    slot.Unload();

    // A MIDI preset over a SoundFont slot returns the SoundFont.
    slot.ReplaceWithV5(&preset, 0, error);
    const int again = slot.soundFontId;
    ASSERT_GE(again, 0);
    // Keeps the default kind, which is MIDI. The slot therefore needs no SoundFont after the
    // replacement and has to return the one it held, which takes the count from 1 to 0.
    Instrument midi;
    midi.name = "GM";
    midi.program = 12;
    slot.ReplaceWithV5(&midi, 0, error);
    EXPECT_EQ(slot.kind, kInstrumentMIDI);
    EXPECT_EQ(slot.soundFontId, -1);
    EXPECT_EQ(roster->ReferenceCount(again), 0);
}

// A failed load is not an error for the caller: the slot still takes over the preset's kind and
// program, the error text stays empty, and soundFontId of -1 is the only sign that nothing was
// loaded.
TEST(Instrument, SoundFontThatCannotLoadKeepsTheCopy)
{
    TempDir dir;
    const std::string notSoundFont = dir / "text.sf2";
    // A RIFF header with the form type WAVE: the container is right but the content is not a
    // SoundFont, so the loader has to look past the first four bytes.
    ASSERT_TRUE(cantivo_test::WriteFileBytes(notSoundFont,
                                             {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}));
    // Three ways to fail: a file of the wrong type, a path that does not exist and an empty path.
    for (const std::string& file : {notSoundFont, dir / "missing.sf2", std::string()})
    {
        SCOPED_TRACE(file);
        Instrument preset;
        MakeSF2Preset(preset, file, 9, 0);
        int32_t ownChannel = 11;
        Instrument slot;
        slot.channel = &ownChannel;
        PString error;
        slot.ReplaceWithV5(&preset, 0, error);
        EXPECT_STREQ(error.String(), "");
        EXPECT_EQ(slot.soundFontId, -1);
        EXPECT_EQ(slot.kind, kInstrumentSF2);
        EXPECT_EQ(slot.program, 9);
        // No program may be selected for a SoundFont that was not loaded, so channel 11 still
        // reports 0 and not 9. The roster is shared by the whole process, so this also needs
        // channel 11 to be unused by other tests.
        EXPECT_EQ(SF2Roster::Default()->ChannelProgram(11), 0);
    }
}

// Seven consecutive keys, -61439 to -61433, each send a SoundFont preset to a preview channel of
// its own. The rows just outside that range, zero and the positive twin 61439 leave the owner's
// channel in place.
TEST(Instrument, PreviewKeysSelectPreviewChannels)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "p.sf2");
    Instrument preset;
    MakeSF2Preset(preset, file, 21, 0);
    struct Case
    {
        int64_t key;
        int32_t* channel; // null: the owner's channel stays
    };
    int32_t ownChannel = 5;
    const Case cases[] = {
        {-61439, &sf2_chord_preview_channel},
        {-61438, &sf2_scale_preview_channel},
        {-61437, &sf2_rhythm_preview_channel},
        {-61436, &sf2_bass_preview_channel},
        {-61435, &sf2_metronome_preview_channel},
        {-61434, &sf2_pe_metronome_preview_channel},
        {-61433, &sf2_guitar_preview_channel},
        {-61432, nullptr},
        {-61440, nullptr},
        {0, nullptr},
        {61439, nullptr},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.key);
        Instrument slot;
        slot.channel = &ownChannel;
        PString error;
        slot.ReplaceWithV5(&preset, Key(test.key), error);
        // The pointer itself is compared, so the slot must refer to the shared preview variable
        // and not to a copy of its number.
        EXPECT_EQ(slot.channel, test.channel != nullptr ? test.channel : &ownChannel);
        ASSERT_GE(slot.soundFontId, 0);
        // Read while the slot is alive. The slot is destroyed at the end of each round and gives
        // its SoundFont back, so the next round starts with a fresh load.
        EXPECT_EQ(SF2Roster::Default()->ChannelProgram(*slot.channel), 21);
    }
    // The first and last preview keys end up on channels 63 and 57, both inside the 0 to 63 range
    // that the roster accepts.
    EXPECT_EQ(sf2_chord_preview_channel, 63);
    EXPECT_EQ(sf2_guitar_preview_channel, 57);
}

TEST(Instrument, ReplaceCopiesEverySettingButTheOwners)
{
    Instrument source;
    source.instrumentId = 0;
    source.name = "Lead";
    source.function = kFunctionSolo | kFunctionArpeggiated;
    source.program = 80;
    source.bank = 2;
    source.bankLSB = 1;
    source.bankSelectGiven = true;
    source.stateFile = "state.bin";
    source.stateChannel = 3;
    // A channel that differs from the slot's own, so a wrongly copied pointer would show up below.
    int32_t sourceChannel = 7;
    source.channel = &sourceChannel;

    int32_t ownChannel = 2;
    int32_t ownPort = 1;
    Instrument slot;
    slot.channel = &ownChannel;
    slot.port = &ownPort;
    PString error;
    slot.ReplaceWithV5(&source, 0, error);
    EXPECT_STREQ(error.String(), "");
    EXPECT_STREQ(slot.name.String(), "Lead");
    EXPECT_EQ(slot.function, kFunctionSolo | kFunctionArpeggiated);
    EXPECT_EQ(slot.program, 80);
    EXPECT_EQ(slot.bank, 2);
    EXPECT_EQ(slot.bankLSB, 1);
    EXPECT_TRUE(slot.bankSelectGiven);
    EXPECT_STREQ(slot.stateFile.String(), "state.bin");
    EXPECT_EQ(slot.stateChannel, 3);
    EXPECT_EQ(slot.channel, &ownChannel);
    EXPECT_EQ(slot.port, &ownPort);

    // A MIDI preset in a preview context makes the MIDI engine token exist.
    slot.ReplaceWithV5(&source, Key(-61439), error);
    EXPECT_NE(RTMidiEngine::Default(), nullptr);
    // The same key moves a SoundFont preset to the chord preview channel, but a MIDI preset stays
    // on the owner's channel.
    EXPECT_EQ(slot.channel, &ownChannel);

    // No source: only the names are cleared.
    slot.ReplaceWithV5(nullptr, 0, error);
    // Program 80 survives, so a null source is not a reset to defaults. Callers that need an empty
    // slot can't get one this way.
    EXPECT_STREQ(slot.name.String(), "");
    EXPECT_STREQ(slot.soundFontFileName.String(), "");
    EXPECT_EQ(slot.program, 80);
    // The name was cleared by the call before, so it is set again to show that the variant without
    // a load clears it as well.
    slot.name = "Again";
    slot.ReplaceWithDontInstantiateV5(nullptr, 0);
    EXPECT_STREQ(slot.name.String(), "");

    // The read-only view takes the other slot's pointers as well.
    Instrument view;
    // Unlike the Replace methods, this also copies the channel and port pointers. The view then
    // refers to integers owned elsewhere, which must live as long as it does.
    view.CopyAllSettings(source);
    EXPECT_EQ(view.channel, &sourceChannel);
    EXPECT_STREQ(view.name.String(), "Lead");
}

TEST(Instrument, PluginPresetsAndTheRegistry)
{
    TempDir dir;
    ScopedInstrumentDB scoped(dir.Path().c_str());
    // The lookups below ask for /p/Synth.vst3, a path outside this folder. The match therefore
    // rests on the last part of the path, which this library's name carries in front of .taINST.
    const std::string library = dir / "Synth.vst3.taINST";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        library,
        std::vector<unsigned char>{'n', 'a', 'm', 'e', '=', '"', 'S', 'y', 'n', '"', ';', ' ',
                                   '_', 'p', 'r', 'o', 'g', 'r', 'a', 'm', '=', '4', ';', '\n'}));
    // Loading returns 0 on success. The lookups below depend on this library, so the test stops
    // here if it fails.
    ASSERT_EQ(scoped.DB().LoadInstrument(library.c_str()), 0);

    // A plug-in preset is copied; the registry makes no instance here and
    // the error text is never set.
    Instrument plugin;
    plugin.kind = kInstrumentVST3;
    plugin.name = "Big Synth";
    plugin.file = "/plugins/Big.vst3";
    plugin.instrumentId = 0x20000300;
    int32_t ownChannel = 6;
    Instrument slot;
    slot.channel = &ownChannel;
    PString error;
    slot.ReplaceWithV5(&plugin, 0, error);
    EXPECT_STREQ(error.String(), "");
    EXPECT_STREQ(slot.name.String(), "Big Synth");
    EXPECT_EQ(slot.instrumentId, 0x20000300u);
    EXPECT_EQ(slot.channel, &ownChannel);
    // In the preview family a plug-in plays on the default channel.
    slot.ReplaceWithV5(&plugin, Key(-61300), error);
    EXPECT_EQ(slot.channel, &channel_1_by_default);
    EXPECT_STREQ(error.String(), "");
    plugin.kind = kInstrumentVSTi;
    slot.ReplaceWithDontInstantiateV5(&plugin, 0);
    EXPECT_TRUE(slot.IsPlugin());
    EXPECT_EQ(slot.VSTi(), nullptr); // no instance of that id is loaded

    struct Case
    {
        const char* file;
        const char* error;
        const char* name; // slot name afterwards
    };
    // A null file clears the name without an error, whereas an empty or unknown file reports one
    // and leaves the slot's name alone. Only a match in the library replaces the name, here with
    // Syn.
    const Case cases[] = {
        {nullptr, "", ""},
        {"", "Empty file name for instrument?", "Kept"},
        {"/p/Unknown.vst3", "Instrument not found for file name: /p/Unknown.vst3", "Kept"},
        {"/p/Synth.vst3", "", "Syn"},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.file != nullptr ? test.file : "null");
        Instrument target;
        target.name = "Kept";
        target.channel = &ownChannel;
        PString text;
        target.ReplaceWithNewInstanceV5(test.file, 0, text);
        EXPECT_STREQ(text.String(), test.error);
        EXPECT_STREQ(target.name.String(), test.name);
    }
    // Starts with a channel and an id of its own to show that a successful lookup overwrites both,
    // in contrast to ReplaceWithV5 with key 0, which keeps the owner's channel.
    Instrument found;
    found.channel = &ownChannel;
    found.instrumentId = 0x20000507;
    PString text;
    found.ReplaceWithNewInstanceV5("/p/Synth.vst3", 0, text);
    // Comes from _program=4 in the library written above.
    EXPECT_EQ(found.program, 4);
    EXPECT_EQ(found.channel, &channel_1_by_default);
    EXPECT_EQ(found.instrumentId, 0u); // the registry's 0, with channel 0

    // The registry knows no path for any id here.
    Instrument existing;
    existing.name = "Kept";
    // The id appears in the message as uppercase hexadecimal without a prefix, and the text left
    // from the previous call is overwritten. The slot keeps its name on this failure.
    existing.ReplaceWithExistingInstanceV5(0x2A05, 0, text);
    EXPECT_STREQ(text.String(), "Path not found for existing instrument id 2A05");
    EXPECT_STREQ(existing.name.String(), "Kept");
}

TEST(Instrument, StateFileOnlyInsideTheInstrumentFolder)
{
    Instrument preset;
    preset.kind = kInstrumentVST3;
    preset.stateFile = "state.fxp";
    // Has to run before the scoped database below is installed: without a database there is no
    // folder to resolve the name against, so the path is empty.
    EXPECT_STREQ(PluginStateFilePath(preset).String(), ""); // no database

    TempDir dir;
    ScopedInstrumentDB scoped(dir.Path().c_str());
    const std::string folder = scoped.DB().InstrumentPath();
    // Only a plain file name is accepted. The name ..state begins with two dots but is still a
    // plain name, while . and .. and anything containing a slash give an empty path.
    const std::pair<const char*, std::string> cases[] = {
        {"state.fxp", folder + "/state.fxp"},
        {"..state", folder + "/..state"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"../state.fxp", ""},
        {"/etc/passwd", ""},
        {"sub/state.fxp", ""},
    };
    for (const auto& [name, expected] : cases)
    {
        SCOPED_TRACE(name);
        preset.stateFile = name;
        EXPECT_EQ(std::string(PluginStateFilePath(preset).String()), expected);
        // Loading the preset reads nothing outside and reports nothing.
        Instrument slot;
        PString error;
        // A rejected state file must not make the whole preset fail, so the error text stays empty
        // for every row.
        slot.ReplaceWithV5(&preset, 0, error);
        EXPECT_STREQ(error.String(), "");
    }
}

TEST(Instrument, ViewsNeverGiveBackAnotherSlotsSoundFont)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "v.sf2");
    SF2Roster* roster = SF2Roster::Default();
    Instrument preset;
    MakeSF2Preset(preset, file, 1, 0);
    Instrument owner;
    PString error;
    owner.ReplaceWithV5(&preset, 0, error);
    const int id = owner.soundFontId;
    ASSERT_GE(id, 0);
    {
        Instrument view;
        // Copies the id without taking a reference, so the count still covers only the owner. The
        // view must remember that it does not own the SoundFont.
        view.CopyAllSettings(owner);
        EXPECT_EQ(view.soundFontId, id);
        // Applying the view to a third slot, the way a pasted track takes
        // its own copy, and dropping the view keep one reference per holder.
        Instrument copy;
        copy.ReplaceWithV5(&view, 0, error);
        // One reference for owner and one for copy; the view adds none. Had the copy inherited the
        // view's status, the count would still be 1 and the SoundFont could be unloaded while copy
        // uses it.
        EXPECT_EQ(roster->ReferenceCount(id), 2);
        view.Unload();
        // The view forgets its id, but the count stays at 2 because it never held a reference.
        EXPECT_EQ(view.soundFontId, -1);
        EXPECT_EQ(roster->ReferenceCount(id), 2);
        view.CopyAllSettings(owner);
        // Made a view again, then replaced by nothing: this path must not release the owner's
        // reference either.
        view.ReplaceWithV5(nullptr, 0, error);
    }
    // The block ended with both copy and view destroyed. Only copy gave a reference back, so the
    // count went from 2 to 1.
    EXPECT_EQ(roster->ReferenceCount(id), 1);
    // A slot that holds its own SoundFont gives it back when it becomes a
    // view of another.
    Instrument second;
    second.ReplaceWithV5(&preset, 0, error);
    EXPECT_EQ(roster->ReferenceCount(id), 2);
    // The order matters: second first has to return the reference it owns, 2 to 1, and only then
    // take over the id as a view. Otherwise that reference could never be returned.
    second.CopyAllSettings(owner);
    EXPECT_EQ(roster->ReferenceCount(id), 1);
}

TEST(Instrument, KeptSoundFontNeverDropsToZero)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "k.sf2");
    SF2Roster* roster = SF2Roster::Default();
    Instrument first;
    MakeSF2Preset(first, file, 1, 0);
    Instrument second;
    MakeSF2Preset(second, file, 2, 0);
    Instrument slot;
    PString error;
    slot.ReplaceWithV5(&first, 0, error);
    const int id = slot.soundFontId;
    ASSERT_GE(id, 0);
    // Another channel plays the SoundFont: unloading it, even for a moment,
    // would silence that channel.
    roster->SetProgram(id, 9, 0, 47);
    // The slot holds the only reference. If it were released before the new one is taken, the
    // count would pass through 0, and the roster clears the channels of a SoundFont at that point.
    // Channel 47 makes such a gap visible.
    slot.ReplaceWithV5(&second, 0, error);
    EXPECT_EQ(roster->ChannelSoundFont(47), id);
    slot.ReplaceWithDontInstantiateV5(&first, 0);
    EXPECT_EQ(roster->ChannelSoundFont(47), id);
    EXPECT_EQ(slot.soundFontId, id);
    EXPECT_EQ(roster->ReferenceCount(id), 1);
    slot.Unload();
    // Selecting a program on a channel takes no reference. Once the slot lets go, the count
    // reaches 0 and channel 47 loses the SoundFont.
    EXPECT_EQ(roster->ChannelSoundFont(47), -1);
}

// Rules are tried in order and the first match wins, so reordering them changes results. Bassoon
// gives 70 although it contains bass, Harpsichord gives 6 although it contains harp, and Guitar
// Bass gives 25 because guitar is tested before bass.
TEST(Instrument, GuessGMInstrument)
{
    struct Case
    {
        InstrumentKind kind;
        const char* name;
        // Searched along with the name: Grand alone has no drum word, but the hint drum loop turns
        // it into 255. It may be null.
        const char* hint;
        // A General MIDI program counted from 0, or 255 for percussion. 0 is both the piano and
        // the result when no keyword matches, so callers can't tell the two apart.
        int expected;
    };
    // One or more rows per rule, in rule order; later rows show that an
    // earlier rule wins (and, in a group, an earlier keyword).
    const Case cases[] = {
        {kInstrumentVST3, "Steel Drums", "", 114},
        {kInstrumentVST3, "Synth Drum", "", 118},
        {kInstrumentVST3, "Grand", "drum loop", 255},
        {kInstrumentVST3, "Percussion", "", 255},
        {kInstrumentVST3, "Beat Piano", "", 255},
        {kInstrumentVST3, "Rhythm", "", 255},
        {kInstrumentVST3, "Piano", "", 0},
        {kInstrumentVST3, "Bright Electric Piano", "", 1},
        {kInstrumentVST3, "Electric Piano", "", 4},
        {kInstrumentVST3, "Honky-tonk Piano", "", 3},
        {kInstrumentVST3, "Piano Organ", "", 0},
        {kInstrumentVST3, "Organ", "", 16},
        {kInstrumentVST3, "Percussive Organ", "", 17}, // "percussive" is not "percussion"
        {kInstrumentVST3, "Rock Organ", "", 18},
        {kInstrumentVST3, "Church Organ", "", 19},
        {kInstrumentVST3, "Reed Organ", "", 20},
        {kInstrumentVST3, "Organ Guitar", "", 16},
        {kInstrumentVST3, "Guitar", "", 25},
        {kInstrumentVST3, "Steel Guitar", "nylon", 24},
        {kInstrumentVST3, "Steel Guitar", "", 25},
        {kInstrumentVST3, "Jazz Guitar", "", 26},
        {kInstrumentVST3, "Clean Guitar", "", 27},
        {kInstrumentVST3, "Muted Guitar", "", 28},
        {kInstrumentVST3, "Overdrive Guitar", "", 29},
        {kInstrumentVST3, "Distortion Guitar", "", 30},
        {kInstrumentVST3, "Guitar", "distorted", 30},
        {kInstrumentVST3, "Guitar Harmonics", "", 31},
        {kInstrumentVST3, "Guitar Bass", "", 25},
        {kInstrumentVST3, "Bass+Lead", "", 87},
        {kInstrumentVST3, "Bass and Lead", "", 87},
        {kInstrumentVST3, "Bassoon", "", 70},
        {kInstrumentVST3, "Contrabass", "", 43},
        {kInstrumentVST3, "Double Bass", "", 43},
        {kInstrumentVST3, "Bass", "", 32},
        {kInstrumentVST3, "Upright Bass", "", 32},
        {kInstrumentVST3, "Electric Bass", "finger", 33},
        {kInstrumentVST3, "Pick Bass", "", 34},
        {kInstrumentVST3, "Fretless", "bass", 35},
        {kInstrumentVST3, "Slap Bass", "", 36},
        {kInstrumentVST3, "Synth Bass", "", 38},
        {kInstrumentVST3, "Strings", "", 48},
        {kInstrumentVST3, "Tremolo Strings", "", 44},
        {kInstrumentVST3, "Pizzicato Strings", "", 45},
        {kInstrumentVST3, "Synth Strings", "", 50},
        {kInstrumentVST3, "Sax", "", 65},
        {kInstrumentVST3, "Soprano Sax", "", 64},
        {kInstrumentVST3, "Alto Sax", "", 65},
        {kInstrumentVST3, "Tenor Sax", "", 66},
        {kInstrumentVST3, "Baritone Sax", "", 67},
        {kInstrumentVST3, "Horn", "", 69},
        {kInstrumentVST3, "English Horn", "", 69},
        {kInstrumentVST3, "French Horn", "", 60},
        {kInstrumentVST3, "Flute", "", 73},
        {kInstrumentVST3, "Pan Flute", "", 75},
        {kInstrumentVST3, "Lead", "", 80},
        {kInstrumentVST3, "Lead", "saw", 81},
        {kInstrumentVST3, "Calliope Lead", "", 82},
        {kInstrumentVST3, "Chiff Lead", "", 83},
        {kInstrumentVST3, "Charang Lead", "", 84},
        {kInstrumentVST3, "Voice Lead", "", 85},
        {kInstrumentVST3, "Fifths Lead", "", 86},
        {kInstrumentVST3, "Pad", "", 88},
        {kInstrumentVST3, "Warm Pad", "", 89},
        {kInstrumentVST3, "Poly Synth Pad", "", 90},
        {kInstrumentVST3, "Choir Pad", "", 91},
        {kInstrumentVST3, "Bowed Pad", "", 92},
        {kInstrumentVST3, "Metallic Pad", "", 93},
        {kInstrumentVST3, "Halo Pad", "", 94},
        {kInstrumentVST3, "Sweep Pad", "", 95},
        {kInstrumentVST3, "FX", "", 96},
        {kInstrumentVST3, "FX Soundtrack", "", 97},
        {kInstrumentVST3, "FX Crystal", "", 98},
        {kInstrumentVST3, "FX", "goblins", 101},
        {kInstrumentVST3, "FX Sci-Fi", "", 103},
        {kInstrumentVST3, "Trumpet", "", 56},
        {kInstrumentVST3, "Muted Trumpet", "", 59},
        {kInstrumentVST3, "Violin", "viola", 40},
        {kInstrumentVST3, "Viola", "", 41},
        {kInstrumentVST3, "Cello", "", 42},
        {kInstrumentVST3, "Tremolo", "", 44},
        {kInstrumentVST3, "Harpsichord", "", 6},
        {kInstrumentVST3, "Harp", "", 46},
        {kInstrumentVST3, "Orchestra Hit", "", 55},
        {kInstrumentVST3, "Orchestra", "", 48},
        {kInstrumentVST3, "Aahs", "", 52},
        {kInstrumentVST3, "Voice Oohs", "", 53},
        {kInstrumentVST3, "Voice", "", 54},
        {kInstrumentVST3, "Music Box", "", 10},
        {kInstrumentVST3, "Vibes", "", 11},
        {kInstrumentVST3, "Tuba", "", 58},
        {kInstrumentVST3, "Brass", "", 61},
        {kInstrumentVST3, "Vocal", "", 53},
        {kInstrumentVST3, "Effect", "", 96},
        {kInstrumentVST3, "Polysynth", "", 90},
        {kInstrumentVST3, "Synth", "", 81},
        {kInstrumentVST3, "Tango", "", 23},
        {kInstrumentVST3, "Bottle", "", 76},
        {kInstrumentVST3, "Tom", "", 117},
        {kInstrumentVST3, "Reverse Cymbal", "", 119},
        {kInstrumentVST3, "Gunshot", "", 127},
        {kInstrumentVST3, "Square", "", 80},
        {kInstrumentVST3, "Fifths", "", 86},
        {kInstrumentVST3, "New Age", "", 88},
        {kInstrumentVST3, "Sweep", "", 95},
        {kInstrumentVST3, "Rain", "", 96},
        {kInstrumentVST3, "Sci-Fi", "", 103},
        {kInstrumentVST3, "Nothing", "", 0},
        {kInstrumentVST3, "Nothing", nullptr, 0},
        {kInstrumentVSTi, "Marimba", "", 12},
        {kInstrumentAudio, "Marimba", "", 12},
        {kInstrumentRhythm, "Anything", "", 0},
    };
    for (const Case& test : cases)
    {
        SCOPED_TRACE(test.name);
        Instrument slot;
        slot.kind = test.kind;
        slot.name = test.name;
        EXPECT_EQ(slot.GuessGMInstrument(test.hint), test.expected);
    }

    // For a MIDI slot the program number is used directly. Channel 9, counted from 0, is the
    // General MIDI drum channel and gives 255 whatever the program is.
    Instrument midi;
    int32_t channel = 9;
    midi.channel = &channel;
    midi.program = 24;
    EXPECT_EQ(midi.GuessGMInstrument(""), 255);
    // Changes the channel through the pointer the slot holds; the slot itself is not touched, yet
    // the result turns from 255 to 24.
    channel = 0;
    EXPECT_EQ(midi.GuessGMInstrument(""), 24);
    // With no program set there is nothing to pass on, so the answer is 255 even on a melodic
    // channel.
    midi.program = -1;
    EXPECT_EQ(midi.GuessGMInstrument(""), 255);
    // A slot without a channel can't be on the drum channel, so the check is skipped and program 3
    // is returned.
    midi.channel = nullptr;
    midi.program = 3;
    EXPECT_EQ(midi.GuessGMInstrument(""), 3);
    midi.channel = &channel_1_by_default;

    // SoundFont presets: drum banks, else the name unless the SoundFont is a
    // full General MIDI set.
    Instrument sf;
    sf.kind = kInstrumentSF2;
    sf.name = "Upright Piano";
    sf.program = 40;
    // Bank 120 counts as a drum bank and outranks both the name and the program. With bank 0 the
    // name decides: the piano gives 0, not the stored 40, since no complete set is known for this
    // SoundFont.
    sf.bank = 120;
    EXPECT_EQ(sf.GuessGMInstrument(""), 255);
    sf.bank = 0;
    EXPECT_EQ(sf.GuessGMInstrument(""), 0);
}

TEST(Instrument, FullSoundFontKeepsItsProgramNumbers)
{
    TempDir dir;
    ScopedInstrumentDB scoped(dir.Path().c_str());
    std::string text;
    // Writes one preset for each of the 128 General MIDI programs in bank 0, which makes this
    // SoundFont count as complete.
    for (int i = 0; i < 128; i++)
        text += "name=\"P" + std::to_string(i) +
                "\"; kind=SF2; _file=\"/sf/GM.sf2\"; _program=" + std::to_string(i) +
                "; _bank=0;\n";
    const std::string library = dir / "GM.sf2.taINST";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(library,
                                             std::vector<unsigned char>(text.begin(), text.end())));
    ASSERT_EQ(scoped.DB().LoadInstrument(library.c_str()), 0);
    Instrument* preset = scoped.DB().FindInstrumentInGroup("GM.sf2", "P40");
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(scoped.DB().CountSoundFontPresets(preset), 128);
    Instrument slot;
    // Copies without loading, as /sf/GM.sf2 is only a name in the library. The count of presets
    // comes from the database, not from the file.
    slot.ReplaceWithDontInstantiateV5(preset, 0);
    // By name alone Piano would give 0. The result 40 proves that the program number wins for a
    // complete set.
    slot.name = "Piano";
    EXPECT_EQ(slot.GuessGMInstrument(""), 40);
}

TEST(SF2Roster, ReferencesAndChannelValues)
{
    TempDir dir;
    const std::string file = MakeSoundFont(dir, "r.sf2");
    SF2Roster* roster = SF2Roster::Default();
    // The roster exists already, so other audio settings passed here do not create a second one.
    EXPECT_EQ(SF2Roster::Default(44100.0f, 64, 512, nullptr, 1), roster);

    // Other tests share this roster, so the number of loaded SoundFonts is compared with its value
    // at the start and not with 0.
    const int loadedBefore = roster->CountLoaded();
    const int id = roster->Load(file.c_str());
    ASSERT_GE(id, 0);
    // Loading the same path again returns the same id and adds a reference, so every Load needs an
    // Unload of its own. The number of loaded SoundFonts grows by one, not two.
    EXPECT_EQ(roster->Load(file.c_str()), id);
    EXPECT_EQ(roster->ReferenceCount(id), 2);
    EXPECT_EQ(roster->CountLoaded(), loadedBefore + 1);
    roster->SetProgram(id, 3, 0, 30);
    roster->Unload(id);
    EXPECT_EQ(roster->ReferenceCount(id), 1);
    // One reference remains after the first Unload, so channel 30 keeps its SoundFont. Only the
    // second Unload clears the channel.
    EXPECT_EQ(roster->ChannelSoundFont(30), id);
    roster->Unload(id);
    EXPECT_EQ(roster->ReferenceCount(id), 0);
    EXPECT_EQ(roster->ChannelSoundFont(30), -1);
    EXPECT_EQ(roster->CountLoaded(), loadedBefore);
    // Ids that are already released, negative or far out of range must be ignored, so that callers
    // can unload without checking first.
    roster->Unload(id);
    roster->Unload(-1);
    roster->Unload(1 << 20);
    EXPECT_EQ(roster->Load(nullptr), -1);
    EXPECT_EQ(roster->Load(""), -1);
    EXPECT_EQ(roster->Load((dir / "none.sf2").c_str()), -1);

    roster->SetChannelGain(40, 0.5f);
    // The range is stored per channel and can be set with -1 as the id, without a SoundFont on
    // that channel.
    roster->SetPitchBendRange(-1, 40, 12);
    EXPECT_EQ(roster->ChannelGain(40), 0.5f);
    EXPECT_EQ(roster->PitchBendRange(40), 12);
    EXPECT_EQ(roster->OutputLevelLeft(40), 0.0f);
    EXPECT_EQ(roster->OutputLevelRight(40), 0.0f);
    // Channels outside 0..63 are ignored.
    for (int channel : {-1, 64, 1000})
    {
        roster->SetChannelGain(channel, 3.0f);
        roster->SetPitchBendRange(0, channel, 24);
        roster->SetProgram(0, 1, 1, channel);
        EXPECT_EQ(roster->ChannelGain(channel), 1.0f);
        EXPECT_EQ(roster->PitchBendRange(channel), SF2Roster::kDefaultPitchBendRange);
        EXPECT_EQ(roster->ChannelSoundFont(channel), -1);
    }
    // Puts channel 40 back to its defaults, since the roster outlives this test.
    roster->SetChannelGain(40, 1.0f);
    roster->SetPitchBendRange(-1, 40, SF2Roster::kDefaultPitchBendRange);
}

TEST(RTMidiEngine, DefaultTokenAndCurrentInstrument)
{
    RTMidiEngine* engine = RTMidiEngine::Default();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(RTMidiEngine::Default(), engine);

    Instrument preview;
    SetCurrentInstrument(nullptr, nullptr, &preview);
    // 42 is a marker: reading 0 afterwards shows that the call wrote the channel and did not
    // merely leave it alone.
    signed char channel = 42;
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(channel, 0);
    EXPECT_EQ(GetCurrentInstrument(nullptr), &preview);
    EXPECT_EQ(GetCurrentInstrumentPort(), -1);
    // A later call without a preview keeps the one set.
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(nullptr), &preview);
    // An override of the channel applies to a track only. With just a preview instrument set, the
    // channel remains 0.
    SetCurrentInstrumentChannel(0x105);
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(channel, 0);

    // A track's slot plays on the track's channel and port.
    Track track(kTrackInstrument, 1, nullptr, nullptr, false);
    track.SetMIDIChannel(5);
    track.midiPort = 2;
    SetCurrentInstrument(&track, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(&channel), track.GetInstrument());
    EXPECT_EQ(channel, 5);
    EXPECT_EQ(GetCurrentInstrumentPort(), 2);
    // Only the low part of the value becomes the channel: 0x10B gives 0x0B, which is 11, and takes
    // the place of the track's own 5.
    SetCurrentInstrumentChannel(0x10B);
    GetCurrentInstrument(&channel);
    EXPECT_EQ(channel, 11);
    // Drops the track before it goes out of scope, so the current instrument does not refer to a
    // destroyed slot. The preview set earlier takes over again, with channel 0 and port -1.
    SetCurrentInstrument(nullptr, nullptr, nullptr);
    EXPECT_EQ(GetCurrentInstrument(&channel), &preview);
    EXPECT_EQ(GetCurrentInstrumentPort(), -1);
}

TEST(DisplayMetrics, UnitAndTextHeight)
{
    // The metrics are static and shared, so the test sets a known state before it checks the
    // defaults.
    DisplayMetrics::ResetToDefaults();
    EXPECT_EQ(DisplayMetrics::Unit(10), 120.0f);
    // The default unit is 12, and results are rounded to whole pixels: 1.3 * 12 = 15.6 becomes 16.
    EXPECT_EQ(DisplayMetrics::Unit(1.3f), 16.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 15.0f);
    DisplayMetrics::SetUnit(14.0f);
    DisplayMetrics::SetStandardTextHeight(17.0f);
    EXPECT_EQ(DisplayMetrics::Unit(10), 140.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 17.0f);
    // Sizes must be positive and finite. NaN needs care, because every ordering comparison with it
    // is false, so a check such as value <= 0 would let it through. Rejected values leave the
    // previous 14 and 17 in force.
    for (float bad : {0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN(),
                      std::numeric_limits<float>::infinity()})
    {
        DisplayMetrics::SetUnit(bad);
        DisplayMetrics::SetStandardTextHeight(bad);
    }
    EXPECT_EQ(DisplayMetrics::Unit(10), 140.0f);
    EXPECT_EQ(DisplayMetrics::StandardTextHeight(), 17.0f);
    // Restores the shared metrics for later tests, as tracks are sized with them.
    DisplayMetrics::ResetToDefaults();
    EXPECT_EQ(DisplayMetrics::Unit(10), 120.0f);
}
