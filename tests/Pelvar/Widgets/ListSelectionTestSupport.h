#pragma once
// Shared by the list selection and mouse tests: a headless window holding one
// list at (0, 0, 200, 200) whose item hook and events go to one log, in
// order, as "h<code>:<index>" and "e<event>:<value>"; rows are plain rows of
// height 20 with a gap of 2, so row i lies at y = 22 i.
#include "../../RenderingKit/TextTestSupport.h"
#include "../Windows/WindowTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFontEngine.h"
#include "PIconProvider.h"
#include "UIList.h"
#include "UIListItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace listtest
{

inline std::vector<std::string>& Log()
{
    static std::vector<std::string> log;
    return log;
}

inline void Hook(UIList*, int code, int index)
{
    Log().push_back("h" + std::to_string(code) + ":" + std::to_string(index));
}

inline constexpr float kRowHeight = 20.0f;
inline constexpr float kSpacing = 2.0f;

inline float RowTop(int visibleOrdinal)
{
    return visibleOrdinal * (kRowHeight + kSpacing);
}

// A plain row of a fixed height with a name for the tests.
class Row : public UIListItem
{
public:
    Row(UIList* list, const char* name, int kind = 0) : UIListItem(list, nullptr)
    {
        SetName(name);
        SetSizeLimits(1, 64000, kRowHeight, kRowHeight);
        SetPreferredSize(10, kRowHeight);
        m_kind = kind;
    }
    void CalculatePreferredSize() override { SetPreferredSize(10, kRowHeight); }
};

class ListTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        SetIconImageProvider(&widgettest::SquareIcon);
        Log().clear();
    }
    void TearDown() override
    {
        delete w;
        w = nullptr;
        SetIconImageProvider(nullptr);
        PFontEngine::Release();
    }

    // A window of 200 x 200 whose root holds the list over its whole frame.
    void MakeList(int flags, float width = 200, float height = 200)
    {
        w = new windowtest::HeadlessWindow(width, height);
        root = new UIElement(PRect(0, 0, width, height), "root", UI_FLAGS_NONE, width, width,
                             height, height, 1, 0);
        list = new UIList(flags, &Hook);
        root->AddElement(list);
        w->window->SetRootElement(root, false, true, false);
        list->SetFrame(PRect(0, 0, width, height));
        list->SetOffsets(0, 10, kSpacing);
        list->Subscribe(
            this, 0xFFFF,
            [](Publisher*, unsigned event, void*, int value)
            { Log().push_back("e" + std::to_string(event) + ":" + std::to_string(value)); });
    }

    Row* Add(const char* name, UIListItem* parent = nullptr, int kind = 0)
    {
        auto* row = new Row(list, name, kind);
        list->AddItem(row, -1, parent);
        return row;
    }

    // The rows' names in list order.
    std::string Order() const
    {
        std::string out;
        for (int i = 0; i < list->CountItems(); i++)
            out += std::string(i > 0 ? " " : "") + list->ItemAt(i)->Name();
        return out;
    }

    // The names of the selected rows in list order.
    std::string Selection() const
    {
        std::string out;
        for (int i = 0; i < list->CountItems(); i++)
            if (list->ItemAt(i)->IsSelected())
                out += std::string(out.empty() ? "" : " ") + list->ItemAt(i)->Name();
        return out;
    }

    std::vector<std::string> TakeLog()
    {
        std::vector<std::string> out = Log();
        Log().clear();
        return out;
    }

    windowtest::HeadlessWindow* w = nullptr;
    UIElement* root = nullptr;
    UIList* list = nullptr;
};

using Lines = std::vector<std::string>;

} // namespace listtest
