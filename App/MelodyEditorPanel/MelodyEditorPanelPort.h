#pragma once
// How the Melody Editor's context reaches the controls of its panel. The
// panel implements it; without a panel the context holds no port and skips
// every control step. Each call has a default that only reports the call
// through Note, so a port overrides what it shows and a test port records
// everything by overriding Note alone.
#include <cstdint>

class Scale;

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
    virtual bool LockAndDisableUpdates() { Note("LockAndDisableUpdates", 0, 0, nullptr); return false; }
    virtual void UnlockAndEnableUpdates() { Note("UnlockAndEnableUpdates", 0, 0, nullptr); }

    // ---- Buttons ----
    virtual void SetButtonState(uint32_t button, int state) { Note("SetButtonState", button, state, nullptr); }
    virtual void SetButtonEnabled(uint32_t button, bool enabled)
    {
        Note("SetButtonEnabled", button, enabled ? 1 : 0, nullptr);
    }

    // ---- Scale selector ----
    // The scale the selector shows; null without a selector.
    virtual const Scale* SelectedScale() { return nullptr; }
    virtual void SetSelectedScale(const Scale& scale) { (void)scale; Note("SetSelectedScale", 0, 0, nullptr); }

    // ---- Timeline ----
    virtual bool HasTimeline() { return false; }
    virtual int TimelinePosition() { return 0; }
    virtual void SetTimelinePosition(int tick) { Note("SetTimelinePosition", tick, 0, nullptr); }
    virtual void ZoomOutAll(bool animated) { Note("ZoomOutAll", animated ? 1 : 0, 0, nullptr); }

    // ---- Phrase editor ----
    virtual bool HasPhraseEditor() { return false; }
    // Commands the editor carries out on its own notes ('SAll' .. 'past'):
    // code and up to two arguments.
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

    // ---- Section headers and chord track ----
    virtual void RebuildSectionHeaders() { Note("RebuildSectionHeaders", 0, 0, nullptr); }
    virtual void RebuildChordTrack() { Note("RebuildChordTrack", 0, 0, nullptr); }

    // ---- Tempo and signature controls ----
    virtual void SetTempoControl(float bpm) { Note("SetTempoControl", static_cast<int64_t>(bpm * 1000), 0, nullptr); }
    virtual void SetSignatureControl(int numerator, int denominator)
    {
        Note("SetSignatureControl", numerator, denominator, nullptr);
    }

    // ---- More controls (added by the operations that need them) ----
};
