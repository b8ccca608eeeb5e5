/*
 * Turns a text scene into pixels twice and demands that both results agree bit for bit.
 * ExpectSceneMatchesReference calls RunScene, which reads the script line by line, keeps one
 * current bitmap, and has MakeElement build an element for each line that is not a setting. It
 * then passes the script and the raw pixels to the Python program through files and compares the
 * bytes that come back. Settings such as the clip, the unit and the tokens act on the lines after
 * them, so script order matters, and a bitmap line must come before anything that clips or draws.
 * The unit and the tokens live in shared managers that the fixture acquires and releases around
 * each test.
 */
#pragma once
// Shared by the tests of the backgrounds, bubbles and borders: a headless
// window that records the user moves and resizes the elements start, and the
// golden-scene runner. A scene script (see deco_reference.py for its lines)
// is painted here with the real elements and by the Python reference, and
// the two bitmaps are compared pixel by pixel; both are written as PNGs to
// drawing-golden/ beside the test program.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "TestSupport.h"
#include "UIBackground.h"
#include "UIBorder.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIRoundedBackground.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace decotest
{

// A real headless window whose platform move and resize (empty without a
// display) log what they were asked for.
class RecordingWindow : public UIWindowVisage
{
public:
    RecordingWindow()
        : UIWindowVisage(PRect(0, 0, 300, 200), "decowindow", "Deco", 1, 0, nullptr, nullptr,
                         new UIHeadlessBackend)
    {
        SetRootElement(new UIElement(UI_NOT_GROUP, "root", 0, 0), false, true, false);
    }
    // EndTasks runs here, while log and onStart still exist and virtual calls still reach the
    // overrides below; in the base destructor neither would hold.
    ~RecordingWindow() override { EndTasks(); }
    void PlatformSmoothResize() override
    {
        // The entry is logged before the callback runs, so onStart already sees it in the log.
        log.push_back("resize");
        if (onStart)
            onStart();
    }
    void PlatformSmoothMove() override
    {
        log.push_back("move");
        if (onStart)
            onStart();
    }
    // Adds the element to the root and gives it the frame.
    template <class T> T* Attach(T* element, PRect frame)
    {
        // The element joins the root before it gets its frame, so SetFrame runs on an element that
        // already has a parent. The pointer comes back in its own type, so a test can create and
        // attach in one expression.
        RootElement()->AddElement(element);
        element->SetFrame(frame);
        return element;
    }

    // Entries stay in call order and nothing here clears them, so a test that checks a second
    // action has to clear the log or count on from the old size.
    std::vector<std::string> log;
    // Optional: an empty std::function throws when called, hence the test before each call.
    std::function<void()> onStart;
};

// Gives each pixel a colour computed from its position, with each channel wrapping at 256, so
// alpha varies too and blending is tested over partly transparent ground. Pattern(1, 2) has alpha
// 37 + 22 = 59, then 5, 18 and 2, which makes 0x3B051202. Pixels no element touches are compared
// as well, so the reference has to start from the same formula.
inline uint32_t Pattern(int x, int y)
{
    const uint32_t a = (x * 37 + y * 11) & 0xFF;
    return (a << 24) | (((x * 5) & 0xFFu) << 16) | (((y * 9) & 0xFFu) << 8) | ((x * y) & 0xFFu);
}

inline std::unique_ptr<PBufferWindow> PatternBitmap(int width, int height)
{
    auto bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, width, height), 4);
    // The clip starts as the whole bitmap; a later clip line in a scene replaces it.
    bitmap->clip = PRect(0, 0, width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            bitmap->SetPixel(x, y, Pattern(x, y));
    return bitmap;
}

// Holds the colour manager and the font engine for a test and puts the unit
// back to 12 afterwards.
class DecoFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIColorManager::Acquire(nullptr, nullptr);
        PFontEngine::Acquire();
    }
    void TearDown() override
    {
        // The unit is reset first because SetUnit goes through the font engine, which the next
        // line releases. The releases run in the reverse order of SetUp.
        SetUnit(12);
        PFontEngine::Release();
        UIColorManager::Release(nullptr);
    }
    // The engine takes a difference from 12, not a size: unit 15 passes 3, and unit 12 passes 0,
    // which undoes an earlier change.
    static void SetUnit(int unit) { PFontEngine::Default()->SetSystemFontDeltaSize(unit - 12, 1); }
    static void SetToken(uint32_t token, uint32_t value)
    {
        // Needs the manager acquired in SetUp. RunScene does not restore tokens, so a later scene
        // in the same test must state the values it relies on.
        UIColorManager* manager = ui_color_manager.load();
        manager->RegisterRGBColor(token, value, "deco test");
        manager->SetRGBColor(token, value);
    }

    // Paints the scene with the real elements; null (and *error) for a script
    // this runner cannot read.
    std::unique_ptr<PBufferWindow> RunScene(const std::string& script, std::string* error)
    {
        std::unique_ptr<PBufferWindow> bitmap;
        // Holds bare pointers for link= lookups. They stay usable because windows and detached
        // keep their contents until the function returns, not just until the end of a script line.
        std::map<std::string, UIBorder*> named;
        std::map<std::string, std::unique_ptr<RecordingWindow>> windows;
        std::vector<std::unique_ptr<UIElement>> detached;
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream in(line);
            std::string op;
            if (!(in >> op))
                continue;
            if (op == "bitmap")
            {
                int w = 0, h = 0;
                in >> w >> h;
                // A second bitmap line discards what was painted so far and also resets the clip.
                bitmap = PatternBitmap(w, h);
                continue;
            }
            if (op == "clip")
            {
                float l, t, r, b;
                in >> l >> t >> r >> b;
                bitmap->clip = PRect(l, t, r, b);
                continue;
            }
            if (op == "unit")
            {
                int unit = 12;
                in >> unit;
                SetUnit(unit);
                // The engine may not arrive at the requested size, and painting at another one
                // would show up as puzzling pixel differences, so the scene stops here. Small
                // whole numbers are exact in a float, so the plain comparison is sound.
                if (PFontEngine::Unit(1) != static_cast<float>(unit))
                    return Fail(error, "unit " + std::to_string(unit) + " not reached");
                continue;
            }
            if (op == "token")
            {
                std::string token, value;
                in >> token >> value;
                // Both numbers are hexadecimal. The low twelve bits of the token pick the branch
                // below: 5000 leaves 0 there and is set, while 5001 leaves 1 and is only checked.
                const uint32_t t = std::stoul(token, nullptr, 16);
                const uint32_t v = std::stoul(value, nullptr, 16);
                // A token with a variation is not registered: the base entry
                // decides what it gives, and the script states the result.
                if ((t & 0xFFFu) == 0)
                    SetToken(t, v);
                else if (ui_color_manager.load()->GetRGBColor(t) != v)
                    return Fail(error, "token " + token + " does not resolve to " + value);
                continue;
            }
            // Any other operation is an element, and its four frame numbers must directly follow
            // the operation name.
            float l, t, r, b;
            if (!(in >> l >> t >> r >> b))
                return Fail(error, "no frame: " + line);
            std::map<std::string, std::string> keys;
            std::string word;
            while (in >> word)
            {
                // Splits at the first equals sign, so cut=2,3,4,5 gives the key cut with the rest
                // as its value. Words without one are ignored, a repeated key keeps its last
                // value, and a value cannot contain spaces.
                const size_t eq = word.find('=');
                if (eq != std::string::npos)
                    keys[word.substr(0, eq)] = word.substr(eq + 1);
            }
            UIElement* element = MakeElement(op, keys, named);
            if (element == nullptr)
                return Fail(error, "unknown operation " + op);
            const PRect frame(l, t, r, b);
            // Passes the frame's width and height each as both limits, and does so before SetFrame
            // is called below.
            if (Int(keys, "fixed", 0))
                element->SetSizeLimits(frame.Width(), frame.Width(), frame.Height(),
                                       frame.Height());
            const std::string window = keys.count("window") ? keys["window"] : "";
            if (!window.empty())
            {
                // Lines that give the same window name share one window, created on first use, so
                // their elements become siblings under one root. An empty name counts as no
                // window.
                auto& owner = windows[window];
                if (!owner)
                    owner = std::make_unique<RecordingWindow>();
                owner->Attach(element, frame);
            }
            else
            {
                detached.emplace_back(element);
                element->SetFrame(frame);
            }
            // The cast is valid only because MakeElement returns a UIBorder for each of these
            // operations; a new operation whose name starts with "border" must do the same.
            // Storing happens after creation, so a border can link only to one from an earlier
            // line.
            if (keys.count("id") && (op.rfind("border", 0) == 0 || op == "separator"))
                named[keys["id"]] = static_cast<UIBorder*>(element);
            // Painting happens at once, so later lines paint over earlier ones. With draw=0 the
            // element is still placed and named, which allows a link to a border that is not
            // painted itself.
            if (Int(keys, "draw", 1))
                element->Render(bitmap.get());
        }
        return bitmap;
    }

    // Runs the scene here and in deco_reference.py and expects equal pixels.
    void ExpectSceneMatchesReference(const std::string& script, const std::string& name)
    {
        // The name labels failures and also forms the file names, so two scenes with one name
        // overwrite each other's files. The ASSERT macros leave only this function; the calling
        // test carries on.
        SCOPED_TRACE(name);
        std::string error;
        std::unique_ptr<PBufferWindow> ours = RunScene(script, &error);
        ASSERT_NE(ours, nullptr) << error;
        std::error_code ec;
        // The error code overloads do not throw. If the link cannot be read, the path is empty and
        // the folder becomes relative to the working directory; if the folder cannot be created,
        // the first write below fails the test.
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
        std::filesystem::create_directories(folder, ec);
        const std::string scriptPath = (folder / (name + ".txt")).string();
        const std::string oursPath = (folder / (name + "-ours.bin")).string();
        const std::string referencePath = (folder / (name + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(script.begin(), script.end())));
        // Counts pixels, with four bytes each and rows following one another without gaps: 40 by
        // 30 gives 1200 pixels and 4800 bytes.
        const size_t count = static_cast<size_t>(ours->width) * ours->height;
        const auto* bytes = ours->pixels;
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(bytes, bytes + 4 * count)));
        // Our pixels must be on disk before this call, since the program is given their path. The
        // last argument is a prefix without an ending; the closing message points to the -diff.png
        // under it.
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "Pelvar/Layout/deco_reference.py",
            {scriptPath, referencePath, oursPath, (folder / name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        // Guards the loop below, which reads four bytes per pixel from the reference.
        ASSERT_EQ(reference.size(), 4 * count);
        int differing = 0;
        for (size_t i = 0; i < count; i++)
        {
            // Copying with memcpy reads the bytes as whole numbers without alignment or aliasing
            // trouble.
            uint32_t want, got;
            std::memcpy(&want, reference.data() + 4 * i, 4);
            std::memcpy(&got, bytes + 4 * i, 4);
            // The counter rises only for a differing pixel, and only the first five are printed:
            // seven differences give five messages and a final count of 7. In a bitmap 40 wide,
            // index 85 is reported as 5,2. There is no tolerance, and alpha counts too.
            if (got != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % ours->width << "," << i / ours->width << ": ours "
                              << std::hex << got << ", reference " << want;
        }
        EXPECT_EQ(differing, 0) << "see " << (folder / (name + "-diff.png")).string();
    }

private:
    // Returns null in the type of RunScene, so an error can be stored and returned in one
    // statement. The caller may pass no error string.
    static std::unique_ptr<PBufferWindow> Fail(std::string* error, const std::string& why)
    {
        if (error != nullptr)
            *error = why;
        return nullptr;
    }
    // The fallback covers only a missing key. A key that is present must start with a decimal
    // number, because std::stoi throws otherwise.
    static int Int(const std::map<std::string, std::string>& keys, const char* key, int fallback)
    {
        auto it = keys.find(key);
        return it == keys.end() ? fallback : std::stoi(it->second);
    }
    static float Float(const std::map<std::string, std::string>& keys, const char* key,
                       float fallback)
    {
        auto it = keys.find(key);
        return it == keys.end() ? fallback : std::stof(it->second);
    }
    static uint32_t Hex(const std::map<std::string, std::string>& keys, const char* key,
                        uint32_t fallback)
    {
        auto it = keys.find(key);
        return it == keys.end() ? fallback
                                : static_cast<uint32_t>(std::stoul(it->second, nullptr, 16));
    }
    // Returns exactly count colours, so the border constructors can be handed n with a matching
    // array. Missing ones become 0 and extra ones are cut: two colours with n=3 give a third of 0.
    // Empty items are skipped rather than kept as 0, so later colours move up.
    static std::vector<unsigned int> HexList(const std::map<std::string, std::string>& keys,
                                             const char* key, int count)
    {
        std::vector<unsigned int> out;
        auto it = keys.find(key);
        if (it != keys.end())
        {
            std::istringstream in(it->second);
            std::string item;
            while (std::getline(in, item, ','))
                if (!item.empty())
                    out.push_back(static_cast<unsigned int>(std::stoul(item, nullptr, 16)));
        }
        out.resize(static_cast<size_t>(std::max(count, 0)), 0u);
        return out;
    }

    // Builds the element for one script line and hands it over as a bare pointer that the caller
    // must place with an owner. Keys left out take the defaults written here, so changing a
    // default changes each scene that omits that key, and the Python reader has to follow.
    static UIElement* MakeElement(const std::string& op, std::map<std::string, std::string>& keys,
                                  const std::map<std::string, UIBorder*>& named)
    {
        if (op == "background")
        {
            auto* e = new UIBackground(Hex(keys, "colour", 0), Int(keys, "mode", 0));
            e->paintKind = Int(keys, "kind", 0);
            e->colour2 = Hex(keys, "colour2", 0);
            e->hatchColour = Hex(keys, "hatch", 0);
            e->bevel = Int(keys, "bevel", 0) != 0;
            e->resizeHandle = Int(keys, "handle", 0) != 0;
            return e;
        }
        if (op == "rounded")
        {
            auto* e = new UIRoundedBackground(Hex(keys, "colour", 0), Int(keys, "mode", 0));
            e->paintKind = Int(keys, "kind", 0);
            e->colour2 = Hex(keys, "colour2", 0);
            e->cornerRadius = Int(keys, "radius", 6);
            e->borderColour = Hex(keys, "bcolour", 0xFF444444u);
            e->borderWidth = Float(keys, "bwidth", 1.0f);
            e->borderStyle = Int(keys, "style", 0);
            e->resizeHandle = Int(keys, "handle", 0) != 0;
            if (keys.count("cut"))
            {
                // A short list keeps the remaining start values: cut=5,5 gives 5, 5, -1, -1.
                // Without the key, the element keeps its own cutOut.
                float c[4] = {0, 0, -1, -1};
                std::istringstream in(keys["cut"]);
                std::string item;
                for (int i = 0; i < 4 && std::getline(in, item, ','); i++)
                    c[i] = std::stof(item);
                e->cutOut = PRect(c[0], c[1], c[2], c[3]);
            }
            return e;
        }
        if (op == "bubble")
        {
            auto* e = new UIBubbleLayer(Hex(keys, "colour", 0), Int(keys, "mode", 0));
            e->paintKind = Int(keys, "kind", 0);
            e->colour2 = Hex(keys, "colour2", 0);
            e->cornerRadius = Int(keys, "radius", 6);
            e->borderColour = Hex(keys, "bcolour", 0xFF444444u);
            // The width is whole here, so bwidth=1.5 becomes 1, while the rounded background above
            // keeps 1.5.
            e->borderWidth = static_cast<int>(Float(keys, "bwidth", 1.0f));
            e->borderStyle = Int(keys, "style", 0);
            e->resizeGrip = Int(keys, "grip", 0) != 0;
            e->SetArrowPosition(static_cast<UISide>(Int(keys, "side", 1)), Float(keys, "offset", 0),
                                Float(keys, "size", 0));
            return e;
        }
        // The second constructor argument for border0 and the number of colours for border2 and
        // border3.
        const int n = Int(keys, "n", 0);
        if (op == "border0")
            return new UIBorder(Hex(keys, "colour", 0), n);
        if (op == "border1")
            return new UIBorder(n, Hex(keys, "l", 0), Hex(keys, "t", 0), Hex(keys, "r", 0),
                                Hex(keys, "b", 0));
        if (op == "border2")
        {
            // The four arrays live only until the return, so the pointers passed on are good only
            // during the constructor call.
            std::vector<unsigned int> l = HexList(keys, "l", n), t = HexList(keys, "t", n),
                                      r = HexList(keys, "r", n), b = HexList(keys, "b", n);
            return new UIBorder(n, l.data(), t.data(), r.data(), b.data());
        }
        if (op == "border3")
        {
            std::vector<unsigned int> colours = HexList(keys, "colours", n);
            // A link to an id that no earlier line defined is not an error: the border is built
            // with a null link.
            UIBorder* linked = nullptr;
            if (keys.count("link") && named.count(keys["link"]))
                linked = named.at(keys["link"]);
            return new UIBorder(n, Int(keys, "vertical", 0), colours.data(),
                                Float(keys, "start", 0), Float(keys, "end", 0), linked);
        }
        // The kind is the enum's numeric value, so renumbering BorderSeparatorKind would change
        // what existing scripts draw.
        if (op == "separator")
            return new UIBorder(static_cast<BorderSeparatorKind>(Int(keys, "kind", 1)), 1, 64000);
        // Mixed number bases: colour and fill are hexadecimal, while width, radius and shading are
        // decimal.
        if (op == "border4")
            return new UIBorder(Float(keys, "hm", 0), Float(keys, "vm", 0),
                                static_cast<unsigned>(Int(keys, "width", 0)),
                                Hex(keys, "colour", 0),
                                static_cast<unsigned>(Int(keys, "radius", 0)), Hex(keys, "fill", 0),
                                static_cast<unsigned>(Int(keys, "shading", 0)));
        // RunScene turns this null into its unknown operation error, so a new operation needs its
        // branch above.
        return nullptr;
    }
};

} // namespace decotest
