#pragma once
// UIX11Clipboard: the X server's CLIPBOARD selection, as owner and as
// requester, in UTF-8 (target UTF8_STRING; TARGETS and TIMESTAMP are
// answered too). Copying takes ownership with a hidden window of our own;
// other clients' conversion requests are answered from the display's event
// loop (the window is registered with UIX11Display). Pasting asks the
// owner and waits for its answer with a deadline, meanwhile serving the
// selection traffic of every window on the connection, so an owner of ours
// (another clipboard, a drag source) is never waited for in vain; while we
// own the clipboard the text is taken directly.
//
// Large transfers use INCR both ways (at most 8 outgoing at once). Replies
// of a wrong type, format or length are refused (logged), never read past
// their end; a paste larger than 64 MiB is refused.
//
// Main thread only, like every call on the display's main connection.
#include <cstdint>
#include <string>

class UIX11Display;
union _XEvent;

class UIX11Clipboard
{
public:
    // How long a paste waits for the owner by default (microseconds).
    static constexpr int64_t kDefaultTimeout = 1000000;

    // Makes the hidden window on the display's main connection and
    // registers it for routing; IsValid() is false when the display is null.
    explicit UIX11Clipboard(UIX11Display* display);
    // Gives up ownership and the window.
    ~UIX11Clipboard();
    UIX11Clipboard(const UIX11Clipboard&) = delete;
    UIX11Clipboard& operator=(const UIX11Clipboard&) = delete;

    // The process's clipboard on UIX11Display::Default(), made on first use;
    // null without an X server.
    static UIX11Clipboard* Default();

    bool IsValid() const { return m_window != 0; }
    uint64_t WindowId() const { return m_window; }

    // Owns CLIPBOARD with the text. False when the server gave ownership to
    // no one or to another client.
    bool SetText(const std::string& text);
    // Whether we are still the owner (asks the server).
    bool OwnsClipboard();
    // The text we offer while we own it.
    const std::string& OwnText() const { return m_text; }

    // The clipboard's text as UTF-8. False (out left alone) when nobody owns
    // it, the owner refused UTF8_STRING, sent something we cannot trust or
    // did not answer before the timeout.
    bool GetText(std::string* out, int64_t timeoutMicroseconds = kDefaultTimeout);

    // The events of our window, routed by the display (main thread).
    void HandleEvent(_XEvent* event);

    // Conversion requests answered (for tests and logs).
    int CountAnsweredRequests() const { return m_answered; }

private:
    struct Impl;
    void AnswerRequest(_XEvent* event);
    bool WaitForEvent(int type, uint64_t atom, _XEvent* out, int64_t deadline);
    // An earlier transfer's property on our window, cleared before asking.
    void ClearProperty();
    uint64_t ServerTime();

    UIX11Display* m_display = nullptr;
    uint64_t m_window = 0;
    std::string m_text;
    bool m_owner = false;
    unsigned long m_ownedSince = 0;
    int m_answered = 0;
    Impl* m_impl = nullptr;
};
