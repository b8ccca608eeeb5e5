#pragma once
// UIListFilterer: the search bar above a list: a search icon, a text field
// whose typing filters the list by text, and a button that clears the
// field. The list is not owned; the owner keeps the list alive as long as
// the bar, or clears it with SetList(nullptr) first.
#include "UIElement.h"

class UIButton;
class UIList;
class UITextControl;

class UIListFilterer : public UIElement
{
public:
    explicit UIListFilterer(UIList* list);
    ~UIListFilterer() override;
    UIListFilterer(const UIListFilterer&) = delete;
    UIListFilterer& operator=(const UIListFilterer&) = delete;

    UIList* List() const { return m_list; }
    void SetList(UIList* list) { m_list = list; }
    UITextControl* TextField() const { return m_field; }
    UIButton* ClearButton() const { return m_clearButton; }

private:
    // Runs on the thread that reports typing: filters under the list's
    // window lock, nothing when the lock is refused.
    void ApplyFilter();

    UIList* m_list;
    // Children of this element (owned by the tree).
    UITextControl* m_field = nullptr;
    UIButton* m_clearButton = nullptr;
};
