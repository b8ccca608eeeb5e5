// The editor's preferences: the items of the settings message bound to
// variables, the items read and written directly, and the settings file.
#include "CantivoEditor.h"

#include "BasicChord.h"
#include "CantivoPlugin.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MIDI.h"
#include "PApplication.h"
#include "PreferenceCollectionItem.h"
#include "Record2.h"
#include "UIWindowBase.h"

#include <cstdio>
#include <cstring>

// The values here hold until the settings are loaded. This one and the next are bound through
// kBoundItems; the others are read through kGlobalsAfterVersion.
int32_t invert_piano_roll_scrolling_direction = 0;
int32_t send_keystroke_to_tonarc = 1;
int32_t global_phraseditor_note_rendering_type = 2;
int32_t velo0_delta_hue = 0;
int32_t velo127_delta_hue = 0;
// A missing item does not bring this start value back: LoadPreferences then uses the default from
// kGlobalsAfterVersion, which is 50 here.
int32_t velo0_sat = 128;
int32_t velo64_sat = 64;
int32_t velo128_sat = 255;
int32_t velo0_bri = 90;
int32_t velo64_bri = 200;
int32_t velo128_bri = 230;

namespace
{

// Group and instrument belong together: LoadPreferences falls back to both when the instrument is
// missing.
constexpr const char* kDefaultPreviewGroup = "RODeror.uv2";
constexpr const char* kDefaultPreviewInstrument = "Piano";
constexpr const char* kDefaultLastVersion = "v1.0";
// StorePreferences writes this as "lastver", whereas kDefaultLastVersion stands in when the item
// is missing on loading.
constexpr const char* kWrittenVersion = "1.6.0";

// One bound item: either a member of the editor or a process-wide variable.
// Registration order is the order of this table.
struct BoundItem
{
    const char* name;
    // At most one of member and global is set in a row. If both are null, RegisterPreferenceItems
    // binds the private m_fontScaling, so only "font_scaling" may leave both empty.
    int32_t CantivoEditor::*member;
    // Must point to a variable of the width given in size, since it is cast without a check. Rows
    // of size 1 need it set, because their branch does not look at member.
    void* global;
    // Unsigned so that colours such as 0xFFFF0000 can be written as they are. The cast to int32_t
    // on registration keeps the bits, so the 0xFFFFFFFF of "base_octave" arrives as -1.
    uint32_t defaultValue;
    int size; // 4: int32, 1: unsigned 8-bit
};

// Members the table binds that are private to the editor are reached
// through RegisterPreferenceItems itself (font scaling); the rest are here.
const BoundItem kBoundItems[] = {
    {"font_scaling", nullptr, nullptr, 100, 4},
    {"midi_import_scale_detection", &CantivoEditor::midiImportScaleDetection, nullptr, 0, 4},
    {"use_utf8_for_sharp_flat", nullptr, &use_utf8_for_sharp_flat, 1, 4},
    {"highlight_c_note", &CantivoEditor::highlightCNote, nullptr, 1, 4},
    {"auto_set_font_size", &CantivoEditor::autoSetFontSize, nullptr, 1, 4},
    {"font_size_delta", &CantivoEditor::fontSizeDelta, nullptr, 0, 4},
    {"invert_piano_roll_scrolling_direction", nullptr, &invert_piano_roll_scrolling_direction, 0,
     4},
    {"send_keystroke_to_tonarc", nullptr, &send_keystroke_to_tonarc, 1, 4},
    {"base_octave", nullptr, &base_octave, static_cast<uint32_t>(-1), 4},
    {"chord_note_style", nullptr, &chord_note_style, 1, 4},
    {"chord_name_style", nullptr, &chord_name_style, 32, 4},
    {"chord_inversion_style", nullptr, &chord_inversion_style, 35, 4},
    {"allow_font_and_style_adjustments", &CantivoEditor::allowFontAndStyleAdjustment, nullptr, 0,
     4},
    {"tonality_major", nullptr, &tonality_major, 0xFFFF0000, 4},
    {"tonality_minor", nullptr, &tonality_minor, 0xFF0040FF, 4},
    {"tonality_suspended", nullptr, &tonality_suspended, 0xFF00FF00, 4},
    {"tonality_diminished", nullptr, &tonality_diminished, 0xFFFFFF00, 4},
    {"tonality_augmented", nullptr, &tonality_augmented, 0xFF00FFFF, 4},
    {"tonality_saturation", nullptr, &tonality_saturation, 80, 4},
    {"tonality_value", nullptr, &tonality_value, 255, 4},
    {"tonality_value_decrease_for_unknown_triads", nullptr,
     &tonality_value_decrease_for_unknown_triads, 40, 4},
    {"harmony_harmonic", nullptr, &harmony_harmonic, 0xFF5BEF71, 4},
    {"harmony_medium", nullptr, &harmony_medium, 0xFFFFE800, 4},
    {"harmony_disharmonic", nullptr, &harmony_disharmonic, 0xFFFF0000, 4},
    {"distance_close", nullptr, &distance_close, 0xFF5BEF71, 4},
    {"distance_farther", nullptr, &distance_farther, 0xFFFFE800, 4},
    {"distance_distant", nullptr, &distance_distant, 0xFFFF0000, 4},
    {"chord_detection_options", &CantivoEditor::chordDetectionOptions, nullptr, 5, 4},
    {"use_host_tempo", &CantivoEditor::useHostTempo, nullptr, 1, 4},
    {"use_host_signature", &CantivoEditor::useHostSignature, nullptr, 1, 4},
    {"use_color_icons", &CantivoEditor::useColorIcons, nullptr, 1, 4},
    {"use_other_render_driver", nullptr, &use_other_render_driver, 0, 1},
    {"disable_ui_scaling", nullptr, &disable_ui_scaling, 0, 1},
};

// The integer items of the direct table that live in the editor, in the
// table's order. "chord_notation" (process-wide) and "noteheight2" (with its
// one-time reset) are read in their places by LoadPreferences.
struct DirectInt
{
    // The item's name in the settings message. Loading and storing walk the same tables, so a new
    // row is handled in both directions, but renaming one loses the value stored under the old
    // name.
    const char* name;
    int32_t CantivoEditor::*member;
    int32_t defaultValue;
};

const DirectInt kDirectBeforeNotation[] = {
    {"transpose_mode", &CantivoEditor::transposeMode, 2},
    {"snap", &CantivoEditor::snap, 256},
    {"grid", &CantivoEditor::grid, 256},
    {"pesnap", &CantivoEditor::phraseEditorSnap, 64},
    {"pegrid", &CantivoEditor::phraseEditorGrid, 64},
    {"pe_algo", &CantivoEditor::phraseEditorAlgorithm, 3},
};

const DirectInt kDirectAfterNoteHeight[] = {
    {"notepreview", &CantivoEditor::notePreview, 255},
    {"overlap", &CantivoEditor::overlap, 2},
    {"disablescrl", &CantivoEditor::disableScrolling, 0},
    {"mupal", &CantivoEditor::mupal, 0},
    {"updlastchk", &CantivoEditor::updateLastCheck, 0},
    {"updchkint", &CantivoEditor::updateCheckInterval, 604800},
    {"helpdly", &CantivoEditor::helpDelay, 2},
};

// Process-wide integers read after "lastver", in the table's order.
struct GlobalInt
{
    const char* name;
    // A plain pointer, because these variables belong to the process and not to an editor: a load
    // by one editor changes them for all editors in it.
    int32_t* variable;
    int32_t defaultValue;
};

const GlobalInt kGlobalsAfterVersion[] = {
    {"genlength", &default_generator_length_bar, 1},
    {"noteshp", &global_phraseditor_note_rendering_type, 2},
    {"velo0dhue", &velo0_delta_hue, 0},
    {"velo127dhue", &velo127_delta_hue, 0},
    {"velo0sat", &velo0_sat, 50},
    {"velo64sat", &velo64_sat, 24},
    {"velo128sat", &velo128_sat, 255},
    {"velo0bri", &velo0_bri, 38},
    {"velo64bri", &velo64_bri, 255},
    {"velo128bri", &velo128_bri, 255},
};

// An item of another type under the name counts as missing.
int32_t ReadInt(const PMessage& message, const char* name, int32_t defaultValue)
{
    // The Find calls return 0 on success. The stored number is passed on without a range check, so
    // a caller that needs limits must apply them itself, as the channel in LoadPreferences does.
    int32_t value = 0;
    return message.FindInt32(name, &value) == 0 ? value : defaultValue;
}

PString ReadString(const PMessage& message, const char* name, const char* defaultValue)
{
    // A stored empty text counts as found and is returned as it is; the default is only for a
    // missing or null one.
    const char* text = nullptr;
    return PString(message.FindString(name, &text) == 0 && text != nullptr ? text : defaultValue);
}

// A text copied into a fixed field: cut so that it and its NUL fit.
void CopyIntoField(char* field, size_t size, const char* text)
{
    // The size must be that of the whole field, as sizeof gives it for an array. A field of 8
    // bytes given "1.6.0-beta" holds "1.6.0-b" and the NUL. A null text leaves the field empty.
    std::snprintf(field, size, "%s", text != nullptr ? text : "");
}

// Each write replaces every item of that name, whatever its type.
void WriteInt(PMessage& message, const char* name, int32_t value)
{
    // The removal has to come first; after the add it would take the new item away as well.
    message.RemoveName(name);
    message.AddInt32(name, value);
}

void WriteString(PMessage& message, const char* name, const char* text)
{
    message.RemoveName(name);
    // A null text is stored as an empty item, so the next ReadString returns the empty text and
    // not its default.
    message.AddString(name, text != nullptr ? text : "");
}

} // namespace

// The row is created by RegisterPreferenceItems and owned here. Deleting it is harmless if
// registration never ran, as the pointer is then null.
CantivoEditor::PreferenceRows::~PreferenceRows()
{
    delete invertScrolling;
}

// Binds each row of kBoundItems to its variable, creates the settings row for the scrolling
// direction and sets start values. It must run before LoadPreferences, since the start values at
// its end would overwrite what was loaded.
void CantivoEditor::RegisterPreferenceItems()
{
    for (const BoundItem& item : kBoundItems)
    {
        if (item.size == 1)
        {
            // These variables are one byte wide. Binding them as 4 bytes would touch the memory
            // behind them.
            Preference(this, static_cast<unsigned char*>(item.global), 1, item.name,
                       static_cast<unsigned char>(item.defaultValue));
            continue;
        }
        // Picks the target in the order member, global, font scaling. "highlight_c_note" gives a
        // field of this editor, "tonality_major" a process-wide variable and "font_scaling" ends
        // at m_fontScaling.
        int32_t* variable = item.member != nullptr   ? &(this->*item.member)
                            : item.global != nullptr ? static_cast<int32_t*>(item.global)
                                                     : &m_fontScaling;
        Preference(this, variable, 4, item.name, static_cast<int32_t>(item.defaultValue));
    }
    // A second call must not create another row, as the first would then be lost without being
    // deleted.
    if (m_preferenceRows.invertScrolling == nullptr)
    {
        // Works on the same variable that kBoundItems binds under
        // "invert_piano_roll_scrolling_direction", with 0 for No and 1 for Yes.
        m_preferenceRows.invertScrolling = new PreferenceCollectionItem(
            this, &invert_piano_roll_scrolling_direction, "Editing",
            "Invert piano roll scrolling direction", "No", 0, "Yes", 1,
            ":Invert scrolling direction when using the mouse wheel.", nullptr);
    }

    // Start values; LoadPreferences sets every one of them again.
    m_chordPreviewChannel = 1;
    m_chordPreviewMidiPort[0] = 0;
    m_chordPreviewGroupName = kDefaultPreviewGroup;
    m_chordPreviewInstrumentName = kDefaultPreviewInstrument;
    CopyIntoField(lastVersion, sizeof(lastVersion), kDefaultLastVersion);
    updateCheckInterval = 604800;
    helpDelay = 2;
    default_generator_length_bar = 1;
}

void CantivoEditor::LoadPreferences(PluginInitStatusCallback callback)
{
    (void)callback;
    // Stands in when there is no settings message, so that each read below finds nothing and takes
    // its default. Anything written to it is gone when the method returns.
    PMessage empty;
    PMessage* found = SettingsMessage();
    PMessage& settings = found != nullptr ? *found : empty;

    // The bound items come first, because autoSetFontSize and fontSizeDelta are among them: the
    // choice by screen width below tests the one and overwrites the other.
    ReadPreferences(&settings);

    m_hasUISettings = settings.FindMessage("uisettings", &m_uiSettings) == 0;
    uiFont = ReadString(settings, "ui_font", "");
    uiChordFont = ReadString(settings, "ui_chord_font", "");

    // The font size is chosen from the screen once; afterwards the user's
    // choice stays.
    if (autoSetFontSize != 0)
    {
        const float width = UIScreen::FramePoints(m_window).Width();
        // Both limits are inclusive: a width of 2048 gives 2, 2560 gives 3 and 3840 gives 4.
        fontSizeDelta = width <= 2048.0f ? 2 : width <= 2560.0f ? 3 : 4;
        autoSetFontSize = 0;
    }

    // Without a stored "win" the frame and its flag keep what they had, for instance from
    // PreLoadPreferences.
    PRect saved;
    if (settings.FindRect("win", &saved) == 0)
    {
        m_windowFrame = saved;
        m_frameFromSettings = true;
    }

    const char* port = nullptr;
    if (settings.FindString("cp_midiport", &port) == 0)
        CopyIntoField(m_chordPreviewMidiPort, sizeof(m_chordPreviewMidiPort), port);
    else
        m_chordPreviewMidiPort[0] = 0;
    // Read once so that the channel, group and instrument all come from the same set of names. The
    // plug-in and the application keep separate choices in one settings message.
    const bool plugin = vst_mode.load(std::memory_order_relaxed);
    // Only the low byte is kept, so a stored 257 becomes 1 and -1 becomes 255.
    m_chordPreviewChannel = ReadInt(settings, plugin ? "vst_cp_midich" : "cp_midich", 1) & 0xFF;
    const char* groupKey = plugin ? "vst_chordpreviewgroup" : "chordpreviewgroup";
    const char* instrumentKey = plugin ? "vst_chordpreviewinstrument" : "chordpreviewinstrument";
    m_chordPreviewGroupName = ReadString(settings, groupKey, kDefaultPreviewGroup);
    const char* instrument = nullptr;
    if (settings.FindString(instrumentKey, &instrument) == 0 && instrument != nullptr)
    {
        m_chordPreviewInstrumentName = instrument;
    }
    else
    {
        // A group without its instrument is not trusted either.
        m_chordPreviewInstrumentName = kDefaultPreviewInstrument;
        m_chordPreviewGroupName = kDefaultPreviewGroup;
    }

    for (const DirectInt& item : kDirectBeforeNotation)
        this->*item.member = ReadInt(settings, item.name, item.defaultValue);
    chord_notation = ReadInt(settings, "chord_notation", 0);
    enableHelp = ReadInt(settings, "enable_help", 1);
    // Heights from before the taller notes are raised once; a later small
    // height is the user's choice and stays.
    noteHeight = ReadInt(settings, "noteheight2", 32);
    // A stored 12 without the reset mark becomes 32 and the mark is set. With the mark at 1 the
    // same 12 is kept. The limit is inclusive, so 16 is raised too.
    if (noteHeight <= 16 && ReadInt(settings, "noteheight2_reset", 0) == 0)
    {
        noteHeight = 32;
        // Written back into the message at once, together with the mark, so that a later load from
        // the same message does not raise the height again.
        WriteInt(settings, "noteheight2", 32);
        WriteInt(settings, "noteheight2_reset", 1);
    }
    for (const DirectInt& item : kDirectAfterNoteHeight)
        this->*item.member = ReadInt(settings, item.name, item.defaultValue);

    const char* version = nullptr;
    CopyIntoField(lastVersion, sizeof(lastVersion),
                  settings.FindString("lastver", &version) == 0 ? version : kDefaultLastVersion);
    // Has to follow the loop over kDirectAfterNoteHeight, which reads helpDelay from "helpdly".
    UIWindowBase::SetHelpWindowDelay(helpDelay);
    for (const GlobalInt& item : kGlobalsAfterVersion)
        *item.variable = ReadInt(settings, item.name, item.defaultValue);
    // Stored as an integer: any value but 0 turns it on, and StorePreferences writes back 1 or 0.
    pref_export_chords_as_midi_markers = ReadInt(settings, "xprtchordsasmarker", 0) != 0;
}

// Puts the current values into the settings message in memory; WriteSettingsFile goes on to save
// them. Without a message nothing is stored and the result is still 0.
int CantivoEditor::StorePreferences()
{
    PMessage* target = m_appContext != nullptr ? m_appContext->Preferences() : SettingsMessage();
    if (target == nullptr)
        return 0;
    PMessage& settings = *target;

    WritePreferences(&settings);

    // The names follow the instrument actually used for the preview.
    if (m_chordPreviewInstrument.record != nullptr && instrument_database != nullptr)
    {
        // Without a chosen record or a database the names stay as they were loaded, so storing
        // does not lose a choice that could not be resolved.
        m_chordPreviewGroupName =
            instrument_database->TopLevelGroupName(m_chordPreviewInstrument.record);
        m_chordPreviewInstrumentName = m_chordPreviewInstrument.name;
    }
    // Only the names of the current mode are written. A plug-in therefore leaves the application's
    // port, channel, group and instrument in the message untouched.
    if (vst_mode.load(std::memory_order_relaxed))
    {
        WriteInt(settings, "vst_cp_midich", m_chordPreviewChannel);
        WriteString(settings, "vst_chordpreviewinstrument", m_chordPreviewInstrumentName.String());
        WriteString(settings, "vst_chordpreviewgroup", m_chordPreviewGroupName.String());
    }
    else
    {
        WriteString(settings, "cp_midiport", m_chordPreviewMidiPort);
        WriteInt(settings, "cp_midich", m_chordPreviewChannel);
        WriteString(settings, "chordpreviewinstrument", m_chordPreviewInstrumentName.String());
        WriteString(settings, "chordpreviewgroup", m_chordPreviewGroupName.String());
    }

    WriteString(settings, "ui_font", uiFont.String());
    WriteString(settings, "ui_chord_font", uiChordFont.String());
    WriteInt(settings, "firsttime", 0);
    WriteInt(settings, "firsttimeV2", 0);
    for (const DirectInt& item : kDirectBeforeNotation)
        WriteInt(settings, item.name, this->*item.member);
    WriteInt(settings, "enable_help", enableHelp);
    WriteInt(settings, "chord_notation", chord_notation);
    WriteInt(settings, "noteheight2", noteHeight);
    // The constant is written, not lastVersion, so the field still tells which version was loaded
    // after the message has moved on.
    WriteString(settings, "lastver", kWrittenVersion);
    for (const DirectInt& item : kDirectAfterNoteHeight)
        WriteInt(settings, item.name, this->*item.member);
    for (const GlobalInt& item : kGlobalsAfterVersion)
        WriteInt(settings, item.name, *item.variable);
    WriteInt(settings, "xprtchordsasmarker", pref_export_chords_as_midi_markers ? 1 : 0);
    WriteInt(settings, "moved2ownASIO", 0);
    return 0;
}

// Refreshes the message first so that the file gets the current values. Returns -1 if there is no
// unit or no application; the message has been updated by then all the same.
int CantivoEditor::WriteSettingsFile()
{
    StorePreferences();
    PApplication* application = m_unit != nullptr ? m_unit->GetApplication() : nullptr;
    if (application == nullptr)
        return -1;
    return application->SaveSettings(true);
}

int CantivoEditor::PreLoadPreferences()
{
    if (PMessage* settings = SettingsMessage())
    {
        // LoadPreferences reads the UI settings and the frame again in the same way, so a change
        // to either item's name has to be made in both methods. Without a settings message both
        // keep their earlier values here.
        m_hasUISettings = settings->FindMessage("uisettings", &m_uiSettings) == 0;
        PRect saved;
        if (settings->FindRect("win", &saved) == 0)
        {
            m_windowFrame = saved;
            m_frameFromSettings = true;
        }
        settings->FindInt32("font_scaling", &m_fontScaling);
    }
    m_fontScaling = 100;
    return 0;
}
