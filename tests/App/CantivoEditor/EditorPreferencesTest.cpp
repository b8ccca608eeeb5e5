// The editor's preferences: bound items under their stored names, the
// directly read items with their defaults, the one-time note-height reset,
// the font size chosen from the screen, chord-preview keys by mode, hostile
// settings files and the settings file as the independent reader sees it.
#include "CantivoEditor.h"

#include "BasicChord.h"
#include "CantivoPlugin.h"
#include "CantivoPluginUnit.h"
#include "InstrumentDB.h"
#include "MIDI.h"
#include "PApplication.h"
#include "PSimpleAlert.h"
#include "PreferenceCollectionItem.h"
#include "TestSupport.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

using cantivo_test::RunPython;

namespace
{

// Checks how the editor's preferences travel from the application's settings message into editor
// members and process-wide variables, and back into the message and the settings file. Most tests
// call Open, fill the message by hand, run LoadPreferences and compare the results; one starts
// from a file that a Python script wrote. Since many values are globals that outlive an editor, a
// snapshot in the fixture puts them back after each test. Opening an editor could wait at
// start-up, so NoPause is installed as the pause and returns at once. Tests that look at stored
// preferences build the editor window first.
void NoPause(int) {}

// The process-wide values the preferences write, restored after each test
// so that later tests see the start-up values.
struct GlobalsSnapshot
{
    // Each pair holds the address of a global and the value it had, so one loop can restore them
    // all. The addresses stay valid because the variables live as long as the process.
    std::vector<std::pair<int32_t*, int32_t>> ints;
    std::vector<std::pair<uint32_t*, uint32_t>> colours;
    // These do not fit the two lists because of their types or their accessors, so each is saved
    // by its own initialiser, before the constructor body runs.
    uint8_t renderDriver = use_other_render_driver;
    uint8_t uiScaling = disable_ui_scaling;
    bool markers = pref_export_chords_as_midi_markers;
    int helpDelay = UIWindowBase::HelpWindowDelay();
    bool plugin = vst_mode.load();

    GlobalsSnapshot()
    {
        // A global that LoadPreferences writes and that is missing from these lists would keep its
        // value from one test to the next, so a newly bound variable belongs here too.
        for (int32_t* v : {&use_utf8_for_sharp_flat,
                           &invert_piano_roll_scrolling_direction,
                           &send_keystroke_to_tonarc,
                           &base_octave,
                           &chord_note_style,
                           &chord_name_style,
                           &chord_inversion_style,
                           &tonality_saturation,
                           &tonality_value,
                           &tonality_value_decrease_for_unknown_triads,
                           &chord_notation,
                           &default_generator_length_bar,
                           &global_phraseditor_note_rendering_type,
                           &velo0_delta_hue,
                           &velo127_delta_hue,
                           &velo0_sat,
                           &velo64_sat,
                           &velo128_sat,
                           &velo0_bri,
                           &velo64_bri,
                           &velo128_bri})
            ints.emplace_back(v, *v);
        for (uint32_t* v :
             {&tonality_major, &tonality_minor, &tonality_suspended, &tonality_diminished,
              &tonality_augmented, &harmony_harmonic, &harmony_medium, &harmony_disharmonic,
              &distance_close, &distance_farther, &distance_distant})
            colours.emplace_back(v, *v);
    }
    ~GlobalsSnapshot()
    {
        for (auto& [v, value] : ints)
            *v = value;
        for (auto& [v, value] : colours)
            *v = value;
        use_other_render_driver = renderDriver;
        disable_ui_scaling = uiScaling;
        pref_export_chords_as_midi_markers = markers;
        UIWindowBase::SetHelpWindowDelay(helpDelay);
        vst_mode.store(plugin);
    }
};

// A temporary HOME with the data folder, an application and its unit, and
// the editor made on them (without a window of the host's).
class EditorPreferencesTest : public ::testing::Test
{
protected:
    // The alert handler and the pause are replaced before any test calls Open, so that no alert or
    // wait can hold up the run. The screen width of 1920 also decides a result: it makes the
    // automatic font size delta come out as 2. The previous values are kept for TearDown.
    void SetUp() override
    {
        std::filesystem::create_directories(SettingsFolder());
        m_previousAlert = PSetAlertHandler([](const char*, const char*) {});
        m_previousPause = CantivoPluginUnit::SetStartupPause(&NoPause);
        m_previousScreen = UIScreen::SetFramePoints(1920, 1080);
    }

    // The editor and application are closed while the quiet alert handler and the pause are still
    // in place; only then do the previous ones return.
    void TearDown() override
    {
        Close();
        UIScreen::SetFramePoints(m_previousScreen.Width(), m_previousScreen.Height());
        CantivoPluginUnit::SetStartupPause(m_previousPause);
        PSetAlertHandler(m_previousAlert);
    }

    std::string SettingsFolder() const { return m_home.Path() + "/Documents/Cantivo/Settings"; }
    std::string SettingsFile() const { return SettingsFolder() + "/settings"; }

    // The unit reads the settings file; the mode is set after the unit
    // (which switches to plug-in mode) and before the editor.
    void Open(bool pluginMode)
    {
        // The order follows the dependencies: the unit is made on the application, and the editor
        // on the unit and its song player owner.
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        vst_mode.store(pluginMode);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
    }

    // Can be called at any time and more than once, because each pointer is set to null after use.
    // That lets a test close and reopen, and lets TearDown run after a test that never opened.
    // Only the unit needs a null check, since Release is a member call while delete accepts null.
    void Close()
    {
        delete editor;
        editor = nullptr;
        if (unit != nullptr)
            unit->Release();
        unit = nullptr;
        delete app;
        app = nullptr;
    }

    // Needs an open application, as it dereferences `app`. The reference belongs to that
    // application, so take it anew after each Open.
    PMessage& Settings() { return *app->Settings(); }

    cantivo_test::TempHome m_home;
    // Filled when the fixture is constructed, before SetUp, and written back when it is destroyed,
    // after TearDown has closed the editor. Nothing the editor does on its way out can therefore
    // overwrite the restored values.
    GlobalsSnapshot m_globals;
    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;

private:
    PAlertHandler m_previousAlert;
    CantivoPluginUnit::PauseFunc m_previousPause = nullptr;
    PRect m_previousScreen;
};

} // namespace

// Registration order and the stored names: longer names are cut to 31
// characters; the two render switches are 8-bit.
TEST_F(EditorPreferencesTest, BoundItemsUnderTheirStoredNames)
{
    Open(false);
    // The names are the keys in the settings file, so a change here loses stored values. The cut
    // is visible in two of them: "invert_piano_roll_scrolling_direction" ends at "dir" and
    // "tonality_value_decrease_for_unknown_triads" at "unk", both exactly 31 characters long.
    const std::vector<std::string> expected = {"font_scaling",
                                               "midi_import_scale_detection",
                                               "use_utf8_for_sharp_flat",
                                               "highlight_c_note",
                                               "auto_set_font_size",
                                               "font_size_delta",
                                               "invert_piano_roll_scrolling_dir",
                                               "send_keystroke_to_tonarc",
                                               "base_octave",
                                               "chord_note_style",
                                               "chord_name_style",
                                               "chord_inversion_style",
                                               "allow_font_and_style_adjustment",
                                               "tonality_major",
                                               "tonality_minor",
                                               "tonality_suspended",
                                               "tonality_diminished",
                                               "tonality_augmented",
                                               "tonality_saturation",
                                               "tonality_value",
                                               "tonality_value_decrease_for_unk",
                                               "harmony_harmonic",
                                               "harmony_medium",
                                               "harmony_disharmonic",
                                               "distance_close",
                                               "distance_farther",
                                               "distance_distant",
                                               "chord_detection_options",
                                               "use_host_tempo",
                                               "use_host_signature",
                                               "use_color_icons",
                                               "use_other_render_driver",
                                               "disable_ui_scaling"};
    // Stops the test on a different count, because the loop indexes `expected` by binding number.
    ASSERT_EQ(editor->CountBindings(), static_cast<int>(expected.size()));
    for (int i = 0; i < editor->CountBindings(); i++)
    {
        SCOPED_TRACE(expected[i]);
        const vardata* binding = editor->BindingAt(i);
        EXPECT_EQ(binding->name, expected[i]);
        // True for the last two of the 33 names, at index 31 and 32, which are the render
        // switches. They must stay at the end of the list for this test to hold.
        const bool byte = i >= static_cast<int>(expected.size()) - 2;
        EXPECT_EQ(binding->type, byte ? kBindUInt8 : kBindInt32);
        EXPECT_EQ(binding->size, byte ? 1 : 4);
    }

    const PreferenceCollection* rows = editor->GetPreferenceCollection();
    ASSERT_NE(rows, nullptr);
    // A binding does not bring a visible row with it: of all the bound items only the scrolling
    // direction is offered in the collection.
    ASSERT_EQ(rows->CountItems(), 1);
    const PreferenceCollectionItem* row = rows->ItemAt(0);
    EXPECT_STREQ(row->Group().String(), "Editing");
    EXPECT_STREQ(row->Label().String(), "Invert piano roll scrolling direction");
    EXPECT_STREQ(row->Tooltip().String(), "Invert scrolling direction when using the mouse wheel.");
    ASSERT_EQ(row->CountStates(), 2);
    EXPECT_STREQ(row->StateAt(1)->label.String(), "Yes");
    EXPECT_EQ(row->StateAt(1)->value, 1);
}

// An empty settings message gives the defaults of both tables, whatever
// the values were before.
TEST_F(EditorPreferencesTest, EmptySettingsGiveTheDefaults)
{
    Open(false);
    // Values that differ from the defaults are planted first, so a default found afterwards was
    // really written by LoadPreferences and was not just left over.
    base_octave = 7;
    tonality_major = 1;
    velo0_sat = 1;
    use_other_render_driver = 3;
    pref_export_chords_as_midi_markers = true;
    editor->snap = 1;
    editor->useHostTempo = 0;
    Settings().MakeEmpty();
    editor->LoadPreferences(nullptr);

    EXPECT_EQ(editor->FontScaling(), 100);
    EXPECT_EQ(base_octave, -1);
    EXPECT_EQ(tonality_major, 0xFFFF0000u);
    EXPECT_EQ(tonality_value_decrease_for_unknown_triads, 40);
    EXPECT_EQ(distance_farther, 0xFFFFE800u);
    EXPECT_EQ(use_other_render_driver, 0);
    EXPECT_EQ(editor->chordDetectionOptions, 5);
    EXPECT_EQ(editor->useHostTempo, 1);
    // The switch is on by default, but the load has already used it: it chose a delta of 2 for the
    // 1920 wide screen and then turned the switch off.
    EXPECT_EQ(editor->autoSetFontSize, 0);
    EXPECT_EQ(editor->fontSizeDelta, 2);

    EXPECT_FALSE(editor->HasUISettings());
    EXPECT_STREQ(editor->uiFont.String(), "");
    EXPECT_STREQ(editor->ChordPreviewMidiPort(), "");
    EXPECT_EQ(editor->ChordPreviewChannel(), 1);
    EXPECT_STREQ(editor->ChordPreviewGroupName().String(), "RODeror.uv2");
    EXPECT_STREQ(editor->ChordPreviewInstrumentName().String(), "Piano");
    // Pointers to members let one loop check all these fields. The entries pair up with `defaults`
    // by position, so both lists need the same length and order; the trace prints the index of the
    // pair that failed.
    const int32_t CantivoEditor::*members[] = {&CantivoEditor::transposeMode,
                                               &CantivoEditor::snap,
                                               &CantivoEditor::grid,
                                               &CantivoEditor::phraseEditorSnap,
                                               &CantivoEditor::phraseEditorGrid,
                                               &CantivoEditor::phraseEditorAlgorithm,
                                               &CantivoEditor::enableHelp,
                                               &CantivoEditor::noteHeight,
                                               &CantivoEditor::notePreview,
                                               &CantivoEditor::overlap,
                                               &CantivoEditor::disableScrolling,
                                               &CantivoEditor::mupal,
                                               &CantivoEditor::updateLastCheck,
                                               &CantivoEditor::updateCheckInterval,
                                               &CantivoEditor::helpDelay};
    const int32_t defaults[] = {2, 256, 256, 64, 64, 3, 1, 32, 255, 2, 0, 0, 0, 604800, 2};
    for (size_t i = 0; i < std::size(members); i++)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(editor->*members[i], defaults[i]);
    }
    EXPECT_EQ(chord_notation, 0);
    EXPECT_STREQ(editor->lastVersion, "v1.0");
    // The delay reaches the window class as well as the editor's own member, which the table above
    // checks.
    EXPECT_EQ(UIWindowBase::HelpWindowDelay(), 2);
    EXPECT_EQ(default_generator_length_bar, 1);
    EXPECT_EQ(global_phraseditor_note_rendering_type, 2);
    EXPECT_EQ(velo0_sat, 50);
    EXPECT_EQ(velo64_sat, 24);
    EXPECT_EQ(velo0_bri, 38);
    EXPECT_FALSE(pref_export_chords_as_midi_markers);
    // The reset marker is written only when a small height was raised.
    EXPECT_FALSE((Settings().CountNames("noteheight2_reset") > 0));
}

// The font size delta is chosen from the main screen's width while
// "auto_set_font_size" is on, then the switch turns off.
TEST_F(EditorPreferencesTest, FontSizeDeltaFromTheScreenWidth)
{
    Open(false);
    // The rows sit on both sides of each limit: 2048 is the last width that gives 2, 2560 the last
    // that gives 3, and 2561 the first that gives 4.
    const std::pair<float, int32_t> rows[] = {{1280, 2}, {2048, 2}, {2049, 3},
                                              {2560, 3}, {2561, 4}, {5120, 4}};
    for (const auto& [width, delta] : rows)
    {
        SCOPED_TRACE(width);
        UIScreen::SetFramePoints(width, 1000);
        // The previous row left the switch off. With the message empty the item is missing, so its
        // default, on, applies again and the next width is looked at.
        Settings().MakeEmpty();
        editor->LoadPreferences(nullptr);
        EXPECT_EQ(editor->fontSizeDelta, delta);
        EXPECT_EQ(editor->autoSetFontSize, 0);
    }
    // Switched off, the stored delta stays.
    Settings().MakeEmpty();
    Settings().AddInt32("auto_set_font_size", 0);
    // No screen width gives a delta of 1, and the 5120 left by the last row would give 4, so
    // finding 1 shows that the stored value was used.
    Settings().AddInt32("font_size_delta", 1);
    editor->LoadPreferences(nullptr);
    EXPECT_EQ(editor->fontSizeDelta, 1);
}

// A small stored note height is raised to 32 once; the message records the
// reset so that a later small height is kept.
TEST_F(EditorPreferencesTest, NoteHeightIsResetOnce)
{
    Open(false);
    Settings().MakeEmpty();
    Settings().AddInt32("noteheight2", 12);
    editor->LoadPreferences(nullptr);
    EXPECT_EQ(editor->noteHeight, 32);
    EXPECT_EQ(Settings().FindInt32("noteheight2"), 32);
    // The raised height replaces the stored 12. A second item under the same name would leave both
    // values in the message.
    EXPECT_EQ(Settings().CountNames("noteheight2"), 1);
    EXPECT_EQ(Settings().FindInt32("noteheight2_reset"), 1);

    // Only the height is removed, so the reset marker stays and the next load keeps 12. The
    // removal has to come before the add, as a message can hold several items of one name.
    Settings().RemoveName("noteheight2");
    Settings().AddInt32("noteheight2", 12);
    editor->LoadPreferences(nullptr);
    EXPECT_EQ(editor->noteHeight, 12);

    // Heights above 16 are never touched.
    Settings().MakeEmpty();
    // The first height above the limit. It is kept as it is, and no marker is written, so the one
    // reset is still available to this message.
    Settings().AddInt32("noteheight2", 17);
    editor->LoadPreferences(nullptr);
    EXPECT_EQ(editor->noteHeight, 17);
    EXPECT_FALSE((Settings().CountNames("noteheight2_reset") > 0));
}

// Plug-in mode reads and writes the "vst_" keys only; a stored instrument
// without its group keeps the instrument, a group without its instrument
// falls back to both defaults.
TEST_F(EditorPreferencesTest, ChordPreviewKeysFollowThePluginMode)
{
    for (bool plugin : {true, false})
    {
        SCOPED_TRACE(plugin);
        // The mode is set while opening, so each pass needs a new editor. On the first pass there
        // is nothing to close and the call does nothing.
        Close();
        Open(plugin);
        // With plug-in mode on, `mine` is "vst_" and `other` is empty; in the second pass they
        // change places.
        const char* other = plugin ? "" : "vst_";
        const char* mine = plugin ? "vst_" : "";
        PMessage& s = Settings();
        s.MakeEmpty();
        // Values under the other mode's keys act as bait: a channel of 9 or the name "Wrong" in
        // the results would mean that the wrong set was read.
        s.AddInt32((std::string(other) + "cp_midich").c_str(), 9);
        s.AddString((std::string(other) + "chordpreviewinstrument").c_str(), "Wrong");
        // The upper part of the number is dropped on reading, so 0x305 arrives as channel 5.
        s.AddInt32((std::string(mine) + "cp_midich").c_str(), 0x305);
        s.AddString((std::string(mine) + "chordpreviewinstrument").c_str(), "Strings");
        // The port has no prefixed key. It is read in both modes, but the store further down
        // writes it only outside plug-in mode.
        s.AddString("cp_midiport", "Port A");
        editor->LoadPreferences(nullptr);
        EXPECT_EQ(editor->ChordPreviewChannel(), 5);
        EXPECT_STREQ(editor->ChordPreviewInstrumentName().String(), "Strings");
        EXPECT_STREQ(editor->ChordPreviewGroupName().String(), "RODeror.uv2");
        EXPECT_STREQ(editor->ChordPreviewMidiPort(), "Port A");

        s.MakeEmpty();
        s.AddString((std::string(mine) + "chordpreviewgroup").c_str(), "Orchestra");
        editor->LoadPreferences(nullptr);
        EXPECT_STREQ(editor->ChordPreviewGroupName().String(), "RODeror.uv2");
        EXPECT_STREQ(editor->ChordPreviewInstrumentName().String(), "Piano");

        // Stored into the settings once the window made them the
        // preference message of "app".
        ASSERT_TRUE(editor->BuildEditorWindow());
        // Emptied after the window is built, so the counts below show only what StorePreferences
        // itself puts in.
        s.MakeEmpty();
        editor->StorePreferences();
        EXPECT_EQ((s.CountNames("vst_cp_midich") > 0), plugin);
        EXPECT_EQ((s.CountNames("vst_chordpreviewinstrument") > 0), plugin);
        EXPECT_EQ((s.CountNames("vst_chordpreviewgroup") > 0), plugin);
        EXPECT_EQ((s.CountNames("cp_midiport") > 0), !plugin);
        EXPECT_EQ((s.CountNames("cp_midich") > 0), !plugin);
        EXPECT_EQ((s.CountNames("chordpreviewinstrument") > 0), !plugin);
        // The defaults that replaced the lone "Orchestra" are what gets stored, under the current
        // mode's key.
        EXPECT_STREQ(s.FindString((std::string(mine) + "chordpreviewgroup").c_str()),
                     "RODeror.uv2");
    }
}

// A settings file written by another program: texts longer than their
// fields are cut inside them, items of the wrong type read as missing, and
// what is stored back reads in the independent reader.
TEST_F(EditorPreferencesTest, SettingsFileFromOutsideAndBack)
{
    // The file has to be there before Open, since the unit reads it while it is being constructed.
    auto written =
        RunPython("App/CantivoEditor/data/editor_preferences.py", {"write", SettingsFile()});
    ASSERT_EQ(written.exitCode, 0) << written.output;
    Open(false);
    // Makes sure the file was really read. Otherwise the checks for defaults below would pass on
    // an empty message.
    ASSERT_TRUE((Settings().CountNames("cp_midiport") > 0));
    editor->LoadPreferences(nullptr);

    EXPECT_EQ(std::string(editor->ChordPreviewMidiPort()), std::string(127, 'p'));
    EXPECT_EQ(std::string(editor->lastVersion), std::string(15, '9'));
    EXPECT_EQ(editor->snap, 256);
    EXPECT_EQ(editor->useHostTempo, 1);
    EXPECT_EQ(disable_ui_scaling, 0);
    EXPECT_STREQ(editor->uiFont.String(), "");
    EXPECT_STREQ(editor->ChordPreviewInstrumentName().String(), "Piano");
    EXPECT_STREQ(editor->ChordPreviewGroupName().String(), "RODeror.uv2");
    EXPECT_EQ(editor->ChordPreviewChannel(), 0x34);
    EXPECT_EQ(editor->noteHeight, 32);
    EXPECT_TRUE(pref_export_chords_as_midi_markers);
    EXPECT_EQ(invert_piano_roll_scrolling_direction, 1);
    EXPECT_EQ(tonality_value_decrease_for_unknown_triads, 99);
    EXPECT_EQ(base_octave, -2);
    EXPECT_EQ(editor->phraseEditorGrid, 48);
    // The screen choice gives only 2 to 4, so a delta of 5 must come from the file.
    EXPECT_EQ(editor->fontSizeDelta, 5);

    ASSERT_TRUE(editor->BuildEditorWindow());
    ASSERT_EQ(editor->WriteSettingsFile(), 0);
    auto dump = RunPython("ApplicationKit/data/pmessage.py", {"dump", SettingsFile()});
    ASSERT_EQ(dump.exitCode, 0) << dump.output;
    const std::vector<std::string> lines = cantivo_test::SplitLines(dump.output);
    // Compares whole lines, including the two spaces the dump puts before each item, so "LONG 1"
    // cannot be satisfied by a line ending in "LONG 10".
    auto has = [&](const std::string& line)
    { return std::find(lines.begin(), lines.end(), "  " + line) != lines.end(); };
    // Some values look different from those checked above. The dump shows 32-bit items as signed,
    // so the colour 0xFFFF0000 appears as -65536, and channel 0x34 appears as 52. "lastver" holds
    // 1.6.0 and not the fifteen nines that were loaded, because storing writes a version of its
    // own.
    for (const std::string& line :
         {std::string("\"lastver\" CSTR \"1.6.0\""),
          std::string("\"cp_midiport\" CSTR \"") + std::string(127, 'p') + "\"",
          std::string("\"xprtchordsasmarker\" LONG 1"), std::string("\"snap\" LONG 256"),
          std::string("\"use_host_tempo\" LONG 1"), std::string("\"noteheight2\" LONG 32"),
          std::string("\"noteheight2_reset\" LONG 1"),
          std::string("\"invert_piano_roll_scrolling_dir\" LONG 1"),
          std::string("\"tonality_value_decrease_for_unk\" LONG 99"),
          std::string("\"allow_font_and_style_adjustment\" LONG 0"),
          std::string("\"tonality_major\" LONG -65536"),
          std::string("\"disable_ui_scaling\" UBYT 0"),
          std::string("\"auto_set_font_size\" LONG 0"), std::string("\"font_size_delta\" LONG 5"),
          std::string("\"cp_midich\" LONG 52"), std::string("\"firsttime\" LONG 0"),
          std::string("\"firsttimeV2\" LONG 0"), std::string("\"moved2ownASIO\" LONG 0"),
          std::string("\"ui_font\" CSTR \"\"")})
    {
        EXPECT_TRUE(has(line)) << line << "\n" << dump.output;
    }
    // Each write replaced the items of its name, whatever their type.
    for (const char* name : {"snap", "use_host_tempo", "lastver", "ui_font"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(Settings().CountNames(name), 1);
    }
}

// Without an application nothing can be written; with the settings folder
// gone the application reports the failure.
TEST_F(EditorPreferencesTest, WriteSettingsFileReportsFailures)
{
    Open(false);
    // Has no application to write through. The failure comes back as -1, the same value as a write
    // that fails on disk.
    CantivoEditor alone(nullptr, nullptr, nullptr, nullptr);
    EXPECT_EQ(alone.WriteSettingsFile(), -1);

    // The folder must go first, as a file cannot take the name of a directory that still exists.
    std::filesystem::remove_all(SettingsFolder());
    // A file where the settings folder was makes the write fail.
    ASSERT_TRUE(cantivo_test::WriteFileBytes(SettingsFolder(), {'x'}));
    EXPECT_EQ(editor->WriteSettingsFile(), -1);
}

// "uisettings" is copied, "win" becomes the frame; "font_scaling" is read as
// stored by LoadPreferences, while the pre-load sets it to 100 as
// construction does.
TEST_F(EditorPreferencesTest, WindowItemsAndFontScaling)
{
    Open(false);
    // Holds one item that can be recognised later, so the check on "column" proves that the
    // content arrived and not just the message's name.
    PMessage ui;
    ui.AddInt32("column", 3);
    Settings().MakeEmpty();
    Settings().AddMessage("uisettings", &ui);
    Settings().AddRect("win", PRect(10, 20, 810, 620));
    Settings().AddInt32("font_scaling", 150);
    editor->LoadPreferences(nullptr);
    EXPECT_TRUE(editor->HasUISettings());
    EXPECT_EQ(editor->UISettings().FindInt32("column"), 3);
    EXPECT_TRUE(editor->FrameFromSettings());
    EXPECT_EQ(editor->WindowFrame(), PRect(10, 20, 810, 620));
    EXPECT_EQ(editor->FontScaling(), 150);

    // The stored 150 is still in the message, yet the pre-load goes back to 100. It leaves the UI
    // settings from the earlier load in place.
    EXPECT_EQ(editor->PreLoadPreferences(), 0);
    EXPECT_EQ(editor->FontScaling(), 100);
    EXPECT_TRUE(editor->HasUISettings());
}
