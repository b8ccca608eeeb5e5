// Alerts and questions as transient X11 windows drawn with our renderer,
// and the X11 dialog host.
#include "UIX11Dialogs.h"

#include <mutex>

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PLog.h"
#include "PMainQueue.h"
#include "PRasterFill.h"
#include "PRoundedRect.h"
#include "PSystemTime.h"
#include "PText2.h"
#include "UIWindowBase.h"
#include "UIX11Cursors.h"
#include "UIX11Display.h"
#include "UIX11Menus.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace
{

// Window id of the newest open dialog, 0 while none is open. Only ShowNewestDialog writes it. It
// is atomic so that UIX11OpenDialogWindow can read it without touching g_dialogs, which belongs to
// the main thread.
std::atomic<uint64_t> g_openDialog{0};

// Colours of the dialog (0xAARRGGBB).
constexpr uint32_t kBackground = 0xFFF2F2F2;
constexpr uint32_t kTextColour = 0xFF1E1E1E;
constexpr uint32_t kButtonFill = 0xFFFFFFFF;
constexpr uint32_t kButtonEdge = 0xFFA8A8A8;
// Fill of button 0, whose title Layout makes white to be readable on it. The other buttons take
// kButtonFill with titles in kTextColour.
constexpr uint32_t kDefaultFill = 0xFF2F6FD0;
constexpr uint32_t kPressedFill = 0xFFD0D0D0;
constexpr uint32_t kWarningColour = 0xFFE8A317;
constexpr uint32_t kInfoColour = 0xFF3A7BD5;

// Shift of the lowest set bit and the width of a colour mask.
void MaskShape(unsigned long mask, int* shift, int* bits)
{
    *shift = 0;
    *bits = 0;
    // With no bit set the first loop below would never end, so an empty mask leaves shift and
    // width at 0.
    if (mask == 0)
        return;
    // Example: the mask 0xF800 is shifted 11 times until 0x1F is left, then the second loop counts
    // 5 bits, giving shift 11 and width 5.
    while ((mask & 1) == 0)
    {
        mask >>= 1;
        (*shift)++;
    }
    while ((mask & 1) != 0)
    {
        mask >>= 1;
        (*bits)++;
    }
}

// Texts longer than this are cut (with "...") so that a runaway message
// still gives a dialog that fits on the screen.
constexpr size_t kMaxHeadlineBytes = 300;
constexpr size_t kMaxTextBytes = 2000;

// Null counts as an empty text. The limit is in bytes and does not include the dots, so a cut text
// can be up to limit + 3 bytes long.
std::string Limited(const char* text, size_t limit)
{
    std::string out = text != nullptr ? text : "";
    if (out.size() <= limit)
        return out;
    // out[cut] is the first byte to be dropped. Example: with limit 300 and a three-byte character
    // at bytes 299 to 301, byte 300 is a continuation byte, so cut goes back to 299 and the whole
    // character is left out.
    size_t cut = limit;
    // Back up to the start of a UTF-8 character.
    while (cut > 0 && (static_cast<unsigned char>(out[cut]) & 0xC0) == 0x80)
        cut--;
    out.resize(cut);
    out += "...";
    return out;
}

// A button's index in m_buttons is also the answer it gives. The frame is in window pixels: Layout
// first stores only its size, at 0, 0, and moves it into place once the dialog's width is known.
struct DialogButton
{
    std::unique_ptr<PText2> title;
    PRect frame;
};

// One open dialog: its window, its picture and its answer.
class X11Dialog
{
public:
    X11Dialog(UIX11Display* display, int style, const char* headline, const char* text,
              const char* const* buttons, int count, uint64_t owner);
    ~X11Dialog();

    Window WindowId() const { return m_window; }
    // Called once when the user answers (the chosen button, -1 when
    // closed); from the handler of one of its events, so the dialog must
    // not be deleted there.
    void SetAnswered(std::function<void(int answer)> answered) { m_answered = std::move(answered); }

private:
    void Layout(const char* headline, const char* text, const char* const* buttons, int count);
    void CreateWindow(uint64_t owner);
    void Paint();
    void HandleEvent(XEvent* event);
    int ButtonAt(int x, int y) const;
    void Finish(int answer);

    UIX11Display* m_display;
    // The connection of m_display, borrowed: the destructor destroys the window but never closes
    // the connection.
    Display* m_x;
    // 0 draws "!" on the warning colour, any other value "i" on the information colour.
    int m_style;
    // Pixels per point. Layout and Paint multiply their lengths by it; it stays 1 when there are
    // no cursors to ask.
    float m_scale = 1.0f;
    std::unique_ptr<PText2> m_headline;
    std::unique_ptr<PText2> m_text;
    std::unique_ptr<PText2> m_mark;
    std::vector<DialogButton> m_buttons;
    int m_width = 0;
    int m_height = 0;
    PPoint m_headlineAt;
    PPoint m_textAt;
    // The dialog's whole picture, kept as long as the dialog. Its size is fixed by Layout.
    PBufferWindow m_bitmap;
    Window m_window = 0;
    Atom m_deleteAtom = 0;
    // Stays -1 when CreateWindow gave up early, which tells the destructor that there is no filter
    // to remove.
    int m_filter = -1;
    // The button on which the mouse went down and is still held, -1 for none.
    int m_pressed = -1;
    bool m_done = false;
    bool m_mapped = false;
    std::function<void(int)> m_answered;
};

// The caller has to look at WindowId() afterwards: 0 means that the picture or the window could
// not be made, and such a dialog can only be deleted.
X11Dialog::X11Dialog(UIX11Display* display, int style, const char* headline, const char* text,
                     const char* const* buttons, int count, uint64_t owner)
    : m_display(display), m_x(display->Display()), m_style(style)
{
    // The scale must be known before Layout, which turns every length and font size into pixels
    // with it.
    if (UIX11Cursors* cursors = UIX11Cursors::Default())
        m_scale = cursors->ScreenScale();
    Layout(headline, text, buttons, count);
    CreateWindow(owner);
}

X11Dialog::~X11Dialog()
{
    // The filter holds a bare pointer to this dialog, so it has to go before the object does.
    if (m_filter >= 0)
        m_display->RemoveEventFilter(m_filter);
    // 0 when no window was made or when DestroyNotify has already reported it gone; a dead id must
    // not be destroyed again.
    if (m_window != 0)
    {
        m_display->UnregisterWindow(m_window);
        XDestroyWindow(m_x, m_window);
        m_display->Flush();
    }
}

// Works in pixels: makes and measures the texts and buttons, derives the dialog's size from them,
// and only then places the buttons, whose positions depend on that size.
void X11Dialog::Layout(const char* headline, const char* text, const char* const* buttons,
                       int count)
{
    const float s = m_scale;
    // Sizes are rounded to whole pixels after scaling: at scale 1.5 the 13 points become 19.5 and
    // so 20, the 12 points become 18.
    PFont* bold = UIX11DialogFont(kPFontBold, std::round(13.0f * s));
    PFont* regular = UIX11DialogFont(0, std::round(12.0f * s));
    PFont* markFont = UIX11DialogFont(kPFontBold, std::round(22.0f * s));
    const int pad = static_cast<int>(std::round(18.0f * s));
    const int iconSize = static_cast<int>(std::round(36.0f * s));
    const int wrap = static_cast<int>(std::round(340.0f * s));
    m_headline =
        std::make_unique<PText2>(Limited(headline, kMaxHeadlineBytes).c_str(), bold, kTextColour);
    m_text = std::make_unique<PText2>(Limited(text, kMaxTextBytes).c_str(), regular, kTextColour);
    m_mark = std::make_unique<PText2>(m_style == 0 ? "!" : "i", markFont, 0xFFFFFFFF);
    // Plain, as a desktop's own alerts: their texts quote names of files and
    // records, whose brackets are never markup.
    m_headline->SetPlain(true);
    m_text->SetPlain(true);
    // The wrap width has to be set before Width and Height are read further down, as the dialog's
    // size is built from the wrapped text.
    m_headline->SetWrapWidth(wrap);
    m_text->SetWrapWidth(wrap);
    int buttonRowWidth = 0;
    const int buttonHeight = static_cast<int>(std::round(26.0f * s));
    const int buttonGap = static_cast<int>(std::round(10.0f * s));
    for (int i = 0; i < count; i++)
    {
        DialogButton button;
        button.title = std::make_unique<PText2>(buttons[i] != nullptr ? buttons[i] : "", regular,
                                                i == 0 ? 0xFFFFFFFF : kTextColour);
        // At scale 1 a title 30 pixels wide gives 30 + 36 = 66 and is raised to 84, while one of
        // 100 pixels gives 136.
        const int width =
            std::max(button.title->Width() + 2 * pad, static_cast<int>(std::round(84.0f * s)));
        button.frame = PRect(0, 0, static_cast<float>(width), static_cast<float>(buttonHeight));
        // The gap counts only between buttons: two of 84 pixels make 84 + 94 = 178.
        buttonRowWidth += width + (i > 0 ? buttonGap : 0);
        m_buttons.push_back(std::move(button));
    }
    // Each font from UIX11DialogFont comes with a reference that this method must give back, after
    // its last use of the pointer. The font may also be null.
    if (bold != nullptr)
        bold->Release();
    if (regular != nullptr)
        regular->Release();
    if (markFont != nullptr)
        markFont->Release();

    const int headlineHeight = m_headline->Height();
    // An empty text takes neither height nor the gap above it, and Paint skips it by the same
    // test.
    const int textHeight = m_text->Text()[0] != '\0' ? m_text->Height() : 0;
    const int textWidth = std::max(m_headline->Width(), m_text->Width());
    const int contentLeft = pad + iconSize + pad;
    // The wider of the content and the button row wins. At scale 1 the content starts at 18 + 36 +
    // 18 = 72; with short texts it needs 72 + 170 + 18 = 260, but three buttons of 84 need 272 +
    // 36 = 308.
    m_width = std::max(contentLeft + std::max(textWidth, wrap / 2) + pad, buttonRowWidth + 2 * pad);
    const int gap = static_cast<int>(std::round(8.0f * s));
    // Never lower than the icon. At scale 1 a headline of 16 and a text of 30 give 16 + 8 + 30 =
    // 54, and the dialog becomes 18 + 54 + 18 + 26 + 18 = 134 high.
    const int contentHeight =
        std::max(iconSize, headlineHeight + (textHeight > 0 ? gap + textHeight : 0));
    m_height = pad + contentHeight + pad + buttonHeight + pad;
    m_headlineAt = PPoint(static_cast<float>(contentLeft), static_cast<float>(pad));
    m_textAt =
        PPoint(static_cast<float>(contentLeft), static_cast<float>(pad + headlineHeight + gap));
    // The first button stands at the right end, the others to its left.
    float right = static_cast<float>(m_width - pad);
    const float top = static_cast<float>(m_height - pad - buttonHeight);
    for (DialogButton& button : m_buttons)
    {
        const float width = button.frame.Width();
        button.frame = PRect(right - width, top, right, top + buttonHeight);
        // Example at scale 1 with width 260 and two buttons of 84: the first spans 158 to 242,
        // right drops by 94 to 148, and the second spans 64 to 148.
        right -= width + buttonGap;
    }
    // Four bytes per pixel, the only format UIX11PresentBitmap accepts.
    m_bitmap.SetTo(PRect(0, 0, static_cast<float>(m_width), static_cast<float>(m_height)), 4);
}

// Each early return leaves m_window at 0, which OpenDialogWindow takes as failure. Handler and
// filter are set up only once the window exists.
void X11Dialog::CreateWindow(uint64_t owner)
{
    if (m_bitmap.pixels == nullptr)
        return;
    const int screen = m_display->Screen();
    const Window root = static_cast<Window>(m_display->Root());
    int x = (DisplayWidth(m_x, screen) - m_width) / 2;
    // A third of the free height goes above the dialog, so it sits higher than the middle: 134
    // pixels on a screen of 1080 start at 315.
    int y = (DisplayHeight(m_x, screen) - m_height) / 3;
    if (owner != 0)
    {
        // Centred over the owner when it can be found on the screen.
        m_display->BeginErrorTrap();
        // The owner can vanish at any time, and a request on a dead window raises an X error,
        // which Xlib's default handler answers by ending the process. If either call fails, the
        // position centred on the screen stays.
        XWindowAttributes attributes;
        Window child = 0;
        int ox = 0, oy = 0;
        // The x and y in the attributes are relative to the owner's parent, so its corner 0, 0 is
        // translated into root coordinates instead.
        if (XGetWindowAttributes(m_x, static_cast<Window>(owner), &attributes) &&
            XTranslateCoordinates(m_x, static_cast<Window>(owner), root, 0, 0, &ox, &oy, &child))
        {
            x = ox + (attributes.width - m_width) / 2;
            y = oy + (attributes.height - m_height) / 3;
        }
        m_display->EndErrorTrap();
    }
    // A dialog wider than its owner can start left of the screen: an owner at 10, 200 wide, with a
    // dialog of 308 gives 10 - 54 = -44, which becomes 0.
    x = std::max(0, x);
    y = std::max(0, y);
    XSetWindowAttributes attributes{};
    attributes.background_pixel = WhitePixel(m_x, screen);
    // HandleEvent relies on these: StructureNotifyMask brings MapNotify and DestroyNotify.
    // ClientMessage, used for closing, arrives without any mask.
    attributes.event_mask = ExposureMask | KeyPressMask | KeyReleaseMask | ButtonPressMask |
                            ButtonReleaseMask | StructureNotifyMask | FocusChangeMask;
    m_window = XCreateWindow(m_x, root, x, y, static_cast<unsigned>(m_width),
                             static_cast<unsigned>(m_height), 0, CopyFromParent, InputOutput,
                             CopyFromParent, CWBackPixel | CWEventMask, &attributes);
    if (m_window == 0)
        return;
    // The hint names the top-level window because the owner may be a view embedded in a host's
    // window, and window managers deal with top-levels.
    if (owner != 0)
        XSetTransientForHint(m_x, m_window, static_cast<Window>(UIX11TopLevelWindow(owner)));
    XSizeHints* size = XAllocSizeHints();
    if (size != nullptr)
    {
        // Equal minimum and maximum ask the window manager to keep the size fixed; the layout is
        // computed once and nothing here reacts to a resize.
        size->flags = PPosition | PMinSize | PMaxSize;
        size->x = x;
        size->y = y;
        size->min_width = size->max_width = m_width;
        size->min_height = size->max_height = m_height;
        XSetWMNormalHints(m_x, m_window, size);
        XFree(size);
    }
    XWMHints* hints = XAllocWMHints();
    if (hints != nullptr)
    {
        hints->flags = InputHint;
        hints->input = True;
        XSetWMHints(m_x, m_window, hints);
        XFree(hints);
    }
    const std::string title = m_headline->Text();
    // WM_NAME serves older window managers; _NET_WM_NAME below carries the same title marked as
    // UTF-8, which newer ones prefer.
    XStoreName(m_x, m_window, title.c_str());
    const Atom utf8 = static_cast<Atom>(m_display->Atom("UTF8_STRING"));
    XChangeProperty(m_x, m_window, static_cast<Atom>(m_display->Atom("_NET_WM_NAME")), utf8, 8,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(title.data()),
                    static_cast<int>(title.size()));
    const Atom dialogType = static_cast<Atom>(m_display->Atom("_NET_WM_WINDOW_TYPE_DIALOG"));
    // Xlib reads format 32 data as an array of long, even where long has 64 bits. An Atom has that
    // size, so its address can be passed directly.
    XChangeProperty(m_x, m_window, static_cast<Atom>(m_display->Atom("_NET_WM_WINDOW_TYPE")),
                    XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&dialogType), 1);
    // The state may be written as a property only because the window is not mapped yet; once it
    // is, the window manager expects a client message instead.
    const Atom modal = static_cast<Atom>(m_display->Atom("_NET_WM_STATE_MODAL"));
    XChangeProperty(m_x, m_window, static_cast<Atom>(m_display->Atom("_NET_WM_STATE")), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&modal), 1);
    m_deleteAtom = static_cast<Atom>(m_display->Atom("WM_DELETE_WINDOW"));
    // With this protocol announced, the window manager's close button sends a ClientMessage, which
    // HandleEvent turns into the answer -1, instead of cutting the connection.
    XSetWMProtocols(m_x, m_window, &m_deleteAtom, 1);
    m_display->RegisterWindow(m_window, [this](_XEvent* event)
                              { HandleEvent(reinterpret_cast<XEvent*>(event)); });
    // While the dialog is open, our other windows get no input.
    m_filter = m_display->AddEventFilter(
        [this](_XEvent* raw)
        {
            XEvent* event = reinterpret_cast<XEvent*>(raw);
            switch (event->type)
            {
            case KeyPress:
            case KeyRelease:
            case ButtonPress:
            case ButtonRelease:
            case MotionNotify:
                // True swallows the event. Only keys and the mouse are held back; other kinds,
                // such as Expose, pass, so the windows behind the dialog keep repainting.
                return event->xany.window != m_window;
            default:
                return false;
            }
        });
    Paint();
    // Mapped only after the handler is registered, so that the first MapNotify and Expose reach
    // HandleEvent.
    XMapRaised(m_x, m_window);
    m_display->Flush();
}

// Draws everything anew into m_bitmap and then copies it to the window, so after a change of state
// such as m_pressed one call is enough.
void X11Dialog::Paint()
{
    if (m_bitmap.pixels == nullptr)
        return;
    const float s = m_scale;
    PBufferWindow* b = &m_bitmap;
    p_bufferfill_rectangle(b, b->FrameRectangle(), 0, kBackground);
    // The same 18 and 36 points as in Layout. They must change together, or the icon no longer
    // fits the space left for it beside the texts.
    const float pad = std::round(18.0f * s);
    const float iconSize = std::round(36.0f * s);
    render_filled_circle(b, pad + iconSize / 2, pad + iconSize / 2, iconSize / 2,
                         m_style == 0 ? kWarningColour : kInfoColour, false);
    // Centred and floored to whole pixels: at scale 1 a mark 9 wide lands at 18 + 13.5 = 31.5, so
    // at 31.
    m_mark->Render(b, PPoint(std::floor(pad + (iconSize - m_mark->Width()) / 2),
                             std::floor(pad + (iconSize - m_mark->Height()) / 2)));
    m_headline->Render(b, m_headlineAt);
    if (m_text->Text()[0] != '\0')
        m_text->Render(b, m_textAt);
    const uint32_t radius = static_cast<uint32_t>(std::round(5.0f * s));
    for (size_t i = 0; i < m_buttons.size(); i++)
    {
        const DialogButton& button = m_buttons[i];
        uint32_t fill = i == 0 ? kDefaultFill : kButtonFill;
        // The held button gets a darker fill. With m_pressed at -1 no index matches and all
        // buttons look released.
        if (static_cast<int>(i) == m_pressed)
            fill = i == 0 ? 0xFF2458A8 : kPressedFill;
        ui_render_rounded_rectangle(b, button.frame, 1, i == 0 ? 0xFF2458A8 : kButtonEdge, radius,
                                    fill, 0, false, false, kRoundAllCorners);
        const PPoint at(
            std::floor(button.frame.left + (button.frame.Width() - button.title->Width()) / 2),
            std::floor(button.frame.top + (button.frame.Height() - button.title->Height()) / 2));
        button.title->Render(b, at);
    }
    if (m_window != 0)
        UIX11PresentBitmap(m_window, m_bitmap);
}

// Takes window pixels, as events deliver them and as the frames are stored. The gaps between
// buttons and the rest of the dialog give -1.
int X11Dialog::ButtonAt(int x, int y) const
{
    for (size_t i = 0; i < m_buttons.size(); i++)
    {
        if (m_buttons[i].frame.Contains(PPoint(static_cast<float>(x), static_cast<float>(y))))
            return static_cast<int>(i);
    }
    return -1;
}

// The first answer wins. The dialog closes only on a later turn of the main queue, so more keys,
// clicks or a DestroyNotify can still arrive and must not answer again.
void X11Dialog::Finish(int answer)
{
    if (m_done)
        return;
    m_done = true;
    if (m_answered)
        m_answered(answer);
}

void X11Dialog::HandleEvent(XEvent* event)
{
    switch (event->type)
    {
    case Expose:
        // count tells how many Expose events are still to follow. Paint redraws everything, so
        // only the last of a series needs it.
        if (event->xexpose.count == 0)
            Paint();
        break;
    case MapNotify:
        m_mapped = true;
        // Keys go to the dialog (inside a host too).
        m_display->BeginErrorTrap();
        // The server refuses the focus with an error when the window is no longer viewable by the
        // time the request arrives, hence the trap.
        XSetInputFocus(m_x, m_window, RevertToParent, CurrentTime);
        m_display->EndErrorTrap();
        break;
    case KeyPress:
    {
        // Index 0 is the key without modifiers, so Shift with Return still counts as Return.
        const KeySym key = XLookupKeysym(&event->xkey, 0);
        // Return picks the first button and Escape the last: with three buttons 0 and 2, with a
        // single one 0 for both. Without buttons either key gives -1, as closing does.
        if (key == XK_Return || key == XK_KP_Enter)
            Finish(m_buttons.empty() ? -1 : 0);
        else if (key == XK_Escape)
            Finish(m_buttons.empty() ? -1 : static_cast<int>(m_buttons.size()) - 1);
        break;
    }
    case ButtonPress:
        if (event->xbutton.button == Button1)
        {
            // A press beside the buttons stores -1, and its release is then ignored.
            m_pressed = ButtonAt(event->xbutton.x, event->xbutton.y);
            Paint();
        }
        break;
    case ButtonRelease:
        if (event->xbutton.button == Button1 && m_pressed >= 0)
        {
            // Only a release on the button that was pressed counts, so sliding off it before
            // letting go cancels the click.
            const int released = ButtonAt(event->xbutton.x, event->xbutton.y);
            // Kept aside because m_pressed is cleared first, so that Paint shows the button
            // released before the answer goes out.
            const int pressed = m_pressed;
            m_pressed = -1;
            Paint();
            if (released == pressed)
                Finish(pressed);
        }
        break;
    case ClientMessage:
        // data.l holds valid values only in format 32 messages, so the format is tested before the
        // atom is compared.
        if (event->xclient.format == 32 &&
            static_cast<Atom>(event->xclient.data.l[0]) == m_deleteAtom)
            Finish(-1);
        break;
    case DestroyNotify:
        if (event->xdestroywindow.window == m_window)
        {
            // Cleared so that neither Paint nor the destructor uses the dead window; whoever waits
            // for the dialog gets -1.
            m_window = 0;
            Finish(-1);
        }
        break;
    default:
        break;
    }
}

// The dialogs open now (main thread), newest last; each is served by the
// display's normal pump until it is answered or closed from outside.
struct ShownDialog
{
    // A number of our own, not the window's id. Callbacks keep this number instead of a pointer,
    // so one that comes late finds no entry and does nothing.
    uint64_t id = 0;
    std::unique_ptr<X11Dialog> dialog;
    // The registration from AddWaitedWindow, taken back when the dialog closes.
    int waited = 0;
    std::function<void(int)> done;
};
std::vector<ShownDialog> g_dialogs;
// Raised before use, so ids start at 1 and 0 is free to mean that no dialog opened.
uint64_t g_lastDialog = 0;

void ShowNewestDialog()
{
    g_openDialog.store(g_dialogs.empty() ? 0 : g_dialogs.back().dialog->WindowId());
}

// Closes the dialog and then hands its answer on; nothing when it is
// closed already.
void CloseDialog(uint64_t id, int answer)
{
    // Several paths can close one dialog: the queued answer, the cancel callback given to
    // AddWaitedWindow and the end of UIX11RunDialog. The first to arrive removes the entry.
    auto it = std::find_if(g_dialogs.begin(), g_dialogs.end(),
                           [id](const ShownDialog& open) { return open.id == id; });
    if (it == g_dialogs.end())
        return;
    // The entry is moved out and erased before any callback runs, because done may open another
    // dialog and so change g_dialogs.
    ShownDialog closing = std::move(*it);
    g_dialogs.erase(it);
    ShowNewestDialog();
    if (UIX11Display* display = UIX11Display::Default())
        display->RemoveWaitedWindow(closing.waited);
    // The window and its input filter go before done is called, so that this dialog no longer
    // blocks input while the answer is handled.
    closing.dialog.reset();
    if (closing.done)
        closing.done(answer);
}

} // namespace

uint64_t UIX11TopLevelWindow(uint64_t window)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || window == 0)
        return window;
    // Up to the root's child: an embedded view's top-level is the host's.
    Window current = static_cast<Window>(window);
    display->BeginErrorTrap();
    // At most 32 steps up. When a query fails, for instance because a window has gone, the last
    // window reached is returned.
    for (int depth = 0; depth < 32; ++depth)
    {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned count = 0;
        if (XQueryTree(display->Display(), current, &root, &parent, &children, &count) == 0)
            break;
        // The list of children is not needed, but XQueryTree allocates it and leaves the caller to
        // free it.
        if (children != nullptr)
            XFree(children);
        if (parent == 0 || parent == root)
            break;
        current = parent;
    }
    display->EndErrorTrap();
    return current;
}

// ---- Fonts and presenting a picture ----

PFont* UIX11DialogFont(int32_t style, float size)
{
    PFontEngine* engine = PFontEngine::Default();
    if (engine == nullptr || !engine->IsUsable())
        return nullptr;
    PFont* font = engine->GetFont(nullptr, style, size);
    if (font != nullptr && font->Face() != nullptr)
        return font;
    if (font != nullptr)
        font->Release();
    // Reached when the first request gave no font or one without a face: the available fonts are
    // loaded and the same font is asked for once more. That result is returned unchecked, so it
    // can still be null.
    engine->LoadAvailableFonts(PString());
    return engine->GetFont(nullptr, style, size);
}

void UIX11PresentBitmap(uint64_t window, const PBufferWindow& bitmap)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || window == 0 || bitmap.pixels == nullptr || bitmap.bytesPerPixel != 4)
        return;
    Display* x = display->Display();
    Visual* visual = DefaultVisual(x, display->Screen());
    const int depth = DefaultDepth(x, display->Screen());
    const int width = bitmap.width;
    const int height = bitmap.height;
    GC gc = XCreateGC(x, static_cast<Window>(window), 0, nullptr);
    if (gc == nullptr)
        return;
    // The pixels can be used in place only if the depth, all three masks and the server's byte
    // order match the bitmap's layout; otherwise each pixel is converted.
    const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 &&
                        visual->green_mask == 0xFF00 && visual->blue_mask == 0xFF &&
                        ImageByteOrder(x) == LSBFirst;
    if (direct)
    {
        // The bitmap already is a 32-bit little-endian ZPixmap.
        XImage* image =
            XCreateImage(x, visual, static_cast<unsigned>(depth), ZPixmap, 0,
                         reinterpret_cast<char*>(bitmap.pixels), static_cast<unsigned>(width),
                         static_cast<unsigned>(height), 32, width * 4);
        // XCreateImage copies nothing: the image points straight at the bitmap's pixels, in rows
        // of width * 4 bytes without padding.
        if (image != nullptr)
        {
            XPutImage(x, static_cast<Window>(window), gc, image, 0, 0, 0, 0,
                      static_cast<unsigned>(width), static_cast<unsigned>(height));
            // XDestroyImage frees data along with the image, so the borrowed pointer has to be
            // cleared first.
            image->data = nullptr; // the bitmap's pixels
            XDestroyImage(image);
        }
    }
    else
    {
        // Another visual: convert pixel by pixel through its masks.
        XImage* image =
            XCreateImage(x, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                         static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
        if (image != nullptr)
        {
            // The row length was worked out by XCreateImage, which was passed 0 for it. The buffer
            // must come from the malloc family because XDestroyImage below releases it with the
            // image.
            image->data = static_cast<char*>(std::calloc(static_cast<size_t>(image->bytes_per_line),
                                                         static_cast<size_t>(height)));
            if (image->data != nullptr)
            {
                int shifts[3], bits[3];
                MaskShape(visual->red_mask, &shifts[0], &bits[0]);
                MaskShape(visual->green_mask, &shifts[1], &bits[1]);
                MaskShape(visual->blue_mask, &shifts[2], &bits[2]);
                for (int row = 0; row < height; row++)
                {
                    const uint32_t* source = reinterpret_cast<const uint32_t*>(
                        bitmap.pixels + size_t(row) * size_t(width) * 4);
                    for (int column = 0; column < width; column++)
                    {
                        const uint32_t p = source[column];
                        const uint32_t channels[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
                        unsigned long value = 0;
                        for (int c = 0; c < 3; c++)
                        {
                            // Scales 8 bits to the mask's width. With 5 bits 0xFF >> 3 gives 0x1F,
                            // with 10 bits 0xFF << 2 gives 0x3FC; the shift then moves it into
                            // place. Alpha is dropped.
                            const unsigned long v = bits[c] >= 8 ? channels[c] << (bits[c] - 8)
                                                                 : channels[c] >> (8 - bits[c]);
                            value |= v << shifts[c];
                        }
                        XPutPixel(image, column, row, value);
                    }
                }
                XPutImage(x, static_cast<Window>(window), gc, image, 0, 0, 0, 0,
                          static_cast<unsigned>(width), static_cast<unsigned>(height));
            }
            XDestroyImage(image);
        }
    }
    XFreeGC(x, gc);
    display->Flush();
}

// ---- Dialogs ----

namespace
{

// Opens a dialog served by the display's pump; done gets its answer. The
// dialog's id, 0 (having answered -1) when none could open.
uint64_t OpenDialogWindow(int style, const char* headline, const char* text,
                          const char* const* buttons, int count, uint64_t owner,
                          std::function<void(int answer)> done)
{
    UIX11Display* display = UIX11Display::Default();
    // Each refusal here calls done with -1 before returning 0, so a caller that sees no id still
    // gets its answer. done must therefore be callable.
    if (display == nullptr || count < 0 || (count > 0 && buttons == nullptr))
    {
        done(-1);
        return 0;
    }
    if (!display->IsMainThread())
    {
        // Xlib is not thread-safe here: the request belongs to the host.
        print_log_message_full(kLogToConsole, nullptr, 0, "Dialog asked off the main thread");
        done(-1);
        return 0;
    }
    // Asked from a window that has closed since (its view went while the
    // request waited for the main queue): nobody is there to answer it.
    if (owner != 0 && !display->IsRegistered(owner))
    {
        done(-1);
        return 0;
    }
    auto dialog = std::make_unique<X11Dialog>(display, style, headline, text, buttons, count, owner);
    if (dialog->WindowId() == 0)
    {
        done(-1);
        return 0;
    }
    const uint64_t id = ++g_lastDialog;
    // The answer comes from the dialog's own event handler: it closes on
    // the main queue's next turn.
    dialog->SetAnswered(
        [id](int answer) { PMainQueue::Main().Submit([id, answer] { CloseDialog(id, answer); }); });
    ShownDialog open;
    open.id = id;
    open.dialog = std::move(dialog);
    open.done = std::move(done);
    // If the owner goes while the dialog is open, this callback closes it with -1. It works by id,
    // so it is harmless once the dialog has been answered.
    open.waited = display->AddWaitedWindow(
        owner, [id] { CloseDialog(id, -1); }, open.dialog->WindowId());
    g_dialogs.push_back(std::move(open));
    ShowNewestDialog();
    return id;
}

} // namespace

void UIX11OpenDialog(int style, const char* headline, const char* text,
                     const char* const* buttons, int count, uint64_t owner,
                     std::function<void(int answer)> done)
{
    OpenDialogWindow(style, headline, text, buttons, count, owner, std::move(done));
}

int UIX11RunDialog(int style, const char* headline, const char* text, const char* const* buttons,
                   int count, uint64_t owner)
{
    // The flag is needed because -1 can itself be an answer. The pair is shared, since the
    // callback holding it is stored with the dialog in g_dialogs.
    auto answer = std::make_shared<std::pair<bool, int>>(false, -1);
    const uint64_t id =
        OpenDialogWindow(style, headline, text, buttons, count, owner,
                         [answer](int chosen) { *answer = {true, chosen}; });
    if (id == 0)
        return -1;
    // Asked on the main thread itself, which nobody else can wait for: it
    // loops here until the user answers (only our display is pumped). The
    // loop has no deadline; it wakes every second only to look again.
    UIX11Display* display = UIX11Display::Default();
    const uint64_t ticket = display->BeginModalLoop();
    // Two ways out: the callback has stored an answer, or the display has ended this loop from
    // outside.
    const auto over = [&answer, display, ticket]
    { return answer->first || display->ModalLoopEnded(ticket); };
    while (!over())
        display->PumpUntil(over, p_system_time() + 1000000);
    display->EndModalLoop();
    // Ended from outside (a view going): closed with no answer.
    CloseDialog(id, -1);
    // After a normal answer CloseDialog found no entry and the chosen button stands; after an end
    // from outside it ran the callback with -1.
    return answer->second;
}

uint64_t UIX11OpenDialogWindow()
{
    return g_openDialog.load();
}

// ---- The X11 dialog host ----

namespace
{
// Guards the default host, its flag and the map of window hosts. It is not recursive, so no
// function holding it may call Default() or OfWindow().
std::mutex g_hostLock;
UIX11DialogHost* g_host = nullptr;
// Remembers that making the host was tried, even without a display, so a null result stays until
// ReleaseDefault resets it.
bool g_hostMade = false;
// The hosts of windows' own requests, by window. Kept until the module's
// end: requests carried to the main queue hold their host meanwhile.
std::unordered_map<uint64_t, std::unique_ptr<UIX11DialogHost>> g_windowHosts;
} // namespace

UIX11DialogHost* UIX11DialogHost::OfWindow(uint64_t window)
{
    // Handed over before the lock is taken, because Default() locks the same mutex.
    if (window == 0)
        return Default();
    std::lock_guard<std::mutex> guard(g_hostLock);
    auto found = g_windowHosts.find(window);
    if (found != g_windowHosts.end())
        return found->second.get();
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr)
        return nullptr;
    auto host = std::make_unique<UIX11DialogHost>(display, window);
    // The map owns the host. The bare pointer stays valid while the map grows, as only the
    // unique_ptr moves; ReleaseDefault ends its life. Without a display nothing is stored, so a
    // later call tries again.
    UIX11DialogHost* made = host.get();
    g_windowHosts.emplace(window, std::move(host));
    return made;
}

UIX11DialogHost* UIX11DialogHost::Default()
{
    std::lock_guard<std::mutex> guard(g_hostLock);
    if (!g_hostMade)
    {
        g_hostMade = true;
        UIX11Display* display = UIX11Display::Default();
        g_host = display != nullptr ? new UIX11DialogHost(display) : nullptr;
    }
    return g_host;
}

void UIX11DialogHost::ReleaseDefault()
{
    std::lock_guard<std::mutex> guard(g_hostLock);
    // Uninstalled before it is deleted, so that UICurrentDialogHost does not go on returning a
    // dead pointer. A host set by someone else is left alone.
    if (g_host != nullptr && UICurrentDialogHost() == g_host)
        UISetDialogHost(nullptr);
    delete g_host;
    g_host = nullptr;
    g_hostMade = false;
    g_windowHosts.clear();
}

bool UIX11DialogHost::Install()
{
    UIX11DialogHost* host = Default();
    if (host == nullptr)
        return false;
    // A host that is already installed stays, but the screen's size and scale are set on each
    // call.
    if (UICurrentDialogHost() == nullptr)
        UISetDialogHost(host);
    const PRect screen = host->ScreenFramePoints();
    UIScreen::SetFramePoints(screen.Width(), screen.Height());
    UIScreen::SetRetinaScalingFactor(host->ScreenScale());
    return true;
}

UIX11DialogHost::UIX11DialogHost(UIX11Display* display, uint64_t owner)
    : m_display(display), m_owner(owner)
{
}

UIDialogHost* UIX11DialogHost::ForWindow(void* window)
{
    UIDialogHost* host = OfWindow(reinterpret_cast<uintptr_t>(window));
    // A null window leads to the default host through OfWindow. If there is none to be had, this
    // host serves the request itself.
    return host != nullptr ? host : this;
}

bool UIX11DialogHost::IsMainThread() const
{
    return m_display->IsMainThread();
}

bool UIX11DialogHost::IsMainLoopRunning() const
{
    return PMainQueue::Main().HasMainThread();
}

void UIX11DialogHost::Post(std::function<void()> task)
{
    PMainQueue::Main().Submit(std::move(task));
}

void UIX11DialogHost::PostOpening(void* view, std::function<void()> open,
                                  std::function<void()> cancel)
{
    // Known to the registry from now on: the view's removal may come before
    // the main queue's next turn, and then waits for the asking thread.
    const uint64_t owner = view != nullptr ? reinterpret_cast<uintptr_t>(view) : m_owner;
    // From here cancel belongs to the registry. The number returned lets the queued task take the
    // registration back.
    const int waited = m_display->AddWaitedWindow(owner, std::move(cancel));
    PMainQueue::Main().Submit(
        [display = m_display, waited, open = std::move(open)]
        {
            // Taken back before open runs, as a dialog opened there makes its own registration.
            // The task runs open in any case; OpenDialogWindow answers -1 for an owner that is no
            // longer registered.
            display->RemoveWaitedWindow(waited);
            open();
        });
}

int UIX11DialogHost::RunDialog(int style, const char* headline, const char* text,
                               const char* const* buttons, int count)
{
    return UIX11RunDialog(style, headline, text, buttons, count, m_owner);
}

void UIX11DialogHost::OpenDialog(int style, const char* headline, const char* text,
                                 const char* const* buttons, int count,
                                 std::function<void(int answer)> done)
{
    UIX11OpenDialog(style, headline, text, buttons, count, m_owner, std::move(done));
}

void UIX11DialogHost::RunMenu(void* view, PPoint where, UIPopUp* popUp)
{
    // Callers give points, the menu code takes pixels: at scale 1.5 the point 100, 50 becomes 150,
    // 75.
    const float scale = ScreenScale();
    UIX11RunMenu(reinterpret_cast<uint64_t>(view), PPoint(where.x * scale, where.y * scale), popUp);
}

void UIX11DialogHost::OpenMenu(void* view, PPoint where, UIPopUp* popUp,
                               std::function<void()> done)
{
    const float scale = ScreenScale();
    UIX11OpenMenu(reinterpret_cast<uint64_t>(view), PPoint(where.x * scale, where.y * scale), popUp,
                  std::move(done));
}

void UIX11DialogHost::CloseMenu(UIPopUp* popUp)
{
    UIX11CloseMenu(popUp);
}

PRect UIX11DialogHost::ScreenFramePoints() const
{
    UIX11Cursors* cursors = UIX11Cursors::Default();
    // Without cursors, as when there is no X server, the frame is empty, and the scale below falls
    // back to 1.
    return cursors != nullptr ? cursors->ScreenFramePoints() : PRect(0, 0, 0, 0);
}

float UIX11DialogHost::ScreenScale() const
{
    UIX11Cursors* cursors = UIX11Cursors::Default();
    return cursors != nullptr ? cursors->ScreenScale() : 1.0f;
}

void UIX11DialogHost::Beep()
{
    if (UIX11Cursors* cursors = UIX11Cursors::Default())
        cursors->Beep();
}

void UIX11DialogHost::SetCursorVisible(bool visible)
{
    UIX11Cursors* cursors = UIX11Cursors::Default();
    if (cursors == nullptr)
        return;
    if (visible)
        cursors->Show();
    else
        cursors->Hide();
}

// ---- What the X11 backend forwards ----

int UIX11AskOKCancel(const char* headline, const char* text)
{
    return UIRunAlertRequest(UIX11DialogHost::Default(), kQuestionOKCancel, headline, text);
}

int UIX11AskYesNo(const char* headline, const char* text)
{
    return UIRunAlertRequest(UIX11DialogHost::Default(), kQuestionYesNo, headline, text);
}

int UIX11AskYesNoCancel(const char* headline, const char* text)
{
    return UIRunAlertRequest(UIX11DialogHost::Default(), kQuestionYesNoCancel, headline, text);
}

void UIX11Alert(const char* headline, const char* text, bool warning)
{
    // Takes the same way as the questions above, but the result is dropped; warning only selects
    // the kind of alert.
    UIRunAlertRequest(UIX11DialogHost::Default(), warning ? kAlertWarning : kAlertInformational,
                      headline, text);
}
