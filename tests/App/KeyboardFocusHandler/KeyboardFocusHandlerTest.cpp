// The shortcut registry: key and MIDI matching in three passes, conflict and
// shortcut texts, shortcut files (checked against an independent Python
// reader and writer) and the HTML export (parsed with Python's html.parser).
#include "KeyboardFocusHandler.h"

#include "PMessage.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{

using cantivo_test::ReadFileBytes;
using cantivo_test::RunPython;
using cantivo_test::SplitLines;
using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

// The script's first argument picks its mode: "dump" prints the records of a shortcut file,
// "write" builds such a file from text records, and "html" prints the table rows of an exported
// page.
const char* kScript = "App/KeyboardFocusHandler/data/shortcut_keys.py";

constexpr unsigned kMelo = p_fourcc("melo");
// Bits of an action's modifiers, combined with OR: kCommand | kShift is 9. The shortcut texts use
// other words for some of them: kCommand reads "Ctrl", kCtrl reads "Super" and kOption reads
// "Alt".
constexpr int kShift = 1, kCtrl = 2, kOption = 4, kCommand = 8;

// One invocation of the registry's callback. Equality covers all three fields, so comparing
// vectors of calls checks which actions were tried, in what order, and whether each was offered as
// a global one.
struct Call
{
    unsigned focus;
    unsigned action;
    bool global;
    bool operator==(const Call& o) const
    {
        return focus == o.focus && action == o.action && global == o.global;
    }
};

// Lets a failed comparison print the calls. Hex shows a four-character id as its bytes: "GEN!"
// appears as 47454e21.
std::ostream& operator<<(std::ostream& out, const Call& c)
{
    return out << std::hex << c.focus << "/" << c.action << (c.global ? " global" : "");
}

// A registry whose callback records every call and refuses the actions
// listed in `refused`.
struct Recorder
{
    // Holds refused calls too, since the callback records before it answers.
    std::vector<Call> calls;
    std::set<unsigned> refused;
    // The lambda captures this, so a Recorder has to stay where it was built: a copy's handler
    // would still write into the original. The two containers are declared first so that they
    // exist before the handler and outlive it.
    KeyboardFocusHandler handler{[this](unsigned focus, unsigned action, bool global)
                                 {
                                     calls.push_back({focus, action, global});
                                     // False means refused, which makes the handler go on to its
                                     // next pass; true consumes the key.
                                     return refused.count(action) == 0;
                                 }};
};

// The values of an action that a shortcut file can change. Tests fill it by position as {key,
// modifiers, global, midi}, so the field order matters.
struct Shortcut
{
    int32_t key, modifiers, global;
    uint32_t midi;
    bool operator==(const Shortcut& o) const
    {
        return key == o.key && modifiers == o.modifiers && global == o.global && midi == o.midi;
    }
};

// Copies the shortcut values in registration order, up to the null that ActionAt returns past the
// end. Ids are left out, so two snapshots are comparable only if both registries were filled with
// the same actions in the same order.
std::vector<Shortcut> Snapshot(const KeyboardFocusHandler& handler)
{
    std::vector<Shortcut> all;
    for (int i = 0; handler.ActionAt(i) != nullptr; i++)
    {
        const action_info* a = handler.ActionAt(i);
        all.push_back({a->key, a->modifiers, a->global, a->midi});
    }
    return all;
}

// The code of a four-character action name held in a table.
unsigned Code(const char* text)
{
    unsigned code = 0;
    // The first character ends up in the highest byte, as the comparisons with p_fourcc ids need:
    // "GEN!" gives 0x47454E21. The text must have at least four characters. The cast keeps a
    // character above 127 from being sign-extended over the bytes already placed.
    for (int i = 0; i < 4; i++)
        code = (code << 8) | static_cast<unsigned char>(text[i]);
    return code;
}

// Makes a std::string so that EXPECT_EQ compares characters and prints them on failure.
std::string Text(const PString& text)
{
    return text.String();
}

} // namespace

// Pins the default registration: its group becomes the current focus, and its 22 actions keep
// their order. Other tests rely on that order when they address actions by index.
TEST(KeyboardFocusHandler, MelodyEditorGroupAndLookups)
{
    Recorder r;
    RegisterMelodyEditorActions(&r.handler);

    EXPECT_EQ(r.handler.CurrentFocus(), kMelo);
    EXPECT_EQ(Text(r.handler.CurrentFocusName()), "Melody Editor");
    EXPECT_FALSE(r.handler.AllowGlobalShortcutsForCurrentFocus());
    // "none" was not registered as a group, so it gets the fallback name.
    EXPECT_EQ(Text(r.handler.FocusNameForID(p_fourcc("none"))), "Global");

    int count = 0;
    while (const action_info* a = r.handler.ActionAt(count))
    {
        EXPECT_EQ(a->focusID, kMelo);
        EXPECT_EQ(a->global, 0);
        EXPECT_EQ(a->midi, 0u);
        count++;
    }
    EXPECT_EQ(count, 22);
    // An index below zero gives null, just like one past the end.
    EXPECT_EQ(r.handler.ActionAt(-1), nullptr);
    EXPECT_EQ(r.handler.ActionAt(0)->actionID, p_fourcc("ME>>"));
    EXPECT_EQ(r.handler.ActionAt(21)->actionID, p_fourcc("Glue"));
    EXPECT_EQ(r.handler.FindAction(p_fourcc("XXXX")), nullptr);
    ASSERT_NE(r.handler.FindAction(p_fourcc("GEN!")), nullptr);
    EXPECT_EQ(Text(r.handler.FindAction(p_fourcc("GEN!"))->name), "Generate Melody");
}

TEST(KeyboardFocusHandler, FocusSwitching)
{
    Recorder r;
    r.handler.RegisterFocus(p_fourcc("aaaa"), "A", false);
    r.handler.RegisterFocus(p_fourcc("bbbb"), "B", true);

    // The result tells whether the focus changed, so setting the same id again returns false.
    EXPECT_TRUE(r.handler.SetCurrentFocus(p_fourcc("bbbb")));
    EXPECT_FALSE(r.handler.SetCurrentFocus(p_fourcc("bbbb")));
    EXPECT_TRUE(r.handler.AllowGlobalShortcutsForCurrentFocus());
    // An unregistered id names "Global" and falls back to the first group.
    EXPECT_TRUE(r.handler.SetCurrentFocus(p_fourcc("zzzz")));
    EXPECT_EQ(Text(r.handler.CurrentFocusName()), "Global");
    // A was registered with false and B with true, so false here shows that B's permission did not
    // linger from the previous focus.
    EXPECT_FALSE(r.handler.AllowGlobalShortcutsForCurrentFocus());

    // EnableFocus also reports a change, and focus starts out enabled. While it is disabled
    // CurrentFocus reads 0, but the chosen id is kept and comes back on enabling, even an
    // unregistered one.
    EXPECT_FALSE(r.handler.EnableFocus(true));
    EXPECT_TRUE(r.handler.EnableFocus(false));
    EXPECT_EQ(r.handler.CurrentFocus(), 0u);
    EXPECT_FALSE(r.handler.EnableFocus(false));
    EXPECT_TRUE(r.handler.EnableFocus(true));
    EXPECT_EQ(r.handler.CurrentFocus(), p_fourcc("zzzz"));
}

// The tab bar switches the focus on the host's event thread while the
// window's thread reads it for every keystroke: a reader sees one of the ids
// set, never a torn one.
TEST(KeyboardFocusHandler, FocusSwitchedWhileAnotherThreadReads)
{
    Recorder r;
    const unsigned a = p_fourcc("aaaa"), b = p_fourcc("bbbb");
    r.handler.RegisterFocus(a, "A", false);
    r.handler.RegisterFocus(b, "B", true);
    // Set before the reader starts, so that the reader cannot see whatever focus was current
    // before and count it as strange.
    r.handler.SetCurrentFocus(a);
    std::atomic<bool> done{false};
    // A plain int is enough: the reader alone writes it, and this thread reads it after join.
    int strange = 0;
    std::thread reader(
        [&]
        {
            while (!done.load())
            {
                const unsigned seen = r.handler.CurrentFocus();
                if (seen != a && seen != b)
                    ++strange;
            }
        });
    // Starts with b, because i is 0 and the focus is a, and then alternates, so every call really
    // changes the id.
    for (int i = 0; i < 20000; ++i)
        r.handler.SetCurrentFocus((i & 1) != 0 ? a : b);
    done = true;
    reader.join();
    EXPECT_EQ(strange, 0);
}

TEST(KeyboardFocusHandler, MelodyEditorKeyPresses)
{
    // The masked case works out as 8 | 0x6000 = 0x6008, of which the low four bits leave 8,
    // kCommand. Key 0 is the value of an action without a key, so pressing it must not match
    // anything.
    const struct
    {
        int key, modifiers;
        const char* action; // null: nothing fires
    } cases[] = {
        {32, 0, "ME>>"},
        {32, kCtrl, "ME2>"},
        {'G', 0, "GEN!"},
        {'G', kShift, nullptr}, // modifiers must match exactly
        {'A', kCommand, "seal"},
        {'A', 0, nullptr},
        {'A', kCommand | 0x6000, "seal"}, // bits above the four never count
        {127, 0, "remo"},
        {8, 0, "remo"},       // Backspace stands in for Delete
        {8, kShift, nullptr}, // ... with the same modifiers only
        {'Q', 0, nullptr},
        {0, 0, nullptr},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        // A fresh registry per case, so calls holds nothing but this press.
        Recorder r;
        RegisterMelodyEditorActions(&r.handler);
        const bool fired = r.handler.ProcessKeyStroke(c.key, c.modifiers, c.key);
        if (c.action == nullptr)
        {
            EXPECT_FALSE(fired);
            EXPECT_TRUE(r.calls.empty());
        }
        else
        {
            EXPECT_TRUE(fired);
            // Exactly one call is expected, flagged as not global because the match comes from the
            // current group's own local actions.
            EXPECT_EQ(r.calls, (std::vector<Call>{{kMelo, Code(c.action), false}}));
        }
    }

    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    // With focus disabled there is no current group to match, and none of these actions is global,
    // so no pass finds anything.
    r.handler.EnableFocus(false);
    EXPECT_FALSE(r.handler.ProcessKeyStroke('G', 0, 'g'));
    EXPECT_TRUE(r.calls.empty());
}

// Groups A (no global shortcuts of others) and B (allows them); the list
// order puts B's global action first so the third pass finds it first.
class KeyPasses : public testing::Test
{
protected:
    // Four actions share X: one global in B, two locals and one global in A. Which of them is
    // called, and in what order, therefore reveals the passes. Delete belongs to B alone and Y to
    // A alone, which isolates the third pass from either side.
    void SetUp() override
    {
        h().RegisterFocus(kA, "Group A", false);
        h().RegisterFocus(kB, "Group B", true);
        h().RegisterAction(kB, kGlobalB, true, "global of B", 'X', 0, 0, 0);
        h().RegisterAction(kA, kLocal1, false, "first local of A", 'X', 0, 0, 0);
        h().RegisterAction(kA, kLocal2, false, "second local of A", 'X', 0, 0, 0);
        h().RegisterAction(kA, kGlobalA, true, "global of A", 'X', 0, 0, 0);
        h().RegisterAction(kB, kDeleteB, true, "delete of B", 127, 0, 0, 0);
        h().RegisterAction(kA, kOnlyA, true, "only of A", 'Y', 0, 0, 0);
        // Tests start in A, the group that forbids other groups' global shortcuts; a test that
        // needs the permission switches to B.
        h().SetCurrentFocus(kA);
    }
    KeyboardFocusHandler& h() { return r.handler; }

    static constexpr unsigned kA = p_fourcc("aaaa"), kB = p_fourcc("bbbb");
    static constexpr unsigned kGlobalB = p_fourcc("glbB"), kLocal1 = p_fourcc("loc1"),
                              kLocal2 = p_fourcc("loc2"), kGlobalA = p_fourcc("glbA"),
                              kDeleteB = p_fourcc("delB"), kOnlyA = p_fourcc("onlA");
    Recorder r;
};

TEST_F(KeyPasses, FirstPassConsumesWhenTheCallbackAccepts)
{
    // The accepted first local ends the search: neither the second local nor the two globals on X
    // are called.
    EXPECT_TRUE(h().ProcessKeyStroke('X', 0, 0));
    EXPECT_EQ(r.calls, (std::vector<Call>{{kA, kLocal1, false}}));
}

TEST_F(KeyPasses, RefusedLocalFallsToTheGroupsGlobalAction)
{
    // The second local with the same key is never tried.
    r.refused = {kLocal1};
    // The first pass gives up after its first match even when that is refused. The second pass
    // then looks for a global action of the same group, which the callback sees with the global
    // flag set.
    EXPECT_TRUE(h().ProcessKeyStroke('X', 0, 0));
    EXPECT_EQ(r.calls, (std::vector<Call>{{kA, kLocal1, false}, {kA, kGlobalA, true}}));
}

TEST_F(KeyPasses, ThirdPassHonoursTheCurrentGroupsPermission)
{
    // A forbids other groups' global shortcuts: B's own-key match is dropped.
    r.refused = {kLocal1, kGlobalA};
    // Both of A's candidates refuse, which accounts for the two calls. B's global X stands earlier
    // in the list, yet it is not even offered to the callback.
    EXPECT_FALSE(h().ProcessKeyStroke('X', 0, 0));
    EXPECT_EQ(r.calls.size(), 2u);
    // Delete matches B's action by its own key, so the permission applies and the count stays at
    // 2.
    EXPECT_FALSE(h().ProcessKeyStroke(127, 0, 0));
    EXPECT_EQ(r.calls.size(), 2u);

    // A Backspace substitution fires regardless of the permission.
    r.calls.clear();
    EXPECT_TRUE(h().ProcessKeyStroke(8, 0, 0));
    EXPECT_EQ(r.calls, (std::vector<Call>{{kB, kDeleteB, true}}));

    // B allows them: its press of Y reaches A's global action, and the
    // callback's answer is the result.
    h().SetCurrentFocus(kB);
    r.calls.clear();
    EXPECT_TRUE(h().ProcessKeyStroke('Y', 0, 0));
    EXPECT_EQ(r.calls, (std::vector<Call>{{kA, kOnlyA, true}}));
    r.refused = {kOnlyA};
    EXPECT_FALSE(h().ProcessKeyStroke('Y', 0, 0));
}

TEST_F(KeyPasses, MIDINoteOns)
{
    // FindAction returns the registry's own record, so writing through it changes what the handler
    // matches. The low byte holds the MIDI status and the next one the note: 0x3C90 is status 0x90
    // with note 0x3C = 60.
    h().FindAction(kLocal1)->midi = 0x3C90;  // note 60, channel 1
    h().FindAction(kGlobalB)->midi = 0x3E90; // note 62, global in B

    // 0x643C90 carries velocity 0x64 = 100 above the note. The stored value has none, so matching
    // must use just the low two bytes.
    EXPECT_TRUE(h().ProcessMIDIKeyStroke(0x643C90));  // velocity takes no part
    EXPECT_FALSE(h().ProcessMIDIKeyStroke(0x3C80));   // note-off
    EXPECT_FALSE(h().ProcessMIDIKeyStroke(0x643C91)); // another channel
    // The third pass has no permission check: A's focus still reaches B.
    EXPECT_TRUE(h().ProcessMIDIKeyStroke(0x403E90));
    EXPECT_EQ(r.calls, (std::vector<Call>{{kA, kLocal1, false}, {kB, kGlobalB, true}}));
}

TEST_F(KeyPasses, ConflictTexts)
{
    // The group "gone" is not registered, so a conflict with this action has to be reported under
    // the name "Global".
    h().RegisterAction(p_fourcc("gone"), p_fourcc("orph"), true, "unregistered", 'Z', 0, 0, 0x4090);
    h().RegisterAction(kA, p_fourcc("locZ"), false, "local Z", 'Z', kShift, 0, 0);
    // X in A would fit all three messages, and the local one wins although B's global comes first
    // in the list. Delete is reported in A even though A's permission would stop that key from
    // firing there: conflict checks ignore the permission.
    const struct
    {
        unsigned focus;
        int key, modifiers;
        const char* text;
    } cases[] = {
        {kA, 'X', 0, "Shortcut already exists in same focus group!"},
        {kA, 'Y', 0, "Global shortcut already exists in same focus group!"},
        {kA, 127, 0, "Shortcut already exists globally in 'Group B'!"},
        {kA, 'Z', 0, "Shortcut already exists globally in 'Global'!"},
        {kA, 'Z', kShift, "Shortcut already exists in same focus group!"},
        // No Backspace/Delete substitution, and modifiers count.
        {kA, 8, 0, ""},
        {kA, 'X', kCommand, ""},
        {kB, 'Y', 0, "Shortcut already exists globally in 'Group A'!"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(testing::Message() << "key " << c.key << " modifiers " << c.modifiers);
        EXPECT_EQ(Text(h().CheckForDuplicateShortcuts(c.focus, c.key, c.modifiers)), c.text);
    }

    h().FindAction(kLocal1)->midi = 0x3C90;
    // Velocity 0x7F is ignored here as well, so this equals the stored 0x3C90.
    EXPECT_EQ(Text(h().CheckForDuplicateMIDIShortcuts(kA, 0x7F3C90)),
              "Shortcut already exists in same focus group!");
    // B has no MIDI shortcut of its own; the match is the global action of the unregistered group,
    // note 0x40. Note 0x41 below is used by nobody.
    EXPECT_EQ(Text(h().CheckForDuplicateMIDIShortcuts(kB, 0x4090)),
              "Shortcut already exists globally in 'Global'!");
    EXPECT_EQ(Text(h().CheckForDuplicateMIDIShortcuts(kB, 0x4190)), "");
}

TEST(KeyboardFocusHandler, MelodyEditorConflicts)
{
    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    // "G" for "Mutate Melody", and an action's own current key.
    EXPECT_EQ(Text(r.handler.CheckForDuplicateShortcuts(kMelo, 'G', 0)),
              "Shortcut already exists in same focus group!");
    EXPECT_EQ(Text(r.handler.CheckForDuplicateShortcuts(kMelo, 'M', 0)),
              "Shortcut already exists in same focus group!");
    EXPECT_EQ(Text(r.handler.CheckForDuplicateShortcuts(kMelo, 'G', kOption)), "");
}

TEST(KeyboardFocusHandler, ShortcutTexts)
{
    Recorder r;
    KeyboardFocusHandler& h = r.handler;
    RegisterMelodyEditorActions(&h);
    // Modifiers 15 sets all four bits, which shows the order in which their names are joined.
    h.RegisterAction(kMelo, p_fourcc("glob"), true, "global", 'K', 15, 0, 0x7F90);
    // Key, modifiers and MIDI are all 0, which is what counts as unassigned.
    h.RegisterAction(kMelo, p_fourcc("none"), false, "unassigned", 0, 0, 0, 0);
    // No key but a modifier: this still counts as assigned, so the text is built from the modifier
    // and the name of key 0, "Shift+Unknown".
    h.RegisterAction(kMelo, p_fourcc("modi"), false, "modifier only", 0, kShift, 0, 0x3D90);

    // The first flag chooses between an "Unassigned" text and "..." for an empty shortcut; the
    // second puts brackets around the result. The flags work independently, and an assigned
    // shortcut is affected by the brackets alone.
    const struct
    {
        const char* action;
        bool unassigned, bracket;
        const char* key;
        const char* midi;
    } cases[] = {
        {"seal", false, false, "Ctrl+A", "..."},
        {"seal", true, true, "[ Ctrl+A ]", "[ <['piaw'] Unassigned> ]"},
        {"ME2>", false, false, "Super+Space", "..."},
        {"remo", false, false, "Delete", "..."},
        {"mvup", false, false, "Up", "..."},
        {"Add1", false, false, "+", "..."},
        {"glob", true, true, "Ctrl+Super+Alt+Shift+K", "G9"},
        {"none", true, false, "<Unassigned>", "<['piaw'] Unassigned>"},
        {"none", false, true, "[ ... ]", "[ ... ]"},
        {"modi", false, false, "Shift+Unknown", "C#4"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.action);
        const action_info* a = h.FindAction(Code(c.action));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(Text(h.GetActionShortcut(a, c.unassigned, c.bracket)), c.key);
        EXPECT_EQ(Text(h.GetMIDIShortcut(a, c.unassigned, c.bracket)), c.midi);
    }
    // Looking up by id without flags gives the form without brackets. An unknown id or a null
    // action gives an empty text instead of failing.
    EXPECT_EQ(Text(h.GetActionShortcut(p_fourcc("seal"))), "Ctrl+A");
    EXPECT_EQ(Text(h.GetActionShortcut(p_fourcc("XXXX"))), "");
    EXPECT_EQ(Text(h.GetActionShortcut(nullptr, true, true)), "");

    // Note names: sharps, octaves from -1; only bits 8..14 name the note.
    action_info* a = h.FindAction(p_fourcc("none"));
    // The octave is note / 12 - 1: 0x3C = 60 gives 5 - 1, so C4, and 127 gives 9 with remainder 7,
    // so G9. 0x0090 is note 0, yet it is assigned because the status byte is not zero. In 0xBC90
    // the top bit of the note byte is dropped, leaving 0x3C.
    for (const auto& [midi, name] : std::vector<std::pair<uint32_t, const char*>>{
             {0x0090, "C-1"}, {0x3C90, "C4"}, {0x7F90, "G9"}, {0xBC90, "C4"}})
    {
        a->midi = midi;
        EXPECT_EQ(Text(h.GetMIDIShortcut(a, false, false)), name);
    }
}

TEST(KeyboardFocusHandler, KeyNames)
{
    // Codes without a name are printed as a number in brackets. INT_MIN is the longest: 13
    // characters plus the terminator fill the 14 bytes exactly. 0x40000021 must not be cut down to
    // its low byte 0x21, which would read "!". F keys are 4096 plus their number, up to F15.
    const std::vector<std::pair<int, const char*>> cases = {
        {0, "Unknown"},     {1, "Home"},
        {5, "Insert"},      {8, "Backspace"},
        {11, "Page Up"},    {16, "[16]"},
        {26, "Substitute"}, {28, "Left"},
        {31, "Down"},       {32, "Space"},
        {33, "!"},          {65, "A"},
        {126, "~"},         {127, "Delete"},
        {186, ";"},         {192, "`"},
        {220, "\\"},        {222, "'"},
        {4097, "F1"},       {4111, "F15"},
        {4112, "[4112]"},   {8205, "Print"},
        {8207, "Pause"},    {0x40000021, "[1073741857]"},
        {-1, "[-1]"},       {INT_MIN, "[-2147483648]"},
    };
    // Exactly the documented 14 bytes, on the heap so ASan sees an overrun.
    char* buffer = static_cast<char*>(std::malloc(14));
    // The buffer is reused, so each call has to write its own terminator; otherwise the tail of a
    // longer name would show through.
    for (const auto& [code, name] : cases)
    {
        p_get_key_name(code, buffer);
        EXPECT_STREQ(buffer, name) << code;
    }
    std::free(buffer);
}

TEST(KeyboardFocusHandler, ConvertStringToHTML)
{
    // Only the angle brackets are converted: an ampersand passes through as it is, and null counts
    // as an empty text.
    EXPECT_EQ(Text(ConvertStringToHTML("<Unassigned>")), "&lt;Unassigned&gt;");
    EXPECT_EQ(Text(ConvertStringToHTML("a<<b>c & d")), "a&lt;&lt;b&gt;c & d");
    EXPECT_EQ(Text(ConvertStringToHTML("")), "");
    EXPECT_EQ(Text(ConvertStringToHTML(nullptr)), "");
}

// A registry with every kind of change made to the defaults.
void Customise(KeyboardFocusHandler& h)
{
    // The registry must already hold the Melody Editor actions, since the pointers from FindAction
    // are used unchecked.
    action_info* gen = h.FindAction(p_fourcc("GEN!"));
    gen->key = 'H';
    gen->modifiers = kCommand | kShift;
    gen->midi = 0x3C90;
    h.FindAction(p_fourcc("ME>>"))->global = 1;
    h.FindAction(p_fourcc("Glue"))->key = 0;
    h.FindAction(p_fourcc("Glue"))->midi = 0x7F9F;
}

TEST(KeyboardFocusHandler, ShortcutFileRoundTripAndPythonReader)
{
    TempDir dir;
    const std::string path = dir / "keys.zarnKEYS";
    Recorder saved;
    RegisterMelodyEditorActions(&saved.handler);
    Customise(saved.handler);
    // An existing longer file ends up holding exactly the new content.
    ASSERT_TRUE(WriteFileBytes(path, std::vector<unsigned char>(100000, 'x')));
    ASSERT_EQ(saved.handler.Export(path.c_str()), 0);

    Recorder loaded;
    RegisterMelodyEditorActions(&loaded.handler);
    ASSERT_EQ(loaded.handler.Import(path.c_str()), 0);
    // The loaded registry started from the defaults, so equality shows that Import carried over
    // every customised value, including the cleared key.
    EXPECT_EQ(Snapshot(loaded.handler), Snapshot(saved.handler));

    auto result = RunPython(kScript, {"dump", path});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto lines = SplitLines(result.output);
    // One line for the message's code, then one per action, so action i is on line i + 1.
    ASSERT_EQ(lines.size(), 23u) << result.output;
    EXPECT_EQ(lines[0], "what=0");
    EXPECT_EQ(lines[1], "melo ME>> 1 32 0 0");
    // The columns are group, action, global, key, modifiers and MIDI. 'H' is 72, kCommand | kShift
    // is 9 and 0x3C90 is 15504.
    EXPECT_EQ(lines[4], "melo GEN! 0 72 9 15504");
    EXPECT_EQ(lines[8], "melo remo 0 127 0 0");
    EXPECT_EQ(lines[22], "melo Glue 0 0 0 32671");
    // Nothing but the file itself is left in the folder.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.Path()),
                            std::filesystem::directory_iterator()),
              1);

    // A failed write reports it and leaves the old file alone.
    const auto before = ReadFileBytes(path);
    // The target's folder does not exist; in the next call the target is itself a folder. Both
    // must fail without touching the good file.
    EXPECT_EQ(saved.handler.Export((dir / "missing/keys.zarnKEYS").c_str()), -1);
    EXPECT_EQ(saved.handler.Export(dir.Path().c_str()), -1);
    EXPECT_EQ(ReadFileBytes(path), before);
}

TEST(KeyboardFocusHandler, PythonWrittenFilesImport)
{
    TempDir dir;
    const struct
    {
        const char* name;
        // Each record reads group, action, global, key, modifiers, MIDI. Trailing values may be
        // left out to build an incomplete record, and "--grouped" is an option for the script, not
        // a record.
        std::vector<std::string> records;
    } files[] = {
        // Record by record; an unknown action, a known action under another
        // group, then two records for 'MUT!' of which the later wins.
        {"plain",
         {"melo,GEN!,1,72,9,0x643C90", "melo,XXXX,0,65,0,0", "abcd,seal,0,66,0,0",
          "melo,MUT!,0,1,1,0", "melo,MUT!,0,78,2,0x3D90"}},
        // The same items grouped by name; the last record lacks two items.
        {"grouped",
         {"--grouped", "melo,GEN!,1,72,9,0x643C90", "melo,XXXX,0,65,0,0", "abcd,seal,0,66,0,0",
          "melo,MUT!,0,1,1,0", "melo,MUT!,0,78,2,0x3D90", "melo,dese,0,70,0"}},
    };
    for (const auto& f : files)
    {
        SCOPED_TRACE(f.name);
        const std::string path = dir / (std::string(f.name) + ".zarnKEYS");
        std::vector<std::string> args = {"write", path};
        args.insert(args.end(), f.records.begin(), f.records.end());
        auto result = RunPython(kScript, args);
        ASSERT_EQ(result.exitCode, 0) << result.output;

        Recorder r;
        RegisterMelodyEditorActions(&r.handler);
        // Taken before the import, so any action not overwritten below must keep its default. That
        // covers the unknown action, the one under a foreign group and the incomplete last record.
        auto expected = Snapshot(r.handler);
        // Skipped records do not make the import fail; the usable ones still apply.
        ASSERT_EQ(r.handler.Import(path.c_str()), 0);

        expected[3] = {72, 9, 1, 0x3C90}; // GEN!: the velocity byte is dropped
        expected[4] = {78, 2, 0, 0x3D90}; // MUT!
        EXPECT_EQ(Snapshot(r.handler), expected);
        // 'N' is 78 and kCtrl is 2, the values just imported for MUT!, so the new shortcut works
        // at once.
        EXPECT_TRUE(r.handler.ProcessKeyStroke('N', kCtrl, 'n'));
    }
}

TEST(KeyboardFocusHandler, UnflattenSkipsRecordsItCannotTrust)
{
    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    const auto defaults = Snapshot(r.handler);

    // Records 0 and 2 are whole; record 1 has its "key" as a 16-bit item,
    // which must neither apply nor shift record 2; record 3 has no "midi".
    PMessage message(0);
    // Record i addresses action i with key 90 - i and MIDI 0x3090 + i * 0x100. Each record thus
    // has its own values, and one applied to the wrong action would show.
    for (int i = 0; i < 4; i++)
    {
        message.AddInt32("focusID", int(kMelo));
        message.AddInt32("actionID", int(r.handler.ActionAt(i)->actionID));
        // Any nonzero value counts as global and is stored as 1, as the expected values show.
        message.AddInt32("global", 7);
        if (i == 1)
            message.AddInt16("key", 90);
        else
            message.AddInt32("key", 90 - i);
        message.AddInt32("modi", kOption);
        if (i != 3)
            message.AddInt32("midi", 0x3090 + i * 0x100);
    }
    r.handler.UnflattenActions(&message);
    // A null message is accepted and changes nothing.
    r.handler.UnflattenActions(nullptr);

    auto expected = defaults;
    expected[0] = {90, kOption, 1, 0x3090};
    // Record 2 keeps its own values: key 90 - 2 = 88 and MIDI 0x3090 + 0x200 = 0x3290.
    expected[2] = {88, kOption, 1, 0x3290};
    EXPECT_EQ(Snapshot(r.handler), expected);
}

TEST(KeyboardFocusHandler, HostileFilesChangeNothing)
{
    TempDir dir;
    Recorder source;
    RegisterMelodyEditorActions(&source.handler);
    // The good file must differ from the defaults; otherwise a damaged copy that got applied would
    // leave the snapshot unchanged and go unnoticed.
    Customise(source.handler);
    const std::string good = dir / "good.zarnKEYS";
    ASSERT_EQ(source.handler.Export(good.c_str()), 0);
    const auto bytes = ReadFileBytes(good);
    // Also keeps bytes.size() - 8 below from wrapping around.
    ASSERT_GT(bytes.size(), 100u);

    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    const auto defaults = Snapshot(r.handler);
    // A refusal means two things: Import returns -1, and no action has changed, not even one whose
    // record came before the damage.
    auto expectRefused = [&](const std::string& path, const std::string& what)
    {
        SCOPED_TRACE(what);
        EXPECT_EQ(r.handler.Import(path.c_str()), -1);
        EXPECT_EQ(Snapshot(r.handler), defaults);
    };

    expectRefused(dir / "missing.zarnKEYS", "missing");
    expectRefused(dir.Path(), "a folder");
    const std::string bad = dir / "bad.zarnKEYS";
    WriteFileBytes(bad, {});
    expectRefused(bad, "empty");
    const std::string text = "focusID actionID global key modi midi\n";
    WriteFileBytes(bad, std::vector<unsigned char>(text.begin(), text.end()));
    expectRefused(bad, "foreign text");
    // Every cut through the header and the first records, then a sample of
    // cuts through the rest and the last bytes.
    std::vector<size_t> cuts;
    // Steps by 1 up to 160 bytes and by 29 after that, which keeps the number of imports small for
    // the long tail.
    for (size_t n = 1; n < bytes.size(); n += n < 160 ? 1 : 29)
        cuts.push_back(n);
    // The last eight lengths are added because steps of 29 could jump over them, among them the
    // file that lacks a single byte.
    for (size_t n = bytes.size() - 8; n < bytes.size(); n++)
        cuts.push_back(n);
    for (size_t n : cuts)
    {
        WriteFileBytes(bad, std::vector<unsigned char>(bytes.begin(), bytes.begin() + n));
        // Checked by hand instead of through expectRefused, so that the loop stops at the first
        // bad length with one message.
        if (r.handler.Import(bad.c_str()) != -1 || Snapshot(r.handler) != defaults)
        {
            ADD_FAILURE() << "a file cut to " << n << " bytes was applied";
            break;
        }
    }
    // A total-size word claiming more than the file holds.
    auto longer = bytes;
    longer[4] = 0xFF;
    longer[5] = 0xFF;
    WriteFileBytes(bad, longer);
    expectRefused(bad, "size word past the end");

    // A good file followed by 64 MB of holes: refused before it is read.
    const std::string huge = dir / "huge.zarnKEYS";
    WriteFileBytes(huge, bytes);
    // The content at the front is still valid, so the refusal has to come from the file's size.
    std::filesystem::resize_file(huge, 64ull << 20);
    expectRefused(huge, "huge");

    // The same registry now takes the undamaged file, which shows that the refusals were due to
    // the damage and left the registry usable.
    EXPECT_EQ(r.handler.Import(good.c_str()), 0);
    EXPECT_EQ(Snapshot(r.handler), Snapshot(source.handler));
}

namespace
{

// Returns one text line per table row: the cell class, then the cells separated by " | ". It uses
// EXPECT because ASSERT cannot be used in a function that returns a value; after a script error
// the callers' row counts fail as well.
std::vector<std::string> HTMLRows(const std::string& path)
{
    auto result = RunPython(kScript, {"html", path});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    return SplitLines(result.output);
}

} // namespace

TEST(KeyboardFocusHandler, HTMLOneColumn)
{
    TempDir dir;
    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    r.handler.FindAction(p_fourcc("Glue"))->key = 0;
    r.handler.FindAction(p_fourcc("Glue"))->name = "Glue <Next>";
    const std::string path = dir / "keys.html";
    ASSERT_EQ(r.handler.ExportHTML(path.c_str()), 0);

    const auto rows = HTMLRows(path);
    // Column titles, group heading, 22 actions and an empty closing row. Action i is therefore in
    // row i + 2, and the two cell classes alternate from the heading down.
    ASSERT_EQ(rows.size(), 1u + 1u + 22u + 1u);
    EXPECT_EQ(rows[0], "th: tg-e3zv=Action | tg-9hbo=Shortcut");
    EXPECT_EQ(rows[1], "td tg-b7b8: *Melody Editor* | ");
    EXPECT_EQ(rows[2], "td tg-yw4l: Start/Stop Playback | Space");
    EXPECT_EQ(rows[3], "td tg-b7b8: Start/Stop Playback With Composition | Super+Space");
    EXPECT_EQ(rows[7], "td tg-b7b8: Select All | Ctrl+A");
    EXPECT_EQ(rows[23], "td tg-b7b8: Glue <Next> | <Unassigned>");
    EXPECT_EQ(rows[24], "td tg-yw4l:  | ");

    // The brackets reach the browser as entities.
    const auto raw = ReadFileBytes(path);
    // The parser has already turned entities back into brackets in the rows above, so the escaping
    // can be seen only in the raw bytes.
    const std::string html(raw.begin(), raw.end());
    EXPECT_NE(html.find("&lt;Unassigned&gt;"), std::string::npos);
    EXPECT_NE(html.find("Glue &lt;Next&gt;"), std::string::npos);
}

TEST(KeyboardFocusHandler, HTMLTwoColumns)
{
    TempDir dir;
    Recorder r;
    RegisterMelodyEditorActions(&r.handler);
    const std::string path = dir / "keys.html";
    ASSERT_EQ(r.handler.ExportHTML_2Columns(path.c_str()), 0);

    auto rows = HTMLRows(path);
    // The 22 actions fill 11 rows in pairs, read left to right: row 2 holds actions 0 and 1, row
    // 12 holds actions 20 and 21. The empty middle cell separates the two halves.
    ASSERT_EQ(rows.size(), 1u + 1u + 11u + 1u);
    EXPECT_EQ(rows[0], "th: tg-e3zv=Action | tg-9hbo=Shortcut | tg-yw4l= | tg-9hbo=Action | "
                       "tg-9hbo=Shortcut");
    EXPECT_EQ(rows[1], "td tg-b7b8: *Melody Editor* |  |  |  | ");
    EXPECT_EQ(rows[2], "td tg-yw4l: Start/Stop Playback | Space |  | "
                       "Start/Stop Playback With Composition | Super+Space");
    EXPECT_EQ(rows[12], "td tg-yw4l: Split Section At Playback Position | T |  | "
                        "Glue Section With Next | U");
    EXPECT_EQ(rows[13], "td tg-b7b8:  |  |  |  | ");

    // An action of another group between two breaks the pair; without the
    // group registered the heading reads "Global".
    Recorder mixed;
    // The list is One, Other, Two, Three, Four. One is followed by a foreign action and so stays
    // alone, Two pairs with Three, and Four is left over with an empty right half. Other gets no
    // row here.
    mixed.handler.RegisterAction(kMelo, p_fourcc("one!"), false, "One", 'O', 0, 0, 0);
    mixed.handler.RegisterAction(p_fourcc("othr"), p_fourcc("skip"), false, "Other", 'P', 0, 0, 0);
    mixed.handler.RegisterAction(kMelo, p_fourcc("two!"), false, "Two", 'Q', 0, 0, 0);
    mixed.handler.RegisterAction(kMelo, p_fourcc("thr!"), false, "Three", 'R', 0, 0, 0);
    mixed.handler.RegisterAction(kMelo, p_fourcc("fou!"), false, "Four", 'S', 0, 0, 0);
    ASSERT_EQ(mixed.handler.ExportHTML_2Columns(path.c_str()), 0);
    rows = HTMLRows(path);
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[1], "td tg-b7b8: *Global* |  |  |  | ");
    EXPECT_EQ(rows[2], "td tg-yw4l: One | O |  |  | ");
    EXPECT_EQ(rows[3], "td tg-b7b8: Two | Q |  | Three | R");
    EXPECT_EQ(rows[4], "td tg-yw4l: Four | S |  |  | ");
    EXPECT_EQ(rows[5], "td tg-b7b8:  |  |  |  | ");
}

TEST(KeyboardFocusHandler, HTMLGrowsPastLongNames)
{
    TempDir dir;
    Recorder r;
    r.handler.RegisterFocus(kMelo, "Melody Editor", false);
    // 200 names of 2000 characters make 400000 bytes of names alone, so a page larger than that
    // shows that no name was cut off.
    const std::string name(2000, 'n');
    for (int i = 0; i < 200; i++)
        r.handler.RegisterAction(kMelo, 1000 + i, false, name.c_str(), 'A', 0, 0, 0);
    const std::string one = dir / "one.html", two = dir / "two.html";
    ASSERT_EQ(r.handler.ExportHTML(one.c_str()), 0);
    ASSERT_EQ(r.handler.ExportHTML_2Columns(two.c_str()), 0);
    EXPECT_GT(ReadFileBytes(one).size(), 400000u);
    EXPECT_EQ(HTMLRows(one).size(), 2u + 200u + 1u);
    // The 200 actions make 100 pairs, plus the titles, the heading and the closing row.
    EXPECT_EQ(HTMLRows(two).size(), 2u + 100u + 1u);
    EXPECT_EQ(r.handler.ExportHTML((dir / "missing/x.html").c_str()), -1);
}
