/*
 * Builds the element tree of a preset menu from the database's presets of one category and wires
 * its buttons and links to callbacks. BuildPresetMenuPanel stacks the heading, the preset rows, a
 * separator and the save row; later clicks delete a preset, select one or save a new one through
 * the same database. The callbacks keep plain pointers to the database and to elements of the
 * panel, so the database has to outlive the panel.
 */
#include "PresetMenuPanel.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PText2.h"
#include "UIBorder.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIList.h"
#include "UIScrollGroup.h"
#include "UIString.h"
#include "UITextControl.h"
#include "UIURLString.h"
#include "UIWindowBase.h"

#include <utility>

namespace
{

constexpr unsigned kLabelColorToken = 0xFF0000;
constexpr unsigned kHoverToken = 0xA30000;
constexpr unsigned kClearIcon = 0x636C6561; // 'clea'

// The window's view-hierarchy lock for a change of the panel: taken unless
// this thread holds it already or another thread has it reserved.
class PanelLock
{
public:
    // m_window is set only when this object took the lock itself. A caller's own lock is therefore
    // not released by the destructor, and a panel without a window needs none.
    explicit PanelLock(UIWindowBase* window)
    {
        if (window == nullptr || window->ViewHierarchyLocker().IsHeldByCurrentThread())
            return;
        if (window->LockViewHierarchy())
            m_window = window;
    }
    ~PanelLock()
    {
        if (m_window != nullptr)
            m_window->UnlockViewHierarchy();
    }
    // A copy would unlock the same window a second time.
    PanelLock(const PanelLock&) = delete;
    PanelLock& operator=(const PanelLock&) = delete;

private:
    UIWindowBase* m_window = nullptr;
};

float TextWidth(const char* text, PFont* font)
{
    PText2 measure(text, font);
    return static_cast<float>(measure.Width());
}

// The caller must add the returned row to list when list is given and to group otherwise, because
// the remove button later takes it out of that same container.
UIElement* MakeRow(GenericPresetDB* db, GenericPreset* preset, UIElement* group, UIList* list,
                   const GenericPresetDB::SelectCallback& onSelect)
{
    auto* row = new UIElement(HORIZONTAL, nullptr, 0, 0);
    auto* remove = new UIButton("Remove preset", static_cast<unsigned>(0));
    remove->MakeToolButton(kClearIcon, kClearIcon, false, "Remove preset", 0, 1.0f, 0, 0);
    remove->MakeHoverBackground(kHoverToken, -1, false);
    remove->SetHelpText("Remove preset");
    // The callbacks capture copies of both texts, not the preset pointer, so they do not depend on
    // how long the preset object lives.
    const PString category = preset->category;
    const PString name = preset->name;
    remove->SetPressCallback(
        [db, category, name, group, list, row](UIButton*)
        {
            db->DeletePreset(category, name);
            // The window is looked up at the click, since the panel is not yet in one while it is
            // being built. The lock covers both the layout change and the removal.
            PanelLock lock(group->Window());
            // The modal layer may shrink with the panel.
            if (list != nullptr)
            {
                list->InvalidateLayout();
                list->RemoveItem(row);
            }
            else
            {
                group->InvalidateLayout();
                group->RemoveElement(row);
            }
        });
    row->AddElement(remove);

    auto* link = new UIURLString(name.String(), false);
    link->SetSizeLimits(-1, -1, -1, -1, -10.0f, 0.0f);
    link->click_callback = [onSelect, category, name, group](UIURLString*)
    {
        // True closes the top modal layer; false, or an empty onSelect, leaves the panel open and
        // only repaints it.
        const bool close = onSelect ? onSelect(category, name) : false;
        UIWindowBase* window = group->Window();
        if (close && window != nullptr)
            window->CloseTopModalLayer();
        else
            group->Invalidate();
    };
    row->AddElement(link);
    return row;
}

void SaveAs(GenericPresetDB* db, const PString& category, UIButton* button, UITextControl* field,
            const GenericPresetDB::SaveCallback& onSave)
{
    UIWindowBase* window = button->Window();
    const PString name(field->Text());
    const char* error = nullptr;
    // Checked before onSave runs, so no state is collected for a name that cannot be stored.
    if (!GenericPresetDB::IsStorableName(name))
    {
        error = "A preset needs a name that does not begin with a dot.";
    }
    else
    {
        const layer_id layer = window != nullptr ? window->LayerForElement(button) : 0;
        // Without an onSave callback the preset is stored with this empty buffer.
        PBuffer data;
        if (onSave)
            onSave(category, data);
        if (db->AddPreset(category, name, &data) != 0)
            error = "The preset could not be saved.";
        else if (window != nullptr && layer != 0)
        {
            // Returns straight after the layer is removed, so nothing of the panel is used any
            // more. After an error the layer stays and the user can try again.
            window->RemoveLayer(layer, true, true);
            return;
        }
    }
    if (error != nullptr && window != nullptr)
        window->AddAnimatedErrorMessageV2(error);
}

UIElement* Build(GenericPresetDB* db, const PString& category, const PString& title,
                 GenericPresetDB::SelectCallback onSelect, GenericPresetDB::SaveCallback onSave)
{
    return BuildPresetMenuPanel(db, category, title, std::move(onSelect), std::move(onSave));
}

} // namespace

void InstallPresetMenuPanel()
{
    GenericPresetDB::SetPresetMenuBuilder(&Build);
}

UIElement* BuildPresetMenuPanel(GenericPresetDB* db, const PString& category,
                                const PString& title, GenericPresetDB::SelectCallback onSelect,
                                GenericPresetDB::SaveCallback onSave)
{
    // Callers must be ready for a null panel.
    if (db == nullptr)
        return nullptr;
    PFontEngine* fonts = PFontEngine::Default();
    auto* group = new UIElement(VERTICAL, nullptr, 0, 0);
    group->SetMinimumViewDistance(0);

    TList<GenericPreset*> presets;
    db->GetPresets(category, presets);

    // An empty title falls back to the category: "Filter" gives "Filter Presets", and an empty
    // category gives plain "Presets".
    PString heading = title;
    if (heading.Length() == 0)
        heading = category.Length() == 0 ? PString("Presets") : category + " Presets";
    // The engine's fonts come with a reference each; the texts take their own.
    PFont* titleFont = fonts->GetSystemTitleFont();
    group->AddElement(new UIString(heading.String(), titleFont, kLabelColorToken, false));
    if (titleFont != nullptr)
        titleFont->Release();

    if (presets.CountItems() == 0)
    {
        PFont* font = fonts->GetSystemFont();
        auto* none = new UIString("(No presets found)", font, kLabelColorToken, false);
        if (font != nullptr)
            font->Release();
        none->SetSizeLimits(-1, -1, -1, -1, -10.0f, 1.0f);
        group->AddElement(none);
    }
    else
    {
        UIList* list = nullptr;
        // Ten presets still go straight into the panel, eleven get a list. The choice is made
        // once: deleting rows later does not change the container, which the row callbacks have
        // captured.
        if (presets.CountItems() > kPresetPanelMaxDirectRows)
        {
            list = new UIList(2, nullptr);
            list->SetOffsets(0, 12, 2);
            list->AddLayoutRule(static_cast<UILayoutRule>(0x100), 240);
            list->AddLayoutRule(static_cast<UILayoutRule>(0x200), 232);
        }
        for (int i = 0; i < presets.CountItems(); i++)
        {
            UIElement* row = MakeRow(db, presets.ItemAt(i), group, list, onSelect);
            if (list != nullptr)
                list->AddItem(row);
            else
                group->AddElement(row);
        }
        if (list != nullptr)
            group->AddElement(new UIScrollGroup(16, "scroller", 0, 2, list, nullptr));
    }

    group->AddElement(new UIBorder(BORDER_SEPARATOR_HORIZONTAL, 1, 64000));

    auto* saveRow = new UIElement(HORIZONTAL, nullptr, 0, 0);
    auto* save = new UIButton("Save as", static_cast<unsigned>(0));
    save->SetPreferredSizeOffsets(-1.0f, 0.3f);
    save->SetEdgeStyle(0, 0, 0);
    save->SetSelectedEdgeStyle(0, 0, 0);
    save->SetColor(0);
    // Adds one bit and keeps the behaviour flags the button already has.
    save->SetBehaviour(save->Behaviour() | 0x4000);
    save->SetHelpText("Save current state as a preset");
    auto* field = new UITextControl(10.0f, 227);
    field->SetText("New Preset", "Preset name");
    PFont* fieldFont = fonts->GetSystemFont();
    // The width comes from measuring a sample text in the system font, so it follows the font's
    // size.
    field->AddLayoutRule(static_cast<UILayoutRule>(0x400), TextWidth("Preset NameXXX", fieldFont));
    if (fieldFont != nullptr)
        fieldFont->Release();
    field->AddLayoutRule_NoResizeVertically();
    // Category and onSave are captured by value because the parameters end with this call, long
    // before the button is pressed.
    save->SetPressCallback([db, category, field, onSave](UIButton* button)
                           { SaveAs(db, category, button, field, onSave); });
    saveRow->AddElement(save);
    saveRow->AddElement(field);
    group->AddElement(saveRow);
    return group;
}
