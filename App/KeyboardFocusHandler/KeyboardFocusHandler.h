#pragma once
// KeyboardFocusHandler: the registry of keyboard shortcuts. Actions belong to
// focus groups; a key press (or a MIDI note-on) is matched against the
// current group's actions, then against global ones, and a match reaches the
// action callback. It also checks new shortcuts for conflicts, names them,
// and writes and reads the shortcut file (*.zarnKEYS) and an HTML table.
//
// No lock: key presses, the shortcuts panel and file import all run on the
// editor window's looper thread.
#include "PString.h"
#include "TList.h"
#include "UIWindowKeys.h" // p_get_key_name, the names of framework key codes

#include <atomic>
#include <cstdint>
#include <functional>

class PMessage;

// One focus group.
struct focus_info
{
    uint32_t id = 0;          // four-character code, e.g. 'melo'
    bool allowGlobal = false; // global shortcuts of other groups may fire
    PString name;
};

// One action with its shortcut.
struct action_info
{
    uint32_t focusID = 0;
    uint32_t actionID = 0; // the message code sent when it fires
    int32_t global = 0;    // 0 or 1: works outside its group's focus
    PString name;
    // Window-layer key code (letters upper case, 8 Backspace, 127 Delete...);
    // 0 = no key.
    int32_t key = 0;
    // 1 Shift, 2 Ctrl, 4 Option, 8 Command; other bits never match.
    int32_t modifiers = 0;
    // 0 = none, else note-on status in bits 0..7 and note in bits 8..15.
    uint32_t midi = 0;
};

// (focus id, action id, global) -> true when the action was carried out.
using action_callback = std::function<bool(unsigned, unsigned, bool)>;

class KeyboardFocusHandler
{
public:
    static constexpr int kModifierBits = 15;
    static constexpr int kKeyBackspace = 8;
    static constexpr int kKeyDelete = 127;
    // Shortcut files hold under 200 bytes per action; anything bigger
    // than this is not ours and is refused before it is read.
    static constexpr long long kMaxShortcutFileSize = 1 << 20;

    explicit KeyboardFocusHandler(action_callback callback);
    virtual ~KeyboardFocusHandler();
    KeyboardFocusHandler(const KeyboardFocusHandler&) = delete;
    KeyboardFocusHandler& operator=(const KeyboardFocusHandler&) = delete;

    void RegisterFocus(unsigned id, const char* name, bool allowGlobal);
    // The seventh argument is accepted for callers' sake and not stored.
    void RegisterAction(unsigned focus, unsigned action, bool global, const char* name, int key,
                        int modifiers, int, unsigned midi);

    // True when the id differs from the current one.
    bool SetCurrentFocus(unsigned id);
    // The current id, or 0 while focus handling is disabled.
    unsigned CurrentFocus() const;
    // True when the enabled state changed.
    bool EnableFocus(bool enabled);
    PString CurrentFocusName() const;
    // "Global" when no group has the id.
    PString FocusNameForID(unsigned id) const;
    bool AllowGlobalShortcutsForCurrentFocus() const;

    action_info* ActionAt(int index) const;
    action_info* FindAction(unsigned actionID) const;

    // The character takes no part in matching.
    bool ProcessKeyStroke(int key, int modifiers, int character);
    bool ProcessMIDIKeyStroke(unsigned message);

    // The conflict text for assigning a shortcut in a group, or an empty text.
    PString CheckForDuplicateShortcuts(unsigned focus, int key, int modifiers) const;
    PString CheckForDuplicateMIDIShortcuts(unsigned focus, unsigned midi) const;

    // "Command+A", "<Unassigned>" (or "..."), "[ ... ]" around local actions
    // when bracketLocal is set.
    PString GetActionShortcut(const action_info* action, bool showUnassigned,
                              bool bracketLocal) const;
    // Both flags false; an empty text when no action has the id.
    PString GetActionShortcut(unsigned actionID) const;
    PString GetMIDIShortcut(const action_info* action, bool showUnassigned,
                            bool bracketLocal) const;

    // Six int32 items per action under repeated names.
    void FlattenActions(PMessage* message) const;
    // Applies every whole record of a registered action; others are skipped.
    void UnflattenActions(PMessage* message);

    // 0, or -1 (the old file intact) when writing fails.
    int32_t Export(const char* path) const;
    // 0, or -1 with every shortcut unchanged when the file is missing, too
    // big or not a flattened message.
    int32_t Import(const char* path);
    // The 'melo' group as a table, one or two action columns. 0 or -1.
    int32_t ExportHTML(const char* path) const;
    int32_t ExportHTML_2Columns(const char* path) const;

private:
    const focus_info* FocusAt(int index) const;
    bool ActionMatches(const action_info* action, int key, int modifiers, bool* substituted) const;
    bool CallAction(const action_info* action, bool global);
    PString ConflictText(unsigned focus,
                         const std::function<bool(const action_info*)>& sameShortcut) const;
    PString HTMLGroupName() const;
    static PString Bracketed(const action_info* action, const PString& text, bool bracketLocal);

    TObjectList<focus_info*> m_focusList;
    TObjectList<action_info*> m_actionList;
    // Set by the tab bar on the host's event thread, read by the window's
    // thread for every keystroke.
    std::atomic<unsigned> m_currentFocus{0};
    std::atomic<int> m_currentFocusIndex{0};
    std::atomic<bool> m_focusEnabled{true};
    action_callback m_callback;
};

// The Melody Editor's shortcut group: 'melo' "Melody Editor", without global
// shortcuts of others, with its 22 actions and their default keys; made
// current. The editor object calls it once after creating its registry.
void RegisterMelodyEditorActions(KeyboardFocusHandler* handler);

inline constexpr unsigned kMelodyEditorFocus = 0x6D656C6F; // 'melo'

// Copies a text with '<' and '>' written as "&lt;" and "&gt;".
PString ConvertStringToHTML(const char* source);

