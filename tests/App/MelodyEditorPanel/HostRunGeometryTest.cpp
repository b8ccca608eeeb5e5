// The points of the host run's script (App/Plugin/data/melody_host_points.txt)
// against the panel built as the host shows it: the editor's window laid out
// at 1000 x 600, a melody generated as G does, each point looked up as a
// mouse-down finds its element, and named by the zone it hits. Section 1's
// column starts at the same place for every melody, so the points hold for
// short and long melodies alike.
#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "EditorWindowRig.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanel.h"
#include "PApplication.h"
#include "PhraseEditorElement2.h"
#include "TestSupport.h"
#include "UIABCDSwitch.h"
#include "UIActionBar.h"
#include "UIButton.h"
#include "UITabGroup.h"
#include "UITransformOptions.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace
{

struct ScriptPoint
{
    std::string name;
    PPoint where;
    std::string zone;
};

std::vector<ScriptPoint> ReadPoints()
{
    std::vector<ScriptPoint> points;
    std::ifstream in(cantivo_test::DataPath("App/Plugin/data/melody_host_points.txt"));
    for (std::string line; std::getline(in, line);)
    {
        std::istringstream words(line);
        ScriptPoint p;
        float x = 0, y = 0;
        if (line.empty() || line[0] == '#' || !(words >> p.name >> x >> y >> p.zone))
            continue;
        p.where = PPoint(x, y);
        points.push_back(p);
    }
    return points;
}

// The zone under a point: a toolbar button by name, a widget of section 1
// by its own zones, the toolbar's background, the phrase editor.
std::string ZoneAt(MelodyEditorPanel* panel, UIElement* hit, PPoint p)
{
    if (hit == nullptr)
        return "nothing";
    const std::pair<UIElement*, const char*> controls[] = {
        {panel->previewButton, "preview"},
        {panel->loopButton, "loop"},
        {panel->generateButton, "generate"},
        {panel->mutateButton, "mutate"},
        {panel->dragButton, "drag"},
        {panel->presetsButton, "presets"},
        {panel->undoButton, "undo"},
        {panel->redoButton, "redo"},
        {panel->displayOptionsButton, "display_options"},
        {panel->chordTrackButton, "chords_button"},
        {panel->phraseEditor, "phrase_editor"},
    };
    for (const auto& [control, name] : controls)
        if (hit == control)
            return name;
    const MelodyEditorSettings* model = panel->Context()->Model();
    const void* first = model != nullptr ? model->sections.ItemAt(0) : nullptr;
    if (auto* letters = dynamic_cast<UIABCDSwitch*>(hit); letters != nullptr)
    {
        const std::string row = letters->IsRhythmRow() ? "rhythm_letter_" : "motive_letter_";
        for (int n = 1; n <= letters->count; ++n)
            if (letters->PosLetter(n).Contains(p))
                return (letters->section == first ? "" : "other_") + row +
                       static_cast<char>('a' + n - 1);
        return row + "frame";
    }
    if (auto* transforms = dynamic_cast<UITransformOptions*>(hit); transforms != nullptr)
    {
        const std::string prefix = transforms->section == first ? "" : "other_";
        if (transforms->PosMoveTB().Contains(p))
            return prefix + "transpose";
        if (transforms->PosMenu().Contains(p))
            return prefix + "variation_menu";
        return prefix + "transform_row";
    }
    if (auto* bar = dynamic_cast<UIActionBar*>(hit); bar != nullptr)
        return bar->section == first ? "action_bar" : "other_action_bar";
    // The tab bar lies above the panel, in the tab group itself.
    if (dynamic_cast<UITabGroup*>(hit) != nullptr && p.y < panel->root->Frame().top)
        return "tab";
    // The toolbar's background: inside its frame, and the press goes to no
    // control but to the toolbar or a group holding it.
    UIElement* toolbar = panel->previewButton->Parent();
    if (toolbar != nullptr && toolbar->Frame().Contains(p))
        for (UIElement* up = toolbar; up != nullptr; up = up->Parent())
            if (up == hit)
                return "toolbar";
    return "other";
}

using EditorRig = EditorWindowRig;

} // namespace

TEST(MelodyHostGeometry, ScriptPointsHitTheirZonesForShortAndLongMelodies)
{
    const std::vector<ScriptPoint> points = ReadPoints();
    ASSERT_GE(points.size(), 5u);
    InstallSVGIcons();
    EditorRig rig;
    rig.editor = new CantivoEditor(rig.unit, rig.unit->SongPlayerOwner(), nullptr, nullptr);
    ASSERT_TRUE(rig.editor->BuildEditorWindow());
    MelodyEditorContext* context = rig.editor->MelodyEditor();
    auto* panel = dynamic_cast<MelodyEditorPanel*>(context->PanelPort());
    ASSERT_NE(panel, nullptr);
    UIWindowBase* window = rig.editor->Window();

    for (int beats : {16, 8, 32})
    {
        SCOPED_TRACE(testing::Message() << beats << " beats");
        context->melodyLength = beats;
        context->GenerateNewMelody();
        ASSERT_TRUE(window->LockViewHierarchy());
        window->RootElement()->CalculateLayout(1000, 600);
        ASSERT_GE(context->Model()->CountSections(), 1);
        for (const ScriptPoint& p : points)
        {
            UIElement* hit = window->FindElement(p.where, false, true);
            EXPECT_EQ(ZoneAt(panel, hit, p.where), p.zone)
                << p.name << " at (" << p.where.x << ", " << p.where.y << ") hits "
                << (hit != nullptr ? typeid(*hit).name() : "nothing") << " framed ("
                << (hit != nullptr ? hit->Frame().left : 0) << ", "
                << (hit != nullptr ? hit->Frame().top : 0) << ", "
                << (hit != nullptr ? hit->Frame().right : 0) << ", "
                << (hit != nullptr ? hit->Frame().bottom : 0) << ")";
        }
        window->UnlockViewHierarchy();
    }
}
