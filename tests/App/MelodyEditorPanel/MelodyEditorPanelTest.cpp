// The Melody Editor panel: its tree at a fixed size against a golden text,
// the toolbar's starting states, the phrase editor's settings and regions,
// the zoom hook against a Python model, sizes no host should give; and the
// editor window's half: tabs, layer groups, focus, colours and the theme.
#include "MelodyEditorPanel.h"
#include "EditorWindowRig.h"

#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "PApplication.h"
#include "PBufferWindow.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "RTSongRendererHandler.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIChordsHeader.h"
#include "UIColorManager.h"
#include "UIMelodyEditorHeader.h"
#include "UIScaleController2.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UISignatureController.h"
#include "UITabGroup.h"
#include "UITempoController2.h"
#include "UITimelineView.h"
#include "UIUniversalController2T.h"
#include "UIValueSelector.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cxxabi.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <typeinfo>
#include <vector>

#ifndef CANTIVO_PANEL_TEST_DATA
#define CANTIVO_PANEL_TEST_DATA "tests/App/MelodyEditorPanel/data"
#endif

namespace
{

const std::string kData = CANTIVO_PANEL_TEST_DATA;

// A context under "app" with its panel built (no editor, no window).
struct PanelRig
{
    PanelRig() : PanelRig([](MelodyEditorContext&) {}) {}
    template <class Prepare> explicit PanelRig(Prepare prepare)
    {
        context = std::make_unique<MelodyEditorContext>(&app, &players);
        prepare(*context);
        root = context->CreatePanel(nullptr);
        panel = static_cast<MelodyEditorPanel*>(context->PanelPort());
    }
    ~PanelRig()
    {
        delete root;
        context.reset();
    }
    Context app{nullptr, "app"};
    RTSongRendererHandler players;
    std::unique_ptr<MelodyEditorContext> context;
    UIElement* root = nullptr;
    MelodyEditorPanel* panel = nullptr;
};

std::string ClassName(const UIElement* element)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(*element).name(), nullptr, nullptr, &status);
    std::string out = status == 0 && name != nullptr ? name : typeid(*element).name();
    std::free(name);
    return out;
}

std::string Escaped(const char* text)
{
    std::string out;
    for (const char* p = text; p != nullptr && *p != 0; ++p)
        out += *p == '\n' ? std::string("\\n") : std::string(1, *p);
    return out;
}

// Order, classes, names, help texts, frames, limits and flags. The section
// headers and the chord track are listed without their children (their
// widgets are laid out from the melody).
void DumpTree(UIElement* element, int depth, std::ostringstream& out)
{
    char line[512];
    const PRect f = element->Frame();
    float minW = 0, maxW = 0, minH = 0, maxH = 0, weight = 0, ortho = 0;
    element->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    std::snprintf(line, sizeof(line),
                  "%*s%s \"%s\" flags=%llx group=%d frame=(%.1f %.1f %.1f %.1f) "
                  "limits=(%.1f %.1f %.1f %.1f) weight=%.1f ortho=%.2f hidden=%d",
                  depth * 2, "", ClassName(element).c_str(),
                  element->Name() != nullptr ? element->Name() : "",
                  static_cast<unsigned long long>(element->Flags()),
                  static_cast<int>(element->GroupKind()), f.left, f.top, f.right, f.bottom, minW,
                  maxW, minH, maxH, weight, ortho, element->HiddenCounter() > 0 ? 1 : 0);
    out << line;
    if (element->HelpText() != nullptr)
        out << " help=\"" << Escaped(element->HelpText()) << "\"";
    if (auto* button = dynamic_cast<UIButton*>(element))
        out << " behaviour=" << std::hex << button->Behaviour() << std::dec
            << " state=" << button->State() << " enabled=" << (button->IsEnabled() ? 1 : 0);
    out << "\n";
    if (dynamic_cast<UIMelodyEditorHeader*>(element) != nullptr ||
        dynamic_cast<UIChordsHeader*>(element) != nullptr)
        return;
    for (int i = 0; i < element->CountChildren(); ++i)
        DumpTree(element->ChildAt(i), depth + 1, out);
}

std::string ReadFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

std::vector<std::string> RunPython(const std::string& script)
{
    std::vector<std::string> lines;
    FILE* pipe = popen(("python3 " + script).c_str(), "r");
    if (pipe == nullptr)
        return lines;
    char buffer[1024];
    while (std::fgets(buffer, sizeof(buffer), pipe) != nullptr)
    {
        std::string line(buffer);
        if (!line.empty() && line.back() == '\n')
            line.pop_back();
        lines.push_back(line);
    }
    pclose(pipe);
    return lines;
}

} // namespace

// ---- The panel on its own ----

// The built tree at 1000 x 600 against the golden text (regenerate it with
// CANTIVO_UPDATE_GOLDEN=1 after a deliberate change of the layout).
// A fresh panel has Undo and Redo disabled; through the port, Undo is
// enabled above history position 0 and Redo below count - 1. More needs a
// possible scale.
TEST(MelodyEditorPanel, HistoryAndMoreButtons)
{
    PanelRig rig;
    MelodyEditorPanel* panel = rig.panel;
    EXPECT_FALSE(panel->undoButton->IsEnabled());
    EXPECT_FALSE(panel->redoButton->IsEnabled());
    EXPECT_FALSE(panel->moreScalesButton->IsEnabled());
    EXPECT_NE(panel->undoButton->DisabledImage(), nullptr);

    MelodyEditorContext* context = rig.context.get();
    while (context->HistoryCount() < 3)
        context->StoreCurrentChangeInHistory();
    struct Step
    {
        int undos;
        bool undo, redo;
    };
    for (const Step& step : {Step{0, true, false}, Step{1, true, true}, Step{1, false, true}})
    {
        for (int i = 0; i < step.undos; ++i)
            context->Undo();
        SCOPED_TRACE(testing::Message() << "position " << context->HistoryPosition() << " of "
                                        << context->HistoryCount());
        EXPECT_EQ(panel->undoButton->IsEnabled(), step.undo);
        EXPECT_EQ(panel->redoButton->IsEnabled(), step.redo);
    }

    PanelRig more([](MelodyEditorContext& c)
                  { c.possibleScales.AddItem(Scale("Minor", 0, nullptr)); });
    EXPECT_TRUE(more.panel->moreScalesButton->IsEnabled());
}

// Snap and grid, chord colouring and the chord track with the switch off.
TEST(MelodyEditorPanel, PhraseEditorTakesTheDisplayPreferences)
{
    for (int grid : {0, 128})
    {
        PanelRig rig(
            [grid](MelodyEditorContext& context)
            {
                context.snap = 32;
                context.grid = grid;
                context.chordsTrackOn = 0;
                context.shadeChordNotes = 1;
            });
        PhraseEditorElement2* editor = rig.panel->phraseEditor;
        EXPECT_EQ(editor->snap_step, 32);
        EXPECT_EQ(editor->grid_step, grid == 0 ? 32 : grid);
        EXPECT_EQ(editor->chord_coloring_mode, 0);
        EXPECT_FALSE(rig.panel->ChordTrackVisible());
        EXPECT_EQ(editor->one_beat_width, 128.0f);
        EXPECT_EQ(editor->max_one_beat_width, 800);
        EXPECT_EQ(editor->view_end, rig.context->MelodyInstance()->length);
    }
    PanelRig on([](MelodyEditorContext& context)
                { context.chordsTrackOn = 1, context.shadeChordNotes = 2; });
    EXPECT_EQ(on.panel->phraseEditor->chord_coloring_mode, 2);
    EXPECT_TRUE(on.panel->ChordTrackVisible());
    EXPECT_EQ(on.panel->chordTrackButton->State(), 1);
}

// "me_shade_scale_notes": one of three flags and a shading mode; other
// values leave both alone.
TEST(MelodyEditorPanel, ScaleShadingValues)
{
    constexpr uint64_t kAll = 0x100 | 0x200 | 0x1000000000ULL;
    struct Case
    {
        int value;
        uint64_t bits;
        int mode;
    };
    for (const Case& c : {Case{0, 0, 0}, Case{1, 0x100, 0}, Case{2, 0x200, 1}, Case{3, 0x200, 2},
                          Case{4, 0x1000000000ULL, 0}, Case{7, kAll, 5}, Case{-1, kAll, 5}})
    {
        PhraseEditorElement2 editor(nullptr, kAll | 0x4, 2);
        editor.SetScaleNoteShading(5);
        const uint64_t before = editor.edit_flags;
        ApplyScaleShading(&editor, c.value);
        EXPECT_EQ(editor.edit_flags, (before & ~kAll) | c.bits) << c.value;
        EXPECT_EQ(editor.scale_shading_mode, c.mode) << c.value;
    }
    PanelRig rig([](MelodyEditorContext& context) { context.shadeScaleNotes = 4; });
    EXPECT_EQ(rig.panel->phraseEditor->edit_flags & kAll, 0x1000000000ULL);
}

// One region per section, in order, coloured by its letter; a rest section
// takes 0x670000. Built by the panel and again through the port.
TEST(MelodyEditorPanel, RegionsPerSectionWithTheLetterColours)
{
    PanelRig rig;
    MelodyEditorSettings* model = rig.context->Model();
    ASSERT_NE(model, nullptr);
    auto check = [&]()
    {
        const auto& regions = rig.panel->phraseEditor->generic_regions;
        ASSERT_EQ(regions.CountItems(), model->sections.CountItems());
        int start = 0;
        for (int i = 0; i < regions.CountItems(); ++i)
        {
            const MelodyEditorContext::Section* section = model->sections.ItemAt(i);
            EXPECT_EQ(regions.ItemAt(i).region_start, start);
            EXPECT_EQ(regions.ItemAt(i).region_length, section->length);
            EXPECT_EQ(regions.ItemAt(i).owner_data, section);
            EXPECT_EQ(regions.ItemAt(i).color_token,
                      section->motive == 0 ? 0x670000u : 0x670000u + section->motive * 0x10000u);
            start += section->length;
        }
    };
    check();

    // Every letter and a rest, through the context's refresh.
    while (model->sections.CountItems() < 9)
        rig.context->AddSegmentAtTheEnd();
    ASSERT_GE(model->sections.CountItems(), 9);
    for (int i = 0; i < 9; ++i)
        model->sections.ItemAt(i)->motive = i;
    rig.context->UpdateUIForNewMelody(false, false);
    check();
    const auto& regions = rig.panel->phraseEditor->generic_regions;
    EXPECT_EQ(regions.ItemAt(0).color_token, 0x670000u);
    EXPECT_EQ(regions.ItemAt(1).color_token, 0x680000u);
    EXPECT_EQ(regions.ItemAt(8).color_token, 0x6F0000u);
}

// The scrollbar sends 0 when the knob's end (right) was dragged and 1 for
// its start (left); the hook's anchors follow those values (0 keeps the
// left edge, 1 the right edge). Against the Python model, both clamps and
// sizes no bar should send.
TEST(MelodyEditorPanel, ZoomHookFollowsThePythonModel)
{
    static_assert(UI_SCROLLBAR_ADJUST_END == 0 && UI_SCROLLBAR_ADJUST_START == 1 &&
                  UI_SCROLLBAR_ADJUST_FIT == 2);
    const std::vector<std::string> lines = RunPython(kData + "/zoom_hook.py");
    ASSERT_GE(lines.size(), 12u);
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        float mode, size, position, frameW, k, x, b, start, end, maxBeat, beat, x2, right;
        ASSERT_EQ(std::sscanf(line.c_str(), "%f %f %f %f %f %f %f %f %f %f -> %f %f %f", &mode,
                              &size, &position, &frameW, &k, &x, &b, &start, &end, &maxBeat, &beat,
                              &x2, &right),
                  13);
        UITimelineView view(2, 0);
        auto* editor = new PhraseEditorElement2(nullptr, 0, 2);
        view.AddElement(editor);
        view.AttachToEditor(editor);
        view.SetFrame(PRect(0, 0, frameW, 400));
        view.SetKeyboardWidth(k);
        editor->SetMaxOneBeatWidth(static_cast<int>(maxBeat));
        editor->SetOneBeatWidth2(b);
        editor->SetStartEndTime(static_cast<int>(start), static_cast<int>(end));
        view.SetDataRectangle(PRect(0, 0, 100000, 400), 1, 1, false);
        view.SetDataPosition(PPoint(x, 0), false);

        me_horizontal_zoom_changed(size, position, &view,
                                   static_cast<UIScrollbarAdjustMode>(static_cast<int>(mode)));
        EXPECT_NEAR(editor->one_beat_width, beat, 1e-3f * beat);
        // The view keeps whole points.
        EXPECT_NEAR(view.DataPosition().x, x2, 0.5f + 1e-3f * std::fmax(1.0f, x2));
        EXPECT_EQ(view.DataRectangle().right, right);
        EXPECT_EQ(view.DataRectangle().left, 0.0f);
    }

    // NaN changes nothing; a NaN position starts at 0.
    UITimelineView view(2, 0);
    auto* editor = new PhraseEditorElement2(nullptr, 0, 2);
    view.AddElement(editor);
    view.AttachToEditor(editor);
    view.SetFrame(PRect(0, 0, 900, 400));
    editor->SetStartEndTime(0, 4096);
    editor->SetOneBeatWidth2(40);
    me_horizontal_zoom_changed(NAN, 0.5f, &view, UI_SCROLLBAR_ADJUST_FIT);
    EXPECT_EQ(editor->one_beat_width, 40.0f);
    me_horizontal_zoom_changed(2000, NAN, &view, UI_SCROLLBAR_ADJUST_FIT);
    EXPECT_EQ(view.DataPosition().x, 0.0f);
    EXPECT_TRUE(std::isfinite(editor->one_beat_width));
    me_horizontal_zoom_changed(2000, 0.5f, nullptr, UI_SCROLLBAR_ADJUST_END);
}

// Sizes from 1 x 1 to 10000 x 10000: every frame stays finite (ASan and
// UBSan watch the layout and the drawing of the smaller ones).
TEST(MelodyEditorPanel, HostSizesFromTinyToHuge)
{
    PanelRig rig;
    for (PPoint size : {PPoint(1, 1), PPoint(0, 0), PPoint(50, 20), PPoint(400, 100),
                        PPoint(1200, 600), PPoint(10000, 10000), PPoint(1, 10000)})
    {
        rig.root->CalculateLayout(size.x, size.y);
        std::vector<UIElement*> stack{rig.root};
        while (!stack.empty())
        {
            UIElement* element = stack.back();
            stack.pop_back();
            const PRect f = element->Frame();
            ASSERT_TRUE(std::isfinite(f.left) && std::isfinite(f.right) && std::isfinite(f.top) &&
                        std::isfinite(f.bottom))
                << ClassName(element) << " at " << size.x << " x " << size.y;
            for (int i = 0; i < element->CountChildren(); ++i)
                stack.push_back(element->ChildAt(i));
        }
        if (size.x * size.y <= 1200 * 600)
        {
            PBufferWindow bitmap(PRect(0, 0, std::fmax(size.x, 1), std::fmax(size.y, 1)), 4);
            rig.panel->phraseEditor->Render(&bitmap);
            rig.panel->timelineView->Render(&bitmap);
        }
    }
}

// The tree may go before the context (a closed tab) or after it (the
// window deletes its tree once the contexts are closed).
TEST(MelodyEditorPanel, TreeAndContextGoInEitherOrder)
{
    {
        PanelRig rig;
        EXPECT_EQ(rig.context->PanelPort(), rig.panel);
        delete rig.root;
        rig.root = nullptr;
        EXPECT_EQ(rig.context->PanelPort(), nullptr);
        rig.context->UpdateUIForNewMelody(true, true);
    }
    {
        PanelRig rig;
        rig.context.reset();
        delete rig.root;
        rig.root = nullptr;
    }
}

// ---- The editor window's half ----

namespace
{

using EditorRig = EditorWindowRig;

} // namespace

// The panel in the editor window laid out at 1000 x 600, against the golden
// text (regenerate it with CANTIVO_UPDATE_GOLDEN=1 after a deliberate change
// of the layout).
TEST(MelodyEditorWindow, PanelTreeAtAFixedSizeMatchesTheGoldenText)
{
    InstallSVGIcons();
    EditorRig erig;
    CantivoEditor* editor = erig.Make();
    editor->BuildEditorWindow();
    struct
    {
        UIElement* root;
        MelodyEditorPanel* panel;
        MelodyEditorContext* context;
    } rig{nullptr, dynamic_cast<MelodyEditorPanel*>(editor->MelodyEditor()->PanelPort()),
          editor->MelodyEditor()};
    ASSERT_NE(rig.panel, nullptr);
    rig.root = rig.panel->root;
    ASSERT_TRUE(editor->Window()->LockViewHierarchy());
    editor->Window()->RootElement()->CalculateLayout(1000, 600);
    std::ostringstream dump;
    DumpTree(rig.root, 0, dump);
    editor->Window()->UnlockViewHierarchy();
    const std::string golden = kData + "/panel_tree.txt";
    if (std::getenv("CANTIVO_UPDATE_GOLDEN") != nullptr)
        std::ofstream(golden) << dump.str();
    EXPECT_EQ(dump.str(), ReadFile(golden));

    // The pointers the context reaches its controls by are the tree's own.
    MelodyEditorPanel* panel = rig.panel;
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->root, rig.root);
    EXPECT_EQ(rig.root->GetContext(), rig.context);
    for (UIElement* control : std::initializer_list<UIElement*>{
             panel->previewButton,      panel->loopButton,       panel->generateButton,
             panel->mutateButton,       panel->scaleSelector,    panel->moreScalesButton,
             panel->tempoControl,       panel->signatureControl, panel->octaveSelector,
             panel->noteLengthSelector, panel->velocitySelector, panel->velocityRandomnessSelector,
             panel->dragButton,         panel->presetsButton,    panel->undoButton,
             panel->redoButton,         panel->scrollGroup,      panel->timelineView,
             panel->sectionHeaders,     panel->chordTrack,       panel->displayOptionsButton,
             panel->chordTrackButton,   panel->phraseEditor})
    {
        ASSERT_NE(control, nullptr);
        UIElement* up = control;
        while (up != nullptr && up != rig.root)
            up = up->Parent();
        EXPECT_EQ(up, rig.root);
    }
    EXPECT_EQ(panel->chordTrack->AcceptedDropTypes()[0], p_fourcc("_DRP"));
    UIScrollbar* bar = panel->scrollGroup->Scrollbar(0);
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->zoomHook, &me_horizontal_zoom_changed);
    EXPECT_EQ(bar->zoomHookUser, panel->timelineView);
    EXPECT_EQ(panel->timelineView->Editor(), panel->phraseEditor);
    EXPECT_STREQ(panel->phraseEditor->Name(), "melodyeditor");
}

// Three tabs in order; selecting one shows its layer group (1 << index) and
// keeps 'melo' as the focus; the first tab holds the panel the context
// reaches.
TEST(MelodyEditorWindow, ThreeTabsWithLayerGroupsAndTheMelodyFocus)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    ASSERT_TRUE(editor->BuildEditorWindow());
    UITabGroup* tabs = rig.Tabs();
    ASSERT_NE(tabs, nullptr);
    EXPECT_EQ(tabs->TabFlags(), 8);
    ASSERT_EQ(tabs->CountTabs(), 3);
    EXPECT_STREQ(tabs->TabTitle(0), "Melody Editor");
    EXPECT_STREQ(tabs->TabTitle(1), "Settings");
    EXPECT_STREQ(tabs->TabTitle(2), "Support");
    auto* panel = dynamic_cast<MelodyEditorPanel*>(editor->MelodyEditor()->PanelPort());
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(tabs->TabElement(0), panel->root);
    EXPECT_EQ(panel->Window(), editor->Window());
    // The panel was laid out to the window.
    EXPECT_GT(panel->root->Frame().Width(), 0.0f);

    KeyboardFocusHandler* shortcuts = editor->ShortcutRegistry();
    for (int index : {1, 2, 0})
    {
        tabs->Select(index);
        EXPECT_EQ(editor->Window()->CurrentLayerGroup(), 1u << index);
        EXPECT_EQ(shortcuts->CurrentFocus(), CantivoEditor::kMelodyFocus);
    }
}

// The host resizes the window: the panel, its scroll group and the phrase
// editor follow in both directions (the hidden start-up display takes no
// place).
TEST(MelodyEditorWindow, PanelFollowsTheWindowsSize)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    ASSERT_TRUE(editor->BuildEditorWindow());
    auto* panel = dynamic_cast<MelodyEditorPanel*>(editor->MelodyEditor()->PanelPort());
    ASSERT_NE(panel, nullptr);
    UIElement* root = editor->Window()->RootElement();
    for (const PPoint size : {PPoint(1000, 600), PPoint(1400, 800), PPoint(1100, 700)})
    {
        SCOPED_TRACE(size.x);
        ASSERT_TRUE(editor->Window()->LockViewHierarchy());
        root->CalculateLayout(size.x, size.y);
        const PRect area = panel->root->Frame();
        const PRect editorFrame = panel->phraseEditor->Frame();
        const PRect redo = panel->redoButton->Frame();
        const PRect toolbar = panel->redoButton->Parent()->Frame();
        editor->Window()->UnlockViewHierarchy();
        // The toolbar keeps its height and its last button sits at the right.
        EXPECT_EQ(toolbar.Height(), redo.Height());
        EXPECT_GE(redo.right, size.x - 20.0f);
        EXPECT_GE(area.right, size.x - 8.0f);
        EXPECT_GE(area.bottom, size.y - 8.0f);
        // Inside margins of 16 and the scroll group's border.
        EXPECT_GE(editorFrame.right, size.x - 22.0f);
        EXPECT_GE(editorFrame.bottom, size.y - 60.0f);
    }
}

// With "use_color_icons" off the tool buttons keep the default colours and
// Generate's selected icon is not red; on, they take the tokens.
TEST(MelodyEditorWindow, ColourIconsFollowThePreference)
{
    InstallSVGIcons();
    for (int colourIcons : {0, 1})
    {
        EditorRig rig;
        CantivoEditor* editor = rig.Make();
        editor->useColorIcons = colourIcons;
        editor->BuildEditorWindow();
        auto* panel = dynamic_cast<MelodyEditorPanel*>(editor->MelodyEditor()->PanelPort());
        ASSERT_NE(panel, nullptr);
        UIColorManager* colours = UIColorManager::Default();
        const uint32_t play = colours->GetRGBColor(0x500000);
        EXPECT_EQ(panel->previewButton->TextColor() == play, colourIcons != 0);
        EXPECT_EQ(panel->undoButton->TextColor() == colours->GetRGBColor(0x5D0000),
                  colourIcons != 0);
        // Any strongly red pixel in the selected Generate icon.
        PBufferWindow* selected = panel->generateButton->SelectedImage();
        ASSERT_NE(selected, nullptr);
        bool red = false;
        for (int y = 0; y < selected->BufferHeight(); ++y)
            for (int x = 0; x < selected->BufferWidth(); ++x)
            {
                const uint32_t p = selected->GetPixel(PPoint(x, y));
                if ((p >> 24) > 0x80 && ((p >> 16) & 0xFF) > 0xC0 && ((p >> 8) & 0xFF) < 0x40 &&
                    (p & 0xFF) < 0x40)
                    red = true;
            }
        EXPECT_EQ(red, colourIcons != 0);
    }
}

// After the window is built the colour manager holds the application's
// tokens and the context's, as the Python table lists them, and the removed
// ranges resolve to themselves.
TEST(MelodyEditorWindow, ColourTokensMatchThePythonTable)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    editor->BuildEditorWindow();
    UIColorManager* colours = UIColorManager::Default();
    std::map<uint32_t, std::string> names;
    for (int i = 0; i < colours->CountColors(); i++)
    {
        char name[64] = {};
        uint32_t token = 0;
        colours->ColorAt(i, name, &token);
        names[token] = name;
    }
    const std::vector<std::string> lines = RunPython(kData + "/app_colors.py");
    ASSERT_GE(lines.size(), 40u + 14u + 9u);
    for (const std::string& line : lines)
    {
        SCOPED_TRACE(line);
        unsigned token = 0, first = 0, last = 0;
        char name[64] = {};
        if (std::sscanf(line.c_str(), "removed %x %x", &first, &last) == 2)
        {
            for (uint32_t t = first; t <= last; t += 0x10000)
            {
                EXPECT_EQ(names.count(t), 0u) << std::hex << t;
                EXPECT_EQ(colours->GetRGBColor(t), t);
            }
        }
        else if (std::sscanf(line.c_str(), "context %x %63[^\n]", &token, name) == 2)
        {
            EXPECT_EQ(names[token], name);
        }
        else
        {
            ASSERT_EQ(std::sscanf(line.c_str(), "%x %63[^\n]", &token, name), 2);
            EXPECT_EQ(names[token], name);
        }
    }
    EXPECT_EQ(colours->GetRGBColor(0x570000), 0xFFFF9393u);
}

// The theme at destruction lands in the settings as "theme"; the next
// window applies it (the key "resetV5theme" is set by the first).
TEST(MelodyEditorWindow, TheThemeIsStoredAtDestructionAndAppliedNextTime)
{
    EditorRig rig;
    CantivoEditor* editor = rig.Make();
    editor->BuildEditorWindow();
    EXPECT_TRUE(rig.app->Settings()->FindBool("resetV5theme"));
    UIColorManager::Default()->SetRGBColor(0x200000, 0xFF123456);
    delete editor;
    rig.editor = nullptr;
    PMessage theme;
    ASSERT_EQ(rig.app->Settings()->FindMessage("theme", &theme), 0);

    UIColorManager::Default()->SetTheme("Dark V5", false);
    EXPECT_NE(UIColorManager::Default()->GetRGBColor(0x200000), 0xFF123456u);
    CantivoEditor* next = rig.Make();
    next->BuildEditorWindow();
    EXPECT_EQ(UIColorManager::Default()->GetRGBColor(0x200000), 0xFF123456u);
}
