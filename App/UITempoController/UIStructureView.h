#pragma once
// UIStructureView: one row of a song's structure outline, standing for one
// SongFragment (the root, a part or a line). It shows the name, a hue-only
// colour swatch (parts and lines), the length (a quarter-note selector for a
// line, a bars-and-beats text for the root and parts), tool buttons while
// hovered and a dim line with what the fragment sets itself. The view edits
// the name and the colour itself; every structural action goes to the owner
// through the public callbacks, and the owner calls LengthChanged and
// NameChanged after changing the fragment. Used on the window's thread.
#include "Signature.h"
#include "UIElement.h"

#include <functional>

class SongFragment;
class UIButton;
class UIColorControl;
class UIString;
template <typename T> class UIValueSelector;

class UIStructureView : public UIElement
{
public:
    // selected: the owner's variable holding the selected fragment (may be
    // null). The fragment is not owned and must outlive the view.
    UIStructureView(SongFragment* fragment, SongFragment** selected);
    ~UIStructureView() override;
    UIStructureView(const UIStructureView&) = delete;
    UIStructureView& operator=(const UIStructureView&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    // Besides the window's transits (1 inside, 2 entered, 3 exited) the views
    // send each other -2 (un-hover) and -1 (forget the highlighted view).
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void HelpWillShow(PPoint point) override;

    // "(2 bars 1 beat)" and friends; beats only when beatsOnly. An invalid
    // signature counts as 4/4, a negative length as 0.
    static PString GetBarsBeatsLabel(int length, Signature signature, bool beatsOnly);
    void LengthChanged();
    void NameChanged();

    SongFragment* Fragment() const { return m_fragment; }
    bool IsHovered() const { return m_hover; }
    // The view whose tool buttons show (process-wide), or null.
    static UIStructureView* HighlightedView();

    // Children, null where the fragment's kind has none.
    UIString* NameLabel() const { return m_nameLabel; }
    UIString* InfoLabel() const { return m_infoLabel; }
    UIString* BarsBeatsLabel() const { return m_barsBeatsLabel; }
    UIColorControl* ColorControl() const { return m_colorControl; }
    UIValueSelector<int>* LengthSelector() const { return m_lengthSelector; }
    UIButton* RemoveButton() const { return m_removeButton; }
    UIButton* AddEmptyButton() const { return m_addEmptyButton; }
    UIButton* DuplicateButton() const { return m_duplicateButton; }
    UIButton* SelectButton() const { return m_selectButton; }
    UIButton* ActionsButton() const { return m_actionsButton; }

    // Assigned by the owner; each may stay empty.
    std::function<void(SongFragment*)> on_double_click;
    std::function<void(SongFragment*)> on_rename;
    std::function<void(SongFragment*, UIStructureView*, bool)> on_click;
    std::function<void(SongFragment*, UIStructureView*)> on_remove;
    std::function<void(SongFragment*, UIStructureView*)> on_duplicate;
    std::function<void(SongFragment*, UIStructureView*)> on_add_empty;
    std::function<void(SongFragment*, int)> on_length_change;
    std::function<void(SongFragment*, UIStructureView*, PPoint)> on_actions;
    std::function<void(SongFragment*, UIStructureView*)> on_select_on_timeline;

private:
    bool IsRoot() const;
    bool IsLine() const;
    bool CanRename() const;
    void StartRename(bool otherButton);
    void RenameEnded(const char* text);
    void ColorChanged();
    void LengthSelected();
    void SetHover(bool hover);
    PString InfoText() const;

    SongFragment* m_fragment;
    UIColorControl* m_colorControl = nullptr;
    UIValueSelector<int>* m_lengthSelector = nullptr;
    SongFragment** m_selected;
    UIString* m_nameLabel = nullptr;
    UIString* m_infoLabel = nullptr;
    UIButton* m_removeButton = nullptr;
    UIButton* m_duplicateButton = nullptr;
    UIButton* m_selectButton = nullptr;
    UIButton* m_addEmptyButton = nullptr;
    UIButton* m_actionsButton = nullptr;
    UIString* m_barsBeatsLabel = nullptr;
    bool m_hover = false;
};
