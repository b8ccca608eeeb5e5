// The instrument selector on a real instrument database in a temporary
// folder, in a headless window: the two layouts, a group choice loading the
// group's first preset into the control's own slot with the usage recorded
// and the owner told, the 'TRIn' hand-shake, record changes forgetting an
// external slot and clearing an own slot's gone record, drops (only this
// process's own 'DRin' drags) and the drag hatching; the change message's
// items, a plug-in that cannot be loaded (alert and the default instrument),
// and the window handler for the plug-in codes.
#include "../../Pelvar/Widgets/WidgetTestSupport.h"
#include "MusicControlTestSupport.h"

#include "Instrument.h"
#include "InstrumentDB.h"
#include "InstrumentMenus.h"
#include "MenuUsage.h"
#include "PMessage.h"
#include "Record2.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIInstrumentController.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"

#include <string>
#include <utility>
#include <vector>

using musictest::ControlWindow;
using namespace cantivo_test;

namespace
{

const char* const kGeneralMIDI = "name=\"Acoustic Piano\"; kind=MIDI; _program=0;\n"
                                 "name=\"Bright Piano\"; kind=MIDI; _program=1;\n";
const char* const kSoundFont = "name=\"Grand\"; kind=SF2; _file=\"Font.sf2\"; _program=0;\n"
                               "name=\"Strings\"; kind=SF2; _file=\"Font.sf2\"; _program=48;\n";

class InstrumentController : public musictest::ControlTest
{
protected:
    void SetUp() override
    {
        ControlTest::SetUp();
        db = new InstrumentDB(dir.Path().c_str());
        saved = instrument_database;
        instrument_database = db;
        Load("GeneralMIDI.taINST", kGeneralMIDI);
        Load("Font.sf2.taINST", kSoundFont);
    }
    void TearDown() override
    {
        instrument_database = saved;
        delete db;
        ControlTest::TearDown();
    }
    void Load(const std::string& file, const std::string& text)
    {
        ASSERT_TRUE(WriteFileBytes(dir / file, std::vector<unsigned char>(text.begin(), text.end())));
        ASSERT_EQ(db->LoadInstrument((dir / file).c_str()), 0);
    }
    static UIMenuItem* GroupItem(UIInstrumentController* c, const char* label)
    {
        return c->GroupMenu()->Menu()->FindItem(label);
    }

    TempDir dir;
    InstrumentDB* db = nullptr;
    InstrumentDB* saved = nullptr;
};

TEST_F(InstrumentController, LayoutsFollowTheOptions)
{
    UIInstrumentController oneRow(PRect(0, 0, 300, 60), "ic", "Instrument:", 0x18, 1, nullptr);
    EXPECT_EQ(oneRow.CountChildren(), 1);
    EXPECT_EQ(oneRow.SaveButton(), nullptr);
    EXPECT_EQ(oneRow.ChildAt(0)->CountChildren(), 6); // with the spacer
    EXPECT_EQ(oneRow.Options(), 0x19);

    UIInstrumentController twoRows(PRect(0, 0, 300, 60), "ic", "Instrument:", 0x10, 1, nullptr);
    EXPECT_EQ(twoRows.CountChildren(), 2);
    ASSERT_NE(twoRows.SaveButton(), nullptr);
    EXPECT_EQ(twoRows.ChildAt(1)->CountChildren(), 3);
    float w = 0, h = 0;
    twoRows.GetPreferredSize(&w, &h);
    EXPECT_EQ(w, 240);
    EXPECT_EQ(h, 64);

    // A divider not above the caption width changes nothing.
    float before = 0, after = 0;
    twoRows.LabelElement()->GetSizeLimits(&before, nullptr, nullptr, nullptr);
    twoRows.SetDivider(twoRows.CaptionWidth());
    twoRows.LabelElement()->GetSizeLimits(&after, nullptr, nullptr, nullptr);
    EXPECT_EQ(after, before);
    twoRows.SetDivider(twoRows.CaptionWidth() + 50);
    twoRows.LabelElement()->GetSizeLimits(&after, nullptr, nullptr, nullptr);
    EXPECT_GT(after, before);
    // The group menu lists the database's groups.
    EXPECT_NE(GroupItem(&twoRows, "SF2: Font.sf2"), nullptr);
    EXPECT_NE(GroupItem(&twoRows, "MIDI: GeneralMIDI"), nullptr);
}

TEST_F(InstrumentController, ChoosingAGroupLoadsItsFirstPresetAndTellsTheOwner)
{
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, nullptr);
    ControlWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    ASSERT_NE(c->GetInstrument(), nullptr);
    EXPECT_FALSE(c->IsExternal());
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Bright Piano");
    EXPECT_TRUE(GroupItem(c, "MIDI: GeneralMIDI")->IsMarked());
    EXPECT_TRUE(c->PresetMenu()->Menu()->FindItem("Bright Piano")->IsMarked());

    // No message code: nothing is posted.
    EXPECT_FALSE(w.window->HasMessageInQueue(kInstrumentMenuDrop));
    int calls = 0;
    c->changed = [&](UIInstrumentController* who) {
        EXPECT_EQ(who, c);
        calls++;
    };
    const int sf2Slot = MenuUsage::KindSlot(kInstrumentSF2);
    const int before = instrument_menu_usage.Items(sf2Slot).CountItems();
    group_selected_hook_function(c->GroupMenu(), GroupItem(c, "SF2: Font.sf2"));
    EXPECT_EQ(calls, 1);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Grand");
    EXPECT_EQ(c->GetInstrument()->kind, kInstrumentSF2);
    EXPECT_TRUE(GroupItem(c, "SF2: Font.sf2")->IsMarked());
    EXPECT_FALSE(GroupItem(c, "MIDI: GeneralMIDI")->IsMarked());
    EXPECT_TRUE(c->PresetMenu()->Menu()->FindItem("Grand")->IsMarked());
    EXPECT_TRUE(c->GroupMenu()->IsEnabled());
    EXPECT_TRUE(instrument_menu_usage.HasMostUsedItems(kInstrumentSF2));
    EXPECT_GE(instrument_menu_usage.Items(sf2Slot).CountItems(), before > 0 ? before : 1);

    // A preset of the slot's group.
    preset_selected_hook_function(c->PresetMenu(), c->PresetMenu()->Menu()->FindItem("Strings"));
    EXPECT_EQ(calls, 2);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Strings");
    // An item without a message changes nothing.
    group_selected_hook_function(c->GroupMenu(), nullptr);
    EXPECT_EQ(calls, 2);
}

TEST_F(InstrumentController, TRInKeepsTheControlsDisabledUntilTheOwnerEnablesThem)
{
    PMessage code(kInstrumentMenuDrop);
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, &code);
    ControlWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
    EXPECT_FALSE(w.window->HasMessageInQueue(kInstrumentMenuDrop));
    group_selected_hook_function(c->GroupMenu(), GroupItem(c, "SF2: Font.sf2"));
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Grand");
    // Without a callback the owner hears of it by the message.
    EXPECT_TRUE(w.window->HasMessageInQueue(kInstrumentMenuDrop));
    EXPECT_FALSE(c->GroupMenu()->IsEnabled());
    EXPECT_FALSE(c->PresetMenu()->IsEnabled());
    EXPECT_FALSE(c->EditButton()->IsEnabled());
    c->SetEnabled(true);
    EXPECT_TRUE(c->GroupMenu()->IsEnabled());
    EXPECT_TRUE(c->PresetMenu()->IsEnabled());
}

TEST_F(InstrumentController, RecordChangesForgetExternalSlotsAndGoneRecords)
{
    Instrument external;
    external.ReplaceWithDontInstantiateV5(db->FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"), 3);
    UIInstrumentController c(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, nullptr);
    c.AssignExternalInstrument(&external, 3);
    EXPECT_EQ(c.GetInstrument(), &external);
    db->ChangeRecord(db->FindInstrumentInGroup("Font.sf2", "Strings")->record);
    EXPECT_EQ(c.GetInstrument(), nullptr);
    c.UpdateUI(); // nothing to show, nothing touched

    // An own slot keeps no pointer to a removed record.
    UIInstrumentController own(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, nullptr);
    own.SetInternalInstrument(db->FindInstrumentInGroup("Font.sf2", "Strings"));
    Record2* record = own.GetInstrument()->record;
    ASSERT_NE(record, nullptr);
    db->RemoveRecord(record);
    EXPECT_EQ(own.GetInstrument()->record, nullptr);
    own.UpdateUI();
    EXPECT_STREQ(own.GetInstrument()->name.String(), "Strings");
}

TEST_F(InstrumentController, OnlyOwnInstrumentDragsAreTakenAndHatched)
{
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, nullptr);
    ControlWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Acoustic Piano"));
    Instrument* strings = db->FindInstrumentInGroup("Font.sf2", "Strings");

    PMessage other(0x6F746872); // 'othr'
    other.AddPointer("instrument", strings);
    c->MouseMoved(PPoint(5, 5), UITransitMode(2), &other);
    EXPECT_EQ(c->HatchColour(), 0xFFD00000u);
    c->MessageDropped(PPoint(5, 5), &other);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Acoustic Piano");
    c->MouseMoved(PPoint(500, 5), UITransitMode(3), nullptr);
    EXPECT_EQ(c->HatchColour(), 0u);

    // A 'DRin' message with a pointer but not from our own drag (bytes from
    // elsewhere) is ignored.
    PMessage forged(kInstrumentDrop);
    forged.AddPointer("instrument", strings);
    c->MouseMoved(PPoint(5, 5), UITransitMode(2), &forged);
    EXPECT_EQ(c->HatchColour(), 0xFF00D000u);
    c->MessageDropped(PPoint(5, 5), &forged);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Acoustic Piano");

    PMessage own;
    AddInstrumentToDrag(&own, strings);
    c->MessageDropped(PPoint(5, 5), &own);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Strings");
    PMessage empty(kInstrumentDrop);
    c->MessageDropped(PPoint(5, 5), &empty);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Strings");
}

// A running window whose root's context records what the control posts.
struct PostingWindow : ControlWindow
{
    explicit PostingWindow(UIElement* control) : ControlWindow(control)
    {
        root->SetContext(recorder);
        window->Run();
    }
    ~PostingWindow()
    {
        window->Quit(); // ends the loop and deletes the window
        window = nullptr;
        recorder->Release();
    }
    std::vector<PMessage> Messages()
    {
        EXPECT_TRUE(recorder->Flush(window));
        return recorder->Messages();
    }
    widgettest::Recorder* recorder = new widgettest::Recorder;
};

constexpr uint32_t kOwnerCode = 0x496E7374; // 'Inst'

TEST_F(InstrumentController, ChangeMessageCarriesItsItems)
{
    PMessage code(kOwnerCode);
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, &code);
    PostingWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    ASSERT_TRUE(w.Messages().empty()); // setting the own slot tells nobody

    group_selected_hook_function(c->GroupMenu(), GroupItem(c, "SF2: Font.sf2"));
    auto messages = w.Messages();
    ASSERT_EQ(messages.size(), 1u);
    PMessage& m = messages[0];
    EXPECT_EQ(m.what, kOwnerCode);
    EXPECT_EQ(m.CountItems(), 5);
    void* pointer = nullptr;
    ASSERT_EQ(m.FindPointer("controller", &pointer), 0);
    EXPECT_EQ(pointer, c);
    ASSERT_EQ(m.FindPointer("instrument", &pointer), 0);
    EXPECT_EQ(pointer, c->GetInstrument());
    EXPECT_EQ(m.GetInt32("old_kind"), int(kInstrumentMIDI));
    EXPECT_STREQ(m.GetString("group"), "Font.sf2");
    EXPECT_STREQ(m.GetString("preset"), "Grand");
    // Not 'TRIn': the menus are usable again at once.
    EXPECT_TRUE(c->GroupMenu()->IsEnabled());
    EXPECT_TRUE(c->PresetMenu()->IsEnabled());
}

// The preset item "Add current plug-in state as new preset" ('VSTa', no
// "preset"): the slot's own item is marked again and the item's message
// goes to the owner; the slot stays.
TEST_F(InstrumentController, PresetItemPassesItsMessageOn)
{
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0x4, 7, nullptr);
    PostingWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    UIPopUp* presets = c->PresetMenu()->Menu();
    presets->FindItem("Bright Piano")->SetMarked(false);
    presets->FindItem("Acoustic Piano")->SetMarked(true);
    UIMenuItem item("Add current plug-in state as new preset", 0x56535461u); // 'VSTa'
    preset_selected_hook_function(c->PresetMenu(), &item);
    EXPECT_TRUE(presets->FindItem("Bright Piano")->IsMarked());
    EXPECT_FALSE(presets->FindItem("Acoustic Piano")->IsMarked());
    EXPECT_STREQ(c->PresetMenu()->MenuLabel(), "Bright Piano");
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Bright Piano");
    auto messages = w.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, 0x56535461u);
    // A preset name the group does not hold changes nothing.
    PMessage unknown(0x54525072); // 'TRPr'
    unknown.AddString("preset", "Harpsichord");
    UIMenuItem missing("Harpsichord", &unknown);
    preset_selected_hook_function(c->PresetMenu(), &missing);
    EXPECT_STREQ(c->GetInstrument()->name.String(), "Bright Piano");
    EXPECT_EQ(w.Messages().size(), 1u);
}

// A plug-in that cannot be loaded is reported, the slot falls back to the
// database's default instrument and the owner hears of it without
// "old_kind".
TEST_F(InstrumentController, UnloadablePluginAlertsAndFallsBackToTheDefault)
{
    PMessage code(kOwnerCode);
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, &code);
    PostingWindow w(c);
    c->SetInternalInstrument(db->FindInstrumentInGroup("Font.sf2", "Strings"));
    const struct
    {
        bool fresh;
        const char* file;
        instrument_id id;
        const char* alert;
    } kRows[] = {
        {true, "Missing.vst3",
         0, "alert: VST3 plug-in could not be loaded: Instrument not found for file name: Missing.vst3"},
        {true, "", 0, "alert: VST3 plug-in could not be loaded: Empty file name for instrument?"},
        {false, nullptr, 0x4200,
         "alert: VST3 plug-in could not be loaded: Path not found for existing instrument id 4200"},
    };
    size_t seen = 0;
    for (const auto& row : kRows)
    {
        SCOPED_TRACE(row.alert);
        c->ReplaceInstrumentWithNewOrExistingInstanceV5(row.fresh, row.file, row.id);
        w.backend->Pump();
        const auto log = w.backend->Log();
        ASSERT_FALSE(log.empty());
        EXPECT_EQ(log.back(), row.alert);
        EXPECT_EQ(c->GetInstrument()->kind, kInstrumentMIDI);
        EXPECT_STREQ(c->GetInstrument()->name.String(), "Acoustic Piano");
        EXPECT_TRUE(GroupItem(c, "MIDI: GeneralMIDI")->IsMarked());
        auto messages = w.Messages();
        ASSERT_EQ(messages.size(), ++seen);
        const PMessage& m = messages.back();
        EXPECT_EQ(m.CountItems(), 4);
        EXPECT_EQ(m.CountNames("old_kind"), 0);
        EXPECT_STREQ(m.GetString("group"), "GeneralMIDI");
        EXPECT_STREQ(m.GetString("preset"), "Acoustic Piano");
    }
}

// The plug-in codes pass through the control's handler to the window's
// other handlers; the handler leaves with the control.
TEST_F(InstrumentController, PluginCodesPassThroughTheWindowHandler)
{
    auto* c = new UIInstrumentController(PRect(0, 0, 300, 60), "ic", "Instrument:", 0, 7, nullptr);
    ControlWindow w(c);
    EXPECT_EQ(c->HandlerWindow(), w.window);
    c->AttachedToParent(); // once per window
    int seen = 0;
    w.window->AddMessageHandler(
        PLooper::kAnyCode, [](void* cookie, PMessage*) { return ++*static_cast<int*>(cookie) > 0; },
        &seen);
    for (uint32_t code : {kInstrumentEdit, kInstrumentVstC, kInstrumentVstP})
    {
        PMessage m(code);
        EXPECT_FALSE(UIInstrumentController::instrument_controller_generic_message_handler(c, &m));
        w.window->DispatchMessage(&m);
    }
    EXPECT_EQ(seen, 3);
    // The "Edit" button's message names the control.
    PMessage* edit = c->EditButton()->Message();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->what, kInstrumentEdit);
    void* source = nullptr;
    ASSERT_EQ(edit->FindPointer("source", &source), 0);
    EXPECT_EQ(source, c);

    // Removed from its window, the control is no handler there any more.
    ASSERT_EQ(w.root->RemoveElementButDontDelete(c), 0);
    EXPECT_EQ(c->HandlerWindow(), nullptr);
    for (uint32_t code : {kInstrumentEdit, kInstrumentVstC, kInstrumentVstP})
        EXPECT_EQ(w.window->RemoveMessageHandler(
                      code, &UIInstrumentController::instrument_controller_generic_message_handler, c),
                  -1);
    delete c;
}

} // namespace
