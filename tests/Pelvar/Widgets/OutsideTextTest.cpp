// Texts from outside (names of files, folders and records, what the user
// typed) are shown byte for byte by every widget that takes them; the
// program's own labels keep their markup.
#include "../../RenderingKit/TextTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFontEngine.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIList.h"
#include "UIMenuField.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITextControl.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Takes a hold on the text engine before each test and gives it back afterwards. Widgets and
// PText2 objects are made inside the test bodies, so they are gone before TearDown runs.
class OutsideTextTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// Mixes several kinds of tag with plain letters, so a widget that reads it as markup shows
// something other than the bytes passed in.
const std::string kRaw = "[b]x[/b] ['info'][c:FF0000]r[/c][=40]big";

TEST_F(OutsideTextTest, EveryWidgetShowsRawMarkupAsWritten)
{
    // Each case keeps its widget alive and answers the text objects that
    // must show kRaw.
    struct Case
    {
        const char* what;
        // The widget goes into the vector passed in, which owns it; the returned pointers are
        // borrowed from that widget and are good only as long as the vector keeps it.
        std::function<std::vector<PText2*>(std::vector<std::unique_ptr<UIElement>>&)> make;
    };
    const char* raw = kRaw.c_str();
    const Case cases[] = {
        {"static text",
         [&](auto& keep)
         {
             auto* text = new UIString("", false);
             keep.emplace_back(text);
             // Plain is set before the text here, while the row with an element and the two-column
             // row get their texts first and become plain afterwards; both orders have to work.
             text->SetPlain(true);
             text->SetText(raw);
             return std::vector<PText2*>{text->TextObject()};
         }},
        {"list row from a listing",
         [&](auto& keep)
         {
             auto* list = new UIList(0, nullptr);
             keep.emplace_back(list);
             // Only the list is handed to keep; the row is reached through the item that
             // AddPlainItem returns.
             return std::vector<PText2*>{list->AddPlainItem(raw)->TextObject()};
         }},
        {"list row with a second text",
         [&](auto& keep)
         {
             auto* row = new UIStringItem("");
             keep.emplace_back(row);
             row->SetPlain(true);
             row->SetText(raw);
             row->SetText2(20, raw, nullptr);
             return std::vector<PText2*>{row->TextObject(), row->SecondTextObject()};
         }},
        {"row with an element",
         [&](auto& keep)
         {
             auto* row = new UIStringAndElementItem(raw, nullptr, 0xFF000000u);
             keep.emplace_back(row);
             row->SetPlain(true);
             return std::vector<PText2*>{row->TextObject()};
         }},
        {"two-column row",
         [&](auto& keep)
         {
             auto* row = new UIDoubleStringItem(raw, raw, 80);
             keep.emplace_back(row);
             row->SetPlain(true);
             return std::vector<PText2*>{row->TextObject(), row->SecondTextObject()};
         }},
        {"text field",
         [&](auto& keep)
         {
             // The caption is the program's own and carries markup. Only the field's content is
             // compared, and it needs no switch to plain.
             auto* field = new UITextControl(200, "[b]Name:[/b]", 60, kTextFieldSingleLine);
             keep.emplace_back(field);
             field->SetText(raw);
             return std::vector<PText2*>{field->TextObject()};
         }},
        {"button named after a record",
         [&](auto& keep)
         {
             auto* button = new UIButton(raw, 0u);
             keep.emplace_back(button);
             button->SetPlainLabel(true);
             return std::vector<PText2*>{button->LabelText()};
         }},
        {"menu field",
         [&](auto& keep)
         {
             auto* field = new UIMenuField("Caption", raw, 0, nullptr, 0);
             keep.emplace_back(field);
             return std::vector<PText2*>{field->LabelText()};
         }},
    };
    // Requests left over from an earlier test would fail the check after the loop.
    widgettest::IconRequests().clear();
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Declared inside the loop, so a case's widgets outlive its checks and are deleted before
        // the next case starts.
        std::vector<std::unique_ptr<UIElement>> keep;
        for (PText2* text : c.make(keep))
        {
            EXPECT_TRUE(widgettest::ShownAsWritten(text, kRaw));
            PBufferWindow bitmap(PRect(0, 0, 400, 60), 4);
            text->Render(&bitmap, PPoint(0, 0));
        }
    }
    EXPECT_TRUE(widgettest::IconRequests().empty());
}

TEST_F(OutsideTextTest, OwnLabelsKeepTheirMarkup)
{
    // The same string and helper as above but without SetPlain, which shows that ShownAsWritten
    // can also answer false.
    UIString label(kRaw.c_str(), false);
    EXPECT_FALSE(widgettest::ShownAsWritten(label.TextObject(), kRaw));
    EXPECT_TRUE(label.TextObject()->IsStyled());
    // Plainness can be taken back, and the element follows its text's size.
    float styled = 0, plain = 0, height = 0;
    // This first width is the yardstick for the last check: after plain is switched on and off
    // again, the preferred width must be exactly this one.
    label.GetPreferredSize(&styled, &height);
    label.SetPlain(true);
    label.GetPreferredSize(&plain, &height);
    EXPECT_EQ(plain, float(label.TextObject()->Width()));
    label.SetPlain(false);
    EXPECT_TRUE(label.TextObject()->IsStyled());
    label.GetPreferredSize(&plain, &height);
    EXPECT_EQ(plain, styled);
}

} // namespace
