// The MIDI import options panel and the auto-regeneration options panel:
// their rows, the found text, range rules and enabled states, and the
// regeneration word each control writes.
#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MIDIController.h"
#include "MIDIDragState.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"
#include "UICheckBox.h"
#include "UILabelGroup.h"
#include "UIMenuField.h"
#include "UIPopUp.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
using NoteSelector = UIUniversalController2T<short>;

// Every element below root of type T, in tree order.
template <class T> void Collect(UIElement* root, std::vector<T*>& out)
{
    // Tests root itself before its children, so a parent comes ahead of its descendants. The tests
    // pick controls by index from this order, and dynamic_cast also accepts classes derived from
    // T.
    if (auto* hit = dynamic_cast<T*>(root))
        out.push_back(hit);
    for (int i = 0; i < root->CountChildren(); i++)
        Collect(root->ChildAt(i), out);
}

// T appears only in the return type and cannot be deduced, so callers spell it out, as in
// All<UIButton>(root).
template <class T> std::vector<T*> All(UIElement* root)
{
    std::vector<T*> out;
    Collect(root, out);
    return out;
}

// Returns the first button whose label matches exactly, or null. Most callers dereference the
// result at once, so a reworded label stops the test with a null access instead of a failed
// expectation.
UIButton* ButtonLabelled(UIElement* root, const std::string& label)
{
    for (UIButton* button : All<UIButton>(root))
        if (std::string(button->Label().String()) == label)
            return button;
    return nullptr;
}

// rfind with a start position of 0 can match only at the beginning, which makes this a prefix test
// and not a search inside the text.
UIString* TextStarting(UIElement* root, const std::string& prefix)
{
    for (UIString* text : All<UIString>(root))
        if (std::string(text->Text()).rfind(prefix, 0) == 0)
            return text;
    return nullptr;
}

// Puts the import settings back after each test.
class ImportPanel : public ::testing::Test
{
protected:
    // Clears the shared drag state so that no dragged file from elsewhere can fill the track menu,
    // which the first test expects to be empty.
    void SetUp() override { MIDIDragState::GetInstance()->ResetMIDIDragContext(); }
    void TearDown() override
    {
        // These settings are globals that outlive the fixture, and the controls write straight to
        // them. gtest runs TearDown even after a failed ASSERT, so a broken test does not leak its
        // values into the next one.
        midi_import_with_cc = 0;
        add_cc_to_track = 1;
        midi_import_trim_silence = 0;
        midi_import_keyswitch_on = 0;
        midi_import_keyswitch_from = 0;
        midi_import_keyswitch_to = 36;
        midi_import_keyswitch_on2 = 0;
        midi_import_keyswitch_from2 = 93;
        midi_import_keyswitch_to2 = 127;
    }
    // The caller owns the returned panel. A null curve list and an empty one are different cases:
    // null reads "Found: none", while an empty list leaves nothing after "Found: ".
    std::unique_ptr<UIElement> Build(MIDICCCurveList* curves)
    {
        return std::unique_ptr<UIElement>(element.BuildMIDIImportWithCCElement(curves));
    }
    PhraseEditorElement2 element{nullptr, 0, 1};
};

TEST_F(ImportPanel, RowsInOrderWithoutACachedSong)
{
    // Has to be set before Build, because the check box takes its state from the setting while the
    // panel is being made.
    midi_import_trim_silence = 1;
    auto panel = Build(nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GroupKind(), VERTICAL);
    EXPECT_EQ(panel->Parent(), nullptr);
    ASSERT_EQ(panel->CountChildren(), 6);
    auto* track = dynamic_cast<UILabelGroup*>(panel->ChildAt(0));
    ASSERT_NE(track, nullptr);
    EXPECT_STREQ(track->Label().String(), "Import track:");
    auto fields = All<UIMenuField>(panel.get());
    ASSERT_EQ(fields.size(), 1u);
    EXPECT_EQ(fields[0]->Menu()->CountItems(), 0) << "no dragged file, no tracks";
    EXPECT_EQ(fields[0]->MenuFlags(), 3u);

    auto boxes = All<UICheckBox>(panel.get());
    std::vector<std::string> labels;
    for (UICheckBox* box : boxes)
        labels.push_back(box->Label().String());
    const std::vector<std::string> want = {"Trim silence", "Import MIDI CC's",
                                           "and display CC lane(s)", "Lower key-switch range:",
                                           "Upper key-switch range:"};
    EXPECT_EQ(labels, want);
    EXPECT_EQ(boxes[0]->State(), 1) << "from midi_import_trim_silence";
    // Tree order gives lower from, lower to, upper from, upper to. The other tests here rely on
    // the same four indices.
    auto notes = All<NoteSelector>(panel.get());
    ASSERT_EQ(notes.size(), 4u);
    // One state for each MIDI note, 0 to 127.
    EXPECT_EQ(notes[0]->CountStates(), 128);
    EXPECT_EQ(notes[1]->GetValue(), 36);
    EXPECT_EQ(notes[2]->GetValue(), 93);
    EXPECT_NE(TextStarting(panel.get(), "['info'] Click outside to finish importing"), nullptr);
}

TEST_F(ImportPanel, NoCurvesDisablesBothCCBoxesEvenWhenImportIsOn)
{
    // Turns the setting on to show that the missing curve list outweighs it: both boxes stay
    // disabled.
    midi_import_with_cc = 1;
    auto panel = Build(nullptr);
    ASSERT_NE(TextStarting(panel.get(), "Found: none"), nullptr);
    EXPECT_FALSE(ButtonLabelled(panel.get(), "Import MIDI CC's")->IsEnabled());
    EXPECT_FALSE(ButtonLabelled(panel.get(), "and display CC lane(s)")->IsEnabled());
}

TEST_F(ImportPanel, FoundTextWrapsAfterTheNameReaching61Characters)
{
    // Forty controllers give enough text for several lines, so there are full lines to measure
    // besides the last one.
    MIDICCCurveList curves;
    std::vector<std::string> names;
    for (int cc = 1; cc <= 40; cc++)
    {
        curves.AddCC(midicc(cc), 1, false, -1);
        names.push_back(GetControllerName(midicc(cc)));
    }
    auto panel = Build(&curves);
    UIString* found = TextStarting(panel.get(), "Found: ");
    ASSERT_NE(found, nullptr);
    // Drops the seven characters of "Found: ", leaving only the names, separators and line breaks.
    const std::string text = std::string(found->Text()).substr(7);
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text.back(), '\n') << "the last line ends with a break";

    // Rejoined, the lines list every name in order; every line but the last
    // is cut right after the name that took it to 61 characters.
    std::vector<std::string> lines;
    // Collects the text before each break and resumes one character after it. Anything behind the
    // final break would be dropped, which is why the text was first checked to end with one.
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(text.substr(start, end - start));
    ASSERT_GT(lines.size(), 2u);
    std::string joined;
    for (const std::string& line : lines)
        joined += line;
    // Names are separated by ", " with none after the last. The breaks come after the separator,
    // so joining the lines without adding anything must give exactly this string.
    std::string want;
    for (size_t i = 0; i < names.size(); i++)
        want += names[i] + (i + 1 < names.size() ? ", " : "");
    EXPECT_EQ(joined, want);
    // Counts the names used up by the lines so far, so that after each line names[next - 1] is the
    // name that ended it.
    size_t next = 0;
    for (size_t l = 0; l + 1 < lines.size(); l++)
    {
        std::string line = lines[l];
        ASSERT_GE(line.size(), 2u);
        EXPECT_EQ(line.substr(line.size() - 2), ", ");
        // The separator is cut off before measuring, since the 61 characters are counted up to the
        // end of the name.
        line.resize(line.size() - 2);
        EXPECT_GE(line.size(), 61u) << l;
        // Without its last name the line was still short.
        size_t count = 0;
        // Each separator left stands between two names, so the line holds count + 1 names. This
        // relies on no controller name containing ", " itself.
        for (size_t at = 0; (at = line.find(", ", at)) != std::string::npos; at += 2)
            count++;
        next += count + 1;
        const std::string& last = names[next - 1];
        // A line with a single name has nothing before it to measure, and the unsigned subtraction
        // below would wrap round to a huge number.
        if (count > 0)
        {
            // Takes off the last name and the separator before it. For example, a line of 70
            // characters ending in a 12-character name was 70 - 12 - 2 = 56 long before that name,
            // still under 61.
            EXPECT_LT(line.size() - last.size() - 2, 61u) << l;
        }
    }
    EXPECT_TRUE(ButtonLabelled(panel.get(), "Import MIDI CC's")->IsEnabled());
    EXPECT_FALSE(ButtonLabelled(panel.get(), "and display CC lane(s)")->IsEnabled())
        << "import is off";

    // An empty list finds nothing but leaves importing possible.
    MIDICCCurveList none;
    auto empty = Build(&none);
    EXPECT_NE(TextStarting(empty.get(), "Found: "), nullptr);
    EXPECT_STREQ(TextStarting(empty.get(), "Found: ")->Text(), "Found: ");
}

TEST_F(ImportPanel, CheckBoxesWriteTheirSettingsAndEnableTheirControls)
{
    MIDICCCurveList curves;
    // One curve is enough to enable the import box. The lanes box also needs import switched on,
    // so it starts disabled.
    curves.AddCC(7, 1, false, -1);
    auto panel = Build(&curves);
    UIButton* import = ButtonLabelled(panel.get(), "Import MIDI CC's");
    UIButton* lanes = ButtonLabelled(panel.get(), "and display CC lane(s)");
    EXPECT_FALSE(lanes->IsEnabled());
    import->SetState(1);
    import->DoPress();
    EXPECT_EQ(midi_import_with_cc, 1);
    EXPECT_TRUE(lanes->IsEnabled());
    // SetState chooses the new state and DoPress runs the box's action, so the setting ends up
    // equal to the state given here. Its value was 1 before, so reading 0 shows that it was
    // written.
    lanes->SetState(0);
    lanes->DoPress();
    EXPECT_EQ(add_cc_to_track, 0);
    import->SetState(0);
    import->DoPress();
    EXPECT_FALSE(lanes->IsEnabled());
    UIButton* trim = ButtonLabelled(panel.get(), "Trim silence");
    trim->SetState(1);
    trim->DoPress();
    EXPECT_EQ(midi_import_trim_silence, 1);

    // Both key-switch boxes are off at this point, so neither pair of note selectors can be used.
    auto notes = All<NoteSelector>(panel.get());
    for (NoteSelector* n : notes)
        EXPECT_FALSE(n->IsEnabled());
    // Ticking the upper box must enable only its own pair, selectors 2 and 3, and leave the lower
    // pair disabled.
    UIButton* upper = ButtonLabelled(panel.get(), "Upper key-switch range:");
    upper->SetState(1);
    upper->DoPress();
    EXPECT_EQ(midi_import_keyswitch_on2, 1);
    EXPECT_FALSE(notes[0]->IsEnabled());
    EXPECT_FALSE(notes[1]->IsEnabled());
    EXPECT_TRUE(notes[2]->IsEnabled());
    EXPECT_TRUE(notes[3]->IsEnabled());
}

TEST_F(ImportPanel, RangeEndsNeverCross)
{
    auto panel = Build(nullptr);
    auto notes = All<NoteSelector>(panel.get());
    ASSERT_EQ(notes.size(), 4u);
    // A user's choice: the selector's variable is written, then on_change.
    struct Case
    {
        int selector; // 0, 1 lower range from, to; 2, 3 the upper range's
        short from, to, chosen;
        short wantFrom, wantTo;
    };
    const Case cases[] = {
        {0, 30, 36, 50, 36, 36},  // lowest above highest: back to the highest
        {1, 30, 36, 10, 30, 30},  // highest below lowest: up to the lowest
        {0, 20, 36, 21, 21, 36},  // inside the range: kept
        {1, 20, 36, 20, 20, 20},  // equal ends are allowed
        {2, 93, 127, 127, 127, 127},
        {3, 93, 100, 0, 93, 93},
    };
    for (const Case& c : cases)
    {
        int16_t* from = c.selector < 2 ? &midi_import_keyswitch_from : &midi_import_keyswitch_from2;
        int16_t* to = c.selector < 2 ? &midi_import_keyswitch_to : &midi_import_keyswitch_to2;
        // Clearing or setting the lowest bit finds both ends of the pair: selector 3 gives 2 and
        // 3, selector 0 gives 0 and 1. Neither call is followed by on_change, so the starting
        // range goes in uncorrected.
        notes[c.selector & ~1]->SetValue(c.from);
        notes[c.selector | 1]->SetValue(c.to);
        NoteSelector* chosen = notes[c.selector];
        chosen->SetValue(c.chosen);
        // The correction happens here. In the first case from has just become 50 with to at 36,
        // and the handler pulls from back to 36. Only the end that was chosen moves; the other
        // keeps its value.
        chosen->on_change(chosen);
        EXPECT_EQ(*from, c.wantFrom) << c.selector << " " << c.chosen;
        EXPECT_EQ(*to, c.wantTo) << c.selector << " " << c.chosen;
        // Odd selectors hold the upper end of a range and even ones the lower end.
        EXPECT_EQ(chosen->GetValue(), c.selector % 2 ? c.wantTo : c.wantFrom)
            << "the selector shows the corrected note";
    }
}

// ---- auto-regeneration ----

struct RegenerationControls
{
    // These pointers are borrowed from the fixture's panel and go stale when it is replaced or
    // reset. They stay null when Open does not find the expected layout, which the tests check
    // before using them.
    UIUniversalController* enabled = nullptr;
    UIUniversalController* when = nullptr;
    UIUniversalController* what = nullptr;
    UIValueSelector<int>* every = nullptr;
    UIValueSelector<int>* initial = nullptr;
    UIValueSelector<int>* past = nullptr;
    UIString* counter = nullptr;
};

class RegenerationPanel : public ::testing::Test
{
protected:
    RegenerationControls Open(PhraseInstance* phrase)
    {
        // Replaces the panel of an earlier call and deletes it, so controls returned by that call
        // must not be used any more.
        panel.reset(element.PrepareAutoGenerationOptions(phrase));
        RegenerationControls c;
        // A fatal ASSERT can only be used in a function returning void. Open returns a value, so
        // it records the failure and then tests the same condition again to leave early.
        EXPECT_NE(panel, nullptr);
        if (panel == nullptr)
            return c;
        auto controllers = All<UIUniversalController>(panel.get());
        auto selectors = All<UIValueSelector<int>>(panel.get());
        EXPECT_EQ(controllers.size(), 3u);
        EXPECT_EQ(selectors.size(), 3u);
        if (controllers.size() != 3 || selectors.size() != 3)
            return c;
        // Roles are given purely by position in the tree, so reordering rows in the panel would
        // silently swap controls unless this list changes too.
        c = {controllers[0], controllers[1], controllers[2], selectors[0], selectors[1],
             selectors[2], nullptr};
        auto labels = All<UILabelGroup>(panel.get());
        EXPECT_EQ(labels.size(), 7u);
        // The counter is the first string inside the fourth labelled row. It is filled in last, so
        // a non-null counter also means that the six controls were found.
        if (labels.size() == 7)
            if (auto* row = labels[3]->ChildAt(0))
                c.counter = All<UIString>(row).empty() ? nullptr : All<UIString>(row)[0];
        return c;
    }
    PhraseEditorElement2 element{nullptr, 0, 1};
    // Declared after element and therefore destroyed before it, so the panel does not outlive the
    // object that built it.
    std::unique_ptr<UIElement> panel;
};

TEST_F(RegenerationPanel, ShowsTheWord)
{
    struct Case
    {
        uint32_t word;
        int enabled, when, what, every, initial, past;
        const char* counter;
    };
    // Bit 0 is when, bits 1-2 what, 3-6 past, 7 enabled, 8-15 initial, 16-23 every less one, 24-31
    // the counter. In 0x0A04032B the low byte 0x2B gives when 1, what 1, past 5 and enabled 0;
    // then 0x03 is initial 3, 0x04 is every 5 and 0x0A is counter 10. In the all-ones word, every
    // and initial are shown as 100 although 255 is stored.
    const Case cases[] = {
        {0x00000000u, 0, 0, 2, 1, 0, 0, "0"},
        {0x0A04032Bu, 0, 1, 1, 5, 3, 5, "10"},  // stored 1: Shape
        {0x00000004u, 0, 0, 0, 1, 0, 0, "0"},   // stored 2: Rhythm
        {0x00000006u, 0, 0, 2, 1, 0, 0, "0"},   // stored 3 reads as Both
        {0xFFFFFFFFu, 1, 1, 2, 100, 100, 15, "255"},
    };
    for (const Case& k : cases)
    {
        PhraseInstance phrase(nullptr);
        phrase.flags = k.word;
        RegenerationControls c = Open(&phrase);
        ASSERT_NE(c.counter, nullptr);
        EXPECT_EQ(c.enabled->GetValue(), k.enabled) << std::hex << k.word;
        EXPECT_EQ(c.when->GetValue(), k.when) << std::hex << k.word;
        EXPECT_EQ(c.every->value, k.every) << std::hex << k.word;
        EXPECT_EQ(c.initial->value, k.initial) << std::hex << k.word;
        EXPECT_EQ(c.past->value, k.past) << std::hex << k.word;
        EXPECT_STREQ(c.counter->Text(), k.counter) << std::hex << k.word;
        EXPECT_EQ(c.what->GetValue(), k.what) << std::hex << k.word;
        // This matters most for the words holding out-of-range values: showing 100 for a stored
        // 255 must not write the limited value back.
        EXPECT_EQ(phrase.flags, k.word) << "building writes nothing";
    }
}

TEST_F(RegenerationPanel, EachControlWritesOnlyItsOwnBits)
{
    struct Case
    {
        const char* control;
        int value;
        uint32_t mask;   // the control's bits
        uint32_t bits;   // what it writes there
    };
    const Case cases[] = {
        {"enabled", 0, 0x80u, 0x00u},
        {"enabled", 1, 0x80u, 0x80u},
        {"when", 1, 0x01u, 0x01u},
        {"when", 0, 0x01u, 0x00u},
        {"what", 0, 0x06u, 0x04u},  // Rhythm writes 2
        {"what", 1, 0x06u, 0x02u},  // Shape writes 1
        {"what", 2, 0x06u, 0x00u},  // Both writes 0
        {"every", 1, 0x00FF0000u, 0x00000000u},
        {"every", 100, 0x00FF0000u, 0x00630000u},
        {"initial", 100, 0x0000FF00u, 0x00006400u},
        {"initial", 0, 0x0000FF00u, 0x00000000u},
        {"past", 15, 0x78u, 0x78u},
        {"past", 0, 0x78u, 0x00u},
    };
    // Starting from all bits clear, all set and two mixed patterns exposes a control that clears
    // or sets bits belonging to a neighbour.
    for (uint32_t start : {0x00000000u, 0xFFFFFFFFu, 0x87u, 0x5A5A5A5Au})
        for (const Case& k : cases)
        {
            PhraseInstance phrase(nullptr);
            phrase.flags = start;
            RegenerationControls c = Open(&phrase);
            ASSERT_NE(c.past, nullptr);
            const std::string name = k.control;
            // Exactly one of controller and selector is non-null for each name in the table, and
            // the branch below depends on that.
            UIUniversalController* controller = name == "enabled" ? c.enabled
                                                : name == "when"  ? c.when
                                                : name == "what"  ? c.what
                                                                  : nullptr;
            UIValueSelector<int>* selector = name == "every"     ? c.every
                                             : name == "initial" ? c.initial
                                             : name == "past"    ? c.past
                                                                 : nullptr;
            if (controller != nullptr)
            {
                controller->SetValue(k.value);
                controller->on_change(controller, 0);
            }
            else
            {
                selector->SetValue(k.value);
                selector->on_change(selector);
            }
            // For example, setting every to 100 on 0x5A5A5A5A clears the third byte, giving
            // 0x5A005A5A, and then stores 99 as 0x63, giving 0x5A635A5A.
            EXPECT_EQ(phrase.flags, (start & ~k.mask) | k.bits)
                << std::hex << start << " " << name << " " << std::dec << k.value;
        }
}

TEST_F(RegenerationPanel, ResetCopiesTheInitialCounter)
{
    PhraseInstance phrase(nullptr);
    phrase.flags = 0x2A000580u; // current 42, initial 5, on
    RegenerationControls c = Open(&phrase);
    ASSERT_NE(c.counter, nullptr);
    EXPECT_STREQ(c.counter->Text(), "42");
    // Copies bits 8-15 into the top byte, so 0x2A becomes 0x05, and refreshes the shown counter.
    // The enabled bit and the initial value stay as they were.
    ButtonLabelled(panel.get(), "Reset")->DoPress();
    EXPECT_EQ(phrase.flags, 0x05000580u);
    EXPECT_STREQ(c.counter->Text(), "5");

    // Off any song the song-wide buttons do nothing.
    phrase.flags = 0x2A000580u;
    ButtonLabelled(panel.get(), "['warn'] Reset All")->DoPress();
    ButtonLabelled(panel.get(), "['warn'] Disable All")->DoPress();
    EXPECT_EQ(phrase.flags, 0x2A000580u);
    EXPECT_EQ(c.enabled->GetValue(), 1);
}

TEST_F(RegenerationPanel, SongWideButtonsActOnEveryPhraseOfTheSong)
{
    Song song;
    if (SongFragment* top = song.TopFragment())
        top->length = 1 << 20;
    Track* tracks[2] = {new Track(kTrackInstrument, 1, nullptr, &song, false),
                        new Track(kTrackInstrument, 2, nullptr, &song, false)};
    for (Track* track : tracks)
        song.AddTrack(track);
    const uint32_t words[3] = {0x11000380u, 0x22000780u, 0xFFFFFFFFu};
    PhraseInstance* phrases[3] = {};
    for (int i = 0; i < 3; i++)
    {
        phrases[i] = new PhraseInstance(nullptr);
        // i / 2 puts the first two phrases on the first track and the third on the second, at
        // positions 0, 1024 and 2048, so the buttons have to reach across tracks.
        ASSERT_TRUE(tracks[i / 2]->AddPhrase(phrases[i], i * 1024));
        // Written after AddPhrase, so the test starts from exactly these words whatever adding a
        // phrase does to them.
        phrases[i]->flags = words[i];
    }

    // Opened on the middle phrase, so changes to the other two can only come from walking the
    // song.
    RegenerationControls c = Open(phrases[1]);
    ASSERT_NE(c.counter, nullptr);
    ButtonLabelled(panel.get(), "['warn'] Reset All")->DoPress();
    EXPECT_EQ(phrases[0]->flags, 0x03000380u);
    EXPECT_EQ(phrases[1]->flags, 0x07000780u);
    // The initial byte is copied as stored, 255, and not as the 100 that its selector shows, so
    // this word does not change.
    EXPECT_EQ(phrases[2]->flags, 0xFFFFFFFFu);
    EXPECT_STREQ(c.counter->Text(), "7");

    // Only bit 7 is cleared: 0x380 becomes 0x300, and the counters that were just reset are kept.
    ButtonLabelled(panel.get(), "['warn'] Disable All")->DoPress();
    EXPECT_EQ(phrases[0]->flags, 0x03000300u);
    EXPECT_EQ(phrases[1]->flags, 0x07000700u);
    EXPECT_EQ(phrases[2]->flags, 0xFFFFFF7Fu);
    EXPECT_EQ(c.enabled->GetValue(), 0) << "the panel's own switch follows";
    // The panel belongs to the fixture and would outlive the local song. Dropping it here destroys
    // it while the song and its phrases still exist.
    panel.reset();
}
} // namespace
