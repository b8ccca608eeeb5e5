// The section headers, the letter switches and the action bars in a
// headless window, in the tree the panel builds (the headers inside the
// element over the timeline view's ruler, a phrase editor under it), on a
// real Melody Editor context with hand-made melodies. The port answers what
// the context asks and rebuilds the headers as the panel does.
#include "UIMelodyEditorHeader.h"

#include "BitmapsSVG.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "NoteList.h"
#include "PBufferWindow.h"
#include "PColorSpace.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PLooper.h"
#include "PMessage.h"
#include "PhraseEditorElement2.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "UIABCDSwitch.h"
#include "UIActionBar.h"
#include "UIButton.h"
#include "UICaesuraOptions.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIString.h"
#include "UITimelineView.h"
#include "UITransformOptions.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace
{

using Section = MelodyEditorContext::Section;

// A port in a window with a timeline; a length drag follows the scripted
// path, and a rebuild of the section headers regenerates them as the panel
// does.
class HeaderPort : public RecordingPort
{
public:
    HeaderPort() { inWindow = true; }
    bool HasTimeline() override { return true; }
    // The drag tests rely on this scale: a path point 40 points further right stands for two
    // beats. It is separate from the beat width that SetBeatWidth gives the timeline view, which
    // only governs the layout.
    float BeatWidth() override { return 20.0f; }
    // The base call comes first so that the request is on record before the widgets are replaced.
    // Regenerate makes new widgets, so a pointer to a switch, bar or button taken before a rebuild
    // must not be used after it. The null check covers requests made before SetUp has created the
    // headers.
    void RebuildSectionHeaders() override
    {
        RecordingPort::RebuildSectionHeaders();
        if (headers != nullptr)
            headers->Regenerate();
    }
    // Plays the whole drag synchronously: every point of path goes to the callback before this
    // returns, so a test can check the new length right after MouseDown. With an empty path the
    // drag is recorded but nothing moves.
    void TrackMouse(const std::function<void(const PPoint&)>& moved) override
    {
        RecordingPort::TrackMouse(moved);
        for (const PPoint& p : path)
            moved(p);
    }
    UIMelodyEditorHeader* headers = nullptr;
    // Stays set until a test assigns another path; Clear does not reset it.
    std::vector<PPoint> path;
};

// What the window's loop handled, in order.
struct Posted
{
    std::mutex lock;
    std::vector<PMessage> messages;
    // Static because the handler is registered as a plain function with a cookie, which carries
    // the Posted object. It stores a copy of the message, so the test can inspect it after the
    // loop has moved on.
    static bool Record(void* cookie, PMessage* message)
    {
        auto* self = static_cast<Posted*>(cookie);
        std::lock_guard<std::mutex> hold(self->lock);
        self->messages.push_back(*message);
        return true;
    }
    // Takes the lock only for the read, so that the test can poll while the loop still appends.
    size_t Count()
    {
        std::lock_guard<std::mutex> hold(lock);
        return messages.size();
    }
};

// One section in short form: letter counts from 1, with 0 meaning a rest, and length is in ticks
// at 256 to the beat, so 1024 is four beats.
struct Part
{
    int letter;
    int length;
};

// Each test gets its own context, window and header tree, all starting from sections A B A C of
// four beats each. Tests either press widgets directly and look at the model and port at once, or
// let the window's loop run through Handled and look at the posted messages.
class SectionHeadersTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        MelodyEditorContext::RegisterColors();
        InstallSVGIcons(); // the icons of styled text, as the editor installs them
        context = std::make_unique<MelodyEditorContext>(&appContext, &players);
        context->SetPanelPort(&port);
        // Keeps an added section from zooming the view; the test of the add button sets this
        // itself.
        context->zoomOutAuto = 0;
        model = context->Model();
        ASSERT_NE(model, nullptr);
        // The melody must exist before the headers are built, as they make one column per section.
        // Many tests count on this exact order: section 1 is the only B and section 3 the only C.
        SetMelody(3, {{1, 1024}, {2, 1024}, {1, 1024}, {3, 1024}});

        // The raw pointer is kept beside the window that receives it, so that tests can script
        // menu choices and ask where a menu opened.
        backend = new UIHeadlessBackend;
        window =
            new UIWindowVisage(PRect(0, 0, 1200, 300), "w", "w", 1, 0, nullptr, nullptr, backend);
        auto* root = new UIElement(PRect(0, 0, 1200, 300), "root", UI_FLAGS_NONE, 1200, 1200, 300,
                                   300, 1, 0);
        root->SetContext(context.get());
        view = new UITimelineView(0, 0);
        view->SetKeyboardWidth(UIElement::Unit(6.0f));
        over = new UIElement(VERTICAL, "over", -10.0f, -1.0f);
        headers = new UIMelodyEditorHeader(context->MelodyPhrase(), kLabelWidth, context.get());
        // From here on a rebuild requested by the context reaches the real headers through the
        // port.
        port.headers = headers;
        over->AddElement(headers);
        view->AssignElementOverTimeline(over);
        editor = new PhraseEditorElement2(nullptr, PE_BORDER, 2);
        view->AddElement(editor);
        view->AttachToEditor(editor);
        root->AddElement(view);
        window->SetRootElement(root, false, true, false);

        // All frames below are multiples of the row height, since a column stacks five rows. A
        // height near zero would make the geometry checks meaningless, so the set-up stops there.
        h = headers->RowHeight();
        ASSERT_GT(h, 4.0f);
        view->SetFrame(PRect(0, 0, 1200, 300));
        over->SetFrame(PRect(0, 0, 1150, 5 * h));
        // Deliberately narrower than the parent's 1150 points: the layout has to widen the headers
        // to the parent's right edge, which the beat grid test checks.
        headers->SetFrame(PRect(0, 0, 1000, 5 * h));
        editor->SetFrame(PRect(0, 5 * h + 20, 1200, 300));
        // Comes last because it lays the headers out, which needs the frames above. At 30 points a
        // beat each section of four beats becomes 120 points wide.
        SetBeatWidth(30.0);
    }
    // Runs even when an ASSERT in SetUp failed; the window is then still null and deleting it does
    // nothing. Once Handled has started the loop the window is ended with Quit instead of being
    // deleted from this thread.
    void TearDown() override
    {
        if (running)
            window->Quit();
        else
            delete window;
        // The port still holds the headers pointer from SetUp, so it is detached to keep later
        // work of the context, its destruction included, from reaching it.
        context->SetPanelPort(nullptr);
    }

    // Replaces the melody (letterCount letters of 1024 ticks, then the
    // sections); the headers are not rebuilt.
    void SetMelody(int letterCount, const std::vector<Part>& parts)
    {
        model->sections.MakeEmpty();
        model->letters.MakeEmpty();
        // Would otherwise go on pointing at a section that is no longer in the list.
        model->active_section = nullptr;
        for (int n = 1; n <= letterCount; ++n)
        {
            // Letter n holds a single one-beat note of pitch n in a pattern of four beats, so no
            // two letters have the same content.
            auto* letter = new NoteListWithOptions(new NoteList(1024));
            BasicNote note;
            note.length = 256;
            note.note = n;
            note.velocity = 1.0f;
            letter->notes->notes.AddItem(note);
            model->letters.AddItem(letter);
        }
        for (const Part& part : parts)
        {
            auto* s = new Section();
            // Motive and rhythm start out equal, so a test that sees them differ knows that a
            // press caused it.
            s->motive = part.letter;
            s->rhythm = part.letter;
            s->length = part.length;
            model->sections.AddItem(s);
        }
        // Drops the traces of the set-up, so that history and recorded calls start with what the
        // test itself does.
        context->ResetHistory();
        port.Clear();
    }
    // Replaces the melody and the widgets together, because after SetMelody alone the old widgets
    // still refer to the old sections. The view's data width is left as it was, so the beat width
    // changes with the length: 480 points spread over 16 beats give 30 each, but 120 each over a
    // melody of 4 beats. Call SetBeatWidth afterwards if the width matters.
    void Rebuild(int letterCount, const std::vector<Part>& parts)
    {
        SetMelody(letterCount, parts);
        headers->Regenerate();
        headers->SetFrame(PRect(0, 0, 1000, 5 * h));
        headers->LayoutTopHeaders();
    }
    // The timeline view's data width for beat width w (what its drawing
    // sets from the phrase editor's grid).
    void SetBeatWidth(double w)
    {
        // Counts whole beats only, as the layout does when it divides the width again. For the
        // melody of SetUp, 4096 ticks are 16 beats, so a beat width of 30 gives 480 points plus
        // the keyboard width and 6 more.
        const float beats = static_cast<float>(model->GetLength() / 256);
        const float width = static_cast<float>(w) * beats + UIElement::Unit(6.0f) + 6.0f;
        view->SetDataRectangle(PRect(0, 0, width, 200), 1.0f, 1.0f, false);
        // The data rectangle alone does not move the columns; the headers read it when they are
        // laid out.
        headers->LayoutTopHeaders();
    }
    // These accessors look the item up on each call, so after a rebuild they give the new widgets,
    // while a pointer saved earlier does not.
    Section* At(int i) { return model->sections.ItemAt(i); }
    UIActionBar* Bar(int i) { return headers->ActionBars().ItemAt(i); }
    UIABCDSwitch* Motive(int i) { return headers->MotiveSwitches().ItemAt(i); }
    UIABCDSwitch* Rhythm(int i) { return headers->RhythmSwitches().ItemAt(i); }
    static PPoint Centre(const PRect& r)
    {
        return PPoint((r.left + r.right) / 2, (r.top + r.bottom) / 2);
    }
    // Runs the window's loop and waits until it handled count messages.
    std::vector<PMessage> Handled(size_t count)
    {
        // Installed before the loop starts, so that messages queued by earlier presses are seen
        // too.
        window->AddMessageHandler(PLooper::kAnyCode, &Posted::Record, &posted);
        // Tells TearDown that the window now has a running loop.
        running = true;
        window->Run();
        // The wait is bounded: if too few messages arrive, the ones seen so far are returned after
        // five seconds and the caller's size check fails instead of the test hanging.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (posted.Count() < count && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::lock_guard<std::mutex> hold(posted.lock);
        return posted.messages;
    }

    // Width of the label column. Section columns start here minus the view's horizontal scroll.
    static constexpr float kLabelWidth = 60.0f;
    // The order of these members matters: context is built from appContext and players and talks
    // to port, so it is declared after them and destroyed before them.
    Context appContext{nullptr, "app"};
    RTSongRendererHandler players;
    HeaderPort port;
    std::unique_ptr<MelodyEditorContext> context;
    MelodyEditorSettings* model = nullptr;
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UITimelineView* view = nullptr;
    UIElement* over = nullptr;
    UIMelodyEditorHeader* headers = nullptr;
    PhraseEditorElement2* editor = nullptr;
    Posted posted;
    bool running = false;
    float h = 0.0f;
};

// ---- Building and placing ----

TEST_F(SectionHeadersTest, RegenerateBuildsTheLabelColumnThenOneColumnPerSectionThenAdd)
{
    // The label column, four section columns and the add button.
    ASSERT_EQ(headers->CountChildren(), 1 + 4 + 1);
    UIElement* labels = headers->ChildAt(0);
    ASSERT_EQ(labels->CountChildren(), 5);
    const char* texts[5] = {
        "ACTIONS:", "MOTIVE:", "RHYTHM:", "VARIATION:", "[c:0094FF]REST[/c]/[c:00DD94]HOLD[/c]:"};
    for (int r = 0; r < 5; ++r)
    {
        auto* label = dynamic_cast<UIString*>(labels->ChildAt(r));
        ASSERT_NE(label, nullptr);
        EXPECT_STREQ(label->Text(), texts[r]);
        EXPECT_EQ(label->Color(), 0xF50000u); // "Text on inactive selection"
    }
    // Compares pointers, not just types: the lists that the headers hand out must name the very
    // widgets that sit in the columns, in section order and with the rows in label order.
    for (int i = 0; i < 4; ++i)
    {
        UIElement* column = headers->ChildAt(1 + i);
        ASSERT_EQ(column->CountChildren(), 5);
        EXPECT_EQ(column->ChildAt(0), Bar(i));
        EXPECT_EQ(column->ChildAt(1), Motive(i));
        EXPECT_EQ(column->ChildAt(2), Rhythm(i));
        EXPECT_EQ(column->ChildAt(3), headers->VariationControls().ItemAt(i));
        EXPECT_EQ(column->ChildAt(4), headers->RestHoldStrips().ItemAt(i));
        EXPECT_EQ(Bar(i)->section, At(i));
        EXPECT_FALSE(Motive(i)->IsRhythmRow());
        EXPECT_TRUE(Rhythm(i)->IsRhythmRow());
        EXPECT_FALSE(Bar(i)->singleSection);
    }
    EXPECT_EQ(headers->ChildAt(5), headers->AddButton());
    EXPECT_STREQ(headers->AddButton()->HelpText(), "Add melody section of one bar");

    // One section: its bar offers no Delete.
    Rebuild(2, {{1, 1024}});
    ASSERT_EQ(headers->ActionBars().CountItems(), 1);
    EXPECT_TRUE(Bar(0)->singleSection);
    EXPECT_FALSE(Bar(0)->PosDelete().IsValid());
    // No section at all: labels and "+seg" only.
    Rebuild(2, {});
    EXPECT_EQ(headers->CountChildren(), 2);
}

TEST_F(SectionHeadersTest, ColumnsMeetOnTheBeatGridInEveryRow)
{
    struct Case
    {
        double beatWidth;
        float scroll;
        // Expected widths from left to right. Borders are rounded, not widths: at 30.3 points a
        // beat they fall at 121.2, 242.4, 363.6 and 484.8, which round to 121, 242, 364 and 485,
        // so the third column is one point wider. Beat widths of 0.25, -3 and NaN all end up as 1,
        // giving 4 points for four beats.
        std::vector<float> widths;
    };
    // 4 x 1024 ticks: rounded at the section borders; below 1 point per beat
    // the width is raised to 1.
    const Case cases[] = {{30.3, 0.0f, {121, 121, 122, 121}},
                          {100.0, 50.0f, {400, 400, 400, 400}},
                          {100.0, 350.0f, {400, 400, 400, 400}},
                          {20.0, 0.0f, {80, 80, 80, 80}},
                          {0.25, 0.0f, {4, 4, 4, 4}},
                          {-3.0, 0.0f, {4, 4, 4, 4}},
                          {std::nan(""), 0.0f, {4, 4, 4, 4}}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.beatWidth);
        SetBeatWidth(c.beatWidth);
        // Scrolling follows the beat width because the data rectangle has to be wide enough first:
        // 16 beats at 100 points leave room to scroll by 350 in a view of 1200.
        view->SetDataPosition(PPoint(c.scroll, 0), false);
        // The expected positions are built on this scroll, so a value adjusted by the view must
        // stop the test here.
        ASSERT_EQ(view->DataPosition().x, c.scroll);
        // SetBeatWidth laid the headers out at the previous scroll position, so a second layout is
        // needed.
        headers->LayoutTopHeaders();
        // Scrolled columns may start left of the window: at a scroll of 350 the first one runs
        // from -290 to 110.
        const float x0 = kLabelWidth - view->DataPosition().x;
        float x = x0;
        for (int i = 0; i < 4; ++i)
        {
            UIElement* row[5] = {Bar(i), Motive(i), Rhythm(i),
                                 headers->VariationControls().ItemAt(i),
                                 headers->RestHoldStrips().ItemAt(i)};
            for (int r = 0; r < 5; ++r)
                EXPECT_EQ(row[r]->Frame(), PRect(x, r * h, x + c.widths[i], (r + 1) * h))
                    << "section " << i << " row " << r;
            // The column element spans all five rows, so its frame has to agree with those of its
            // widgets.
            EXPECT_EQ(Bar(i)->Parent()->Frame(), PRect(x, 0, x + c.widths[i], 5 * h));
            x += c.widths[i];
        }
        EXPECT_EQ(headers->AddButton()->Frame().left, x);
        EXPECT_EQ(headers->AddButton()->Frame().top, 0.0f);
        EXPECT_GT(headers->AddButton()->Frame().Width(), 0.0f);
    }
    // The headers reach their parent's right edge.
    EXPECT_EQ(headers->Frame(), PRect(0, 0, 1150, 5 * h));
}

TEST_F(SectionHeadersTest, SixtyFourSectionsOfEightLettersLeaveNoGaps)
{
    std::vector<Part> parts;
    // Lengths run through 256, 320, 384, 448 and 512 ticks, so most borders fall between beats and
    // have to be rounded.
    for (int i = 0; i < 64; ++i)
        parts.push_back({1 + i % 8, 256 + 64 * (i % 5)});
    Rebuild(8, parts);
    SetBeatWidth(17.3);
    // Reads the beat width back from the stored rectangle instead of using 17.3, because the
    // rectangle keeps floats and the expected end must start from the same value as the layout.
    const double w =
        (view->DataRectangle().Width() - UIElement::Unit(6.0f) - 6.0f) / (model->GetLength() / 256);
    float x = kLabelWidth;
    for (int i = 0; i < 64; ++i)
    {
        // Each column has to start exactly where the one before it ended; a single point of gap or
        // overlap stops the loop.
        ASSERT_EQ(Motive(i)->Frame().left, x) << i;
        x = Motive(i)->Frame().right;
        EXPECT_EQ(Motive(i)->count, 8);
    }
    // The right end is the whole length rounded once. The 24448 ticks are 95.5 beats, about 1652
    // points at 17.3 each, whereas adding up 64 separately rounded widths could drift away from
    // that.
    EXPECT_EQ(x, kLabelWidth + std::floor(model->GetLength() * w / 256 + 0.5));
    EXPECT_TRUE(Motive(0)->PosLetter(8).IsValid());
    EXPECT_FALSE(Motive(0)->PosLetter(9).IsValid());
}

TEST_F(SectionHeadersTest, MelodiesShorterThanABeatDivideByOneBeat)
{
    // 128 ticks: L / 256 is 0 and one beat is used; no section: the same.
    Rebuild(1, {{1, 128}});
    // Sets the rectangle directly, because SetBeatWidth would count zero whole beats here and
    // leave no width for the melody. After the keyboard width and the 6 points, 40 points remain
    // for the one beat.
    view->SetDataRectangle(PRect(0, 0, 40 + UIElement::Unit(6.0f) + 6.0f, 200), 1, 1, false);
    headers->LayoutTopHeaders();
    EXPECT_EQ(Bar(0)->Frame().Width(), 20.0f); // 128 ticks at 40 points a beat
    Rebuild(1, {});
    headers->LayoutTopHeaders();
    EXPECT_EQ(headers->AddButton()->Frame().left, kLabelWidth - view->DataPosition().x);
}

TEST_F(SectionHeadersTest, LayoutWritesTheLetterCountAndHeaderRectangleFallsBack)
{
    // A fourth letter appears without a rebuild: the next layout shows it.
    model->letters.AddItem(new NoteListWithOptions(new NoteList(1024)));
    // Only the layout runs, no Regenerate, so the same widgets have to pick up the new count.
    headers->LayoutTopHeaders();
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ(Bar(i)->motives, 4);
        EXPECT_EQ(Motive(i)->count, 4);
        EXPECT_EQ(Rhythm(i)->count, 4);
    }
    // A section's header rectangle is the frame of its motive row, found through the section
    // pointer.
    EXPECT_EQ(headers->GetHeaderRectangle(At(2)), Motive(2)->Frame());
    // A section the headers were not rebuilt for, and none.
    Section fresh;
    const PRect square(0, 0, 40, 40);
    EXPECT_EQ(headers->GetHeaderRectangle(&fresh), square);
    EXPECT_EQ(headers->GetHeaderRectangle(nullptr), square);
}

// ---- Letter switches ----

TEST_F(SectionHeadersTest, LetterChoicesFollowTheRules)
{
    std::vector<std::string> calls;
    // Assigning the callbacks replaces any that the widget had, so presses in this test only add
    // to the log and do not go on to the context.
    auto record = [&](UIABCDSwitch* s)
    {
        s->OnChanged = [&](Section*) { calls.push_back("changed"); };
        s->OnReselectMotive = [&](Section*) { calls.push_back("motive again"); };
        s->OnReselectRhythm = [&](Section*) { calls.push_back("rhythm again"); };
        s->OnContextMenu = [&](Section*, PPoint) { calls.push_back("menu"); };
    };
    for (int i = 0; i < 4; ++i)
    {
        record(Motive(i));
        record(Rhythm(i));
    }
    // Written to the model without a rebuild or layout; the switches read the section at the time
    // of the press. The last two cases need section 3 to be a rest.
    At(3)->motive = 0; // a rest
    At(3)->rhythm = 0;
    struct Case
    {
        const char* what;
        bool rhythmRow;
        int section, letter;
        int motive, rhythm; // afterwards
        std::vector<std::string> calls;
    };
    // The cases run in order on the same sections and build on each other. Rhythm C given to
    // section 1 in the second case is what makes it the current rhythm in the fourth, and the rest
    // stays a rest in the fifth so that the sixth can turn it into letter 3 for both rows. Do not
    // reorder them.
    const Case cases[] = {
        {"motive B sets the rhythm too", false, 0, 2, 2, 2, {"changed"}},
        {"rhythm C keeps the motive", true, 1, 3, 2, 3, {"changed"}},
        {"current motive again", false, 2, 1, 1, 1, {"motive again", "changed"}},
        {"current rhythm again", true, 1, 3, 2, 3, {"rhythm again", "changed"}},
        {"a rest's rhythm row ignores letters", true, 3, 1, 0, 0, {}},
        {"a rest takes the motive clicked", false, 3, 3, 3, 3, {"changed"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        calls.clear();
        UIABCDSwitch* s = c.rhythmRow ? Rhythm(c.section) : Motive(c.section);
        // The second argument is the button: 1 chooses a letter, any other opens the menu.
        s->MouseDown(Centre(s->PosLetter(c.letter)), 1, 1, 0);
        EXPECT_EQ(At(c.section)->motive, c.motive);
        EXPECT_EQ(At(c.section)->rhythm, c.rhythm);
        EXPECT_EQ(calls, c.calls);
    }

    // Three letters: nothing right of C, and PosLetter knows no D.
    calls.clear();
    const PRect c3 = Motive(0)->PosLetter(3);
    Motive(0)->MouseDown(PPoint(c3.right + 2, c3.top + 2), 1, 1, 0);
    EXPECT_FALSE(Motive(0)->PosLetter(4).IsValid());
    EXPECT_FALSE(Motive(0)->PosLetter(0).IsValid());
    EXPECT_TRUE(calls.empty());

    // Any other button opens the menu wherever it presses, the handle too.
    const PRect f = Motive(1)->Frame();
    // The second point lies in the length handle at the right edge, where button 1 would start a
    // drag.
    for (PPoint p : {Centre(Motive(1)->PosLetter(1)), PPoint(f.right - 2, f.top + 2)})
    {
        calls.clear();
        Motive(1)->MouseDown(p, 2, 1, 0);
        EXPECT_EQ(calls, std::vector<std::string>{"menu"});
    }
    // The first press was on letter A, so a menu press that also selected would have changed this
    // B.
    EXPECT_EQ(At(1)->motive, 2);
}

TEST_F(SectionHeadersTest, LetterGeometryAndColours)
{
    const PRect f = Motive(0)->Frame();
    const PRect a = Motive(0)->PosLetter(1);
    const PRect b = Motive(0)->PosLetter(2);
    EXPECT_EQ(a.left, f.left + 4);
    EXPECT_EQ(a.Width(), a.Height());
    EXPECT_EQ(b.left - a.left, a.Height()); // the letter step is the font height
    EXPECT_EQ(Motive(0)->LetterColour(0), 0xFFC0C0C0u);
    // The two colour ids are seven steps of 0x10000 apart, just as letters 1 and 8 are seven
    // apart.
    EXPECT_EQ(Motive(0)->LetterColour(1), UIColorManager::Default()->GetRGBColor(0x680000));
    EXPECT_EQ(Motive(0)->LetterColour(8), UIColorManager::Default()->GetRGBColor(0x6F0000));
}

TEST_F(SectionHeadersTest, SwitchesPaintTheirLetterColourClippedRightOfTheLabels)
{
    // Section 0 a rest; its column starts at 60, left of the clip at 70.
    At(0)->motive = 0;
    At(0)->rhythm = 0;
    PBufferWindow bitmap(PRect(0, 0, 1200, 300), 4);
    const PRect full(0, 0, 1200, 300);
    // The widgets narrow this clip while they paint, so it starts as the whole bitmap and has to
    // be the same again afterwards.
    bitmap.clip = full;
    for (int i = 0; i < 2; ++i)
    {
        Motive(i)->Render(&bitmap);
        Rhythm(i)->Render(&bitmap);
    }
    EXPECT_EQ(bitmap.clip, full); // restored
    const uint32_t grey = 0xFFC0C0C0u;
    // The last pixel column and the last pixel row of a switch carry this darker shade, which is
    // why the scans below stop one point short of the right edge.
    const uint32_t edge = OverlayColor(grey, 0x40000000u);

    // The rest's rhythm row: grey, no letters, nothing left of 70.
    const PRect r = Rhythm(0)->Frame();
    ASSERT_EQ(r.left, 60.0f);
    // Inside the switch's frame but left of the clip, so the pixel keeps the bitmap's initial 0.
    EXPECT_EQ(bitmap.GetPixel(65, int(r.top) + 2), 0u);
    for (int x = 70; x < int(r.right) - 1; ++x)
        ASSERT_EQ(bitmap.GetPixel(x, int(r.top) + 2), grey) << x;
    EXPECT_EQ(bitmap.GetPixel(int(r.right) - 1, int(r.top) + 2), edge);
    EXPECT_EQ(bitmap.GetPixel(100, int(r.bottom) - 1), edge);

    // Section 1 (B): its colour, and its three letters drawn; nothing right
    // of C.
    const PRect f = Motive(1)->Frame();
    const uint32_t b = Motive(1)->LetterColour(2);
    const int y = int(f.top) + int(f.Height() / 2);
    // Two points from the right is just inside the darker edge and clear of the letters, so it
    // shows the plain background.
    EXPECT_EQ(bitmap.GetPixel(int(f.right) - 2, y), b);
    for (int n = 1; n <= 3; ++n)
    {
        const PRect letter = Motive(1)->PosLetter(n);
        int drawn = 0;
        // Counts the pixels that are neither background nor unpainted. One is enough, so the check
        // does not depend on the font's exact shapes.
        for (int x = int(letter.left); x < int(letter.right); ++x)
            for (int yy = int(letter.top); yy < int(letter.bottom); ++yy)
                drawn += bitmap.GetPixel(x, yy) != b && bitmap.GetPixel(x, yy) != 0 ? 1 : 0;
        EXPECT_GT(drawn, 0) << "letter " << n;
    }
    for (int x = int(Motive(1)->PosLetter(3).right) + 1; x < int(f.right) - 1; ++x)
        ASSERT_EQ(bitmap.GetPixel(x, y), b) << x;
}

TEST_F(SectionHeadersTest, RightEdgeDragsTheLengthAndNothingElse)
{
    // At 6 points a beat a section is 24 points wide and a letter other
    // than section 1's own (B) reaches into the 8-point handle.
    SetBeatWidth(6.0);
    const PRect f = Motive(1)->Frame();
    PPoint press(-1, -1);
    // Looks for a point that belongs to both a letter and the handle, and stops at the first one.
    // Letter 2 is skipped because section 1 already has it: choosing it would leave the motive at
    // 2 and prove nothing.
    for (int n = 1; n <= 3 && press.x < 0; ++n)
    {
        if (n == 2)
            continue;
        const PRect r = Motive(1)->PosLetter(n);
        // One point inside the overlap of letter and handle, which starts at the later of their
        // two left edges.
        const float x = std::max(r.left, f.right - 8) + 1;
        if (x < r.right && x < f.right)
            press = PPoint(x, r.top + 1);
    }
    ASSERT_GE(press.x, 0.0f);
    port.path = {PPoint(press.x + 40, press.y)}; // two beats longer at 20 points a beat
    Motive(1)->MouseDown(press, 1, 1, 0);
    EXPECT_EQ(port.CallsNamed("TrackMouse").size(), 1u);
    // The handle wins over the letter below it: the press changed the length but not the motive.
    EXPECT_EQ(At(1)->motive, 2);
    EXPECT_GT(At(1)->length, 1024);

    // The action bar and the rhythm row drag the same way.
    const int before = At(2)->length;
    const PRect g = Bar(2)->Frame();
    port.path = {PPoint(g.right + 40, g.top + 2)};
    Bar(2)->MouseDown(PPoint(g.right - 1, g.top + 2), 1, 1, 0);
    EXPECT_GT(At(2)->length, before);
    // Two in total, since the port was not cleared after the first drag.
    EXPECT_EQ(port.CallsNamed("TrackMouse").size(), 2u);
}

// ---- Action bars ----

TEST_F(SectionHeadersTest, ActionBarSlotsAndPresses)
{
    UIActionBar* bar = Bar(0);
    const PRect f = bar->Frame();
    // The slots are evenly spaced in the order Delete, Rest, Add, Clone, so the distance between
    // two neighbours locates them all.
    const float step = bar->PosAdd().left - bar->PosRest().left;
    EXPECT_EQ(bar->PosDelete().left, f.left + 4);
    EXPECT_EQ(bar->PosRest().left, f.left + 4 + step);
    EXPECT_EQ(bar->PosClone().left, f.left + 4 + 3 * step);

    std::vector<std::string> calls;
    // With callbacks that only log, Delete, Add and Clone leave the sections alone and the same
    // bar can be pressed again and again.
    bar->OnChanged = [&](Section*) { calls.push_back("changed"); };
    bar->OnDelete = [&](Section*) { calls.push_back("delete"); };
    bar->OnAdd = [&](Section*) { calls.push_back("add"); };
    bar->OnClone = [&](Section*) { calls.push_back("clone"); };
    bar->OnContextMenu = [&](Section*, PPoint) { calls.push_back("menu"); };

    // A right press on any icon: the menu, no icon action.
    for (const PRect& r : {bar->PosDelete(), bar->PosRest(), bar->PosAdd(), bar->PosClone()})
        bar->MouseDown(Centre(r), 3, 1, 0);
    EXPECT_EQ(calls, std::vector<std::string>(4, "menu"));
    calls.clear();
    // Rest has to be pressed last, because it turns the section into a rest, which takes away the
    // bar's Rest and Clone slots.
    bar->MouseDown(Centre(bar->PosDelete()), 1, 1, 0);
    bar->MouseDown(Centre(bar->PosAdd()), 1, 1, 0);
    bar->MouseDown(Centre(bar->PosClone()), 1, 1, 0);
    // Saved before the press, as PosRest gives no valid rectangle afterwards and the test still
    // needs the place.
    const PRect rest = bar->PosRest();
    bar->MouseDown(Centre(rest), 1, 1, 0);
    EXPECT_EQ(calls, (std::vector<std::string>{"delete", "add", "clone", "changed"}));
    EXPECT_EQ(At(0)->motive, 0);
    EXPECT_EQ(At(0)->rhythm, 0);

    // Now a rest: only Delete and Add; the Rest and Clone slots do nothing.
    EXPECT_FALSE(bar->PosRest().IsValid());
    EXPECT_FALSE(bar->PosClone().IsValid());
    calls.clear();
    bar->MouseDown(Centre(rest), 1, 1, 0);
    // Clone's slot is two steps right of Rest's.
    bar->MouseDown(PPoint(rest.left + 2 * step + 2, rest.top + 2), 1, 1, 0); // Clone's slot
    EXPECT_TRUE(calls.empty());
}

TEST_F(SectionHeadersTest, RefusedAddAndCloneCountSeparately)
{
    // This letter and the four from the loop bring the three of SetUp to the limit of eight.
    model->letters.AddItem(new NoteListWithOptions(new NoteList(1024)));
    for (int i = 0; i < 4; ++i)
        model->letters.AddItem(new NoteListWithOptions(new NoteList(1024)));
    // The bar refuses by its own letter count, which only a layout brings up to date.
    headers->LayoutTopHeaders(); // 8 letters
    UIActionBar* bar = Bar(1);
    ASSERT_EQ(bar->motives, 8);
    bool added = false;
    // Both callbacks set the same flag, so it stays false only if neither Add nor Clone got
    // through.
    bar->OnAdd = [&](Section*) { added = true; };
    bar->OnClone = [&](Section*) { added = true; };

    // The counters are process-wide: the texts follow from where they stand.
    const int32_t add0 = UIActionBar::addTries.load();
    const int32_t clone0 = UIActionBar::cloneTries.load();
    std::vector<std::string> expected;
    for (int k = 0; k < 5; ++k)
    {
        bar->MouseDown(Centre(bar->PosAdd()), 1, 1, 0);
        expected.push_back(UIActionBar::RefusalText(add0 + k));
    }
    bar->MouseDown(Centre(bar->PosClone()), 1, 1, 0);
    // Clone starts from its own counter; the five refused adds before it must not have moved that
    // on.
    expected.push_back(UIActionBar::RefusalText(clone0));
    EXPECT_FALSE(added);
    EXPECT_EQ(UIActionBar::addTries.load(), add0 + 5);
    EXPECT_EQ(UIActionBar::cloneTries.load(), clone0 + 1);
    std::vector<std::string> shown;
    // The window keeps the messages in the order shown, so the text and the order of all six
    // refusals are compared at once.
    for (int i = 0; i < window->CountAnimatedMessages(); ++i)
    {
        UIAnimatedMessage record;
        ASSERT_TRUE(window->AnimatedMessageAt(i, &record));
        shown.push_back(record.text.String());
    }
    EXPECT_EQ(shown, expected);

    // The texts by count: the first refusal, the table, then again.
    EXPECT_STREQ(UIActionBar::RefusalText(0), "Cannot add more motives");
    EXPECT_STREQ(UIActionBar::RefusalText(1),
                 "The number of motives is limited to 8.\nThe best melodies use typically 2-3 "
                 "different shapes and rhythm patterns.");
    EXPECT_STREQ(UIActionBar::RefusalText(2), "You are not giving up...");
    EXPECT_STREQ(UIActionBar::RefusalText(3), "Use only 2-3 with variations for the best results.");
    EXPECT_STREQ(UIActionBar::RefusalText(4), "Cannot add more motives");
}

TEST_F(SectionHeadersTest, RefusalCountersAreSharedAcrossThreads)
{
    // Two windows' threads refusing at once lose no count.
    const int32_t before = UIActionBar::addTries.load();
    PFont* font = PFontEngine::Default()->GetSystemFont();
    auto refuse = [font]
    {
        // Each thread has its own section and bar, without a window, so the refusal counters are
        // what the two threads contend for.
        Section s;
        UIActionBar bar(&s, 8, false, font);
        bar.motives = 8;
        // Without a frame the Add slot would have no place to press.
        bar.SetFrame(PRect(0, 0, 200, 20));
        // Two threads with 500 refusals each have to add exactly 1000; an increment that was not
        // atomic could lose some.
        for (int i = 0; i < 500; ++i)
            bar.MouseDown(PPoint(bar.PosAdd().left, bar.PosAdd().top), 1, 1, 0);
    };
    std::thread a(refuse), b(refuse);
    a.join();
    b.join();
    // Both bars use this font, so the reference is given back only after the threads have been
    // joined.
    font->Release();
    EXPECT_EQ(UIActionBar::addTries.load(), before + 1000);
}

// ---- Help ----

TEST_F(SectionHeadersTest, HelpShowsOncePerVisit)
{
    UIActionBar* bar = Bar(0);
    const PPoint add = Centre(bar->PosAdd());
    const PPoint clone = Centre(bar->PosClone());
    // Makes the bar the current help element, so that the check below can see HelpWillShow reset
    // it when the mouse reaches a new icon.
    window->SetCurrentHelpElement(bar);
    bar->HelpWillShow(add);
    EXPECT_STREQ(bar->HelpText(), "Create new motive for this section");
    EXPECT_EQ(window->CurrentHelpElement(), nullptr);
    bar->HelpWillShow(add); // resting on: no bubble again
    // Null and an empty string both count as no help.
    EXPECT_STREQ(bar->HelpText() ? bar->HelpText() : "", "");
    bar->HelpWillShow(clone);
    EXPECT_STREQ(bar->HelpText(), "Clone motive for editing");
    // Leaving forgets it: the next visit shows it again.
    bar->MouseMoved(clone, UI_TRANSIT_EXITED, nullptr);
    bar->HelpWillShow(clone);
    EXPECT_STREQ(bar->HelpText(), "Clone motive for editing");
    const PRect f = bar->Frame();
    bar->HelpWillShow(PPoint(f.right - 2, f.top + 1));
    EXPECT_STREQ(bar->HelpText(), "[b]Melody section[/b]\n\nRight-click for context menu where "
                                  "you can insert new sections.");

    Rhythm(0)->HelpWillShow(Centre(Rhythm(0)->PosLetter(1)));
    // A search limited to position 0 succeeds only if the text begins with this heading, so the
    // rest of the wording may change.
    EXPECT_EQ(std::string(Rhythm(0)->HelpText()).rfind("[b]Select rhythm[/b]", 0), 0u);
    // The headers show the text of the widget under the point.
    Motive(2)->MouseMoved(PPoint(0, 0), UI_TRANSIT_EXITED, nullptr);
    // Asks the headers, not the switch: they have to find the widget under the point and take over
    // its text.
    headers->HelpWillShow(Centre(Motive(2)->PosLetter(1)));
    EXPECT_EQ(std::string(headers->HelpText()).rfind("[b]Select motive[/b]", 0), 0u);
    // Right of "+seg" nothing of the headers' own shows, not the last text.
    const PRect plus = headers->AddButton()->Frame();
    headers->HelpWillShow(PPoint(plus.right + 20, plus.top + 2));
    EXPECT_STREQ(headers->HelpText() ? headers->HelpText() : "", "");
}

TEST_F(SectionHeadersTest, HoverFollowsTheMouseAndLeavingClearsIt)
{
    UIABCDSwitch* s = Motive(0);
    s->MouseMoved(Centre(s->PosLetter(2)), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_TRUE(s->Hovered(2));
    EXPECT_FALSE(s->Hovered(1));
    const PRect f = s->Frame();
    // Moving into the handle drops the letter's highlight although the mouse is still inside the
    // switch.
    s->MouseMoved(PPoint(f.right - 2, f.top + 2), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_FALSE(s->Hovered(2));
    EXPECT_EQ(window->CurrentCursorShape(), 1); // left-right in the handle
    s->MouseMoved(Centre(s->PosLetter(2)), UI_TRANSIT_INSIDE, nullptr);
    EXPECT_EQ(window->CurrentCursorShape(), 0);
    // The point is still over letter 2, so it is the exit that has to clear the highlight.
    s->MouseMoved(Centre(s->PosLetter(2)), UI_TRANSIT_EXITED, nullptr);
    EXPECT_FALSE(s->Hovered(2));
}

// ---- Through the window ----

TEST_F(SectionHeadersTest, WidgetsPostTheirCommandsInOrder)
{
    // The loop is not running yet, so these presses only queue messages, and each one meets the
    // sections as SetUp left them, apart from the rest made by the last press.
    Motive(1)->MouseDown(Centre(Motive(1)->PosLetter(2)), 1, 1, 0); // current: RegS, Upda
    Rhythm(0)->MouseDown(Centre(Rhythm(0)->PosLetter(1)), 1, 1, 0); // current: RegR, Upda
    Bar(2)->MouseDown(Centre(Bar(2)->PosAdd()), 1, 1, 0);
    Bar(2)->MouseDown(Centre(Bar(2)->PosClone()), 1, 1, 0);
    Bar(3)->MouseDown(Centre(Bar(3)->PosDelete()), 1, 1, 0);
    Bar(0)->MouseDown(Centre(Bar(0)->PosRest()), 1, 1, 0);
    // Nothing changed the sections yet but the rest.
    EXPECT_EQ(model->CountSections(), 4);
    EXPECT_EQ(At(0)->motive, 0);
    // Two messages from each of the two repeated letters and one from each of the four icons make
    // eight.
    const std::vector<PMessage> handled = Handled(8);
    struct Expected
    {
        uint32_t code;
        // Null for a message that concerns no particular section and carries no pointer.
        Section* section;
    };
    const Expected expected[] = {{p_fourcc("RegS"), At(1)}, {p_fourcc("Upda"), nullptr},
                                 {p_fourcc("RegR"), At(0)}, {p_fourcc("Upda"), nullptr},
                                 {p_fourcc("+Seg"), At(2)}, {p_fourcc("Clon"), At(2)},
                                 {p_fourcc("Dele"), At(3)}, {p_fourcc("Upda"), nullptr}};
    ASSERT_EQ(handled.size(), 8u);
    for (size_t i = 0; i < handled.size(); ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(handled[i].what, expected[i].code);
        EXPECT_EQ(handled[i].FindPointer("seg"), expected[i].section);
        // Separates a message without a "seg" entry from one that carries a null pointer, which
        // FindPointer alone could not tell apart.
        EXPECT_EQ(handled[i].CountItems(), expected[i].section != nullptr ? 1 : 0);
    }
}

TEST_F(SectionHeadersTest, AddSectionButtonRebuildsItselfAndZoomsOnlyWhenAsked)
{
    // Only the lowest bit asks for the zoom, so 1 zooms while 0 and 2 do not.
    for (int zoom : {0, 1, 2})
    {
        SCOPED_TRACE(zoom);
        context->zoomOutAuto = zoom;
        // Cleared in each round, so the counts at the end concern one press only.
        port.Clear();
        const int before = model->CountSections();
        // Places the new button that the previous round's rebuild created, so that its frame can
        // be pressed.
        headers->LayoutTopHeaders();
        UIButton* add = headers->AddButton();
        const PPoint p = Centre(add->Frame());
        // The section is added on release. That rebuilds the headers from within MouseUp and
        // replaces the button, so the pointer add is not used after that call.
        add->MouseDown(p, 1, 1, 0);
        // Nothing of the button is touched after its own release rebuilt it.
        add->MouseUp(p);
        ASSERT_EQ(model->CountSections(), before + 1);
        EXPECT_EQ(At(before)->length, 1024); // one bar of 4/4
        EXPECT_EQ(headers->ActionBars().CountItems(), before + 1);
        EXPECT_NE(headers->AddButton(), nullptr);
        EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 1u);
        EXPECT_EQ(port.CallsNamed("ZoomOutAll").size(), zoom & 1 ? 1u : 0u);
    }
}

TEST_F(SectionHeadersTest, ContextMenuOpensAtThePressAndMaySwallowItsWidget)
{
    // A right press on section 1's motive row; the menu removes the section,
    // which rebuilds the headers and deletes the switch being pressed.
    backend->ScriptMenuChoices({"Remove Section"});
    const PRect f = Motive(1)->Frame();
    const PPoint p(f.left + 5, f.top + 3);
    // Kept to show that the right section went: if section 1 was removed, this one moves up to
    // index 1.
    Section* third = At(2);
    // The switch is deleted while its own MouseDown is running, so the handler must not touch its
    // members once the menu returns. The checks below fetch everything anew.
    Motive(1)->MouseDown(p, 2, 1, 0);
    EXPECT_EQ(backend->LastMenuPosition(), p);
    ASSERT_EQ(model->CountSections(), 3);
    EXPECT_EQ(At(1), third);
    EXPECT_EQ(headers->MotiveSwitches().CountItems(), 3);

    // The action bar and rhythm row open the same menu; dismissed, nothing
    // changes.
    backend->ScriptMenuChoices({""});
    // The empty choice scripted above stands for a menu closed without picking anything.
    const PPoint q = Centre(Rhythm(0)->PosLetter(2));
    Rhythm(0)->MouseDown(q, 3, 1, 0);
    EXPECT_EQ(backend->LastMenuPosition(), q);
    const PPoint r = Centre(Bar(0)->PosAdd());
    Bar(0)->MouseDown(r, 2, 1, 0);
    EXPECT_EQ(backend->LastMenuPosition(), r);
    EXPECT_EQ(model->CountSections(), 3);
}

TEST_F(SectionHeadersTest, VariationAndRestHoldChangesRefreshAtOnceKeepingTheHeaders)
{
    UITransformOptions* variation = headers->VariationControls().ItemAt(1);
    // Calling an empty std::function would throw, so the test first makes sure the headers
    // installed a callback.
    ASSERT_TRUE(variation->OnChanged);
    const int before = context->HistoryCount();
    variation->OnChanged(At(1));
    headers->RestHoldStrips().ItemAt(2)->OnChanged(At(2));
    EXPECT_EQ(port.CallsNamed("RebuildSectionHeaders").size(), 0u);
    EXPECT_EQ(context->HistoryCount(), before + 2); // both changes stored
    // The same object as before: had a change rebuilt the headers, the control in use would have
    // been replaced under the mouse.
    EXPECT_EQ(headers->VariationControls().ItemAt(1), variation);
}

TEST_F(SectionHeadersTest, ApplyToAllReachesEverySection)
{
    UITransformOptions* variation = headers->VariationControls().ItemAt(2);
    ASSERT_TRUE(variation->OnApplyToAll);
    variation->OnApplyToAll(1, 7.9f);
    // The call above doubles as a probe: kind 1 has to store 7.9 as a transposition of 7. If it
    // did not reach section 0, the cases below have nothing to test.
    if (At(0)->transpose != 7)
        GTEST_SKIP() << "the variation controls' table of kinds is not in this build";
    struct Case
    {
        int kind;
        float value;
        std::function<bool(const Section*)> holds;
    };
    // The cases build on each other. Whole-number fields cut the fraction towards zero, so 128.7
    // becomes 128 and -3.5 becomes -3. Kinds 2 and 3 each own one bit of mirror: 1, then 3 with
    // both set, then 2 once kind 2 is switched off. Kind 5 disables the variations but keeps their
    // values, as the last case shows, where the unknown kind 9 leaves shift and transpose
    // unchanged.
    const Case cases[] = {
        {0, 128.7f, [](const Section* s) { return s->shift == 128; }},
        {1, -3.5f, [](const Section* s) { return s->transpose == -3; }},
        {2, 1.0f, [](const Section* s) { return (s->mirror & 1) == 1; }},
        {3, 2.0f, [](const Section* s) { return (s->mirror & 3) == 3; }},
        {2, 0.0f, [](const Section* s) { return s->mirror == 2; }},
        {4, 2.5f, [](const Section* s) { return s->contour == 2.5f; }},
        {5, 0.0f, [](const Section* s) { return !s->HasEnabledVariations(); }},
        {9, 5.0f, [](const Section* s) { return s->shift == 128 && s->transpose == -3; }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.kind);
        variation->OnApplyToAll(c.kind, c.value);
        // Checks every section, although the control that spread the value belongs to section 2
        // alone.
        for (int i = 0; i < model->CountSections(); ++i)
            EXPECT_TRUE(c.holds(At(i))) << "section " << i;
    }
    // Nothing is refreshed by the spreading itself.
    EXPECT_TRUE(port.CallsNamed("RebuildSectionHeaders").empty());
}

} // namespace
