#pragma once
// UIURLString: a line of clickable text. It shows the hover colour while the
// mouse is over it and, when clicked, runs its callback, else posts its
// message, else opens its target (the address, or the shown text when there
// is none): a target with an at sign as a mail link, any other in the web
// browser.
//
// Threads: the window's looper thread (mouse, drawing, setters); the static
// launchers may be called from any thread.
#include "PString.h"
#include "UIElement.h"

#include <cstdint>
#include <functional>

class PBufferWindow;
class PFont;
class PMessage;
class PText2;

class UIURLString : public UIElement
{
public:
    static constexpr unsigned kDefaultHoverColor = 0xFF9BC0FF;
    static constexpr unsigned kDefaultTextColor = 0xF30000;

    UIURLString(const char* text, PFont* font, unsigned textColor, unsigned hoverColor,
                bool buttonAligned);
    // Keeps a copy of the message; button aligned, default hover colour.
    UIURLString(const char* text, PMessage* message, PFont* font, unsigned textColor);
    // The target is url (the shown text when url is null or empty).
    UIURLString(const char* text, const char* url, PFont* font, unsigned textColor,
                unsigned hoverColor, bool buttonAligned);
    UIURLString(const char* text, bool buttonAligned);
    UIURLString(const char* text, std::function<void(UIURLString*)> clickCallback,
                bool buttonAligned);
    ~UIURLString() override;
    UIURLString(const UIURLString&) = delete;
    UIURLString& operator=(const UIURLString&) = delete;

    void Render(PBufferWindow* bitmap) override;
    void MouseDown(PPoint point, int buttons, int clicks, int modifiers) override;
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override;
    void CalculatePreferredSize() override;

    void SetText(const char* text);
    void SetFont(PFont* font);
    // Re-measures only: a rotated text needs a rotated font.
    void SetRotation(float angle);
    float Rotation() const;
    PFont* Font() const;
    const char* Text() const;
    PText2* TextObject() const { return m_text; }
    const PString& URL() const { return m_url; }
    bool IsHovered() const { return m_hovered; }
    bool IsButtonAligned() const { return m_buttonAligned; }

    // Opens a web address: only http, https and mailto addresses are handed
    // on. 0 when handed on, -1 otherwise.
    static int LaunchWebBrowser(const char* address);
    // Composes "mailto:address?subject=...&body=..." and opens it (null
    // texts count as empty). 0 when handed on, -1 otherwise.
    static int LaunchEMail(const char* address, const char* subject, const char* body);

    // Owners assign these directly.
    std::function<void(UIURLString*)> click_callback;
    std::function<void(UIURLString*)> double_click_callback;
    // 0 draws no background.
    unsigned background = 0;
    unsigned hover_color = kDefaultHoverColor;
    unsigned text_color = kDefaultTextColor;
    // Buttons and modifiers of the last mouse-down, for callbacks to read.
    int32_t last_buttons = 0;
    int32_t last_modifiers = 0;

private:
    void Init(const char* text, PFont* font, unsigned textColor, unsigned hoverColor,
              bool buttonAligned);
    // Measures again and resizes along the resize flags.
    void Remeasure();

    PText2* m_text = nullptr;
    PString m_url;
    bool m_buttonAligned = false;
    bool m_hovered = false;
    PMessage* m_message = nullptr;
};
