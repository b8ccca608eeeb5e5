// Pop-up menus as override-redirect X11 windows with the pointer and the
// keyboard grabbed, drawn with our renderer.
#include "UIX11Menus.h"

#include "MenuModel.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PLog.h"
#include "PMainQueue.h"
#include "PRasterFill.h"
#include "PSystemTime.h"
#include "PText2.h"
#include "UIPopUp.h"
#include "UIWindowDialogs.h"
#include "UIX11Cursors.h"
#include "UIX11Dialogs.h"
#include "UIX11Display.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace
{

std::atomic<uint64_t> g_openMenu{0};

constexpr uint32_t kMenuBackground = 0xFFFAFAFA;
constexpr uint32_t kMenuEdge = 0xFFA0A0A0;
constexpr uint32_t kMenuText = 0xFF1E1E1E;
constexpr uint32_t kMenuDisabledText = 0xFF9A9A9A;
constexpr uint32_t kMenuHighlight = 0xFF2F6FD0;
constexpr uint32_t kMenuHighlightText = 0xFFFFFFFF;
constexpr uint32_t kMenuSeparator = 0xFFD4D4D4;

// A release this soon after opening belongs to the click that opened the
// menu, not to a choice.
constexpr int64_t kOpeningClickTime = 250000;
// Submenu levels beyond this are not opened (a model that contains itself).
constexpr int kMaxLevels = 32;
// Labels longer than this are cut before they are measured: no menu is
// wider than a screen, and measuring megabytes of text would stall it.
constexpr size_t kMaxLabelBytes = 512;
// Rows a wheel step scrolls a menu taller than the screen.
constexpr int kWheelRows = 3;

struct MenuRow
{
    UIMenuItem* item = nullptr;
    PRect frame; // in the level's window
    bool separator = false;
    bool enabled = false;
    bool marked = false;
    std::string text;
    int textWidth = 0;
    // Made when the row is first drawn, so that a long menu costs text
    // objects only for the rows in view.
    std::unique_ptr<PText2> label;
    std::unique_ptr<PText2> labelHighlighted;
};

struct MenuLevel
{
    UIPopUp* popUp = nullptr;
    Window window = 0;
    int x = 0; // root coordinates
    int y = 0;
    int width = 0;
    int height = 0;
    int contentHeight = 0; // all rows; the window shows height of it
    int scroll = 0;        // content pixels above the window's top
    int highlighted = -1;
    int parentRow = -1; // the row of the level before that opened this one
    std::vector<MenuRow> rows;
    PBufferWindow bitmap;

    bool Contains(int rootX, int rootY) const
    {
        return rootX >= x && rootX < x + width && rootY >= y && rootY < y + height;
    }
    int MaxScroll() const { return std::max(0, contentHeight - height); }
};

// The label as shown: cut at a character boundary when it is very long.
std::string ShownText(const char* label)
{
    std::string text = label != nullptr ? label : "";
    if (text.size() <= kMaxLabelBytes)
        return text;
    size_t cut = kMaxLabelBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    text.resize(cut);
    return text + "\xE2\x80\xA6";
}

// Lays out and draws menu levels; needs no server.
class MenuPainter
{
public:
    explicit MenuPainter(float scale) : m_scale(scale)
    {
        m_font = UIX11DialogFont(0, std::round(12.0f * m_scale));
        m_check = std::make_unique<PText2>("\xE2\x9C\x93", m_font, kMenuText);
        m_arrow = std::make_unique<PText2>("\xE2\x80\xBA", m_font, kMenuText);
        // Labels are plain, as in a desktop's own menus: entries are named
        // after files and records, whose brackets are never markup.
        m_measure = std::make_unique<PText2>("", m_font, kMenuText);
        m_measure->SetPlain(true);
    }
    ~MenuPainter()
    {
        m_check.reset();
        m_arrow.reset();
        m_measure.reset();
        if (m_font != nullptr)
            m_font->Release();
    }
    MenuPainter(const MenuPainter&) = delete;
    MenuPainter& operator=(const MenuPainter&) = delete;

    // The rows of popUp and the level's size: at most maxWidth wide and
    // maxHeight tall (taller contents scroll). Null for an empty menu.
    std::unique_ptr<MenuLevel> Layout(UIPopUp* popUp, int maxWidth, int maxHeight);
    // Draws the rows in view into the level's bitmap.
    void Paint(MenuLevel& level);
    int Pad() const { return static_cast<int>(std::round(4.0f * m_scale)); }
    int RowHeight() const { return static_cast<int>(std::round(22.0f * m_scale)); }

private:
    float m_scale;
    PFont* m_font = nullptr;
    std::unique_ptr<PText2> m_check;
    std::unique_ptr<PText2> m_arrow;
    std::unique_ptr<PText2> m_measure;
};

std::unique_ptr<MenuLevel> MenuPainter::Layout(UIPopUp* popUp, int maxWidth, int maxHeight)
{
    if (popUp == nullptr)
        return nullptr;
    auto level = std::make_unique<MenuLevel>();
    level->popUp = popUp;
    const float s = m_scale;
    const int pad = Pad();
    const int rowHeight = RowHeight();
    const int separatorHeight = static_cast<int>(std::round(9.0f * s));
    const int markWidth = static_cast<int>(std::round(20.0f * s));
    const int arrowWidth = static_cast<int>(std::round(18.0f * s));
    int labelWidth = static_cast<int>(std::round(80.0f * s));
    int y = pad;
    const int count = popUp->CountItems();
    level->rows.reserve(static_cast<size_t>(std::max(count, 0)));
    for (int i = 0; i < count; i++)
    {
        UIMenuItem* item = popUp->ItemAt(i);
        if (item == nullptr || item->Entry() == nullptr)
            break;
        MenuEntry* entry = item->Entry();
        MenuRow row;
        row.item = item;
        row.separator = entry->IsSeparator();
        row.enabled = entry->IsEnabled();
        row.marked = entry->IsMarked();
        const int height = row.separator ? separatorHeight : rowHeight;
        row.frame = PRect(0, static_cast<float>(y), 0, static_cast<float>(y + height));
        if (!row.separator)
        {
            row.text = ShownText(entry->Label().String());
            m_measure->SetText(row.text.c_str());
            row.textWidth = m_measure->Width();
            labelWidth = std::max(labelWidth, row.textWidth);
        }
        y += height;
        level->rows.push_back(std::move(row));
    }
    if (level->rows.empty())
        return nullptr;
    level->width = std::min(markWidth + labelWidth + arrowWidth, std::max(maxWidth, 40));
    level->contentHeight = y + pad;
    level->height = std::min(level->contentHeight, std::max(maxHeight, rowHeight + 2 * pad));
    for (MenuRow& row : level->rows)
    {
        row.frame.left = 1;
        row.frame.right = static_cast<float>(level->width - 1);
    }
    level->bitmap.SetTo(
        PRect(0, 0, static_cast<float>(level->width), static_cast<float>(level->height)), 4);
    return level;
}

void MenuPainter::Paint(MenuLevel& level)
{
    PBufferWindow* b = &level.bitmap;
    if (b->pixels == nullptr)
        return;
    const float s = m_scale;
    p_bufferfill_rectangle(b, b->FrameRectangle(), 0, kMenuBackground);
    const float markWidth = std::round(20.0f * s);
    const float arrowWidth = std::round(18.0f * s);
    const float offset = static_cast<float>(-level.scroll);
    // Rows are in content order: find the first one in view by halving.
    size_t first = 0;
    size_t last = level.rows.size();
    while (first < last)
    {
        const size_t middle = (first + last) / 2;
        if (level.rows[middle].frame.bottom + offset <= 0)
            first = middle + 1;
        else
            last = middle;
    }
    for (size_t i = first; i < level.rows.size(); i++)
    {
        MenuRow& row = level.rows[i];
        PRect frame = row.frame;
        frame.top += offset;
        frame.bottom += offset;
        if (frame.top >= static_cast<float>(level.height))
            break;
        if (row.separator)
        {
            const float middle = std::floor((frame.top + frame.bottom) / 2);
            p_bufferfill_rectangle(
                b, PRect(frame.left + 4 * s, middle, frame.right - 4 * s, middle + 1), 0,
                kMenuSeparator);
            continue;
        }
        const bool lit = static_cast<int>(i) == level.highlighted && row.enabled;
        if (lit)
        {
            p_bufferfill_rectangle(b, frame, 0, kMenuHighlight);
            if (!row.labelHighlighted)
            {
                row.labelHighlighted =
                    std::make_unique<PText2>(row.text.c_str(), m_font, kMenuHighlightText);
                row.labelHighlighted->SetPlain(true);
            }
        }
        else if (!row.label)
        {
            row.label = std::make_unique<PText2>(row.text.c_str(), m_font,
                                                 row.enabled ? kMenuText : kMenuDisabledText);
            row.label->SetPlain(true);
        }
        PText2* label = lit ? row.labelHighlighted.get() : row.label.get();
        const float textTop = std::floor(frame.top + (frame.Height() - label->Height()) / 2);
        // Labels end where the arrow column begins (rows sit inside the
        // one-pixel edge).
        const PRect clip = b->clip;
        b->clip =
            clip & PRect(0, 0, frame.right - arrowWidth + 2, static_cast<float>(level.height));
        label->Render(b, PPoint(frame.left + markWidth, textTop));
        b->clip = clip;
        const uint32_t decoration = lit           ? kMenuHighlightText
                                    : row.enabled ? kMenuText
                                                  : kMenuDisabledText;
        if (row.marked)
        {
            m_check->SetColor(decoration);
            m_check->Render(
                b, PPoint(frame.left + std::floor((markWidth - m_check->Width()) / 2), textTop));
        }
        if (row.item->SubMenu() != nullptr)
        {
            m_arrow->SetColor(decoration);
            m_arrow->Render(b, PPoint(frame.right - arrowWidth +
                                          std::floor((arrowWidth - m_arrow->Width()) / 2),
                                      textTop));
        }
    }
    p_bufferfill_border(b, b->FrameRectangle(), 0, kMenuEdge);
}

class X11MenuSession
{
public:
    X11MenuSession(UIX11Display* display, Window view, PPoint where, UIPopUp* popUp);
    ~X11MenuSession();
    // True once a choice or a dismissal has ended it (or it could not
    // open).
    bool IsDone() const { return m_done; }
    // Called once, from the filter that saw its end, when the user ends it
    // later; the session must not be deleted there.
    void SetEnded(std::function<void()> ended) { m_ended = std::move(ended); }

private:
    bool OpenLevel(UIPopUp* popUp, int rootX, int rootY, int parentRow, int parentLevel);
    void CloseLevelsAbove(int level);
    void Paint(int level);
    void Scroll(int level, int pixels);
    // Scrolls the innermost level so that its lit row is in view.
    void RevealHighlight();
    bool Filter(XEvent* event);
    void Motion(int rootX, int rootY);
    void Release(int rootX, int rootY);
    void Key(KeySym key);
    void MoveHighlight(int step);
    bool Choosable(const MenuRow& row) const
    {
        return !row.separator && row.enabled && row.item->SubMenu() == nullptr;
    }
    bool Openable(const MenuRow& row) const
    {
        return !row.separator && row.enabled && row.item->SubMenu() != nullptr;
    }
    void Choose(int level, int row);
    // The level and row under a root point; false when none.
    bool Hit(int rootX, int rootY, int* level, int* row) const;
    void Grab();

    UIX11Display* m_display;
    Display* m_x;
    float m_scale = 1.0f;
    std::vector<std::unique_ptr<MenuLevel>> m_levels;
    std::unique_ptr<MenuPainter> m_painter;
    int m_filter = -1;
    int64_t m_openedAt = 0;
    bool m_pressSeen = false;
    bool m_pointerGrabbed = false;
    bool m_keyboardGrabbed = false;
    bool m_done = false;
    std::function<void()> m_ended;
};

X11MenuSession::X11MenuSession(UIX11Display* display, Window view, PPoint where, UIPopUp* popUp)
    : m_display(display), m_x(display->Display())
{
    if (UIX11Cursors* cursors = UIX11Cursors::Default())
        m_scale = cursors->ScreenScale();
    m_painter = std::make_unique<MenuPainter>(m_scale);
    int rootX = static_cast<int>(std::lround(where.x));
    int rootY = static_cast<int>(std::lround(where.y));
    const Window root = static_cast<Window>(m_display->Root());
    if (view != 0 && view != root)
    {
        m_display->BeginErrorTrap();
        Window child = 0;
        int tx = 0, ty = 0;
        if (XTranslateCoordinates(m_x, view, root, rootX, rootY, &tx, &ty, &child))
            rootX = tx, rootY = ty;
        m_display->EndErrorTrap();
    }
    m_filter = m_display->AddEventFilter(
        [this](_XEvent* event)
        {
            const bool wasDone = m_done;
            const bool consumed = Filter(reinterpret_cast<XEvent*>(event));
            if (!wasDone && m_done && m_ended)
                m_ended();
            return consumed;
        });
    if (OpenLevel(popUp, rootX, rootY, -1, -1))
        Grab();
    else
        m_done = true;
    m_openedAt = p_system_time();
}

X11MenuSession::~X11MenuSession()
{
    if (m_pointerGrabbed)
        XUngrabPointer(m_x, CurrentTime);
    if (m_keyboardGrabbed)
        XUngrabKeyboard(m_x, CurrentTime);
    CloseLevelsAbove(-1);
    if (m_filter >= 0)
        m_display->RemoveEventFilter(m_filter);
    m_display->Flush();
}

void X11MenuSession::Grab()
{
    const Window window = m_levels.front()->window;
    // An override-redirect window is viewable once mapped; the server may
    // still refuse while another client holds a grab, so try a few times.
    for (int attempt = 0; attempt < 20 && !(m_pointerGrabbed && m_keyboardGrabbed); attempt++)
    {
        if (!m_pointerGrabbed)
            m_pointerGrabbed =
                XGrabPointer(m_x, window, False,
                             ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                             GrabModeAsync, None, None, CurrentTime) == GrabSuccess;
        if (!m_keyboardGrabbed)
            m_keyboardGrabbed = XGrabKeyboard(m_x, window, False, GrabModeAsync, GrabModeAsync,
                                              CurrentTime) == GrabSuccess;
        if (!(m_pointerGrabbed && m_keyboardGrabbed))
            p_snooze_until(p_system_time() + 5000);
    }
    if (!m_pointerGrabbed || !m_keyboardGrabbed)
        print_log_message_full(kLogToConsole, nullptr, 0,
                               "Menu: grab refused (pointer %d, keys %d)", int(m_pointerGrabbed),
                               int(m_keyboardGrabbed));
}

bool X11MenuSession::OpenLevel(UIPopUp* popUp, int rootX, int rootY, int parentRow, int parentLevel)
{
    if (popUp == nullptr || static_cast<int>(m_levels.size()) >= kMaxLevels)
        return false;
    const int screenWidth = DisplayWidth(m_x, m_display->Screen());
    const int screenHeight = DisplayHeight(m_x, m_display->Screen());
    std::unique_ptr<MenuLevel> level = m_painter->Layout(popUp, screenWidth, screenHeight);
    if (!level)
        return false;
    level->parentRow = parentRow;
    // Keep the level on the screen; a submenu that does not fit to the
    // right of its parent opens to its left.
    int x = rootX;
    if (x + level->width > screenWidth)
    {
        if (parentLevel >= 0)
            x = m_levels[static_cast<size_t>(parentLevel)]->x - level->width + 2;
        else
            x = screenWidth - level->width;
    }
    level->x = std::max(0, x);
    level->y = std::max(0, std::min(rootY, screenHeight - level->height));
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    attributes.save_under = True;
    attributes.event_mask = ExposureMask | StructureNotifyMask;
    level->window =
        XCreateWindow(m_x, static_cast<Window>(m_display->Root()), level->x, level->y,
                      static_cast<unsigned>(level->width), static_cast<unsigned>(level->height), 0,
                      CopyFromParent, InputOutput, CopyFromParent,
                      CWOverrideRedirect | CWSaveUnder | CWEventMask, &attributes);
    if (level->window == 0)
        return false;
    XMapRaised(m_x, level->window);
    m_levels.push_back(std::move(level));
    Paint(static_cast<int>(m_levels.size()) - 1);
    g_openMenu.store(m_levels.back()->window);
    m_display->Sync();
    return true;
}

void X11MenuSession::CloseLevelsAbove(int level)
{
    while (static_cast<int>(m_levels.size()) > level + 1)
    {
        XDestroyWindow(m_x, m_levels.back()->window);
        m_levels.pop_back();
    }
    g_openMenu.store(m_levels.empty() ? 0 : m_levels.back()->window);
}

void X11MenuSession::Paint(int index)
{
    MenuLevel& level = *m_levels[static_cast<size_t>(index)];
    m_painter->Paint(level);
    UIX11PresentBitmap(level.window, level.bitmap);
}

void X11MenuSession::Scroll(int index, int pixels)
{
    MenuLevel& level = *m_levels[static_cast<size_t>(index)];
    const int scroll = std::clamp(level.scroll + pixels, 0, level.MaxScroll());
    if (scroll == level.scroll)
        return;
    CloseLevelsAbove(index);
    level.scroll = scroll;
    Paint(index);
}

void X11MenuSession::RevealHighlight()
{
    const int index = static_cast<int>(m_levels.size()) - 1;
    MenuLevel& level = *m_levels.back();
    if (level.highlighted < 0)
        return;
    const PRect& frame = level.rows[static_cast<size_t>(level.highlighted)].frame;
    const int pad = m_painter->Pad();
    if (frame.top - pad < level.scroll)
        Scroll(index, static_cast<int>(frame.top) - pad - level.scroll);
    else if (frame.bottom + pad > level.scroll + level.height)
        Scroll(index, static_cast<int>(frame.bottom) + pad - level.scroll - level.height);
}

bool X11MenuSession::Hit(int rootX, int rootY, int* level, int* row) const
{
    // Deeper levels lie on top.
    for (int l = static_cast<int>(m_levels.size()) - 1; l >= 0; l--)
    {
        const MenuLevel& candidate = *m_levels[static_cast<size_t>(l)];
        if (!candidate.Contains(rootX, rootY))
            continue;
        *level = l;
        *row = -1;
        const PPoint local(static_cast<float>(rootX - candidate.x),
                           static_cast<float>(rootY - candidate.y + candidate.scroll));
        for (size_t r = 0; r < candidate.rows.size(); r++)
        {
            if (candidate.rows[r].frame.Contains(local))
                *row = static_cast<int>(r);
        }
        return true;
    }
    return false;
}

void X11MenuSession::Motion(int rootX, int rootY)
{
    int level = -1, row = -1;
    if (!Hit(rootX, rootY, &level, &row) || row < 0)
        return;
    MenuLevel& current = *m_levels[static_cast<size_t>(level)];
    const MenuRow& target = current.rows[static_cast<size_t>(row)];
    const bool submenuAlreadyOpen = static_cast<int>(m_levels.size()) > level + 1 &&
                                    m_levels[static_cast<size_t>(level) + 1]->parentRow == row;
    if (!submenuAlreadyOpen)
        CloseLevelsAbove(level);
    if (current.highlighted != row)
    {
        current.highlighted = row;
        Paint(level);
    }
    if (!submenuAlreadyOpen && Openable(target))
    {
        OpenLevel(target.item->SubMenu(), current.x + current.width - 2,
                  current.y + static_cast<int>(target.frame.top) - current.scroll -
                      m_painter->Pad(),
                  row, level);
    }
}

void X11MenuSession::Release(int rootX, int rootY)
{
    int level = -1, row = -1;
    if (!Hit(rootX, rootY, &level, &row) || row < 0)
        return;
    const MenuRow& target = m_levels[static_cast<size_t>(level)]->rows[static_cast<size_t>(row)];
    if (Choosable(target))
        Choose(level, row);
}

void X11MenuSession::Choose(int level, int row)
{
    MenuLevel& holder = *m_levels[static_cast<size_t>(level)];
    holder.popUp->OnMenuSelection(holder.rows[static_cast<size_t>(row)].item->Entry());
    m_done = true;
}

void X11MenuSession::MoveHighlight(int step)
{
    MenuLevel& level = *m_levels.back();
    const int count = static_cast<int>(level.rows.size());
    int index = level.highlighted;
    for (int tries = 0; tries < count; tries++)
    {
        index = index < 0 ? (step > 0 ? 0 : count - 1) : (index + step + count) % count;
        const MenuRow& row = level.rows[static_cast<size_t>(index)];
        if (!row.separator && row.enabled)
        {
            level.highlighted = index;
            Paint(static_cast<int>(m_levels.size()) - 1);
            RevealHighlight();
            return;
        }
    }
}

void X11MenuSession::Key(KeySym key)
{
    const int innermost = static_cast<int>(m_levels.size()) - 1;
    MenuLevel& level = *m_levels.back();
    const MenuRow* lit =
        level.highlighted >= 0 ? &level.rows[static_cast<size_t>(level.highlighted)] : nullptr;
    switch (key)
    {
    case XK_Up:
    case XK_KP_Up:
        MoveHighlight(-1);
        break;
    case XK_Down:
    case XK_KP_Down:
        MoveHighlight(1);
        break;
    case XK_Right:
    case XK_KP_Right:
    case XK_Return:
    case XK_KP_Enter:
        if (lit != nullptr && Openable(*lit))
        {
            if (OpenLevel(lit->item->SubMenu(), level.x + level.width - 2,
                          level.y + static_cast<int>(lit->frame.top) - level.scroll,
                          level.highlighted, innermost))
                MoveHighlight(1);
        }
        else if (lit != nullptr && Choosable(*lit) && key != XK_Right && key != XK_KP_Right)
        {
            Choose(innermost, level.highlighted);
        }
        break;
    case XK_Left:
    case XK_KP_Left:
        if (innermost > 0)
            CloseLevelsAbove(innermost - 1);
        break;
    case XK_Escape:
        m_done = true;
        break;
    default:
        break;
    }
}

bool X11MenuSession::Filter(XEvent* event)
{
    switch (event->type)
    {
    case Expose:
        for (size_t i = 0; i < m_levels.size(); i++)
        {
            if (m_levels[i]->window == event->xexpose.window)
            {
                if (event->xexpose.count == 0)
                    Paint(static_cast<int>(i));
                return true;
            }
        }
        return false;
    case MotionNotify:
        if (!m_done)
            Motion(event->xmotion.x_root, event->xmotion.y_root);
        return true;
    case ButtonPress:
    {
        if (m_done)
            return true;
        int level = -1, row = -1;
        const bool inside = Hit(event->xbutton.x_root, event->xbutton.y_root, &level, &row);
        if (event->xbutton.button == Button4 || event->xbutton.button == Button5)
        {
            // The wheel scrolls a menu taller than the screen; it chooses
            // nothing and closes nothing.
            if (inside)
                Scroll(level, (event->xbutton.button == Button4 ? -kWheelRows : kWheelRows) *
                                  m_painter->RowHeight());
            return true;
        }
        if (event->xbutton.button > Button3)
            return true;
        m_pressSeen = true;
        if (!inside)
            m_done = true; // a click outside closes the menu with no choice
        return true;
    }
    case ButtonRelease:
        if (event->xbutton.button > Button3)
            return true;
        if (!m_done && (m_pressSeen || p_system_time() - m_openedAt >= kOpeningClickTime))
            Release(event->xbutton.x_root, event->xbutton.y_root);
        return true;
    case KeyPress:
        if (!m_done)
            Key(XLookupKeysym(&event->xkey, 0));
        return true;
    case KeyRelease:
    case EnterNotify:
    case LeaveNotify:
        return true;
    default:
        return false;
    }
}

// The menus open now (main thread), each served by the display's normal
// pump until the user ends it or it is closed from outside.
struct ShownMenu
{
    uint64_t id = 0;
    std::unique_ptr<X11MenuSession> session;
    UIPopUp* popUp = nullptr;
    int waited = 0;
    std::function<void()> done;
};
std::vector<ShownMenu> g_menus;
uint64_t g_lastMenu = 0;

// Closes the menu (its choice, if any, was handed on) and then calls its
// done; nothing when it is closed already.
void CloseMenu(uint64_t id)
{
    auto it = std::find_if(g_menus.begin(), g_menus.end(),
                           [id](const ShownMenu& shown) { return shown.id == id; });
    if (it == g_menus.end())
        return;
    ShownMenu closing = std::move(*it);
    g_menus.erase(it);
    if (UIX11Display* display = UIX11Display::Default())
        display->RemoveWaitedWindow(closing.waited);
    closing.session.reset();
    if (closing.done)
        closing.done();
}

// Opens the menu, served by the display's pump; done runs once it has
// closed. Its id, 0 (done having run) when it ended as it opened.
uint64_t OpenMenuSession(UIX11Display* display, uint64_t view, PPoint where, UIPopUp* popUp,
                         std::function<void()> done)
{
    auto session =
        std::make_unique<X11MenuSession>(display, static_cast<Window>(view), where, popUp);
    if (session->IsDone())
    {
        session.reset();
        done();
        return 0;
    }
    const uint64_t id = ++g_lastMenu;
    // The end comes from the menu's own event filter: it closes on the main
    // queue's next turn.
    session->SetEnded([id] { PMainQueue::Main().Submit([id] { CloseMenu(id); }); });
    ShownMenu shown;
    shown.id = id;
    shown.session = std::move(session);
    shown.popUp = popUp;
    shown.done = std::move(done);
    shown.waited = display->AddWaitedWindow(view, [id] { CloseMenu(id); });
    g_menus.push_back(std::move(shown));
    return id;
}

} // namespace

void UIX11OpenMenu(uint64_t view, PPoint where, UIPopUp* popUp, std::function<void()> done)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || popUp == nullptr)
    {
        done();
        return;
    }
    if (!display->IsMainThread())
    {
        print_log_message_full(kLogToConsole, nullptr, 0, "Menu asked off the main thread");
        done();
        return;
    }
    OpenMenuSession(display, view, where, popUp, std::move(done));
}

void UIX11RunMenu(uint64_t view, PPoint where, UIPopUp* popUp)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || popUp == nullptr)
        return;
    if (!display->IsMainThread())
    {
        print_log_message_full(kLogToConsole, nullptr, 0, "Menu asked off the main thread");
        return;
    }
    auto closed = std::make_shared<bool>(false);
    const uint64_t id = OpenMenuSession(display, view, where, popUp, [closed] { *closed = true; });
    if (id == 0)
        return;
    // Asked on the main thread itself, whose caller needs the choice now:
    // it loops here until the user ends the menu (only our display is
    // pumped). The loop wakes every second only to look again.
    const uint64_t ticket = display->BeginModalLoop();
    const auto over = [&closed, display, ticket]
    { return *closed || display->ModalLoopEnded(ticket); };
    while (!over())
        display->PumpUntil(over, p_system_time() + 1000000);
    display->EndModalLoop();
    // Ended from outside (a view going): closed with no choice.
    CloseMenu(id);
}

void UIX11CloseMenu(UIPopUp* popUp)
{
    UIX11Display* display = UIX11Display::Default();
    if (display == nullptr || !display->IsMainThread())
        return;
    for (const ShownMenu& shown : g_menus)
    {
        if (shown.popUp == popUp)
        {
            CloseMenu(shown.id);
            return;
        }
    }
}

uint64_t UIX11OpenMenuWindow()
{
    return g_openMenu.load();
}

void UIX11PopUp(uint64_t view, PPoint where, UIPopUp* popUp)
{
    UIRunPopUp(UIX11DialogHost::Default(), reinterpret_cast<void*>(view), where, popUp);
}

bool UIX11DrawMenu(UIPopUp* popUp, float scale, int maxWidth, int maxHeight, PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return false;
    MenuPainter painter(scale > 0 ? scale : 1.0f);
    std::unique_ptr<MenuLevel> level = painter.Layout(popUp, maxWidth, maxHeight);
    if (!level || level->bitmap.pixels == nullptr)
        return false;
    painter.Paint(*level);
    bitmap->SetTo(level->bitmap.FrameRectangle(), 4);
    if (bitmap->pixels == nullptr)
        return false;
    std::memcpy(bitmap->pixels, level->bitmap.pixels,
                static_cast<size_t>(level->width) * static_cast<size_t>(level->height) * 4);
    return true;
}
