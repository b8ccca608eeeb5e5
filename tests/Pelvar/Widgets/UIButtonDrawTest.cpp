// The button's drawing and sizing: every arrangement in its four looks
// against button_reference.py, pixel for pixel (PNGs in drawing-golden/
// beside the test program), the hover tint and the spinner rows, segment
// corners and separators, label shortening and restoring, preferred sizes,
// and labels that are not UTF-8 or far too long.
#include "../../RenderingKit/TextTestSupport.h"
#include "SanitizerAllocationCounting.h"
#include "TestSupport.h"
#include "WidgetTestSupport.h"

#include "PBufferWindow.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PIconProvider.h"
#include "PRasterFill.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// Goes into the script's font line, next to the size of the engine's system font. The pixels can
// only agree if this file holds the same face as that system font.
const char* const kRobotoRegular =
    "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Regular.ttf";

// The theme of every scene; the reference gets the same lines.
const std::pair<uint32_t, uint32_t> kTokens[] = {
    {0xB00000, 0xFFF4F4F4}, {0xC00000, 0xFF3A78D8}, {0xB10000, 0x30000000}, {0xB20000, 0xFF202020},
    {0xC20000, 0xFFFFFFFF}, {0xB30000, 4},          {0xC30000, 5},          {0xB40000, 0xFF8A8A8A},
    {0xC40000, 0xFF2A5CB0}, {0xB50000, 1},          {0xC50000, 2},          {0xB60000, 1},
    {0xC60000, 2},          {0xFF0000, 0xFF303030}, {0xA30000, 0xFFD0DCF0}, {0xF10000, 0xFFE0A020},
};

// Script lines are split at white space, so texts travel as hex digits: "C m" becomes 43206d. An
// empty text becomes "-", which leaves the key with a visible value.
std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, so that a byte of 0x80 or more gives an index from 0 to 15 and not a negative one.
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

// The inverse of Hex: 43206d gives "C m" again, and "-" gives an empty text. Empty input also
// gives an empty text, which RunScene relies on for a button without a label key.
std::string FromHex(const std::string& hex)
{
    std::string out;
    if (hex == "-")
        return out;
    // The bound drops a single digit left at the end instead of reading it as half a byte.
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
}

// One text script drives both sides of a comparison: RunScene plays it with the real widget, and
// ExpectSceneMatchesReference hands the same text to the Python program and compares the pixels.
class ButtonDrawTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        cantivo_test::AcquireTextEngine();
        UIColorManager* manager = UIColorManager::Default();
        for (const auto& [token, value] : kTokens)
        {
            manager->RegisterRGBColor(token, value, "button test");
            manager->SetRGBColor(token, value);
        }
        SetIconImageProvider(&widgettest::SquareIcon);
    }
    // The provider is global, so it is taken back before another test can run with it. The images
    // can go now because the buttons that borrowed them were destroyed during the test.
    void TearDown() override
    {
        SetIconImageProvider(nullptr);
        for (PBufferWindow* image : m_images)
            delete image;
        PFontEngine::Release();
    }

    // A solid square image, kept until the end of the test.
    PBufferWindow* Square(int width, int height, uint32_t colour)
    {
        auto* image = new PBufferWindow(PRect(0, 0, float(width), float(height)), 4);
        p_bufferfill_rectangle(image, PRect(0, 0, float(width), float(height)), 0, colour);
        // The fixture owns the image; buttons only borrow the pointer and must not delete it.
        m_images.push_back(image);
        return image;
    }

    // Starts a script with what both sides must agree on. RunScene reads only the bitmap line of
    // it; the font, unit and token lines are there for the reference. The background ffe8e8e8 is
    // also what the hover-background test expects where nothing is drawn.
    static std::string Header(int width, int height)
    {
        PFont* font = PFontEngine::Default()->GetSystemFont();
        std::ostringstream out;
        out << "bitmap " << width << " " << height << " ffe8e8e8\n";
        out << "font " << kRobotoRegular << " " << font->Size() << "\n";
        out << "unit " << int(PFontEngine::Unit(1)) << "\n";
        // Stays in force for the rest of the stream, so the decimal sizes have to be written
        // before this point. Tokens and colours follow in hex without a prefix.
        out << std::hex;
        // The reference gets what each token resolves to here (a theme may
        // tie a token to another one).
        UIColorManager* manager = UIColorManager::Default();
        for (const auto& entry : kTokens)
            out << "token " << entry.first << " " << manager->GetRGBColor(entry.first) << "\n";
        // GetSystemFont hands out a reference that the caller gives back.
        font->Release();
        return out.str();
    }

    // Makes and draws the buttons of a scene with the real widget; sizes
    // receives each button's preferred size and limits.
    std::unique_ptr<PBufferWindow> RunScene(const std::string& script,
                                            std::vector<std::array<float, 6>>* sizes)
    {
        // Stays null until a bitmap line is read, so that line has to come before the first
        // button. A script without one returns null, which the caller checks.
        std::unique_ptr<PBufferWindow> bitmap;
        std::istringstream lines(script);
        std::string line;
        while (std::getline(lines, line))
        {
            std::istringstream in(line);
            std::string op;
            in >> op;
            if (op == "bitmap")
            {
                int w = 0, h = 0;
                std::string colour;
                in >> w >> h >> colour;
                bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, float(w), float(h)), 4);
                p_bufferfill_rectangle(bitmap.get(), PRect(0, 0, float(w), float(h)), 0,
                                       uint32_t(std::stoul(colour, nullptr, 16)));
                continue;
            }
            // Skips the lines meant for the reference alone, such as font, unit and token.
            if (op != "button")
                continue;
            float l, t, r, b;
            in >> l >> t >> r >> b;
            std::map<std::string, std::string> keys;
            std::string word;
            // Splits at the first equals sign. A key given twice keeps its last value, so keys
            // appended to the end of a line win over earlier ones.
            while (in >> word)
                keys[word.substr(0, word.find('='))] = word.substr(word.find('=') + 1);
            // Layouts, states and opacities are decimal. A key that is absent yields the default
            // d.
            auto num = [&](const char* k, long long d)
            { return keys.count(k) ? std::stoll(keys[k]) : d; };
            // Behaviours and colours are hex without a prefix, so behaviour=204 means 0x204 while
            // layout=40 means forty.
            auto hex = [&](const char* k, unsigned long long d)
            { return keys.count(k) ? std::stoull(keys[k], nullptr, 16) : d; };
            // Reads width, height and colour: 16,16,ff3060c0 makes a 16 by 16 image filled with
            // 0xFF3060C0. An absent key gives null, so the button gets no image for that state.
            auto square = [&](const char* k) -> PBufferWindow*
            {
                if (!keys.count(k))
                    return nullptr;
                int w = 0, h = 0;
                char comma;
                std::string colour;
                std::istringstream s(keys[k]);
                s >> w >> comma >> h >> comma >> colour;
                return Square(w, h, uint32_t(std::stoul(colour, nullptr, 16)));
            };

            // Looking up an absent label inserts an empty value, which FromHex turns into an empty
            // text.
            auto button = std::make_unique<UIButton>(FromHex(keys["label"]).c_str(), 0u);
            button->SetLayout(int(num("layout", 33)));
            button->SetBehaviour((long long)hex("behaviour", 4));
            if (keys.count("selected"))
                button->SetSelectedLabel(FromHex(keys["selected"]).c_str());
            if (keys.count("shortcut"))
                button->SetShortcutDisplay(PString(FromHex(keys["shortcut"]).c_str()));
            if (keys.count("corner1") || keys.count("corner2"))
            {
                // Splits a value such as 312f34:ffc02020 at the colon into the text "1/4" and the
                // colour 0xFFC02020. An absent corner counts as "-:0", an empty text with colour
                // 0. Hex digits never contain a colon, so the first one is the separator.
                auto corner = [&](const char* k, unsigned* colour)
                {
                    const std::string value = keys.count(k) ? keys[k] : "-:0";
                    *colour = unsigned(std::stoul(value.substr(value.find(':') + 1), nullptr, 16));
                    return FromHex(value.substr(0, value.find(':')));
                };
                unsigned c1 = 0, c2 = 0;
                // The texts are held in named strings so that the pointers passed on the next line
                // stay valid during the call.
                std::string t1 = corner("corner1", &c1), t2 = corner("corner2", &c2);
                // The third text is not in the script, so the reference knows nothing of it. It is
                // given in red so that it would show up as differing pixels if the widget drew it.
                button->Set2LineSpecialMode(t1.c_str(), c1, t2.c_str(), c2, "unused", 0xFFFF0000);
            }
            if (keys.count("divider"))
                button->SetDivider(std::stof(keys["divider"]));
            button->SetArrowHighlight(int(num("highlight", 0)));
            // A colour key may hold either an ARGB value or one of the tokens from kTokens, such
            // as f10000.
            button->SetColor(unsigned(hex("colour", 1)));
            button->SetSelectedColor(unsigned(hex("selcolour", 1)));
            button->SetDisabledColor(unsigned(hex("discolour", 1)));
            button->SetMouseOverColor(unsigned(hex("mocolour", 0xA30000)),
                                      unsigned(hex("motext", 1)));
            button->SetHoverOpacities(uint8_t(num("hopacity", 255)), uint8_t(num("ropacity", 255)));
            button->SetUnderlineColor(unsigned(hex("underline", 0)));
            button->SetStringWidthLimitMode(int(num("limitmode", 0)));
            button->SetImage(square("image"), square("selimage"), square("disimage"));
            button->SetLabelRightSpace(keys.count("rightspace") ? std::stof(keys["rightspace"])
                                                                : 0.0f);
            button->SetStateInternal(int(num("state", 0)));
            // The frame is set before sizing because a tool button without an image takes its
            // preferred size from its frame.
            button->SetFrame(PRect(l, t, r, b));
            button->CalculatePreferredSize();
            if (sizes != nullptr)
            {
                std::array<float, 6> s{};
                button->GetPreferredSize(&s[0], &s[1]);
                // The limits come back as minimum and maximum width, then minimum and maximum
                // height. They are stored as pairs instead: s[2] and s[3] are the minimum size,
                // s[4] and s[5] the maximum size.
                button->GetSizeLimits(&s[2], &s[4], &s[3], &s[5]);
                sizes->push_back(s);
            }
            // Hovering is brought about by a mouse move, as in real use. The point lies one unit
            // inside the top left corner, so the frame has to be in place by now.
            if (num("over", 0) != 0)
                button->MouseMoved(PPoint(l + 1, t + 1), UI_TRANSIT_ENTERED, nullptr);
            if (num("enabled", 1) == 0)
                button->SetEnabled(false);
            button->Render(bitmap.get());
        }
        return bitmap;
    }

    // Draws the scene here and in button_reference.py and expects equal
    // pixels and, with checkSizes, equal preferred sizes and limits.
    void ExpectSceneMatchesReference(const std::string& script, const std::string& name,
                                     bool checkSizes = false)
    {
        // The name becomes the stem of every file written here, so each scene needs its own name
        // or it overwrites the files of another.
        SCOPED_TRACE(name);
        std::vector<std::array<float, 6>> sizes;
        std::unique_ptr<PBufferWindow> ours = RunScene(script, &sizes);
        ASSERT_NE(ours, nullptr);
        std::error_code ec;
        // Found through the running program and not the working directory, so the files land in
        // the same place wherever the tests are started from. Errors go to ec and are not checked
        // here; an unusable folder makes the first WriteFileBytes fail instead.
        const std::filesystem::path folder =
            std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
        std::filesystem::create_directories(folder, ec);
        std::string full = script;
        if (checkSizes)
        {
            // One size line after each button.
            std::string withSizes;
            std::istringstream lines(script);
            std::string line;
            // The test for a button line is that "button" is found at position 0. The added size
            // line asks the reference to print what it calculated; the widget has already played
            // the script without these lines.
            while (std::getline(lines, line))
                withSizes += line + (line.rfind("button", 0) == 0 ? "\nsize\n" : "\n");
            full = withSizes;
        }
        const std::string scriptPath = (folder / (name + ".txt")).string();
        const std::string oursPath = (folder / (name + "-ours.bin")).string();
        const std::string referencePath = (folder / (name + "-reference.bin")).string();
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            scriptPath, std::vector<unsigned char>(full.begin(), full.end())));
        // The pixels are taken as one block of four bytes each with no padding between rows, and
        // the reference file must have the same form.
        const size_t count = size_t(ours->width) * ours->height;
        const auto* bytes = reinterpret_cast<const unsigned char*>(ours->pixels);
        ASSERT_TRUE(cantivo_test::WriteFileBytes(
            oursPath, std::vector<unsigned char>(bytes, bytes + 4 * count)));
        // The program gets the script, the file to write its own pixels to, our pixels, and the
        // stem for the pictures it leaves for inspection.
        const cantivo_test::ProcessResult run = cantivo_test::RunPython(
            "Pelvar/Widgets/button_reference.py",
            {scriptPath, referencePath, oursPath, (folder / name).string()});
        ASSERT_EQ(run.exitCode, 0) << run.output;
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(referencePath);
        // Must hold before the loop, which reads 4 * count bytes from the reference without
        // further checks.
        ASSERT_EQ(reference.size(), 4 * count);
        int differing = 0;
        for (size_t i = 0; i < count; i++)
        {
            uint32_t want, got;
            std::memcpy(&want, reference.data() + 4 * i, 4);
            std::memcpy(&got, bytes + 4 * i, 4);
            // The count goes up for each differing pixel, but only the first five are reported one
            // by one. In a bitmap 420 wide, index 845 is reported as 5,2.
            if (got != want && differing++ < 5)
                ADD_FAILURE() << "pixel " << i % ours->width << "," << i / ours->width << ": ours "
                              << std::hex << got << ", reference " << want;
        }
        EXPECT_EQ(differing, 0) << "see " << (folder / (name + "-diff.png")).string();
        if (checkSizes)
        {
            // The printed size lines carry no button number; they are matched to our sizes by
            // their order in the script.
            size_t index = 0;
            for (const std::string& line : cantivo_test::SplitLines(run.output))
            {
                if (line.rfind("size ", 0) != 0)
                    continue;
                ASSERT_LT(index, sizes.size());
                std::istringstream in(line.substr(5));
                for (int k = 0; k < 2; k++)
                {
                    float want = 0;
                    in >> want;
                    // Compared exactly, with no tolerance: both sides are expected to do the same
                    // rounding.
                    EXPECT_EQ(sizes[index][k], want) << "button " << index << " value " << k;
                }
                index++;
            }
            // Without this, a reference that printed too few size lines would pass.
            EXPECT_EQ(index, sizes.size());
        }
    }

    std::vector<PBufferWindow*> m_images;
};

// One row per arrangement: the keys of its button and the size of a cell.
struct LayoutRow
{
    const char* name;
    const char* keys;
    int width;
    int height;
};

// The name is also the scene's file name, the behaviours are hex and the layouts decimal. Texts
// stand here in clear, with spaces allowed, because Keys converts them before they enter a script.
const LayoutRow kLayoutRows[] = {
    {"layout020", "layout=20 behaviour=81 image=16,16,ff3060c0 selimage=16,16,ffe04040", 30, 28},
    {"layout033", "layout=33 label=Save", 70, 22},
    {"layout039", "layout=39 behaviour=204 selected=Key: label=C major", 150, 22},
    {"layout040", "layout=40 behaviour=204 selected=Tempo: label=120 highlight=1", 120, 22},
    {"layout051", "layout=51 behaviour=1 label=Loop", 70, 18},
    {"layout057", "layout=57 behaviour=20 label=Major", 70, 18},
    {"layout058", "layout=58 behaviour=201 selected=Swing: divider=60", 90, 18},
    {"layout148", "layout=148 behaviour=1 image=16,16,ff3060c0 selimage=16,16,ffe04040", 24, 24},
    {"layout161", "layout=161 label=Plain", 60, 22},
    {"layout289",
     "layout=289 behaviour=4004 colour=0 selcolour=0 discolour=0 "
     "mocolour=f10000 label=Operations",
     100, 22},
};

// Keys with text values are written as hex in the script.
std::string Keys(const std::string& keys)
{
    std::istringstream in(keys);
    std::string word;
    std::string out;
    std::string pendingKey;
    std::string pendingValue;
    // Writes out the key collected so far, with a leading space, so callers can append the result
    // straight after the coordinates. Before the first key there is nothing to write. The value is
    // not cleared because the next key overwrites it.
    auto flush = [&]
    {
        if (pendingKey.empty())
            return;
        const bool text =
            pendingKey == "label" || pendingKey == "selected" || pendingKey == "shortcut";
        out += " " + pendingKey + "=" + (text ? Hex(pendingValue) : pendingValue);
        pendingKey.clear();
    };
    while (in >> word)
    {
        const size_t eq = word.find('=');
        // A word without an equals sign continues the value before it: "label=C major" arrives as
        // two words and leaves as label=43206d616a6f72. Several spaces in a row shrink to one, and
        // a label word containing an equals sign would start a new key.
        if (eq == std::string::npos)
        {
            pendingValue += " " + word; // a label with spaces
            continue;
        }
        flush();
        pendingKey = word.substr(0, eq);
        pendingValue = word.substr(eq + 1);
    }
    // The last key has no successor to trigger its writing.
    flush();
    return out;
}

TEST_F(ButtonDrawTest, EveryArrangementInItsFourLooksMatchesTheReference)
{
    // Enabled, hovered, on, disabled, disabled and on.
    const char* looks[] = {"", " over=1", " state=1", " enabled=0", " enabled=0 state=1"};
    for (const LayoutRow& row : kLayoutRows)
    {
        // Five cells in a row with a gap around each. For layout033, 70 by 22, the bitmap is 5 *
        // 76 + 6 = 386 wide and 22 + 12 = 34 high, and the third cell starts at 6 + 2 * 76 = 158.
        const int gap = 6;
        std::string script = Header(5 * (row.width + gap) + gap, row.height + 2 * gap);
        for (int i = 0; i < 5; i++)
        {
            const int left = gap + i * (row.width + gap);
            script += "button " + std::to_string(left) + " " + std::to_string(gap) + " " +
                      std::to_string(left + row.width) + " " + std::to_string(gap + row.height) +
                      Keys(row.keys) + looks[i] + "\n";
        }
        ExpectSceneMatchesReference(script, row.name, true);
    }
}

TEST_F(ButtonDrawTest, HoverTintAndSpinnerRowsMatchTheReference)
{
    std::string script = Header(420, 40);
    // The tint moves both fills toward token 0xB10000 by its alpha; a dark
    // fill gets light spinner dots, a light one dark dots; each arrow lights
    // up in turn; a box 9 high or less has no spinner.
    script += "button 4 4 64 26" + Keys("label=Tint colour=ff808080 over=1") + "\n";
    script += "button 70 4 130 26" + Keys("label=Tint state=1 over=1") + "\n";
    script += "button 136 4 246 26" +
              Keys("layout=40 behaviour=204 selected=Dark: label=7 colour=ff202020") + "\n";
    // The layout040 row lights arrow 1 through highlight=1; this button covers the other value.
    script += "button 250 4 350 30" + Keys("layout=40 label=12 highlight=2") + "\n";
    // The frame is 13 - 4 = 9 high, right at the limit below which the spinner is left out.
    script += "button 354 4 414 13" + Keys("layout=40 label=1") + "\n";
    ExpectSceneMatchesReference(script, "hover-spinner");
}

TEST_F(ButtonDrawTest, SegmentsAndDecorationsMatchTheReference)
{
    std::string script = Header(420, 40);
    // Left segment: square right corners and a separator; middle: square all
    // round and a separator; last: square left corners, no separator.
    script += "button 4 4 64 26" + Keys("behaviour=20004 label=One") + "\n";
    // The three frames touch at 64 and 124, so the joints between neighbours are compared too.
    // This one is on, which puts a different fill against both joints.
    script += "button 64 4 124 26" + Keys("behaviour=40004 label=Two state=1") + "\n";
    script += "button 124 4 184 26" + Keys("behaviour=80004 label=Three") + "\n";
    // Right arrow, hover triangle (on: token 0xF10000), underline, shortcut.
    script += "button 190 4 260 26" + Keys("behaviour=8004 label=More") + "\n";
    script += "button 264 4 324 34" + Keys("behaviour=3000004 label=Tri state=1 over=1") + "\n";
    script += "button 328 4 416 26" + Keys("label=Copy shortcut=^C underline=80ff0000") + "\n";
    ExpectSceneMatchesReference(script, "segments");
}

TEST_F(ButtonDrawTest, TwoLineLabelsAndCornerTextsMatchTheReference)
{
    std::string script = Header(420, 50);
    // Two lines centred, left and right aligned; corner texts at the bottom
    // corners (the third is never drawn), not while disabled.
    script += "button 4 4 84 44" + Keys("behaviour=104 label=Upper selected=lower") + "\n";
    script += "button 88 4 168 44" +
              Keys("layout=289 behaviour=104 label=Upper selected=lower state=1") + "\n";
    script += "button 172 4 252 44" + Keys("layout=545 behaviour=104 label=Up selected=low") + "\n";
    // Keys turns only label, selected and shortcut into hex. The corner texts are therefore
    // encoded by hand, and the string is appended after Keys has run.
    const std::string corners =
        " corner1=" + Hex("1/4") + ":ffc02020 corner2=" + Hex("x8") + ":f10000";
    script += "button 256 4 336 44" + Keys("label=Mid") + corners + "\n";
    script += "button 340 4 416 44" + Keys("label=Off enabled=0") + corners + "\n";
    ExpectSceneMatchesReference(script, "two-line-corners", true);
}

TEST_F(ButtonDrawTest, CheckMarksAskForTheirIcons)
{
    // The mark of each check-box arrangement and state: its icon, colour and
    // size (the box height).
    const uint32_t selectedFill = UIColorManager::Default()->GetRGBColor(0xC00000);
    const uint32_t label = UIColorManager::Default()->GetRGBColor(0xFF0000);
    // Keeps the colour and replaces its alpha by 0x80: 0xFF303030 becomes 0x80303030.
    const uint32_t halfLabel = (label & 0xFFFFFFu) | 0x80000000u;
    const uint32_t halfSelected = (selectedFill & 0xFFFFFFu) | 0x80000000u;
    // A mark that is on takes the selected fill and one that is off takes the label colour;
    // disabling halves the alpha of either but leaves the icon as it is.
    const struct
    {
        int layout;
        int state;
        bool enabled;
        unsigned icon;
        uint32_t colour;
    } rows[] = {
        {51, 1, true, 0x63683146, selectedFill},  {51, 0, true, 0x6368304F, label},
        {51, 1, false, 0x63683146, halfSelected}, {51, 0, false, 0x6368304F, halfLabel},
        {57, 1, true, 0x72616469, selectedFill},  {57, 0, false, 0x7261644F, halfLabel},
        {58, 1, false, 0x63683146, halfSelected},
    };
    for (const auto& row : rows)
    {
        // Shows layout and state as one number: layout 51 with state 1 reads 511.
        SCOPED_TRACE(row.layout * 10 + row.state);
        UIButton box("Box", 0u);
        box.SetLayout(row.layout);
        box.CalculatePreferredSize();
        box.SetFrame(PRect(0, 0, 80, 20));
        box.SetStateInternal(row.state);
        box.SetEnabled(row.enabled);
        PBufferWindow bitmap(PRect(0, 0, 100, 30), 4);
        // Cleared right before drawing, so that requests made while the box was set up do not
        // count.
        widgettest::IconRequests().clear();
        box.Render(&bitmap);
        // Has to stop the test on failure, since the next line reads the first entry.
        ASSERT_EQ(widgettest::IconRequests().size(), 1u);
        const widgettest::IconRequest& request = widgettest::IconRequests()[0];
        float bx = 0, by = 0, bw = 0, bh = 0;
        box.GetBoxXYWH(&bx, &by, &bw, &bh);
        EXPECT_EQ(request.code, row.icon);
        EXPECT_EQ(request.colour, row.colour);
        EXPECT_EQ(request.height, int(bh));
    }
}

TEST_F(ButtonDrawTest, HoverBackgroundAtRestShowsNothingUntilHovered)
{
    std::string script = Header(150, 30);
    const std::string keys =
        "layout=20 behaviour=4001 colour=0 image=14,14,ff3060c0 ropacity=0 hopacity=255";
    script += "button 4 4 30 26" + Keys(keys) + "\n";
    script += "button 40 4 66 26" + Keys(keys + " over=1") + "\n";
    // Disabled with its own disabled image; without one, the image at half.
    script += "button 76 4 102 26" +
              Keys("layout=148 image=14,14,ff3060c0 "
                   "disimage=14,14,ff909090 enabled=0") +
              "\n";
    script += "button 112 4 138 26" + Keys("layout=148 image=14,14,ff3060c0 enabled=0") + "\n";
    ExpectSceneMatchesReference(script, "hover-background");

    // The first button drew nothing at all.
    std::unique_ptr<PBufferWindow> bitmap = RunScene(script, nullptr);
    // The first button ends at x 30 and the second starts at 40, so the columns up to 33 contain
    // the first button and its margins but nothing of its neighbour.
    for (int y = 0; y < 30; y++)
        for (int x = 0; x < 34; x++)
            ASSERT_EQ(bitmap->GetPixel(PPoint(float(x), float(y))), 0xFFE8E8E8u) << x << "," << y;
}

TEST_F(ButtonDrawTest, LabelIsShortenedToFitAndRestoredWhenTheButtonGrows)
{
    UIButton button("A label much wider than its button", 0u);
    button.CalculatePreferredSize();
    // Measured from a separate text object, so the width needed later does not depend on the
    // button under test.
    const float fullWidth = float(PText2("A label much wider than its button").Width());
    PBufferWindow bitmap(PRect(0, 0, 400, 40), 4);
    button.SetFrame(PRect(0, 0, 80, 22));
    button.Render(&bitmap);
    EXPECT_TRUE(button.IsLabelShortened());
    const std::string shortened = button.LabelText()->Text();
    EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
    EXPECT_LE(button.LabelText()->Width(), 80);
    // The label itself is kept; drawing again keeps the same short text.
    EXPECT_EQ(std::string(button.Label().String()), "A label much wider than its button");
    // A second paint must not shorten the already shortened text once more.
    button.Render(&bitmap);
    EXPECT_EQ(std::string(button.LabelText()->Text()), shortened);

    // Shortening from the start (mode 1) keeps the end.
    button.SetStringWidthLimitMode(1);
    // The width moves from 80 to 81 together with the mode, so the button meets the new mode with
    // a frame it has not yet fitted a label to.
    button.SetFrame(PRect(0, 0, 81, 22));
    button.Render(&bitmap);
    const std::string fromStart = button.LabelText()->Text();
    EXPECT_EQ(fromStart.substr(0, 3), "...");

    // Wide enough again: the whole label comes back.
    button.SetFrame(PRect(0, 0, fullWidth + 20, 22));
    button.Render(&bitmap);
    EXPECT_FALSE(button.IsLabelShortened());
    EXPECT_EQ(std::string(button.LabelText()->Text()), "A label much wider than its button");
}

TEST_F(ButtonDrawTest, RepaintsAllocateNothingOnceWarm)
{
    if (!cantivo_test::SanitizerAllocationCountingAvailable())
        GTEST_SKIP() << "counts through the sanitizer runtime";
    // A shortened label, a value field with its caption and a check box:
    // the first paint may fill caches, the next ones only draw.
    UIButton shortened("A label far too wide for this little button", 0u);
    UIButton field("120", 0u);
    field.SetLayout(40);
    field.SetBehaviour(0x204);
    field.SetSelectedLabel("Tempo:");
    UIButton check("Loop", 0u);
    check.SetLayout(51);
    check.SetBehaviour(1);
    UIButton* buttons[] = {&shortened, &field, &check};
    PBufferWindow bitmap(PRect(0, 0, 300, 40), 4);
    float x = 0;
    for (UIButton* button : buttons)
    {
        button->CalculatePreferredSize();
        button->SetFrame(PRect(x, 5, x + 90, 27));
        x += 95;
        // Both states are painted beforehand because the counted loop switches between them, and
        // each may fill caches of its own.
        button->Render(&bitmap);
        button->SetStateInternal(1);
        button->Render(&bitmap);
    }
    // The test's icon provider records every request.
    widgettest::IconRequests().clear();
    // The check box asks for an icon on each paint, and the recorder stores it. With room
    // reserved, the eight paints per button below never make that list grow, which would count as
    // an allocation of the button.
    widgettest::IconRequests().reserve(64);
    for (UIButton* button : buttons)
    {
        SCOPED_TRACE(button->Label().String());
        // Starts after SCOPED_TRACE, whose message is built on the heap and must not be counted.
        cantivo_test::ThreadAllocationScope counted;
        for (int i = 0; i < 4; i++)
        {
            // Runs through the states 0, 1, 0, 1. The first paint after it follows a change of
            // state, the second has nothing new to draw.
            button->SetStateInternal(i & 1);
            button->Render(&bitmap);
            button->Render(&bitmap);
        }
        EXPECT_EQ(counted.Allocations(), 0);
    }
}

TEST_F(ButtonDrawTest, PreferredSizes)
{
    PFont* font = PFontEngine::Default()->GetSystemFont();
    int ascent = 0, descent = 0, gap = 0;
    const float h = float(font->GetHeight(&ascent, &descent, &gap));
    font->Release();
    // The height of a one-line box: the font height plus 35 percent, rounded down. A font height
    // of 19 gives 19 + 6 = 25.
    const float B = h + std::floor(0.35f * h);
    const float labelW = float(PText2("Save").Width());
    const float labelH = float(PText2("Save").Height());

    // A text button: label + 30 by B. Requests replace the extra width and
    // height; the minimum, label + 10 by label + 4, still holds. (The
    // callback constructor leaves the weight at 0; each case gets a fresh
    // button, as the limits of the first sizing stay.)
    const struct
    {
        // In each row -1 stands for no request and gives the default size. The second row's 40
        // replaces the default 30, while the last row's 4 and 2 lie below the minimum of 10 and 4
        // and are raised to it.
        float extraHeight, extraWidth, width, height;
    } rows[] = {
        {-1, -1, labelW + 30, B},
        {12, 40, labelW + 40, labelH + 12},
        {2, 4, labelW + 10, labelH + 4},
    };
    float pw = 0, ph = 0;
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.extraWidth);
        UIButton text("Save", [](UIButton*) {});
        // The height comes first in this call, the width second.
        text.SetPreferredSizeOffsets(row.extraHeight, row.extraWidth);
        text.CalculatePreferredSize();
        text.GetPreferredSize(&pw, &ph);
        EXPECT_EQ(pw, row.width);
        EXPECT_EQ(ph, row.height);
    }

    // A tool button without an image keeps its frame's size.
    UIButton tool("", 0u);
    tool.SetLayout(20);
    tool.SetFrame(PRect(0, 0, 37, 23));
    tool.CalculatePreferredSize();
    tool.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, 37.0f);
    EXPECT_EQ(ph, 23.0f);

    // A value field: caption + 10, then a box 2a + label + 8 wide and B high.
    UIButton field("120", 0u);
    field.SetLayout(40);
    field.SetBehaviour(0x204);
    field.SetSelectedLabel("Tempo:");
    field.CalculatePreferredSize();
    float bx = 0, by = 0, bw = 0, bh = 0;
    // No frame has been set yet, so the box has the place and size that CalculatePreferredSize
    // gave it.
    field.GetBoxXYWH(&bx, &by, &bw, &bh);
    EXPECT_EQ(bx, float(PText2("Tempo:").Width()) + 10);
    EXPECT_EQ(bw, 2.0f * float(ascent) + float(PText2("120").Width()) + 8);
    EXPECT_EQ(bh, B);
    field.GetPreferredSize(&pw, &ph);
    EXPECT_EQ(pw, bx + bw);
    EXPECT_EQ(ph, B);

    // Behaviour 0x400: the box reaches the frame's right edge.
    field.SetBehaviour(0x604);
    field.CalculatePreferredSize();
    field.SetFrame(PRect(0, 0, 300, 22));
    field.GetBoxXYWH(&bx, &by, &bw, &bh);
    EXPECT_EQ(bw, 300.0f);
}

TEST_F(ButtonDrawTest, BadLabelsDrawWithinTheButton)
{
    // Bytes that are not UTF-8, a cut sequence and a label of 20000 letters:
    // drawing and sizing stay inside the bitmap and the label survives.
    const std::string broken = "Bad \xff\xfe label \xe2\x82";
    const std::string longLabel(20000, 'W');
    for (const std::string& label : {broken, longLabel, std::string("\xc3")})
    {
        // Traces the length and not the label, which may be unreadable or 20000 letters long; the
        // three cases show as 15, 20000 and 1.
        SCOPED_TRACE(label.size());
        UIButton button(label.c_str(), 0u);
        button.CalculatePreferredSize();
        PBufferWindow bitmap(PRect(0, 0, 120, 30), 4);
        p_bufferfill_rectangle(&bitmap, PRect(0, 0, 120, 30), 0, 0xFF000000);
        button.SetFrame(PRect(10, 4, 90, 26));
        button.Render(&bitmap);
        // The second paint starts from whatever the first one left as the shortened text, which
        // must be just as harmless to draw.
        button.Render(&bitmap);
        EXPECT_EQ(std::string(button.Label().String()), label);
        // The frame runs from 10 to 90, so the shortened text has 80 units at most.
        EXPECT_LE(button.LabelText()->Width(), 80);
        // Nothing drawn outside the frame.
        for (int y = 0; y < 30; y++)
        {
            for (int x = 0; x < 120; x++)
            {
                // The right and bottom edges do not belong to the frame: the button may touch
                // columns 10 to 89 and rows 4 to 25.
                if (x < 10 || x >= 90 || y < 4 || y >= 26)
                {
                    // Stops at the first stray pixel, since one spilled label could otherwise
                    // report thousands.
                    ASSERT_EQ(bitmap.GetPixel(PPoint(float(x), float(y))), 0xFF000000u)
                        << x << "," << y;
                }
            }
        }
    }
}

} // namespace
