/*
 * Fills an instrument slot from a preset or a plug-in file, keeps track of the SoundFont reference
 * the slot holds, and guesses a General MIDI program for it. The replace methods share one
 * pattern: give back the old SoundFont, copy the descriptive fields of the source, then set the
 * channel and load what the new kind needs. SoundFonts are loaded and released through the
 * SF2Roster, plug-ins through the InstrumentManager. Channels are held as pointers to shared
 * variables, so a slot follows later changes of the variable. The guess reads the program directly
 * where the slot's numbering can be relied on and otherwise searches keywords in its name.
 */
#include "Instrument.h"

#include "InstrumentDB.h"
#include "InstrumentManager.h"
#include "PBuffer.h"
#include "RTMidiEngine.h"
#include "SF2Roster.h"

#include <cstdio>

// Plug-in slots point at this variable and do not copy it, so a new value reaches each slot that
// uses it.
int32_t channel_1_by_default = 0;
int32_t default_midi_port = -1;

// Each kind of preview has a channel of its own, so that choosing a program for one does not
// change the sound of another. PreviewChannelFor hands out the addresses of these variables.
int32_t sf2_chord_preview_channel = 63;
int32_t sf2_scale_preview_channel = 62;
int32_t sf2_rhythm_preview_channel = 61;
int32_t sf2_bass_preview_channel = 60;
int32_t sf2_metronome_preview_channel = 59;
int32_t sf2_pe_metronome_preview_channel = 58;
int32_t sf2_guitar_preview_channel = 57;

namespace
{
// Pairs a display name with its flag bit.
struct FunctionEntry
{
    const char* name;
    int bit;
};

// The position in this table is the n of GetNthFunction, so reordering the entries changes what an
// index means to its callers.
constexpr FunctionEntry kFunctions[] = {
    {"Solo", kFunctionSolo},
    {"Harmony", kFunctionHarmony},
    {"Bass", kFunctionBass},
    {"Percussion", kFunctionPercussion},
    {"Arpeggiated", kFunctionArpeggiated},
    {"Sound FX", kFunctionSoundFX},
};

bool IsPreviewKey(uint64_t contextKey)
{
    // Clearing the low byte makes the whole block of 256 keys that starts at the base count as
    // previews: base + 0x2A matches, base + 0x100 does not.
    return (static_cast<int64_t>(contextKey) & ~static_cast<int64_t>(0xFF)) == kPreviewContextBase;
}

// The preview channel a key of the preview family selects; null for the
// other keys of the family.
int32_t* PreviewChannelFor(uint64_t contextKey)
{
    // The order must follow the key offsets 1 to 7: offset 3 reads entry 2, the rhythm channel.
    // Offset 0 and those from 8 up have no channel.
    int32_t* const channels[] = {
        &sf2_chord_preview_channel,     &sf2_scale_preview_channel,
        &sf2_rhythm_preview_channel,    &sf2_bass_preview_channel,
        &sf2_metronome_preview_channel, &sf2_pe_metronome_preview_channel,
        &sf2_guitar_preview_channel,
    };
    const int64_t offset = static_cast<int64_t>(contextKey) - kPreviewContextBase;
    if (offset < 1 || offset > 7)
        return nullptr;
    return channels[offset - 1];
}

// Wider than the test in VSTi(), which accepts kInstrumentVSTi alone.
bool IsPluginKind(InstrumentKind kind)
{
    return kind == kInstrumentVSTi || kind == kInstrumentVST3 || kind == kInstrumentOtherPlugin;
}

// A state file is named by a preset record, which may come from anywhere: only
// a plain file name (no folder part, not "." or "..") is read.
bool IsPlainFileName(const PString& name)
{
    return name.Length() > 0 && name.Find(PString("/")) < 0 && name != "." && name != "..";
}

// The preset of the instrument database that a plug-in file names (its group
// is the file name without folder), or null.
Instrument* PresetForPluginFile(const char* path)
{
    // Without a database there is no preset, and callers report that like a file the database does
    // not know.
    return instrument_database != nullptr
               ? instrument_database->FindInstrumentInGroup(GetFileNamePtr(path), nullptr)
               : nullptr;
}
} // namespace

// An empty result means that there is no state to load, and ReplaceWithV5 tests its length before
// reading. Otherwise the path is the database's instrument folder, a slash and the file name.
PString PluginStateFilePath(const Instrument& preset)
{
    // An empty folder is refused as well, since joining it with the slash would give a path at the
    // file system's root.
    if (!IsPlainFileName(preset.stateFile) || instrument_database == nullptr ||
        instrument_database->InstrumentPath() == nullptr ||
        instrument_database->InstrumentPath()[0] == '\0')
        return PString();
    PString path(instrument_database->InstrumentPath());
    path += "/";
    path += preset.stateFile;
    return path;
}

// Returns null past either end of the table, so a caller can count n up from 0 until it gets null.
// The bit pointer may be null when only the name is wanted.
const char* GetNthFunction(int n, int* bit)
{
    if (n < 0 || n >= static_cast<int>(sizeof(kFunctions) / sizeof(kFunctions[0])))
        return nullptr;
    if (bit != nullptr)
        *bit = kFunctions[n].bit;
    return kFunctions[n].name;
}

Instrument::Instrument() = default;

Instrument::~Instrument()
{
    // A slot that was unloaded before holds no reference any more, so nothing is released twice.
    ReturnSoundFont();
}

void Instrument::Unload()
{
    ReturnSoundFont();
}

// Records the id twice: soundFontId is the SoundFont to play, m_ownedSoundFont the reference to
// give back later. An earlier reference is overwritten without being released, so ReturnSoundFont
// must run first. An id of -1 from a failed load leaves the slot owning nothing.
void Instrument::TakeSoundFont(int32_t id)
{
    soundFontId = id;
    m_ownedSoundFont = id;
}

void Instrument::ReturnSoundFont()
{
    // Only the reference this slot took itself is given back: a view of
    // another slot's SoundFont must not release it.
    if (m_ownedSoundFont >= 0)
    {
        SF2Roster::Default()->Unload(m_ownedSoundFont);
        // Cleared at once, so that calling this again, for instance from Unload and then from the
        // destructor, does nothing more.
        m_ownedSoundFont = -1;
    }
    // A view forgets its id here without releasing it. The test reads the slot's present kind,
    // which is why the replace methods call this before CopyFieldsFrom overwrites the kind.
    if (kind == kInstrumentSF2 && soundFontId >= 0)
        soundFontId = -1;
}

// Copies what describes the instrument and leaves channel, port and m_ownedSoundFont alone.
// Callers must already have given back the old SoundFont, and they set the new id and channel
// afterwards.
void Instrument::CopyFieldsFrom(const Instrument& source)
{
    instrumentId = source.instrumentId;
    name = source.name;
    record = source.record;
    function = source.function;
    program = source.program;
    bank = source.bank;
    bankLSB = source.bankLSB;
    kind = source.kind;
    file = source.file;
    soundFontFileName = source.soundFontFileName;
    stateFile = source.stateFile;
    stateChannel = source.stateChannel;
    // The id is not taken over, because the source's reference does not belong to this slot.
    // CopyAllSettings puts the id back as a view; the replace methods load a reference of their
    // own.
    soundFontId = -1;
    bankSelectGiven = source.bankSelectGiven;
}

void Instrument::CopyAllSettings(const Instrument& other)
{
    // Copying a slot onto itself would first release its SoundFont and then copy the cleared id.
    if (&other == this)
        return;
    ReturnSoundFont();
    CopyFieldsFrom(other);
    // This makes the slot a view: it plays the other slot's SoundFont, but m_ownedSoundFont stays
    // -1. The SoundFont must be kept loaded by the slot that owns it for as long as this one uses
    // it.
    soundFontId = other.soundFontId;
    // Channel and port are shared pointers to the same variables, not copies of their values.
    channel = other.channel;
    port = other.port;
}

void* Instrument::VSTi() const
{
    if (kind != kInstrumentVSTi)
        return nullptr;
    // The object is looked up by id on each call and not kept in the slot.
    return InstrumentManager::Default()->GetPluginObject(instrumentId);
}

void Instrument::ApplyPreviewChannel(uint64_t contextKey)
{
    // A key without a preview channel leaves the channel as it was.
    if (int32_t* preview = PreviewChannelFor(contextKey))
        channel = preview;
}

// Needs both the SoundFont id and the channel, so it has to come after TakeSoundFont and
// ApplyPreviewChannel. After a failed load it does nothing; a slot without a channel uses channel
// 0.
void Instrument::SelectProgram()
{
    if (soundFontId >= 0)
        SF2Roster::Default()->SetProgram(soundFontId, program, bank,
                                         channel != nullptr ? *channel : 0);
}

void Instrument::ReplaceWithV5(Instrument* source, uint64_t contextKey, PString& /*error*/)
{
    // A null source blanks the two names only; the kind, the channel and a held SoundFont stay as
    // they are.
    if (source == nullptr)
    {
        name = "";
        soundFontFileName = "";
        return;
    }
    // Replacing a slot with itself would release the SoundFont it is using.
    if (source == this)
        return;
    if (IsPluginKind(source->kind))
    {
        InstrumentManager* manager = InstrumentManager::Default();
        // A source that already has an instance is found by its id; one that is still only a
        // preset has id 0 and names its file.
        const PString path =
            source->instrumentId != 0 ? manager->GetPath(source->instrumentId) : source->file;
        const instrument_id created = manager->LoadInstrument(path.String(), contextKey, 0);
        const PString statePath = PluginStateFilePath(*source);
        PBuffer state;
        // The state is optional: if there is no file name or the file cannot be read, the new
        // instance simply gets no state from here. Load gives 0 on success.
        if (statePath.Length() > 0 && state.Load(statePath.String()) == 0)
            manager->SetInstrumentStateSync(created, state);
    }
    // Loading the new SoundFont before the old one is returned keeps a
    // SoundFont that both use loaded throughout.
    int loaded = -1;
    if (source->kind == kInstrumentSF2)
        loaded = SF2Roster::Default()->Load(source->file.String());
    // Must come before CopyFieldsFrom, which overwrites the kind that ReturnSoundFont tests.
    ReturnSoundFont();
    CopyFieldsFrom(*source);
    if (kind == kInstrumentSF2)
    {
        ApplyPreviewChannel(contextKey);
        // A second attempt, made once the old SoundFont has been given back. If it fails too, the
        // slot owns nothing and SelectProgram has no effect.
        if (loaded < 0)
            loaded = SF2Roster::Default()->Load(file.String());
        TakeSoundFont(loaded);
        SelectProgram();
    }
    else if (IsPluginKind(kind) && IsPreviewKey(contextKey))
    {
        channel = &channel_1_by_default;
    }
    else if (kind == kInstrumentMIDI && IsPreviewKey(contextKey))
    {
        // Called for its effect alone; the engine it returns is not used here.
        RTMidiEngine::Default();
    }
}

// Like ReplaceWithV5, but it starts no plug-in and reads no state file: a plug-in source only has
// its fields copied. A SoundFont is still loaded, with a single attempt, and its program selected.
void Instrument::ReplaceWithDontInstantiateV5(Instrument* source, uint64_t contextKey)
{
    if (source == nullptr)
    {
        name = "";
        soundFontFileName = "";
        return;
    }
    if (source == this)
        return;
    // As above, the new SoundFont is loaded before the old one is returned.
    const int loaded =
        source->kind == kInstrumentSF2 ? SF2Roster::Default()->Load(source->file.String()) : -1;
    ReturnSoundFont();
    CopyFieldsFrom(*source);
    if (kind == kInstrumentSF2)
    {
        ApplyPreviewChannel(contextKey);
        TakeSoundFont(loaded);
        SelectProgram();
    }
}

// Writes error on failure only and leaves it untouched on success, so a caller that tests it
// should pass it in empty. The old SoundFont is given back before the file name is checked, so it
// is gone even when the call fails; the other fields then keep their values.
void Instrument::ReplaceWithNewInstanceV5(const char* pluginFile, uint64_t contextKey,
                                          PString& error)
{
    if (pluginFile == nullptr)
    {
        name = "";
        return;
    }
    ReturnSoundFont();
    if (pluginFile[0] == '\0')
    {
        error = "Empty file name for instrument?";
        return;
    }
    Instrument* preset = PresetForPluginFile(pluginFile);
    if (preset == nullptr)
    {
        error = "Instrument not found for file name: ";
        error += pluginFile;
        return;
    }
    // The database may return this very slot, whose fields are then already right.
    if (preset != this)
        CopyFieldsFrom(*preset);
    // Set before the id is built below, which reads the channel's value through this pointer.
    channel = &channel_1_by_default;
    const instrument_id created =
        InstrumentManager::Default()->LoadInstrument(pluginFile, contextKey, 0);
    // The id carries the slot's channel in its low 8 bits.
    instrumentId = (created & ~0xFFu) | (static_cast<uint32_t>(*channel) & 0xFFu);
}

// Attaches the slot to an instance that is already there. The path is looked up from the id, and
// the preset from the path's file name; either lookup can fail with a text in error, and by then
// the old SoundFont has been given back.
void Instrument::ReplaceWithExistingInstanceV5(instrument_id id, uint64_t /*contextKey*/,
                                               PString& error)
{
    ReturnSoundFont();
    InstrumentManager* manager = InstrumentManager::Default();
    const PString path = manager->GetPath(id);
    char text[64];
    if (path.Length() == 0)
    {
        std::snprintf(text, sizeof(text), "Path not found for existing instrument id %X", id);
        error = text;
        return;
    }
    Instrument* preset = PresetForPluginFile(path.String());
    if (preset == nullptr)
    {
        // The text takes 48 characters before the id and at most 8 hex digits after it, which fits
        // in 64. The file name can be of any length, so it is appended to the PString instead.
        std::snprintf(text, sizeof(text), "Instrument not found for existing instrument id %X", id);
        error = text;
        error += " (file name: ";
        error += GetFileNamePtr(path.String());
        error += ")";
        return;
    }
    if (preset != this)
        CopyFieldsFrom(*preset);
    channel = &channel_1_by_default;
    instrumentId = id;
    // Reached only when both the path and the preset were found, so a failed call asks nothing
    // more of the manager.
    manager->LoadInstrument(id);
}

namespace
{
// Keywords are written in lower case because the text is lowered before the search. Results are
// General MIDI programs counted from 0.
struct KeywordResult
{
    const char* keyword;
    uint8_t result;
};

// Finds the keyword inside longer words too, so "alt" also catches "alto" and "pizz" catches
// "pizzicato".
bool Has(const PString& text, const char* keyword)
{
    return text.Find(PString(keyword)) >= 0;
}

// The first keyword of the list found in text gives its result; fallback
// when none is.
uint8_t FirstOf(const PString& text, const KeywordResult* list, size_t count, uint8_t fallback)
{
    // The order of the list decides, not the position in the text: "bright electric piano" gives
    // 1, since "bright" is listed before "electric".
    for (size_t i = 0; i < count; i++)
        if (Has(text, list[i].keyword))
            return list[i].result;
    return fallback;
}

// Takes the length from the array itself, so entries can be added to a list without touching its
// callers.
template <size_t N>
uint8_t FirstOf(const PString& text, const KeywordResult (&list)[N], uint8_t fallback)
{
    return FirstOf(text, list, N, fallback);
}

constexpr KeywordResult kPiano[] = {{"bright", 1}, {"electric", 4}, {"honky", 3}};
constexpr KeywordResult kOrgan[] = {
    {"drawbar", 16}, {"percussive", 17}, {"rock", 18}, {"church", 19}, {"reed", 20}};
// A plain "guitar" matches nothing here and takes the caller's fallback of 25. "jazz" is listed
// before "clean", so "clean jazz guitar" gives 26.
constexpr KeywordResult kGuitar[] = {
    {"acoustic", 24}, {"nylon", 24},     {"steel", 25},      {"jazz", 26},      {"clean", 27},
    {"muted", 28},    {"overdrive", 29}, {"distortion", 30}, {"distorted", 30}, {"harmonics", 31}};
constexpr KeywordResult kBass[] = {{"acoustic", 32}, {"upright", 32}, {"finger", 33},
                                   {"electric", 33}, {"pick", 34},    {"fretless", 35},
                                   {"slap", 36},     {"synth", 38}};
constexpr KeywordResult kString[] = {{"tremolo", 44}, {"pizz", 45}, {"synth", 50}};
constexpr KeywordResult kSax[] = {{"sopran", 64}, {"alt", 65}, {"tenor", 66}, {"baritone", 67}};
constexpr KeywordResult kHorn[] = {{"english", 69}, {"french", 60}};
constexpr KeywordResult kFlute[] = {{"pan", 75}};
// Searched only once the text contains "lead"; kSingles repeats most of these words for names
// without it.
constexpr KeywordResult kLead[] = {{"square", 80},  {"saw", 81},   {"calliope", 82}, {"chiff", 83},
                                   {"charang", 84}, {"voice", 85}, {"fifths", 86}};
constexpr KeywordResult kPad[] = {{"new age", 88},    {"warm", 89},  {"polysynth", 90},
                                  {"poly synth", 90}, {"choir", 91}, {"bowed", 92},
                                  {"metallic", 93},   {"halo", 94},  {"sweep", 95}};
constexpr KeywordResult kFX[] = {{"rain", 96},       {"soundtrack", 97},  {"crystal", 98},
                                 {"atmosphere", 99}, {"brightness", 100}, {"goblins", 101},
                                 {"echoes", 102},    {"sci-fi", 103}};
constexpr KeywordResult kTrumpet[] = {{"muted", 59}};

// After the rules: single keywords, in this order.
constexpr KeywordResult kSingles[] = {{"violin", 40},
                                      {"viola", 41},
                                      {"cello", 42},
                                      {"tremolo", 44},
                                      {"pizz", 45},
                                      {"harpsichord", 6},
                                      {"harp", 46},
                                      {"timpani", 47},
                                      {"hit", 55},
                                      {"orchestra", 48},
                                      {"choir", 52},
                                      {"aah", 52},
                                      {"ooh", 53},
                                      {"voice", 54},
                                      {"clavi", 7},
                                      {"celesta", 8},
                                      {"glockenspiel", 9},
                                      {"musicbox", 10},
                                      {"music box", 10},
                                      {"vibraphone", 11},
                                      {"vibes", 11},
                                      {"marimba", 12},
                                      {"xylo", 13},
                                      {"tubular", 14},
                                      {"dulcimer", 15},
                                      {"trombone", 57},
                                      {"tuba", 58},
                                      {"brass", 61},
                                      {"vocal", 53},
                                      {"effect", 96},
                                      {"polysynth", 90},
                                      {"poly synth", 90},
                                      {"synth", 81},
                                      {"accordion", 21},
                                      {"harmonica", 22},
                                      {"tango", 23},
                                      {"oboe", 68},
                                      {"clarinet", 71},
                                      {"piccolo", 72},
                                      {"recorder", 74},
                                      {"blown", 76},
                                      {"bottle", 76},
                                      {"shakuhachi", 77},
                                      {"whistle", 78},
                                      {"ocarina", 79},
                                      {"sitar", 104},
                                      {"banjo", 105},
                                      {"shamisen", 106},
                                      {"koto", 107},
                                      {"kalimba", 108},
                                      {"bagpipe", 109},
                                      {"fiddle", 110},
                                      {"shanai", 111},
                                      {"tinkle", 112},
                                      {"agogo", 113},
                                      {"woodblock", 115},
                                      {"taiko", 116},
                                      {"tom", 117},
                                      {"reverse cymbal", 119},
                                      {"fret noise", 120},
                                      {"breath noise", 121},
                                      {"seashore", 122},
                                      {"bird", 123},
                                      {"telephone", 124},
                                      {"helicopter", 125},
                                      {"applause", 126},
                                      {"gunshot", 127},
                                      {"square", 80},
                                      {"saw", 81},
                                      {"calliope", 82},
                                      {"chiff", 83},
                                      {"charang", 84},
                                      {"fifths", 86},
                                      {"new age", 88},
                                      {"warm", 89},
                                      {"bowed", 92},
                                      {"metallic", 93},
                                      {"halo", 94},
                                      {"sweep", 95},
                                      {"rain", 96},
                                      {"soundtrack", 97},
                                      {"crystal", 98},
                                      {"atmosphere", 99},
                                      {"brightness", 100},
                                      {"goblins", 101},
                                      {"echoes", 102},
                                      {"sci-fi", 103}};

// Takes lowered text and tests instrument families from top to bottom; the first family found
// decides, and its list then refines the choice. A new rule has to go above those whose keyword it
// contains. The result is a program from 0 to 127, or 255 for drums.
uint8_t GuessFromText(const PString& text)
{
    // The two melodic or effect drums come first, because the general "drum" test below would
    // claim them as a kit.
    if (Has(text, "steel drum"))
        return 114;
    if (Has(text, "synth drum"))
        return 118;
    // 255 lies outside the General MIDI programs and marks a drum kit.
    if (Has(text, "drum") || Has(text, "percussion") || Has(text, "beat") || Has(text, "rhythm"))
        return 255;
    if (Has(text, "piano"))
        return FirstOf(text, kPiano, 0);
    if (Has(text, "organ"))
        return FirstOf(text, kOrgan, 16);
    if (Has(text, "guitar"))
        return FirstOf(text, kGuitar, 25);
    if (Has(text, "bass+lead") || Has(text, "bass and lead"))
        return 87;
    // "bassoon", "contrabass" and "double bass" all contain "bass", so they are tested before the
    // general bass rule. "contrabassoon" stops here and gives 70.
    if (Has(text, "bassoon"))
        return 70;
    if (Has(text, "contrabass") || Has(text, "double bass"))
        return 43;
    if (Has(text, "bass"))
        return FirstOf(text, kBass, 32);
    if (Has(text, "string"))
        return FirstOf(text, kString, 48);
    if (Has(text, "sax"))
        return FirstOf(text, kSax, 65);
    if (Has(text, "horn"))
        return FirstOf(text, kHorn, 69);
    if (Has(text, "flute"))
        return FirstOf(text, kFlute, 73);
    if (Has(text, "lead"))
        return FirstOf(text, kLead, 80);
    if (Has(text, "pad"))
        return FirstOf(text, kPad, 88);
    if (Has(text, "fx"))
        return FirstOf(text, kFX, 96);
    if (Has(text, "trumpet"))
        return FirstOf(text, kTrumpet, 56);
    // The order of kSingles matters for overlapping words: "harpsichord" stands before "harp",
    // "polysynth" before "synth", and "orchestra hit" gives 55 because "hit" precedes "orchestra".
    // Text without a keyword, even empty text, gives 0, the piano.
    return FirstOf(text, kSingles, 0);
}
} // namespace

// Returns a program from the slot itself where its kind allows that, else one guessed from the
// name and the optional hint. 255 stands for drums.
uint8_t Instrument::GuessGMInstrument(const char* hint) const
{
    if (kind == kInstrumentSF2)
    {
        // High banks count as drums; SoundFonts keep percussion in bank 128.
        if (bank > 119)
            return 255;
        // A full General MIDI SoundFont numbers its presets as GM does.
        if (instrument_database != nullptr &&
            instrument_database->CountSoundFontPresets(this) > 127)
            return static_cast<uint8_t>(program & 0xFF);
    }
    else if (kind == kInstrumentMIDI)
    {
        // Channels count from 0, so 9 is MIDI channel 10, the General MIDI drum channel. A slot
        // without a channel is treated as melodic.
        if (channel != nullptr && *channel == 9)
            return 255;
        return static_cast<uint8_t>(program & 0xFF);
    }
    // The name is copied, so lowering it does not change the slot. The space keeps the last word
    // of the name and the first of the hint apart. Name "Warm" with hint "Pad" becomes "warm pad",
    // reaches the pad rule and gives 89. SoundFonts with fewer than 128 presets come here too, as
    // do plug-ins.
    PString text(name);
    text += " ";
    text += hint != nullptr ? hint : "";
    text.ToLower();
    return GuessFromText(text);
}
