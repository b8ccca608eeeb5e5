// The kit text editor: text model, keys, mouse, clipboard and drawing; and
// the window's side of it (attaching, routing kit events, drawing after the
// tree) and the in-process clipboard.
#include "UIKitTextEditor.h"

#include "PString.h"

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "UIKitEvents.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// A function-local static is built on first use, thread-safely, so the lock does not depend on the
// order in which globals are initialised.
std::mutex& ProcessClipboardLock()
{
    static std::mutex lock;
    return lock;
}

// Hands out a bare reference: hold ProcessClipboardLock() for as long as the reference is read or
// written.
std::string& ProcessClipboard()
{
    static std::string text;
    return text;
}

// Bytes 0x80 to 0xBF carry the tail of a sequence. In C3 A9 (e acute) the first byte masks to 0xC0
// and starts the character, the second masks to 0x80 and continues it.
bool IsContinuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

// Decodes one code point strictly (no overlong forms, no surrogates, nothing
// above U+10FFFF). Answers its length in bytes, or 0 for an invalid
// sequence (the caller then skips one byte).
int DecodeUTF8(const unsigned char* p, const unsigned char* end, uint32_t* codePoint)
{
    // Reads p[0] unchecked, so the caller must make sure that p < end.
    const unsigned char c = p[0];
    if (c < 0x80)
    {
        *codePoint = c;
        return 1;
    }
    int length = 0;
    uint32_t value = 0;
    // The smallest code point that needs this many bytes. It exposes overlong forms: C0 80 decodes
    // to 0, which is below 0x80, and is refused.
    uint32_t minimum = 0;
    if ((c & 0xE0) == 0xC0)
    {
        length = 2;
        value = c & 0x1F;
        minimum = 0x80;
    }
    else if ((c & 0xF0) == 0xE0)
    {
        length = 3;
        value = c & 0x0F;
        minimum = 0x800;
    }
    else if ((c & 0xF8) == 0xF0)
    {
        length = 4;
        value = c & 0x07;
        minimum = 0x10000;
    }
    else
        return 0;
    // A sequence cut off by the end of the input is invalid; this test also keeps the loop below
    // from reading past end.
    if (end - p < length)
        return 0;
    for (int i = 1; i < length; i++)
    {
        if (!IsContinuation(p[i]))
            return 0;
        // Each continuation byte adds six bits. E2 82 AC goes 0x2, 0x82, 0x20AC, which is the euro
        // sign.
        value = (value << 6) | (p[i] & 0x3F);
    }
    if (value < minimum || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
        return 0;
    *codePoint = value;
    return length;
}


// Word characters for double clicks and word moves: letters, digits, '_'
// and everything outside ASCII (so accented words hold together).
bool IsWordByte(unsigned char c)
{
    // Continuation bytes count as word bytes too, so a byte-wise scan over valid UTF-8 cannot stop
    // inside a character.
    return c >= 0x80 || c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') ||
           (c >= 'A' && c <= 'Z');
}

// A field holds values and names; a paste of a huge clipboard is cut here
// (on a code-point boundary) so that measuring and drawing stay quick.
constexpr size_t kMaxTextBytes = 1u << 20;

// The longest head of valid UTF-8 text that fits the byte count.
size_t CutAtBoundary(const std::string& text, size_t bytes)
{
    // Looks at the first byte that would be dropped. With "a" plus a two-byte character (3 bytes)
    // and a limit of 2, that byte is a continuation, so the cut moves back to 1 and drops the
    // whole character.
    if (text.size() <= bytes)
        return text.size();
    while (bytes > 0 && IsContinuation(static_cast<unsigned char>(text[bytes])))
        bytes--;
    return bytes;
}

// Opaque colours replace the pixels (a blend at alpha 255 leaves a trace
// of what was below); translucent ones are blended.
void Fill(PBufferWindow* bitmap, PRect rect, uint32_t colour)
{
    p_bufferfill_rectangle(bitmap, rect, (colour >> 24) == 0xFF ? 0 : 1, colour);
}

// The offset after the code point at offset (valid UTF-8).
int NextBoundaryOf(const std::string& text, int offset)
{
    // At or past the end it answers the size, so loops stepping with it terminate. It takes the
    // string as a parameter because drawing also walks the placeholder, which the member
    // NextBoundary cannot do.
    const int size = static_cast<int>(text.size());
    if (offset >= size)
        return size;
    offset++;
    while (offset < size && IsContinuation(static_cast<unsigned char>(text[offset])))
        offset++;
    return offset;
}

// Answers 0 when there is no font engine, so layout still runs then, with every width collapsed to
// nothing.
int MeasureWidth(const char* text, int length, PFont* font)
{
    if (length <= 0)
        return 0;
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    int width = 0;
    engine->GetTextExtents(text, length, font, &width, nullptr);
    return width;
}

} // namespace

UIKitTextEditor::UIKitTextEditor() = default;

// Detaches only while the window still points here, because another editor may have taken the
// place. SetKitTextEditor(nullptr) calls back into SetWindow and Frame, so this has to happen
// while the members are still alive. The font reference taken in SetFont is given back last.
UIKitTextEditor::~UIKitTextEditor()
{
    if (m_window != nullptr && m_window->KitTextEditor() == this)
        m_window->SetKitTextEditor(nullptr);
    if (m_font != nullptr)
        m_font->Release();
}

// ---- Text and placeholder ----

std::string UIKitTextEditor::SanitiseLocked(const char* text) const
{
    // The caller holds m_lock, as m_multiLine decides what a line break becomes. The result is
    // valid UTF-8 whatever came in, and the boundary, word and cutting helpers rely on m_text
    // being so. Null gives an empty string.
    std::string out;
    if (text == nullptr)
        return out;
    const size_t size = std::strlen(text);
    out.reserve(size);
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + size;
    while (p < end)
    {
        uint32_t c = 0;
        const int length = DecodeUTF8(p, end, &c);
        if (length == 0)
        {
            // Skipping one byte, not the whole expected sequence, keeps a good character after a
            // broken lead: C3 41 becomes U+FFFD and then 'A'. The replacement takes three bytes,
            // so the output can be longer than the input.
            p_append_utf8(out, 0xFFFD);
            p++;
            continue;
        }
        p += length;
        if (c == '\r')
        {
            // CR LF and a lone CR are both one line break.
            if (p < end && *p == '\n')
                p++;
            c = '\n';
        }
        // In a single-line editor a break turns into a space, so "a\r\nb" becomes "a b" and the
        // words stay apart.
        if (c == '\n')
        {
            out += m_multiLine ? '\n' : ' ';
            continue;
        }
        if (c == '\t')
        {
            out += ' ';
            continue;
        }
        // Other C0 and C1 controls and DEL type nothing.
        if (c < 0x20 || (c >= 0x7F && c < 0xA0))
            continue;
        p_append_utf8(out, c);
    }
    return out;
}

// Replaces the text as a fresh start: history is dropped and the caret goes to the end. It does
// not call ReportChange, so an OnTextChange callback may set the text without calling itself
// again.
void UIKitTextEditor::SetText(const char* text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_text = SanitiseLocked(text);
        // Cleaning comes before cutting, since it can lengthen the text and CutAtBoundary expects
        // valid UTF-8.
        m_text.resize(CutAtBoundary(m_text, kMaxTextBytes));
        m_undo.clear();
        m_redo.clear();
        m_typingEnd = -1;
        m_caret = m_anchor = static_cast<int>(m_text.size());
        m_desiredX = -1;
        m_scrollX = m_scrollY = 0;
        KeepCaretVisibleLocked();
    }
    // Repaint takes m_lock through Frame(), and a std::mutex cannot be locked twice by one thread.
    // That is why the methods here close the locked block before they repaint.
    Repaint();
}

std::string UIKitTextEditor::Text() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_text;
}

void UIKitTextEditor::SetPlaceholder(const char* text)
{
    {
        // Caret and scroll belong to m_text, so nothing is recomputed for the placeholder.
        std::lock_guard<std::mutex> lock(m_lock);
        // The placeholder keeps its line breaks only in a multi-line editor.
        m_placeholder = SanitiseLocked(text);
    }
    Repaint();
}

std::string UIKitTextEditor::Placeholder() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_placeholder;
}

void UIKitTextEditor::SetMultiLine(bool multiLine)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_multiLine == multiLine)
            return;
        // Set before KeepCaretVisibleLocked below, because the line helpers read this flag to
        // decide whether '\n' separates lines.
        m_multiLine = multiLine;
        if (!multiLine)
        {
            // Byte for byte, so caret and selection stay where they were.
            std::replace(m_text.begin(), m_text.end(), '\n', ' ');
            // Earlier states may hold line breaks.
            m_undo.clear();
            // With m_undo empty, ReplaceRangeLocked cannot continue an earlier typing run, so the
            // next typed character takes a fresh snapshot.
            m_redo.clear();
            std::replace(m_placeholder.begin(), m_placeholder.end(), '\n', ' ');
            m_scrollY = 0;
        }
        KeepCaretVisibleLocked();
    }
    Repaint();
}

bool UIKitTextEditor::IsMultiLine() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_multiLine;
}

// ---- Caret and selection ----

int UIKitTextEditor::CaretOffset() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_caret;
}

int UIKitTextEditor::AnchorOffset() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_anchor;
}

// Takes m_lock itself, so it must not be called from a block that already holds it.
bool UIKitTextEditor::HasSelection() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_caret != m_anchor;
}

// Needs m_lock held and a valid m_text. It steps back one byte, then past continuation bytes: in
// "a" plus a two-byte character, offset 3 goes to 2 and on to 1.
int UIKitTextEditor::PreviousBoundary(int offset) const
{
    if (offset <= 0)
        return 0;
    offset--;
    while (offset > 0 && IsContinuation(static_cast<unsigned char>(m_text[offset])))
        offset--;
    return offset;
}

int UIKitTextEditor::NextBoundary(int offset) const
{
    const int size = static_cast<int>(m_text.size());
    if (offset >= size)
        return size;
    offset++;
    while (offset < size && IsContinuation(static_cast<unsigned char>(m_text[offset])))
        offset++;
    return offset;
}

// Anchor and caret may come in either order; readers take the smaller as the start of the
// selection. Offsets out of range or inside a character are accepted and corrected.
void UIKitTextEditor::Select(int anchor, int caret)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int size = static_cast<int>(m_text.size());
        auto snap = [&](int offset)
        {
            offset = std::clamp(offset, 0, size);
            // The end of the text is a boundary already and has no byte to look at, hence offset <
            // size. Offset 1 inside a leading two-byte character snaps back to 0.
            while (offset > 0 && offset < size &&
                   IsContinuation(static_cast<unsigned char>(m_text[offset])))
                offset--;
            return offset;
        };
        m_anchor = snap(anchor);
        m_caret = snap(caret);
        m_desiredX = -1;
        KeepCaretVisibleLocked();
    }
    Repaint();
}

void UIKitTextEditor::SelectAll()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_anchor = 0;
        m_caret = static_cast<int>(m_text.size());
        m_desiredX = -1;
        KeepCaretVisibleLocked();
    }
    Repaint();
}

// With no selection both offsets are equal and the result is empty, which Copy uses as its test.
std::string UIKitTextEditor::SelectedText() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const int from = std::min(m_caret, m_anchor);
    const int to = std::max(m_caret, m_anchor);
    return m_text.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
}

// Clamps but does not snap to a character, so callers must pass a code-point boundary. With extend
// the anchor stays and the selection grows or shrinks. m_desiredX is left to the caller, since up
// and down moves need it to survive.
void UIKitTextEditor::SetCaretLocked(int caret, bool extend)
{
    m_caret = std::clamp(caret, 0, static_cast<int>(m_text.size()));
    if (!extend)
        m_anchor = m_caret;
    KeepCaretVisibleLocked();
}

// Between two separators the offset comes back unchanged, and HandleMouseDown uses that to notice
// that no word was hit.
int UIKitTextEditor::WordStart(int offset) const
{
    while (offset > 0 && IsWordByte(static_cast<unsigned char>(m_text[offset - 1])))
        offset--;
    return offset;
}

int UIKitTextEditor::WordEnd(int offset) const
{
    const int size = static_cast<int>(m_text.size());
    while (offset < size && IsWordByte(static_cast<unsigned char>(m_text[offset])))
        offset++;
    return offset;
}

// In "one, two" the caret goes from 8 to 5, the start of "two", and from 5 over the space and
// comma to 0.
int UIKitTextEditor::PreviousWord(int offset) const
{
    // Skip the separators before the caret, then the word.
    while (offset > 0 && !IsWordByte(static_cast<unsigned char>(m_text[offset - 1])))
        offset = PreviousBoundary(offset);
    return WordStart(offset);
}

// Stops at the end of a word, not at the start of the next: in "one, two" offset 3 skips the comma
// and space and lands on 8.
int UIKitTextEditor::NextWord(int offset) const
{
    const int size = static_cast<int>(m_text.size());
    while (offset < size && !IsWordByte(static_cast<unsigned char>(m_text[offset])))
        offset = NextBoundary(offset);
    return WordEnd(offset);
}

// ---- Editing ----

void UIKitTextEditor::ReplaceRangeLocked(int from, int to, const std::string& text, bool typing)
{
    // Insertions and deletions go through here with m_lock held. Typing that starts exactly where
    // the last typing ended joins its undo step: 'a' at 0 takes a snapshot and sets m_typingEnd to
    // 1, 'b' at 1 takes none, so one Undo removes both.
    const bool continues = typing && from == to && from == m_typingEnd && !m_undo.empty();
    if (!continues)
    {
        // At the limit the oldest state is dropped, so the earliest edits can no longer be undone.
        if (m_undo.size() >= kMaxUndo)
            m_undo.erase(m_undo.begin());
        // Holds the whole text with its caret and anchor, and must be taken before the replacement
        // below changes them.
        m_undo.push_back(Snapshot{m_text, m_caret, m_anchor});
    }
    // The redo states follow from a text that this edit has just left, so they no longer apply.
    m_redo.clear();
    m_typingEnd = typing ? from + static_cast<int>(text.size()) : -1;
    // Needs 0 <= from <= to <= size, both on code-point boundaries. Equal offsets insert, an empty
    // text deletes.
    m_text.replace(static_cast<size_t>(from), static_cast<size_t>(to - from), text);
    m_caret = m_anchor = from + static_cast<int>(text.size());
    m_desiredX = -1;
    KeepCaretVisibleLocked();
}

// Replaces the selection, or inserts at the caret. It answers false, with selection and history
// untouched, when nothing usable is left of the text or there is no room for it.
bool UIKitTextEditor::InsertText(const char* text)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        std::string clean = SanitiseLocked(text);
        // The limit applies to the result, so the selected bytes about to be replaced do not
        // count. A full text of 1048576 bytes with 10 selected leaves room for 10.
        const size_t kept = m_text.size() - static_cast<size_t>(std::abs(m_caret - m_anchor));
        clean.resize(CutAtBoundary(clean, kMaxTextBytes - std::min(kept, kMaxTextBytes)));
        if (clean.empty())
            return false;
        // Characters typed one by one are undone together.
        const bool typing = NextBoundaryOf(clean, 0) == static_cast<int>(clean.size()) &&
                            clean != "\n" && clean != " ";
        ReplaceRangeLocked(std::min(m_caret, m_anchor), std::max(m_caret, m_anchor), clean, typing);
    }
    Repaint();
    // Comes last and outside the lock: the callback may call Text(), which locks, or delete the
    // editor, so no member is touched afterwards.
    ReportChange();
    return true;
}

void UIKitTextEditor::DeleteBackward()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        int from = std::min(m_caret, m_anchor);
        const int to = std::max(m_caret, m_anchor);
        // Without a selection the range is widened to the character before the caret. At offset 0
        // it stays empty, and the method returns before it takes a snapshot or reports a change.
        if (from == to)
            from = PreviousBoundary(from);
        if (from == to)
            return;
        ReplaceRangeLocked(from, to, std::string());
    }
    Repaint();
    ReportChange();
}

void UIKitTextEditor::DeleteForward()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const int from = std::min(m_caret, m_anchor);
        int to = std::max(m_caret, m_anchor);
        // The same widening forwards; at the end of the text the range stays empty and nothing is
        // recorded.
        if (from == to)
            to = NextBoundary(to);
        if (from == to)
            return;
        ReplaceRangeLocked(from, to, std::string());
    }
    Repaint();
    ReportChange();
}

// Undo and Redo are the same exchange with the two lists swapped. The state being left is pushed
// on the other list, so it can be reached again. An empty source list changes nothing and answers
// false.
bool UIKitTextEditor::RestoreLocked(std::vector<Snapshot>& from, std::vector<Snapshot>& to)
{
    if (from.empty())
        return false;
    to.push_back(Snapshot{m_text, m_caret, m_anchor});
    const Snapshot snapshot = std::move(from.back());
    from.pop_back();
    m_text = snapshot.text;
    m_caret = snapshot.caret;
    m_anchor = snapshot.anchor;
    // Ends the typing run, so a character typed after an undo gets a snapshot of its own.
    m_typingEnd = -1;
    m_desiredX = -1;
    KeepCaretVisibleLocked();
    return true;
}

bool UIKitTextEditor::Undo()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!RestoreLocked(m_undo, m_redo))
            return false;
    }
    Repaint();
    ReportChange();
    return true;
}

bool UIKitTextEditor::Redo()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!RestoreLocked(m_redo, m_undo))
            return false;
    }
    Repaint();
    ReportChange();
    return true;
}

bool UIKitTextEditor::Copy()
{
    const std::string selected = SelectedText();
    // An empty selection leaves the clipboard as it was instead of clearing it.
    if (selected.empty())
        return false;
    SetClipboardText(selected);
    return true;
}

bool UIKitTextEditor::Cut()
{
    if (!Copy())
        return false;
    // Copy has just succeeded, so a selection exists and DeleteBackward removes that, not the
    // character before the caret.
    DeleteBackward();
    return true;
}

bool UIKitTextEditor::Paste()
{
    // The clipboard is read before m_lock is taken, so the platform's clipboard call does not run
    // under the editor's lock.
    const std::string text = ClipboardText();
    std::string clean;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        clean = SanitiseLocked(text.c_str());
    }
    if (clean.empty())
        return false;
    // InsertText cleans again, which changes nothing in text already clean. A single pasted
    // character other than a space or line break counts as typing there and can join a typing run.
    return InsertText(clean.c_str());
}

// ---- Callbacks ----

void UIKitTextEditor::OnEnter(std::function<void()> callback)
{
    // The callbacks are stored and copied without m_lock, so they belong to the thread that
    // delivers the input.
    m_onEnter = std::move(callback);
}

void UIKitTextEditor::OnEscape(std::function<void()> callback)
{
    m_onEscape = std::move(callback);
}

void UIKitTextEditor::OnTextChange(std::function<void()> callback)
{
    m_onChange = std::move(callback);
}

// Reached from InsertText, the two deletes, Undo and Redo. Caret moves, SetText and SetMultiLine
// do not report.
void UIKitTextEditor::ReportChange()
{
    // A copy: the callback may delete the editor and with it the member.
    std::function<void()> callback = m_onChange;
    if (callback)
        callback();
}

// ---- Keys ----

bool UIKitTextEditor::HandleKeyDown(int32_t keyCode, int32_t modifiers, const char* text)
{
    // The answer says whether the key was used; false leaves it to the window. m_lock must be free
    // on entry, as most branches call methods that take it.
    const bool shift = (modifiers & kKitModShift) != 0;
    const bool command = (modifiers & (kKitModCommand | kKitModControl | kKitModMacControl)) != 0;
    // Option widens moves and deletes to words but does not count as a shortcut modifier, so
    // Option with a letter can still type text.
    const bool byWord = command || (modifiers & kKitModOption) != 0;

    // Moves keep the lock only for the model; the repaint comes after.
    auto move = [&](auto target)
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            const int from = std::min(m_caret, m_anchor);
            const int to = std::max(m_caret, m_anchor);
            // The target runs with m_lock held, so it may call the Locked methods and the plain
            // offset helpers, but not HasSelection, Text or Repaint.
            target(from, to);
        }
        Repaint();
        return true;
    };

    switch (keyCode)
    {
    case UIKitKey::kLeft:
        return move(
            [&](int from, int)
            {
                m_desiredX = -1;
                // An unshifted move with a selection only collapses it. With 1 to 4 selected, Left
                // goes to 1 and Right to 4, wherever the caret was.
                if (!shift && m_caret != m_anchor)
                {
                    SetCaretLocked(from, false);
                    return;
                }
                SetCaretLocked(byWord ? PreviousWord(m_caret) : PreviousBoundary(m_caret), shift);
            });
    case UIKitKey::kRight:
        return move(
            [&](int, int to)
            {
                m_desiredX = -1;
                if (!shift && m_caret != m_anchor)
                {
                    SetCaretLocked(to, false);
                    return;
                }
                SetCaretLocked(byWord ? NextWord(m_caret) : NextBoundary(m_caret), shift);
            });
    case UIKitKey::kUp:
    case UIKitKey::kDown:
    case UIKitKey::kPageUp:
    case UIKitKey::kPageDown:
        return move(
            [&](int, int)
            {
                const bool up = keyCode == UIKitKey::kUp || keyCode == UIKitKey::kPageUp;
                const int line = LineIndexForOffsetLocked(m_caret);
                const int last = LineCountLocked() - 1;
                int step = 1;
                if (keyCode == UIKitKey::kPageUp || keyCode == UIKitKey::kPageDown)
                {
                    // The line height is 0 without a font engine; the floor of 1 prevents a
                    // division by zero.
                    const int lineHeight = std::max(1, LineHeightLocked());
                    // A text area 100 high with lines of 16 moves 6 lines per page; an area lower
                    // than one line still moves 1.
                    step = std::max(1, static_cast<int>(TextAreaLocked().Height()) / lineHeight);
                }
                const int target = up ? line - step : line + step;
                // A step beyond the first or last line goes to the start or end of the text. A
                // single-line editor takes this path for each of the four keys.
                if (!m_multiLine || target < 0 || target > last)
                {
                    m_desiredX = -1;
                    SetCaretLocked(up ? 0 : static_cast<int>(m_text.size()), shift);
                    return;
                }
                // The x of the first vertical move is remembered until another kind of move resets
                // it to -1. Going down from x 80 through a line only 20 wide stops at that line's
                // end, and the next Down aims at 80 again.
                if (m_desiredX < 0)
                    m_desiredX = XForOffsetLocked(m_caret);
                const int keep = m_desiredX;
                SetCaretLocked(OffsetForXLocked(LineAtLocked(target), keep), shift);
                m_desiredX = keep;
            });
    case UIKitKey::kHome:
    case UIKitKey::kEnd:
        return move(
            [&](int, int)
            {
                m_desiredX = -1;
                const bool home = keyCode == UIKitKey::kHome;
                // With a command modifier Home and End span the whole text, otherwise just the
                // caret's line.
                if (command)
                {
                    SetCaretLocked(home ? 0 : static_cast<int>(m_text.size()), shift);
                    return;
                }
                const Line line = LineAtLocked(LineIndexForOffsetLocked(m_caret));
                SetCaretLocked(home ? line.start : line.end, shift);
            });
    case UIKitKey::kBackspace:
        if (byWord && !HasSelection())
        {
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Selects back to the word's start so that DeleteBackward removes it as a
                // selection. The extra block frees m_lock first, because DeleteBackward takes it.
                // At offset 0 the selection stays empty and nothing is deleted.
                m_anchor = PreviousWord(m_caret);
            }
        }
        DeleteBackward();
        return true;
    case UIKitKey::kDelete:
    case 127:
        // Shift with Delete cuts. The key counts as used even with no selection, and then deletes
        // nothing.
        if (shift && !command)
        {
            Cut();
            return true;
        }
        if (byWord && !HasSelection())
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // The forward counterpart: selects to the end of the next word, and the lock ends with
            // this block, before DeleteForward.
            m_anchor = NextWord(m_caret);
        }
        DeleteForward();
        return true;
    case UIKitKey::kInsert:
        if (shift)
            Paste();
        else if (command)
            Copy();
        // Shift is tested first, so Shift with a command modifier pastes. A bare Insert goes back
        // to the window.
        return shift || command;
    case UIKitKey::kReturn:
    case UIKitKey::kKeypadEnter:
    case 13:
        // A multi-line editor takes Return as a line break and does not run the Enter callback.
        if (IsMultiLine())
        {
            InsertText("\n");
            return true;
        }
        {
            // Called through a copy because the callback may delete the editor, and with it the
            // stored function. Nothing after the call touches a member.
            std::function<void()> callback = m_onEnter;
            if (callback)
                callback();
        }
        return true;
    case UIKitKey::kEscape:
    {
        // Copied for the same reason as the Enter callback. Escape counts as used even when no
        // callback is set.
        std::function<void()> callback = m_onEscape;
        if (callback)
            callback();
        return true;
    }
    case UIKitKey::kTab:
        // Left to the window (focus moves).
        return false;
    default:
        break;
    }

    if (command)
    {
        // Letters arrive as typed, so both cases are listed. A known shortcut counts as used even
        // when it had nothing to do, such as copying without a selection.
        switch (keyCode)
        {
        case 'a':
        case 'A':
            SelectAll();
            return true;
        case 'c':
        case 'C':
            Copy();
            return true;
        case 'x':
        case 'X':
            Cut();
            return true;
        case 'v':
        case 'V':
            Paste();
            return true;
        case 'z':
        case 'Z':
            if (shift)
                Redo();
            else
                Undo();
            return true;
        case 'y':
        case 'Y':
            Redo();
            return true;
        default:
            // Other shortcuts belong to the window.
            return false;
        }
    }
    // A function key without text goes to the window, while a special key that carries text, such
    // as a keypad digit, falls through and types it.
    if ((keyCode & UIKitKey::kSpecial) != 0 && (text == nullptr || text[0] == 0))
        return false;
    return HandleTextInput(text);
}

// Answers false for null or for text made up of dropped control characters, and also when
// InsertText finds the editor full.
bool UIKitTextEditor::HandleTextInput(const char* text)
{
    std::string clean;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        clean = SanitiseLocked(text);
    }
    if (clean.empty())
        return false;
    return InsertText(clean.c_str());
}

// ---- Mouse ----

bool UIKitTextEditor::HandleMouseDown(PPoint where, int clicks, int32_t modifiers)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A press outside the frame is not taken, and tracking, caret and selection stay as they
        // are.
        if (!m_frame.Contains(where))
            return false;
        const int offset = OffsetForPointLocked(where);
        m_desiredX = -1;
        // From here until the release, drags are followed even when the pointer leaves the frame.
        m_tracking = true;
        // Counts of 4 and more act as 3 (a line), and counts below 1 act as 1 (a caret position).
        m_clickUnit = clicks >= 3 ? 3 : (clicks == 2 ? 2 : 1);
        if (m_clickUnit == 1)
        {
            const bool extend = (modifiers & kKitModShift) != 0;
            SetCaretLocked(offset, extend);
            m_clickStart = m_clickEnd = offset;
        }
        else
        {
            if (m_clickUnit == 2)
            {
                // In "one two" a double click at offset 5 gives 4 to 7. The pair is kept as the
                // unit that later drags extend from.
                m_clickStart = WordStart(offset);
                m_clickEnd = WordEnd(offset);
                // Between two separators a double click takes the one under it.
                if (m_clickStart == m_clickEnd)
                    m_clickEnd = NextBoundary(offset);
            }
            else
            {
                // The line ends before its '\n', so a triple click leaves the break unselected. In
                // a single-line editor it takes the whole text.
                const Line line = LineAtLocked(LineIndexForOffsetLocked(offset));
                m_clickStart = line.start;
                m_clickEnd = line.end;
            }
            m_anchor = m_clickStart;
            m_caret = m_clickEnd;
            KeepCaretVisibleLocked();
        }
    }
    Repaint();
    return true;
}

bool UIKitTextEditor::HandleMouseDrag(PPoint where)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_tracking)
            return false;
        // Points outside the text area resolve to the nearest line and offset, and making the
        // caret visible then scrolls the text along with the drag.
        const int offset = OffsetForPointLocked(where);
        if (m_clickUnit == 1)
            SetCaretLocked(offset, true);
        else
        {
            int start = offset;
            int end = offset;
            if (m_clickUnit == 2)
            {
                start = WordStart(offset);
                end = WordEnd(offset);
            }
            else
            {
                const Line line = LineAtLocked(LineIndexForOffsetLocked(offset));
                start = line.start;
                end = line.end;
            }
            // The unit first clicked stays selected on either side. In "one two six" with "two" (4
            // to 7) clicked, dragging to 1 gives anchor 7 and caret 0; dragging to 9 gives anchor
            // 4 and caret 11.
            if (offset < m_clickStart)
            {
                m_anchor = m_clickEnd;
                m_caret = start;
            }
            else
            {
                m_anchor = m_clickStart;
                // While the pointer is still over the clicked unit, the maximum keeps the
                // selection from shrinking below it.
                m_caret = std::max(end, m_clickEnd);
            }
            KeepCaretVisibleLocked();
        }
    }
    Repaint();
    return true;
}

bool UIKitTextEditor::HandleMouseUp(PPoint where)
{
    if (!m_tracking)
        return false;
    // Applies the final position first. With m_tracking already false HandleMouseDrag would return
    // at once.
    HandleMouseDrag(where);
    m_tracking = false;
    return true;
}

// ---- Geometry ----

void UIKitTextEditor::SetFrame(PRect frame)
{
    PRect old;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        old = m_frame;
        m_frame = frame;
        KeepCaretVisibleLocked();
    }
    // The old area is invalidated as well as the new one, so what the editor used to cover is
    // drawn again.
    if (m_window != nullptr && old.IsValidAndNotEmpty())
        m_window->Invalidate(old, 0, nullptr);
    Repaint();
}

PRect UIKitTextEditor::Frame() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frame;
}

void UIKitTextEditor::SetFont(PFont* font)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // The new font is acquired before the old one is released; otherwise setting the same font
        // again could drop its last reference. Null is allowed and means no font of the editor's
        // own.
        if (font != nullptr)
            font->Acquire();
        if (m_font != nullptr)
            m_font->Release();
        m_font = font;
        // WidthLocked notices only a change of size, so a different font of the same size needs
        // the cache emptied here.
        m_advances.clear();
        KeepCaretVisibleLocked();
    }
    Repaint();
}

// The sign is ignored, so -12 and 12 ask for the same size, and 0 means the system font height.
// Without an engine the current font stays.
void UIKitTextEditor::SetFontSize(float size)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return;
    float pixels = std::fabs(size);
    if (pixels == 0.0f)
        pixels = static_cast<float>(engine->GetSystemFontHeight());
    PFont* font = engine->GetFont(nullptr, kPFontMedium, pixels);
    SetFont(font);
    // SetFont has taken its own reference, so the one from GetFont is given back, after that call
    // and not before.
    if (font != nullptr)
        font->Release();
}

// The caret is drawn in this colour too.
void UIKitTextEditor::SetTextColour(uint32_t colour)
{
    m_textColour = colour;
    Repaint();
}

void UIKitTextEditor::SetBackgroundColour(uint32_t colour)
{
    m_backgroundColour = colour;
    Repaint();
}

void UIKitTextEditor::SetSelectionColour(uint32_t colour)
{
    m_selectionColour = colour;
    Repaint();
}

void UIKitTextEditor::SetPlaceholderColour(uint32_t colour)
{
    m_placeholderColour = colour;
    Repaint();
}

// A value of 0 means no border, and then no pixel is set aside for it. The alpha in the top byte
// decides between replacing and blending.
void UIKitTextEditor::SetBorderColour(uint32_t colour)
{
    m_borderColour = colour;
    Repaint();
}

void UIKitTextEditor::SetMargin(float margin)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_margin = std::max(0.0f, margin);
        KeepCaretVisibleLocked();
    }
    Repaint();
}

int UIKitTextEditor::ScrollX() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_scrollX;
}

int UIKitTextEditor::ScrollY() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_scrollY;
}

// One more than the number of breaks, so it is never 0: an empty text has one line, and "a\n" has
// two.
int UIKitTextEditor::LineCountLocked() const
{
    if (!m_multiLine)
        return 1;
    return 1 + static_cast<int>(std::count(m_text.begin(), m_text.end(), '\n'));
}

UIKitTextEditor::Line UIKitTextEditor::LineAtLocked(int index) const
{
    const int size = static_cast<int>(m_text.size());
    if (!m_multiLine)
        return Line{0, size};
    int start = 0;
    for (int i = 0; i < index; i++)
    {
        const size_t next = m_text.find('\n', static_cast<size_t>(start));
        if (next == std::string::npos)
            break;
        start = static_cast<int>(next) + 1;
    }
    const size_t end = m_text.find('\n', static_cast<size_t>(start));
    return Line{start, end == std::string::npos ? size : static_cast<int>(end)};
}

int UIKitTextEditor::LineIndexForOffsetLocked(int offset) const
{
    if (!m_multiLine)
        return 0;
    offset = std::clamp(offset, 0, static_cast<int>(m_text.size()));
    return static_cast<int>(std::count(m_text.begin(), m_text.begin() + offset, '\n'));
}

// The engine reports a height even for empty text. Without an engine this is 0, so callers that
// divide by it must raise it to at least 1.
int UIKitTextEditor::LineHeightLocked() const
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr)
        return 0;
    int height = 0;
    engine->GetTextExtents("", 0, m_font, nullptr, &height);
    return height;
}

// Layout, hit testing and drawing all start from this rectangle, which keeps the caret, clicks and
// glyphs in step.
PRect UIKitTextEditor::TextAreaLocked() const
{
    return PRect(m_frame.left + m_margin, m_frame.top + m_margin, m_frame.right - m_margin,
                 m_frame.bottom - m_margin);
}

// Measured from the start of the offset's line, before margin and scroll are applied.
int UIKitTextEditor::XForOffsetLocked(int offset) const
{
    const Line line = LineAtLocked(LineIndexForOffsetLocked(offset));
    return WidthLocked(m_text.data() + line.start, offset - line.start);
}

// Although const, it fills m_advances, so even read-only callers need m_lock. For "aab" with
// advances 7 and 8 it measures two glyphs and answers 22.
int UIKitTextEditor::WidthLocked(const char* text, int length) const
{
    if (length <= 0)
        return 0;
    // Measuring asks FreeType for glyphs the glyph cache lacks, which is
    // slow on long lines: advances are kept per code point. They add up
    // to what the engine measures (it sums advances, with no kerning).
    PFontEngine* engine = PFontEngine::Default();
    // Without a font of its own the editor follows the system font height, which can change
    // between calls; the comparison below then empties the cache.
    const float size =
        m_font != nullptr
            ? m_font->Size()
            : static_cast<float>(engine != nullptr ? engine->GetSystemFontHeight() : 0);
    if (size != m_advanceSize)
    {
        m_advances.clear();
        m_advanceSize = size;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    const unsigned char* end = p + length;
    int width = 0;
    while (p < end)
    {
        uint32_t c = 0;
        int bytes = DecodeUTF8(p, end, &c);
        if (bytes == 0)
        {
            // Counts an undecodable byte as one U+FFFD, so the loop always advances.
            bytes = 1;
            c = 0xFFFD;
        }
        auto found = m_advances.find(c);
        if (found == m_advances.end())
        {
            const int advance = MeasureWidth(reinterpret_cast<const char*>(p), bytes, m_font);
            // Nothing is kept while the engine cannot measure (a tear-down).
            if (engine == nullptr || engine->IsEngineLockReservedToOtherThread())
            {
                width += advance;
                p += bytes;
                continue;
            }
            found = m_advances.emplace(c, advance).first;
        }
        width += found->second;
        p += bytes;
    }
    return width;
}

int UIKitTextEditor::OffsetForXLocked(const Line& line, int x) const
{
    // The boundary whose position is nearest; a tie goes to the left.
    int offset = line.start;
    int previousX = 0;
    while (offset < line.end)
    {
        const int next = NextBoundary(offset);
        // Widths add up glyph by glyph, so one code point at a time keeps
        // this linear in the line's length.
        const int nextX = previousX + WidthLocked(m_text.data() + offset, next - offset);
        // With advances of 10, x 14 lies between 10 and 20 and gives the first boundary, 16 gives
        // the second, and 15 is a tie and stays left. A negative x gives the line's start, an x
        // beyond the line its end.
        if (nextX >= x)
            return (x - previousX <= nextX - x) ? offset : next;
        offset = next;
        previousX = nextX;
    }
    return line.end;
}

int UIKitTextEditor::OffsetForPointLocked(PPoint where) const
{
    const PRect area = TextAreaLocked();
    int lineIndex = 0;
    if (m_multiLine)
    {
        const int lineHeight = std::max(1, LineHeightLocked());
        const float y = where.y - area.top + static_cast<float>(m_scrollY);
        lineIndex = y < 0.0f ? 0 : static_cast<int>(y) / lineHeight;
        lineIndex = std::min(lineIndex, LineCountLocked() - 1);
    }
    // Floor, not truncation, so half a pixel left of the area counts as -1 and not as 0.
    const int x = static_cast<int>(std::floor(where.x - area.left)) + m_scrollX;
    return OffsetForXLocked(LineAtLocked(lineIndex), x);
}

int UIKitTextEditor::OffsetForPoint(PPoint where) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return OffsetForPointLocked(where);
}

// Call it with m_lock held after any change to the text, caret, frame, font, margin or line mode.
// It moves the scroll offsets by just as much as the caret needs.
void UIKitTextEditor::KeepCaretVisibleLocked()
{
    const PRect area = TextAreaLocked();
    const int width = static_cast<int>(area.Width());
    // With a width of 100 and the caret at 130, the scroll becomes 31, which puts the caret on
    // pixel 99. The left edge is tested second, so it wins in an area too narrow for both.
    const int caretX = XForOffsetLocked(m_caret);
    // One pixel more for the caret itself.
    if (caretX + 1 - m_scrollX > width)
        m_scrollX = caretX + 1 - width;
    if (caretX < m_scrollX)
        m_scrollX = caretX;
    // Text that fits again scrolls back; no blank space right of the line.
    const Line line = LineAtLocked(LineIndexForOffsetLocked(m_caret));
    const int lineWidth = WidthLocked(m_text.data() + line.start, line.end - line.start);
    // A line of 130 in a width of 100 may scroll by at most 31. Once it shrinks to 60 the limit is
    // negative and the scroll returns to 0.
    m_scrollX = std::max(0, std::min(m_scrollX, lineWidth + 1 - width));
    if (!m_multiLine)
    {
        m_scrollY = 0;
        return;
    }
    const int lineHeight = LineHeightLocked();
    const int height = static_cast<int>(area.Height());
    const int top = LineIndexForOffsetLocked(m_caret) * lineHeight;
    // The caret's whole line is brought into view. In an area lower than one line the test after
    // this wins and shows the top of the line.
    if (top + lineHeight - m_scrollY > height)
        m_scrollY = top + lineHeight - height;
    if (top < m_scrollY)
        m_scrollY = top;
    m_scrollY = std::max(0, m_scrollY);
}

// Answers the scrolled position in the same coordinates as m_frame. It may lie outside the frame,
// and Render relies on its clip for that.
PRect UIKitTextEditor::CaretRect() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const PRect area = TextAreaLocked();
    const int lineHeight = LineHeightLocked();
    float top = 0.0f;
    if (m_multiLine)
        top = area.top +
              static_cast<float>(LineIndexForOffsetLocked(m_caret) * lineHeight - m_scrollY);
    else
        top = area.top + std::floor((area.Height() - static_cast<float>(lineHeight)) / 2.0f);
    const float x = area.left + static_cast<float>(XForOffsetLocked(m_caret) - m_scrollX);
    const float caretWidth = lineHeight > 20 ? 2.0f : 1.0f;
    return PRect(x, top, x + caretWidth, top + static_cast<float>(lineHeight));
}

// ---- Drawing ----

void UIKitTextEditor::Render(PBufferWindow* bitmap, PRect area)
{
    if (bitmap == nullptr || bitmap->pixels == nullptr)
        return;
    // CaretRect takes m_lock, so it must run before the lock on the next line.
    const PRect caret = CaretRect();
    std::lock_guard<std::mutex> lock(m_lock);
    const PRect clip = area & m_frame & bitmap->FrameRectangle();
    if (!clip.IsValidAndNotEmpty())
        return;
    // The clip belongs to the bitmap's other users as well: each return after this point must put
    // it back.
    const PRect savedClip = bitmap->clip;
    bitmap->clip = clip;
    Fill(bitmap, m_frame, m_backgroundColour);
    PRect inner = m_frame;
    if (m_borderColour != 0)
    {
        p_bufferfill_border(bitmap, m_frame, (m_borderColour >> 24) == 0xFF ? 0 : 1,
                            m_borderColour);
        inner = PRect(m_frame.left + 1, m_frame.top + 1, m_frame.right - 1, m_frame.bottom - 1);
    }
    // Keeps text, selection and caret off the border, even with a margin of 0.
    bitmap->clip = clip & inner;
    if (!bitmap->clip.IsValidAndNotEmpty())
    {
        bitmap->clip = savedClip;
        return;
    }

    PFontEngine* engine = PFontEngine::Default();
    const PRect text = TextAreaLocked();
    const int lineHeight = LineHeightLocked();
    const bool empty = m_text.empty();
    const std::string& shown = empty ? m_placeholder : m_text;
    const uint32_t colour = empty ? m_placeholderColour : m_textColour;
    const int from = std::min(m_caret, m_anchor);
    const int to = std::max(m_caret, m_anchor);
    float firstTop = text.top - static_cast<float>(m_scrollY);
    if (!m_multiLine)
        firstTop = text.top + std::floor((text.Height() - static_cast<float>(lineHeight)) / 2.0f);
    // The placeholder is shown from its beginning.
    const int scrollX = empty ? 0 : m_scrollX;

    // Lines of the shown text (the placeholder is laid out the same way).
    size_t start = 0;
    int index = 0;
    // The <= gives an empty text, and the empty line after a final '\n', a pass of their own. The
    // test at the bottom of the loop ends it once a line reaches the end of the text.
    while (start <= shown.size())
    {
        size_t end = m_multiLine ? shown.find('\n', start) : std::string::npos;
        if (end == std::string::npos)
            end = shown.size();
        const float top = firstTop + static_cast<float>(index * lineHeight);
        // Lines run downwards, so the first one below the clip ends the loop. Lines above the clip
        // are skipped but still counted in index.
        if (top >= bitmap->clip.bottom)
            break;
        if (top + static_cast<float>(lineHeight) > bitmap->clip.top)
        {
            const int lineStart = static_cast<int>(start);
            const int lineEnd = static_cast<int>(end);
            const float left = text.left - static_cast<float>(scrollX);
            if (!empty && from != to && from <= lineEnd && to >= lineStart)
            {
                const int a = std::max(from, lineStart);
                const int b = std::min(to, lineEnd);
                float x1 =
                    left + static_cast<float>(WidthLocked(shown.data() + lineStart, a - lineStart));
                float x2 =
                    left + static_cast<float>(WidthLocked(shown.data() + lineStart, b - lineStart));
                // A selected line break shows as a little room after the line.
                if (to > lineEnd && m_multiLine)
                    x2 += static_cast<float>(std::max(2, lineHeight / 4));
                if (x2 > x1)
                    Fill(bitmap, PRect(x1, top, x2, top + static_cast<float>(lineHeight)),
                         m_selectionColour);
            }
            if (engine != nullptr && lineEnd > lineStart)
            {
                // Only the code points that reach into the clip are drawn: a
                // long line scrolled far costs what its visible part costs.
                const char* base = shown.data();
                // Skips characters that end at or before the clip's left edge while x keeps their
                // width, so the first drawn one lands in its right place.
                int first = lineStart;
                float x = left;
                while (first < lineEnd)
                {
                    const int next = NextBoundaryOf(shown, first);
                    const float advance =
                        static_cast<float>(WidthLocked(base + first, next - first));
                    if (x + advance > bitmap->clip.left)
                        break;
                    x += advance;
                    first = next;
                }
                int last = first;
                float right = x;
                while (last < lineEnd && right < bitmap->clip.right)
                {
                    const int next = NextBoundaryOf(shown, last);
                    right += static_cast<float>(WidthLocked(base + last, next - last));
                    last = next;
                }
                if (last > first)
                {
                    // The engine lock is taken while m_lock is held. Code that holds the engine
                    // lock must therefore not call editor methods that take m_lock, or two threads
                    // could wait for each other.
                    AutoLock engineLock(engine->EngineLock());
                    engine->RenderTextUsingFont(base + first, last - first, m_font,
                                                static_cast<int>(right - x), lineHeight, colour,
                                                bitmap, static_cast<int>(x), static_cast<int>(top));
                }
            }
        }
        if (end >= shown.size())
            break;
        start = end + 1;
        index++;
    }
    // The caret shows only without a selection, and is drawn last so that it lies over the glyphs.
    if (from == to || empty)
        Fill(bitmap, caret, m_textColour);
    bitmap->clip = savedClip;
}

// Call with m_lock free, as Frame() takes it. Without a window or with an empty frame there is
// nothing to invalidate.
void UIKitTextEditor::Repaint()
{
    UIWindowBase* window = m_window;
    if (window == nullptr)
        return;
    const PRect frame = Frame();
    if (frame.IsValidAndNotEmpty())
        window->Invalidate(frame, 0, nullptr);
}

// ---- Window and clipboard ----

void UIKitTextEditor::SetWindow(UIWindowBase* window)
{
    // Sets only the editor's side of the link. Attach through UIWindowBase::SetKitTextEditor,
    // which keeps both sides in agreement.
    m_window = window;
}

void UIKitTextEditor::SetClipboardBackend(UIPlatformBackend* backend)
{
    m_clipboard = backend;
    // Tells a null backend set on purpose, which selects the process clipboard, from none set at
    // all, which selects the window's backend.
    m_clipboardSet = true;
}

void UIKitTextEditor::SetClipboardText(const std::string& text)
{
    UIPlatformBackend* backend = m_clipboard;
    if (!m_clipboardSet)
    {
        // The cast gives null both for no window and for a window of another type; the text then
        // goes to the process clipboard.
        auto* visage = dynamic_cast<UIWindowVisage*>(m_window);
        backend = visage != nullptr ? visage->Backend() : nullptr;
    }
    if (backend != nullptr)
        backend->SetClipboardText(text.c_str());
    else
        SetProcessClipboardText(text);
}

std::string UIKitTextEditor::ClipboardText()
{
    UIPlatformBackend* backend = m_clipboard;
    // Must choose the backend just as SetClipboardText does, or a paste would not find what was
    // copied.
    if (!m_clipboardSet)
    {
        auto* visage = dynamic_cast<UIWindowVisage*>(m_window);
        backend = visage != nullptr ? visage->Backend() : nullptr;
    }
    if (backend == nullptr)
        return ProcessClipboardText();
    const PString text = backend->ClipboardText();
    return std::string(text.String(), static_cast<size_t>(text.Length()));
}

void UIKitTextEditor::SetProcessClipboardText(const std::string& text)
{
    std::lock_guard<std::mutex> lock(ProcessClipboardLock());
    ProcessClipboard() = text;
}

std::string UIKitTextEditor::ProcessClipboardText()
{
    std::lock_guard<std::mutex> lock(ProcessClipboardLock());
    // The copy to return is made before the lock is released, so the caller gets a string of its
    // own.
    return ProcessClipboard();
}

// ---- texted: the platform backend's clipboard defaults ----

void UIPlatformBackend::SetClipboardText(const char* text)
{
    // Null is stored as empty text, since building a std::string from a null pointer is undefined.
    // A backend that does not override these two methods shares the process clipboard.
    UIKitTextEditor::SetProcessClipboardText(text != nullptr ? text : "");
}

PString UIPlatformBackend::ClipboardText()
{
    const std::string text = UIKitTextEditor::ProcessClipboardText();
    return PString(text.c_str(), static_cast<int>(text.size()));
}

// ---- texted: the window's kit text editor ----

void UIWindowBase::SetKitTextEditor(UIKitTextEditor* editor)
{
    // The exchange yields the previous editor in one atomic step. Setting the current editor again
    // does nothing, so it neither repaints nor asks for focus.
    UIKitTextEditor* old = m_kitTextEditor.exchange(editor);
    if (old == editor)
        return;
    if (old != nullptr)
    {
        // The old editor has lost its window after this and can no longer repaint itself, so the
        // window invalidates that area.
        old->SetWindow(nullptr);
        const PRect frame = old->Frame();
        if (frame.IsValidAndNotEmpty())
            Invalidate(frame, 0, nullptr);
    }
    if (editor != nullptr)
    {
        editor->SetWindow(this);
        const PRect frame = editor->Frame();
        if (frame.IsValidAndNotEmpty())
            Invalidate(frame, 0, nullptr);
        // The keys must come here: an embedded window has no focus until it
        // asks for it.
        if (auto* visage = dynamic_cast<UIWindowVisage*>(this))
            visage->Backend()->RequestKeyboardFocus();
    }
}

// Breaks the link on both sides without invalidating anything. The editor's destructor then finds
// no window and does not call back into this one.
void UIWindowBase::ForgetKitTextEditor()
{
    if (UIKitTextEditor* editor = m_kitTextEditor.exchange(nullptr))
        editor->SetWindow(nullptr);
}

bool UIWindowBase::KitTextEditorKeyDown(int32_t keyCode, int32_t modifiers, const char* text)
{
    // Loaded once, so the null test and the call see the same editor. With no editor attached the
    // answer is false and the key is left to the caller.
    UIKitTextEditor* editor = m_kitTextEditor.load();
    return editor != nullptr && editor->HandleKeyDown(keyCode, modifiers, text);
}

bool UIWindowBase::KitTextEditorTextInput(const char* text)
{
    UIKitTextEditor* editor = m_kitTextEditor.load();
    return editor != nullptr && editor->HandleTextInput(text);
}

bool UIWindowBase::KitTextEditorMouseDown(PPoint where, int clicks, int32_t modifiers)
{
    // The position goes on unchanged, so it must be in the coordinates of the editor's frame.
    // False means there was no editor or the press missed it.
    UIKitTextEditor* editor = m_kitTextEditor.load();
    return editor != nullptr && editor->HandleMouseDown(where, clicks, modifiers);
}

bool UIWindowBase::KitTextEditorMouseDrag(PPoint where)
{
    UIKitTextEditor* editor = m_kitTextEditor.load();
    return editor != nullptr && editor->HandleMouseDrag(where);
}

bool UIWindowBase::KitTextEditorMouseUp(PPoint where)
{
    UIKitTextEditor* editor = m_kitTextEditor.load();
    return editor != nullptr && editor->HandleMouseUp(where);
}

void UIWindowBase::RenderKitTextEditor(PRect area)
{
    // The editor draws straight into the window's buffer, so call this after the content it should
    // cover. A null buffer is ignored by Render.
    UIKitTextEditor* editor = m_kitTextEditor.load();
    if (editor != nullptr)
        editor->Render(BufferWindow(), area);
}
