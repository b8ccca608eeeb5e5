// The kit window on the headless backend: key messages, forced moves,
// positions and buttons, the wheel and trackpad, focus, close requests, file
// drags in, message drags between windows and the check on message paths.
#include "UIKitWindow.h"
#include "HitTestSupport.h"
#include "PModifiers.h"
#include "UIWindowKeys.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>

using hittest::Log;

namespace
{

// Drain queues this code behind the messages already posted and reads its arrival as the end of
// them, so a test must not post it itself.
constexpr uint32_t kMarker = 0x6D61726B; // 'mark'
constexpr uint32_t kNote = 0x4E4F5445;   // 'NOTE'

// A shown headless window whose looper runs and records the kit's messages.
class RecordingWindow : public UIWindowVisage
{
public:
    RecordingWindow(UIHeadlessBackend* backend, float width, float height)
        : UIWindowVisage(PRect(0, 0, width, height), "kit", "Kit", 1, 0, nullptr, nullptr, backend)
    {
    }
    // Called here and not left to the base class: the loop may still be inside DispatchMessage,
    // which uses the mutex and the list below, and both are already destroyed when a base
    // destructor runs.
    ~RecordingWindow() override { EndTasks(); }

    // Recorded codes stop here and do not reach the base class, so a close request is noted but
    // not acted on. Code 0 is recorded too, so a posted message without a code would show up in
    // Drain.
    bool DispatchMessage(PMessage* message) override
    {
        const uint32_t code = message->what;
        if (code == kKeyDownMessage || code == kFileDropMessage || code == kQuitRequestMessage ||
            code == kMarker || code == kNote || code == 0)
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            // Kept as a copy, so the record does not depend on the pointer after this call
            // returns.
            m_messages.push_back(*message);
            m_changed.notify_all();
            return false;
        }
        return UIWindowVisage::DispatchMessage(message);
    }

    // Posts a marker and waits until the loop reached it; answers what came
    // before it.
    std::vector<PMessage> Drain()
    {
        PostMessage(int(kMarker));
        std::unique_lock<std::mutex> lock(m_mutex);
        // The predicate is tested before the first sleep, so a marker that arrived before the lock
        // was taken is not missed. It looks at the last entry, so nothing else may be posted while
        // Drain waits. After five seconds the list is answered as it stands.
        m_changed.wait_for(lock, std::chrono::seconds(5),
                           [this]
                           { return !m_messages.empty() && m_messages.back().what == kMarker; });
        std::vector<PMessage> result;
        for (PMessage& m : m_messages)
        {
            if (m.what != kMarker)
                result.push_back(m);
        }
        // Emptied under the same lock, so the next Drain answers only what was posted since this
        // one.
        m_messages.clear();
        return result;
    }

private:
    // Guards m_messages, which the loop fills and the test's thread reads and clears.
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<PMessage> m_messages;
};

// An element that logs moves (with the drag message's code) and keeps what
// is dropped on it.
class DropProbe : public hittest::Probe
{
public:
    // The log goes to the base probe, which writes the "down" and "up" lines, and is kept here as
    // well for the lines the overrides below write.
    DropProbe(const char* name, PRect frame, Log* log)
        : Probe(name, frame, UI_REQUIRES_MOUSE_DOWN_EVENTS | UI_REQUIRES_MOUSE_MOVED_EVENTS, log),
          m_log(log)
    {
    }
    void MouseMoved(PPoint, UITransitMode transit, PMessage* message) override
    {
        // Four characters and a terminator. The shifts 24, 16, 8 and 0 take the code's bytes from
        // the top, so 0x4E4F5445 reads "NOTE". "null" is also four long, so a test can compare the
        // last four characters of any move line.
        char code[5] = "null";
        if (message != nullptr)
            for (int i = 0; i < 4; i++)
                code[i] = char(message->what >> (24 - 8 * i));
        m_log->push_back("move " + std::string(Name()) + " " + std::to_string(int(transit)) + " " +
                         code);
    }
    // The position is cut to whole numbers but the delta is printed with six decimals, so a
    // fraction that is passed on unrounded shows as 0.400000.
    void MouseWheel(PPoint p, float delta, int modifiers) override
    {
        m_log->push_back("wheel " + std::to_string(int(p.x)) + "," + std::to_string(int(p.y)) +
                         " " + std::to_string(delta) + " m" + std::to_string(modifiers));
    }
    void Trackpad(PPoint, float dx, float dy, int modifiers) override
    {
        m_log->push_back("trackpad " + std::to_string(int(dx)) + " " + std::to_string(int(dy)) +
                         " m" + std::to_string(modifiers));
    }
    void MessageDropped(PPoint point, PMessage* message) override
    {
        m_log->push_back("dropped on " + std::string(Name()) + " " + std::to_string(int(point.x)) +
                         "," + std::to_string(int(point.y)));
        // A copy is needed because the window empties its drag message once the drop is over.
        dropped.push_back(*message);
    }
    // Writes the first slot each time, so the latest call decides.
    void Accept(uint32_t code) { AcceptedDropTypes()[0] = code; }

    std::vector<PMessage> dropped;

private:
    Log* m_log;
};

// A 200 by 100 window whose upper half holds two probes side by side, a on the left and b on the
// right, with only the root below y = 50. Mouse, wheel and drag results are read from the log
// straight after an Inject call; posted messages need Drain.
struct KitFixture
{
    explicit KitFixture(float dpi = 1.0f)
    {
        backend = new UIHeadlessBackend;
        // Set before the window is built on this backend.
        backend->SetDPIScale(dpi);
        window = new RecordingWindow(backend, 200, 100);
        // Elements are laid out in pixels, so the root grows with the scale: 400 by 200 at a scale
        // of 2. The two probes keep their sizes.
        root = new hittest::Probe("root", PRect(0, 0, 200 * dpi, 100 * dpi), 0, nullptr);
        window->SetRootElement(root, false, true, false);
        // Members are initialised before the constructor body runs, so the address of log is
        // already valid although it is declared last.
        a = new DropProbe("a", PRect(0, 0, 100, 50), &log);
        b = new DropProbe("b", PRect(100, 0, 200, 50), &log);
        root->AddElement(a);
        root->AddElement(b);
        window->OpenWindow();
        backend->Pump();
        // Started last, once the element tree is complete.
        window->Run();
    }
    // The body runs before the members are destroyed, so the log the probes point to is still
    // there while the window goes down.
    ~KitFixture() { delete window; }
    // A copy would delete the same window a second time.
    KitFixture(const KitFixture&) = delete;
    KitFixture& operator=(const KitFixture&) = delete;

    CustomVisageApplicationWindow* Kit() { return window->KitWindow(); }
    void Move(float x, float y)
    {
        UIKitMouseEvent e;
        e.x = x, e.y = y;
        backend->InjectMouse(UIHeadlessBackend::KitMouse::kMove, e);
    }
    void Key(bool down, int32_t code, unsigned modifiers = 0)
    {
        UIKitKeyEvent e;
        e.code = code;
        e.modifiers = modifiers;
        backend->InjectKey(down, e);
    }

    UIHeadlessBackend* backend;
    RecordingWindow* window;
    hittest::Probe* root;
    DropProbe* a;
    DropProbe* b;
    Log log;
};

// Clears the global modifier state for one test and puts the old value back. Declare it before the
// fixture: locals are destroyed in reverse order, so the state is restored after the window is
// gone.
struct ModifierScope
{
    ModifierScope() : saved(p_set_modifiers(0)) {}
    ~ModifierScope() { p_set_modifiers(saved); }
    uint32_t saved;
};

} // namespace

TEST(UIKitWindow, KeyPressesBecomeKeyMessages)
{
    KitFixture w;
    // Each row gives the kit's code and modifiers, then the key and modifier bits expected. Both
    // 'a' and 'A' give 65, and only the bits tell them apart. The 6 in the Delete row is two bits
    // together, for control and option.
    const struct
    {
        int32_t kit;
        unsigned modifiers;
        int key;
        int bits;
    } kRows[] = {
        {'a', 0, 65, 0},
        {'A', kKitModShift, 65, 1},
        {UIKitKey::kReturn, kKitModCommand, 13, 8},
        {UIKitKey::kKeypadEnter, 0, 0x40000020, 0},
        {UIKitKey::kDelete, kKitModMacControl | kKitModOption, 127, 6},
        // Command keys are not forced-move keys: they post their own code.
        {UIKitKey::kCommandLeft, 0, 0x4000009E, 0},
    };
    for (const auto& row : kRows)
        w.Key(true, row.kit, row.modifiers);
    // Releases post nothing.
    w.Key(false, 'a');
    // Six presses went in, so a message for the release would make seven and fail the size check.
    // That check must come first, as the loop indexes kRows by message.
    const std::vector<PMessage> messages = w.window->Drain();
    ASSERT_EQ(messages.size(), std::size(kRows));
    for (size_t i = 0; i < messages.size(); i++)
    {
        SCOPED_TRACE(i);
        const PMessage& m = messages[i];
        EXPECT_EQ(m.what, kKeyDownMessage);
        EXPECT_EQ(m.FindInt32("key"), kRows[i].key);
        EXPECT_EQ(m.FindInt32("char"), kRows[i].key);
        const char* mapped = nullptr;
        ASSERT_EQ(m.FindString("mappedchar", &mapped), 0);
        EXPECT_STREQ(mapped, "");
        EXPECT_EQ(m.FindInt32("modifiers"), kRows[i].bits);
        // Exactly the four fields checked above, so an added field fails here.
        EXPECT_EQ(m.CountItems(), 4);
    }
}

TEST(UIKitWindow, ShiftDownAndUpGiveTwoForcedMovesAndNoKeyMessage)
{
    ModifierScope modifiers;
    KitFixture w;
    // The pointer has to be over an element first, or a forced move has nowhere to go.
    w.Move(10, 10);
    ASSERT_EQ(w.log, (Log{"move a 2 null"})); // entered
    w.log.clear();
    w.Key(true, UIKitKey::kShiftLeft, 0);
    // The release still carries the shift modifier, while the press came without it.
    w.Key(false, UIKitKey::kShiftLeft, kKitModShift);
    EXPECT_EQ(w.log, (Log{"move a 1 null", "move a 1 null"}));
    EXPECT_TRUE(w.window->Drain().empty());

    // Each of the six keys, left and right, does the same.
    w.log.clear();
    // With the left shift key above, these make the six. Only presses are sent, so one move per
    // key gives five lines.
    for (int32_t code : {UIKitKey::kShiftRight, UIKitKey::kControlLeft, UIKitKey::kControlRight,
                         UIKitKey::kOptionLeft, UIKitKey::kOptionRight})
        w.Key(true, code);
    EXPECT_EQ(w.log.size(), 5u);
    EXPECT_TRUE(w.window->Drain().empty());
}

TEST(UIKitWindow, PositionsAreScaledAndTruncatedButtonsConverted)
{
    ModifierScope modifiers;
    KitFixture w(2.0f);
    UIKitMouseEvent e;
    // Cut to 21 and, below, 40.6 to 40; rounding would give 41. The position is scaled first and
    // cut afterwards: cutting 10.7 first would give 20.
    e.x = 10.7f; // 21.4 pixels
    e.y = 20.3f; // 40.6 pixels
    e.button = kKitButtonRight;
    // Command is 8 and shift is 1, which gives the m9 in the log.
    e.modifiers = kKitModCommand | kKitModShift;
    w.backend->InjectMouse(UIHeadlessBackend::KitMouse::kDown, e);
    w.backend->InjectMouse(UIHeadlessBackend::KitMouse::kUp, e);
    // The platform's click count passes through.
    e.clicks = 2;
    w.backend->InjectMouse(UIHeadlessBackend::KitMouse::kDown, e);
    // The window limits the right button to 2.
    EXPECT_EQ(w.log, (Log{"down a 21,40 b2 c1 m9", "up a 21,40", "down a 21,40 b2 c2 m9"}));
}

TEST(UIKitWindow, WheelGoesToTheWheelHandlerUntilATrackpadIsSeen)
{
    ModifierScope modifiers;
    // The mode is static and so shared by all windows; -1 means undecided. It is set here so that
    // earlier tests have no influence, and reset at the end for later ones.
    CustomVisageApplicationWindow::SetTrackpadMode(-1);
    KitFixture w;
    UIKitWheelEvent e;
    e.x = 10, e.y = 10;
    e.dy = 0.4f;
    e.modifiers = kKitModShift;
    w.backend->InjectWheel(e);
    // Whole wheel steps, even with a horizontal delta, decide nothing.
    e.dx = 1.0f;
    w.backend->InjectWheel(e);
    EXPECT_EQ(CustomVisageApplicationWindow::TrackpadMode(), -1);
    EXPECT_EQ(w.log, (Log{"wheel 10,10 0.400000 m1", "wheel 10,10 0.400000 m1"}));

    // The first precise horizontal delta switches for good; fractions are
    // kept until they add up to a step.
    w.log.clear();
    e.precise = true;
    // Traced over three events: y adds up as 0.4, 0.8, 1.2, so the third gives one step and leaves
    // 0.2. x gets 0.5 once, never reaches a step and stays at 0.5.
    e.dx = 0.5f;
    e.dy = 0.4f;
    w.backend->InjectWheel(e);
    EXPECT_EQ(CustomVisageApplicationWindow::TrackpadMode(), 1);
    e.dx = 0.0f;
    w.backend->InjectWheel(e);
    w.backend->InjectWheel(e);
    EXPECT_EQ(w.log, (Log{"trackpad 0 0 m1", "trackpad 0 0 m1", "trackpad 0 1 m1"}));
    // Compared with a tolerance because 0.4f has no exact binary value and the sum carries the
    // error.
    EXPECT_NEAR(w.Kit()->WheelRemainderY(), 0.2f, 1e-5f);
    EXPECT_NEAR(w.Kit()->WheelRemainderX(), 0.5f, 1e-5f);
    // After the switch even a wheel event that is not precise goes to the trackpad handler. It
    // adds to the same remainder: 0.2 + 0.4 = 0.6, still no step.
    e.precise = false;
    w.backend->InjectWheel(e);
    EXPECT_EQ(w.log.back(), "trackpad 0 0 m1");
    CustomVisageApplicationWindow::SetTrackpadMode(-1);
}

TEST(UIKitWindow, FocusCloseRequestResizeAndDecoration)
{
    KitFixture w;
    EXPECT_FALSE(w.Kit()->HasFocus());
    w.backend->InjectFocus(true);
    EXPECT_TRUE(w.Kit()->HasFocus());
    EXPECT_TRUE(w.window->IsActive());
    w.backend->InjectFocus(false);
    EXPECT_FALSE(w.window->IsActive());

    // The request only posts a message. RecordingWindow holds it back, so the window stays usable
    // for the checks below.
    w.backend->InjectCloseRequest();
    const std::vector<PMessage> messages = w.window->Drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, kQuitRequestMessage);

    // Sizes are rounded to the nearest pixel, 150.6 to 151, unlike mouse positions, which are cut.
    w.Kit()->resized(300.4f, 150.6f);
    EXPECT_EQ(w.window->BufferWindow()->width, 300);
    EXPECT_EQ(w.window->BufferWindow()->height, 151);

    EXPECT_EQ(CustomVisageApplicationWindow::DecorationFor(1, 0), 1);
    EXPECT_EQ(CustomVisageApplicationWindow::DecorationFor(1, 0x10), 0);
    EXPECT_EQ(CustomVisageApplicationWindow::DecorationFor(1, 0x20), 0);
    // With 4 as the first argument the result is 2 even with the 0x10 flag that gives 0 for 1.
    EXPECT_EQ(CustomVisageApplicationWindow::DecorationFor(4, 0x10), 2);
    // The fixture's window is made with 1 and 0, the same pair as in the first of these checks.
    EXPECT_EQ(w.Kit()->Decoration(), 1);
}

TEST(UIKitWindow, TwoDroppedFilesArePostedInOrderWhenNothingTakesThem)
{
    ModifierScope modifiers;
    KitFixture w;
    // The drag visits the points in order; true ends it with a drop at the last one, false makes
    // it leave the window. Both points lie below y = 50, so only the root is under them.
    w.backend->InjectFileDrag({"/tmp/one.wav", "/tmp/two words.mid"},
                              {PPoint(20, 70), PPoint(30, 80)}, true);
    // Below both elements: nothing accepts, nothing handles.
    EXPECT_TRUE(w.a->dropped.empty());
    const std::vector<PMessage> messages = w.window->Drain();
    ASSERT_EQ(messages.size(), 1u);
    const PMessage& m = messages[0];
    EXPECT_EQ(m.what, kFileDropMessage);
    ASSERT_EQ(m.CountNames("file"), 2);
    EXPECT_STREQ(m.FindString("file", 0), "/tmp/one.wav");
    EXPECT_STREQ(m.FindString("file", 1), "/tmp/two words.mid");
    PPoint p;
    // The drop point is the last position of the drag, not the one where it entered.
    ASSERT_EQ(m.FindPoint("drop_point", &p), 0);
    EXPECT_EQ(p.x, 30.0f);
    EXPECT_EQ(p.y, 80.0f);
    // The drag message is emptied after the drop.
    EXPECT_EQ(w.window->DragMessage()->what, 0u);
    EXPECT_EQ(w.window->DragMessage()->CountItems(), 0);
}

TEST(UIKitWindow, DroppedFilesGoToAnElementThatAcceptsThem)
{
    ModifierScope modifiers;
    KitFixture w;
    w.b->Accept(kFileDropMessage);
    w.backend->InjectFileDrag({"/tmp/x.sf2"}, {PPoint(150, 20)}, true);
    ASSERT_EQ(w.b->dropped.size(), 1u);
    EXPECT_STREQ(w.b->dropped[0].FindString("file"), "/tmp/x.sf2");
    // Given in window coordinates: b starts at x = 100, so a position relative to the element
    // would be 50.
    EXPECT_EQ(w.b->dropped[0].FindPoint("drop_point").x, 150.0f);
    // A drop that an element took is not posted to the window as well.
    EXPECT_TRUE(w.window->Drain().empty());
}

TEST(UIKitWindow, LeavingDuringADragReportsTheMouseOutside)
{
    ModifierScope modifiers;
    KitFixture w;
    w.backend->InjectFileDrag({"/tmp/one.wav"}, {PPoint(10, 10), PPoint(20, 10)}, false);
    // Entered and moved with the drag message, then exited with none.
    EXPECT_EQ(w.log, (Log{"move a 2 _DRP", "move a 1 _DRP", "move a 3 null"}));
    // The drag message is emptied on leaving too, not just after a drop.
    EXPECT_EQ(w.window->DragMessage()->what, 0u);
    EXPECT_TRUE(w.window->Drain().empty());
}

TEST(UIKitWindow, AMessageDraggedBetweenWindowsArrivesAsACopy)
{
    ModifierScope modifiers;
    KitFixture source;
    KitFixture target;
    target.a->Accept(kNote);

    PMessage note(kNote);
    note.AddInt32("pitch", 60);
    note.AddString("name", "C4");
    // Runs while the press is being handled. The note is captured by reference, so it must outlive
    // the press.
    source.a->onDown = [&] { source.window->Drag(&note, nullptr, PPoint(), nullptr, nullptr); };
    UIKitMouseEvent e;
    e.x = 10, e.y = 10, e.button = kKitButtonLeft;
    source.backend->InjectMouse(UIHeadlessBackend::KitMouse::kDown, e);

    // The press armed the drag and the kit started it with the path of the
    // window's own copy.
    const std::vector<std::string> drags = source.backend->NativeDrags();
    ASSERT_EQ(drags.size(), 1u);
    EXPECT_EQ(drags[0], UIMessageDragPath(source.window->OutgoingDragMessage()).String());
    // Searching backwards from position 0 can only match at the start, so this is a prefix test.
    // The hexadecimal digits follow from index 3, and the 9 below is the length of ".pmessage".
    EXPECT_EQ(drags[0].rfind("/0x", 0), 0u);
    EXPECT_NE(drags[0].find_first_of("ABCDEF0123456789", 3), std::string::npos);
    EXPECT_EQ(drags[0].substr(drags[0].size() - 9), ".pmessage");
    EXPECT_TRUE(source.Kit()->isDragDropSource());
    // Changes only the caller's message. The target must not see this field, which shows that it
    // reads the copy the window made when the drag began.
    note.AddInt32("changed after the drag began", 1);

    target.backend->InjectFileDrag({drags[0]}, {PPoint(40, 20)}, true);
    ASSERT_EQ(target.a->dropped.size(), 1u);
    const PMessage& got = target.a->dropped[0];
    // The path arrives as a dropped file, but the element gets the message it names, with that
    // message's own code.
    EXPECT_EQ(got.what, kNote);
    EXPECT_EQ(got.FindInt32("pitch"), 60);
    EXPECT_STREQ(got.FindString("name"), "C4");
    EXPECT_EQ(got.CountNames("changed after the drag began"), 0);
    EXPECT_EQ(got.FindPoint("drop_point").x, 40.0f);

    // The end of the native drag clears the flag, so the next click does
    // not drag again.
    EXPECT_TRUE(source.backend->IsNativeDragOpen());
    source.backend->EndNativeDrag();
    EXPECT_FALSE(source.Kit()->isDragDropSource());
    // With the hook still set, the press would start a second drag and the count would be 2.
    source.a->onDown = nullptr;
    source.backend->InjectMouse(UIHeadlessBackend::KitMouse::kDown, e);
    EXPECT_EQ(source.backend->NativeDrags().size(), 1u);

    // Dropped on its own window too.
    source.a->Accept(kNote);
    // The path still resolves after the native drag has ended, because the window keeps its
    // outgoing message.
    source.backend->InjectFileDrag({drags[0]}, {PPoint(30, 30)}, true);
    ASSERT_EQ(source.a->dropped.size(), 1u);
    EXPECT_EQ(source.a->dropped[0].FindInt32("pitch"), 60);
}

TEST(UIKitWindow, MessagePathsThatNameNoDraggingWindowAreRefused)
{
    ModifierScope modifiers;
    KitFixture w;
    w.a->Accept(kNote);
    w.a->Accept(0);
    // A live message with a well-formed path. It is refused because no window has it as its
    // outgoing message; being a readable address is not enough.
    PMessage stray(kNote);
    stray.AddInt32("pitch", 1);
    std::string gone;
    {
        // The inner block deletes this window at its end, so only the text of the path survives.
        KitFixture closed;
        PMessage m(kNote);
        closed.window->Drag(&m, nullptr, PPoint(), nullptr, nullptr);
        gone = UIMessageDragPath(closed.window->OutgoingDragMessage()).String();
    }
    const std::string paths[] = {
        UIMessageDragPath(&stray).String(), // a message, but no window's outgoing one
        gone,                               // its window is deleted
        "/0x0.pmessage",                    // no number
        "/0xZZ.pmessage",                   // not hexadecimal
        "/0xFFFFFFFFFFFFFFFFFF.pmessage",   // more digits than an address
        "0x.pmessage",
    };
    for (const std::string& path : paths)
    {
        SCOPED_TRACE(path);
        w.log.clear();
        // Two points, so that an enter and a move can both be logged before the drop.
        w.backend->InjectFileDrag({path}, {PPoint(10, 10), PPoint(12, 10)}, true);
        EXPECT_TRUE(w.a->dropped.empty());
        // Counts as no drag: the moves carry nothing.
        for (const std::string& line : w.log)
            EXPECT_EQ(line.substr(line.size() - 4), "null") << line;
        // A refused path is not posted as a file drop either.
        EXPECT_TRUE(w.window->Drain().empty());
    }
    // A message path is no file path, also when it is refused.
    EXPECT_TRUE(UIIsMessageDragPath("0xAB.pmessage"));
    // The leading slash is optional, but "0x" must come right after it or at the very start, and
    // the ending must be complete.
    EXPECT_FALSE(UIIsMessageDragPath("/tmp/0xAB.pmessage"));
    EXPECT_FALSE(UIIsMessageDragPath("/0xAB.pmessag"));
    EXPECT_EQ(UIParseMessageDragPath("/0x1aB.pmessage"), 0x1ABu);
    // Reading stops at the first character that is not a hexadecimal digit, so 12G4 gives 0x12.
    // Both letter cases count as digits, as the line above shows.
    EXPECT_EQ(UIParseMessageDragPath("0x12G4.pmessage"), 0x12u);
}

TEST(UIKitWindow, FileDragOutAndItsEmptyCases)
{
    KitFixture w;
    // Has the code of a file drop but no "file" entry, so there is no path to offer and no drag
    // starts.
    PMessage noFile(kFileDropMessage);
    w.window->Drag(&noFile, nullptr, PPoint(), nullptr, nullptr);
    EXPECT_FALSE(w.Kit()->isDragDropSource());
    w.window->Drag(nullptr, nullptr, PPoint(), nullptr, nullptr);
    EXPECT_FALSE(w.Kit()->isDragDropSource());

    PMessage file(kFileDropMessage);
    file.AddString("file", "/tmp/a.mid");
    file.AddString("file", "/tmp/b.mid");
    // Off the main thread nothing happens.
    std::thread other([&] { w.window->Drag(&file, nullptr, PPoint(), nullptr, nullptr); });
    // Joined before the check, so the call has finished. The same message does start a drag from
    // the test's own thread below, so the thread is the only difference.
    other.join();
    EXPECT_FALSE(w.Kit()->isDragDropSource());
    w.window->Drag(&file, nullptr, PPoint(), nullptr, nullptr);
    EXPECT_TRUE(w.Kit()->isDragDropSource());
    // Only the first of the two files is offered to the platform.
    EXPECT_STREQ(w.Kit()->startDragDropSource().String(), "/tmp/a.mid");
    // Without a native drag the base backend ends it at once.
    UIPlatformBackend& base = *w.backend;
    // The qualified name bypasses the headless override and runs the base class version.
    base.UIPlatformBackend::BeginFileDrag(w.Kit(), "/tmp/a.mid");
    EXPECT_FALSE(w.Kit()->isDragDropSource());
}

TEST(UIKitWindow, TheDragImageHasItsCornersCut)
{
    KitFixture w;
    PBufferWindow image(PRect(0, 0, 10, 8), 4);
    ASSERT_NE(image.pixels, nullptr);
    for (int y = 0; y < 8; y++)
        for (int x = 0; x < 10; x++)
            image.SetPixel(x, y, 0xFF336699);
    PMessage note(kNote);
    w.window->Drag(&note, &image, PPoint(), nullptr, nullptr);
    const UIKitDragImage drag = CustomVisageApplicationWindow::DragImage();
    ASSERT_EQ(drag.width, 10);
    ASSERT_EQ(drag.height, 8);
    // Pixels are stored row by row, ten to a row, with alpha in the top byte: (5, 4) is index 45.
    auto alpha = [&](int x, int y) { return drag.pixels[size_t(y * 10 + x)] >> 24; };
    // The outermost corner pixels are outside the circles, the middle is
    // untouched, and the image itself was cut in place.
    for (auto [x, y] : {std::pair{0, 0}, {9, 0}, {0, 7}, {9, 7}})
    {
        EXPECT_EQ(alpha(x, y), 0u) << x << "," << y;
        EXPECT_EQ(image.GetPixel(x, y) >> 24, 0u);
    }
    EXPECT_EQ(alpha(5, 4), 255u);
    // At full alpha, premultiplying leaves the colour as it was.
    EXPECT_EQ(drag.pixels[size_t(4 * 10 + 5)], 0xFF336699u);
    // The middles of the top and left edges stay opaque, so only the corners are cut and not a
    // whole border.
    EXPECT_EQ(alpha(5, 0), 255u);
    EXPECT_EQ(alpha(0, 4), 255u);
    // A pixel on the circle's edge keeps part of its alpha; premultiplied.
    const uint32_t edge = drag.pixels[size_t(0 * 10 + 1)];
    EXPECT_GT(edge >> 24, 0u);
    EXPECT_LT(edge >> 24, 255u);
    // Blue starts at 0x99, or 153. Once multiplied by alpha / 255 it cannot exceed alpha: at an
    // alpha of 100 it would be 60.
    EXPECT_LE(edge & 0xFF, edge >> 24);
}
