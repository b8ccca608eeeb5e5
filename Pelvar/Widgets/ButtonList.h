#pragma once
// ButtonList: a column of equal text buttons that an owning element paints
// into its own bitmap. When the height runs out, the last button that fits
// stands for the rest ("%d more tracks..."). Not an element: it keeps no
// window and gets no events; the owner calls Render from its drawing and
// hit-tests with points relative to the list's origin, on its own thread.
#include "PPoint.h"
#include "TList.h"

#include <cstdint>

class PBufferWindow;
class PText2;

// One button. The text is the caller's pointer, not a copy: it must stay
// valid while the item exists.
struct button_item
{
    char* text = nullptr;
    void* data = nullptr;
    uint32_t colour = 0;
    // When set, the fill colour is read through it at every Render.
    uint32_t* colourPointer = nullptr;
    bool enabled = true;
    bool selected = false;
};

class ButtonList
{
public:
    ButtonList(int buttonWidth, int buttonHeight, int spacing);
    ~ButtonList();
    ButtonList(const ButtonList&) = delete;
    ButtonList& operator=(const ButtonList&) = delete;

    // Deletes every item.
    void Reset();
    void SetButtonSize(int width, int height);
    // The height limit of the last Render.
    float CurrentHeight() const { return m_height; }
    int CountItems() const { return m_items.CountItems(); }

    void AddItem(char* text, void* data, unsigned colour, bool selected, bool disabled);
    void AddItem(char* text, void* data, unsigned* colourPointer, bool selected, bool disabled);
    // The item's data; null out of range.
    void* ItemAt(int index) const;
    void* FindItemData(int index) const;
    void SelectItem(int index, bool selected);
    void DeselectAll();
    bool IsSelected(int index) const;

    // Stacks the buttons from the origin down; the last one that fits above
    // origin.y + height stands for the rest when more are left.
    void Render(PBufferWindow* window, PPoint origin, float height);
    bool IsIndexTheMoreButton(int index) const { return index == m_moreIndex; }
    int MoreIndex() const { return m_moreIndex; }
    // The index under a point relative to the origin, or -1; the more
    // button is not excluded.
    int FindItem(PPoint point) const;
    void* FindItemData(PPoint point) const;

private:
    // The row under a point (no test of x), or -1.
    int RowAt(PPoint point) const;

    int32_t m_buttonWidth;
    int32_t m_buttonHeight;
    int32_t m_spacing;
    float m_height = 0.0f;
    int32_t m_moreIndex = -1;
    PText2* m_text;
    TObjectList<button_item*> m_items;
};
