// The menu selector: the note-name tables against an independent Python
// table, every Assign operation, nearest-value look-ups, stepping through
// tables and ranges, the plain and the table menu, the arrow's auto-repeat
// and the wheel's highlight on the headless window's virtual clock, and the
// typed entry.
#include "../../RenderingKit/TextTestSupport.h"
#include "MenuFieldTestSupport.h"

#include "NoteNameTables.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "TestSupport.h"
#include "UIKitTextEditor.h"
#include "UIMenuSelector.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Message codes the tests look for in the recorder: kChanged is carried by the selector's own
// notification message, kTwo by one entry of the plain menu.
constexpr unsigned kChanged = 0x63686E67; // 'chng'
constexpr unsigned kTwo = 0x74776F20;     // 'two '

// Each test takes the text engine in SetUp and must give it back in TearDown, so the two calls
// stay paired. The note-name test needs no fixture, as it only compares strings.
class UIMenuSelectorTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

std::string Shown(UIMenuSelector* selector)
{
    // The qualified call reads the label UIButton holds, which is the composed text with its
    // prefix, such as "Size: 4!".
    return selector->UIButton::Label().String();
}

// "text=value" of every entry, joined by " ".
std::string Entries(const UIMenuSelector& selector)
{
    std::string out;
    for (int i = 0; i < selector.CountPairs(); i++)
    {
        // Only int_value is printed, so a pair made from a float shows as its integer part: "Half"
        // with 0.5 is listed as "Half=0".
        const UIMenuSelector::Pair* pair = selector.PairAt(i);
        out += (i > 0 ? " " : "") + std::string(pair->text) + "=" + std::to_string(pair->int_value);
    }
    return out;
}

// Hook calls, process-wide since a hook is a plain function.
std::vector<int>& HookCalls()
{
    // The list outlives a test, so a test that checks it has to clear it just before the action it
    // measures.
    static std::vector<int> calls;
    return calls;
}
// The number recorded is what the selector passes: the entry's index after a choice in a plain
// menu, 0 after a table choice, an arrow step or a wheel step.
void RecordHook(UIMenuSelector*, int value)
{
    HookCalls().push_back(value);
}

} // namespace

TEST(NoteNameTables, MatchThePythonReference)
{
    // The script prints one "table index name" line per entry. A non-zero exit stops the test
    // here, with the output as the message, before anything is compared.
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("Pelvar/Widgets/note_names_reference.py", {});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::map<std::string, std::pair<const char* const*, int>> tables = {
        {"MIDINoteToString", {MIDINoteToString, kMIDINoteCount}},
        {"MIDINoteToStringb", {MIDINoteToStringb, kMIDINoteCount}},
        {"MIDINoteToStringMixed", {MIDINoteToStringMixed, kMIDINoteCount}},
        {"MIDISemitoneToString", {MIDISemitoneToString, kSemitoneCount}},
        {"MIDISemitoneToStringb", {MIDISemitoneToStringb, kSemitoneCount}},
        {"MIDISemitoneToStringMixed", {MIDISemitoneToStringMixed, kSemitoneCount}},
        {"RelativeNoteToString", {RelativeNoteToString, kSemitoneCount}},
    };
    // Lines found per table. A table the script never mentions reads as 0 in the final loop and
    // fails there.
    std::map<std::string, int> seen;
    for (const std::string& line : cantivo_test::SplitLines(run.output))
    {
        std::istringstream in(line);
        std::string table, name;
        // A line that ends after the table name leaves -1 here, which the lower bound check below
        // refuses.
        int index = -1;
        in >> table >> index >> name;
        SCOPED_TRACE(line);
        auto found = tables.find(table);
        // These checks are ASSERTs because the comparison after them dereferences found and
        // indexes the table; going on after a failure would read out of bounds.
        ASSERT_NE(found, tables.end());
        ASSERT_GE(index, 0);
        ASSERT_LT(index, found->second.second);
        EXPECT_STREQ(found->second.first[index], name.c_str());
        seen[table]++;
    }
    for (const auto& [table, entry] : tables)
        EXPECT_EQ(seen[table], entry.second) << table;
    // Two fixed points that do not depend on the script. Octaves start at -1, so note 60 is in
    // octave 60 / 12 - 1 = 4.
    EXPECT_STREQ(MIDINoteToString[60], "C4");
    EXPECT_STREQ(MIDINoteToStringMixed[1], "C#-1/Db-1");
}

TEST_F(UIMenuSelectorTest, AssignOperations)
{
    struct Row
    {
        const char* name;
        // A plain function pointer, so the row lambdas cannot capture anything; they reach the
        // selector through their parameter only.
        void (*assign)(UIMenuSelector&);
        int mode;
        bool ascending;
        const char* entries;
    };
    // The last argument of AssignMIDINotes and the one of AssignTwelveNotes choose the spelling: 0
    // gives both names, and for MIDI notes 1 gives sharps and 2 flats. Relative numerals store -2
    // minus their index, so III is -4; their flat forms store -102 minus the index, so bIII is
    // -104.
    const Row rows[] = {
        {"MIDI notes, sharp", [](UIMenuSelector& s) { s.AssignMIDINotes(60, 72, 0, 1); }, 3, true,
         "C4=60 C#4=61 D4=62 D#4=63 E4=64 F4=65 F#4=66 G4=67 G#4=68 A4=69 A#4=70 B4=71 C5=72"},
        {"MIDI notes, mixed", [](UIMenuSelector& s) { s.AssignMIDINotes(0, 2, 0, 0); }, 3, true,
         "C-1=0 C#-1/Db-1=1 D-1=2"},
        {"MIDI notes, flat, empties first",
         [](UIMenuSelector& s)
         {
             // This pair must be gone afterwards: AssignMIDINotes replaces the table, while
             // AssignStringValuePair adds to it.
             s.AssignStringValuePair("x", 5);
             s.AssignMIDINotes(126, 127, 0, 2);
         },
         3, true, "Gb9=126 G9=127"},
        {"twelve notes, mixed", [](UIMenuSelector& s) { EXPECT_EQ(s.AssignTwelveNotes(0), 12); }, 3,
         true, "C=0 C#/Db=1 D=2 D#/Eb=3 E=4 F=5 F#/Gb=6 G=7 G#/Ab=8 A=9 A#/Bb=10 B=11"},
        {"relative notes", [](UIMenuSelector& s) { EXPECT_EQ(s.AssignTwelveRelativeNotes(), 12); },
         3, true, "I=-2 II=-3 III=-4 IV=-5 V=-6 VI=-7 VII=-8 VIII=-9 IX=-10 X=-11 XI=-12 XII=-13"},
        {"relative notes with flats",
         [](UIMenuSelector& s) { EXPECT_EQ(s.AssignTwelveRelativeNotesWithBs(3), 6); }, 3, true,
         "bI=-102 I=-2 bII=-103 II=-3 bIII=-104 III=-4"},
        {"scale degrees", [](UIMenuSelector& s) { EXPECT_EQ(s.AssignTwelveScaleDegrees(), 12); }, 3,
         true, "I=0 II=1 III=2 IV=3 V=4 VI=5 VII=6 VIII=7 IX=8 X=9 XI=10 XII=11"},
        {"string pairs",
         [](UIMenuSelector& s)
         {
             // Pairs added one by one set mode 3 but not the ascending flag, which reverses the
             // direction of SetNextValue compared with the note tables.
             s.AssignStringValuePair("Low", 1, "L");
             s.AssignStringValuePair("High", 2);
         },
         3, false, "Low=1 High=2"},
        {"float pairs",
         [](UIMenuSelector& s) { EXPECT_EQ(s.AssignStringFloatValuePair("Half", 0.5f), 1); }, 4,
         false, "Half=0"},
        {"special pairs keep the mode",
         [](UIMenuSelector& s)
         {
             // Both calls return the number of entries so far, 1 and then 2, and leave the mode at
             // its initial 0.
             EXPECT_EQ(s.AssignSpecialStringValuePair("Off", 0), 1);
             EXPECT_EQ(s.AssignSpecialStringFloatValuePair("Zero", 0.0f), 2);
         },
         0, false, "Off=0 Zero=0"},
        {"reset",
         [](UIMenuSelector& s)
         {
             // Filling first shows what Reset leaves behind: the entries go, but mode 3 and the
             // ascending flag from the scale degrees remain.
             s.AssignTwelveScaleDegrees();
             s.Reset();
         },
         3, true, ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        UIMenuSelector selector("Key", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
        row.assign(selector);
        EXPECT_EQ(selector.Mode(), row.mode);
        EXPECT_EQ((selector.SelectorFlags() & kSelectorAscending) != 0, row.ascending);
        EXPECT_EQ(Entries(selector), row.entries);
    }
}

// The table holds 128 entries and twelve numerals: more is refused.
TEST_F(UIMenuSelectorTest, AssignRefusesPastTheTable)
{
    UIMenuSelector selector("Key", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    // Two more than fit. Values 128 and 129 are dropped, and the entry at 127 still holding 127
    // shows that they did not overwrite the last one.
    for (int i = 0; i < 130; i++)
        selector.AssignStringValuePair("v", i);
    EXPECT_EQ(selector.CountPairs(), 128);
    // A refused entry returns the unchanged count, so a caller notices the refusal only by
    // comparing it with the count before.
    EXPECT_EQ(selector.AssignSpecialStringValuePair("more", 1), 128);
    EXPECT_EQ(selector.PairAt(127)->int_value, 127);
    EXPECT_EQ(selector.PairAt(128), nullptr);

    // The range is cut to the notes 0 to 127, and the full table does not get in the way because
    // it is replaced. A range whose end lies below its start, as 80 to 70 further down, leaves the
    // table empty.
    selector.AssignMIDINotes(-20, 500, 0, 1);
    EXPECT_EQ(selector.CountPairs(), 128);
    EXPECT_STREQ(selector.PairAt(0)->text, "C-1");
    EXPECT_STREQ(selector.PairAt(127)->text, "G9");
    selector.AssignMIDINotes(80, 70, 0, 1);
    EXPECT_EQ(selector.CountPairs(), 0);

    selector.Reset();
    // Each numeral gives a flat and a natural entry, so 40 is cut to 12 numerals and 24 entries,
    // with the natural XII last at index 23. A negative count adds nothing.
    EXPECT_EQ(selector.AssignTwelveRelativeNotesWithBs(40), 24);
    EXPECT_STREQ(selector.PairAt(23)->text, "XII");
    selector.Reset();
    EXPECT_EQ(selector.AssignTwelveRelativeNotesWithBs(-3), 0);

    // Texts are cut to 127 bytes, between characters.
    std::string accents;
    // This makes 200 bytes. Byte 127 would be the first half of the 64th character, so the cut
    // falls back to 63 whole characters, 126 bytes.
    for (int i = 0; i < 100; i++)
        accents += "\xC3\xA9";
    selector.Reset();
    selector.AssignStringValuePair(accents.c_str(), 1, accents.c_str());
    EXPECT_EQ(std::string(selector.PairAt(0)->text), accents.substr(0, 126));
    EXPECT_EQ(std::string(selector.PairAt(0)->display), accents.substr(0, 126));
}

TEST_F(UIMenuSelectorTest, NearestEntryAndRanges)
{
    UIMenuSelector selector("Size", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    // With an empty table there is no nearest entry, so the index stays at -1.
    selector.SetInt(3);
    EXPECT_EQ(selector.Current(), -1);
    selector.AssignStringValuePair("Zero", 0);
    selector.AssignStringValuePair("Four", 4, "4!");
    selector.AssignStringValuePair("Eight", 8);
    // The entry with the smallest distance is taken: 5 is 1 away from 4 and 3 away from 8. For 6
    // both are 2 away and the earlier entry wins. Values outside the table go to its nearest end.
    for (auto [value, index] : {std::pair{5, 1}, {6, 1}, {7, 2}, {-100, 0}, {8, 2}})
    {
        selector.SetInt(value);
        EXPECT_EQ(selector.Current(), index) << value;
    }
    selector.SetInt(4);
    // The display shows when there is one.
    EXPECT_EQ(Shown(&selector), "Size: 4!");
    EXPECT_EQ(selector.GetInt(), 4);
    EXPECT_EQ(selector.GetAssignedIntValue(), 4);
    // Unlike SetInt, this look-up wants an exact match: 9 gives -1, although SetInt(9) would pick
    // the entry for 8.
    EXPECT_EQ(selector.LocateSpecialValueIndex(8), 2);
    EXPECT_EQ(selector.LocateSpecialValueIndex(9), -1);

    // Mode 1: clamped, the minimum winning; special entries name values.
    UIMenuSelector range("Shift", "%d semis", nullptr, 0, UIMenuSelectorHook(nullptr));
    range.AssignSpecialStringValuePair("Off", 0);
    // The last argument asks for a plus sign on positive numbers, hence "+10". The caption "%d
    // semis" is not used as a format here, since kSelectorCaptionFormat is not among the flags.
    range.SetIntRange(-5, 10, 1, true);
    range.SetInt(12);
    EXPECT_EQ(range.GetInt(), 10);
    EXPECT_EQ(Shown(&range), "Shift: +10");
    range.SetInt(0);
    EXPECT_EQ(Shown(&range), "Shift: Off");
    range.SetInt(-9);
    EXPECT_EQ(Shown(&range), "Shift: -5");
    // The bounds are crossed on purpose. 3 is above the maximum 2 and below the minimum 5, and the
    // result is 5.
    range.SetIntRange(5, 2, 1, false);
    range.SetInt(3);
    EXPECT_EQ(range.GetInt(), 5);
    // SetFloat does nothing in mode 1.
    range.SetFloat(1.0f);
    EXPECT_EQ(range.GetInt(), 5);
}

// The caption as printf format: only a format of one integer conversion
// is handed to printf; anything else shows the plain number.
TEST_F(UIMenuSelectorTest, CaptionFormatIsChecked)
{
    // An accepted format replaces the whole text, name included; a refused one falls back to
    // "Shift: 3". In "%+03d%%" the width of 3 counts the sign, which gives "+03", and "%%" prints
    // one percent sign. "%ld" is refused because the value is an int, not a long.
    const struct
    {
        const char* caption;
        const char* shown;
    } rows[] = {
        {"%d semis", "3 semis"}, {"%+03d%%", "+03%"}, {"%s", "Shift: 3"},    {"%d %d", "Shift: 3"},
        {"%n", "Shift: 3"},      {"%ld", "Shift: 3"}, {"plain", "Shift: 3"},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.caption);
        UIMenuSelector selector("Shift", row.caption, nullptr, kSelectorCaptionFormat,
                                UIMenuSelectorHook(nullptr));
        selector.SetIntRange(0, 10, 1, false);
        selector.SetInt(3);
        EXPECT_EQ(Shown(&selector), row.shown);
    }
}

TEST_F(UIMenuSelectorTest, SteppingThroughTablesAndRanges)
{
    UIMenuSelector notes("Root", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    notes.AssignMIDINotes(60, 72, 0, 1);
    notes.SetInt(60);
    notes.SetNextValue();
    EXPECT_EQ(Shown(&notes), "Root: C#4");
    // From 61 the first step goes back to 60; the second finds no entry before it and changes
    // nothing.
    notes.SetPrevValue();
    notes.SetPrevValue();
    EXPECT_EQ(notes.GetInt(), 60);

    // Without 0x100 "next" goes to the preceding entry and stops at 0.
    UIMenuSelector pairs("", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    // The count before each call serves as the value, so value and index are the same number and
    // SetInt(3) lands on "D".
    for (const char* text : {"A", "B", "-sep", "D", "-x", "-y"})
        pairs.AssignStringValuePair(text, int(pairs.CountPairs()));
    pairs.SetInt(3);
    // Entries that start with "-" are stepped over: from "D" at 3 past "-sep" at 2 to "B" at 1.
    // The way back at the end jumps from 1 to 3 in the same manner.
    pairs.SetNextValue();
    EXPECT_EQ(pairs.Current(), 1);
    EXPECT_EQ(Shown(&pairs), "B");
    pairs.SetNextValue();
    pairs.SetNextValue();
    EXPECT_EQ(pairs.Current(), 0);
    pairs.SetPrevValue();
    pairs.SetPrevValue();
    EXPECT_EQ(pairs.Current(), 3);
    // Only "-" entries lie beyond: the value stays.
    pairs.SetPrevValue();
    EXPECT_EQ(pairs.Current(), 3);

    // Mode 2 with whole steps.
    UIMenuSelector gain("Gain", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    gain.SetFloatRange(-2.0f, 3.0f, 1.0f, "%.1f dB", true);
    gain.SetFloat(0.5f);
    // From 0.5, between two steps, the value goes to the next multiple of the step, 1.0, and not
    // to 1.5. SetPrevValue from the same place gives 0.0.
    gain.SetNextValue();
    EXPECT_EQ(gain.GetFloat(), 1.0f);
    EXPECT_EQ(Shown(&gain), "Gain: 1.0 dB");
    gain.SetFloat(0.5f);
    gain.SetPrevValue();
    EXPECT_EQ(gain.GetFloat(), 0.0f);
    gain.SetFloat(100.0f);
    EXPECT_EQ(gain.GetFloat(), 3.0f);
    // A format that is not one float conversion is not used.
    gain.SetFloatRange(0, 1, 0.5f, "%s%n", false);
    gain.SetFloat(0.5f);
    EXPECT_EQ(Shown(&gain), "Gain: 0.5");
}

TEST_F(UIMenuSelectorTest, PlainMenuChoiceShowsCaptionAndEntry)
{
    auto* menu = new UIPopUp();
    menu->AddItems("One");
    PMessage two(kTwo);
    menu->AddItem(new UIMenuItem("Two", &two));
    auto* selector = new UIMenuSelector("Size", "Width", menu, 0, UIMenuSelectorHook(nullptr));
    std::vector<std::string> order;
    selector->SetCallback([&](UIMenuSelector*) { order.push_back("callback"); });
    mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
    // SetSelection updates the label and the mark but does not run the callback: the two clicks
    // below account for both entries in order.
    selector->SetSelection(1);
    EXPECT_EQ(Shown(selector), "Width: Two");
    EXPECT_TRUE(menu->ItemAt(1)->IsMarked());

    // A right click opens the plain menu; its labels gain "Size: ".
    w.backend->ScriptMenuChoices({"Size: One", "Size: Two"});
    selector->MouseDown(PPoint(20, 20), 2, 1, 0);
    // Opening the menu rewrites its labels, so the scripted choices must use the long form. The
    // prefix is added once only, as the later openings still find "Size: Two", and the button
    // shows the entry without it.
    EXPECT_STREQ(menu->ItemAt(0)->Label(), "Size: One");
    EXPECT_EQ(Shown(selector), "Width: One");
    EXPECT_EQ(selector->Selection(), 0);
    EXPECT_TRUE(menu->ItemAt(0)->IsMarked());
    EXPECT_FALSE(menu->ItemAt(1)->IsMarked());
    selector->MouseDown(PPoint(20, 20), 2, 1, 0);
    EXPECT_EQ(Shown(selector), "Width: Two");
    ASSERT_TRUE(w.recorder->Flush(w.window));
    // "One" carries no message, so only the choice of "Two" posted something.
    ASSERT_EQ(w.recorder->Messages().size(), 1u);
    EXPECT_EQ(w.recorder->Messages()[0].what, kTwo);
    EXPECT_EQ(order.size(), 2u);

    // With a hook the message stays and the hook gets the index 100 ms on.
    HookCalls().clear();
    selector->SetHookFunction(&RecordHook);
    w.backend->ScriptMenuChoices({"Size: Two"});
    const int64_t before = w.window->PlatformTime();
    selector->MouseDown(PPoint(20, 20), 2, 1, 0);
    // The clock counts microseconds. The hook runs inside MouseDown after the wait, so the call
    // returns 100 ms later with the hook already done.
    EXPECT_EQ(w.window->PlatformTime() - before, 100000);
    EXPECT_EQ(HookCalls(), std::vector<int>{1});
    ASSERT_TRUE(w.recorder->Flush(w.window));
    // The recorder keeps the earlier messages, so a count still at 1 means that this choice posted
    // none.
    EXPECT_EQ(w.recorder->Messages().size(), 1u);
    UIMenuSelectorHook hook = nullptr;
    selector->GetHookFunction(&hook);
    EXPECT_EQ(hook, &RecordHook);
}

TEST_F(UIMenuSelectorTest, TableMenuChoiceNotifiesInOrder)
{
    auto* selector =
        new UIMenuSelector("Root", nullptr, nullptr, kSelectorClickOpensMenu, &RecordHook);
    selector->AssignMIDINotes(60, 67, 0, 1);
    selector->SetInt(62);
    mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
    PMessage changed(kChanged);
    selector->SetNotificationMessage(&changed);
    HookCalls().clear();
    std::vector<int> seen;
    selector->SetCallback(
        [&](UIMenuSelector* s)
        {
            seen.push_back(s->GetInt());
            // The callback comes before the hook.
            EXPECT_TRUE(HookCalls().empty());
        });
    w.backend->ScriptMenuChoices({"E4"});
    selector->MouseDown(PPoint(20, 20), 1, 1, 0);
    EXPECT_EQ(seen, std::vector<int>{64});
    // For a table choice the hook gets 0, not the index or the value; a hook has to ask the
    // selector for the value.
    EXPECT_EQ(HookCalls(), std::vector<int>{0});
    EXPECT_EQ(Shown(selector), "Root: E4");
    // The generated menu marked the entry current at the opening.
    UIPopUp* generated = selector->Menu();
    // Index 2 is D4, the value before the choice. Choosing E4 does not move the mark; the next
    // opening does, which is why index 4 is marked below although G4 was just chosen.
    EXPECT_TRUE(generated->ItemAt(2)->IsMarked());
    EXPECT_EQ(generated->CountItems(), 8);
    // With a hook the notification message is not posted.
    ASSERT_TRUE(w.recorder->Flush(w.window));
    EXPECT_TRUE(w.recorder->Messages().empty());

    selector->SetHookFunction(nullptr);
    HookCalls().clear();
    w.backend->ScriptMenuChoices({"G4"});
    selector->MouseDown(PPoint(20, 20), 1, 1, 0);
    ASSERT_TRUE(w.recorder->Flush(w.window));
    ASSERT_EQ(w.recorder->Messages().size(), 1u);
    EXPECT_EQ(w.recorder->Messages()[0].what, kChanged);
    // The menu was not generated again, only its mark moved at the opening.
    EXPECT_EQ(selector->Menu(), generated);
    EXPECT_TRUE(generated->ItemAt(4)->IsMarked());
    EXPECT_FALSE(generated->ItemAt(2)->IsMarked());
    // A table change makes a new menu at the next opening.
    selector->AssignStringValuePair("Other", 99);
    selector->GenerateMenu();
    EXPECT_NE(selector->Menu(), generated);
    EXPECT_EQ(selector->Menu()->CountItems(), 9);
    // The new pair is appended, so the G4 chosen last keeps index 7 (67 - 60) in the new menu of 8
    // + 1 entries.
    EXPECT_TRUE(selector->Menu()->ItemAt(7)->IsMarked());
}

// Holding the arrow steps at once, then after 400 ms, 200 ms, 190 ms and so
// on down to every 50 ms; the pointer is released at the given time.
TEST_F(UIMenuSelectorTest, HeldArrowRepeatsFasterAndFaster)
{
    // The step times, from the rule rather than the code: 0, 400, 600, ...
    std::vector<int> stepTimes = {0};
    // Each pass adds the current interval and then takes the next shorter one, which gives 0, 400,
    // 600, 790, 970, 1140, 1300. The list runs past 6000 ms so that it covers the longest hold of
    // 5000 ms.
    for (int interval = 400, next = 200; stepTimes.back() < 6000;)
    {
        stepTimes.push_back(stepTimes.back() + interval);
        interval = next;
        next = std::max(next - 10, 50);
    }
    ASSERT_EQ(stepTimes[3], 790);
    // Most release times lie 5 ms beside a step, so a step that is early or late changes the
    // count: 395 allows one step, 405 two, 1145 six and 1305 seven.
    for (int release : {5, 395, 405, 605, 795, 1145, 1305, 2500, 5000})
    {
        SCOPED_TRACE(release);
        // The range starts at 0 with step 1, so the number of steps before the release is also the
        // value expected at the end.
        int expected = 0;
        for (int t : stepTimes)
            expected += t < release;
        auto* selector = new UIMenuSelector("N", nullptr, nullptr, kSelectorArrows, &RecordHook);
        selector->SetIntRange(0, 1000, 1, false);
        int notified = 0;
        selector->SetCallback([&](UIMenuSelector*) { notified++; });
        mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
        const PRect box = selector->PopupFrame();
        const PPoint upper(box.right - 5, box.top + 2);
        const int64_t start = w.window->PlatformTime();
        // The held button and its release must be scripted before MouseDown, since that call
        // follows the pointer until the button is up. The release is given in microseconds on the
        // window's clock, with button state 0.
        w.backend->SetMouse(upper, upper, 1);
        w.backend->ScriptPointer(
            {{start + release * 1000LL, upper, 0, UIPointerEvent::kStateOnly}});
        HookCalls().clear();
        selector->MouseDown(upper, 1, 1, 0);
        EXPECT_EQ(selector->GetInt(), expected);
        EXPECT_EQ(selector->ArrowHighlight(), 0);
        // However many steps a hold makes, the callback and the hook run once.
        EXPECT_EQ(notified, 1);
        EXPECT_EQ(HookCalls(), std::vector<int>{0});
    }
}

TEST_F(UIMenuSelectorTest, LowerArrowStepsBackAndAnUnchangedValueIsNotReported)
{
    auto* selector = new UIMenuSelector("N", nullptr, nullptr, kSelectorArrows, &RecordHook);
    selector->SetIntRange(0, 10, 2, false);
    selector->SetInt(1);
    int notified = 0;
    int highlight = -1;
    selector->SetCallback([&](UIMenuSelector*) { notified++; });
    mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
    const PRect box = selector->PopupFrame();
    const PPoint lower(box.right - 5, box.bottom - 2);
    w.backend->SetMouse(lower, lower, 1);
    w.backend->ScriptPointer(
        {{w.window->PlatformTime() + 5000, lower, 0, UIPointerEvent::kStateOnly}});
    // One step of 2 down from 1 would be -1 and is clamped to the minimum 0. The value did change,
    // so it is reported.
    selector->MouseDown(lower, 1, 1, 0);
    EXPECT_EQ(selector->GetInt(), 0);
    EXPECT_EQ(notified, 1);
    // At the minimum a further step changes nothing: no report.
    w.backend->SetMouse(lower, lower, 1);
    w.backend->ScriptPointer(
        {{w.window->PlatformTime() + 5000, lower, 0, UIPointerEvent::kStateOnly}});
    // Replaces the counting callback. highlight starts at -1 and keeps that value only if this
    // callback does not run.
    selector->SetCallback([&](UIMenuSelector* s) { highlight = s->ArrowHighlight(); });
    selector->MouseDown(lower, 1, 1, 0);
    EXPECT_EQ(highlight, -1);
    EXPECT_EQ(selector->ArrowHighlight(), 0);
}

TEST_F(UIMenuSelectorTest, WheelStepsHighlightsAndAlwaysNotifies)
{
    auto* selector = new UIMenuSelector("N", nullptr, nullptr, 0, &RecordHook);
    selector->SetIntRange(0, 10, 1, false);
    std::vector<int> highlights;
    selector->SetCallback([&](UIMenuSelector* s) { highlights.push_back(s->ArrowHighlight()); });
    mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
    HookCalls().clear();
    const PRect box = selector->PopupFrame();
    const PPoint inside(box.left + 5, box.top + 5);
    // Two steps up, one down and a turn of zero take the value through 1, 2, 1 and 1. The callback
    // runs each time, also for the zero turn, and sees highlight 1 for up, 2 for down and 0 for
    // none.
    for (float delta : {1.0f, 1.0f, -1.0f, 0.0f})
    {
        const int64_t before = w.window->PlatformTime();
        selector->MouseWheel(inside, delta, 0);
        // The highlight goes 50 ms after the step.
        EXPECT_EQ(w.window->PlatformTime() - before, 50000);
        // The highlight is set while the callback runs and is cleared before MouseWheel returns.
        EXPECT_EQ(selector->ArrowHighlight(), 0);
    }
    EXPECT_EQ(selector->GetInt(), 1);
    EXPECT_EQ(highlights, (std::vector<int>{1, 1, 2, 0}));
    EXPECT_EQ(HookCalls(), (std::vector<int>{0, 0, 0, 0}));
    // Outside the box nothing happens.
    selector->MouseWheel(PPoint(box.right + 5, inside.y), 1.0f, 0);
    EXPECT_EQ(highlights.size(), 4u);
}

TEST_F(UIMenuSelectorTest, TypedEntry)
{
    auto* selector = new UIMenuSelector("Tempo", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
    selector->SetIntRange(20, 300, 1, false);
    selector->SetInt(120);
    int notified = 0;
    selector->SetCallback([&](UIMenuSelector*) { notified++; });
    mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40));
    PMessage changed(kChanged);
    selector->SetNotificationMessage(&changed);

    // The notifications column is a running total over all rows, so the order of the rows matters.
    // 9000 is clamped to 300 and still counts as a change from 96; spaces around a number are
    // ignored.
    const struct
    {
        const char* typed;
        bool enter;
        int value;
        int notifications;
    } rows[] = {
        {"96", true, 96, 1},
        {"9000", true, 300, 2},
        // Letters, a rest after the number, or cancelling keep the value.
        {"abc", true, 300, 2},
        {"12x", true, 300, 2},
        {"50", false, 300, 2},
        {" 40 ", true, 40, 3},
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.typed);
        const std::string before = Shown(selector);
        selector->MouseDown(PPoint(20, 20), 1, 1, 0);
        UIKitTextEditor* kit = w.window->KitTextEditor();
        ASSERT_NE(kit, nullptr);
        EXPECT_EQ(kit->Placeholder(), "Enter value");
        // The editor opens with the full shown text, name included. Without SelectAll the typed
        // characters would join that text instead of replacing it.
        EXPECT_EQ(kit->Text(), before);
        kit->SelectAll();
        w.backend->TypeText(row.typed);
        if (row.enter)
            w.backend->PressEnter();
        else
            w.backend->PressEscape();
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
        EXPECT_EQ(selector->GetInt(), row.value);
        EXPECT_EQ(notified, row.notifications);
    }
    EXPECT_EQ(Shown(selector), "Tempo: 40");
    ASSERT_TRUE(w.recorder->Flush(w.window));
    // One message for each accepted entry: with no hook set, the notification message is posted
    // beside the callback.
    EXPECT_EQ(w.recorder->Messages().size(), 3u);
}

// Which click does what, by the flags.
TEST_F(UIMenuSelectorTest, ClickRoutingByFlags)
{
    struct Row
    {
        int flags;
        int buttons;
        int clicks;
        // 'e' typed entry, 'm' menu, '-' nothing.
        char expected;
    };
    // kSelectorNoClick wins over kSelectorClickOpensMenu. A double click does nothing unless
    // kSelectorDoubleClickEdits is set, and button 2 opens the menu without any flag.
    const Row rows[] = {
        {0, 1, 1, 'e'},
        {kSelectorNoClick, 1, 1, '-'},
        {kSelectorClickOpensMenu, 1, 1, 'm'},
        {kSelectorNoClick | kSelectorClickOpensMenu, 1, 1, '-'},
        {0, 1, 2, '-'},
        {kSelectorDoubleClickEdits, 1, 2, 'e'},
        {0, 2, 1, 'm'},
        {kSelectorNoOtherButtons, 2, 1, '-'},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.flags << " " << row.buttons << " " << row.clicks);
        auto* selector =
            new UIMenuSelector("N", nullptr, nullptr, row.flags, UIMenuSelectorHook(nullptr));
        selector->AssignTwelveScaleDegrees();
        mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40));
        // An empty choice closes the menu without picking an entry, so the row tests only whether
        // a menu opened.
        w.backend->ScriptMenuChoices({""});
        selector->MouseDown(PPoint(20, 20), row.buttons, row.clicks, 0);
        const bool edited = w.window->KitTextEditor() != nullptr;
        // Each row has its own window and backend, so any line in the log comes from this one
        // click.
        const bool menu = !w.backend->Log().empty();
        EXPECT_EQ(edited, row.expected == 'e');
        EXPECT_EQ(menu, row.expected == 'm');
        if (edited)
            w.backend->PressEscape();
        // Outside the box nothing ever happens.
        selector->MouseDown(PPoint(290, 100), row.buttons, row.clicks, 0);
        EXPECT_EQ(w.window->KitTextEditor(), nullptr);
    }
}

// Callbacks may remove the selector, and a typed entry may end after it is
// gone: nothing touches the deleted selector afterwards (ASan).
TEST_F(UIMenuSelectorTest, ASelectorRemovedMeanwhileIsLeftAlone)
{
    {
        auto* selector = new UIMenuSelector("N", nullptr, nullptr, 0, &RecordHook);
        selector->SetIntRange(0, 10, 1, false);
        mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40), true);
        selector->SetCallback([&](UIMenuSelector* s) { w.root->RemoveElement(s); });
        HookCalls().clear();
        // The box is read before the wheel event, because the selector is gone once its callback
        // has run.
        const PRect box = selector->PopupFrame();
        selector->MouseWheel(PPoint(box.left + 5, box.top + 5), 1.0f, 0);
        EXPECT_EQ(w.root->CountChildren(), 0);
        // The hook is not called for a removed selector.
        EXPECT_TRUE(HookCalls().empty());
    }
    {
        auto* selector = new UIMenuSelector("N", nullptr, nullptr, 0, UIMenuSelectorHook(nullptr));
        selector->SetIntRange(0, 10, 1, false);
        int notified = 0;
        selector->SetCallback([&](UIMenuSelector*) { notified++; });
        mseltest::WidgetWindow w(selector, PRect(10, 10, 210, 40));
        selector->MouseDown(PPoint(20, 20), 1, 1, 0);
        ASSERT_NE(w.window->KitTextEditor(), nullptr);
        w.root->RemoveElement(selector);
        // Removing the selector may or may not close its editor, and both are accepted. If the
        // editor is still open, the entry is finished on purpose, to show that its end does not
        // reach the removed selector.
        if (w.window->KitTextEditor() != nullptr)
        {
            w.backend->TypeText("5");
            w.backend->PressEnter();
        }
        EXPECT_EQ(notified, 0);
    }
}
