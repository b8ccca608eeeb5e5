#pragma once
// How the Melody Editor's context reaches the controls of its panel. The
// panel implements it; without a panel the context holds no port and skips
// every control step. Each call has a default that only reports the call
// through Note, so a port overrides what it shows and a test port records
// everything by overriding Note alone.
#include <cstdint>
#include <functional>
#include <memory>

#include "MenuModel.h"
#include "PPoint.h"
#include "PRect.h"
#include "TArray.h"
#include "TList.h"

class ChordProgression;
class PhraseInstance;
class Scale;
class UIElement;

class MelodyEditorPanelPort
{
public:
    // Buttons of the panel, by their command codes.
    static constexpr uint32_t kPreviewButton = 0x4D453E3E;  // 'ME>>'
    static constexpr uint32_t kLoopButton = 0x4D456C6F;     // 'MElo'
    static constexpr uint32_t kUndoButton = 0x48556E64;     // 'HUnd'
    static constexpr uint32_t kRedoButton = 0x48526564;     // 'HRed'
    static constexpr uint32_t kGenerateButton = 0x47454E21; // 'GEN!'
    static constexpr uint32_t kMutateButton = 0x4D555421;   // 'MUT!'
    static constexpr uint32_t kChordsButton = 0x43686473;   // 'Chds'
    // ---- Panel actions ----
    static constexpr uint32_t kMoreScalesButton = 0x4D6F7265; // 'More'
    static constexpr uint32_t kDragButton = 0x44726167;       // 'Drag'
    // ---- end panel actions ----

    virtual ~MelodyEditorPanelPort() = default;

    // Every default below reports here: the call's name, two numbers and a text.
    virtual void Note(const char* call, int64_t a, int64_t b, const char* text)
    {
        (void)call, (void)a, (void)b, (void)text;
    }

    // ---- Window ----
    // Whether the panel is in a window (messages are shown only then).
    virtual bool InWindow() { return false; }
    virtual void AnimatedError(const char* text) { Note("AnimatedError", 0, 0, text); }
    virtual void AnimatedMessage(const char* text) { Note("AnimatedMessage", 0, 0, text); }
    // The window's view-hierarchy lock with repainting suspended; false when
    // it is reserved for another thread (go on without it).
    virtual bool LockAndDisableUpdates()
    {
        Note("LockAndDisableUpdates", 0, 0, nullptr);
        return false;
    }
    virtual void UnlockAndEnableUpdates() { Note("UnlockAndEnableUpdates", 0, 0, nullptr); }

    // ---- Buttons ----
    virtual void SetButtonState(uint32_t button, int state)
    {
        Note("SetButtonState", button, state, nullptr);
    }
    virtual void SetButtonEnabled(uint32_t button, bool enabled)
    {
        Note("SetButtonEnabled", button, enabled ? 1 : 0, nullptr);
    }
    // Sets the state once the delay (microseconds) has passed: a button
    // shown pressed for a moment after its command. The caller goes on at
    // once and holds nothing while the delay runs; a later call for the same
    // button replaces a pending one. A port without a window sets it at once.
    virtual void SetButtonStateAfter(uint32_t button, int state, int64_t microseconds)
    {
        Note("SetButtonStateAfter", button, state, nullptr);
        (void)microseconds;
        SetButtonState(button, state);
    }

    // ---- Scale selector ----
    // The scale the selector shows; null without a selector.
    virtual const Scale* SelectedScale() { return nullptr; }
    virtual void SetSelectedScale(const Scale& scale)
    {
        (void)scale;
        Note("SetSelectedScale", 0, 0, nullptr);
    }

    // ---- Timeline ----
    virtual bool HasTimeline() { return false; }
    virtual int TimelinePosition() { return 0; }
    virtual void SetTimelinePosition(int tick) { Note("SetTimelinePosition", tick, 0, nullptr); }
    virtual void ZoomOutAll(bool animated) { Note("ZoomOutAll", animated ? 1 : 0, 0, nullptr); }

    // ---- Phrase editor ----
    virtual bool HasPhraseEditor() { return false; }
    // Commands the editor carries out on its own notes: 'SAll' select all,
    // 'Dese' deselect all, 'Remo' remove the selection; the moves 'mvlt',
    // 'mvrt' (a: ticks) and 'mvup', 'mvdn' (a: scale steps), b 1 while
    // Control is held; 'Quan' (a: the quantize division).
    virtual void PhraseEditorCommand(uint32_t code, int64_t a, int64_t b)
    {
        Note("PhraseEditorCommand", code, a, nullptr);
        (void)b;
    }
    // One region per section: start tick, length, colour token.
    virtual void ClearRegions() { Note("ClearRegions", 0, 0, nullptr); }
    virtual void AddRegion(int start, int length, uint32_t token, void* section)
    {
        (void)section;
        Note("AddRegion", start, length, nullptr);
        (void)token;
    }
    // The section of the current region (the user data); null when none.
    virtual void* CurrentRegionSection() { return nullptr; }
    virtual void RefreshPhraseEditor() { Note("RefreshPhraseEditor", 0, 0, nullptr); }
    virtual int PhraseEditorTimePointer() { return 0; }
    // The phrase editor's window x of a tick, and the tick under a window
    // x snapped to snap ticks; 0 without an editor.
    virtual float PhraseEditorXForPosition(int tick)
    {
        (void)tick;
        return 0.0f;
    }
    virtual int PhraseEditorPositionForX(float x, int snap)
    {
        (void)x, (void)snap;
        return 0;
    }

    // ---- Section headers and chord track ----
    virtual void RebuildSectionHeaders() { Note("RebuildSectionHeaders", 0, 0, nullptr); }
    virtual void RebuildChordTrack() { Note("RebuildChordTrack", 0, 0, nullptr); }

    // ---- Tempo and signature controls ----
    virtual void SetTempoControl(float bpm)
    {
        Note("SetTempoControl", static_cast<int64_t>(bpm * 1000), 0, nullptr);
    }
    virtual void SetSignatureControl(int numerator, int denominator)
    {
        Note("SetSignatureControl", numerator, denominator, nullptr);
    }

    // ---- More controls (added by the operations that need them) ----
    // Whether the editor object follows the host's tempo ("use_host_tempo").
    virtual bool UseHostTempo() { return false; }
    // Index of the phrase editor's current region; -1 when none.
    virtual int CurrentRegionIndex() { return -1; }
    // The phrase editor's shown time range and current scale (null: none).
    virtual void SetPhraseEditorRange(int start, int end)
    {
        Note("SetPhraseEditorRange", start, end, nullptr);
    }
    virtual int PhraseEditorStartTime() { return 0; }
    virtual int PhraseEditorEndTime() { return 0; }
    virtual const Scale* PhraseEditorScale() { return nullptr; }
    virtual void SetPhraseEditorScale(const Scale& scale)
    {
        (void)scale;
        Note("SetPhraseEditorScale", 0, 0, nullptr);
    }
    // Chord and scale shading of the phrase editor.
    virtual void ClearChordAndScaleRegions() { Note("ClearChordAndScaleRegions", 0, 0, nullptr); }
    virtual void AddScaleRegion(int start, int end, const Scale& scale)
    {
        (void)scale;
        Note("AddScaleRegion", start, end, nullptr);
    }
    virtual void AddChordRegions(int start, const ChordProgression& chords, const Scale& scale)
    {
        (void)chords, (void)scale;
        Note("AddChordRegions", start, 0, nullptr);
    }
    virtual void SetChordNoteColoring(int mode) { Note("SetChordNoteColoring", mode, 0, nullptr); }
    // The phrase editor recomputes its shown note range from its notes.
    virtual void CalculateHighestLowestNote() { Note("CalculateHighestLowestNote", 0, 0, nullptr); }
    virtual bool ChordTrackVisible() { return false; }
    virtual void SetChordTrackVisible(bool visible)
    {
        Note("SetChordTrackVisible", visible ? 1 : 0, 0, nullptr);
    }
    virtual void RepaintTimeline() { Note("RepaintTimeline", 0, 0, nullptr); }
    // The phrase editor's two lists of edited note positions (ticks), kept
    // for mapping an edit back into the motives; false without an editor.
    virtual bool EditedPositions(TArray<int>** positions, TArray<int>** before)
    {
        (void)positions, (void)before;
        return false;
    }
    // 'copy': the selected notes as one new phrase instance appended to the
    // (emptied) clipboard; the context owns what lands there.
    virtual void CopySelectionToClipboard(TList<PhraseInstance*>* clipboard)
    {
        (void)clipboard;
        Note("CopySelectionToClipboard", 0, 0, nullptr);
    }
    // 'past': the clipboard's notes as new notes at tick, then the editor's
    // edit callback, a new rendering of its first phrase and a repaint.
    virtual void PasteClipboard(PhraseInstance* source, int tick)
    {
        (void)source;
        Note("PasteClipboard", tick, 0, nullptr);
    }
    // The phrase editor's width of one beat in window points; 0 without an
    // editor (a length drag then changes nothing).
    virtual float BeatWidth() { return 0.0f; }
    // The panel window's cursor: 0 arrow, 1 left-right resize.
    virtual void SetCursor(int shape) { Note("SetCursor", shape, 0, nullptr); }
    // The window's modal mouse tracking: reports every mouse position
    // (window points) to moved until the button is released.
    virtual void TrackMouse(const std::function<void(const PPoint&)>& moved)
    {
        (void)moved;
        Note("TrackMouse", 0, 0, nullptr);
    }
    // Opens content (a vertical group of rows; the layer owns it) in a
    // standard modal layer anchored at a window point: no title, no buttons,
    // default colour, automatic size. side is the anchoring side.
    virtual void OpenStandardModalLayer(std::unique_ptr<MenuModel> content, const PPoint& where,
                                        int side)
    {
        content.reset();
        Note("OpenStandardModalLayer", static_cast<int64_t>(where.x),
             static_cast<int64_t>(where.y), nullptr);
        (void)side;
    }
    virtual void CloseTopModalLayer() { Note("CloseTopModalLayer", 0, 0, nullptr); }
    // The timeline's playhead: the function it asks for the current tick
    // (empty: none), and its realtime mode started from a tick.
    virtual void SetTimelineTimeSource(std::function<int()> source)
    {
        Note("SetTimelineTimeSource", source ? 1 : 0, 0, nullptr);
    }
    virtual void EnableRealtimeTimeline(bool on, int position, int end)
    {
        Note("EnableRealtimeTimeline", on ? 1 : 0, position, nullptr);
        (void)end;
    }
    // ---- Display options (editor and playback options menus) ----
    // Snap and grid lengths in ticks (256 a quarter note; 1 single ticks).
    virtual void SetSnap(int ticks) { Note("SetSnap", ticks, 0, nullptr); }
    virtual void SetGrid(int ticks) { Note("SetGrid", ticks, 0, nullptr); }
    // What the keyboard column shows: note names, scale degrees.
    virtual void SetShowAllNotes(int on) { Note("SetShowAllNotes", on, 0, nullptr); }
    virtual void SetShowAllScaleDegrees(int on) { Note("SetShowAllScaleDegrees", on, 0, nullptr); }
    // The phrase editor's editing flags: the bits of clear go off, then
    // those of set go on.
    virtual void ChangeEditingFlags(uint64_t clear, uint64_t set)
    {
        Note("ChangeEditingFlags", static_cast<int64_t>(clear), static_cast<int64_t>(set),
             nullptr);
    }
    // 0 in scale, 1 scale notes, 2 non-scale notes.
    virtual void SetScaleNoteShading(int mode) { Note("SetScaleNoteShading", mode, 0, nullptr); }
    // The label of each note: 0 none, 1 scale degree, 2 note name.
    virtual void ShowNoteParameters(int mode) { Note("ShowNoteParameters", mode, 0, nullptr); }
    virtual void RepaintPhraseEditor() { Note("RepaintPhraseEditor", 0, 0, nullptr); }
    // ---- end display options ----
    // ---- Section context menu ----
    // The section's rectangle in the section headers (window points); a
    // 40 x 40 square at the origin until the headers exist.
    virtual PRect HeaderRectangle(const void* section)
    {
        (void)section;
        return PRect(0, 0, 40, 40);
    }
    // Opens content (owned from then on) in a modal layer without title or
    // buttons, anchored at the rectangle on side (0: it opens to the right).
    virtual void OpenAnchoredModalLayer(UIElement* content, const PRect& anchor, int side);
    // ---- end section context menu ----

    // ---- Panel actions ----
    // Makes region index the phrase editor's current region (-1: none).
    virtual void SetCurrentRegionIndex(int index) { Note("SetCurrentRegionIndex", index, 0, nullptr); }
    // Redraws the section headers as they are (no rebuild).
    virtual void RedrawSectionHeaders() { Note("RedrawSectionHeaders", 0, 0, nullptr); }
    // The ruler's time signature (nothing without a timeline).
    virtual void SetTimelineSignature(int numerator, int denominator)
    {
        Note("SetTimelineSignature", numerator, denominator, nullptr);
    }
    // ---- end panel actions ----
    // Runs work on the window's thread (a panel posts it to its window); a
    // port without a window runs it at once.
    virtual void PostToWindow(std::function<void()> work)
    {
        Note("PostToWindow", 0, 0, nullptr);
        if (work)
            work();
    }
};
