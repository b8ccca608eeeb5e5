// The link text: what a click does (double-click callback, callback,
// message, opening the target, in that order of precedence), the mail links
// it composes read back by Python's urllib, the addresses it refuses, and
// the colour and size it draws with.
#include "../../RenderingKit/TextTestSupport.h"
#include "MenuFieldTestSupport.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "POpenURL.h"
#include "PText2.h"
#include "TestSupport.h"
#include "UIURLString.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr unsigned kLink = 0x6C696E6B; // 'link'

// Records what would have been opened; restores xdg-open afterwards.
struct OpenRecorder
{
    std::vector<std::string> opened;
    OpenRecorder()
    {
        // The handler keeps a pointer to this recorder, so a copied or moved recorder would leave
        // it writing to the old object. Tests keep it as a named local and let the destructor
        // unhook it.
        PSetOpenURLHandler(
            [this](const char* address)
            {
                // Stored as a std::string, so the text stays readable after the caller's pointer
                // is gone.
                opened.push_back(address);
                // Zero is what the tests below expect back from an accepted launch; a refusal is
                // -1.
                return 0;
            });
    }
    ~OpenRecorder() { PSetOpenURLHandler(nullptr); }
};

// Takes the text engine before each test and gives it back afterwards. Links and windows that are
// locals of a test body are destroyed before TearDown, while the engine is still held.
class UIURLStringTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

// Splits mailto links with Python's urllib: for each link a line with the
// address, subject and body as hexadecimal bytes (percent escapes decoded,
// '+' left alone as mail programs do).
std::vector<std::string> DecodeWithPython(const std::vector<std::string>& links)
{
    // Each pair is split at its first '=' only, so body=somebody=1 keeps its second one. An
    // unescaped '#' in a text would cut the query short. A failed assert ends the script with a
    // nonzero exit code, which the caller checks. An empty field prints as '-' so that every line
    // has three words.
    const char* script = "import sys, urllib.parse as u\n"
                         "for link in sys.argv[1:]:\n"
                         "    p = u.urlsplit(link)\n"
                         "    assert p.scheme == 'mailto'\n"
                         "    q = dict(kv.split('=', 1) for kv in p.query.split('&'))\n"
                         "    assert sorted(q) == ['body', 'subject'], q\n"
                         "    print(' '.join(u.unquote_to_bytes(v).hex() or '-'\n"
                         "                   for v in (p.path, q['subject'], q['body'])))\n";
    // With -c, Python puts what follows the script into sys.argv from index 1, where the script
    // looks for the links.
    std::vector<std::string> args = {"-c", script};
    args.insert(args.end(), links.begin(), links.end());
    const cantivo_test::ProcessResult run = cantivo_test::RunProgram("python3", args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    return cantivo_test::SplitLines(run.output);
}

// Must match the script's output: lower-case digits, two per byte, and '-' for an empty text.
std::string Hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    // Unsigned, because bytes above 127 could be negative as plain char and index before the
    // digits. 0xC3 gives 12 and 3, hence "c3".
    for (unsigned char c : text)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out.empty() ? "-" : out;
}

} // namespace

TEST_F(UIURLStringTest, AClickDoesTheFirstOfCallbackMessageAndOpening)
{
    struct Row
    {
        const char* name;
        bool callback;
        bool doubleCallback;
        bool message;
        // Null makes the shown text the target; not used in rows with a message.
        const char* url;
        int clicks;
        // 'c' callback, 'd' double-click callback, 'm' message, else nothing.
        char ran;
        // Null means that nothing may be opened.
        const char* opened;
    };
    const Row rows[] = {
        {"callback and message", true, false, true, nullptr, 1, 'c', nullptr},
        {"message only", false, false, true, nullptr, 1, 'm', nullptr},
        {"double click, no double callback", true, false, false, nullptr, 2, 'c', nullptr},
        {"double click", true, true, true, nullptr, 2, 'd', nullptr},
        {"single click ignores the double callback", false, true, false, "https://cantivo.example/",
         1, 0, "https://cantivo.example/"},
        {"the shown text as target", false, false, false, nullptr, 1, 0,
         "mailto:help@cantivo.example?subject=&body="},
        // An at sign in a web address is not a mail address.
        {"web address with user", false, false, false, "https://me@cantivo.example/", 1, 0,
         "https://me@cantivo.example/"},
        {"refused scheme", false, false, false, "javascript:alert(1)", 1, 0, nullptr},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // A new recorder for each row, so addresses from earlier rows cannot count here.
        OpenRecorder opener;
        PMessage message(kLink);
        auto* link = row.message
                         ? new UIURLString("help@cantivo.example", &message, nullptr, 0xFF000000)
                         : new UIURLString("help@cantivo.example", row.url, nullptr, 0xFF000000,
                                           0xFF0000FF, false);
        // Collects one letter per call, so a callback that ran twice would give "cc" and fail.
        std::string ran;
        if (row.callback)
            link->click_callback = [&](UIURLString* l)
            {
                EXPECT_EQ(l, link);
                ran += 'c';
            };
        if (row.doubleCallback)
            link->double_click_callback = [&](UIURLString*) { ran += 'd'; };
        mseltest::WidgetWindow w(link, PRect(10, 10, 150, 30));
        // Only a press is sent, without a release, so the action has to happen on the press.
        // Buttons 2 and modifiers 8 are distinct values to be found again in the link.
        link->MouseDown(PPoint(20, 20), 2, row.clicks, 8);
        EXPECT_EQ(link->last_buttons, 2);
        EXPECT_EQ(link->last_modifiers, 8);
        // Without this wait an empty message list could just mean that the message had not arrived
        // yet.
        ASSERT_TRUE(w.recorder->Flush(w.window));
        const std::vector<PMessage> posted = w.recorder->Messages();
        if (row.ran == 'm')
        {
            // Fatal on failure, since posted[0] is read next.
            ASSERT_EQ(posted.size(), 1u);
            EXPECT_EQ(posted[0].what, kLink);
            // The hover colour goes with the message; it stays otherwise.
            EXPECT_FALSE(link->IsHovered());
        }
        else
        {
            EXPECT_TRUE(posted.empty());
            EXPECT_EQ(ran, row.ran != 0 ? std::string(1, row.ran) : std::string());
            EXPECT_TRUE(link->IsHovered());
        }
        if (row.opened != nullptr)
            EXPECT_EQ(opener.opened, std::vector<std::string>{row.opened});
        else
            EXPECT_TRUE(opener.opened.empty());
    }
}

// Whatever the subject and body hold, a mail program reads them back whole.
TEST_F(UIURLStringTest, MailLinksDecodeBackToTheirTexts)
{
    struct Row
    {
        const char* subject;
        const char* body;
    };
    // The texts hold the characters that divide a link (& = ? #), a literal percent and plus, an
    // empty subject and multi-byte UTF-8.
    const Row rows[] = {
        {"Bug, Report", "Time: 5:30"},
        {"Tom & Jerry's = 100% #1?", "a=b&body=c?subject=d#e"},
        {"", "somebody=x"},
        {"mailto:x", "caf\xC3\xA9 \xE2\x82\xAC 1+1"},
    };
    // One recorder for all rows: links are kept in call order, so they line up with the expected
    // lines.
    OpenRecorder opener;
    std::vector<std::string> expected;
    for (const Row& row : rows)
    {
        EXPECT_EQ(UIURLString::LaunchEMail("help@cantivo.example", row.subject, row.body), 0);
        // Same layout as a script line. The third row ends in "- 736f6d65626f64793d78", the dash
        // being its empty subject.
        expected.push_back(Hex("help@cantivo.example") + " " + Hex(row.subject) + " " +
                           Hex(row.body));
    }
    ASSERT_EQ(opener.opened.size(), std::size(rows));
    for (const std::string& link : opener.opened)
    {
        // Every listed escape is kept: no plain blank, apostrophe or comma.
        EXPECT_EQ(link.find_first_of(" ',"), std::string::npos) << link;
    }
    EXPECT_EQ(DecodeWithPython(opener.opened), expected);
}

TEST_F(UIURLStringTest, MailLinkKeepsTheSpecifiedEscapes)
{
    OpenRecorder opener;
    // Null texts still give both keys, with empty values.
    UIURLString::LaunchEMail("a@b.c", nullptr, nullptr);
    UIURLString::LaunchEMail("a@b.c", "Hi, you", "at 5:30");
    UIURLString::LaunchEMail("a@b.c", nullptr, "somebody=1");
    const std::vector<std::string> expected = {
        "mailto:a@b.c?subject=&body=",
        "mailto:a@b.c?subject=Hi%2C%20you&body=at%205%3A30",
        "mailto:a@b.c?subject=&body=somebody=1",
    };
    EXPECT_EQ(opener.opened, expected);
}

TEST_F(UIURLStringTest, OnlyWebAndMailAddressesOpen)
{
    OpenRecorder opener;
    EXPECT_EQ(UIURLString::LaunchWebBrowser("https://cantivo.example/a?b=c"), 0);
    EXPECT_EQ(UIURLString::LaunchWebBrowser("http://cantivo.example"), 0);
    // The web launcher accepts mail links as well.
    EXPECT_EQ(UIURLString::LaunchWebBrowser("mailto:a@b.c"), 0);
    for (const char* refused :
         {"file:///etc/passwd", "javascript:x", "--help", "", "cantivo.example"})
        EXPECT_EQ(UIURLString::LaunchWebBrowser(refused), -1) << refused;
    EXPECT_EQ(UIURLString::LaunchWebBrowser(nullptr), -1);
    // Just the three accepted addresses reached the handler.
    EXPECT_EQ(opener.opened.size(), 3u);
}

TEST_F(UIURLStringTest, HoverAndDisabledColours)
{
    auto* link =
        new UIURLString("Forum", "https://x.example", nullptr, 0xFF102030, 0xFF0000FF, false);
    mseltest::WidgetWindow w(link, PRect(10, 10, 150, 40));
    // Larger than the link's frame, so that a pixel outside it can be read too.
    PBufferWindow bitmap(PRect(0, 0, 300, 120), 4);
    link->background = 0xFF00FF00;
    link->Render(&bitmap);
    EXPECT_EQ(link->TextObject()->Color(), 0xFF102030u);
    // The background fills the frame and nothing outside it.
    // Blended (fill mode 1) over a transparent bitmap: 255 x 255 / 256 = 254.
    EXPECT_EQ(bitmap.GetPixel(PPoint(149, 39)), 0xFE00FE00u);
    // The right and bottom edges are exclusive: (149, 39) is the last pixel filled and (150, 40)
    // is untouched.
    EXPECT_EQ(bitmap.GetPixel(PPoint(150, 40)), 0u);

    link->MouseMoved(PPoint(20, 20), UI_TRANSIT_ENTERED, nullptr);
    link->Render(&bitmap);
    EXPECT_EQ(link->TextObject()->Color(), 0xFF0000FFu);
    link->MouseMoved(PPoint(20, 20), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_TRUE(link->IsHovered());

    // Disabling does not end the hover: the hover colour stays until the pointer leaves.
    link->SetEnabled(false);
    link->Render(&bitmap);
    EXPECT_EQ(link->TextObject()->Color(), 0xFF0000FFu);
    link->MouseMoved(PPoint(200, 20), UI_TRANSIT_EXITED, nullptr);
    link->Render(&bitmap);
    EXPECT_EQ(link->TextObject()->Color(), w.window->MakeDisabledColor(0xFF102030));
    // Keeps the check above meaningful if the disabled colour were ever the same as the normal
    // one.
    EXPECT_NE(link->TextObject()->Color(), 0xFF102030u);
}

TEST_F(UIURLStringTest, PreferredSizeAndButtonAlignment)
{
    PFontEngine* engine = PFontEngine::Default();
    float offset = 0;
    const float buttonHeight = engine->GetStandardButtonHeight(&offset, nullptr);
    UIURLString plain("1/4", false);
    UIURLString aligned("1/4", true);
    plain.CalculatePreferredSize();
    aligned.CalculatePreferredSize();
    float w1 = 0, h1 = 0, w2 = 0, h2 = 0;
    plain.GetPreferredSize(&w1, &h1);
    aligned.GetPreferredSize(&w2, &h2);
    int tw = 0, th = 0;
    plain.TextObject()->GetExtents(&tw, &th);
    EXPECT_EQ(w1, float(tw));
    EXPECT_EQ(h1, float(th));
    EXPECT_EQ(w2, float(tw));
    // A text lower than a standard button takes the button's height; otherwise the offset is
    // added. With a button height of 24 and an offset of 4, a 15 high text gives 24 and a 30 high
    // one 34.
    EXPECT_EQ(h2, float(th) < buttonHeight ? buttonHeight : float(th) + offset);

    // A longer text grows a resizable link.
    plain.SetText("1/4 and more");
    EXPECT_GT(plain.Frame().Width(), w1);
    const PRect before = plain.Frame();
    // Setting the same text again must not widen the frame a second time.
    plain.SetText("1/4 and more");
    EXPECT_EQ(plain.Frame().Width(), before.Width());
}
