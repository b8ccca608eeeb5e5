/*
 * Builds a horizontal bar from a search icon, a text field and a clear button, and turns changes
 * of the field into filtering passes over the list. Typing and clearing both go through the
 * field's typing callback to ApplyFilter, which hands the current text to the list while the
 * window's view hierarchy is locked.
 */
#include "UIListFilterer.h"

#include "PFontEngine.h"
#include "UIButton.h"
#include "UIList.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIWindowBase.h"

#include <cmath>

namespace
{

constexpr unsigned kLabelColorToken = 0xFF0000;     // "Label color"
constexpr unsigned kToolHoverColorToken = 0xA30000; // "SVG button hover color"
constexpr unsigned kClearIcon = 0x636C6561;         // 'clea'
constexpr int kSearchFieldFlags = 0xE3;

} // namespace

UIListFilterer::UIListFilterer(UIList* list)
    : UIElement(PRect(0, 0, 1, 1), nullptr, UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_WILL_DRAW, 1, 64000,
                1, 64000, 1.0f, 0.0f),
      m_list(list)
{
    SetGroupKind(HORIZONTAL);

    AddElement(new UIString("['sear']", nullptr, kLabelColorToken, true));

    m_field = new UITextControl(160.0f, nullptr, -1.0f, kSearchFieldFlags);
    m_field->SetText("", "Search by text");
    m_field->SetSizeLimits(80.0f, 64000.0f, 10.0f, 200.0f);
    m_field->AddLayoutRule_NoResizeVertically();
    m_field->SetHelpText("Search by text");
    m_field->OnTyping([this](UITextControl*) { ApplyFilter(); });
    AddElement(m_field);

    m_clearButton = new UIButton("X",
                                 [this](UIButton*)
                                 {
                                     // The field is emptied before the callback is run by hand,
                                     // because ApplyFilter reads the field: in the other order the
                                     // list would be filtered by the old text.
                                     m_field->SetText("");
                                     m_field->DoOnTyping();
                                 });
    m_clearButton->MakeToolButton(kClearIcon, kClearIcon, true, "Reset search", -1, 1.0f, 0, 0);
    PFontEngine* engine = PFontEngine::DefaultIfExists();
    // Half the standard button height, cut to a whole number: a height of 25 gives 12. Without a
    // font engine the corners stay square.
    const int rounding =
        engine != nullptr ? static_cast<int>(0.5f * engine->GetStandardButtonHeight()) : 0;
    m_clearButton->MakeHoverBackground(kToolHoverColorToken, rounding, false);
    AddElement(m_clearButton);
}

UIListFilterer::~UIListFilterer() = default;

void UIListFilterer::ApplyFilter()
{
    if (m_list == nullptr)
        return;
    UIWindowBase* window = m_list->Window();
    // A refused lock drops this pass without a retry, so the list keeps its previous filtering
    // until the callback runs again.
    if (window == nullptr || !window->LockViewHierarchy())
        return;
    m_list->FilteringChanged(m_field->String().String());
    window->UnlockViewHierarchy();
}
