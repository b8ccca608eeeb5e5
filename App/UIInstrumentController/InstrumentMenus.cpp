/*
 * Fills pop-up menus for choosing instruments, General MIDI programs, channels, sample rates and
 * buffer lengths, and holds two helpers for instrument names. The builders keep one PMessage,
 * change its code or value from item to item and pass it to each new UIMenuItem, so they rely on
 * the item taking its own copy. The database menus walk instrument_database by index, and the
 * group menus look at a group's first preset to learn its kind. The controller's hooks later read
 * back the "group" and "preset" strings set here. Items are appended, so a caller that wants a
 * fresh menu empties the popup first.
 */
#include "InstrumentMenus.h"

#include "Instrument.h"
#include "InstrumentDB.h"
#include "PMessage.h"
#include "PString.h"
#include "Record2.h"
#include "UIPopUp.h"

#include <cstdio>
#include <cstring>

namespace
{
constexpr uint32_t kItemExtraValue = 4;

// Any kind other than MIDI and VSTi falls through to "SF2".
const char* KindLabel(InstrumentKind kind)
{
    return kind == kInstrumentMIDI ? "MIDI" : kind == kInstrumentVSTi ? "VSTi" : "SF2";
}

// Common body of both preset menus. It asks the database for preset 0, 1, 2 and so on until a
// look-up returns null, and puts each one into the popup or into a submenu. A null presetItem
// leaves out the action item and its separator.
int FillPresets(UIPopUp* popup, const char* group, const char* selected, const char* presetItem,
                bool subMenus)
{
    if (popup == nullptr)
        return 0;
    PMessage message(kInstrumentAddPreset);
    if (presetItem != nullptr)
    {
        // Built before the first "preset" string is set: preset_selected_hook_function tells this
        // item from a preset by that missing string.
        popup->AddItem(new UIMenuItem(presetItem, &message, 0, kItemExtraValue));
        popup->AddSeparatorItem();
    }
    InstrumentDB* db = instrument_database;
    bool marked = false;
    int added = 0;
    UIPopUp* open = nullptr;
    PString openGroup;
    message.what = kInstrumentPresetChosen;
    // A null database or group skips the loop altogether, which leaves added at 0 and so ends in
    // the placeholder item.
    for (int n = 0; db != nullptr && group != nullptr; ++n)
    {
        Record2* record = nullptr;
        Instrument* instrument = db->FindInstrumentInGroup(group, n, &record);
        if (instrument == nullptr)
            break;
        message.SetString("preset", instrument->name.String());
        auto* item = new UIMenuItem(instrument->name.String(), &message, 0, kItemExtraValue);
        // Names may repeat within a group; the marked flag keeps the mark on the first match.
        if (!marked && selected != nullptr && instrument->name == selected)
        {
            item->SetMarked(true);
            marked = true;
        }
        // The record may be null even when an instrument was found; such a preset counts as
        // ungrouped.
        const char* recordGroup = record != nullptr ? db->RecordPhysicalOrVirtualGroup(record) : nullptr;
        if (!subMenus || recordGroup == nullptr || recordGroup[0] == 0)
        {
            // open and openGroup stay as they are here, so an ungrouped preset does not end a run.
            // Record groups A, none, A give one submenu A holding both presets, while A, B, A give
            // three submenus.
            popup->AddItem(item);
        }
        else
        {
            // A group that differs from the previous grouped preset's opens a
            // new submenu, even when that title came before.
            if (open == nullptr || openGroup != recordGroup)
            {
                open = new UIPopUp();
                popup->AddSubMenu(recordGroup, open);
                openGroup = recordGroup;
            }
            open->AddItem(item);
        }
        ++added;
    }
    // The action item is not counted in added, so an empty group can show it together with this
    // placeholder.
    if (added == 0)
        popup->AddItem(new UIMenuItem("<no instruments found>", static_cast<const PMessage*>(nullptr), 0,
                                      kItemExtraValue));
    return 0;
}
} // namespace

// A null popup adds nothing but still yields the number of groups, so the function can serve as a
// plain count.
int BuildInstrumentGroupMenu(UIPopUp* popup, bool)
{
    InstrumentDB* db = instrument_database;
    if (db == nullptr)
        return 0;
    const int groups = db->CountTopLevelGroups();
    PMessage message(kInstrumentGroupChosen);
    for (int i = 0; i < groups && popup != nullptr; ++i)
    {
        const PString group = db->TopLevelGroupName(i);
        // A null preset name asks for the group's first preset. The group's label takes its kind
        // from that one alone.
        Instrument* first = db->FindInstrumentInGroup(group.String(), static_cast<const char*>(nullptr));
        if (first == nullptr)
            continue;
        const PString label = PString(KindLabel(first->kind)) + ": " + group.String();
        // The message holds the bare group name, without the "SF2: " style prefix of the label,
        // because the controller compares it with database names and uses it for look-ups.
        message.SetString("group", group.String());
        popup->AddItem(new UIMenuItem(label.String(), &message, 0, kItemExtraValue));
    }
    return groups;
}

int BuildInstrumentGroupMenuSmart(MenuUsage*, UIPopUp* popup, bool unused)
{
    return BuildInstrumentGroupMenu(popup, unused);
}

int BuildInstrumentMenu(UIPopUp* popup, const char* group, const char* selected, bool addPresetItem,
                        bool subMenus)
{
    return FillPresets(popup, group, selected,
                       addPresetItem ? "Add Current VSTi State As New Preset" : nullptr, subMenus);
}

int BuildInstrumentMenuSmart(MenuUsage*, UIPopUp* popup, const char* group, const char* selected,
                             bool addPresetItem, bool subMenus)
{
    return FillPresets(popup, group, selected,
                       addPresetItem ? "Add current plug-in state as new preset" : nullptr, subMenus);
}

// ---- The editor toolkit's instrument and audio menus ----

const char* const gm_instr[128] = {
    "Acoustic Piano", "Bright Piano", "Electric Grand Piano", "Honky-tonk Piano", "Electric Piano 1",
    "Electric Piano 2", "Harpsichord", "Clavi", "Celesta", "Glockenspiel", "Music Box", "Vibraphone",
    "Marimba", "Xylophone", "Tubular Bell", "Dulcimer", "Drawbar Organ", "Percussive Organ", "Rock Organ",
    "Church organ", "Reed organ", "Accordion", "Harmonica", "Tango Accordion", "Nylon Guitar",
    "Steel Guitar", "Jazz Guitar", "Clean Guitar", "Muted Guitar", "Overdriven Guitar", "Distortion Guitar",
    "Guitar harmonics", "Acoustic Bass", "Electric Bass (finger)", "Electric Bass (pick)", "Fretless Bass",
    "Slap Bass 1", "Slap Bass 2", "Synth Bass 1", "Synth Bass 2", "Violin", "Viola", "Cello", "Double bass",
    "Tremolo Strings", "Pizzicato Strings", "Orchestral Harp", "Timpani", "String Ensemble 1",
    "String Ensemble 2", "Synth Strings 1", "Synth Strings 2", "Voice Aahs", "Voice Oohs", "Synth Voice",
    "Orchestra Hit", "Trumpet", "Trombone", "Tuba", "Muted Trumpet", "French horn", "Brass Section",
    "Synth Brass 1", "Synth Brass 2", "Soprano Sax", "Alto Sax", "Tenor Sax", "Baritone Sax", "Oboe",
    "English Horn", "Bassoon", "Clarinet", "Piccolo", "Flute", "Recorder", "Pan Flute", "Blown Bottle",
    "Shakuhachi", "Whistle", "Ocarina", "Lead 1 (square)", "Lead 2 (sawtooth)", "Lead 3 (calliope)",
    "Lead 4 (chiff)", "Lead 5 (charang)", "Lead 6 (voice)", "Lead 7 (fifths)", "Lead 8 (bass + lead)",
    "Pad 1 (new age)", "Pad 2 (warm)", "Pad 3 (polysynth)", "Pad 4 (choir)", "Pad 5 (bowed)",
    "Pad 6 (metallic)", "Pad 7 (halo)", "Pad 8 (sweep)", "FX 1 (rain)", "FX 2 (soundtrack)",
    "FX 3 (crystal)", "FX 4 (atmosphere)", "FX 5 (brightness)", "FX 6 (goblins)", "FX 7 (echoes)",
    "FX 8 (sci-fi)", "Sitar", "Banjo", "Shamisen", "Koto", "Kalimba", "Bagpipe", "Fiddle", "Shanai",
    "Tinkle Bell", "Agogo Bells", "Steel Drums", "Woodblock", "Taiko Drum", "Melodic Tom", "Synth Drum",
    "Reverse Cymbal", "Guitar Fret Noise", "Breath Noise", "Seashore", "Bird Tweet", "Telephone Ring",
    "Helicopter", "Applause", "Gunshot",
};

namespace
{
const int kSampleRates[] = {44100, 48000, 88200, 96000, 176400, 192000};
// Must stay in ascending order: BuildFramesPerBufferMenu compares neighbouring entries to find
// where an unlisted length belongs.
const int kBufferMsec[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 12, 14, 16, 18, 20, 25, 30, 35, 40, 45, 50, 100, 150, 200};

UIMenuItem* AddMessageItem(UIPopUp* popup, const char* label, const PMessage& message, bool marked)
{
    auto* item = new UIMenuItem(label, &message, 0, kItemExtraValue);
    item->SetMarked(marked);
    popup->AddItem(item);
    return item;
}

// Overwrites "fpb" in the caller's message, so one message serves a whole menu. The longest int
// takes 11 characters, which with " msec" and the NUL makes 17 of the label's 32 bytes.
void AddBufferItem(UIPopUp* popup, PMessage& message, int msec, bool marked)
{
    char label[32];
    std::snprintf(label, sizeof label, "%d msec", msec);
    message.SetInt32("fpb", msec);
    AddMessageItem(popup, label, message, marked);
}

// The instrument's file without its folder.
const char* FileNameOnly(const Instrument& instrument)
{
    // The result points into one of the instrument's own strings, so it is good only while that
    // string is unchanged. It is never null: with neither path set it is an empty string. A path
    // without a slash is returned whole.
    const char* path = instrument.file.String();
    if (path == nullptr || path[0] == 0)
        path = instrument.soundFontFileName.String();
    if (path == nullptr)
        return "";
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}
} // namespace

// Differs from BuildInstrumentGroupMenu in keeping SoundFont groups only, in marking the selected
// one and in letting the caller attach a handler.
int BuildSoundFontMenu(UIPopUp* popup, bool (*handler)(void*, PMessage*), Context* context, const char* selected)
{
    InstrumentDB* db = instrument_database;
    if (db == nullptr)
        return 0;
    const int groups = db->CountTopLevelGroups();
    PMessage message(kInstrumentGroupChosen);
    // The context travels twice: as the "context" pointer for whoever receives the message, and
    // below as the cookie for the handler. Both are set before the loop, so they apply to each
    // item.
    if (context != nullptr)
        message.AddPointer("context", context);
    if (handler != nullptr)
    {
        message.SetCallback(handler);
        message.SetCookie(context);
    }
    for (int i = 0; i < groups && popup != nullptr; ++i)
    {
        const PString group = db->TopLevelGroupName(i);
        Instrument* first = db->FindInstrumentInGroup(group.String(), 0, nullptr);
        // Preset 0 decides for the whole group; the kinds of later presets are not looked at.
        if (first == nullptr || first->kind != kInstrumentSF2)
            continue;
        const PString label = PString("SF2: ") + group.String();
        message.SetString("group", group.String());
        AddMessageItem(popup, label.String(), message, selected != nullptr && group == selected);
    }
    return groups;
}

// selected counts programs from 1, with 0 for "None", while the message counts from 0. With
// selected 41 the item "041: Violin" is marked and carries "preset" 40. With selected 0 and no
// "None" item, nothing is marked.
int BuildGMInstrumentMenu(UIPopUp* popup, int selected, bool addNone)
{
    if (popup == nullptr)
        return 0;
    PMessage message(kGMNoneChosen);
    if (addNone)
    {
        AddMessageItem(popup, "None", message, selected == 0);
        popup->AddSeparatorItem();
    }
    // Switched only after "None" is built, so that item keeps kGMNoneChosen and has no "preset"
    // value.
    message.what = kGMProgramChosen;
    for (int program = 1; program <= 128; ++program)
    {
        char label[64];
        std::snprintf(label, sizeof label, "%03d: %s", program, gm_instr[program - 1]);
        message.SetInt32("preset", program - 1);
        AddMessageItem(popup, label, message, program == selected);
    }
    return 0;
}

// Unlike the program menu, label, selected and the "channel" value all count from 1. A selected
// value outside 1 to 16 marks nothing.
int BuildChannelMenu1to16(UIPopUp* popup, int selected, uint32_t what)
{
    if (popup == nullptr)
        return 0;
    PMessage message(what);
    for (int channel = 1; channel <= 16; ++channel)
    {
        char label[16];
        std::snprintf(label, sizeof label, "%d", channel);
        message.SetInt32("channel", channel);
        AddMessageItem(popup, label, message, channel == selected);
    }
    return 0;
}

// A rate of 0 stands for the default both in current and in the message. A current rate missing
// from the table gets no item of its own, so nothing is marked then.
int BuildSampleRateMenu(UIPopUp* popup, int current, int defaultRate)
{
    if (popup == nullptr)
        return 0;
    char label[48];
    // defaultRate only shapes the text; the item sends 0, not this rate.
    if (defaultRate != 0)
        std::snprintf(label, sizeof label, "Default (%d Hz)", defaultRate);
    else
        std::snprintf(label, sizeof label, "Default");
    PMessage message(kSampleRateChosen);
    message.SetInt32("rate", 0);
    AddMessageItem(popup, label, message, current == 0);
    popup->AddSeparatorItem();
    for (int rate : kSampleRates)
    {
        std::snprintf(label, sizeof label, "%d Hz", rate);
        message.SetInt32("rate", rate);
        AddMessageItem(popup, label, message, rate == current);
    }
    return 0;
}

// Zero stands for the default in current and in the message. The default's milliseconds and
// samples appear only in the label.
int BuildFramesPerBufferMenu(UIPopUp* popup, int current, int defaultMsec, int defaultSamples)
{
    if (popup == nullptr)
        return 0;
    char label[80];
    if (defaultMsec != 0)
        std::snprintf(label, sizeof label, "Default (%d msec, %d smpl)", defaultMsec, defaultSamples);
    else
        std::snprintf(label, sizeof label, "Default");
    PMessage message(kBufferLengthChosen);
    message.SetInt32("fpb", 0);
    AddMessageItem(popup, label, message, current == 0);
    popup->AddSeparatorItem();
    const int count = static_cast<int>(sizeof kBufferMsec / sizeof kBufferMsec[0]);
    for (int i = 0; i < count; ++i)
    {
        const int msec = kBufferMsec[i];
        // With current 11, the pass for 10 sees 12 as its neighbour and adds a marked "11 msec"
        // before moving on. With current 10, the pass for 9 sees a neighbour that is not above 10,
        // so no second item appears. With current 250, the pass for 200 is the last one; the count
        // test comes first there and keeps the neighbour read inside the table.
        AddBufferItem(popup, message, msec, current != 0 && msec == current);
        // A length between table values (or above the last) gets its own item.
        if (current != 0 && msec < current && (i + 1 == count || kBufferMsec[i + 1] > current))
            AddBufferItem(popup, message, current, true);
    }
    return 0;
}

// Works on the last run of digits, wherever it stands, and keeps the text behind it: "Pad 3
// (soft)" becomes "Pad 4 (soft)". The text is edited in place.
void IncrementNumberInName(char* text, size_t size)
{
    if (text == nullptr || size == 0)
        return;
    size_t length = strnlen(text, size);
    // A length equal to size means there is no NUL inside the buffer, so the text is left alone,
    // as is an empty one.
    if (length == 0 || length == size)
        return;
    // Ends as the index just past the last digit, or 0 when there is none.
    size_t last = length;
    while (last > 0 && (text[last - 1] < '0' || text[last - 1] > '9'))
        --last;
    if (last == 0)
    {
        // Three digits and a NUL must fit: "Piano" has 5 characters and needs a buffer of at least
        // 9 bytes.
        if (length + 3 >= size)
            return;
        // The fourth byte copied is the NUL. The loop below then counts "001" up, which is why a
        // name without a number gets "002".
        std::memcpy(text + length, "001", 4);
        length += 3;
        last = length;
    }
    // last - 1 is the last digit; carry leftwards through the run.
    size_t at = last - 1;
    // Each 9 turns to 0 and passes the carry to the digit on its left. "Bass 199" goes through
    // "Bass 190" and "Bass 100" to "Bass 200".
    for (;;)
    {
        if (text[at] != '9')
        {
            ++text[at];
            return;
        }
        text[at] = '0';
        if (at == 0 || text[at - 1] < '0' || text[at - 1] > '9')
            break;
        --at;
    }
    // The carry ran past the run's first digit: a '1' goes in front of it.
    if (length + 1 >= size)
    {
        // No room: undo the zeros so the text stays as it was.
        for (size_t i = at; i < last; ++i)
            text[i] = '9';
        return;
    }
    // Shifts the zeros, any text behind them and the NUL one place right. For "99" the text is
    // "00" here, at is 0 and three bytes move, giving "100" once the '1' is written.
    std::memmove(text + at + 1, text + at, length - at + 1);
    text[at] = '1';
}

void IncrementNumberInName(char* text)
{
    // The 4 covers three digits and a NUL, just enough to pass the room check for a name without a
    // number. The size is assumed, not measured, so the caller must really own those bytes.
    if (text != nullptr)
        IncrementNumberInName(text, std::strlen(text) + 4);
}

// Two independent halves: the label goes to out, the pointer and index go to message, and either
// target may be null. The message is handed back as it came in, null included.
PMessage* PrepareInstrumentForLoadedInstrumentsMenu(Instrument* instrument, const char* prefix, char* out,
                                                    size_t size, PMessage* message, int index)
{
    if (out != nullptr && size > 0)
    {
        // Leaves an empty string when there is no instrument.
        out[0] = 0;
        if (instrument != nullptr)
        {
            const InstrumentKind kind = instrument->kind;
            const char* tag = kind == kInstrumentSF2    ? "[SF2] "
                              : kind == kInstrumentVSTi ? "[VSTi] "
                              : kind == kInstrumentMIDI ? "[MIDI] "
                                                        : "";
            const bool withFile = kind == kInstrumentSF2 || kind == kInstrumentVSTi;
            // With prefix "1. ", file "/sounds/Grand.sf2" and name "Soft", a SoundFont gives "1.
            // [SF2] Grand.sf2: Soft". A MIDI instrument gives "1. [MIDI] Soft". Longer text is cut
            // to size.
            std::snprintf(out, size, "%s%s%s%s%s", prefix != nullptr ? prefix : "", tag,
                          withFile ? FileNameOnly(*instrument) : "", withFile ? ": " : "",
                          instrument->name.String() != nullptr ? instrument->name.String() : "");
        }
    }
    if (message != nullptr)
    {
        // Removing the old entry first keeps a message that is prepared again from holding two
        // "instr" pointers.
        message->RemoveName("instr");
        message->AddPointer("instr", instrument);
        message->SetInt32("instr_index", index);
    }
    return message;
}
