// Cursors, the screen and the beep on X11.
#include "UIX11Cursors.h"

#include "PLog.h"
#include "UIX11Display.h"

#include <X11/Xatom.h>
#include <X11/Xcursor/Xcursor.h>
#include <X11/Xlib.h>
#include <X11/Xresource.h>
#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <string>

// Builds mouse cursors from server font glyphs or embedded 32-bit TGA pictures, sets them on
// windows, hides and shows the pointer, measures the screen and rings the bell. A shape number
// goes through CursorFor, which caches its result per shape; SetShape then attaches the cursor to
// a window. Picture cursors are decoded, premultiplied and enlarged by the scale read from the
// root window's resources, the same scale that turns screen pixels into points. One shared
// UIX11Cursors is made on demand and must be released while its display connection is still open,
// because its destructor sends X requests.
extern "C"
{
    extern const unsigned char cpencil_tga[];
    extern const uint64_t cpencil_tga_size;
    extern const unsigned char handdrag_tga[];
    extern const uint64_t handdrag_tga_size;
    extern const unsigned char eraser_tga[];
    extern const uint64_t eraser_tga_size;
    extern const unsigned char scissors_tga[];
    extern const uint64_t scissors_tga_size;
    extern const unsigned char glue_tga[];
    extern const uint64_t glue_tga_size;
    extern const unsigned char play_tga[];
    extern const uint64_t play_tga_size;
}

namespace
{

constexpr int kTGAHeaderSize = 18;

// The size is held as a pointer to the extern length, not a copy, so the table does not depend on
// that length being initialised before it.
struct CursorImageEntry
{
    int32_t shape;
    const unsigned char* data;
    const uint64_t* size;
    int hotX;
    int hotY;
};

// Hot spots in points of the 32 x 32 pictures.
const CursorImageEntry kImageCursors[] = {
    {4, cpencil_tga, &cpencil_tga_size, 0, 30}, {6, handdrag_tga, &handdrag_tga_size, 16, 16},
    {7, eraser_tga, &eraser_tga_size, 8, 24},   {9, scissors_tga, &scissors_tga_size, 16, 8},
    {10, glue_tga, &glue_tga_size, 4, 4},       {11, play_tga, &play_tga_size, 16, 16},
};

const CursorImageEntry* FindImageCursor(int32_t shape)
{
    for (const CursorImageEntry& entry : kImageCursors)
    {
        if (entry.shape == shape)
            return &entry;
    }
    return nullptr;
}

// The server's font cursor of a system shape, -1 for the others.
int FontCursorShape(int32_t shape)
{
    switch (shape)
    {
    case 0:
        return XC_left_ptr;
    case 1:
    case 3:
        return XC_sb_h_double_arrow;
    case 2:
        return XC_sb_v_double_arrow;
    case 5:
        return XC_crosshair;
    default:
        // Zero would not do as the "none" value, because it is itself a valid cursor font shape.
        return -1;
    }
}

// Xcursor expects ARGB with colour already multiplied by alpha. Adding 127 before dividing by 255
// rounds to nearest: colour 255 at alpha 128 gives (32640 + 127) / 255 = 128. Alpha itself is
// kept.
uint32_t Premultiply(uint32_t pixel)
{
    const uint32_t a = pixel >> 24;
    auto channel = [a](uint32_t c) { return (c * a + 127) / 255; };
    return (a << 24) | (channel((pixel >> 16) & 0xFF) << 16) | (channel((pixel >> 8) & 0xFF) << 8) |
           channel(pixel & 0xFF);
}

// The scale of Xft.dpi, 1 when it is missing, unreadable or 96 and below.
// The root window's resources are read afresh (the copy Xlib took when the
// connection opened goes stale when the user changes the setting).
float ReadXftScale(Display* display, Window root)
{
    Atom type = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // The length counts 4-byte units, so up to 4 MiB is read. A missing property still returns
    // Success, with type None, and so ends as an empty string below.
    if (XGetWindowProperty(display, root, XA_RESOURCE_MANAGER, 0, 1 << 20, False, XA_STRING, &type,
                           &format, &count, &after, &data) != Success)
        return 1.0f;
    std::string resources;
    if (data != nullptr && type == XA_STRING && format == 8)
        resources.assign(reinterpret_cast<const char*>(data), count);
    if (data != nullptr)
        XFree(data);
    if (resources.empty())
        return 1.0f;
    static std::once_flag once;
    // Xrm needs its initialisation before a database is parsed; call_once keeps that to a single
    // run however often the scale is read.
    std::call_once(once, [] { XrmInitialize(); });
    XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (database == nullptr)
        return 1.0f;
    float scale = 1.0f;
    char* valueType = nullptr;
    XrmValue value{};
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &valueType, &value) && value.addr != nullptr)
    {
        char* end = nullptr;
        const double dpi = std::strtod(value.addr, &end);
        // The end pointer tells "no number" from a parsed value. Only values strictly between 96
        // and 1536 count: 144 gives 1.5, while 96 or 2000 leave the scale at 1.
        if (end != value.addr && std::isfinite(dpi) && dpi > 96.0 && dpi < 96.0 * 16)
            scale = static_cast<float>(dpi / 96.0);
    }
    // The value found above points into the database, so it has to be parsed before this call.
    XrmDestroyDatabase(database);
    return scale;
}

// Pixel size of the XRandR primary output; false when there is none.
bool PrimaryOutputSize(Display* display, Window root, int* width, int* height)
{
    int eventBase = 0, errorBase = 0;
    if (!XRRQueryExtension(display, &eventBase, &errorBase))
        return false;
    const RROutput primary = XRRGetOutputPrimary(display, root);
    if (primary == 0)
        return false;
    // The "Current" variant returns what the server already knows instead of probing the outputs
    // again, which can be slow.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, root);
    if (resources == nullptr)
        return false;
    bool found = false;
    if (XRROutputInfo* output = XRRGetOutputInfo(display, resources, primary))
    {
        // An output without a CRTC is not showing anything and has no size; the caller then falls
        // back to the whole X screen.
        if (output->crtc != 0)
        {
            if (XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, output->crtc))
            {
                if (crtc->width > 0 && crtc->height > 0)
                {
                    *width = static_cast<int>(crtc->width);
                    *height = static_cast<int>(crtc->height);
                    found = true;
                }
                XRRFreeCrtcInfo(crtc);
            }
        }
        XRRFreeOutputInfo(output);
    }
    XRRFreeScreenResources(resources);
    return found;
}

} // namespace

// Decodes into a local buffer and swaps it into the image only at the end, so a refused file
// leaves the caller's image untouched. Pixels keep the row order of the file.
bool UIX11DecodeCursorTGA(const uint8_t* data, size_t size, bool premultiply,
                          UIX11CursorImage* image)
{
    if (data == nullptr || image == nullptr || size < static_cast<size_t>(kTGAHeaderSize))
        return false;
    // No image id, no colour map, uncompressed true colour, 32 bits.
    if (data[0] != 0 || data[1] != 0 || data[2] != 2 || data[16] != 32)
        return false;
    // Dimensions are 16-bit little-endian: bytes 0x20 0x00 mean 32.
    const int width = data[12] | (data[13] << 8);
    const int height = data[14] | (data[15] << 8);
    if (width <= 0 || height <= 0)
        return false;
    const size_t pixelCount = static_cast<size_t>(width) * static_cast<size_t>(height);
    // Dividing the remaining bytes avoids multiplying the pixel count, which comes from the
    // header. A 32 x 32 picture needs 1024 pixels, so at least 18 + 4096 bytes; extra trailing
    // bytes are accepted.
    if ((size - kTGAHeaderSize) / 4 < pixelCount)
        return false;
    std::vector<uint32_t> pixels(pixelCount);
    const uint8_t* p = data + kTGAHeaderSize;
    for (size_t i = 0; i < pixelCount; i++, p += 4)
    {
        // File order is blue, green, red, alpha, giving 0xAARRGGBB: bytes 10 20 30 FF (hex) become
        // 0xFF302010.
        const uint32_t pixel = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) |
                               (uint32_t(p[3]) << 24);
        pixels[i] = premultiply ? Premultiply(pixel) : pixel;
    }
    image->width = width;
    image->height = height;
    image->pixels.swap(pixels);
    return true;
}

// Returns the embedded bytes themselves, which the caller must not free. Shapes without a picture,
// font cursors included, give null and size 0.
const uint8_t* UIX11CursorTGA(int32_t shape, size_t* size)
{
    const CursorImageEntry* entry = FindImageCursor(shape);
    if (entry == nullptr)
    {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    if (size != nullptr)
        *size = static_cast<size_t>(*entry->size);
    return entry->data;
}

// Coordinates are for the unscaled picture; CursorFor applies the enlargement itself. On false the
// outputs are not written.
bool UIX11CursorHotSpot(int32_t shape, int* x, int* y)
{
    const CursorImageEntry* entry = FindImageCursor(shape);
    if (entry == nullptr)
        return false;
    if (x != nullptr)
        *x = entry->hotX;
    if (y != nullptr)
        *y = entry->hotY;
    return true;
}

// ---- UIX11Cursors ----

namespace
{
// Guards the pointer and the flag, not the calls made on the returned object.
std::mutex g_cursorsLock;
UIX11Cursors* g_cursors = nullptr;
bool g_cursorsMade = false;
} // namespace

UIX11Cursors* UIX11Cursors::Default()
{
    // Kept as long as the connection is.
    std::lock_guard<std::mutex> guard(g_cursorsLock);
    if (!g_cursorsMade)
    {
        // Set before the attempt, so a missing display is remembered as null and not tried again
        // until ReleaseDefault resets the flag.
        g_cursorsMade = true;
        UIX11Display* display = UIX11Display::Default();
        g_cursors = display != nullptr ? new UIX11Cursors(display) : nullptr;
    }
    return g_cursors;
}

// Pointers obtained earlier from Default() dangle after this. A later Default() call builds a new
// object.
void UIX11Cursors::ReleaseDefault()
{
    std::lock_guard<std::mutex> guard(g_cursorsLock);
    delete g_cursors;
    g_cursors = nullptr;
    g_cursorsMade = false;
}

UIX11Cursors::UIX11Cursors(UIX11Display* display) : m_display(display) {}

UIX11Cursors::~UIX11Cursors()
{
    Display* display = m_display->Display();
    if (m_hidden)
        Show();
    // Slot 1 keeps its id after being freed, so the comparison still recognises the alias when the
    // loop reaches slot 3 and prevents a double free.
    for (int shape = 0; shape < 12; shape++)
    {
        // Shape 3 shares shape 1's cursor.
        if (m_cursors[shape] != 0 && !(shape == 3 && m_cursors[3] == m_cursors[1]))
            XFreeCursor(display, static_cast<Cursor>(m_cursors[shape]));
    }
}

// Returns 0 for shapes outside 0 to 11, for 8, and when creation fails. Cursors are made at first
// use and owned by this object, so callers must not free them.
uint64_t UIX11Cursors::CursorFor(int32_t shape)
{
    if (shape < 0 || shape > 11 || shape == 8)
        return 0;
    if (m_tried[shape])
        return m_cursors[shape];
    // Marked before any work, so a failure is not retried or logged again on each call.
    m_tried[shape] = true;
    Display* display = m_display->Display();
    if (shape == 3)
    {
        // The nested call fills and counts slot 1; slot 3 only borrows the id and adds nothing to
        // m_created.
        m_cursors[3] = CursorFor(1);
        return m_cursors[3];
    }
    const int font = FontCursorShape(shape);
    if (font >= 0)
    {
        m_cursors[shape] = XCreateFontCursor(display, static_cast<unsigned>(font));
        if (m_cursors[shape] != 0)
            m_created++;
        return m_cursors[shape];
    }
    const CursorImageEntry* entry = FindImageCursor(shape);
    UIX11CursorImage decoded;
    if (entry == nullptr ||
        !UIX11DecodeCursorTGA(entry->data, static_cast<size_t>(*entry->size), true, &decoded))
    {
        print_log_message_full(kLogToConsole, nullptr, 0, "Cursor %d: image unreadable", shape);
        return 0;
    }
    // The picture is 32 x 32 points: whole-pixel enlargement on scaled
    // screens keeps it sharp.
    const int factor = std::max(1, static_cast<int>(std::lround(ScreenScale())));
    XcursorImage* image = XcursorImageCreate(decoded.width * factor, decoded.height * factor);
    if (image == nullptr)
        return 0;
    image->xhot = static_cast<XcursorDim>(entry->hotX * factor);
    image->yhot = static_cast<XcursorDim>(entry->hotY * factor);
    const int width = decoded.width * factor;
    for (int y = 0; y < decoded.height * factor; y++)
    {
        for (int x = 0; x < width; x++)
        {
            // Integer division repeats each source pixel in a factor by factor block. With factor
            // 2 and a width of 32, output (5, 3) takes source (2, 1), that is index 34 for output
            // index 197.
            image->pixels[size_t(y) * size_t(width) + size_t(x)] =
                decoded.pixels[size_t(y / factor) * size_t(decoded.width) + size_t(x / factor)];
        }
    }
    m_cursors[shape] = XcursorImageLoadCursor(display, image);
    // The cursor now lives in the server, so the client-side image is no longer needed.
    XcursorImageDestroy(image);
    if (m_cursors[shape] != 0)
        m_created++;
    return m_cursors[shape];
}

void UIX11Cursors::SetShape(uint64_t window, int32_t shape)
{
    const uint64_t cursor = CursorFor(shape);
    // Defining cursor 0 would make the window fall back to its parent's cursor; returning here
    // keeps the one it has.
    if (cursor == 0 || window == 0)
        return;
    XDefineCursor(m_display->Display(), static_cast<Window>(window), static_cast<Cursor>(cursor));
    // Without a flush the request could sit in Xlib's buffer until some later call sends it.
    m_display->Flush();
}

void UIX11Cursors::Hide()
{
    // XFixes counts hides per client: one hide at most, so one show undoes it.
    if (m_hidden)
        return;
    Display* display = m_display->Display();
    int eventBase = 0, errorBase = 0;
    if (!XFixesQueryExtension(display, &eventBase, &errorBase))
        return;
    XFixesHideCursor(display, static_cast<Window>(m_display->Root()));
    m_display->Flush();
    // Set only once the hide was sent. Without XFixes it stays false, so Show() sends no unmatched
    // request.
    m_hidden = true;
}

void UIX11Cursors::Show()
{
    if (!m_hidden)
        return;
    XFixesShowCursor(m_display->Display(), static_cast<Window>(m_display->Root()));
    m_display->Flush();
    m_hidden = false;
}

// The origin is always 0, 0, wherever the primary output lies. Sizes are rounded down to whole
// points: 1366 pixels at scale 1.25 are 1092.8, so 1092.
PRect UIX11Cursors::ScreenFramePoints() const
{
    Display* display = m_display->Display();
    if (display == nullptr)
        return PRect(0, 0, 0, 0);
    int width = 0, height = 0;
    if (!PrimaryOutputSize(display, static_cast<Window>(m_display->Root()), &width, &height))
    {
        width = DisplayWidth(display, m_display->Screen());
        height = DisplayHeight(display, m_display->Screen());
    }
    if (width <= 0 || height <= 0)
        return PRect(0, 0, 0, 0);
    const float scale = ScreenScale();
    return PRect(0, 0, std::floor(width / scale), std::floor(height / scale));
}

// Asks the server each time, so a changed setting shows at the next call, at the cost of a round
// trip.
float UIX11Cursors::ScreenScale() const
{
    Display* display = m_display->Display();
    return display != nullptr ? ReadXftScale(display, static_cast<Window>(m_display->Root()))
                              : 1.0f;
}

void UIX11Cursors::Beep()
{
    // Zero percent means the user's base bell volume, not silence.
    XBell(m_display->Display(), 0);
    m_display->Flush();
}

// Does nothing when there is no display to make the shared cursors on.
void UIX11SetCursorShape(uint64_t window, int32_t shape)
{
    if (UIX11Cursors* cursors = UIX11Cursors::Default())
        cursors->SetShape(window, shape);
}
