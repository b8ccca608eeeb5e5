// The allowed-notes control: its labels, the "+" action with its tail, the
// layers of the labels and of the presets, and their commit.
#include "UIAllowedNotesController.h"

#include "AllowedNotes.h"
#include "BasicChord.h"
#include "LockOrder.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PThread.h"
#include "Scale.h"
#include "UIBorder.h"
#include "UIButton.h"
#include "UIStandardPanels.h"
#include "UIString.h"
#include "UIURLString.h"
#include "UIWindowBase.h"

#include <chrono>
#include <cmath>
#include <iterator>
#include <mutex>
#include <thread>

namespace
{

constexpr unsigned kIconAdd = 0x61646421;     // 'add!'
constexpr unsigned kIconPresets = 0x68656172; // 'hear'
constexpr unsigned kTokenNormalText = 0xF30000;
constexpr unsigned kTokenSelectionActive = 0xF10000;
constexpr unsigned kTokenHover = 0xA30000;
constexpr unsigned kTokenLabel = 0xFF0000;
constexpr int kAsyncLevel = 10;

// One entry of a preset: kind flags, index and offsets.
struct PresetNote
{
    // The kind bits become the entry's flags. SetPreset copies the other four, in this order, to
    // noteValue, scaleSteps, semitoneOffset and octave.
    NoteFlag flags;
    signed char index, steps, semi, oct;
};

struct Preset
{
    const char* name;
    const char* help;
    PresetNote notes[7];
    // Number of slots in use, kept in step with the initialiser by hand: too low drops notes, too
    // high adds entries without a kind, and more than 7 reads past the array.
    int count;
};

constexpr NoteFlag kC = kNoteChord;
// The table uses the extended flag only for chord indexes 3 to 6, the notes above the basic three.
constexpr NoteFlag kCx = kNoteChord | kNoteExtendedChord;
constexpr NoteFlag kS = kNoteScale;
constexpr NoteFlag kB = kNoteBass;

// The position in this table is the number SetPreset takes, and the buttons appear in the same
// order. Two readings: {kC, 2, 2, 0, 0} is chord note #2 moved up two scale steps, from the 5th to
// the 7th; {kC, 0, 0, 4, 0} is the chord root plus four semitones, a major third.
const Preset kPresets[] = {
    {"All Chord Notes",
     "Preset: select all chord notes",
     {{kC, 0, 0, 0, 0},
      {kC, 1, 0, 0, 0},
      {kC, 2, 0, 0, 0},
      {kCx, 3, 0, 0, 0},
      {kCx, 4, 0, 0, 0},
      {kCx, 5, 0, 0, 0},
      {kCx, 6, 0, 0, 0}}, 7},
    {"Scale Notes I-VII",
     "Preset: select all scale notes",
     {{kS, 0, 0, 0, 0},
      {kS, 1, 0, 0, 0},
      {kS, 2, 0, 0, 0},
      {kS, 3, 0, 0, 0},
      {kS, 4, 0, 0, 0},
      {kS, 5, 0, 0, 0},
      {kS, 6, 0, 0, 0}}, 7},
    {"Chord Notes+Enable 7th",
     "Preset: use all chord notes, also use 7th even if the chord does not include it.\nThis "
     "assumes that #2 is the 5th in the chord.",
     {{kC, 0, 0, 0, 0}, {kC, 1, 0, 0, 0}, {kC, 2, 0, 0, 0}, {kC, 2, 2, 0, 0}}, 4},
    {"Rootless Chord",
     "Preset: select all chord notes without the root note",
     {{kC, 1, 0, 0, 0},
      {kC, 2, 0, 0, 0},
      {kCx, 3, 0, 0, 0},
      {kCx, 4, 0, 0, 0},
      {kCx, 5, 0, 0, 0},
      {kCx, 6, 0, 0, 0}}, 6},
    {"Rootless 7th",
     "Preset: rootless 7th (even if 7th is not in the chord).\nThis assumes that #2 is the 5th in "
     "the chord.",
     {{kC, 1, 0, 0, 0}, {kC, 2, 0, 0, 0}, {kC, 2, 2, 0, 0}}, 3},
    {"Rootless 9th",
     "Preset: rootless 9th (even if 7th and 9th is not in the chord).\nThis assumes that #2 is the "
     "5th in the chord.",
     {{kC, 1, 0, 0, 0}, {kC, 2, 0, 0, 0}, {kC, 2, 2, 0, 0}, {kC, 2, 4, 0, 0}}, 4},
    {"Only Root And 5th",
     "Preset: leave only the root and 5th from the chord.",
     {{kC, 0, 0, 0, 0}, {kC, 2, 0, 0, 0}}, 2},
    {"Bass, Bass+5th, Bass+Octave",
     "Preset: usable for bass phrases.",
     {{kB, 0, 0, 0, 0}, {kB, 0, 4, 0, 0}, {kB, 0, 0, 0, 1}}, 3},
    {"Bass, Bass+5th, Bass+7th, Bass+Octave",
     "Preset: usable for bass phrases.",
     {{kB, 0, 0, 0, 0}, {kB, 0, 4, 0, 0}, {kB, 0, 6, 0, 0}, {kB, 0, 0, 0, 1}}, 4},
    {"Force Major",
     "Preset: always a major chord from the chord root.",
     {{kC, 0, 0, 0, 0}, {kC, 0, 0, 4, 0}, {kC, 0, 0, 7, 0}}, 3},
    {"Force Minor",
     "Preset: always a minor chord from the chord root.",
     {{kC, 0, 0, 0, 0}, {kC, 0, 0, 3, 0}, {kC, 0, 0, 7, 0}}, 3},
};

float StandardButtonHeight()
{
    PFontEngine* engine = PFontEngine::Default();
    return engine != nullptr ? engine->GetStandardButtonHeight() : 0.0f;
}

UIButton* MakeToolButton(unsigned icon, bool push, const char* help,
                         std::function<void(UIButton*)> callback, const char* label)
{
    auto* button = new UIButton(label, std::move(callback));
    button->MakeToolButton(icon, icon, push, help, -1, 0.9f, 0, 0);
    button->MakeHoverBackground(kTokenHover, int(StandardButtonHeight() * 0.5f), false);
    button->SetColor(0);
    return button;
}

// The anchor of a layer: a zero-size rectangle at the bottom centre of the
// element's frame, in window coordinates.
PRect BottomCentre(UIElement* element)
{
    const PRect frame = element->Frame();
    const float x = (frame.left + frame.right) * 0.5f;
    return PRect(x, frame.bottom, x, frame.bottom);
}

// Opens content below anchor as the labels' and presets' layers do and sets
// its close callback; 0 when the window refused it.
int32_t OpenBubbleLayer(UIWindowBase* window, PRect anchor, UIElement* content,
                  std::function<void(int32_t)> onClose)
{
    const int32_t id = window->OpenStandardModalLayer(anchor, UI_SIDE_BELOW, content, nullptr,
                                                      UIWindowBase::MODAL_BUTTON_NONE, 0, nullptr,
                                                      true, false, false, false, -1, -1);
    if (id == 0)
        return 0;
    if (window->LockViewHierarchy())
    {
        // The layer is looked up by its id under the view lock, and left alone if it has already
        // gone.
        if (layer_info* layer = window->LayerByID(id))
            layer->closeCallback = std::move(onClose);
        window->UnlockViewHierarchy();
    }
    return id;
}

} // namespace

// What the layers' callbacks and the "+" tail reach the control through. The
// lock serialises the tail with the destructor; control is cleared when the
// control goes.
struct UIAllowedNotesController::Shared
{
    // Recursive, because TryAddTail commits while holding it, and the owner's callback may then
    // delete the control, whose destructor takes the same lock on the same thread.
    std::recursive_mutex lock;
    UIAllowedNotesController* control = nullptr;
    // The window of the control when "+" was pressed; cleared when the
    // control leaves it.
    UIWindowBase* window = nullptr;
};

// Gives null both when the shared block is gone and when the control has cleared itself from it.
UIAllowedNotesController* UIAllowedNotesController::Alive(const std::weak_ptr<Shared>& token)
{
    auto shared = token.lock();
    return shared ? shared->control : nullptr;
}

UIAllowedNotesController::UIAllowedNotesController(PString text, Callback callback)
    : UIHorizontalGroupWithVerticalExpansion(300, UIHGWVE_NONE), m_callback(std::move(callback)),
      m_shared(std::make_shared<Shared>())
{
    // m_shared has to exist before RebuildLabels, which gives weak tokens to the labels and
    // buttons. Building the first list does not run the callback.
    m_shared->control = this;
    InitializeAllowedNotes(m_entries, text);
    RebuildLabels();
}

UIAllowedNotesController::~UIAllowedNotesController()
{
    {
        // Waits for a running tail; one that has not started finds no control.
        std::lock_guard<std::recursive_mutex> hold(m_shared->lock);
        m_shared->control = nullptr;
        m_shared->window = nullptr;
    }
    // Removing the layers may run their close callbacks. These find no control by now, and the
    // flag and the empty callback also keep LabelLayerClosed from committing or reporting.
    m_closingDown = true;
    m_callback = nullptr;
    RemoveLayers();
}

void UIAllowedNotesController::DetachedFromWindow()
{
    {
        // Waits for a tail that is using the window. A tail that comes later sees no window and
        // commits without a view lock.
        std::lock_guard<std::recursive_mutex> hold(m_shared->lock);
        m_shared->window = nullptr;
    }
    UIHorizontalGroupWithVerticalExpansion::DetachedFromWindow();
}

void UIAllowedNotesController::RemoveLayers()
{
    // A window being destroyed frees its layers itself and takes no calls.
    UIWindowBase* gone = UIWindowBase::WindowBeingDestroyed();
    // Ids and windows are copied and cleared before any removal, so a close callback that runs
    // during it no longer matches an open layer.
    const int32_t label = m_openLayer;
    UIWindowBase* labelWindow = m_layerWindow;
    const int32_t presets = m_presetsLayer;
    UIWindowBase* presetsWindow = m_presetsWindow;
    m_openLayer = 0;
    m_layerWindow = nullptr;
    m_presetsLayer = 0;
    m_presetsWindow = nullptr;
    if (label != 0 && labelWindow != nullptr && labelWindow != gone)
        labelWindow->RemoveLayer(label, true, true);
    if (presets != 0 && presetsWindow != nullptr && presetsWindow != gone)
        presetsWindow->RemoveLayer(presets, true, true);
}

// Unlike Commit, this neither calls SortAllowedNotes nor runs the callback, so an owner can load a
// text without being told of its own change.
void UIAllowedNotesController::SetAllowedNotes(PString text)
{
    InitializeAllowedNotes(m_entries, text);
    RebuildLabels();
}

PString UIAllowedNotesController::GetAllowedNotes()
{
    return AllowedNotesAsString(m_entries);
}

// An index outside 0 to count - 1 gives null, which callers must expect from a label built for an
// earlier list. The pointer leads into the list's own storage, so do not keep it across a change
// of the list.
PhraseNoteEvent* UIAllowedNotesController::EntryAt(int index)
{
    if (index < 0 || index >= m_entries.CountItems())
        return nullptr;
    return &m_entries.ItemAt(index);
}

// Relies on the entries lying side by side in memory, where the distance from the first one is the
// index. A null pointer, an empty list or an entry stored elsewhere gives -1.
int UIAllowedNotesController::IndexOf(const PhraseNoteEvent* entry) const
{
    const int count = m_entries.CountItems();
    if (entry == nullptr || count == 0)
        return -1;
    const PhraseNoteEvent* first = &m_entries.ItemAt(0);
    if (entry < first || entry >= first + count)
        return -1;
    return int(entry - first);
}

// Replaces every child with one label per entry, followed by the "+" and presets buttons. The
// button or label whose click led here is replaced too, so callers must not use it afterwards.
void UIAllowedNotesController::RebuildLabels()
{
    UIWindowBase* window = Window();
    // Also works without a window, as in the constructor. The result is remembered so that only a
    // lock really taken here is released at the end.
    const bool locked = window != nullptr && window->LockViewHierarchy();
    RemoveAllChildElements(false, true);

    PFontEngine* engine = PFontEngine::Default();
    PFont* font = engine != nullptr ? engine->GetSystemHeaderFont() : nullptr;
    // The handlers hold a weak token instead of this, so a click delivered after the control has
    // gone does nothing.
    std::weak_ptr<Shared> token = m_shared;
    for (int i = 0; i < m_entries.CountItems(); i++)
    {
        auto* label =
            new UIURLString(GetAllowedNoteLabel(m_entries.ItemAt(i)).String(), font,
                            kTokenNormalText, kTokenSelectionActive, false);
        // An index, not a pointer: "+" appends before the labels are rebuilt.
        label->GetDataItem().SetInt32(i);
        label->click_callback = [token](UIURLString* clicked)
        {
            if (auto shared = token.lock(); shared && shared->control)
                shared->control->LabelClicked(clicked);
        };
        AddElement(label);
    }
    // The labels hold references of their own.
    if (font != nullptr)
        font->Release();

    AddElement(MakeToolButton(
        kIconAdd, true, "Add a new note to the list of allowed notes",
        [token](UIButton*)
        {
            if (auto shared = token.lock(); shared && shared->control)
                shared->control->AddNote();
        },
        "+"));
    // Not a push button: PresetsLayerClosed sets its state back to 0 when the layer closes.
    AddElement(MakeToolButton(
        kIconPresets, false, "Select preset",
        [token](UIButton* button)
        {
            if (auto shared = token.lock(); shared && shared->control)
                shared->control->OpenPresets(button);
        },
        "presets"));
    InvalidateLayout();
    Invalidate(false);
    if (locked)
        window->UnlockViewHierarchy();
}

void UIAllowedNotesController::LabelClicked(UIURLString* label)
{
    UIWindowBase* window = label != nullptr ? label->Window() : nullptr;
    if (window == nullptr)
        return;
    PhraseNoteEvent* entry = EntryAt(label->GetDataItem().GetInt32());
    if (entry == nullptr)
        return;
    // A last_buttons value of exactly 1 opens the note editor; any other value opens the menu with
    // the delete button and the presets.
    UIElement* content =
        label->last_buttons == 1 ? CreateNoteEditorUI(entry) : CreateNoteActionsUI(entry);
    std::weak_ptr<Shared> token = m_shared;
    const int32_t id = OpenBubbleLayer(window, BottomCentre(label), content,
                                 [token](int32_t closed)
                                 {
                                     auto shared = token.lock();
                                     if (!shared || !shared->control)
                                         return;
                                     // An older layer closing late commits
                                     // nothing of the open one.
                                     if (shared->control->m_openLayer == closed)
                                         shared->control->LabelLayerClosed();
                                 });
    if (id == 0)
        return;
    // Stored only once the layer is open. Its close callback compares against this id, so a layer
    // that was replaced here no longer counts.
    m_openLayer = id;
    m_layerWindow = window;
}

// The delete and preset buttons only set m_changed while the layer is open. The commit waits for
// the close, and a layer closed without a change neither rebuilds nor reports.
void UIAllowedNotesController::LabelLayerClosed()
{
    m_openLayer = 0;
    m_layerWindow = nullptr;
    if (m_closingDown || !m_changed)
        return;
    m_changed = false;
    Commit();
}

// The common end of every user change: sort, rebuild the labels, then tell the owner. The callback
// has to come last, as no member may be touched after it.
void UIAllowedNotesController::Commit()
{
    // Entries are relative to a chord or scale and have no pitch of their own, so the sort gets a
    // fixed reference. The order therefore does not depend on the chord being played.
    BasicChord chord("C7");
    Scale major("Major", 0, nullptr);
    SortAllowedNotes(m_entries, &chord, &major);
    RebuildLabels();
    if (m_callback)
    {
        // A copy: the callback may delete this control.
        Callback callback = m_callback;
        callback(this);
    }
}

// Adds the first plain note that is missing, trying chord notes 0 to 6 and then scale notes 0 to
// 6. With chord notes 0, 1 and 2 present it adds chord note 3. When all fourteen are there, the
// starting values remain and chord note 0 is added once more.
void UIAllowedNotesController::AddNote()
{
    auto holds = [this](NoteFlag kind, int index)
    {
        // Only entries without an offset count: chord note 2 moved up two scale steps does not
        // stand for chord note 2. Extra flags do not matter, so an extended chord note counts as a
        // chord note.
        for (const PhraseNoteEvent& e : m_entries)
            if ((e.flags & kind) != 0 && e.noteValue == index && e.octave == 0 &&
                e.scaleSteps == 0 && e.semitoneOffset == 0)
                return true;
        return false;
    };
    NoteFlag kind = kNoteChord;
    int index = 0;
    bool found = false;
    for (NoteFlag k : {kNoteChord, kNoteScale})
    {
        for (int i = 0; i < 7 && !found; i++)
            if (!holds(k, i))
            {
                kind = k;
                index = i;
                found = true;
            }
        if (found)
            break;
    }
    PhraseNoteEvent entry;
    entry.flags = kind;
    entry.noteValue = static_cast<signed char>(index);
    // Appended at the end, so the indexes stored in the current labels stay right until the tail
    // has sorted and rebuilt.
    m_entries.AddItem(std::move(entry));
    StartAddTail();
}

// Leaves the commit to another thread, because it replaces the "+" button whose callback is still
// running at this point.
void UIAllowedNotesController::StartAddTail()
{
    {
        // The window is noted here under the lock, so the tail can read it from its own thread
        // without asking the control.
        std::lock_guard<std::recursive_mutex> hold(m_shared->lock);
        m_shared->window = Window();
    }
    // A strong reference: the lock must outlive the control, which the owner's callback may delete
    // while the tail still holds it.
    std::shared_ptr<Shared> shared = m_shared;
    if (Async([shared] { RunAddTail(shared); }, kAsyncLevel) != 0)
    {
        // No thread: finish here (a button's callback may remove the button).
        TryAddTail(shared);
    }
}

// True means nothing is left to do, because the change was committed or the control has gone.
// False means the view lock could not be had now and the caller may try again. Our lock is held
// throughout, so a destructor on another thread waits for a running commit.
bool UIAllowedNotesController::TryAddTail(const std::shared_ptr<Shared>& shared)
{
    std::lock_guard<std::recursive_mutex> hold(shared->lock);
    UIAllowedNotesController* control = shared->control;
    if (control == nullptr)
        return true;
    UIWindowBase* window = shared->window;
    // A control outside a window has no view hierarchy to protect, so our own lock is enough.
    if (window == nullptr)
    {
        control->Commit();
        return true;
    }
    // Never waits for the view lock while holding ours: the destructor may
    // run under the view lock and wait for ours. The try and the release are
    // told to the lock-order check, which orders the last holder's changes
    // to the entries before ours.
    if (window->IsReservedToOtherThread() || !window->ViewHierarchyLocker().try_lock())
        return false;
    lock_order::TookByTry(&window->ViewHierarchyLocker());
    // Asked a second time, because another thread may have reserved the window between the first
    // test and the taking of the lock.
    if (window->IsReservedToOtherThread())
    {
        window->UnlockViewHierarchy();
        return false;
    }
    control->Commit();
    // Goes through the local window pointer, since the commit may have deleted the control.
    window->UnlockViewHierarchy();
    return true;
}

// Repeats until the commit is done or handed over. A round ends in one of three ways: TryAddTail
// succeeds, a reserved window gets the work for its main thread, or the loop pauses and tries
// again.
void UIAllowedNotesController::RunAddTail(std::shared_ptr<Shared> shared)
{
    for (;;)
    {
        if (TryAddTail(shared))
            return;
        UIWindowBase* reserved = nullptr;
        {
            std::lock_guard<std::recursive_mutex> hold(shared->lock);
            // Going round again ends the loop in either case: TryAddTail returns true for a
            // missing control, and commits without the view lock for a missing window.
            if (shared->control == nullptr || shared->window == nullptr)
                continue;
            if (shared->window->IsReservedToOtherThread())
                reserved = shared->window;
        }
        // Done after our lock is released, so the main thread is not held up by it when it runs
        // the work.
        if (reserved != nullptr)
        {
            // The reserving thread may be the window's own: hand it the work,
            // and come back here when it cannot take the lock either.
            reserved->ExecuteFromMainThread(
                [shared]
                {
                    // Starts a new tail instead of looping here, so the main thread never sits
                    // waiting for the view lock.
                    if (!TryAddTail(shared))
                        Async([shared] { RunAddTail(shared); }, kAsyncLevel);
                });
            return;
        }
        // The view lock is merely busy. The pause is made with neither lock held, so its holder
        // can finish and the control can be destroyed meanwhile.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void UIAllowedNotesController::OpenPresets(UIButton* button)
{
    UIWindowBase* window = button != nullptr ? button->Window() : nullptr;
    if (window == nullptr)
        return;
    auto* group = new UIElement(VERTICAL, "presets", 0, 0);
    AddPresets(group);
    std::weak_ptr<Shared> token = m_shared;
    const int32_t id = OpenBubbleLayer(window, BottomCentre(button), group,
                                 [token, button](int32_t closed)
                                 {
                                     auto shared = token.lock();
                                     if (!shared || !shared->control ||
                                         shared->control->m_presetsLayer != closed)
                                         return;
                                     shared->control->PresetsLayerClosed(button);
                                 });
    if (id == 0)
        return;
    // An older presets layer goes without a commit of its own.
    if (m_presetsLayer != 0 && m_presetsWindow != nullptr)
    {
        const int32_t old = m_presetsLayer;
        // Cleared before the removal, so the old layer's close callback sees a different id and
        // returns without resetting the button or committing.
        m_presetsLayer = 0;
        m_presetsWindow->RemoveLayer(old, true, true);
    }
    m_presetsLayer = id;
    m_presetsWindow = window;
}

// The button pointer may be stale here. It is only compared with the present children, and used
// once one of them matches.
void UIAllowedNotesController::PresetsLayerClosed(UIButton* button)
{
    m_presetsLayer = 0;
    m_presetsWindow = nullptr;
    // The button may have gone with a rebuild while the layer was open.
    for (int i = 0; i < CountChildren(); i++)
        if (ChildAt(i) == button)
            button->SetState(0);
    // A layer dismissed without a choice leaves the list and the owner alone.
    if (!m_changed)
        return;
    m_changed = false;
    Commit();
}

// Replaces the whole list. The number must be a valid position in kPresets, as it is not checked;
// AddPresets passes only such numbers.
void UIAllowedNotesController::SetPreset(int preset)
{
    m_entries.setsize(10);
    m_entries.MakeEmpty();
    for (int n = 0; n < kPresets[preset].count; n++)
    {
        const PresetNote& note = kPresets[preset].notes[n];
        // Starts from a default entry, so whatever the table does not give keeps its default.
        PhraseNoteEvent entry;
        entry.flags = note.flags;
        entry.noteValue = note.index;
        entry.scaleSteps = note.steps;
        entry.semitoneOffset = note.semi;
        entry.octave = note.oct;
        m_entries.AddItem(std::move(entry));
    }
    // Only marks the change; the commit follows when the layer that holds the preset button
    // closes.
    m_changed = true;
}

// Fills both the presets layer and the action menu of a label. Either one commits through its own
// close callback, so the buttons need not know where they stand.
void UIAllowedNotesController::AddPresets(UIElement* parent)
{
    parent->AddElement(new UIString("Presets:", nullptr, kTokenLabel, true));
    std::weak_ptr<Shared> token = m_shared;
    for (int i = 0; i < int(std::size(kPresets)); i++)
    {
        auto* button = new UIButton(kPresets[i].name,
                                    [token, i](UIButton* pressed)
                                    {
                                        auto shared = token.lock();
                                        if (!shared || !shared->control)
                                            return;
                                        // Has to come before the layer is closed, because the
                                        // close callback commits only if it finds m_changed set.
                                        shared->control->SetPreset(i);
                                        if (UIWindowBase* window = pressed->Window())
                                            window->CloseTopModalLayer();
                                    });
        button->MakeOperationsButton(kPresets[i].help);
        parent->AddElement(button);
    }
}

UIElement* UIAllowedNotesController::CreateNoteActionsUI(PhraseNoteEvent* entry)
{
    auto* group = new UIElement(VERTICAL, "note actions", 0, 0);
    // With a single entry there is no delete button, so this menu cannot empty the list.
    if (m_entries.CountItems() > 1)
    {
        std::weak_ptr<Shared> token = m_shared;
        // The index is what the delete button normally goes by, as the pointer would go stale if
        // the list's storage changed while the menu is open. The pointer serves only an entry that
        // was not found in the list.
        const int index = IndexOf(entry);
        auto* remove = new UIButton("Delete Note!",
                                    [token, index, entry](UIButton* pressed)
                                    {
                                        auto shared = token.lock();
                                        if (!shared || !shared->control)
                                            return;
                                        UIAllowedNotesController* control = shared->control;
                                        PhraseNoteEvent* target =
                                            index >= 0 ? control->EntryAt(index) : entry;
                                        // The entry is just flagged and stays in place while the
                                        // menu is open, so the indexes held by the other labels
                                        // remain right.
                                        if (target != nullptr)
                                            target->flags |= kNoteMarkedForDeletion;
                                        control->m_changed = true;
                                        if (UIWindowBase* window = pressed->Window())
                                            window->CloseTopModalLayer();
                                    });
        remove->MakeOperationsButton("Delete note");
        group->AddElement(remove);
        group->AddElement(new UIBorder(0xFF000000u, 1));
    }
    AddPresets(group);
    return group;
}
