// Every menu the engine fills, shown in a pop-up through the headless
// window's menu script: the chosen label path comes back as the entry, its
// message or data, and reaches the owner's callback on the engine's model.
#include "EngineMenusSupport.h"

#include "../Windows/WindowTestSupport.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "UIElement.h"
#include "UIPopUp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using windowtest::HeadlessWindow;

TEST(EngineMenus, EveryMenuOpensAndHandsTheChoiceOn)
{
    enginemenus::Databases databases;
    HeadlessWindow w;
    UIElement element(PRect(0, 0, 10, 10), "e", 0, 0, 64000, 0, 64000, 1, 0);
    for (const enginemenus::Case& c : enginemenus::Cases(databases))
    {
        SCOPED_TRACE(c.name);
        MenuModel model;
        c.fill(&model);
        ASSERT_GT(model.CountItems(), 0);
        std::vector<std::string> handed;
        model.SetItemCallback([&](MenuEntry* entry) { handed.push_back(entry->Label().String()); });
        UIPopUp popUp(&model);
        const std::string path = c.path(model);
        std::string label = path;
        if (path.find('/') != std::string::npos && model.FindItem(path.c_str()) != nullptr)
        {
            // A top-level label that holds '/' ("1/4 accented in 3/4") cannot
            // be a script path: the platform's side hands the entry to the
            // menu's receiver directly, as a click would.
            w.backend->ScriptMenuChoices({""});
            w.backend->OnDialogShown(
                [&popUp, &path] { popUp.OnMenuSelection(popUp.Model()->FindItem(path.c_str())); });
        }
        else
        {
            w.backend->ScriptMenuChoices({path});
            label = path.substr(path.rfind('/') + 1);
        }
        UIMenuItem* chosen = popUp.Go2(PPoint(10, 10), w.window, &element);
        w.backend->OnDialogShown(nullptr);
        EXPECT_EQ(handed, std::vector<std::string>{label});
        if (c.acts)
        {
            // The entry's own action handled the choice.
            EXPECT_EQ(chosen, nullptr);
        }
        else
        {
            ASSERT_NE(chosen, nullptr);
            EXPECT_EQ(chosen->Label(), label);
            if (c.what != 0)
            {
                ASSERT_NE(chosen->Message(), nullptr);
                EXPECT_EQ(chosen->Message()->what, c.what);
            }
            else
            {
                EXPECT_NE(chosen->Data().Type(), DataItem::kAny);
            }
        }
        if (c.check)
            c.check();
    }
}

} // namespace
