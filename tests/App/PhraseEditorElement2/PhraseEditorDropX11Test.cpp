// A MIDI file written by our writer and dragged through our XDND source over
// the live gallery window (another process) reaches the phrase editor's
// midi_file_dropped_callback with its path byte for byte.
#include "MIDI.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIKitWindow.h"
#include "UIWindowVisage.h"
#include "UIX11Dnd.h"
#include "midifile.h"

#include "TestSupport.h"
#include "X11TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cstring>
#include <string>

extern char** environ;

namespace
{

// Writes the track's events for savemidi. The first argument is the time since the previous event,
// so each note lasts 96 ticks and the second begins as the first ends.
int TwoNotes(int, void*)
{
    char on[2] = {60, 100};
    char off[2] = {60, 0};
    mf_write_midi_event(0, 0x90, 0, on, 2);
    mf_write_midi_event(96, 0x80, 0, off, 2);
    on[0] = off[0] = 64;
    mf_write_midi_event(0, 0x90, 0, on, 2);
    mf_write_midi_event(96, 0x80, 0, off, 2);
    return 0;
}

std::string Hex(const std::string& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    // The loop variable must be unsigned: as a signed char, 0xe9 would be negative and index
    // before the table. Here it gives 14 and 9, so "e9".
    for (unsigned char c : bytes)
    {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// The gallery showing one scene live, its standard output read through a pipe.
class Gallery
{
public:
    // If the pipe or the start fails, m_pid stays or becomes -1 and Running() is false, which the
    // test must check before going on.
    explicit Gallery(const char* scene)
    {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The child writes its standard output into the pipe and closes the reading end it
        // inherited.
        posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        char* argv[] = {const_cast<char*>(CANTIVO_PE_GALLERY), const_cast<char*>("--x11"),
                        const_cast<char*>(scene), nullptr};
        if (posix_spawn(&m_pid, CANTIVO_PE_GALLERY, &actions, nullptr, argv, environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        m_out = fds[0];
        // Reading must not block, because Output() is polled while the test waits.
        fcntl(m_out, F_SETFL, fcntl(m_out, F_GETFL) | O_NONBLOCK);
    }
    ~Gallery()
    {
        // The check matters beyond tidiness: kill with -1 would signal every process the user may
        // signal. The wait afterwards leaves no zombie behind.
        if (m_pid > 0)
        {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
        if (m_out >= 0)
            close(m_out);
    }
    bool Running() const { return m_pid > 0; }
    // What the gallery wrote so far.
    const std::string& Output()
    {
        char buffer[4096];
        ssize_t n;
        // Stops when the pipe is empty for now as well as at its end, so text gathers over
        // repeated calls.
        while (m_out >= 0 && (n = read(m_out, buffer, sizeof(buffer))) > 0)
            m_text.append(buffer, size_t(n));
        return m_text;
    }

private:
    pid_t m_pid = -1;
    int m_out = -1;
    std::string m_text;
};

// The top-level window named title, or 0.
Window FindWindowNamed(Display* display, Window under, const char* title)
{
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, under, &root, &parent, &children, &count) == 0)
        return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; i++)
    {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) != 0 && name != nullptr)
        {
            if (std::strcmp(name, title) == 0)
                found = children[i];
            XFree(name);
        }
        if (found == 0)
            found = FindWindowNamed(display, children[i], title);
    }
    if (children != nullptr)
        XFree(children);
    return found;
}

TEST(PhraseEditorDropX11, AMidiFileDroppedOnTheGalleryReachesTheCallbackByteForByte)
{
    CANTIVO_REQUIRE_DISPLAY();
    ASSERT_NE(UIX11Display::Default(), nullptr);
    Display* ours = UIX11Display::Default()->Display();

    // A name with a space, a percent sign and a byte that is no UTF-8.
    cantivo_test::TempDir dir;
    const std::string path = dir.Path() + "/drop me %41 \xe9.mid";
    ASSERT_EQ(savemidi(path.c_str(), 0, 1, 120, TwoNotes, nullptr, nullptr, "Drop", "", 4, 4, 0,
                       nullptr),
              0);
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "MThd");

    Gallery gallery("melody-editor");
    ASSERT_TRUE(gallery.Running());
    x11test::TestConnection input;
    Window shown = 0;
    ASSERT_TRUE(x11test::PumpUntil(
        [&] {
            shown = FindWindowNamed(input.display, input.Root(), "melody-editor");
            return shown != 0;
        },
        20000000))
        << "the gallery's window did not appear";
    x11test::PumpFor(300000); // mapped and XdndAware

    // Our drag source: a window of a headless kit window, away from the
    // gallery's, pressed so that the drag takes over the implicit grab.
    auto* backend = new UIHeadlessBackend;
    auto* window = new UIWindowVisage(PRect(0, 0, 120, 80), "source", "Source", 1, 0, nullptr,
                                      nullptr, backend);
    window->SetRootElement(new UIElement(VERTICAL, nullptr, 1.0f, 1.0f), false, true, false);
    window->OpenWindow();
    backend->Pump();
    XSetWindowAttributes attributes{};
    // The window manager leaves such a window alone, so it stays at 1300, 900 and the press at
    // 1310, 910 lands inside it.
    attributes.override_redirect = True;
    const Window source = XCreateWindow(ours, DefaultRootWindow(ours), 1300, 900, 120, 80, 0,
                                        CopyFromParent, InputOutput, CopyFromParent,
                                        CWOverrideRedirect, &attributes);
    XSelectInput(ours, source, ButtonPressMask | ButtonReleaseMask | PointerMotionMask);
    XMapWindow(ours, source);
    // The press comes from another connection, so the server must have handled the mapping first.
    XSync(ours, False);
    UIX11Dnd::AttachWindow(source, window->KitWindow());

    input.MoveTo(1310, 910);
    input.Button(1, true);
    x11test::PumpFor(30000);
    window->KitWindow()->StartDragging(path.c_str());
    ASSERT_TRUE(UIX11Dnd::StartDrag(window->KitWindow(), source, path.c_str()));

    // Over the phrase editor, a few steps, then the release drops.
    int x = 0, y = 0;
    // Turns a point inside the gallery's window into screen coordinates, which the pointer moves
    // need.
    ASSERT_TRUE(input.ToRoot(shown, 400, 200, &x, &y));
    for (int step = 0; step < 4; step++)
    {
        input.MoveTo(x + step * 10, y);
        x11test::PumpFor(50000);
    }
    input.Button(1, false);
    const std::string want = "dropped " + Hex(path) + "\n";
    // Waits for any drop line and compares the path afterwards, so a wrong path fails at once with
    // the output shown instead of running into the timeout.
    const bool arrived = x11test::PumpUntil(
        [&] { return gallery.Output().find("dropped ") != std::string::npos; }, 10000000);
    EXPECT_TRUE(arrived) << gallery.Output();
    EXPECT_NE(gallery.Output().find(want), std::string::npos) << gallery.Output();
    EXPECT_FALSE(UIX11Dnd::IsDragging());

    // The source window is detached while both it and the kit window still exist, then destroyed,
    // and the kit window goes last.
    UIX11Dnd::DetachWindow(source);
    XDestroyWindow(ours, source);
    XSync(ours, False);
    delete window;
}

} // namespace
