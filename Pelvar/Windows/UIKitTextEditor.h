#pragma once
// UIKitTextEditor: the kit's text field, laid over a rectangle of a window
// while the user types a value (the in-place editor drives it). It keeps the
// text in UTF-8 with a caret and a selection as byte offsets that always lie
// on code-point boundaries, handles the kit's key, text and mouse events,
// reports Enter, Escape and every change through callbacks, cuts, copies
// and pastes through the window's clipboard, and draws itself with our
// renderer into the window's bitmap after the element tree.
//
// Threads: the kit's frames live on the platform's main thread; create,
// attach (UIWindowBase::SetKitTextEditor), feed events to, draw and delete
// an editor there. The text, caret and selection are guarded by a lock of
// the editor, so other threads may read them (Text, SelectedText) at any
// time. Callbacks run on the main thread with no lock of the editor held;
// a callback may delete the editor (the handler touches nothing after it).
#include "PPoint.h"
#include "PRect.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

class PBufferWindow;
class PFont;
class UIPlatformBackend;
class UIWindowBase;

class UIKitTextEditor
{
public:
    UIKitTextEditor();
    // Detaches itself from the window it is attached to.
    ~UIKitTextEditor();
    UIKitTextEditor(const UIKitTextEditor&) = delete;
    UIKitTextEditor& operator=(const UIKitTextEditor&) = delete;

    // ---- Text and placeholder ----
    // Replaces the text (invalid UTF-8 becomes U+FFFD, control characters
    // are dropped, line breaks become spaces in a single-line editor, and
    // the text is cut at 1 MiB, as every insertion is); the
    // caret goes to the end, nothing selected. No change callback: this is
    // the owner's doing, not the user's.
    void SetText(const char* text);
    std::string Text() const;
    // Shown in the placeholder colour while the text is empty.
    void SetPlaceholder(const char* text);
    std::string Placeholder() const;
    // A multi-line editor inserts a line break at Enter; a single-line one
    // reports Enter. Going single-line turns existing line breaks into spaces.
    void SetMultiLine(bool multiLine);
    bool IsMultiLine() const;

    // ---- Caret and selection (byte offsets into Text()) ----
    int CaretOffset() const;
    // The other end of the selection (equal to the caret without one).
    int AnchorOffset() const;
    bool HasSelection() const;
    // The selection from anchor to caret; offsets are clamped to the text
    // and moved back to the start of the code point they fall in.
    void Select(int anchor, int caret);
    void SelectAll();
    std::string SelectedText() const;

    // ---- Editing as the user does it (each reports a change when the text
    // changed) ----
    // Replaces the selection with the text (sanitised as in SetText);
    // false when nothing was left to insert.
    bool InsertText(const char* text);
    // The selection, else the code point before (after) the caret.
    void DeleteBackward();
    void DeleteForward();
    bool Cut();
    bool Copy();
    bool Paste();
    // Steps back (forward) through the edits since the last SetText; a run
    // of typed characters is one step. False when there is none.
    bool Undo();
    bool Redo();

    // ---- Callbacks (main thread; each may be empty) ----
    // Enter in a single-line editor.
    void OnEnter(std::function<void()> callback);
    void OnEscape(std::function<void()> callback);
    // After every change of the text, with the new text already in place.
    void OnTextChange(std::function<void()> callback);

    // ---- Events from the kit (main thread) ----
    // A key press with its kit code and kit modifiers (UIKitEvents.h: on X
    // the Control key is Command, so Control-C copies) and the UTF-8 text it
    // types (may be null or empty). True when the editor used the key.
    bool HandleKeyDown(int32_t keyCode, int32_t modifiers, const char* text);
    // Text typed without a key press of its own (input methods).
    bool HandleTextInput(const char* text);
    // Positions in window pixels. A press places the caret (Shift extends
    // the selection), two clicks select a word, three the line. True when
    // the press lies inside the frame.
    bool HandleMouseDown(PPoint where, int clicks, int32_t modifiers);
    // Extends the selection while the press that started inside lasts.
    bool HandleMouseDrag(PPoint where);
    bool HandleMouseUp(PPoint where);
    bool IsTrackingMouse() const { return m_tracking; }

    // ---- Geometry and looks ----
    // Window pixels.
    void SetFrame(PRect frame);
    PRect Frame() const;
    // The font (one reference taken; null: the system face in the
    // current size).
    void SetFont(PFont* font);
    // Pixel size of the editor's own medium system face: 0 the system font
    // height, a negative size its absolute value.
    void SetFontSize(float size);
    PFont* Font() const { return m_font; }
    void SetTextColour(uint32_t colour);
    void SetBackgroundColour(uint32_t colour);
    void SetSelectionColour(uint32_t colour);
    void SetPlaceholderColour(uint32_t colour);
    // 0: no border.
    void SetBorderColour(uint32_t colour);
    uint32_t TextColour() const { return m_textColour; }
    uint32_t BackgroundColour() const { return m_backgroundColour; }
    uint32_t SelectionColour() const { return m_selectionColour; }
    uint32_t PlaceholderColour() const { return m_placeholderColour; }
    uint32_t BorderColour() const { return m_borderColour; }
    // Space between the frame and the text, in pixels.
    void SetMargin(float margin);
    // How far the text is scrolled left (up) to keep the caret visible.
    int ScrollX() const;
    int ScrollY() const;
    // Where the caret is drawn, in window pixels (its top and height).
    PRect CaretRect() const;
    // The byte offset nearest to a point in window pixels.
    int OffsetForPoint(PPoint where) const;

    // Draws into the bitmap, clipped to the area and the frame.
    void Render(PBufferWindow* bitmap, PRect area);

    // ---- Window and clipboard ----
    // Set by UIWindowBase::SetKitTextEditor: the window repainted on changes.
    void SetWindow(UIWindowBase* window);
    UIWindowBase* Window() const { return m_window; }
    // Where cut, copy and paste go: the backend's clipboard, or (null) the
    // in-process clipboard. The window's backend is used when this is unset.
    void SetClipboardBackend(UIPlatformBackend* backend);

    // The in-process clipboard, shared by every editor and headless window
    // of the process. Any thread.
    static void SetProcessClipboardText(const std::string& text);
    static std::string ProcessClipboardText();

private:
    struct Line
    {
        int start;
        int end;
    };
    struct Snapshot
    {
        std::string text;
        int caret;
        int anchor;
    };
    // Edits kept for undo.
    static constexpr size_t kMaxUndo = 100;
    // With m_lock held.
    // typing: a run of such replacements is undone as one step.
    void ReplaceRangeLocked(int from, int to, const std::string& text, bool typing = false);
    bool RestoreLocked(std::vector<Snapshot>& from, std::vector<Snapshot>& to);
    void SetCaretLocked(int caret, bool extend);
    int LineCountLocked() const;
    Line LineAtLocked(int index) const;
    int LineIndexForOffsetLocked(int offset) const;
    int XForOffsetLocked(int offset) const;
    // Pixel width of valid UTF-8 text in the editor's font.
    int WidthLocked(const char* text, int length) const;
    int OffsetForXLocked(const Line& line, int x) const;
    int OffsetForPointLocked(PPoint where) const;
    int LineHeightLocked() const;
    PRect TextAreaLocked() const;
    void KeepCaretVisibleLocked();
    std::string SanitiseLocked(const char* text) const;
    int PreviousBoundary(int offset) const;
    int NextBoundary(int offset) const;
    int WordStart(int offset) const;
    int WordEnd(int offset) const;
    int PreviousWord(int offset) const;
    int NextWord(int offset) const;
    // Repaints the frame; the callbacks follow, outside the lock.
    void Repaint();
    void ReportChange();
    void SetClipboardText(const std::string& text);
    std::string ClipboardText();
    PFont* RenderFontLocked() const;

    mutable std::mutex m_lock;
    std::string m_text;
    // Advances of code points in the current font, and the size they were
    // measured at.
    mutable std::unordered_map<uint32_t, int> m_advances;
    mutable float m_advanceSize = -1.0f;
    std::vector<Snapshot> m_undo;
    std::vector<Snapshot> m_redo;
    // Where the last typed run ended (-1: the last edit was no typing).
    int m_typingEnd = -1;
    std::string m_placeholder;
    int m_caret = 0;
    int m_anchor = 0;
    // The x the caret keeps while moving up and down.
    int m_desiredX = -1;
    bool m_multiLine = false;
    PRect m_frame;
    float m_margin = 4.0f;
    int m_scrollX = 0;
    int m_scrollY = 0;
    PFont* m_font = nullptr;
    uint32_t m_textColour = 0xFF1E1E1E;
    uint32_t m_backgroundColour = 0xFFFFFFFF;
    uint32_t m_selectionColour = 0xFF0094FF;
    uint32_t m_placeholderColour = 0xFF8C8C8C;
    uint32_t m_borderColour = 0;

    std::function<void()> m_onEnter;
    std::function<void()> m_onEscape;
    std::function<void()> m_onChange;

    UIWindowBase* m_window = nullptr;
    UIPlatformBackend* m_clipboard = nullptr;
    bool m_clipboardSet = false;
    bool m_tracking = false;
    // The word or line a multiple click selected, kept while dragging.
    int m_clickUnit = 1;
    int m_clickStart = 0;
    int m_clickEnd = 0;
};
