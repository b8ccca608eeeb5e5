#pragma once
// UIAllowedNotesController: edits the allowed notes of a phrase generator
// ("#1,#3,B+1oct") as a wrapping row of clickable labels, one per entry,
// followed by a "+" button (adds the first missing plain chord or scale
// note) and a "presets" button. A click on a label opens, in a bubble layer
// below it, the entry's note editor (primary button) or its actions (delete,
// presets). Edits made in a layer write the entry at once; when the layer
// closes and something changed, the control sorts the list, rebuilds its
// labels and calls its owner once.
//
// Threads: the window's thread, except the tail of "+" (sort, relabel,
// callback), which runs on a short-lived thread under the window's
// view-hierarchy lock, or is handed to the window's thread while that lock
// is reserved elsewhere. Labels refer to their entries by index, so the
// append before the tail leaves them valid. The destructor removes the
// layers the control opened without a commit, cancels a tail that has not
// started and waits for one that runs.
#include "PString.h"
#include "PhraseNoteEvent.h"
#include "TArray.h"
#include "UILayoutContainers.h"

#include <cstdint>
#include <functional>
#include <memory>

class UIButton;
class UIURLString;
class UIWindowBase;

class UIAllowedNotesController : public UIHorizontalGroupWithVerticalExpansion
{
public:
    using Callback = std::function<void(UIAllowedNotesController*)>;

    // Reads text into the entries and builds the labels; no sort, no callback.
    UIAllowedNotesController(PString text, Callback callback);
    ~UIAllowedNotesController() override;
    UIAllowedNotesController(const UIAllowedNotesController&) = delete;
    UIAllowedNotesController& operator=(const UIAllowedNotesController&) = delete;

    void DetachedFromWindow() override;

    // Replaces the entries and rebuilds the labels; no sort, no callback.
    void SetAllowedNotes(PString text);
    PString GetAllowedNotes();
    // One label per entry, then "+" and "presets"; under the window's lock
    // when it can be had.
    void RebuildLabels();

    // The panels the layers show; the caller owns the returned tree. Their
    // callbacks reach the control through its liveness token and an entry
    // of the list by its index.
    UIElement* CreateNoteEditorUI(PhraseNoteEvent* entry);
    UIElement* CreateNoteActionsUI(PhraseNoteEvent* entry);
    // The "Presets:" caption and one button per preset, appended to parent.
    void AddPresets(UIElement* parent);

    // The actions of the labels and buttons (public for the gallery and
    // tests, which press them as a click would).
    void LabelClicked(UIURLString* label);
    void AddNote();
    void OpenPresets(UIButton* button);

    TArray<PhraseNoteEvent>& Entries() { return m_entries; }
    // The entry at index, null outside the list.
    PhraseNoteEvent* EntryAt(int index);
    bool HasChanged() const { return m_changed; }
    void SetChanged() { m_changed = true; }
    // The open label layer and the presets layer (0 when none).
    int32_t OpenLayer() const { return m_openLayer; }
    int32_t PresetsLayer() const { return m_presetsLayer; }

private:
    struct Shared;
    // The control behind a liveness token, null once it was destroyed.
    static UIAllowedNotesController* Alive(const std::weak_ptr<Shared>& token);

    // Sorts on C7 in C major, relabels, then calls the owner (last: the
    // callback may delete the control).
    void Commit();
    void LabelLayerClosed();
    void PresetsLayerClosed(UIButton* button);
    // Closes the layers this control opened, without a commit.
    void RemoveLayers();
    void SetPreset(int preset);
    void StartAddTail();
    // One try of the "+" tail; true when it ran or is no longer wanted.
    static bool TryAddTail(const std::shared_ptr<Shared>& shared);
    static void RunAddTail(std::shared_ptr<Shared> shared);
    int IndexOf(const PhraseNoteEvent* entry) const;

    TArray<PhraseNoteEvent> m_entries;
    Callback m_callback;
    bool m_changed = false;
    bool m_closingDown = false;
    int32_t m_openLayer = 0;
    UIWindowBase* m_layerWindow = nullptr;
    int32_t m_presetsLayer = 0;
    UIWindowBase* m_presetsWindow = nullptr;
    std::shared_ptr<Shared> m_shared;
};

// The note a typed text names in the note editor: a note name in any case
// ("db4" finds Db4, also while sharps are shown), else the text's leading
// number (0 without one).
short AllowedNoteFromText(const PString& text);
