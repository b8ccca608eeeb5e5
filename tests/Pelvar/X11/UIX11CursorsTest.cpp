// Cursor images (TGA decoding, hot spots), the cursor cache and the shapes
// shown on a real X server, the screen and the beep.
#include "UIX11Cursors.h"

#include "X11TestSupport.h"

#include <X11/extensions/Xfixes.h>

#include <cstring>
#include <vector>

namespace
{

// An 18-byte header for a width x height 32-bit image, then the pixels.
std::vector<uint8_t> MakeTGA(int width, int height, const std::vector<uint32_t>& pixels)
{
    // The zeros left in place mean no image id, no colour map and an origin of 0, 0.
    std::vector<uint8_t> out(18, 0);
    out[2] = 2;               // uncompressed true colour
    out[12] = uint8_t(width); // width, little-endian
    out[13] = uint8_t(width >> 8);
    out[14] = uint8_t(height); // height
    out[15] = uint8_t(height >> 8);
    out[16] = 32; // bits per pixel
    out[17] = 8;  // descriptor: 8 alpha bits (origin bit not read)
    // Low byte first, so an ARGB value is stored as blue, green, red, alpha: 0x80FF0000 becomes 00
    // 00 FF 80.
    for (uint32_t p : pixels)
        for (int i = 0; i < 4; i++)
            out.push_back(uint8_t(p >> (8 * i)));
    return out;
}

TEST(UIX11CursorImages, DecodesRowsInStoredOrderStraightOrPremultiplied)
{
    // Two rows of one pixel: the first stored row is the top row, also with
    // the origin bit saying otherwise.
    std::vector<uint8_t> tga = MakeTGA(1, 2, {0x80FF0000u, 0xFF00FF00u});
    // Sets the bit that marks a top-left origin. The row order expected below is the one for a
    // clear bit too, so the decoder must not flip rows by it.
    tga[17] = 8 | 0x20;
    UIX11CursorImage straight;
    ASSERT_TRUE(UIX11DecodeCursorTGA(tga.data(), tga.size(), false, &straight));
    EXPECT_EQ(straight.width, 1);
    EXPECT_EQ(straight.height, 2);
    EXPECT_EQ(straight.pixels, (std::vector<uint32_t>{0x80FF0000u, 0xFF00FF00u}));
    UIX11CursorImage premultiplied;
    ASSERT_TRUE(UIX11DecodeCursorTGA(tga.data(), tga.size(), true, &premultiplied));
    // 255 x 128 / 255 = 128; opaque pixels stay.
    EXPECT_EQ(premultiplied.pixels, (std::vector<uint32_t>{0x80800000u, 0xFF00FF00u}));
}

TEST(UIX11CursorImages, RefusesMalformedDataAndLeavesTheImage)
{
    // 18 header bytes and 16 pixel bytes. The last check of this test decodes it unchanged, which
    // shows that each refusal comes from the one thing its case altered.
    const std::vector<uint8_t> good = MakeTGA(2, 2, {1, 2, 3, 4});
    struct Case
    {
        const char* name;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases = {
        {"empty", {}},
        {"header only", std::vector<uint8_t>(good.begin(), good.begin() + 18)},
        {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
    };
    // Copies the good image and changes a single byte, so each case breaks one rule.
    auto with = [&good](int offset, uint8_t value)
    {
        std::vector<uint8_t> data = good;
        data[size_t(offset)] = value;
        return data;
    };
    cases.push_back({"image id", with(0, 4)});
    cases.push_back({"colour map", with(1, 1)});
    cases.push_back({"run-length type", with(2, 10)});
    cases.push_back({"24 bits", with(16, 24)});
    // The high byte of the width is already 0, so clearing the low one makes the width 0.
    cases.push_back({"zero width", with(12, 0)});
    // Changes the high byte of the height: 2 becomes 0xFF02, or 65282 rows. Two pixels wide, they
    // would need 522256 bytes where 16 are present.
    cases.push_back({"huge height", with(15, 0xFF)});
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        UIX11CursorImage image;
        // A marker: a refusal must leave the caller's image untouched, not reset it.
        image.width = 7;
        EXPECT_FALSE(UIX11DecodeCursorTGA(c.data.data(), c.data.size(), true, &image));
        EXPECT_EQ(image.width, 7);
        EXPECT_TRUE(image.pixels.empty());
    }
    // Null data with a nonzero size must be refused before either pointer is used.
    EXPECT_FALSE(UIX11DecodeCursorTGA(nullptr, 100, true, nullptr));
    UIX11CursorImage image;
    EXPECT_TRUE(UIX11DecodeCursorTGA(good.data(), good.size(), false, &image));
}

TEST(UIX11CursorImages, SixEmbeddedImagesWithTheirHotSpots)
{
    struct Case
    {
        int shape;
        int x;
        int y;
    };
    const Case cases[] = {{4, 0, 30}, {6, 16, 16}, {7, 8, 24},
                          {9, 16, 8}, {10, 4, 4},  {11, 16, 16}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.shape);
        size_t size = 0;
        const uint8_t* data = UIX11CursorTGA(c.shape, &size);
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(size, 18u + 32u * 32u * 4u);
        EXPECT_EQ(data[17], 8);
        UIX11CursorImage image;
        ASSERT_TRUE(UIX11DecodeCursorTGA(data, size, false, &image));
        EXPECT_EQ(image.width, 32);
        EXPECT_EQ(image.height, 32);
        // A picture, not an empty square: some pixels are opaque, some clear.
        int opaque = 0, clear = 0;
        // Partly transparent pixels, such as smooth edges, count for neither side.
        for (uint32_t p : image.pixels)
            (p >> 24) == 0xFF ? opaque++ : (p >> 24) == 0 ? clear++ : 0;
        EXPECT_GT(opaque, 40);
        EXPECT_GT(clear, 100);
        int x = -1, y = -1;
        ASSERT_TRUE(UIX11CursorHotSpot(c.shape, &x, &y));
        EXPECT_EQ(x, c.x);
        EXPECT_EQ(y, c.y);
    }
    // These shapes have no embedded image. Some of them, such as 1 and 5, still give a cursor from
    // CursorFor, while -1, 8 and 12 give none.
    for (int shape : {-1, 0, 1, 2, 3, 5, 8, 12})
    {
        SCOPED_TRACE(shape);
        EXPECT_EQ(UIX11CursorTGA(shape, nullptr), nullptr);
        EXPECT_FALSE(UIX11CursorHotSpot(shape, nullptr, nullptr));
    }
}

class UIX11CursorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CANTIVO_REQUIRE_DISPLAY();
        display = UIX11Display::Default();
        ASSERT_NE(display, nullptr);
        PMainQueue::Main().SetMainThread(pthread_self());
    }

    UIX11Display* display = nullptr;
};

TEST_F(UIX11CursorsTest, CursorsAreMadeOnceAndShapesThatShowNothingMakeNone)
{
    UIX11Cursors cursors(display);
    // 0 stands for "no cursor", and asking for it must not count as a creation.
    for (int shape : {-1, 8, 12, 40})
        EXPECT_EQ(cursors.CursorFor(shape), 0u);
    EXPECT_EQ(cursors.CountCreated(), 0);
    const uint64_t pencil = cursors.CursorFor(4);
    EXPECT_NE(pencil, 0u);
    EXPECT_EQ(cursors.CursorFor(4), pencil);
    EXPECT_EQ(cursors.CountCreated(), 1);
    // 1 and 3 are the same server cursor.
    EXPECT_EQ(cursors.CursorFor(3), cursors.CursorFor(1));
    EXPECT_EQ(cursors.CountCreated(), 2);
    for (int shape = 0; shape <= 11; shape++)
    {
        if (shape != 8)
        {
            EXPECT_NE(cursors.CursorFor(shape), 0u) << shape;
        }
    }
    // Shapes 0 to 11 without 8 are eleven, and 1 and 3 share a cursor, which leaves ten. The
    // pencil and the shared one were made above and are not made again.
    EXPECT_EQ(cursors.CountCreated(), 10);
    display->Sync();
}

TEST_F(UIX11CursorsTest, TheWindowShowsTheShapeUnderThePointer)
{
    x11test::TestConnection connection;
    ASSERT_TRUE(connection.IsOpen());
    int base = 0, error = 0;
    if (!XFixesQueryExtension(connection.display, &base, &error))
        GTEST_SKIP() << "no XFixes";
    const Window window = connection.MakeHostWindow(50, 60, 120, 100);
    // The middle of the 120 x 100 window placed at 50, 60, so the server shows the cursor of that
    // window.
    connection.MoveTo(110, 110);
    UIX11Cursors* cursors = UIX11Cursors::Default();
    ASSERT_NE(cursors, nullptr);
    // The display is shared between tests, so errors are compared with this count and not with
    // zero.
    const int errors = display->CountErrors();

    struct Shown
    {
        int width, height, xhot, yhot;
        std::vector<uint32_t> pixels;
    };
    // Asks the server for the cursor it shows at the moment, through the second connection. If
    // there is none, the sizes stay 0 and the checks on them fail.
    auto shown = [&connection]()
    {
        Shown out{};
        XSync(connection.display, False);
        XFixesCursorImage* image = XFixesGetCursorImage(connection.display);
        if (image == nullptr)
            return out;
        out = {image->width, image->height, image->xhot, image->yhot, {}};
        // XFixes hands each 32-bit pixel over in an unsigned long, so the pixels are narrowed one
        // by one; a plain memory copy would be wrong where longs have 8 bytes.
        for (int i = 0; i < image->width * image->height; i++)
            out.pixels.push_back(uint32_t(image->pixels[i]));
        XFree(image);
        return out;
    };

    struct Case
    {
        int shape;
        int xhot, yhot;
    };
    for (const Case& c : {Case{4, 0, 30}, Case{11, 16, 16}, Case{7, 8, 24}})
    {
        SCOPED_TRACE(c.shape);
        UIX11SetCursorShape(window, c.shape);
        // The shape goes out on our connection and is read back on another, so the server must
        // have handled it before shown() asks.
        display->Sync();
        const Shown now = shown();
        ASSERT_EQ(now.width, 32);
        ASSERT_EQ(now.height, 32);
        EXPECT_EQ(now.xhot, c.xhot);
        EXPECT_EQ(now.yhot, c.yhot);
        size_t size = 0;
        const uint8_t* data = UIX11CursorTGA(c.shape, &size);
        UIX11CursorImage expected;
        // Decoded premultiplied, because XFixes returns its pixels in that form; straight pixels
        // would differ wherever the alpha is partial.
        ASSERT_TRUE(UIX11DecodeCursorTGA(data, size, true, &expected));
        EXPECT_EQ(now.pixels, expected.pixels);
    }
    // 8 and 12 leave the eraser, set last, in place.
    for (int shape : {8, 12})
    {
        UIX11SetCursorShape(window, shape);
        display->Sync();
        EXPECT_EQ(shown().yhot, 24) << shape;
    }
    // A system shape replaces it.
    UIX11SetCursorShape(window, 5);
    display->Sync();
    // Shape 5 has no embedded image to compare with, so the check is merely that the hot spot at
    // 24 has gone.
    EXPECT_NE(shown().yhot, 24);
    EXPECT_EQ(display->CountErrors(), errors);
    XDestroyWindow(connection.display, window);
    XSync(connection.display, False);
}

TEST_F(UIX11CursorsTest, ScreenScaleFollowsXftDpi)
{
    x11test::TestConnection connection;
    ASSERT_TRUE(connection.IsOpen());
    UIX11Cursors cursors(display);
    const Window root = connection.Root();
    // Replaces the resource text on the root window, or removes it for null. The sync makes sure
    // the change is in place before the cursors read it over their own connection.
    auto setResources = [&](const char* text)
    {
        if (text == nullptr)
            XDeleteProperty(connection.display, root, XA_RESOURCE_MANAGER);
        else
            XChangeProperty(connection.display, root, XA_RESOURCE_MANAGER, XA_STRING, 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(text),
                            int(std::strlen(text)));
        XSync(connection.display, False);
    };
    // The property belongs to the whole server and other clients read it too, so it is put back
    // after the cases. The loop between uses no check that leaves the test early, so the restoring
    // line is reached.
    const std::string saved = connection.Text(root, "RESOURCE_MANAGER");
    const int width = DisplayWidth(connection.display, DefaultScreen(connection.display));
    const int height = DisplayHeight(connection.display, DefaultScreen(connection.display));

    struct Case
    {
        const char* resources;
        float scale;
    };
    // The scale is the dpi divided by 96: 192 gives 2 and 144 gives 1.5. 72 would give 0.75 but is
    // held at 1, and a missing or unreadable value gives 1 as well.
    const Case cases[] = {
        {nullptr, 1.0f},          {"Xft.antialias:\t1\nXft.dpi:\t192\n", 2.0f},
        {"Xft.dpi: 144\n", 1.5f}, {"Xft.dpi: 72\n", 1.0f},
        {"Xft.dpi: 96\n", 1.0f},  {"Xft.dpi: lots\n", 1.0f},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.resources != nullptr ? c.resources : "(none)");
        setResources(c.resources);
        // The same object serves all cases, so the scale has to follow the property and not be
        // kept from the first call.
        EXPECT_FLOAT_EQ(cursors.ScreenScale(), c.scale);
        const PRect frame = cursors.ScreenFramePoints();
        EXPECT_EQ(frame.left, 0.0f);
        // Points are rounded down: a screen 1366 pixels wide at scale 1.5 is 910 points, not
        // 910.67.
        EXPECT_EQ(frame.right, std::floor(width / c.scale));
        EXPECT_EQ(frame.bottom, std::floor(height / c.scale));
    }
    setResources(saved.empty() ? nullptr : saved.c_str());

    // Hide and show stay balanced; the beep rings without errors.
    const int errors = display->CountErrors();
    // Hidden is a state and not a count: after two calls to Hide a single Show makes the cursor
    // visible again.
    cursors.Hide();
    cursors.Hide();
    EXPECT_TRUE(cursors.IsHidden());
    cursors.Show();
    EXPECT_FALSE(cursors.IsHidden());
    cursors.Beep();
    display->Sync();
    EXPECT_EQ(display->CountErrors(), errors);
}

} // namespace
