// The section context menu and the generation settings panel on small
// hand-made melodies through a recording port: which entries each kind of
// section shows, what the entries do to the model, the split bounds, the
// zoom bits, the mutate buttons against the options' own Mutate, and
// entries and buttons that outlive their section.
#include "MelodyEditorContext.h"

#include "../../RenderingKit/TextTestSupport.h"
#include "../X11KeyNames.h"
#include "Context.h"
#include "MelodyEditorPanelPort.h"
#include "MenuModel.h"
#include "NoteList.h"
#include "PFontEngine.h"
#include "PModifiers.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "RenewInPlace.h"
#include "UIButton.h"
#include "UIPopUp.h"
#include "UIString.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace
{

using Section = MelodyEditorContext::Section;
using Strings = std::vector<std::string>;

// Stands in for the editor's panel. A test sets the time pointer through the pointer field, and a
// panel opened by a menu entry stays reachable after the entry has run.
class MenuPort : public RecordingPort
{
public:
    bool HasTimeline() override { return true; }
    int TimelinePosition() override { return pointer; }
    void OpenAnchoredModalLayer(UIElement* content, const PRect& anchor, int side) override
    {
        // The anchor's width is recorded as a and the side as b, which the settings panel test
        // reads back as 40 and 0.
        Note("OpenAnchoredModalLayer", static_cast<int64_t>(anchor.Width()), side, nullptr);
        // The port takes ownership of the content, so opening a second panel destroys the first
        // one.
        panel.reset(content);
    }
    int pointer = 0;
    std::unique_ptr<UIElement> panel;
};

// One section in short form, in the order motive, rhythm, length. Motive and rhythm are letter
// numbers counted from 1, so {2, 3, 1024} has motive 'B' and rhythm 'C'; 0 for both is a muted
// section.
struct Part
{
    int motive;
    int rhythm;
    int length;
};

class ContextMenuTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        context = std::make_unique<MelodyEditorContext>(&root, &players);
        context->SetPanelPort(&port);
        // A plain pointer that is used throughout but never deleted here.
        model = context->Model();
        // A fatal failure in SetUp keeps the test body from running, so the tests can use model
        // without checking it again.
        ASSERT_NE(model, nullptr);
    }
    void TearDown() override
    {
        // The panel was built by the context, so it goes while the context still exists. The font
        // engine is released after both.
        port.panel.reset();
        context.reset();
        PFontEngine::Release();
        // The modifier state lives outside the fixture. Without this, the Control bit set by two
        // of the tests would carry over into the next one.
        p_set_modifiers(0);
    }

    // letterCount letters of two notes each, then the sections.
    void SetMelody(int letterCount, const std::vector<Part>& parts)
    {
        // The new letters and sections are made before the old ones go, so
        // that none takes the address of one it replaces: a test of a gone
        // section must not find a new one in its place.
        std::vector<NoteListWithOptions*> letters;
        for (int n = 1; n <= letterCount; ++n)
        {
            // Letter n gets the pitches 60 + n and 61 + n, so letter 1 has 61 and 62, letter 2 has
            // 62 and 63, and no two letters hold the same notes. The two notes lie end to end and
            // cover positions 0 to 512.
            auto* letter = new NoteListWithOptions(new NoteList(1024));
            for (int i = 0; i < 2; ++i)
            {
                BasicNote note;
                note.position = i * 256;
                note.length = 256;
                note.note = 60 + n + i;
                note.velocity = 1.0f;
                letter->notes->notes.AddItem(note);
            }
            letters.push_back(letter);
        }
        std::vector<Section*> sections;
        for (const Part& part : parts)
        {
            auto* s = new Section();
            s->motive = part.motive;
            s->rhythm = part.rhythm;
            s->length = part.length;
            sections.push_back(s);
        }
        model->sections.MakeEmpty();
        model->letters.MakeEmpty();
        // Cleared so that it cannot keep pointing at one of the sections just dropped.
        model->active_section = nullptr;
        model->signature = Signature{4, 4};
        for (NoteListWithOptions* letter : letters)
            model->letters.AddItem(letter);
        for (Section* s : sections)
            model->sections.AddItem(s);
        // History and recorded calls both start afresh here, so the counts a test reads cover only
        // what happened after its latest SetMelody.
        context->ResetHistory();
        port.Clear();
    }
    Section* At(int index) { return model->sections.ItemAt(index); }

    // Flattens a freshly built menu into its labels, with "-" for a separator, so that a test can
    // compare entries and order in one go. It also checks on the way that no entry is marked.
    Strings Labels(Section* section)
    {
        std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
        Strings out;
        for (int i = 0; i < menu->Model()->CountItems(); ++i)
        {
            const MenuEntry* e = menu->Model()->ItemAt(i);
            EXPECT_FALSE(e->IsMarked());
            out.push_back(e->IsSeparator() ? "-" : e->Label().String());
        }
        return out;
    }
    // Runs the entry labelled label of a freshly built menu.
    void Choose(Section* section, const char* label)
    {
        std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(section));
        MenuEntry* entry = menu->Model()->FindItem(label);
        // The assertion leaves only this helper. The calling test carries on after a missing label
        // and may report further failures.
        ASSERT_NE(entry, nullptr) << label;
        // Invoke must return true even where the entry ends up changing nothing, as with a split
        // whose time pointer lies outside the section.
        EXPECT_TRUE(entry->Invoke());
    }
    std::vector<int> Lengths()
    {
        std::vector<int> out;
        for (int i = 0; i < model->CountSections(); ++i)
            out.push_back(At(i)->length);
        return out;
    }
    size_t Count(const char* call) { return port.CallsNamed(call).size(); }

    // The context is given the addresses of root, players and port. They are declared before it
    // and so outlive it, even without the reset in TearDown.
    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    MenuPort port;
    std::unique_ptr<MelodyEditorContext> context;
    MelodyEditorSettings* model = nullptr;
};

// Searches depth first and returns the first button with exactly this label, or null if there is
// none. A null element is accepted and counts as not found.
UIButton* FindButton(UIElement* element, const char* label)
{
    if (element == nullptr)
        return nullptr;
    if (auto* b = dynamic_cast<UIButton*>(element); b != nullptr && b->Label() == label)
        return b;
    for (int i = 0; i < element->CountChildren(); ++i)
        if (UIButton* b = FindButton(element->ChildAt(i), label))
            return b;
    return nullptr;
}

// A press and release of the mouse buttons in the middle of the button.
void Press(UIButton* button, int buttons)
{
    // The fixed size makes the offset of 10 fall inside the button whatever size the layout gave
    // it. The buttons value is 1 for left and 2 for right; the button must not be null.
    button->ResizeTo(20, 20, false);
    const PPoint middle(button->Frame().left + 10, button->Frame().top + 10);
    button->MouseDown(middle, buttons, 1, 0);
    button->MouseUp(middle);
}

void CollectTexts(UIElement* element, Strings& out)
{
    if (auto* s = dynamic_cast<UIString*>(element))
        out.push_back(s->Text());
    // The null check sits in the loop condition because the cast above already copes with a null
    // element. Texts are appended parent first, then children in order.
    for (int i = 0; element != nullptr && i < element->CountChildren(); ++i)
        CollectTexts(element->ChildAt(i), out);
}

// Compares exactly, without tolerance, which works because the tests compare copies that went
// through the same arithmetic. The seed and working fields are not compared, so options differing
// only in those count as the same.
bool SameMelodyOptions(const MelodyOptions& a, const MelodyOptions& b)
{
    return a.steps_leaps == b.steps_leaps && a.after_leap == b.after_leap &&
           a.repetition == b.repetition && a.returning == b.returning &&
           a.lowest_note == b.lowest_note && a.highest_note == b.highest_note &&
           a.start_notes == b.start_notes &&
           std::memcmp(a.leap_up_weights, b.leap_up_weights, sizeof a.leap_up_weights) == 0 &&
           std::memcmp(a.scale_note_weights, b.scale_note_weights,
                       sizeof a.scale_note_weights) == 0;
}

} // namespace

TEST_F(ContextMenuTest, EntriesFollowTheKindOfSection)
{
    SetMelody(3, {{1, 1, 1024}, {2, 3, 1024}, {0, 0, 512}, {1, 1, 512}});
    const Strings tail = {"-", "Remove Selected Notes", "Remove Section"};
    // The rows differ by condition. Equal motive and rhythm bring in the render and remove-unused
    // entries, and also the combined generate entry unless muted. A muted section loses the
    // settings, generate, mute and clone entries, and the last section loses gluing.
    struct Row
    {
        const char* name;
        int index;
        Strings expected;
    } rows[] = {
        {"motive = rhythm",
         0,
         {"Generation Settings...", "Generate New Motive For 'A'", "Generate New Rhythm For 'A'",
          "Generate New Motive And Rhythm For 'A'", "Reset Variations",
          "Render Motive With Variations", "Remove Unused Motives", "-", "Remove Selected Notes",
          "Remove Section", "Mute Section", "Clone Motive", "Duplicate Section",
          "Duplicate Melody", "Split Section At Playback Position", "Glue Section With Next"}},
        {"motive 2, rhythm 3",
         1,
         {"Generation Settings...", "Generate New Motive For 'B'", "Generate New Rhythm For 'C'",
          "Reset Variations", "-", "Remove Selected Notes", "Remove Section", "Mute Section",
          "Clone Motive", "Duplicate Section", "Duplicate Melody",
          "Split Section At Playback Position", "Glue Section With Next"}},
        {"muted",
         2,
         {"Reset Variations", "Render Motive With Variations", "Remove Unused Motives", "-",
          "Remove Selected Notes", "Remove Section", "Duplicate Section", "Duplicate Melody",
          "Split Section At Playback Position", "Glue Section With Next"}},
        {"last section",
         3,
         {"Generation Settings...", "Generate New Motive For 'A'", "Generate New Rhythm For 'A'",
          "Generate New Motive And Rhythm For 'A'", "Reset Variations",
          "Render Motive With Variations", "Remove Unused Motives", "-", "Remove Selected Notes",
          "Remove Section", "Mute Section", "Clone Motive", "Duplicate Section",
          "Duplicate Melody", "Split Section At Playback Position"}},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Labels(At(row.index)), row.expected);
    }
    // A melody of one section never offers gluing.
    SetMelody(1, {{1, 1, 1024}});
    // The only section is also the last one, so it has no next section to glue to.
    const Strings one = Labels(At(0));
    EXPECT_EQ(std::count(one.begin(), one.end(), "Glue Section With Next"), 0);
}

TEST_F(ContextMenuTest, MuteAndResetChangeOnlyWhatTheySay)
{
    SetMelody(2, {{1, 1, 1024}, {2, 2, 768}});
    Section* s = At(1);
    // Each value differs from the one a reset restores, for example contour 0.5 against 1.0 and
    // caesura_kind 3 against 1, so a field the reset forgets shows up below.
    s->shift = 3;
    s->transpose = -2;
    s->mirror = 1;
    s->contour = 0.5f;
    s->caesura_start = 100;
    s->caesura_end = 200;
    s->caesura_kind = 3;
    Choose(s, "Reset Variations");
    // Letters and length are not variations and must survive the reset.
    EXPECT_EQ(s->motive, 2);
    EXPECT_EQ(s->rhythm, 2);
    EXPECT_EQ(s->length, 768);
    EXPECT_EQ(s->shift, 0);
    EXPECT_EQ(s->transpose, 0);
    EXPECT_EQ(s->mirror, 0);
    EXPECT_FLOAT_EQ(s->contour, 1.0f);
    EXPECT_EQ(s->caesura_start, -1);
    EXPECT_EQ(s->caesura_end, -1);
    EXPECT_EQ(s->caesura_kind, 1);

    // Read after the reset, so that only history added by muting can satisfy the check below.
    const int before = context->HistoryCount();
    Choose(s, "Mute Section");
    EXPECT_EQ(s->motive, 0);
    EXPECT_EQ(s->rhythm, 0);
    EXPECT_GT(context->HistoryCount(), before);
    // The menu is built again from the same section, which now has to be treated as muted.
    const Strings after = Labels(s);
    for (const char* gone : {"Generation Settings...", "Mute Section", "Clone Motive"})
        EXPECT_EQ(std::count(after.begin(), after.end(), gone), 0) << gone;
}

TEST_F(ContextMenuTest, SplitAtTheTimePointerOnlyInsideTheSection)
{
    port.inWindow = true;
    SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
    // Section 1 covers 1024 to 2048. The values are its two edges, a point past the end of the
    // melody and one in the section before. None may split it or show an error, so one melody
    // serves all four rounds.
    for (int pointer : {1024, 2048, 3000, 0})
    {
        SCOPED_TRACE(pointer);
        port.pointer = pointer;
        Choose(At(1), "Split Section At Playback Position");
        EXPECT_EQ(Lengths(), (std::vector<int>{1024, 1024}));
        EXPECT_EQ(Count("AnimatedError"), 0u);
    }
    port.pointer = 1536;
    Choose(At(1), "Split Section At Playback Position");
    // The pointer is 1536 - 1024 = 512 into the section, which leaves 512 on either side.
    EXPECT_EQ(Lengths(), (std::vector<int>{1024, 512, 512}));

    // All eight letters in use: refused with the message, melody unchanged.
    SetMelody(8, {{1, 1, 1024}, {2, 2, 1024}, {3, 3, 256}, {4, 4, 256}, {5, 5, 256},
                  {6, 6, 256}, {7, 7, 256}, {8, 8, 256}});
    // This position lies well inside section 1, so the refusal can only come from the lack of a
    // free motive.
    port.pointer = 1536;
    Choose(At(1), "Split Section At Playback Position");
    EXPECT_EQ(model->CountSections(), 8);
    const auto errors = port.CallsNamed("AnimatedError");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].text, "Could not split. All 8 motives are used.");
}

TEST_F(ContextMenuTest, ZoomBitsOneForDuplicateTwoForRemove)
{
    // In binary 13 is 1101, with bit one set and bit two clear, so only duplicating zooms. The
    // value 2 is the reverse, so only removing zooms. The further bits in 13 must not matter to
    // either entry.
    struct Row
    {
        int zoom;
        const char* entry;
        size_t zooms;
        int sections;
    } rows[] = {
        {13, "Remove Section", 0, 1},
        {13, "Duplicate Section", 1, 3},
        {2, "Remove Section", 1, 1},
        {2, "Duplicate Section", 0, 3},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(std::string(row.entry) + " " + std::to_string(row.zoom));
        // A new melody for each row also clears the recorded calls, so zooms is the count for that
        // row alone.
        SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
        context->zoomOutAuto = row.zoom;
        Choose(At(0), row.entry);
        EXPECT_EQ(Count("ZoomOutAll"), row.zooms);
        // The entry must do its work whether or not it zooms: two sections become one or three.
        EXPECT_EQ(model->CountSections(), row.sections);
    }
}

TEST_F(ContextMenuTest, EntriesOfAGoneSectionDoNothing)
{
    SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
    std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(At(1)));
    // The melody is replaced while the menu is open (undo, a preset, the
    // host's state): the section the entries hold is freed.
    SetMelody(2, {{1, 1, 512}, {2, 2, 512}});
    // This falls inside the new second section, which covers 512 to 1024. A split wrongly applied
    // to that section would therefore give a third length.
    port.pointer = 700;
    for (int i = 0; i < menu->Model()->CountItems(); ++i)
    {
        MenuEntry* e = menu->Model()->ItemAt(i);
        if (!e->IsSeparator() && e->Label() != "Remove Selected Notes" &&
            e->Label() != "Duplicate Melody")
            e->Invoke();
    }
    EXPECT_EQ(model->CountSections(), 2);
    EXPECT_EQ(Lengths(), (std::vector<int>{512, 512}));
    // Muting the replacement would have set its motive to 0, which the count and lengths alone
    // would not reveal.
    EXPECT_EQ(At(1)->motive, 2);
    EXPECT_EQ(Count("OpenAnchoredModalLayer"), 0u);
}

TEST_F(ContextMenuTest, GenerationSettingsPanelHeadersAndMutation)
{
    // Motive and rhythm use different letters, so a panel that took both from one letter would
    // show a wrong header or change the wrong options.
    SetMelody(3, {{2, 3, 1024}});
    Choose(At(0), "Generation Settings...");
    const auto opened = port.CallsNamed("OpenAnchoredModalLayer");
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].a, 40); // the header rectangle's fallback
    EXPECT_EQ(opened[0].b, 0);  // opens to the right
    ASSERT_NE(port.panel, nullptr);

    Strings texts;
    CollectTexts(port.panel.get(), texts);
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Rhythm 'C'"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Motive 'B'"), texts.end());
    for (const char* label : {"Generate Rhythm", "Mutate Rhythm", "Generate Melody", "Mutate Melody"})
    {
        UIButton* b = FindButton(port.panel.get(), label);
        ASSERT_NE(b, nullptr) << label;
        // The flag does not stop a right press from reaching the handler: the loop below presses
        // "Mutate Melody" with the right button and expects the full amount.
        EXPECT_NE(b->Behaviour() & kButtonRightButtonIgnored, 0) << label;
    }

    // A right press draws with amount 1.0, a left one moves by 0.3: the
    // same as the options' own Mutate from the same state.
    model->GetOptions(2)->melody_options.working = model->GetOptions(2)->melody_options.seed;
    // GetOptions takes the letter number. The rhythm side of the panel works on letter 3, the
    // section's rhythm, and the melody side on letter 2.
    model->GetOptions(3)->rhythm_options.working = model->GetOptions(3)->rhythm_options.seed;
    for (int buttons : {2, 1})
    {
        SCOPED_TRACE(buttons);
        MelodyOptions& live = model->GetOptions(2)->melody_options;
        // The copy must be taken before the press. It carries the same seed and working values as
        // the live options, so both Mutate calls start alike. The second round continues from what
        // the first one left.
        MelodyOptions expected = live;
        expected.Mutate(buttons == 2 ? 1.0f : 0.3f);
        Press(FindButton(port.panel.get(), "Mutate Melody"), buttons);
        EXPECT_TRUE(SameMelodyOptions(live, expected));
        // Guards against a comparison that would hold for any two letters.
        EXPECT_FALSE(SameMelodyOptions(live, model->GetOptions(3)->melody_options));
    }
    RhythmOptions rhythmExpected = model->GetOptions(3)->rhythm_options;
    rhythmExpected.Mutate(0.3f);
    Press(FindButton(port.panel.get(), "Mutate Rhythm"), 1);
    EXPECT_FLOAT_EQ(model->GetOptions(3)->rhythm_options.density, rhythmExpected.density);
    EXPECT_FLOAT_EQ(model->GetOptions(3)->rhythm_options.randomness, rhythmExpected.randomness);
}

// Both generate buttons regenerate motive and rhythm while the Control bit
// is held: their help names the X11 key that sets it.
TEST_F(ContextMenuTest, GenerateHelpNamesTheX11KeyTheButtonsRead)
{
    SetMelody(2, {{1, 2, 1024}});
    // Built directly and not through the port, so the test owns the panel itself.
    std::unique_ptr<UIElement> panel(context->PrepareSegmentOptionsMenu(At(0)));
    const std::string expected =
        keynames::X11KeyFor(kModifierControl) + "+click to regenerate motive and rhythm.";
    for (const char* label : {"Generate Rhythm", "Generate Melody"})
    {
        UIButton* button = FindButton(panel.get(), label);
        ASSERT_NE(button, nullptr) << label;
        // A std::string must not be made from a null pointer, so missing help becomes an empty
        // text and fails the search below.
        const std::string help = button->HelpText() != nullptr ? button->HelpText() : "";
        const size_t at = help.find(expected);
        EXPECT_NE(at, std::string::npos) << help;
        // The only key the help may name is the one at the start of the expected phrase. A key
        // named at another position fails, even when the phrase itself is present.
        for (const auto& [where, phrase] : keynames::NamedKeys(help))
            EXPECT_EQ(where, at) << phrase << " in\n" << help;
    }
}

TEST_F(ContextMenuTest, PanelButtonsOfAGoneSectionCloseThePanel)
{
    SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
    std::unique_ptr<UIElement> panel(context->PrepareSegmentOptionsMenu(At(1)));
    // The new melody has the same values as the old one, so the panel's section differs from its
    // replacement only in identity.
    SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
    const MelodyOptions before = model->GetOptions(2)->melody_options;
    // With Control held, a generate button that still acted would regenerate motive and rhythm
    // together, and the right button asks for the largest mutation. The presses thus try the
    // widest changes.
    p_set_modifiers(kModifierControl);
    for (const char* label : {"Generate Rhythm", "Mutate Rhythm", "Generate Melody", "Mutate Melody"})
        Press(FindButton(panel.get(), label), 2);
    // One close for each of the four presses. The test owns the panel, so it is still there for
    // the next button after a close was recorded.
    EXPECT_EQ(Count("CloseTopModalLayer"), 4u);
    EXPECT_TRUE(SameMelodyOptions(model->GetOptions(2)->melody_options, before));
}

TEST_F(ContextMenuTest, MenuAndPanelIgnoreANewSectionAtTheOldAddress)
{
    SetMelody(2, {{1, 1, 1024}, {2, 2, 1024}});
    // Menu and panel are both built before the section is renewed, so both refer to the old one.
    std::unique_ptr<UIPopUp> menu(context->BuildContextMenuForSegment(At(1)));
    std::unique_ptr<UIElement> panel(context->PrepareSegmentOptionsMenu(At(1)));
    // Undo put the same section back, as a new one in the freed storage.
    Section* renewed = RenewInPlace(At(1));
    // The test rests on this: with equal addresses, comparing pointers cannot tell the new section
    // from the old, so entries and buttons need some other way to notice.
    ASSERT_EQ(renewed, At(1));
    const MelodyOptions melodyBefore = model->GetOptions(2)->melody_options;
    const float densityBefore = model->GetOptions(2)->rhythm_options.density;
    // Inside section 1, so a split that went through would give 476 and 548 in place of 1024.
    port.pointer = 1500;

    // Every entry except the separators is run here, including the two that the test with the
    // replaced melody leaves out.
    for (int i = 0; i < menu->Model()->CountItems(); ++i)
        if (MenuEntry* e = menu->Model()->ItemAt(i); !e->IsSeparator())
            e->Invoke();
    // Fatal, because the lines below read section 1 and need it to be there.
    ASSERT_EQ(Lengths(), (std::vector<int>{1024, 1024}));
    EXPECT_EQ(At(1)->motive, 2);
    EXPECT_EQ(At(1)->rhythm, 2);
    // A history step would count as a change even if the melody looked the same afterwards.
    EXPECT_EQ(context->HistoryCount(), 0);
    EXPECT_EQ(Count("OpenAnchoredModalLayer"), 0u);

    // Each panel button closes the panel and changes nothing.
    p_set_modifiers(kModifierControl);
    for (const char* label : {"Generate Rhythm", "Mutate Rhythm", "Generate Melody", "Mutate Melody"})
        Press(FindButton(panel.get(), label), 2);
    EXPECT_EQ(Count("CloseTopModalLayer"), 4u);
    EXPECT_TRUE(SameMelodyOptions(model->GetOptions(2)->melody_options, melodyBefore));
    // Compared exactly, since an untouched value needs no tolerance.
    EXPECT_EQ(model->GetOptions(2)->rhythm_options.density, densityBefore);
    EXPECT_EQ(context->HistoryCount(), 0);
}
