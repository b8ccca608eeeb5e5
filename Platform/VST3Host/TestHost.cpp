// cantivo-testhost: a small VST3 host that loads a bundle the way Linux hosts
// do and drives it through a host's sequence of calls, printing what it sees.
// It exits 0 only when every call gave the expected result; any unexpected
// result code, reference count or layout of the answers exits 1, a module it
// cannot load or must refuse exits 2.
//
// Usage: cantivo-testhost [options] <bundle.vst3 | module.so>
//   --blocks N          process N blocks of 128 frames (default 16)
//   --loop A:B          loop the transport between quarters A and B
//   --samples-run-on    the sample position runs on through loop restarts
//   --stop-at N         stop the transport at block N
//   --host-notes        send notes, poly pressure and system exclusive input
//   --param ID=V@B[:O]  change parameter ID to V in block B at offset O
//   --state-file F      load the state from F when it exists; save it to F
//                       at the end, unless F could not be read or loaded
//   --view              create the editor view, attach it, remove it
//   --key K@N           press key K through the attached view before block N
//                       (K: a character such as G, or Space, Return, Escape,
//                       Delete, Backspace, Tab, Left, Right, Up, Down; with
//                       Shift+, Ctrl+, Alt+ or Meta+ in front); needs --view
//   --play-length B     play the transport for B blocks (default: until the
//                       notes have ended, at most 64 bars)
//   --smf FILE          write the notes received while playing as a Standard
//                       MIDI File (format 0, 480 ticks per quarter)
//   --x11               open the view in a real X11 window of our own (1000 x
//                       600) pumped by our run loop, as Linux hosts do, and
//                       check from outside: the plug-in's child is mapped in
//                       it at getSize's size, follows resizes, and is gone
//                       after removed
//   --size WxH          the --x11 window's size
//   --resize WxH@N      after loop turn N resize our window, then onSize
//   --reopen            remove the view and attach it again (same size)
//   --destroy-parent-first  destroy our window before removed
//   --shot FILE@N       a PNG of our window after loop turn N
//   --two-views PREFIX  with --x11, a second instance as well: both views open
//                       at once, each in a window of its own (PREFIX-1.png,
//                       PREFIX-2.png); then the first closes and the second,
//                       resized by 40x30, is shot alone (PREFIX-alone.png)
//   --ui-script FILE    with --x11, once the view is attached and settled,
//                       run FILE's steps, one a line, between loop turns:
//                         xdotool ARGS...  run xdotool (our loop turns while
//                                          it runs); %VIEW, %HOST, %W and %H
//                                          (the child's id, our window's id,
//                                          the child's size; %W-8 and the
//                                          like allowed) are replaced
//                         wait MS          turn the loop for MS milliseconds
//                         idle             turn until a turn finds nothing
//                                          to read (at most 10 s)
//                         shot FILE        a PNG of our window
//                         shot FILE like EARLIER  the same once our window
//                                          looks as at the earlier shot
//                                          (the loop turns meanwhile, at
//                                          most 10 s; then as it is)
//                         state FILE       the plug-in's getState into FILE
//                         play BLOCKS      process BLOCKS blocks with the
//                                          transport playing
//                         stop             process one block with the
//                                          transport stopped
//                         removed          the view removed (once; later
//                                          steps run without it)
//                         modal xdotool ARGS...   a step that opens a window
//                           ...            of the plug-in's own (a menu, a
//                         end              file panel, a dialog): the lines up
//                                          to "end" run on a thread of their
//                                          own, which sees the screen through
//                                          a connection of its own, while our
//                                          thread turns the loop (the
//                                          plug-in's windows run from it; one
//                                          that held our thread in a loop of
//                                          its own fails "turning"):
//                           await          wait (at most 10 s) for a window
//                                          that was not shown at "modal"
//                                          and is not %MODAL already to
//                                          show (the topmost such, e.g. a
//                                          question over a panel); it is
//                                          %MODAL from then
//                           gone           wait (at most 10 s) until %MODAL
//                                          is no longer shown
//                           turning        wait (at most 10 s) until our
//                                          loop has turned meanwhile: our own
//                                          50 ms timer fired 10 times, never
//                                          more than 1 s after the firing
//                                          before, and the small window it
//                                          redraws (bottom-right of the
//                                          screen) was seen redrawn
//                           shot FILE      the screen under our window, with
//                                          what shows over it, once it has
//                                          stopped changing
//                           modalshot FILE the same of %MODAL
//                           xdotool ARGS   as above (also %MODAL)
//                           removed        the view removed from this
//                                          thread (the plug-in finishes it
//                                          on our thread's next turns)
//                           removed other  the same of --other-view's view
//                           shows          fails unless %MODAL still shows
//                         our thread turns the loop until those steps end
//                       blank lines and lines starting with # are skipped;
//                       a failing step is a failure and the script goes on
//   --other-view        with --ui-script, a second instance's view opens in
//                       a window of its own before the steps (closed after
//                       them, unless a step removed it)
//   --close-loop N      with --x11, N runs on one view, each: attach, the
//                       preview (Space; G first), then the host's order
//                       of the run (in turn: play and stop, then removed at
//                       once; removed while the host plays; removed while
//                       the preview plays), then removed; "close-loop: run
//                       I ORDER" after each (a driver bounds each run)
//   --quit-attached     with --close-loop, the host ends after the last run
//                       without removed: the view is released attached
//   --random-host SEED  after the blocks, a random host sequence drawn from
//                       SEED (start, stop, locate, loop, tempo, block sizes,
//                       state save and load, bypass, view close and open,
//                       keys); without --view, --x11 and the main job
//   --host-order PREFIX with --x11, after the run above: the order of calls
//                       of a real Linux host. It sets up again for blocks of
//                       --host-block frames (setActive off and on), reads and
//                       writes the state on a thread of its own, processes
//                       on an audio thread of its own (the transport stopped,
//                       120 BPM 4/4), opens the view late, then changes to
//                       --host-tempo and --host-signature. Each --host-step
//                       that changes the state is followed by: the state
//                       into PREFIX-N.state (N from 1), the transport plays
//                       from quarter 0 until the notes have ended, the notes
//                       printed as "note step=N tick=.. ..." (480 ticks per
//                       quarter), the state again into PREFIX-N.played.state
//   --host-step STEP    K (a key as for --key, without @), point@X,Y (the
//                       pointer to the view's point) or click@X,Y
//   --host-block N      the host's block size (default 1024)
//   --host-tempo BPM    the tempo once the view is open (default 120)
//   --host-time-first   the session's tempo and signature from the first
//                       block on, as in a project set up before the plug-in
//                       was added, instead of a change after the view opened
//   --host-signature N/D  the signature once the view is open (default 4/4)
//   --verbose           list every parameter (else one summary line)
//   --unload-check      run everything twice, each time unloading the module
//                       with dlclose and checking that it left the process;
//                       in the ASan build the leak check runs after the last
//                       unload, so whatever the module still held is lost
//
// With --key, --play-length or --smf the run is the main job: the view is
// attached before the first block and the transport stands still for the
// --blocks blocks, in which the keys are pressed; once the plug-in has
// settled the transport plays from quarter 0 and every note the plug-in sends
// is printed as "note tick=.. length=.. channel=.. pitch=.. velocity=.."
// (ticks of 480 per quarter from the start of the transport). A state file
// that exists is loaded before the first block, as a host opens a project;
// without the main job it is loaded after the blocks, in the state round
// trip. Bytes after the plug-in's own state in the file are left unread.
//
// Every run checks the pairing of the plug-in's notes: a note-off without
// its note-on, a note-on of a key already sounding and a note-on never
// ended fail (notes still sounding at the end are given a stopped transport
// first, their events printed as "tail-event"); "pairing: notes=N
// unpaired=M" sums it up.
#include "CantivoViewProbe.h"
#include "HostWindow.h"
#include "VST3ABI.h"

#include <dirent.h>
#include <dlfcn.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>
#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace vst3;

namespace
{

constexpr int kBlockFrames = 128;
constexpr double kSampleRate = 48000.0;
constexpr double kTempo = 120.0;
constexpr double kSamplesPerQuarter = kSampleRate * 60.0 / kTempo;
// Ticks per quarter of the notes printed and of the Standard MIDI File.
constexpr int kTicksPerQuarter = 480;
constexpr double kSamplesPerTick = kSamplesPerQuarter / kTicksPerQuarter;

int g_failures = 0;

const char* ResultName(tresult r)
{
    switch (r)
    {
    case kNoInterface:
        return "kNoInterface";
    case kResultOk:
        return "kResultOk";
    case kResultFalse:
        return "kResultFalse";
    case kInvalidArgument:
        return "kInvalidArgument";
    case kNotImplemented:
        return "kNotImplemented";
    case kInternalError:
        return "kInternalError";
    case kNotInitialized:
        return "kNotInitialized";
    case kOutOfMemory:
        return "kOutOfMemory";
    default:
        return "unknown";
    }
}

void Fail(const std::string& what)
{
    std::printf("FAIL: %s\n", what.c_str());
    std::fflush(stdout);
    ++g_failures;
}

// Checks a call's result against the one a correct plug-in gives.
bool ExpectResult(tresult got, tresult want, const char* call)
{
    if (got == want)
        return true;
    Fail(std::string(call) + " gave " + ResultName(got) + " (" + std::to_string(got) +
         "), expected " + ResultName(want));
    return false;
}

// For bad input: anything but success is a clear answer.
bool ExpectRefused(tresult got, const char* call)
{
    if (got != kResultOk)
    {
        std::printf("refused: %s -> %s\n", call, ResultName(got));
        return true;
    }
    Fail(std::string(call) + " accepted bad input");
    return false;
}

// The threads of this process; the host runs on its main thread alone.
int CountThreads()
{
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr)
        return -1;
    int count = 0;
    while (const dirent* entry = readdir(tasks))
        if (entry->d_name[0] != '.')
            count++;
    closedir(tasks);
    return count;
}

// The threads the process runs without the module: the main thread, and
// under the thread sanitizer its runtime's own background thread, which it
// starts with the first thread the process makes.
int g_baseThreads = 1;

// A joined thread can stay listed in /proc/self/task for a moment after
// pthread_join returns (its exit wakes the joiner before the kernel reaps
// it): counted then, it made about one run in 160 fail its thread check.
// Each wait is bounded; a thread that stays is reported by the caller.
bool WaitForThreadCount(int count)
{
    for (int i = 0; i < 2000 && CountThreads() != count; ++i)
        usleep(1000);
    return CountThreads() == count;
}

void NoteBaseThreads()
{
    pid_t tid = 0;
    std::thread([&tid] { tid = static_cast<pid_t>(syscall(SYS_gettid)); }).join();
    const std::string entry = "/proc/self/task/" + std::to_string(tid);
    for (int i = 0; i < 2000 && access(entry.c_str(), F_OK) == 0; ++i)
        usleep(1000);
    g_baseThreads = CountThreads();
}


bool Expect(bool ok, const std::string& what)
{
    if (!ok)
        Fail(what);
    return ok;
}

std::string Utf8(const char16_t* text, int maxChars)
{
    std::string out;
    for (int i = 0; i < maxChars && text[i] != 0; ++i)
    {
        uint32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < maxChars && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000)
        {
            c = 0x10000 + ((c - 0xD800) << 10) + (static_cast<uint32_t>(text[i + 1]) - 0xDC00);
            ++i;
        }
        if (c < 0x80)
            out += static_cast<char>(c);
        else if (c < 0x800)
        {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else if (c < 0x10000)
        {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// A fixed-size text field, which need not be terminated.
std::string Text(const char* field, size_t size)
{
    return std::string(field, strnlen(field, size));
}

std::string Hex(const void* data, size_t size)
{
    static const char* digits = "0123456789ABCDEF";
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::string out;
    for (size_t i = 0; i < size; ++i)
    {
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

// ---- Host objects ----
// Reference counted like any VST3 object but owned by the host: the count
// starts at 1 and must be back at 1 when the plug-in has let go.
template <class Interface> class HostObject : public Interface
{
public:
    explicit HostObject(const Uid& iid) : m_iid(iid) {}
    virtual ~HostObject() = default;

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (UidEqual(iid, kFUnknownIID.bytes) || UidEqual(iid, m_iid.bytes))
        {
            addRef();
            *obj = static_cast<Interface*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++m_refs; }
    uint32 release() override
    {
        if (m_refs == 0)
        {
            Fail("release of a host object nobody holds");
            return 0;
        }
        return --m_refs;
    }
    uint32 RefCount() const { return m_refs; }

private:
    Uid m_iid;
    std::atomic<uint32> m_refs{1};
};

class HostContext : public HostObject<FUnknown>
{
public:
    HostContext() : HostObject<FUnknown>(kFUnknownIID) {}
};

class ComponentHandler : public HostObject<IComponentHandler>
{
public:
    ComponentHandler() : HostObject<IComponentHandler>(kIComponentHandlerIID) {}
    tresult beginEdit(ParamID id) override
    {
        std::printf("handler: beginEdit 0x%X\n", id);
        return kResultOk;
    }
    tresult performEdit(ParamID id, ParamValue value) override
    {
        std::printf("handler: performEdit 0x%X %.6f\n", id, value);
        return kResultOk;
    }
    tresult endEdit(ParamID id) override
    {
        std::printf("handler: endEdit 0x%X\n", id);
        return kResultOk;
    }
    tresult restartComponent(int32 flags) override
    {
        std::printf("handler: restartComponent 0x%X\n", static_cast<unsigned>(flags));
        return kResultOk;
    }
};

// A stream over memory, as hosts hand the plug-in for its state.
class MemoryStream : public HostObject<IBStream>
{
public:
    MemoryStream() : HostObject<IBStream>(kIBStreamIID) {}
    explicit MemoryStream(std::vector<uint8_t> bytes)
        : HostObject<IBStream>(kIBStreamIID), m_bytes(std::move(bytes))
    {
    }

    tresult read(void* buffer, int32 numBytes, int32* numBytesRead) override
    {
        if (numBytesRead)
            *numBytesRead = 0;
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        const int64 left = static_cast<int64>(m_bytes.size()) - m_pos;
        const int32 n = static_cast<int32>(left < numBytes ? (left > 0 ? left : 0) : numBytes);
        if (n > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<size_t>(n));
        m_pos += n;
        if (numBytesRead)
            *numBytesRead = n;
        return kResultOk;
    }
    tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) override
    {
        if (numBytesWritten)
            *numBytesWritten = 0;
        if (numBytes < 0 || (buffer == nullptr && numBytes > 0))
            return kInvalidArgument;
        const size_t end = static_cast<size_t>(m_pos) + static_cast<size_t>(numBytes);
        if (end > m_bytes.size())
            m_bytes.resize(end);
        if (numBytes > 0)
            std::memcpy(m_bytes.data() + m_pos, buffer, static_cast<size_t>(numBytes));
        m_pos += numBytes;
        if (numBytesWritten)
            *numBytesWritten = numBytes;
        return kResultOk;
    }
    tresult seek(int64 pos, int32 mode, int64* result) override
    {
        int64 base = 0;
        if (mode == kIBSeekCur)
            base = m_pos;
        else if (mode == kIBSeekEnd)
            base = static_cast<int64>(m_bytes.size());
        else if (mode != kIBSeekSet)
            return kInvalidArgument;
        const int64 target = base + pos;
        if (target < 0)
            return kInvalidArgument;
        m_pos = target;
        if (result)
            *result = m_pos;
        return kResultOk;
    }
    tresult tell(int64* pos) override
    {
        if (pos == nullptr)
            return kInvalidArgument;
        *pos = m_pos;
        return kResultOk;
    }

    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    int64 Position() const { return m_pos; }
    void Rewind() { m_pos = 0; }

private:
    std::vector<uint8_t> m_bytes;
    int64 m_pos = 0;
};

// One parameter's change points in a block (fixed capacity, no allocation
// while the plug-in processes).
class ParamValueQueue : public HostObject<IParamValueQueue>
{
public:
    static constexpr int kMaxPoints = 16;
    ParamValueQueue() : HostObject<IParamValueQueue>(kIParamValueQueueIID) {}

    void Reset(ParamID id)
    {
        m_id = id;
        m_count = 0;
    }
    ParamID getParameterId() override { return m_id; }
    int32 getPointCount() override { return m_count; }
    tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) override
    {
        if (index < 0 || index >= m_count)
            return kInvalidArgument;
        sampleOffset = m_offsets[index];
        value = m_values[index];
        return kResultOk;
    }
    tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) override
    {
        if (m_count >= kMaxPoints)
            return kOutOfMemory;
        m_offsets[m_count] = sampleOffset;
        m_values[m_count] = value;
        index = m_count++;
        return kResultOk;
    }

private:
    ParamID m_id = kNoParamId;
    int32 m_count = 0;
    int32 m_offsets[kMaxPoints] = {};
    ParamValue m_values[kMaxPoints] = {};
};

class ParameterChanges : public HostObject<IParameterChanges>
{
public:
    static constexpr int kMaxQueues = 64;
    ParameterChanges() : HostObject<IParameterChanges>(kIParameterChangesIID) {}

    void Clear() { m_count = 0; }
    int32 getParameterCount() override { return m_count; }
    IParamValueQueue* getParameterData(int32 index) override
    {
        if (index < 0 || index >= m_count)
            return nullptr;
        return &m_queues[index];
    }
    IParamValueQueue* addParameterData(const ParamID& id, int32& index) override
    {
        for (int32 i = 0; i < m_count; ++i)
            if (m_queues[i].getParameterId() == id)
            {
                index = i;
                return &m_queues[i];
            }
        if (m_count >= kMaxQueues)
            return nullptr;
        m_queues[m_count].Reset(id);
        index = m_count;
        return &m_queues[m_count++];
    }
    ParamValueQueue& Queue(int i) { return m_queues[i]; }

private:
    ParamValueQueue m_queues[kMaxQueues];
    int32 m_count = 0;
};

class EventList : public HostObject<IEventList>
{
public:
    static constexpr int kCapacity = 4096;
    EventList() : HostObject<IEventList>(kIEventListIID) { m_events.reserve(kCapacity); }

    void Clear() { m_events.clear(); }
    int32 getEventCount() override { return static_cast<int32>(m_events.size()); }
    tresult getEvent(int32 index, Event& e) override
    {
        if (index < 0 || index >= getEventCount())
            return kInvalidArgument;
        e = m_events[static_cast<size_t>(index)];
        return kResultOk;
    }
    tresult addEvent(Event& e) override
    {
        if (m_events.size() >= kCapacity)
            return kOutOfMemory;
        m_events.push_back(e);
        return kResultOk;
    }

private:
    std::vector<Event> m_events;
};

// The host's own timer, as a host's clock display: it fires every
// kIntervalMs on our loop's turns and redraws our clock window with a new
// colour each time. A script's "turning" step watches it from its own
// thread: it proves that our loop turns while a window of the plug-in is
// open.
class HostClock
{
public:
    static constexpr int64_t kIntervalMs = 50;

    void Start(HostWindow* window)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = window;
        m_last = Now();
    }
    void Stop()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_window = nullptr;
    }
    // Our thread, every turn: fires when due.
    void Turn()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (m_window == nullptr)
            return;
        const int64_t now = Now();
        if (now - m_last < kIntervalMs)
            return;
        m_longestGap = std::max(m_longestGap, now - m_last);
        m_last = now;
        ++m_fired;
        m_window->DrawClock((m_fired & 1) != 0 ? 0x2080C0u : 0xC08020u);
    }
    uint64_t Fired() const
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_fired;
    }
    // The longest time between two firings since the last call (any thread).
    int64_t TakeLongestGapMs()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The gap still open counts too: a held loop shows here.
        const int64_t gap = std::max(m_longestGap, Now() - m_last);
        m_longestGap = 0;
        return gap;
    }

private:
    static int64_t Now()
    {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    mutable std::mutex m_lock;
    HostWindow* m_window = nullptr;
    int64_t m_last = 0;
    int64_t m_longestGap = 0;
    uint64_t m_fired = 0;
};

// The editor's frame; Linux hosts offer their run loop through it.
class PlugFrame : public IPlugFrame, public IRunLoop
{
public:
    virtual ~PlugFrame() = default;

    tresult queryInterface(const TUID iid, void** obj) override
    {
        if (obj == nullptr)
            return kInvalidArgument;
        if (UidEqual(iid, kFUnknownIID.bytes) || UidEqual(iid, kIPlugFrameIID.bytes))
        {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        if (UidEqual(iid, kIRunLoopIID.bytes))
        {
            addRef();
            *obj = static_cast<IRunLoop*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 addRef() override { return ++m_refs; }
    uint32 release() override
    {
        if (m_refs == 0)
        {
            Fail("release of the plug frame nobody holds");
            return 0;
        }
        return --m_refs;
    }

    tresult resizeView(IPlugView* view, ViewRect* newSize) override
    {
        if (view == nullptr || newSize == nullptr)
            return kInvalidArgument;
        std::printf("frame: resizeView %dx%d\n", newSize->getWidth(), newSize->getHeight());
        // As hosts do: our window takes the size, and the view is told its
        // new size in the same call.
        if (m_window != nullptr && m_window->Exists())
            m_window->Resize(newSize->getWidth(), newSize->getHeight());
        return view->onSize(newSize);
    }

    tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handler->addRef();
        m_eventHandlers.push_back(handler);
        m_fds.push_back(fd);
        if (!m_quiet)
            std::printf("runloop: registerEventHandler fd=%d\n", fd);
        return kResultOk;
    }
    tresult unregisterEventHandler(IEventHandler* handler) override
    {
        for (size_t i = 0; i < m_eventHandlers.size(); ++i)
            if (m_eventHandlers[i] == handler)
            {
                m_fds.erase(m_fds.begin() + static_cast<long>(i));
                break;
            }
        return Remove(m_eventHandlers, handler);
    }
    tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        handler->addRef();
        m_timers.push_back(handler);
        if (!m_quiet)
            std::printf("runloop: registerTimer %llu ms\n",
                        static_cast<unsigned long long>(milliseconds));
        return kResultOk;
    }
    tresult unregisterTimer(ITimerHandler* handler) override { return Remove(m_timers, handler); }

    // Fires every registered timer once, as the host's loop would.
    void RunTimersOnce()
    {
        const std::vector<ITimerHandler*> timers = m_timers;
        for (ITimerHandler* t : timers)
            t->onTimer();
    }
    uint32 RefCount() const { return m_refs; }
    size_t Registered() const { return m_eventHandlers.size() + m_timers.size(); }
    void SetQuiet(bool quiet) { m_quiet = quiet; }
    // Our window, which resizeView resizes; null for none.
    void SetHostWindow(HostWindow* window) { m_window = window; }
    // Our own timer, fired on every turn when due; null for none.
    void SetHostClock(HostClock* clock) { m_clock = clock; }

    // One turn of a Linux host's loop: waits up to milliseconds for a
    // registered descriptor (or extraFd, the host's own connection), calls
    // the handlers of the readable ones, then fires the timers once. The
    // number of readable descriptors.
    int Turn(int milliseconds, int extraFd)
    {
        std::vector<pollfd> fds;
        for (int fd : m_fds)
            fds.push_back({fd, POLLIN, 0});
        if (extraFd >= 0)
            fds.push_back({extraFd, POLLIN, 0});
        if (!fds.empty())
            poll(fds.data(), fds.size(), milliseconds);
        else
            usleep(static_cast<useconds_t>(milliseconds) * 1000);
        int readable = 0;
        for (const pollfd& p : fds)
            readable += (p.revents & POLLIN) != 0 ? 1 : 0;
        const std::vector<IEventHandler*> handlers = m_eventHandlers;
        const std::vector<int> registered = m_fds;
        for (size_t i = 0; i < handlers.size() && i < fds.size(); ++i)
            if ((fds[i].revents & POLLIN) != 0 && Holds(handlers[i]))
                handlers[i]->onFDIsSet(registered[i]);
        RunTimersOnce();
        if (m_clock != nullptr)
            m_clock->Turn();
        return readable;
    }

private:
    template <class H> static tresult Remove(std::vector<H*>& list, H* handler)
    {
        for (size_t i = 0; i < list.size(); ++i)
            if (list[i] == handler)
            {
                list.erase(list.begin() + static_cast<long>(i));
                handler->release();
                return kResultOk;
            }
        return kInvalidArgument;
    }

    bool Holds(IEventHandler* handler) const
    {
        return std::find(m_eventHandlers.begin(), m_eventHandlers.end(), handler) !=
               m_eventHandlers.end();
    }

    std::atomic<uint32> m_refs{1};
    std::vector<IEventHandler*> m_eventHandlers;
    std::vector<int> m_fds;
    std::vector<ITimerHandler*> m_timers;
    bool m_quiet = false;
    HostWindow* m_window = nullptr;
    HostClock* m_clock = nullptr;
};

// ---- Options ----
struct ParamChange
{
    ParamID id = 0;
    double value = 0.0;
    int block = 0;
    int offset = 0;
};

// A key pressed through the view before a block.
struct KeyPress
{
    char16_t character = 0;
    int16 keyCode = 0;
    int16 modifiers = 0;
    int block = 0;
    std::string text;
};

// The thread sanitizer runs the plug-in several times slower: the host's
// waits for it grow alike, so a run passes because the plug-in answered,
// not because a wait ran out.
#if defined(__SANITIZE_THREAD__)
constexpr int kSanitizerSlowdown = 6;
#else
constexpr int kSanitizerSlowdown = 1;
#endif

struct Options
{
    std::string bundle;
    int blocks = 16;
    bool loop = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    bool samplesRunOn = false;
    int stopAt = -1;
    bool hostNotes = false;
    std::vector<ParamChange> params;
    std::string stateFile;
    bool view = false;
    std::vector<KeyPress> keys;
    int playLength = -1;
    std::string smf;
    bool verbose = false;
    bool unloadCheck = false;
    bool x11 = false;
    int width = 1000;
    int height = 600;
    int resizeW = 0, resizeH = 0, resizeTurn = -1;
    bool reopen = false;
    bool destroyParentFirst = false;
    std::string shot;
    int shotTurn = -1;
    std::string uiScript;
    std::string twoViews;
    bool otherView = false;
    int closeLoop = 0;
    bool quitAttached = false;
    int randomHost = -1;
    // --host-order: see RunHostOrder.
    std::string hostOrder;
    std::vector<std::string> hostSteps;
    int hostBlock = 1024;
    double hostTempo = 120.0;
    int hostNumerator = 4;
    int hostDenominator = 4;
    bool hostTimeFirst = false;
    bool MainJob() const { return !keys.empty() || playLength >= 0 || !smf.empty(); }
};

void Usage()
{
    std::fprintf(stderr,
                 "usage: cantivo-testhost [--blocks N] [--loop A:B] [--samples-run-on] "
                 "[--stop-at N] [--host-notes] [--param ID=V@BLOCK[:OFFSET]] "
                 "[--state-file F] [--view] [--key K@BLOCK] [--play-length BLOCKS] "
                 "[--smf FILE] [--x11] [--size WxH] [--resize WxH@N] [--reopen] "
                 "[--destroy-parent-first] [--shot FILE@N] [--ui-script FILE] [--other-view] "
                 "[--two-views PREFIX] [--close-loop N] [--quit-attached] [--random-host SEED] "
                 "[--host-order PREFIX [--host-step STEP]... [--host-block N] "
                 "[--host-tempo BPM] [--host-signature N/D] [--host-time-first]] "
                 "[--verbose] [--unload-check] "
                 "<bundle.vst3 | module.so>\n");
}

// "WxH" with sides from 1 to 10000, then "@N" when turn is wanted.
bool ParseSize(const std::string& text, int* w, int* h, int* turn)
{
    int n = 0;
    char tail = 0;
    if (turn == nullptr)
        return std::sscanf(text.c_str(), "%dx%d%c", w, h, &tail) == 2 && *w >= 1 && *w <= 10000 &&
               *h >= 1 && *h <= 10000;
    return std::sscanf(text.c_str(), "%dx%d@%d%c", w, h, &n, &tail) == 3 && *w >= 1 &&
           *w <= 10000 && *h >= 1 && *h <= 10000 && n >= 0 && n <= 100000 && (*turn = n, true);
}

bool ParseInt(const char* text, long min, long max, int* out)
{
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != 0 || v < min || v > max)
        return false;
    *out = static_cast<int>(v);
    return true;
}

bool ParseDouble(const char* text, double* out, const char** rest)
{
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text)
        return false;
    *out = v;
    *rest = end;
    return true;
}

bool ParseParam(const std::string& text, ParamChange* out)
{
    const size_t eq = text.find('=');
    const size_t at = text.find('@');
    if (eq == std::string::npos || at == std::string::npos || at < eq)
        return false;
    const std::string idText = text.substr(0, eq);
    char* end = nullptr;
    errno = 0;
    const unsigned long id = std::strtoul(idText.c_str(), &end, 0);
    if (errno != 0 || idText.empty() || *end != 0 || id > 0xFFFFFFFFul)
        return false;
    const std::string valueText = text.substr(eq + 1, at - eq - 1);
    const char* rest = nullptr;
    if (!ParseDouble(valueText.c_str(), &out->value, &rest) || *rest != 0)
        return false;
    std::string where = text.substr(at + 1);
    const size_t colon = where.find(':');
    if (colon != std::string::npos)
    {
        if (!ParseInt(where.substr(colon + 1).c_str(), -1000000, 1000000, &out->offset))
            return false;
        where = where.substr(0, colon);
    }
    if (!ParseInt(where.c_str(), 0, 100000000, &out->block))
        return false;
    out->id = static_cast<ParamID>(id);
    return true;
}

// The host's virtual key codes the named keys send.
struct NamedKey
{
    const char* name;
    int16 keyCode;
    char16_t character;
};
constexpr NamedKey kNamedKeys[] = {
    {"Backspace", 1, 0}, {"Tab", 2, 0}, {"Return", 4, 0}, {"Escape", 6, 0}, {"Space", 7, u' '},
    {"Left", 11, 0},     {"Up", 12, 0}, {"Right", 13, 0}, {"Down", 14, 0},  {"Delete", 22, 0},
};
constexpr int16 kHostShift = 1 << 0;
constexpr int16 kHostAlternate = 1 << 1;
constexpr int16 kHostCommand = 1 << 2;
constexpr int16 kHostControl = 1 << 3;

// "[Shift+|Ctrl+|Alt+|Meta+]...KEY@BLOCK". A character is sent as a host
// sends it: lower case unless Shift is held.
bool ParseKey(const std::string& text, KeyPress* out)
{
    const size_t at = text.rfind('@');
    if (at == std::string::npos || at == 0 ||
        !ParseInt(text.c_str() + at + 1, 0, 100000000, &out->block))
        return false;
    std::string key = text.substr(0, at);
    out->text = key;
    out->modifiers = 0;
    const struct
    {
        const char* prefix;
        int16 bit;
    } prefixes[] = {{"Shift+", kHostShift},
                    {"Ctrl+", kHostCommand},
                    {"Alt+", kHostAlternate},
                    {"Meta+", kHostControl}};
    for (bool found = true; found && key.size() > 1;)
    {
        found = false;
        for (const auto& p : prefixes)
            if (key.size() > std::strlen(p.prefix) &&
                key.compare(0, std::strlen(p.prefix), p.prefix) == 0)
            {
                out->modifiers = static_cast<int16>(out->modifiers | p.bit);
                key = key.substr(std::strlen(p.prefix));
                found = true;
            }
    }
    out->keyCode = 0;
    out->character = 0;
    for (const NamedKey& named : kNamedKeys)
        if (key == named.name)
        {
            out->keyCode = named.keyCode;
            out->character = named.character;
            return true;
        }
    if (key.size() != 1 || key[0] < 0x21 || key[0] > 0x7E)
        return false;
    char c = key[0];
    if ((out->modifiers & kHostShift) != 0 && c >= 'a' && c <= 'z')
        c = static_cast<char>(c - 'a' + 'A');
    else if ((out->modifiers & kHostShift) == 0 && c >= 'A' && c <= 'Z')
        c = static_cast<char>(c - 'A' + 'a');
    out->character = static_cast<char16_t>(c);
    return true;
}

// A --host-step: a key (as --key without its block), point@X,Y or click@X,Y
// with X and Y in the view.
bool ParseHostPoint(const std::string& step, int* x, int* y)
{
    const size_t at = step.find('@');
    if (at == std::string::npos)
        return false;
    const std::string kind = step.substr(0, at);
    char tail = 0;
    return (kind == "point" || kind == "click") &&
           std::sscanf(step.c_str() + at + 1, "%d,%d%c", x, y, &tail) == 2 && *x >= 0 &&
           *x <= 10000 && *y >= 0 && *y <= 10000;
}

bool ValidHostStep(const std::string& step)
{
    int x = 0, y = 0;
    KeyPress key;
    return ParseHostPoint(step, &x, &y) ||
           (step.find('@') == std::string::npos && ParseKey(step + "@0", &key));
}

// The value each option takes, as the usage errors name it.
struct OptionForm
{
    const char* name;
    const char* form;
};
constexpr OptionForm kOptionForms[] = {
    {"--blocks", "a block count N from 0 to 100000000"},
    {"--loop", "quarters A:B with 0 <= A < B, e.g. 0:4"},
    {"--stop-at", "a block N from 0 to 100000000"},
    {"--param", "ID=VALUE@BLOCK[:OFFSET], e.g. 0x10007=0.5@3"},
    {"--state-file", "a file F"},
    {"--key",
     "KEY@BLOCK, e.g. G@2: KEY is a character or Space, Return, Escape, Delete, Backspace, "
     "Tab, Left, Right, Up, Down, with Shift+, Ctrl+, Alt+ or Meta+ in front"},
    {"--play-length", "a block count B from 0 to 100000000"},
    {"--smf", "a file FILE"},
    {"--size", "WxH with sides from 1 to 10000"},
    {"--resize", "WxH@TURN, e.g. 1200x700@20"},
    {"--shot", "FILE@TURN, e.g. view.png@30"},
    {"--ui-script", "a file FILE of steps"},
    {"--two-views", "a path PREFIX for the screenshots"},
    {"--close-loop", "a run count N from 1 to 100000"},
    {"--random-host", "a seed from 0 to 2147483647"},
    {"--host-order", "a path PREFIX for the state files"},
    {"--host-step", "a key such as G or Ctrl+A, point@X,Y or click@X,Y"},
    {"--host-block", "a block size N from 1 to 8192"},
    {"--host-tempo", "a tempo BPM from 20 to 400"},
    {"--host-signature", "N/D with N from 1 to 16 and D one of 1, 2, 4, 8, 16"},
};

const char* FormOf(const std::string& option)
{
    for (const OptionForm& f : kOptionForms)
        if (option == f.name)
            return f.form;
    return nullptr;
}

// Fills opt from the arguments; false with the reason in *error.
bool ParseOptions(int argc, char** argv, Options* opt, std::string* error)
{
    for (int i = 1; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (const char* form = FormOf(a))
        {
            if (i + 1 >= argc)
            {
                *error = a + " needs a value: " + form;
                return false;
            }
            const std::string value = argv[++i];
            const char* text = argv[i];
            bool ok = true;
            if (a == "--blocks")
                ok = ParseInt(text, 0, 100000000, &opt->blocks);
            else if (a == "--loop")
            {
                const char* rest = nullptr;
                ok = ParseDouble(text, &opt->loopStart, &rest) && *rest == ':' &&
                     ParseDouble(rest + 1, &opt->loopEnd, &rest) && *rest == 0 &&
                     opt->loopStart >= 0.0 && opt->loopEnd > opt->loopStart;
                opt->loop = ok;
            }
            else if (a == "--stop-at")
                ok = ParseInt(text, 0, 100000000, &opt->stopAt);
            else if (a == "--param")
            {
                ParamChange change;
                ok = ParseParam(value, &change);
                if (ok)
                    opt->params.push_back(change);
            }
            else if (a == "--state-file")
                opt->stateFile = value;
            else if (a == "--key")
            {
                KeyPress key;
                ok = ParseKey(value, &key);
                if (ok)
                    opt->keys.push_back(key);
            }
            else if (a == "--play-length")
                ok = ParseInt(text, 0, 100000000, &opt->playLength);
            else if (a == "--smf")
                opt->smf = value;
            else if (a == "--ui-script")
                opt->uiScript = value;
            else if (a == "--two-views")
                opt->twoViews = value;
            else if (a == "--close-loop")
                ok = ParseInt(text, 1, 100000, &opt->closeLoop);
            else if (a == "--random-host")
                ok = ParseInt(text, 0, 2147483647, &opt->randomHost);
            else if (a == "--host-order")
                opt->hostOrder = value;
            else if (a == "--host-step")
            {
                ok = ValidHostStep(value);
                if (ok)
                    opt->hostSteps.push_back(value);
            }
            else if (a == "--host-block")
                ok = ParseInt(text, 1, 8192, &opt->hostBlock);
            else if (a == "--host-tempo")
            {
                const char* rest = nullptr;
                ok = ParseDouble(text, &opt->hostTempo, &rest) && *rest == 0 &&
                     opt->hostTempo >= 20.0 && opt->hostTempo <= 400.0;
            }
            else if (a == "--host-signature")
            {
                char tail = 0;
                const int d = std::sscanf(text, "%d/%d%c", &opt->hostNumerator,
                                          &opt->hostDenominator, &tail);
                ok = d == 2 && opt->hostNumerator >= 1 && opt->hostNumerator <= 16 &&
                     (opt->hostDenominator == 1 || opt->hostDenominator == 2 ||
                      opt->hostDenominator == 4 || opt->hostDenominator == 8 ||
                      opt->hostDenominator == 16);
            }
            else if (a == "--size")
                ok = ParseSize(value, &opt->width, &opt->height, nullptr);
            else if (a == "--resize")
                ok = ParseSize(value, &opt->resizeW, &opt->resizeH, &opt->resizeTurn);
            else if (a == "--shot")
            {
                const size_t at = value.rfind('@');
                ok = at != std::string::npos && at > 0 &&
                     ParseInt(value.c_str() + at + 1, 0, 100000, &opt->shotTurn);
                if (ok)
                    opt->shot = value.substr(0, at);
            }
            if (!ok)
            {
                *error = a + " " + value + ": expected " + form;
                return false;
            }
        }
        else if (a == "--samples-run-on")
            opt->samplesRunOn = true;
        else if (a == "--host-notes")
            opt->hostNotes = true;
        else if (a == "--view")
            opt->view = true;
        else if (a == "--verbose")
            opt->verbose = true;
        else if (a == "--x11")
            opt->x11 = true;
        else if (a == "--reopen")
            opt->reopen = true;
        else if (a == "--destroy-parent-first")
            opt->destroyParentFirst = true;
        else if (a == "--unload-check")
            opt->unloadCheck = true;
        else if (a == "--quit-attached")
            opt->quitAttached = true;
        else if (a == "--other-view")
            opt->otherView = true;
        else if (a == "--host-time-first")
            opt->hostTimeFirst = true;
        else if (!a.empty() && a[0] == '-')
        {
            *error = "unknown option " + a;
            return false;
        }
        else if (!opt->bundle.empty())
        {
            *error = "a second bundle " + a + ": expected one <bundle.vst3 | module.so>";
            return false;
        }
        else if (a.empty())
        {
            *error = "an empty bundle path: expected <bundle.vst3 | module.so>";
            return false;
        }
        else
            opt->bundle = a;
    }
    if (!opt->twoViews.empty() && (!opt->x11 || opt->MainJob()))
    {
        *error = "--two-views " + opt->twoViews +
                 ": the views open in our windows without the main job: add --x11, leave out "
                 "--key, --play-length and --smf";
        return false;
    }
    if ((opt->closeLoop > 0 || opt->quitAttached) &&
        (!opt->x11 || opt->MainJob() || opt->closeLoop == 0 || !opt->uiScript.empty()))
    {
        *error = "--close-loop and --quit-attached: the runs open the view in our window "
                 "without the main job: add --x11 and --close-loop N, leave out --key, "
                 "--play-length, --smf and --ui-script";
        return false;
    }
    if (!opt->uiScript.empty() && (!opt->x11 || opt->MainJob()))
    {
        *error = "--ui-script " + opt->uiScript +
                 ": the steps run in our window without the main job: add --x11, leave out "
                 "--key, --play-length and --smf";
        return false;
    }
    if (opt->otherView && opt->uiScript.empty())
    {
        *error = "--other-view: the second view opens for the steps of --ui-script";
        return false;
    }
    if (opt->randomHost >= 0 && (opt->view || opt->x11 || opt->MainJob()))
    {
        *error = "--random-host " + std::to_string(opt->randomHost) +
                 ": the sequence opens and closes the view itself: leave out --view, --x11, "
                 "--key, --play-length and --smf";
        return false;
    }
    if (!opt->hostOrder.empty() && (!opt->x11 || opt->view || opt->MainJob() ||
                                    !opt->uiScript.empty() || !opt->twoViews.empty()))
    {
        *error = "--host-order " + opt->hostOrder +
                 ": the host's order runs in our window after the plain run: add --x11, leave "
                 "out --view, --key, --play-length, --smf, --ui-script and --two-views";
        return false;
    }
    if (!opt->hostSteps.empty() && opt->hostOrder.empty())
    {
        *error = "--host-step " + opt->hostSteps[0] + ": steps belong to --host-order";
        return false;
    }
    if (!opt->keys.empty() && !opt->view)
    {
        *error = "--key " + opt->keys[0].text + "@" + std::to_string(opt->keys[0].block) +
                 ": keys go through the attached view: add --view";
        return false;
    }
    for (const KeyPress& key : opt->keys)
        if (key.block >= opt->blocks)
        {
            // Pressed while the transport stands still.
            *error = "--key " + key.text + "@" + std::to_string(key.block) +
                     ": expected a block before --blocks " + std::to_string(opt->blocks);
            return false;
        }
    if (opt->bundle.empty())
    {
        *error = "no bundle given: expected <bundle.vst3 | module.so>";
        return false;
    }
    return true;
}

// The module inside a bundle: <name>.vst3/Contents/x86_64-linux/<name>.so.
std::string ModulePath(const std::string& bundle)
{
    std::string dir = bundle;
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    const std::string suffix = ".vst3";
    if (dir.size() <= suffix.size() ||
        dir.compare(dir.size() - suffix.size(), suffix.size(), suffix) != 0)
        return bundle;
    const size_t slash = dir.find_last_of('/');
    const std::string base = dir.substr(slash == std::string::npos ? 0 : slash + 1);
    const std::string name = base.substr(0, base.size() - suffix.size());
    return dir + "/Contents/x86_64-linux/" + name + ".so";
}

enum class FileRead
{
    kAbsent, // no such file: nothing to load
    kRead,
    kError, // there, but unreadable: never to be written over
};

FileRead ReadFile(const std::string& path, std::vector<uint8_t>* out)
{
    out->clear();
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr)
        return errno == ENOENT ? FileRead::kAbsent : FileRead::kError;
    uint8_t buf[4096];
    size_t n = 0;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    const bool ok = std::ferror(f) == 0;
    std::fclose(f);
    return ok ? FileRead::kRead : FileRead::kError;
}

// Writes through a temporary file in the same folder, synced and renamed
// over the old one, so a failed write leaves the old file as it was. A link
// is written through to its file; an existing file keeps its mode.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string target = path;
    struct stat st;
    if (lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    {
        char* real = realpath(path.c_str(), nullptr);
        if (real == nullptr)
            return false;
        target = real;
        std::free(real);
    }
    const bool existed = stat(target.c_str(), &st) == 0;
    if (existed && !S_ISREG(st.st_mode))
        return false;
    const size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : target.substr(0, slash + 1);
    const std::string leaf = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp = (slash == std::string::npos ? "./" : folder) + "." + leaf + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    bool ok = fchmod(fd, existed ? (st.st_mode & 07777) : 0644) == 0;
    for (size_t done = 0; ok && done < bytes.size();)
    {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0;
        if (ok)
            done += static_cast<size_t>(n);
    }
    ok = ok && fsync(fd) == 0;
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

// Asks obj for an interface; null (and a failure) when it has none.
template <class I> I* Query(FUnknown* obj, const Uid& iid, const char* name, bool required = true)
{
    void* out = nullptr;
    const tresult r = obj->queryInterface(iid.bytes, &out);
    if (r != kResultOk || out == nullptr)
    {
        if (required)
            Fail(std::string("queryInterface(") + name + ") gave " + ResultName(r));
        return nullptr;
    }
    return static_cast<I*>(out);
}

const char* MediaName(int32 m)
{
    return m == kAudio ? "audio" : "event";
}
const char* DirName(int32 d)
{
    return d == kInput ? "in" : "out";
}

void PrintIids()
{
    const struct
    {
        const char* name;
        const Uid* uid;
    } iids[] = {
        {"FUnknown", &kFUnknownIID},
        {"IPluginBase", &kIPluginBaseIID},
        {"IPluginFactory", &kIPluginFactoryIID},
        {"IPluginFactory2", &kIPluginFactory2IID},
        {"IPluginFactory3", &kIPluginFactory3IID},
        {"IComponent", &kIComponentIID},
        {"IAudioProcessor", &kIAudioProcessorIID},
        {"IEditController", &kIEditControllerIID},
        {"IMidiMapping", &kIMidiMappingIID},
        {"IUnitInfo", &kIUnitInfoIID},
        {"IConnectionPoint", &kIConnectionPointIID},
        {"IBStream", &kIBStreamIID},
        {"IEventList", &kIEventListIID},
        {"IParameterChanges", &kIParameterChangesIID},
        {"IParamValueQueue", &kIParamValueQueueIID},
        {"IProcessContextRequirements", &kIProcessContextRequirementsIID},
        {"IComponentHandler", &kIComponentHandlerIID},
        {"IPlugView", &kIPlugViewIID},
        {"IPlugFrame", &kIPlugFrameIID},
        {"IRunLoop", &kIRunLoopIID},
        {"IEventHandler", &kIEventHandlerIID},
        {"ITimerHandler", &kITimerHandlerIID},
    };
    for (const auto& i : iids)
        std::printf("iid %s %s\n", i.name, Hex(i.uid->bytes, 16).c_str());
}

// Set while the pairing check stops the transport at the end of a run:
// those blocks' events print as "tail-event", apart from the run's own.
bool gTailEvents = false;

void PrintEvent(int block, const Event& e)
{
    if (gTailEvents)
        std::printf("tail-");
    switch (e.type)
    {
    case Event::kNoteOnEvent:
        std::printf("event block=%d offset=%d kind=NoteOn channel=%d data=%d %.4f\n", block,
                    e.sampleOffset, e.noteOn.channel, e.noteOn.pitch, e.noteOn.velocity);
        break;
    case Event::kNoteOffEvent:
        std::printf("event block=%d offset=%d kind=NoteOff channel=%d data=%d %.4f\n", block,
                    e.sampleOffset, e.noteOff.channel, e.noteOff.pitch, e.noteOff.velocity);
        break;
    case Event::kPolyPressureEvent:
        std::printf("event block=%d offset=%d kind=PolyPressure channel=%d data=%d %.4f\n", block,
                    e.sampleOffset, e.polyPressure.channel, e.polyPressure.pitch,
                    e.polyPressure.pressure);
        break;
    case Event::kLegacyMIDICCOutEvent:
        std::printf("event block=%d offset=%d kind=CC channel=%d data=%d %d %d\n", block,
                    e.sampleOffset, e.midiCCOut.channel, e.midiCCOut.controlNumber,
                    e.midiCCOut.value, e.midiCCOut.value2);
        break;
    default:
        std::printf("event block=%d offset=%d kind=Type%d\n", block, e.sampleOffset, e.type);
        break;
    }
}

// The host's transport: 120 BPM, 4/4, 48 kHz, moving by one block at a time
// while it plays, wrapping at the loop end.
struct Transport
{
    double ppq = 0.0;
    int64 continuous = 0;
    bool playing = true;
};

// The process call's data for one block of the stereo output, as a host
// hands it over: with the lists and the context, or without (the calls a
// host makes before it plays).
ProcessData BlockData(int32 frames, AudioBusBuffers* outBus, float** channels,
                      ParameterChanges* inParams, ParameterChanges* outParams,
                      EventList* inEvents, EventList* outEvents, ProcessContext* context)
{
    std::memset(outBus, 0, sizeof(*outBus));
    outBus->numChannels = 2;
    outBus->channelBuffers32 = channels;
    ProcessData data;
    std::memset(&data, 0, sizeof(data));
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = frames;
    data.numOutputs = 1;
    data.outputs = outBus;
    data.inputParameterChanges = inParams;
    data.outputParameterChanges = outParams;
    data.inputEvents = inEvents;
    data.outputEvents = outEvents;
    data.processContext = context;
    return data;
}

void FillContext(const Options& opt, const Transport& t, ProcessContext* ctx)
{
    std::memset(ctx, 0, sizeof(*ctx));
    ctx->state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                 ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                 ProcessContext::kContTimeValid;
    if (t.playing)
        ctx->state |= ProcessContext::kPlaying;
    if (opt.loop)
    {
        ctx->state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
        ctx->cycleStartMusic = opt.loopStart;
        ctx->cycleEndMusic = opt.loopEnd;
    }
    ctx->sampleRate = kSampleRate;
    ctx->continousTimeSamples = t.continuous;
    ctx->projectTimeSamples = opt.samplesRunOn
                                  ? t.continuous
                                  : static_cast<TSamples>(std::llround(t.ppq * kSamplesPerQuarter));
    ctx->projectTimeMusic = t.ppq;
    ctx->barPositionMusic = std::floor(t.ppq / 4.0) * 4.0;
    ctx->tempo = kTempo;
    ctx->timeSigNumerator = 4;
    ctx->timeSigDenominator = 4;
}

Event MakeEvent(uint16 type, int32 offset)
{
    Event e{};
    std::memset(&e, 0, sizeof(e));
    e.busIndex = 0;
    e.sampleOffset = offset;
    e.type = type;
    return e;
}

// The host's own MIDI input for a block (--host-notes).
void AddHostNotes(int block, EventList* in)
{
    static const uint8 kSysEx[] = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
    if (block == 1)
    {
        Event on = MakeEvent(Event::kNoteOnEvent, 5);
        on.noteOn.channel = 0;
        on.noteOn.pitch = 60;
        on.noteOn.velocity = 0.8f;
        on.noteOn.noteId = -1;
        in->addEvent(on);
        Event pressure = MakeEvent(Event::kPolyPressureEvent, 64);
        pressure.polyPressure.channel = 0;
        pressure.polyPressure.pitch = 60;
        pressure.polyPressure.pressure = 0.5f;
        pressure.polyPressure.noteId = -1;
        in->addEvent(pressure);
    }
    else if (block == 2)
    {
        Event sysex = MakeEvent(Event::kDataEvent, 0);
        sysex.data.size = sizeof(kSysEx);
        sysex.data.type = DataEvent::kMidiSysEx;
        sysex.data.bytes = kSysEx;
        in->addEvent(sysex);
        // An offset past the block: the plug-in must cope.
        Event late = MakeEvent(Event::kNoteOnEvent, 4 * kBlockFrames);
        late.noteOn.channel = 9;
        late.noteOn.pitch = 36;
        late.noteOn.velocity = 1.0f;
        late.noteOn.noteId = -1;
        in->addEvent(late);
    }
    else if (block == 3)
    {
        Event off = MakeEvent(Event::kNoteOffEvent, kBlockFrames - 1);
        off.noteOff.channel = 0;
        off.noteOff.pitch = 60;
        off.noteOff.velocity = 0.0f;
        off.noteOff.noteId = -1;
        in->addEvent(off);
        Event off2 = MakeEvent(Event::kNoteOffEvent, 0);
        off2.noteOff.channel = 9;
        off2.noteOff.pitch = 36;
        off2.noteOff.noteId = -1;
        in->addEvent(off2);
    }
}

bool IsSilent(float* const* channels, int nChannels, int frames)
{
    for (int c = 0; c < nChannels; ++c)
        for (int i = 0; i < frames; ++i)
            if (channels[c][i] != 0.0f)
                return false;
    return true;
}

// getState into a fresh memory stream; empty on failure.
bool GetState(IComponent* component, MemoryStream* stream, const char* what)
{
    const tresult r = component->getState(stream);
    return ExpectResult(r, kResultOk, what);
}

// ---- The pairing of the plug-in's notes ----
// Every note-off the plug-in sends must end a note-on it sent on the same
// channel and key, and every note-on must get its note-off. A second
// note-on of a key already sounding fails too: the host could not tell
// which note its note-offs end. Every output event of every block is fed
// to the check, whatever the run.
struct PairingCheck
{
    int onBlock[16][128];
    int notes = 0;
    int sounding = 0;
    int faults = 0;
};
PairingCheck gPairing;

void PairingReset()
{
    for (auto& channel : gPairing.onBlock)
        for (int& b : channel)
            b = -1;
    gPairing.notes = gPairing.sounding = gPairing.faults = 0;
}

void PairingFault(const std::string& what)
{
    ++gPairing.faults;
    Fail(what);
}

void PairingSee(int block, const Event& e)
{
    if (e.type != Event::kNoteOnEvent && e.type != Event::kNoteOffEvent)
        return;
    const bool on = e.type == Event::kNoteOnEvent;
    const int channel = on ? e.noteOn.channel : e.noteOff.channel;
    const int pitch = on ? e.noteOn.pitch : e.noteOff.pitch;
    const std::string where = "block " + std::to_string(block) + " offset " +
                              std::to_string(e.sampleOffset) + ": channel " +
                              std::to_string(channel) + " pitch " + std::to_string(pitch);
    if (channel < 0 || channel > 15 || pitch < 0 || pitch > 127)
    {
        PairingFault("pairing: " + where + " is no MIDI note");
        return;
    }
    int& started = gPairing.onBlock[channel][pitch];
    if (on)
    {
        if (started >= 0)
            PairingFault("pairing: " + where + ": a note-on while its note from block " +
                         std::to_string(started) + " still sounds");
        else
            ++gPairing.sounding;
        started = block;
        ++gPairing.notes;
        return;
    }
    if (started < 0)
    {
        PairingFault("pairing: " + where + ": a note-off without its note-on");
        return;
    }
    started = -1;
    --gPairing.sounding;
}

// The notes still sounding fail the run; then the summary line.
void PairingReport()
{
    for (int c = 0; c < 16; ++c)
        for (int p = 0; p < 128; ++p)
            if (gPairing.onBlock[c][p] >= 0)
                PairingFault("pairing: the note-on of block " +
                             std::to_string(gPairing.onBlock[c][p]) + " (channel " +
                             std::to_string(c) + " pitch " + std::to_string(p) +
                             ") never got its note-off");
    std::printf("pairing: notes=%d unpaired=%d\n", gPairing.notes, gPairing.faults);
}

// ---- Notes received while the transport plays ----
struct NoteEvent
{
    int64 tick = 0;
    bool on = false;
    int channel = 0;
    int pitch = 0;
    int velocity = 0;
};

struct Note
{
    int64 tick = 0;
    int64 length = 0;
    int channel = 0;
    int pitch = 0;
    int velocity = 0;
};

int MidiVelocity(float v)
{
    const long n = std::lround(static_cast<double>(v) * 127.0);
    return static_cast<int>(n < 0 ? 0 : (n > 127 ? 127 : n));
}

int64 TickOfSample(int64 sample)
{
    return static_cast<int64>(std::llround(static_cast<double>(sample) / kSamplesPerTick));
}

// Pairs each note-off with the earliest sounding note of its channel and
// pitch; notes still sounding end at endTick. Ordered by start, then channel
// and pitch.
std::vector<Note> PairNotes(const std::vector<NoteEvent>& events, int64 endTick)
{
    std::vector<Note> notes;
    std::vector<size_t> open;
    for (const NoteEvent& e : events)
    {
        if (e.on)
        {
            open.push_back(notes.size());
            notes.push_back(Note{e.tick, -1, e.channel, e.pitch, e.velocity});
            continue;
        }
        for (size_t i = 0; i < open.size(); ++i)
        {
            Note& n = notes[open[i]];
            if (n.channel == e.channel && n.pitch == e.pitch)
            {
                n.length = std::max<int64>(0, e.tick - n.tick);
                open.erase(open.begin() + static_cast<long>(i));
                break;
            }
        }
    }
    for (size_t i : open)
        notes[i].length = std::max<int64>(0, endTick - notes[i].tick);
    std::stable_sort(notes.begin(), notes.end(),
                     [](const Note& a, const Note& b)
                     {
                         if (a.tick != b.tick)
                             return a.tick < b.tick;
                         if (a.channel != b.channel)
                             return a.channel < b.channel;
                         return a.pitch < b.pitch;
                     });
    return notes;
}

void PutVarLen(std::vector<uint8_t>* out, uint64_t value)
{
    uint8_t bytes[10];
    int n = 0;
    bytes[n++] = static_cast<uint8_t>(value & 0x7F);
    while ((value >>= 7) != 0 && n < 10)
        bytes[n++] = static_cast<uint8_t>(0x80 | (value & 0x7F));
    while (n > 0)
        out->push_back(bytes[--n]);
}

void PutBig(std::vector<uint8_t>* out, uint32_t value, int bytes)
{
    for (int i = bytes - 1; i >= 0; --i)
        out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A format-0 file at 480 ticks per quarter with the transport's tempo and
// signature: the notes as note-on and note-off events (velocity 0 offs).
std::vector<uint8_t> MakeSmf(const std::vector<Note>& notes)
{
    struct Raw
    {
        int64 tick;
        int order; // offs before ons at the same tick
        uint8_t status, data1, data2;
    };
    std::vector<Raw> raw;
    for (const Note& n : notes)
    {
        const uint8_t ch = static_cast<uint8_t>(n.channel & 15);
        raw.push_back(Raw{n.tick, 1, static_cast<uint8_t>(0x90 | ch),
                          static_cast<uint8_t>(n.pitch & 127),
                          static_cast<uint8_t>(std::max(1, n.velocity))});
        // A note of no length still ends after it starts.
        raw.push_back(Raw{n.tick + n.length, n.length == 0 ? 2 : 0, static_cast<uint8_t>(0x80 | ch),
                          static_cast<uint8_t>(n.pitch & 127), 0});
    }
    std::stable_sort(raw.begin(), raw.end(),
                     [](const Raw& a, const Raw& b)
                     { return a.tick != b.tick ? a.tick < b.tick : a.order < b.order; });

    std::vector<uint8_t> track;
    const uint32_t tempo = static_cast<uint32_t>(std::lround(60000000.0 / kTempo));
    const uint8_t meta[] = {0x00,
                            0xFF,
                            0x51,
                            0x03,
                            static_cast<uint8_t>(tempo >> 16),
                            static_cast<uint8_t>(tempo >> 8),
                            static_cast<uint8_t>(tempo),
                            0x00,
                            0xFF,
                            0x58,
                            0x04,
                            4,
                            2,
                            24,
                            8};
    track.insert(track.end(), std::begin(meta), std::end(meta));
    int64 last = 0;
    for (const Raw& r : raw)
    {
        PutVarLen(&track, static_cast<uint64_t>(std::max<int64>(0, r.tick - last)));
        last = std::max(last, r.tick);
        track.push_back(r.status);
        track.push_back(r.data1);
        track.push_back(r.data2);
    }
    const uint8_t end[] = {0x00, 0xFF, 0x2F, 0x00};
    track.insert(track.end(), std::begin(end), std::end(end));

    std::vector<uint8_t> file = {'M', 'T', 'h', 'd'};
    PutBig(&file, 6, 4);
    PutBig(&file, 0, 2);
    PutBig(&file, 1, 2);
    PutBig(&file, kTicksPerQuarter, 2);
    file.insert(file.end(), {'M', 'T', 'r', 'k'});
    PutBig(&file, static_cast<uint32_t>(track.size()), 4);
    file.insert(file.end(), track.begin(), track.end());
    return file;
}

// ---- The run ----
struct Plugin
{
    IComponent* component = nullptr;
    IEditController* controller = nullptr;
    IAudioProcessor* processor = nullptr;
};

// The main job with --x11: our window and loop while the view is open.
struct X11Session
{
    HostWindow host;
    PlugFrame* frame = nullptr;
    IPlugView* view = nullptr;
    int turn = 0;
    bool shotTaken = false;
};
X11Session* gX11 = nullptr;
const Options* gOptions = nullptr;

void Turns(PlugFrame& frame, HostWindow& host, int count, int* turn, const Options& opt,
           IPlugView* view);
void ExpectChild(HostWindow& host, int width, int height, const char* when);
void ExpectNoChild(HostWindow& host, const char* when);
constexpr int kSettleTurnsMain = 20;

// Creates the editor view, gives it the frame and attaches it to a fake
// parent (window id 0), or with --x11 to our window; null when the plug-in
// has no view.
IPlugView* OpenView(const Plugin& plug, PlugFrame& frame)
{
    if (gOptions != nullptr && gOptions->x11)
    {
        auto* session = new X11Session;
        std::string problem;
        if (!session->host.Open(gOptions->width, gOptions->height, &problem))
        {
            Fail("--x11: " + problem);
            delete session;
            return nullptr;
        }
        IPlugView* view = plug.controller->createView(kViewTypeEditor);
        std::printf("view: %s\n", view != nullptr ? "created" : "none");
        if (!Expect(view != nullptr, "createView(\"editor\") gave no view"))
        {
            delete session;
            return nullptr;
        }
        frame.SetQuiet(true);
        ExpectResult(view->setFrame(&frame), kResultOk, "setFrame");
        ViewRect size{};
        ExpectResult(view->getSize(&size), kResultOk, "getSize");
        session->host.Resize(size.getWidth(), size.getHeight());
        ExpectResult(view->attached(reinterpret_cast<void*>(session->host.Id()),
                                    kPlatformTypeX11EmbedWindowID),
                     kResultOk, "attached");
        session->frame = &frame;
        session->view = view;
        gX11 = session;
        Turns(frame, session->host, kSettleTurnsMain, &session->turn, *gOptions, view);
        ExpectChild(session->host, size.getWidth(), size.getHeight(), "attached");
        return view;
    }
    IPlugView* view = plug.controller->createView(kViewTypeEditor);
    std::printf("view: %s\n", view != nullptr ? "created" : "none");
    if (!Expect(view != nullptr, "createView(\"editor\") gave no view"))
        return nullptr;
    ExpectResult(view->isPlatformTypeSupported(kPlatformTypeX11EmbedWindowID), kResultTrue,
                 "isPlatformTypeSupported(X11EmbedWindowID)");
    ExpectResult(view->setFrame(&frame), kResultOk, "setFrame");
    ViewRect size{};
    ExpectResult(view->getSize(&size), kResultOk, "getSize");
    std::printf("view-size: %dx%d\n", size.getWidth(), size.getHeight());
    ExpectResult(view->canResize(), kResultTrue, "canResize");
    ViewRect tiny{0, 0, 10, 10};
    ExpectResult(view->checkSizeConstraint(&tiny), kResultOk, "checkSizeConstraint");
    std::printf("view-constraint: %dx%d\n", tiny.getWidth(), tiny.getHeight());
    ExpectResult(view->attached(nullptr, kPlatformTypeX11EmbedWindowID), kResultOk, "attached");
    frame.RunTimersOnce();
    return view;
}

// Resizes, removes and releases an attached view.
void CloseView(IPlugView* view, PlugFrame& frame)
{
    if (gX11 != nullptr)
    {
        X11Session* session = gX11;
        // A shot asked for a turn the job never reached is taken now.
        if (!gOptions->shot.empty() && session->turn <= gOptions->shotTurn)
        {
            if (Expect(session->host.Shot(gOptions->shot),
                       "cannot write the screenshot " + gOptions->shot))
                std::printf("x11: shot %s\n", gOptions->shot.c_str());
        }
        ExpectResult(view->removed(), kResultOk, "removed");
        Turns(frame, session->host, 4, &session->turn, *gOptions, view);
        ExpectNoChild(session->host, "removed");
        gX11 = nullptr;
        delete session;
        ExpectResult(view->setFrame(nullptr), kResultOk, "setFrame(null)");
        const uint32 left = view->release();
        std::printf("view-release: %u\n", left);
        Expect(left == 0, "the view is still held after its last release");
        return;
    }
    ViewRect size{};
    ExpectResult(view->getSize(&size), kResultOk, "getSize");
    frame.RunTimersOnce();
    ViewRect bigger{0, 0, size.getWidth() + 100, size.getHeight() + 50};
    ExpectResult(view->onSize(&bigger), kResultOk, "onSize");
    ExpectResult(view->removed(), kResultOk, "removed");
    ExpectResult(view->setFrame(nullptr), kResultOk, "setFrame(null)");
    const uint32 left = view->release();
    std::printf("view-release: %u\n", left);
    Expect(left == 0, "the view is still held after its last release");
}

// The view in our own X11 window, pumped by our loop as a Linux host pumps
// its UI thread. Checks what a host sees from outside.
constexpr int kTurnMs = 16;
// A script's idle step fails when no turn of the loop was quiet for this long.
constexpr int kIdleBoundMilliseconds = 10000 * kSanitizerSlowdown;
// Turns before the checks: the plug-in maps and draws its child meanwhile.
constexpr int kSettleTurns = 20;

void Turns(PlugFrame& frame, HostWindow& host, int count, int* turn, const Options& opt,
           IPlugView* view)
{
    for (int i = 0; i < count; ++i, ++*turn)
    {
        frame.Turn(kTurnMs, host.ConnectionFd());
        host.Pump();
        if (*turn == opt.resizeTurn && host.Exists())
        {
            host.Resize(opt.resizeW, opt.resizeH);
            ViewRect r{0, 0, opt.resizeW, opt.resizeH};
            ExpectResult(view->onSize(&r), kResultOk, "onSize (host resize)");
            std::printf("x11: host resize %dx%d\n", opt.resizeW, opt.resizeH);
        }
        if (*turn == opt.shotTurn)
        {
            if (Expect(host.Shot(opt.shot), "cannot write the screenshot " + opt.shot))
                std::printf("x11: shot %s\n", opt.shot.c_str());
        }
    }
}

// The plug-in's child in our window: there, mapped, at the expected size.
void ExpectChild(HostWindow& host, int width, int height, const char* when)
{
    uint64_t child = 0;
    int w = 0, h = 0;
    bool viewable = false;
    const int count = host.Children(&child, &w, &h, &viewable);
    std::printf("x11: %s: %d child, %dx%d, %s\n", when, count, w, h,
                viewable ? "mapped" : "not mapped");
    Expect(count == 1, std::string(when) + ": the editor is not one child of the host window");
    Expect(viewable, std::string(when) + ": the editor's window is not mapped");
    Expect(w == width && h == height,
           std::string(when) + ": the editor's window is " + std::to_string(w) + "x" +
               std::to_string(h) + ", expected " + std::to_string(width) + "x" +
               std::to_string(height));
}

void ExpectNoChild(HostWindow& host, const char* when)
{
    uint64_t child = 0;
    int w = 0, h = 0;
    bool viewable = false;
    const int count = host.Children(&child, &w, &h, &viewable);
    std::printf("x11: %s: %d child\n", when, count);
    Expect(count == 0, std::string(when) + ": the editor's window is still there");
}

// One step of a --ui-script: %VIEW, %HOST, %W and %H (optionally with +N
// or -N) replaced in an xdotool argument.
std::string ScriptArgument(const std::string& word, uint64_t child, uint64_t hostId, int width,
                           int height)
{
    if (word == "%VIEW")
        return std::to_string(child);
    if (word == "%HOST")
        return std::to_string(hostId);
    if (word.size() >= 2 && word[0] == '%' && (word[1] == 'W' || word[1] == 'H'))
    {
        int value = word[1] == 'W' ? width : height;
        if (word.size() > 2)
        {
            int offset = 0;
            if ((word[2] != '+' && word[2] != '-') ||
                !ParseInt(word.c_str() + 3, 0, 100000, &offset))
                return word;
            value += word[2] == '+' ? offset : -offset;
        }
        return std::to_string(value);
    }
    return word;
}

// Starts xdotool with the arguments; 0 when it cannot be started.
pid_t SpawnXdotool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    std::string name = "xdotool";
    argv.push_back(name.data());
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xdotool", nullptr, nullptr, argv.data(), environ) != 0)
        return 0;
    return pid;
}

// Runs xdotool with the arguments while our loop turns: the plug-in's
// window handles the events xdotool makes only when we pump it.
bool RunXdotool(const std::vector<std::string>& args, PlugFrame& frame, HostWindow& host)
{
    const pid_t pid = SpawnXdotool(args);
    if (pid == 0)
        return false;
    int status = 0;
    for (;;)
    {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            break;
        if (done < 0 && errno != EINTR)
            return false;
        frame.Turn(kTurnMs, host.ConnectionFd());
        host.Pump();
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// One line of a --ui-script, split into words.
struct ScriptLine
{
    int number = 0;
    std::string text;
    std::vector<std::string> words;
};

// The steps of a modal block, run on a thread of their own while the
// host's thread is held in the plug-in's modal loop. What they find is kept
// and reported by the host's thread afterwards.
class ModalSteps
{
public:
    ModalSteps(std::vector<ScriptLine> lines, std::string script, uint64_t hostId, uint64_t child,
               int width, int height, std::function<bool()> remove,
               std::function<bool()> removeOther, HostClock* clock, uint64_t clockId)
        : m_lines(std::move(lines)), m_script(std::move(script)), m_hostId(hostId), m_child(child),
          m_width(width), m_height(height), m_remove(std::move(remove)),
          m_removeOther(std::move(removeOther)), m_clock(clock), m_clockId(clockId)
    {
        // What shows before the block is not what the block waits for.
        m_open = m_watch.Open();
        if (m_open)
            m_before = m_watch.TopLevels();
        m_thread = std::thread([this] { Run(); });
    }
    ~ModalSteps() { Join(); }
    bool Done() const { return m_done.load(); }
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // After Join.
    const std::vector<std::string>& Failures() const { return m_failures; }

private:
    void Run()
    {
        const int last = m_lines.empty() ? 0 : m_lines.back().number;
        if (!m_open)
        {
            Failed(last, "cannot open a second X connection");
            m_done = true;
            return;
        }
        for (const ScriptLine& line : m_lines)
        {
            // Printed as it starts: a step that hangs shows in the output.
            std::printf("script (modal): %s\n", line.text.c_str());
            std::fflush(stdout);
            if (!Step(line))
                break;
        }
        // A window the steps left open holds the host's thread for good:
        // it is a failure, closed with Escape (a text field may keep that
        // key) and then destroyed, so that the run goes on.
        for (int tries = 0; tries < 5; ++tries)
        {
            uint64_t left = 0;
            const bool closed = Within(std::chrono::seconds((tries == 0 ? 5 : 2) *
                                                            kSanitizerSlowdown),
                                       [this, &left]
                                       {
                                           left = NewWindow(0);
                                           return left == 0;
                                       });
            if (closed)
                break;
            if (tries == 0)
                Failed(last, "a window stayed open after the modal block; closed");
            std::printf("script (modal): closing the window left open\n");
            std::fflush(stdout);
            if (tries < 2)
            {
                Xdotool({"windowfocus", std::to_string(left)});
                Xdotool({"key", "Escape"});
            }
            else
                Xdotool({"windowclose", std::to_string(left)});
        }
        m_done = true;
    }

    // The topmost shown window that is neither ours, nor one shown before
    // the block, nor except; 0 when there is none.
    uint64_t NewWindow(uint64_t except)
    {
        // The server lists top-levels bottom to top.
        const std::vector<uint64_t> shown = m_watch.TopLevels();
        for (auto it = shown.rbegin(); it != shown.rend(); ++it)
        {
            if (*it != m_hostId && *it != except &&
                std::find(m_before.begin(), m_before.end(), *it) == m_before.end())
                return *it;
        }
        return 0;
    }

    bool Failed(int number, const std::string& what)
    {
        m_failures.push_back(m_script + ":" + std::to_string(number) + ": " + what);
        return false;
    }

    // Waits for the condition, looking every 10 ms.
    static bool Within(std::chrono::seconds bound, const std::function<bool()>& condition)
    {
        const auto end = std::chrono::steady_clock::now() + bound;
        while (!condition())
        {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return true;
    }

    bool Step(const ScriptLine& line)
    {
        const std::vector<std::string>& step = line.words;
        const std::string& what = step[0];
        if (what == "await" && step.size() == 1)
        {
            const uint64_t awaited = m_modal;
            const bool shown = Within(std::chrono::seconds(10 * kSanitizerSlowdown),
                                      [this, awaited]
                                      {
                                          m_modal = NewWindow(awaited);
                                          return m_modal != 0;
                                      });
            // The rest acts on a window that is not there: stop here.
            return shown || Failed(line.number, "no new window showed within 10 s");
        }
        if (what == "gone" && step.size() == 1)
        {
            if (m_modal == 0)
                return Failed(line.number, "gone before await");
            const uint64_t modal = m_modal;
            return Within(std::chrono::seconds(10 * kSanitizerSlowdown),
                          [this, modal] { return !m_watch.Viewable(modal); }) ||
                   Failed(line.number, "the window still shows after 10 s");
        }
        if (what == "removed" && step.size() == 1)
            return m_remove() || Failed(line.number, "removed failed");
        if (what == "removed" && step.size() == 2 && step[1] == "other")
            return (m_removeOther && m_removeOther()) ||
                   Failed(line.number, "removed other failed (no --other-view?)");
        if (what == "shows" && step.size() == 1)
        {
            if (m_modal == 0)
                return Failed(line.number, "shows before await");
            // Whatever closes it from our thread's turns has had them.
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            return m_watch.Viewable(m_modal) || Failed(line.number, "the window no longer shows");
        }
        if (what == "turning" && step.size() == 1)
            return Turning(line.number);
        if ((what == "shot" || what == "modalshot") && step.size() == 2)
        {
            const uint64_t window = what == "shot" ? m_hostId : m_modal;
            return (window != 0 && m_watch.Shot(window, step[1])) ||
                   Failed(line.number, "cannot write the screenshot " + step[1]);
        }
        if (what == "xdotool" && step.size() > 1)
        {
            std::vector<std::string> args;
            for (size_t i = 1; i < step.size(); ++i)
                args.push_back(step[i] == "%MODAL"
                                   ? std::to_string(m_modal)
                                   : ScriptArgument(step[i], m_child, m_hostId, m_width,
                                                    m_height));
            return Xdotool(args) || Failed(line.number, "xdotool failed");
        }
        return Failed(line.number, "unknown step in a modal block \"" + line.text +
                                       "\" (expected await, gone, turning, shot FILE, "
                                       "modalshot FILE, xdotool ARGS, removed, removed other, "
                                       "shows)");
    }

    // Our loop turns on while the block's windows show: our own timer fires
    // kTurningFirings times, never later than kLateMs after the firing
    // before, and its window is seen redrawn (through our own connection).
    bool Turning(int number)
    {
        if (m_clock == nullptr || m_clockId == 0)
            return Failed(number, "turning: our clock window is not open");
        m_clock->TakeLongestGapMs();
        const uint64_t from = m_clock->Fired();
        int64_t shown = m_watch.Pixel(m_clockId);
        int redrawn = 0;
        const bool turned = Within(std::chrono::seconds(10 * kSanitizerSlowdown),
                                   [&]
                                   {
                                       const int64_t now = m_watch.Pixel(m_clockId);
                                       if (now >= 0 && now != shown)
                                       {
                                           redrawn += shown >= 0 ? 1 : 0;
                                           shown = now;
                                       }
                                       return m_clock->Fired() >= from + kTurningFirings &&
                                              redrawn >= kTurningRedraws;
                                   });
        const int64_t longest = m_clock->TakeLongestGapMs();
        const unsigned long long fired = m_clock->Fired() - from;
        std::printf("script (modal): turning: our timer fired %llu times (longest gap %lld ms), "
                    "our clock redrawn %d times\n",
                    fired, static_cast<long long>(longest), redrawn);
        std::fflush(stdout);
        if (!turned)
            return Failed(number, "our loop stood still while the window showed: our timer "
                                  "fired " +
                                      std::to_string(fired) + " times and our clock was redrawn " +
                                      std::to_string(redrawn) + " times in 10 s");
        return longest <= kLateMs ||
               Failed(number, "our timer fired late: " + std::to_string(longest) +
                                  " ms between two firings");
    }
    static constexpr uint64_t kTurningFirings = 10;
    static constexpr int kTurningRedraws = 3;
    static constexpr int64_t kLateMs = 1000 * kSanitizerSlowdown;

    static bool Xdotool(std::vector<std::string> args)
    {
        const pid_t pid = SpawnXdotool(std::move(args));
        if (pid == 0)
            return false;
        int status = 0;
        while (waitpid(pid, &status, 0) < 0)
        {
            if (errno != EINTR)
                return false;
        }
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

    std::vector<ScriptLine> m_lines;
    std::string m_script;
    uint64_t m_hostId = 0;
    uint64_t m_child = 0;
    int m_width = 0;
    int m_height = 0;
    ScreenWatch m_watch;
    bool m_open = false;
    std::vector<uint64_t> m_before;
    uint64_t m_modal = 0;
    std::function<bool()> m_remove;
    std::function<bool()> m_removeOther;
    HostClock* m_clock = nullptr;
    uint64_t m_clockId = 0;
    std::vector<std::string> m_failures;
    std::atomic<bool> m_done{false};
    std::thread m_thread;
};

// A window's pixels as a script's shot step took them.
struct ScriptShot
{
    std::vector<uint32_t> words;
    int width = 0;
    int height = 0;
    bool operator==(const ScriptShot& other) const
    {
        return width == other.width && height == other.height && words == other.words;
    }
};

// True when a step removed the view.
bool RunUIScript(const Options& opt, const Plugin& plug, PlugFrame& frame, HostWindow& host,
                 HostClock& clock, IPlugView* view, const std::function<bool(bool)>& playBlock,
                 const std::function<bool()>& removeOther)
{
    // The view is removed at most once, by whichever thread's step comes
    // first.
    std::atomic<bool> removed{false};
    const auto remove = [view, &removed]
    {
        if (removed.exchange(true))
            return false;
        return ExpectResult(view->removed(), kResultOk, "removed (script)");
    };
    std::ifstream in(opt.uiScript);
    if (!Expect(in.good(), "--ui-script: cannot read " + opt.uiScript))
        return false;
    std::vector<ScriptLine> lines;
    // The pixels of every shot the script took, by file: a later shot can
    // wait until the window looks like one of them again.
    std::map<std::string, ScriptShot> shots;
    std::string text;
    for (int number = 1; std::getline(in, text); ++number)
    {
        ScriptLine line{number, text, {}};
        std::istringstream words(text);
        for (std::string w; words >> w;)
            line.words.push_back(w);
        if (!line.words.empty() && line.words[0][0] != '#')
            lines.push_back(std::move(line));
    }
    for (size_t index = 0; index < lines.size(); ++index)
    {
        const std::string& line = lines[index].text;
        std::vector<std::string> step = lines[index].words;
        const int number = lines[index].number;
        std::printf("script: %s\n", line.c_str());
        const std::string where = opt.uiScript + ":" + std::to_string(number) + ": ";
        const std::string& what = step[0];
        int value = 0;
        if (what == "modal" && step.size() > 2 && step[1] == "xdotool")
        {
            std::vector<ScriptLine> block;
            for (++index; index < lines.size() && lines[index].words[0] != "end"; ++index)
                block.push_back(lines[index]);
            if (!Expect(index < lines.size(), where + "modal without end"))
                return removed.load();
            uint64_t child = 0;
            int w = 0, h = 0;
            bool viewable = false;
            host.Children(&child, &w, &h, &viewable);
            std::vector<std::string> args;
            for (size_t i = 2; i < step.size(); ++i)
                args.push_back(ScriptArgument(step[i], child, host.Id(), w, h));
            ModalSteps side(std::move(block), opt.uiScript, host.Id(), child, w, h, remove,
                            removeOther, &clock, host.ClockId());
            Expect(RunXdotool(args, frame, host), where + "xdotool failed");
            // Our loop turns until the block's steps end, whether the window
            // they act on runs from it (a file panel) or holds our thread in
            // a loop of the plug-in's own meanwhile (a menu).
            while (!side.Done())
            {
                frame.Turn(kTurnMs, host.ConnectionFd());
                host.Pump();
            }
            side.Join();
            for (const std::string& failure : side.Failures())
                Fail(failure);
            std::printf("script: end\n");
        }
        else if (what == "xdotool" && step.size() > 1)
        {
            uint64_t child = 0;
            int w = 0, h = 0;
            bool viewable = false;
            host.Children(&child, &w, &h, &viewable);
            std::vector<std::string> args;
            for (size_t i = 1; i < step.size(); ++i)
                args.push_back(ScriptArgument(step[i], child, host.Id(), w, h));
            Expect(RunXdotool(args, frame, host), where + "xdotool failed");
        }
        else if (what == "wait" && step.size() == 2 && ParseInt(step[1].c_str(), 0, 600000, &value))
        {
            const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(value);
            do
            {
                frame.Turn(kTurnMs, host.ConnectionFd());
                host.Pump();
            } while (std::chrono::steady_clock::now() < end);
        }
        else if (what == "removed" && step.size() == 1)
            Expect(remove(), where + "removed failed");
        else if (what == "idle" && step.size() == 1)
        {
            // Ends at the first quiet turn; the bound is time, not turns (a
            // busy turn returns at once), and only fails a loop that never
            // goes quiet.
            const auto start = std::chrono::steady_clock::now();
            bool quiet = false;
            while (!quiet && std::chrono::steady_clock::now() - start <
                                 std::chrono::milliseconds(kIdleBoundMilliseconds))
            {
                quiet = frame.Turn(kTurnMs, host.ConnectionFd()) == 0;
                host.Pump();
            }
            Expect(quiet, where + "the loop did not go idle within " +
                              std::to_string(kIdleBoundMilliseconds / 1000) + " s");
        }
        else if (what == "shot" && (step.size() == 2 || (step.size() == 4 && step[2] == "like")))
        {
            ScriptShot taken;
            bool read = host.Pixels(&taken.words, &taken.width, &taken.height);
            if (step.size() == 4)
            {
                // Work the plug-in finishes on threads of its own (a file
                // it read after its panel closed) may still be on its way
                // to the screen: the loop turns until the window looks like
                // the earlier shot, or the bound has passed (the shot is
                // then written as it is, for the check to compare).
                const auto it = shots.find(step[3]);
                Expect(it != shots.end(), where + "no earlier shot " + step[3]);
                const auto start = std::chrono::steady_clock::now();
                while (read && it != shots.end() && !(taken == it->second) &&
                       std::chrono::steady_clock::now() - start <
                           std::chrono::milliseconds(kIdleBoundMilliseconds))
                {
                    frame.Turn(kTurnMs, host.ConnectionFd());
                    host.Pump();
                    read = host.Pixels(&taken.words, &taken.width, &taken.height);
                }
            }
            Expect(read && HostWindow::WriteShot(taken.words, taken.width, taken.height, step[1]),
                   where + "cannot write the screenshot " + step[1]);
            if (read)
                shots[step[1]] = std::move(taken);
        }
        else if (what == "state" && step.size() == 2)
        {
            MemoryStream stream;
            if (ExpectResult(plug.component->getState(&stream), kResultOk,
                             (where + "getState").c_str()))
                Expect(WriteFile(step[1], stream.Bytes()), where + "cannot write " + step[1]);
        }
        else if (what == "play" && step.size() == 2 &&
                 ParseInt(step[1].c_str(), 1, 100000000, &value))
        {
            for (int i = 0; i < value; ++i)
            {
                if (!playBlock(true))
                    break;
                frame.Turn(0, host.ConnectionFd());
                host.Pump();
            }
        }
        else if (what == "stop" && step.size() == 1)
        {
            // One block with the transport stopped, as a host sends when its
            // playback ends: without it the plug-in still sees the host
            // playing and keeps its playback position moving.
            Expect(playBlock(false), where + "the stopped block failed");
            frame.Turn(0, host.ConnectionFd());
            host.Pump();
        }
        else
            Fail(where + "unknown step \"" + line +
                 "\" (expected xdotool ARGS, wait MS, idle, shot FILE, state FILE, play BLOCKS, "
                 "stop, modal xdotool ARGS ... end, removed)");
    }
    return removed.load();
}

void RunX11View(const Options& opt, const Plugin& plug, PlugFrame& frame,
                const std::function<bool(bool)>& playBlock, const Plugin* other)
{
    HostWindow host;
    std::string problem;
    if (!host.Open(opt.width, opt.height, &problem))
    {
        Fail("--x11: " + problem);
        return;
    }
    std::printf("x11: host window %dx%d\n", opt.width, opt.height);
    IPlugView* view = plug.controller->createView(kViewTypeEditor);
    if (!Expect(view != nullptr, "createView(\"editor\") gave no view"))
        return;
    // Without a run loop no view may attach.
    {
        ExpectResult(view->attached(reinterpret_cast<void*>(host.Id()),
                                    kPlatformTypeX11EmbedWindowID),
                     kResultFalse, "attached without a frame");
    }
    frame.SetQuiet(true);
    ExpectResult(view->setFrame(&frame), kResultOk, "setFrame");
    ViewRect size{};
    ExpectResult(view->getSize(&size), kResultOk, "getSize");
    std::printf("x11: view size %dx%d\n", size.getWidth(), size.getHeight());
    // As hosts do: their window takes the view's size before attaching.
    host.Resize(size.getWidth(), size.getHeight());
    ExpectResult(view->attached(reinterpret_cast<void*>(host.Id()),
                                kPlatformTypeX11EmbedWindowID),
                 kResultOk, "attached");
    int turn = 0;
    Turns(frame, host, kSettleTurns, &turn, opt, view);
    ExpectChild(host, size.getWidth(), size.getHeight(), "attached");
    if (opt.resizeTurn >= 0)
    {
        Turns(frame, host, std::max(0, opt.resizeTurn - turn + 1) + kSettleTurns, &turn, opt,
              view);
        // A host resize within 2 points leaves the editor as it was.
        const bool small = std::abs(opt.resizeW - size.getWidth()) < 3 &&
                           std::abs(opt.resizeH - size.getHeight()) < 3;
        if (small)
            ExpectChild(host, size.getWidth(), size.getHeight(), "after a small resize");
        else
            ExpectChild(host, opt.resizeW, opt.resizeH, "after the resize");
        ExpectResult(view->getSize(&size), kResultOk, "getSize");
    }
    if (opt.shotTurn >= turn)
        Turns(frame, host, opt.shotTurn - turn + 1, &turn, opt, view);
    bool scriptRemoved = false;
    if (!opt.uiScript.empty())
    {
        frame.SetHostWindow(&host);
        // Our own timer and the window it redraws, which the script's
        // "turning" steps watch.
        HostClock clock;
        Expect(host.OpenClock(), "--ui-script: cannot open our clock window");
        clock.Start(&host);
        frame.SetHostClock(&clock);
        // The windows on the screen before the script: whatever the view
        // opens must be gone once the script removed it.
        // --other-view: another instance's view in a window of its own,
        // which a step may remove while ours shows a window.
        HostWindow otherHost;
        IPlugView* otherView = nullptr;
        std::atomic<bool> otherRemoved{false};
        if (other != nullptr && other->controller != nullptr)
        {
            std::string problem;
            if (Expect(otherHost.Open(opt.width, opt.height, &problem), "--other-view: " + problem))
                otherView = other->controller->createView(kViewTypeEditor);
            ViewRect otherSize{};
            if (otherView != nullptr &&
                ExpectResult(otherView->setFrame(&frame), kResultOk, "setFrame (other view)") &&
                ExpectResult(otherView->getSize(&otherSize), kResultOk, "getSize (other view)"))
            {
                otherHost.Resize(otherSize.getWidth(), otherSize.getHeight());
                ExpectResult(otherView->attached(reinterpret_cast<void*>(otherHost.Id()),
                                                 kPlatformTypeX11EmbedWindowID),
                             kResultOk, "attached (other view)");
                // Under ours: the steps' clicks must reach our view.
                otherHost.Lower();
                Turns(frame, host, kSettleTurns, &turn, opt, view);
                std::printf("x11: other view attached\n");
            }
        }
        const std::function<bool()> removeOther = [otherView, &otherRemoved]() -> bool
        {
            if (otherView == nullptr || otherRemoved.exchange(true))
                return false;
            return ExpectResult(otherView->removed(), kResultOk, "removed (other view)");
        };
        ScreenWatch watch;
        const size_t topLevels = watch.Open() ? watch.TopLevels().size() : 0;
        scriptRemoved = RunUIScript(opt, plug, frame, host, clock, view, playBlock, removeOther);
        if (otherView != nullptr)
        {
            if (!otherRemoved.exchange(true))
                ExpectResult(otherView->removed(), kResultOk, "removed (other view)");
            else
                std::printf("x11: other view removed by the script\n");
            Turns(frame, host, 4, &turn, opt, view);
            ExpectResult(otherView->setFrame(nullptr), kResultOk, "setFrame(null) (other view)");
            Expect(otherView->release() == 0, "the other view is still held after its release");
        }
        if (scriptRemoved)
        {
            // A removal from another thread ends on our loop's next turns;
            // whatever the view showed (a menu, a file panel) goes with it.
            Turns(frame, host, 8, &turn, opt, view);
            ExpectNoChild(host, "removed by the script");
            Expect(watch.TopLevels().size() <= topLevels,
                   "a window of the plug-in still shows after the script removed the view");
            std::printf("x11: removed by the script\n");
        }
        else
        {
            // The child has the view's size, whatever the steps resized.
            ExpectResult(view->getSize(&size), kResultOk, "getSize");
            Turns(frame, host, 4, &turn, opt, view);
            ExpectChild(host, size.getWidth(), size.getHeight(), "after the script");
        }
        frame.SetHostClock(nullptr);
        clock.Stop();
        host.CloseClock();
        frame.SetHostWindow(nullptr);
    }
    if (opt.reopen && !scriptRemoved)
    {
        ExpectResult(view->removed(), kResultOk, "removed");
        Turns(frame, host, 4, &turn, opt, view);
        ExpectNoChild(host, "removed");
        ViewRect stored{};
        ExpectResult(view->getSize(&stored), kResultOk, "getSize");
        host.Resize(stored.getWidth(), stored.getHeight());
        ExpectResult(view->attached(reinterpret_cast<void*>(host.Id()),
                                    kPlatformTypeX11EmbedWindowID),
                     kResultOk, "attached (reopened)");
        Turns(frame, host, kSettleTurns, &turn, opt, view);
        ExpectChild(host, stored.getWidth(), stored.getHeight(), "reopened");
    }
    if (opt.destroyParentFirst)
    {
        host.Destroy();
        std::printf("x11: host window destroyed before removed\n");
        Turns(frame, host, 4, &turn, opt, view);
    }
    if (!scriptRemoved)
        ExpectResult(view->removed(), kResultOk, "removed");
    Turns(frame, host, 4, &turn, opt, view);
    if (!opt.destroyParentFirst)
        ExpectNoChild(host, "removed");
    Expect(frame.Registered() == 0, "run-loop handlers left registered");
    ExpectResult(view->setFrame(nullptr), kResultOk, "setFrame(null)");
    Expect(view->release() == 0, "the view is still held after its last release");
    std::printf("x11: done\n");
}

// The host's orders of removing the view, run again and again on one view in
// our window: a host that removes the view right after its transport
// stopped (the stop's work on the editor's window may be under way), while
// it plays, or while the editor's own preview plays. Each run prints a line
// once removed has returned, so a driver can bound every run.
void RunCloseLoop(const Options& opt, const Plugin& plug, PlugFrame& frame,
                  const std::function<bool(bool)>& block)
{
    HostWindow host;
    std::string problem;
    if (!host.Open(opt.width, opt.height, &problem))
    {
        Fail("--x11: " + problem);
        return;
    }
    IPlugView* view = plug.controller->createView(kViewTypeEditor);
    if (!Expect(view != nullptr, "createView(\"editor\") gave no view"))
        return;
    frame.SetQuiet(true);
    ExpectResult(view->setFrame(&frame), kResultOk, "setFrame");
    KeyPress generate, preview;
    ParseKey("G@0", &generate);
    ParseKey("Space@0", &preview);
    const char* const kOrders[] = {"stop", "play", "preview"};
    constexpr int kPlayBlocks = 4;
    int turn = 0;
    bool attached = false;
    for (int run = 0; run < opt.closeLoop && g_failures == 0; ++run)
    {
        ViewRect size{};
        ExpectResult(view->getSize(&size), kResultOk, "getSize");
        host.Resize(size.getWidth(), size.getHeight());
        if (!ExpectResult(view->attached(reinterpret_cast<void*>(host.Id()),
                                        kPlatformTypeX11EmbedWindowID),
                         kResultOk, "attached"))
            break;
        attached = true;
        Turns(frame, host, run == 0 ? kSettleTurns : 2, &turn, opt, view);
        if (run == 0)
            view->onKeyDown(generate.character, generate.keyCode, generate.modifiers);
        view->onKeyDown(preview.character, preview.keyCode, preview.modifiers);
        Turns(frame, host, 1, &turn, opt, view);
        const std::string order = kOrders[run % 3];
        if (order == "stop")
        {
            for (int i = 0; i < kPlayBlocks; ++i)
                block(true);
            block(false);
        }
        else if (order == "play")
        {
            for (int i = 0; i < kPlayBlocks; ++i)
                block(true);
        }
        if (opt.quitAttached && run + 1 == opt.closeLoop)
        {
            std::printf("close-loop: run %d %s quit attached\n", run, order.c_str());
            break;
        }
        ExpectResult(view->removed(), kResultOk, "removed");
        attached = false;
        if (order == "play")
            block(false);
        Turns(frame, host, 1, &turn, opt, view);
        std::printf("close-loop: run %d %s\n", run, order.c_str());
    }
    if (!attached)
    {
        Turns(frame, host, 4, &turn, opt, view);
        ExpectNoChild(host, "removed");
        ExpectResult(view->setFrame(nullptr), kResultOk, "setFrame(null)");
    }
    // A host that quits with the view attached releases it as it is.
    Expect(view->release() == 0, "the view is still held after its last release");
    std::printf("close-loop: done\n");
}

// Two instances of the plug-in in one process, each view in a window of its
// own on the same run loop, as a host with two tracks shows them: both are
// mapped children at their sizes and drawn; the first closes and the second
// goes on (it follows a host resize and draws at the new size).
// A second instance of the plug-in (its component and controller); false
// when it could not be made.
bool MakeSecondInstance(IPluginFactory* factory, const char* audioCid, FUnknown* hostContext,
                        Plugin* second)
{
    void* obj = nullptr;
    if (!ExpectResult(factory->createInstance(audioCid, kIComponentIID.bytes, &obj), kResultOk,
                      "createInstance (second instance)") ||
        obj == nullptr)
        return false;
    second->component = static_cast<IComponent*>(obj);
    ExpectResult(second->component->initialize(hostContext), kResultOk,
                 "initialize (second instance)");
    second->controller =
        Query<IEditController>(second->component, kIEditControllerIID, "IEditController");
    return true;
}

void ReleaseSecondInstance(Plugin& second)
{
    ExpectResult(second.component->terminate(), kResultOk, "terminate (second instance)");
    const uint32 r2 = second.controller != nullptr ? second.controller->release() : 1;
    const uint32 r3 = second.component->release();
    Expect(r2 == 1 && r3 == 0, "the second instance's reference count did not end at 0");
}

void RunTwoViews(const Options& opt, const Plugin& first, IPluginFactory* factory,
                 const char* audioCid, FUnknown* hostContext, PlugFrame& frame)
{
    Plugin second;
    if (!MakeSecondInstance(factory, audioCid, hostContext, &second))
        return;
    const Plugin* plugs[2] = {&first, &second};
    HostWindow hosts[2];
    IPlugView* views[2] = {nullptr, nullptr};
    ViewRect sizes[2] = {};
    const char* names[2] = {"first", "second"};
    auto turns = [&](int count)
    {
        for (int i = 0; i < count; ++i)
        {
            frame.Turn(kTurnMs, hosts[0].Exists() ? hosts[0].ConnectionFd() : -1);
            for (HostWindow& h : hosts)
                if (h.Exists())
                    h.Pump();
        }
    };
    frame.SetQuiet(true);
    bool open = second.controller != nullptr;
    for (int i = 0; i < 2 && open; ++i)
    {
        std::string problem;
        if (!hosts[i].Open(opt.width, opt.height, &problem))
        {
            Fail("--two-views: " + problem);
            open = false;
            break;
        }
        views[i] = plugs[i]->controller->createView(kViewTypeEditor);
        if (!Expect(views[i] != nullptr,
                    std::string("createView of the ") + names[i] + " instance gave no view"))
        {
            open = false;
            break;
        }
        ExpectResult(views[i]->setFrame(&frame), kResultOk, "setFrame");
        ExpectResult(views[i]->getSize(&sizes[i]), kResultOk, "getSize");
        hosts[i].Resize(sizes[i].getWidth(), sizes[i].getHeight());
        open = ExpectResult(views[i]->attached(reinterpret_cast<void*>(hosts[i].Id()),
                                               kPlatformTypeX11EmbedWindowID),
                            kResultOk, (std::string("attached (") + names[i] + " view)").c_str());
    }
    if (open)
    {
        turns(kSettleTurns);
        for (int i = 0; i < 2; ++i)
        {
            ExpectChild(hosts[i], sizes[i].getWidth(), sizes[i].getHeight(),
                        i == 0 ? "two views: first" : "two views: second");
            const std::string shot = opt.twoViews + "-" + std::to_string(i + 1) + ".png";
            if (Expect(hosts[i].Shot(shot), "cannot write the screenshot " + shot))
                std::printf("x11: shot %s\n", shot.c_str());
        }
        ExpectResult(views[0]->removed(), kResultOk, "removed (first view)");
        turns(4);
        ExpectNoChild(hosts[0], "two views: first removed");
        ExpectChild(hosts[1], sizes[1].getWidth(), sizes[1].getHeight(),
                    "two views: second after the first closed");
        const int w = sizes[1].getWidth() + 40, h = sizes[1].getHeight() + 30;
        hosts[1].Resize(w, h);
        ViewRect r{0, 0, w, h};
        ExpectResult(views[1]->onSize(&r), kResultOk, "onSize (second view alone)");
        turns(kSettleTurns);
        ExpectChild(hosts[1], w, h, "two views: second resized alone");
        const std::string shot = opt.twoViews + "-alone.png";
        if (Expect(hosts[1].Shot(shot), "cannot write the screenshot " + shot))
            std::printf("x11: shot %s\n", shot.c_str());
        ExpectResult(views[1]->removed(), kResultOk, "removed (second view)");
        turns(4);
        ExpectNoChild(hosts[1], "two views: second removed");
        Expect(frame.Registered() == 0, "run-loop handlers left registered after two views");
    }
    for (IPlugView*& view : views)
        if (view != nullptr)
        {
            ExpectResult(view->setFrame(nullptr), kResultOk, "setFrame(null)");
            Expect(view->release() == 0, "a view of two is still held after its last release");
        }
    ReleaseSecondInstance(second);
    std::printf("x11: two views done\n");
}

std::vector<uint8_t> StateBytes(const Plugin& plug)
{
    MemoryStream stream;
    if (plug.component->getState(&stream) != kResultOk)
        return {};
    return stream.Bytes();
}

void Sleep(int milliseconds)
{
    if (gX11 == nullptr)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
        return;
    }
    // Our UI thread waits in its loop, as a host's does.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end)
        Turns(*gX11->frame, gX11->host, 1, &gX11->turn, *gOptions, gX11->view);
}

// How long the host waits for the plug-in after the last key, and after that
// for its window thread to finish the work the key started.
constexpr int kKeyWaitMilliseconds = 10000 * kSanitizerSlowdown;
constexpr int kSettleMilliseconds = 2000 * kSanitizerSlowdown;
// The project the main job loaded (the bytes the plug-in took as its
// state) and when; empty without one.
std::vector<uint8_t> gLoadedProject;
std::chrono::steady_clock::time_point gProjectLoadTime;
// The state file was there but could not be read or loaded: it is the
// user's, and is never written over.
bool gStateFileBad = false;

int MillisecondsSince(std::chrono::steady_clock::time_point start)
{
    return static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                std::chrono::steady_clock::now() - start)
                                .count());
}

// Our own plug-in's count of the host keys its editor has handled; -1 when
// the view does not tell (another plug-in).
int64 KeysHandled(IPlugView* view)
{
    void* obj = nullptr;
    if (view == nullptr || view->queryInterface(kICantivoViewProbeIID.bytes, &obj) != kResultOk ||
        obj == nullptr)
        return -1;
    auto* probe = static_cast<ICantivoViewProbe*>(obj);
    const int64 count = probe->keysHandled();
    probe->release();
    return count;
}

// Our own plug-in's toolbar as drawn ("100.00 BPM 3/4"); empty when the
// view does not tell.
std::string ToolbarText(IPlugView* view)
{
    void* obj = nullptr;
    if (view == nullptr || view->queryInterface(kICantivoViewProbeIID.bytes, &obj) != kResultOk ||
        obj == nullptr)
        return {};
    auto* probe = static_cast<ICantivoViewProbe*>(obj);
    char text[64] = {};
    const tresult r = probe->toolbarText(text, static_cast<int32>(sizeof(text)));
    probe->release();
    return r == kResultOk ? std::string(text) : std::string();
}

// Polls the plug-in's state until it shows what seen() looks for or the
// wait has run out, timed from start: the time the host's own calls take
// (a getState that blocks on the plug-in) counts, not only the sleeps.
template <class Seen>
bool WaitForState(const Plugin& plug, std::chrono::steady_clock::time_point start, Seen seen,
                  int* waited)
{
    for (;;)
    {
        const bool found = seen(StateBytes(plug));
        *waited = MillisecondsSince(start);
        if (found || *waited >= kKeyWaitMilliseconds)
            return found;
        // A fine step: the wait is what "settle" reports.
        Sleep(1);
    }
}
// Without --play-length: play until no note sounds and none came for two
// bars, at most 64 bars.
constexpr int kBlocksPerBar = static_cast<int>(4 * kSamplesPerQuarter) / kBlockFrames;
constexpr int kQuietBlocks = 2 * kBlocksPerBar;
constexpr int kMaxPlayBlocks = 64 * kBlocksPerBar;
// Stopped blocks after the play, for the note-offs a stop sends.
constexpr int kTailBlocks = 8;

// The main job: keys pressed through the view while the transport stands
// still, then the transport plays from quarter 0. Returns the blocks run.
template <class ProcessBlock>
int RunMainJob(const Options& opt, const Plugin& plug, IPlugView* view, Transport& transport,
               ProcessBlock& processBlock, int* playStartBlock,
               const std::vector<NoteEvent>& noteEvents)
{
    int block = 0;
    transport.playing = false;
    transport.ppq = 0.0;
    std::printf("transport block=0 playing=0 ppq=%.5f\n", transport.ppq);
    std::vector<uint8_t> before;
    bool pressed = false;
    std::chrono::steady_clock::time_point pressTime;
    // Our own plug-in tells when the editor has handled the keys it took
    // (a key may change no state); another plug-in is waited for in full.
    ICantivoViewProbe* probe = nullptr;
    if (view != nullptr)
    {
        void* obj = nullptr;
        if (view->queryInterface(kICantivoViewProbeIID.bytes, &obj) == kResultOk)
            probe = static_cast<ICantivoViewProbe*>(obj);
    }
    const std::unique_ptr<ICantivoViewProbe, void (*)(ICantivoViewProbe*)> probeHeld(
        probe, [](ICantivoViewProbe* p) { p->release(); });
    uint32 keysTarget = probe != nullptr ? probe->keysHandled() : 0;
    for (; block < opt.blocks; ++block)
    {
        for (const KeyPress& key : opt.keys)
        {
            if (key.block != block)
                continue;
            const std::vector<uint8_t> state = pressed ? before : StateBytes(plug);
            const auto now = std::chrono::steady_clock::now();
            const tresult r = view != nullptr
                                  ? view->onKeyDown(key.character, key.keyCode, key.modifiers)
                                  : kResultFalse;
            if (r == kResultTrue)
                ++keysTarget;
            // Only a key the plug-in took is waited for.
            if (r == kResultTrue && !pressed)
            {
                before = state;
                pressed = true;
                pressTime = now;
            }
            std::printf("key block=%d key=%s result=%s\n", block, key.text.c_str(), ResultName(r));
        }
        if (!processBlock(block))
            return block;
    }

    // The key's work runs on the plug-in's window thread: wait until the
    // state shows it, then let that thread finish, as a user would before
    // pressing play.
    if (pressed)
    {
        // A key whose answer changes no state (the preview) settles once
        // the editor has handled every key it took.
        int waited = 0;
        bool handled = false;
        WaitForState(
            plug, pressTime,
            [&](const std::vector<uint8_t>& now)
            {
                if (now != before)
                    return true;
                handled = probe != nullptr &&
                          static_cast<int32>(probe->keysHandled() - keysTarget) >= 0;
                return handled;
            },
            &waited);
        // Read after the count: what the handled keys did is in it.
        const bool changed = StateBytes(plug) != before;
        if (changed || !handled)
            std::printf("settle: state %s after %d ms\n", changed ? "changed" : "unchanged",
                        waited);
        else
            std::printf("settle: keys handled, state unchanged after %d ms\n", waited);
    }
    else if (!gLoadedProject.empty())
    {
        // A loaded project reaches the editor once it is built: wait until
        // the plug-in's state shows it, as a user waits for the window.
        int waited = 0;
        const bool applied = WaitForState(
            plug, gProjectLoadTime,
            [](const std::vector<uint8_t>& now) { return now == gLoadedProject; }, &waited);
        std::printf("settle: project %s after %d ms\n", applied ? "applied" : "not seen", waited);
    }
    Sleep(kSettleMilliseconds);

    transport.playing = true;
    transport.ppq = 0.0;
    *playStartBlock = block;
    std::printf("transport block=%d playing=1 ppq=%.5f\n", block, transport.ppq);
    int played = 0;
    int lastNoteBlock = block;
    size_t seen = 0;
    int sounding = 0;
    for (;; ++played, ++block)
    {
        if (opt.playLength >= 0 ? played >= opt.playLength
                                : (played >= kMaxPlayBlocks ||
                                   (sounding == 0 && block - lastNoteBlock >= kQuietBlocks)))
            break;
        if (!processBlock(block))
            return block;
        for (; seen < noteEvents.size(); ++seen)
        {
            sounding += noteEvents[seen].on ? 1 : -1;
            sounding = std::max(sounding, 0);
            lastNoteBlock = block;
        }
        // The start reaches the editor through its mailbox thread.
        if (played == 0)
            Sleep(100);
    }
    std::printf("play-length: blocks=%d\n", played);

    transport.playing = false;
    std::printf("transport block=%d playing=0 ppq=%.5f\n", block, transport.ppq);
    for (int i = 0; i < kTailBlocks; ++i, ++block)
        if (!processBlock(block))
            return block;
    return block;
}

// ---- Random host sequences (--random-host SEED) ----
// A host's calls in an order drawn from the seed, for the pairing check:
// the transport starts, stops, locates, loops and changes tempo, blocks
// come in sizes from 1 to 2048 frames, states are saved and loaded, the
// bypass goes on and off, the view closes and opens again, and editor keys
// are pressed. Each step is printed; every block's events go to the check.
constexpr int kRandomSteps = 36;
constexpr int kRandomMaxFrames = 2048;
constexpr uint32 kBypassId = 0x10000;

struct RandomTransport
{
    bool playing = false;
    double ppq = 0.0;
    double tempo = kTempo;
    bool loop = false;
    double loopStart = 0.0;
    double loopEnd = 0.0;
    int64 continuous = 0;
};

void RunRandomHost(const Options& opt, const Plugin& plug, PlugFrame& frame)
{
    uint32_t seed = static_cast<uint32_t>(opt.randomHost);
    // A small generator of our own: the same steps on every library.
    auto draw = [&seed](int n) -> int
    {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int>((seed >> 8) % static_cast<uint32_t>(n));
    };
    std::printf("random-host: seed=%d steps=%d\n", opt.randomHost, kRandomSteps);

    // Set up again for larger blocks, as a host does when its buffer grows.
    ExpectResult(plug.processor->setProcessing(0), kResultOk, "setProcessing(false)");
    ExpectResult(plug.component->setActive(0), kResultOk, "setActive(false)");
    ProcessSetup setup{kRealtime, kSample32, kRandomMaxFrames, kSampleRate};
    ExpectResult(plug.processor->setupProcessing(setup), kResultOk, "setupProcessing (larger)");
    ExpectResult(plug.component->setActive(1), kResultOk, "setActive(true)");
    ExpectResult(plug.processor->setProcessing(1), kResultOk, "setProcessing(true)");

    std::vector<float> left(kRandomMaxFrames), right(kRandomMaxFrames);
    float* channels[2] = {left.data(), right.data()};
    ParameterChanges inParams, outParams;
    EventList inEvents, outEvents;
    RandomTransport t;
    int block = 100000;
    bool bypass = false;
    bool bypassChanged = false;

    auto runBlock = [&](int frames)
    {
        if (t.playing && t.loop && t.ppq >= t.loopEnd)
            t.ppq = t.loopStart + std::fmod(t.ppq - t.loopEnd, t.loopEnd - t.loopStart);
        ProcessContext ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        ctx.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                    ProcessContext::kProjectTimeMusicValid | ProcessContext::kBarPositionValid |
                    ProcessContext::kContTimeValid;
        if (t.playing)
            ctx.state |= ProcessContext::kPlaying;
        if (t.loop)
        {
            ctx.state |= ProcessContext::kCycleValid | ProcessContext::kCycleActive;
            ctx.cycleStartMusic = t.loopStart;
            ctx.cycleEndMusic = t.loopEnd;
        }
        const double samplesPerQuarter = kSampleRate * 60.0 / t.tempo;
        ctx.sampleRate = kSampleRate;
        ctx.continousTimeSamples = t.continuous;
        ctx.projectTimeSamples = static_cast<TSamples>(std::llround(t.ppq * samplesPerQuarter));
        ctx.projectTimeMusic = t.ppq;
        ctx.barPositionMusic = std::floor(t.ppq / 4.0) * 4.0;
        ctx.tempo = t.tempo;
        ctx.timeSigNumerator = 4;
        ctx.timeSigDenominator = 4;
        inParams.Clear();
        outParams.Clear();
        inEvents.Clear();
        outEvents.Clear();
        if (bypassChanged)
        {
            int32 index = 0, point = 0;
            if (IParamValueQueue* q = inParams.addParameterData(kBypassId, index))
                q->addPoint(0, bypass ? 1.0 : 0.0, point);
            bypassChanged = false;
        }
        AudioBusBuffers outBus;
        ProcessData data = BlockData(frames, &outBus, channels, &inParams, &outParams, &inEvents,
                                     &outEvents, &ctx);
        ExpectResult(plug.processor->process(data), kResultOk, "process (random host)");
        for (int32 i = 0; i < outEvents.getEventCount(); ++i)
        {
            Event e{};
            outEvents.getEvent(i, e);
            if (opt.verbose)
                PrintEvent(block, e);
            Expect(e.sampleOffset >= 0 && e.sampleOffset < frames,
                   "output event offset " + std::to_string(e.sampleOffset) + " outside the block");
            PairingSee(block, e);
        }
        ++block;
        t.continuous += frames;
        if (t.playing)
            t.ppq += frames / samplesPerQuarter;
    };
    // Blocks of one drawn size or of sizes drawn anew.
    auto runBlocks = [&](int count)
    {
        const int fixed = draw(3) == 0 ? 0 : 1 + draw(kRandomMaxFrames);
        for (int i = 0; i < count; ++i)
            runBlock(fixed != 0 ? fixed : 1 + draw(kRandomMaxFrames));
    };

    static const char* const kKeys[] = {"G", "G", "M", "N", "R", "S", "V", "+", "-",
                                        "W", "L", "Space", "Up", "Down", "Ctrl+Z"};
    std::vector<std::vector<uint8_t>> states;
    IPlugView* view = OpenView(plug, frame);
    auto press = [&](const char* text)
    {
        KeyPress key;
        ParseKey(std::string(text) + "@0", &key);
        const tresult r = view != nullptr
                              ? view->onKeyDown(key.character, key.keyCode, key.modifiers)
                              : kResultFalse;
        std::printf("random-host: block=%d key=%s result=%s\n", block, text, ResultName(r));
    };
    // A melody to play, made before the first step.
    {
        const std::vector<uint8_t> before = StateBytes(plug);
        const auto start = std::chrono::steady_clock::now();
        press("G");
        int waited = 0;
        WaitForState(
            plug, start, [&](const std::vector<uint8_t>& now) { return now != before; }, &waited);
    }

    for (int step = 0; step < kRandomSteps; ++step)
    {
        const int what = draw(12);
        std::string text;
        switch (what)
        {
        case 0:
        case 1:
        case 2:
            text = "play";
            t.playing = true;
            break;
        case 3:
            text = "stop";
            t.playing = false;
            break;
        case 4:
            t.ppq = draw(96) / 4.0;
            text = "locate ppq=" + std::to_string(t.ppq);
            break;
        case 5:
            t.loop = !t.loop;
            t.loopStart = draw(8);
            t.loopEnd = t.loopStart + 0.5 + draw(16) / 2.0;
            text = t.loop ? "loop " + std::to_string(t.loopStart) + ":" + std::to_string(t.loopEnd)
                          : "loop off";
            break;
        case 6:
        {
            static const double kTempos[] = {60.0, 90.0, 120.0, 133.0, 200.0};
            t.tempo = kTempos[draw(5)];
            text = "tempo " + std::to_string(t.tempo);
            break;
        }
        case 7:
            if (!states.empty() && draw(2) == 0)
            {
                MemoryStream stream(states[static_cast<size_t>(draw(static_cast<int>(states.size())))]);
                text = "state load";
                ExpectResult(plug.component->setState(&stream), kResultOk, "setState (random host)");
            }
            else
            {
                text = "state save";
                states.push_back(StateBytes(plug));
            }
            break;
        case 8:
            if (view != nullptr)
            {
                text = "view close";
                CloseView(view, frame);
                view = nullptr;
            }
            else
            {
                text = "view open";
                view = OpenView(plug, frame);
            }
            break;
        case 9:
            bypass = !bypass;
            bypassChanged = true;
            text = bypass ? "bypass on" : "bypass off";
            break;
        default:
            text = "key";
            break;
        }
        std::printf("random-host: step=%d block=%d %s playing=%d ppq=%.4f\n", step, block,
                    text.c_str(), t.playing ? 1 : 0, t.ppq);
        if (text == "key")
            press(kKeys[draw(static_cast<int>(sizeof(kKeys) / sizeof(kKeys[0])))]);
        // The editor's threads work meanwhile: now and then the host waits.
        if (draw(3) == 0)
            Sleep(draw(60));
        runBlocks(1 + draw(80));
    }

    // The host stops and closes.
    t.playing = false;
    std::printf("random-host: block=%d stop\n", block);
    runBlocks(4);
    if (view != nullptr)
        CloseView(view, frame);
    runBlocks(2);
}

// Prints the notes and writes them as a Standard MIDI File when asked.
void ReportNotes(const Options& opt, const std::vector<NoteEvent>& noteEvents, int64 endTick)
{
    const std::vector<Note> notes = PairNotes(noteEvents, endTick);
    for (const Note& n : notes)
        std::printf("note tick=%lld length=%lld channel=%d pitch=%d velocity=%d\n",
                    static_cast<long long>(n.tick), static_cast<long long>(n.length), n.channel,
                    n.pitch, n.velocity);
    std::printf("notes: %zu\n", notes.size());
    if (opt.smf.empty())
        return;
    if (Expect(WriteFile(opt.smf, MakeSmf(notes)), "cannot write " + opt.smf))
        std::printf("smf: %s notes=%zu\n", opt.smf.c_str(), notes.size());
}

// ---- A real host's order of calls (--host-order) ----
// A Linux host sets the plug-in up for its own block size, reads and writes
// the state on a thread of its own, processes on its audio thread whether
// the transport plays or not, and opens the view only when the user asks,
// long after all that; its session's tempo and signature may arrive later
// still. The steps then run in the view, and after each one that changed
// the state the transport plays the melody from its start.

// The transport and what the audio thread saw, shared with the UI thread.
struct HostOrderTransport
{
    std::mutex lock;
    bool playing = false;
    double ppq = 0.0;
    int64 continuous = 0;
    double tempo = 120.0;
    int numerator = 4;
    int denominator = 4;
    // Blocks processed in all and since the transport started.
    int64 blocks = 0;
    int played = 0;
    int lastNotePlayed = 0;
    int sounding = 0;
    std::vector<NoteEvent> notes;
    std::vector<std::string> problems;
    tresult lastResult = kResultOk;
};

double SamplesPerQuarter(double tempo)
{
    return kSampleRate * 60.0 / tempo;
}

// The host's audio thread: one block after the other, the transport as the
// UI thread set it, paced at eight times real time. Each block is due a
// period after the one before, whatever the block took: the time spent in
// process is not waited for a second time.
void HostOrderAudio(const Plugin& plug, int frames, HostOrderTransport& t,
                    const std::atomic<bool>& stop)
{
    std::vector<float> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    float* channels[2] = {left.data(), right.data()};
    ParameterChanges inParams, outParams;
    EventList inEvents, outEvents;
    const auto pace = std::chrono::microseconds(
        static_cast<int64>(1e6 * frames / kSampleRate / 8.0));
    auto due = std::chrono::steady_clock::now();
    while (!stop.load())
    {
        ProcessContext ctx;
        std::memset(&ctx, 0, sizeof(ctx));
        // The block is what its context says, whatever the UI thread sets
        // while it runs.
        bool playing = false;
        {
            std::lock_guard<std::mutex> hold(t.lock);
            playing = t.playing;
            const double spq = SamplesPerQuarter(t.tempo);
            ctx.state = ProcessContext::kTempoValid | ProcessContext::kTimeSigValid |
                        ProcessContext::kProjectTimeMusicValid |
                        ProcessContext::kBarPositionValid | ProcessContext::kContTimeValid;
            if (playing)
                ctx.state |= ProcessContext::kPlaying;
            ctx.sampleRate = kSampleRate;
            ctx.continousTimeSamples = t.continuous;
            ctx.projectTimeSamples = static_cast<TSamples>(std::llround(t.ppq * spq));
            ctx.projectTimeMusic = t.ppq;
            const double barQuarters = t.numerator * 4.0 / t.denominator;
            ctx.barPositionMusic = std::floor(t.ppq / barQuarters) * barQuarters;
            ctx.tempo = t.tempo;
            ctx.timeSigNumerator = t.numerator;
            ctx.timeSigDenominator = t.denominator;
        }
        inParams.Clear();
        outParams.Clear();
        inEvents.Clear();
        outEvents.Clear();
        AudioBusBuffers outBus;
        ProcessData data = BlockData(frames, &outBus, channels, &inParams, &outParams, &inEvents,
                                     &outEvents, &ctx);
        const tresult r = plug.processor->process(data);
        {
            std::lock_guard<std::mutex> hold(t.lock);
            t.lastResult = r;
            const double spq = SamplesPerQuarter(t.tempo);
            for (int32 i = 0; i < outEvents.getEventCount(); ++i)
            {
                Event e{};
                outEvents.getEvent(i, e);
                if (e.sampleOffset < 0 || e.sampleOffset >= frames)
                    t.problems.push_back("an output event at offset " +
                                         std::to_string(e.sampleOffset) + " outside the block");
                if (!playing ||
                    (e.type != Event::kNoteOnEvent && e.type != Event::kNoteOffEvent))
                    continue;
                NoteEvent note;
                const double sample = static_cast<double>(t.played) * frames + e.sampleOffset;
                note.tick = std::llround(sample / spq * kTicksPerQuarter);
                note.on = e.type == Event::kNoteOnEvent;
                note.channel = note.on ? e.noteOn.channel : e.noteOff.channel;
                note.pitch = note.on ? e.noteOn.pitch : e.noteOff.pitch;
                note.velocity = MidiVelocity(note.on ? e.noteOn.velocity : e.noteOff.velocity);
                t.notes.push_back(note);
                t.sounding = std::max(0, t.sounding + (note.on ? 1 : -1));
                t.lastNotePlayed = t.played;
            }
            t.continuous += frames;
            ++t.blocks;
            if (playing)
            {
                t.ppq += frames / spq;
                ++t.played;
            }
        }
        // A thread that fell behind (a busy machine) runs at most one
        // missed block at once, not all it missed back to back.
        due = std::max(due + pace, std::chrono::steady_clock::now() - pace);
        std::this_thread::sleep_until(due);
    }
}

// Runs the call on a thread of its own, as a host reads and writes state,
// while our loop turns (the plug-in may need its UI thread meanwhile).
void OnStateThread(const std::function<void()>& call)
{
    std::atomic<bool> done{false};
    std::thread worker(
        [&]
        {
            call();
            done.store(true);
        });
    while (!done.load())
    {
        if (gX11 != nullptr)
            Turns(*gX11->frame, gX11->host, 1, &gX11->turn, *gOptions, gX11->view);
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    worker.join();
}

std::vector<uint8_t> StateOnThread(const Plugin& plug)
{
    std::vector<uint8_t> bytes;
    OnStateThread([&] { bytes = StateBytes(plug); });
    return bytes;
}

// One turn of our loop; true when no descriptor was readable in it: the
// window layer had nothing left to handle.
bool QuietTurn()
{
    const bool quiet = gX11->frame->Turn(kTurnMs, gX11->host.ConnectionFd()) == 0;
    gX11->host.Pump();
    ++gX11->turn;
    return quiet;
}

// The state once two reads agree with a quiet turn of our loop between
// them: the window thread has finished what the last event started. The
// bound (3 s, scaled) only ends a wait for a loop that never goes quiet.
std::vector<uint8_t> SettledState(const Plugin& plug)
{
    const auto start = std::chrono::steady_clock::now();
    const int bound = 3000 * kSanitizerSlowdown;
    std::vector<uint8_t> last = StateOnThread(plug);
    while (MillisecondsSince(start) < bound)
    {
        while (!QuietTurn() && MillisecondsSince(start) < bound)
        {
        }
        std::vector<uint8_t> now = StateOnThread(plug);
        if (now == last)
            break;
        last = std::move(now);
    }
    return last;
}

// Waits, our loop turning, until the audio thread has run count more blocks.
void WaitForBlocks(HostOrderTransport& t, int count)
{
    int64 target = 0;
    {
        std::lock_guard<std::mutex> hold(t.lock);
        target = t.blocks + count;
    }
    for (;;)
    {
        {
            std::lock_guard<std::mutex> hold(t.lock);
            if (t.blocks >= target)
                return;
        }
        Sleep(5);
    }
}

void RunHostOrder(const Options& opt, const Plugin& plug, PlugFrame& frame)
{
    std::printf("host-order: block=%d tempo=%.3f signature=%d/%d steps=%zu\n", opt.hostBlock,
                opt.hostTempo, opt.hostNumerator, opt.hostDenominator, opt.hostSteps.size());
    // The host's engine starts with its own block size.
    ExpectResult(plug.processor->setProcessing(0), kResultOk, "setProcessing(false)");
    ExpectResult(plug.component->setActive(0), kResultOk, "setActive(false)");
    ProcessSetup setup{kRealtime, kSample32, opt.hostBlock, kSampleRate};
    ExpectResult(plug.processor->setupProcessing(setup), kResultOk, "setupProcessing (host)");
    ExpectResult(plug.component->setActive(1), kResultOk, "setActive(true) (host)");
    ExpectResult(plug.processor->setProcessing(1), kResultOk, "setProcessing(true) (host)");

    // The host keeps the fresh plug-in's state and sets it again, on its
    // own thread.
    {
        std::vector<uint8_t> fresh;
        tresult set = kResultFalse;
        OnStateThread(
            [&]
            {
                fresh = StateBytes(plug);
                MemoryStream in(fresh);
                set = plug.component->setState(&in);
            });
        std::printf("host-order: state round trip %zu bytes on the host's thread\n",
                    fresh.size());
        Expect(!fresh.empty(), "host-order: getState gave nothing");
        ExpectResult(set, kResultOk, "setState (host's thread)");
    }

    HostOrderTransport transport;
    if (opt.hostTimeFirst)
    {
        transport.tempo = opt.hostTempo;
        transport.numerator = opt.hostNumerator;
        transport.denominator = opt.hostDenominator;
    }
    char toolbarWanted[64];
    std::snprintf(toolbarWanted, sizeof(toolbarWanted), "%.2f BPM %d/%d", opt.hostTempo,
                  opt.hostNumerator, opt.hostDenominator);
    std::atomic<bool> stopAudio{false};
    std::thread audio([&] { HostOrderAudio(plug, opt.hostBlock, transport, stopAudio); });
    // The transport stands still for a while before the user opens the view.
    WaitForBlocks(transport, 16);

    IPlugView* view = OpenView(plug, frame);
    uint64_t child = 0;
    if (view != nullptr && gX11 != nullptr)
    {
        int w = 0, h = 0;
        bool viewable = false;
        gX11->host.Children(&child, &w, &h, &viewable);
        std::printf("host-order: view window 0x%llx\n", static_cast<unsigned long long>(child));
    }
    if (opt.hostTimeFirst && view != nullptr)
    {
        // The host told its tempo before the view opened: the toolbar shows
        // it from the window's first drawing on.
        const std::string shown = ToolbarText(view);
        std::printf("host-order: toolbar at the opening: %s\n", shown.c_str());
        Expect(shown == toolbarWanted,
               "host-order: the toolbar shows " + shown + " at the opening, not " + toolbarWanted);
    }
    WaitForBlocks(transport, 4);
    // The session's tempo and signature.
    {
        std::lock_guard<std::mutex> hold(transport.lock);
        transport.tempo = opt.hostTempo;
        transport.numerator = opt.hostNumerator;
        transport.denominator = opt.hostDenominator;
    }
    WaitForBlocks(transport, 4);
    if (view != nullptr)
    {
        // A change reaches the toolbar through the editor's window thread.
        const auto start = std::chrono::steady_clock::now();
        std::string shown = ToolbarText(view);
        while (shown != toolbarWanted && MillisecondsSince(start) < kKeyWaitMilliseconds)
        {
            Sleep(5);
            shown = ToolbarText(view);
        }
        std::printf("host-order: toolbar %s\n", shown.c_str());
        Expect(shown == toolbarWanted, "host-order: the toolbar shows " + shown + ", not " +
                                           std::string(toolbarWanted));
    }
    std::vector<uint8_t> state = StateOnThread(plug);

    const double spq = SamplesPerQuarter(opt.hostTempo);
    const double barSamples = spq * opt.hostNumerator * 4.0 / opt.hostDenominator;
    const int quietBlocks = static_cast<int>(std::ceil(2 * barSamples / opt.hostBlock));
    const int maxBlocks = static_cast<int>(std::ceil(64 * barSamples / opt.hostBlock));

    int number = 0;
    for (const std::string& step : opt.hostSteps)
    {
        if (view == nullptr || gX11 == nullptr)
            break;
        int x = 0, y = 0;
        if (ParseHostPoint(step, &x, &y))
        {
            // The pointer's own effects (the section under it) settle before
            // a click, so that only the click's work counts as the step's.
            Expect(RunXdotool({"mousemove", "--window", std::to_string(child), std::to_string(x),
                               std::to_string(y)},
                              *gX11->frame, gX11->host),
                   "host-order: xdotool " + step);
            // The server has moved the pointer before the plug-in's loop
            // can be quiet about it.
            const auto moved = std::chrono::steady_clock::now();
            while (!gX11->host.PointerAt(child, x, y) &&
                   MillisecondsSince(moved) < kKeyWaitMilliseconds)
                Sleep(1);
            Expect(gX11->host.PointerAt(child, x, y), "host-order: the pointer is not at " + step);
            state = SettledState(plug);
            std::printf("host-order: %s\n", step.c_str());
            if (step.compare(0, 5, "point") == 0)
                continue;
            Expect(RunXdotool({"click", "--window", std::to_string(child), "1"}, *gX11->frame,
                              gX11->host),
                   "host-order: xdotool " + step);
        }
        // A key the editor took and handled without changing the state
        // (nothing to act on) ends the wait; -1: wait for a change.
        int64 keyTarget = -1;
        if (!ParseHostPoint(step, &x, &y))
        {
            KeyPress key;
            ParseKey(step + "@0", &key);
            const int64 before = KeysHandled(view);
            const tresult r = view->onKeyDown(key.character, key.keyCode, key.modifiers);
            if (r == kResultTrue && before >= 0)
                keyTarget = before + 1;
            std::printf("host-order: key %s result=%s\n", step.c_str(), ResultName(r));
        }
        // The step's work runs on the plug-in's window thread. The count is
        // read before the state: a key counted as handled has its state in
        // the bytes read after.
        const auto start = std::chrono::steady_clock::now();
        std::vector<uint8_t> now = StateOnThread(plug);
        bool handled = false;
        while (now == state && !handled && MillisecondsSince(start) < kKeyWaitMilliseconds)
        {
            Sleep(20);
            handled = keyTarget >= 0 && KeysHandled(view) >= keyTarget;
            now = StateOnThread(plug);
        }
        const bool changed = now != state;
        std::printf("host-order: step %s %s after %d ms\n", step.c_str(),
                    changed ? "changed the state" : "left the state as it was",
                    MillisecondsSince(start));
        state = changed ? SettledState(plug) : now;
        if (!changed)
            continue;
        ++number;
        const std::string name = opt.hostOrder + "-" + std::to_string(number);
        Expect(WriteFile(name + ".state", state), "cannot write " + name + ".state");

        {
            std::lock_guard<std::mutex> hold(transport.lock);
            transport.notes.clear();
            transport.ppq = 0.0;
            transport.played = 0;
            transport.lastNotePlayed = 0;
            transport.sounding = 0;
            transport.playing = true;
        }
        int played = 0;
        for (;;)
        {
            Sleep(20);
            std::lock_guard<std::mutex> hold(transport.lock);
            played = transport.played;
            const bool ended = transport.sounding == 0 &&
                               transport.played - transport.lastNotePlayed >= quietBlocks;
            if (ended || transport.played >= maxBlocks)
            {
                transport.playing = false;
                break;
            }
        }
        WaitForBlocks(transport, 8);
        std::vector<NoteEvent> events;
        {
            std::lock_guard<std::mutex> hold(transport.lock);
            events = transport.notes;
        }
        const int64 endTick = std::llround(played * opt.hostBlock / spq * kTicksPerQuarter);
        const std::vector<Note> notes = PairNotes(events, endTick);
        std::printf("host-order: step=%d key=%s played=%d blocks\n", number, step.c_str(),
                    played);
        for (const Note& n : notes)
            std::printf("note step=%d tick=%lld length=%lld channel=%d pitch=%d velocity=%d\n",
                        number, static_cast<long long>(n.tick), static_cast<long long>(n.length),
                        n.channel, n.pitch, n.velocity);
        // What the editor shows after the host played.
        state = StateOnThread(plug);
        Expect(WriteFile(name + ".played.state", state), "cannot write " + name + ".played.state");
    }

    stopAudio.store(true);
    audio.join();
    for (const std::string& problem : transport.problems)
        Fail("host-order: " + problem);
    ExpectResult(transport.lastResult, kResultOk, "process (host's audio thread)");
    if (view != nullptr)
        CloseView(view, frame);
    Expect(frame.Registered() == 0, "run-loop handlers left registered");
    std::printf("host-order: done steps=%d\n", number);
}

// A shared object the loader mapped: its file and where its segments lie.
struct Segment
{
    uintptr_t start = 0;
    size_t length = 0;
    off_t offset = 0;
};

struct LoadedObject
{
    std::string path;
    uintptr_t base = 0;
    std::vector<Segment> segments;
};

int CollectObject(dl_phdr_info* info, size_t, void* data)
{
    if (info->dlpi_name == nullptr || info->dlpi_name[0] == 0)
        return 0; // the program itself
    LoadedObject object;
    object.path = info->dlpi_name;
    object.base = info->dlpi_addr;
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    for (int i = 0; i < info->dlpi_phnum; ++i)
    {
        const ElfW(Phdr)& ph = info->dlpi_phdr[i];
        if (ph.p_type != PT_LOAD)
            continue;
        const uintptr_t from = (info->dlpi_addr + ph.p_vaddr) & ~(page - 1);
        const uintptr_t to = (info->dlpi_addr + ph.p_vaddr + ph.p_memsz + page - 1) & ~(page - 1);
        object.segments.push_back({from, to - from, static_cast<off_t>(ph.p_offset & ~(page - 1))});
    }
    static_cast<std::vector<LoadedObject>*>(data)->push_back(std::move(object));
    return 0;
}

std::vector<LoadedObject> LoadedObjects()
{
    std::vector<LoadedObject> out;
    dl_iterate_phdr(&CollectObject, &out);
    return out;
}

// Maps the files of the objects an unload removed (the module and the
// libraries only it used) again, inaccessible, where they were: nothing runs
// or is read there, and nothing there holds a pointer, but the leak report
// finds the files at those addresses, so it names the library a frame
// belongs to (which a suppression of a system library needs), and it does
// not look each such frame up afresh, which makes a large report take many
// minutes. Never replaces a mapping: a range something else took stays.
void MarkUnloadedObjects(const std::vector<LoadedObject>& before)
{
    const std::vector<LoadedObject> after = LoadedObjects();
    for (const LoadedObject& object : before)
    {
        const bool stays = std::any_of(after.begin(), after.end(), [&](const LoadedObject& o)
                                       { return o.base == object.base && o.path == object.path; });
        if (stays)
            continue;
        const int fd = open(object.path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (const Segment& s : object.segments)
        {
            void* at = mmap(reinterpret_cast<void*>(s.start), s.length, PROT_NONE,
                            MAP_PRIVATE | MAP_FIXED_NOREPLACE, fd, s.offset);
            if (at != MAP_FAILED && at != reinterpret_cast<void*>(s.start))
                munmap(at, s.length); // an old kernel took the address as a hint
        }
        close(fd);
    }
}

// One load of the module: everything from dlopen to dlclose. load counts
// from 1.
int RunLoad(const Options& opt, int load)
{
    const std::string path = ModulePath(opt.bundle);
    std::printf("module: %s\n", path.c_str());
    int flags = RTLD_NOW | RTLD_LOCAL;
#ifndef CANTIVO_HOST_NO_DEEPBIND
    flags |= RTLD_DEEPBIND;
#endif
    void* module = dlopen(path.c_str(), flags);
    if (module == nullptr)
    {
        std::printf("error: cannot load: %s\n", dlerror());
        return 2;
    }
    auto entry = reinterpret_cast<ModuleEntryProc>(dlsym(module, "ModuleEntry"));
    auto exit = reinterpret_cast<ModuleExitProc>(dlsym(module, "ModuleExit"));
    auto getFactory = reinterpret_cast<GetFactoryProc>(dlsym(module, "GetPluginFactory"));
    if (entry == nullptr || exit == nullptr || getFactory == nullptr)
    {
        std::printf("refused: module lacks %s\n", entry == nullptr  ? "ModuleEntry"
                                                  : exit == nullptr ? "ModuleExit"
                                                                    : "GetPluginFactory");
        dlclose(module);
        return 2;
    }
    if (!entry(module))
    {
        std::printf("refused: ModuleEntry failed\n");
        dlclose(module);
        return 2;
    }

    PrintIids();

    // ---- Factory ----
    IPluginFactory* factory = getFactory();
    if (!Expect(factory != nullptr, "GetPluginFactory returned null"))
        return 1;
    const uint32 baseRefs = factory->addRef() - 1;
    factory->release();
    IPluginFactory* again = getFactory();
    const uint32 raisedRefs = again == factory ? again->addRef() - 1 : 0;
    if (again == factory)
        again->release();
    std::printf("factory-again: same=%d raised=%d\n", again == factory ? 1 : 0,
                raisedRefs == baseRefs + 1 ? 1 : 0);
    Expect(again == factory, "a second GetPluginFactory gave another factory");
    Expect(raisedRefs == baseRefs + 1, "a second GetPluginFactory did not raise the count");
    if (again != nullptr)
        again->release();

    PFactoryInfo finfo;
    std::memset(&finfo, 0, sizeof(finfo));
    ExpectResult(factory->getFactoryInfo(&finfo), kResultOk, "getFactoryInfo");
    std::printf("factory: vendor=\"%s\" url=\"%s\" email=\"%s\" flags=0x%X\n",
                Text(finfo.vendor, sizeof(finfo.vendor)).c_str(),
                Text(finfo.url, sizeof(finfo.url)).c_str(),
                Text(finfo.email, sizeof(finfo.email)).c_str(), static_cast<unsigned>(finfo.flags));
    ExpectRefused(factory->getFactoryInfo(nullptr), "getFactoryInfo(null)");

    auto* factory2 = Query<IPluginFactory2>(factory, kIPluginFactory2IID, "IPluginFactory2");
    auto* factory3 = Query<IPluginFactory3>(factory, kIPluginFactory3IID, "IPluginFactory3");
    HostContext hostContext;
    if (factory3 != nullptr)
        ExpectResult(factory3->setHostContext(&hostContext), kResultOk, "setHostContext");

    const int32 classCount = factory->countClasses();
    std::printf("classes: %d\n", classCount);
    int audioClass = -1;
    char audioCid[16] = {};
    for (int32 i = 0; i < classCount; ++i)
    {
        PClassInfo info;
        std::memset(&info, 0, sizeof(info));
        ExpectResult(factory->getClassInfo(i, &info), kResultOk, "getClassInfo");
        const std::string category = Text(info.category, sizeof(info.category));
        std::printf("class %d: cid=%s cardinality=0x%X category=\"%s\" name=\"%s\"\n", i,
                    Hex(info.cid, 16).c_str(), static_cast<unsigned>(info.cardinality),
                    category.c_str(), Text(info.name, sizeof(info.name)).c_str());
        if (category == kVstAudioEffectClass && audioClass < 0)
        {
            audioClass = i;
            std::memcpy(audioCid, info.cid, 16);
        }
        if (factory2 != nullptr)
        {
            PClassInfo2 info2;
            std::memset(&info2, 0, sizeof(info2));
            ExpectResult(factory2->getClassInfo2(i, &info2), kResultOk, "getClassInfo2");
            std::printf("class2 %d: cid=%s cardinality=0x%X category=\"%s\" name=\"%s\" "
                        "flags=0x%X subcategories=\"%s\" vendor=\"%s\" version=\"%s\" "
                        "sdk=\"%s\"\n",
                        i, Hex(info2.cid, 16).c_str(), static_cast<unsigned>(info2.cardinality),
                        Text(info2.category, sizeof(info2.category)).c_str(),
                        Text(info2.name, sizeof(info2.name)).c_str(), info2.classFlags,
                        Text(info2.subCategories, sizeof(info2.subCategories)).c_str(),
                        Text(info2.vendor, sizeof(info2.vendor)).c_str(),
                        Text(info2.version, sizeof(info2.version)).c_str(),
                        Text(info2.sdkVersion, sizeof(info2.sdkVersion)).c_str());
        }
        if (factory3 != nullptr)
        {
            PClassInfoW infoW;
            std::memset(&infoW, 0, sizeof(infoW));
            ExpectResult(factory3->getClassInfoUnicode(i, &infoW), kResultOk,
                         "getClassInfoUnicode");
            std::printf("classw %d: cid=%s cardinality=0x%X category=\"%s\" name=\"%s\" "
                        "flags=0x%X subcategories=\"%s\" vendor=\"%s\" version=\"%s\" "
                        "sdk=\"%s\"\n",
                        i, Hex(infoW.cid, 16).c_str(), static_cast<unsigned>(infoW.cardinality),
                        Text(infoW.category, sizeof(infoW.category)).c_str(),
                        Utf8(infoW.name, PClassInfoW::kNameSize).c_str(), infoW.classFlags,
                        Text(infoW.subCategories, sizeof(infoW.subCategories)).c_str(),
                        Utf8(infoW.vendor, PClassInfoW::kVendorSize).c_str(),
                        Utf8(infoW.version, PClassInfoW::kVersionSize).c_str(),
                        Utf8(infoW.sdkVersion, PClassInfoW::kVersionSize).c_str());
        }
    }
    {
        PClassInfo info;
        ExpectRefused(factory->getClassInfo(classCount, &info), "getClassInfo(past the end)");
    }
    if (!Expect(audioClass >= 0, "no class of category \"Audio Module Class\""))
        return 1;

    // ---- Instance ----
    Plugin plug;
    {
        void* obj = nullptr;
        ExpectRefused(factory->createInstance(kFUnknownIID.bytes, kIComponentIID.bytes, &obj),
                      "createInstance(unknown class)");
        if (obj != nullptr)
            Fail("createInstance(unknown class) returned an object");
        obj = nullptr;
        const tresult r = factory->createInstance(audioCid, kIComponentIID.bytes, &obj);
        if (!ExpectResult(r, kResultOk, "createInstance") || obj == nullptr)
            return 1;
        plug.component = static_cast<IComponent*>(obj);
    }
    {
        void* none = reinterpret_cast<void*>(1);
        ExpectResult(plug.component->queryInterface(kIBStreamIID.bytes, &none), kNoInterface,
                     "queryInterface(IBStream) on the plug-in");
        Expect(none == nullptr, "queryInterface without the interface left the pointer set");
    }
    ExpectResult(plug.component->initialize(&hostContext), kResultOk, "initialize");

    {
        TUID controllerCid = {};
        const tresult r = plug.component->getControllerClassId(controllerCid);
        std::printf("controller-class-id: %s\n", ResultName(r));
        ExpectResult(r, kResultFalse, "getControllerClassId");
    }
    plug.controller =
        Query<IEditController>(plug.component, kIEditControllerIID, "IEditController");
    if (plug.controller == nullptr)
        return 1;
    ComponentHandler handler;
    ExpectResult(plug.controller->setComponentHandler(&handler), kResultOk, "setComponentHandler");
    plug.processor = Query<IAudioProcessor>(plug.component, kIAudioProcessorIID, "IAudioProcessor");
    if (plug.processor == nullptr)
        return 1;

    // ---- Buses ----
    const int32 audioIn = plug.component->getBusCount(kAudio, kInput);
    const int32 audioOut = plug.component->getBusCount(kAudio, kOutput);
    const int32 eventIn = plug.component->getBusCount(kEvent, kInput);
    const int32 eventOut = plug.component->getBusCount(kEvent, kOutput);
    std::printf("buses: audio-in=%d audio-out=%d event-in=%d event-out=%d\n", audioIn, audioOut,
                eventIn, eventOut);
    for (int32 media = kAudio; media <= kEvent; ++media)
        for (int32 dir = kInput; dir <= kOutput; ++dir)
        {
            const int32 count = plug.component->getBusCount(media, dir);
            for (int32 i = 0; i < count; ++i)
            {
                BusInfo bus;
                std::memset(&bus, 0, sizeof(bus));
                ExpectResult(plug.component->getBusInfo(media, dir, i, bus), kResultOk,
                             "getBusInfo");
                std::printf("bus %s %s %d: name=\"%s\" channels=%d type=%d flags=0x%X\n",
                            MediaName(media), DirName(dir), i, Utf8(bus.name, 128).c_str(),
                            bus.channelCount, bus.busType, bus.flags);
            }
            BusInfo past;
            ExpectRefused(plug.component->getBusInfo(media, dir, count, past),
                          "getBusInfo(past the end)");
        }
    std::printf("sample-size: 32=%s 64=%s\n",
                ResultName(plug.processor->canProcessSampleSize(kSample32)),
                ResultName(plug.processor->canProcessSampleSize(kSample64)));
    ExpectResult(plug.processor->canProcessSampleSize(kSample32), kResultOk,
                 "canProcessSampleSize(32)");
    ExpectResult(plug.processor->canProcessSampleSize(kSample64), kResultOk,
                 "canProcessSampleSize(64)");
    std::printf("latency=%u tail=%u\n", plug.processor->getLatencySamples(),
                plug.processor->getTailSamples());
    if (auto* req = Query<IProcessContextRequirements>(
            plug.component, kIProcessContextRequirementsIID, "IProcessContextRequirements"))
    {
        std::printf("context-requirements=0x%X\n", req->getProcessContextRequirements());
        req->release();
    }
    if (auto* cp =
            Query<IConnectionPoint>(plug.component, kIConnectionPointIID, "IConnectionPoint"))
        cp->release();

    // ---- Parameters, MIDI mapping, units ----
    const int32 paramCount = plug.controller->getParameterCount();
    std::printf("parameters: %d\n", paramCount);
    // Every parameter is asked for; without --verbose only the first and
    // the last are printed.
    std::string firstParam, lastParam;
    for (int32 i = 0; i < paramCount; ++i)
    {
        ParameterInfo p;
        std::memset(&p, 0, sizeof(p));
        if (!ExpectResult(plug.controller->getParameterInfo(i, p), kResultOk, "getParameterInfo"))
            continue;
        if (opt.verbose)
            std::printf("param %d: id=0x%X title=\"%s\" short=\"%s\" units=\"%s\" steps=%d "
                        "default=%.6f unit=%d flags=0x%X\n",
                        i, p.id, Utf8(p.title, 128).c_str(), Utf8(p.shortTitle, 128).c_str(),
                        Utf8(p.units, 128).c_str(), p.stepCount, p.defaultNormalizedValue, p.unitId,
                        static_cast<unsigned>(p.flags));
        char brief[200];
        std::snprintf(brief, sizeof(brief), "0x%X \"%s\"", p.id, Utf8(p.title, 128).c_str());
        if (firstParam.empty())
            firstParam = brief;
        lastParam = brief;
    }
    if (!opt.verbose && paramCount > 0)
        std::printf("param-summary: count=%d first=%s last=%s (--verbose lists them all)\n",
                    paramCount, firstParam.c_str(), lastParam.c_str());
    {
        ParameterInfo p;
        ExpectRefused(plug.controller->getParameterInfo(paramCount, p),
                      "getParameterInfo(past the end)");
        ExpectRefused(plug.controller->getParameterInfo(-1, p), "getParameterInfo(-1)");
    }
    if (auto* mapping = Query<IMidiMapping>(plug.controller, kIMidiMappingIID, "IMidiMapping"))
    {
        const struct
        {
            int32 bus;
            int16 channel;
            int16 controller;
        } asks[] = {{0, 0, 1},          {0, 1, 7},
                    {0, 2, 7},          {0, 15, 1},
                    {0, 2, kPitchBend}, {0, 0, kAfterTouch},
                    {0, 0, 0},          {0, 0, 6},
                    {0, 0, 120},        {0, 0, kCtrlProgramChange},
                    {1, 0, 7}};
        for (const auto& a : asks)
        {
            ParamID id = kNoParamId;
            const tresult r =
                mapping->getMidiControllerAssignment(a.bus, a.channel, a.controller, id);
            if (r == kResultOk)
                std::printf("midimap bus=%d channel=%d cc=%d -> 0x%X\n", a.bus, a.channel,
                            a.controller, id);
            else
                std::printf("midimap bus=%d channel=%d cc=%d -> none (%s)\n", a.bus, a.channel,
                            a.controller, ResultName(r));
        }
        mapping->release();
    }
    if (auto* units = Query<IUnitInfo>(plug.controller, kIUnitInfoIID, "IUnitInfo"))
    {
        const int32 count = units->getUnitCount();
        std::printf("units: %d\n", count);
        for (int32 i = 0; i < count; ++i)
        {
            UnitInfo u;
            std::memset(&u, 0, sizeof(u));
            ExpectResult(units->getUnitInfo(i, u), kResultOk, "getUnitInfo");
            std::printf("unit %d: id=%d parent=%d name=\"%s\" programlist=%d\n", i, u.id,
                        u.parentUnitId, Utf8(u.name, 128).c_str(), u.programListId);
        }
        UnitInfo past;
        ExpectRefused(units->getUnitInfo(count, past), "getUnitInfo(past the end)");
        units->release();
    }

    // ---- State as a host reads it after loading the plug-in ----
    std::vector<uint8_t> firstState;
    {
        MemoryStream stream;
        if (GetState(plug.component, &stream, "getState"))
        {
            firstState = stream.Bytes();
            const size_t shown = firstState.size() < 32 ? firstState.size() : 32;
            std::string magic;
            for (size_t i = 0; i < 4 && i < firstState.size(); ++i)
                magic += (firstState[i] >= 0x20 && firstState[i] < 0x7F)
                             ? static_cast<char>(firstState[i])
                             : '.';
            std::printf("state: size=%zu magic=\"%s\" first=%s\n", firstState.size(), magic.c_str(),
                        Hex(firstState.data(), shown).c_str());
            stream.Rewind();
            ExpectResult(plug.controller->setComponentState(&stream), kResultOk,
                         "setComponentState");
        }
        Expect(stream.RefCount() == 1, "the state stream is still held");
        ExpectRefused(plug.component->getState(nullptr), "getState(null)");
        ExpectRefused(plug.component->setState(nullptr), "setState(null)");
    }

    // ---- The main job opens a project and the editor before it plays ----
    PlugFrame frame;
    IPlugView* view = nullptr;
    if (opt.MainJob() && !opt.stateFile.empty())
    {
        std::vector<uint8_t> project;
        const FileRead read = ReadFile(opt.stateFile, &project);
        if (read == FileRead::kError)
        {
            Fail("cannot read " + opt.stateFile);
            gStateFileBad = true;
        }
        else if (read == FileRead::kRead)
        {
            MemoryStream stream(project);
            std::printf("project: loaded %zu bytes\n", project.size());
            gProjectLoadTime = std::chrono::steady_clock::now();
            if (ExpectResult(plug.component->setState(&stream), kResultOk, "setState (project)"))
            {
                // A host's stream may go on after the state: the plug-in's
                // state is what it read.
                project.resize(static_cast<size_t>(stream.Position()));
                gLoadedProject = project;
                stream.Rewind();
                ExpectResult(plug.controller->setComponentState(&stream), kResultOk,
                             "setComponentState (project)");
            }
            else
                gStateFileBad = true;
        }
    }

    // ---- Set-up ----
    {
        // Hosts never process before set-up; a plug-in must still answer.
        ProcessData early;
        std::memset(&early, 0, sizeof(early));
        early.numSamples = kBlockFrames;
        ExpectRefused(plug.processor->process(early), "process before setupProcessing");
    }
    for (int32 i = 0; i < eventIn; ++i)
        ExpectResult(plug.component->activateBus(kEvent, kInput, i, 1), kResultOk,
                     "activateBus(event in)");
    for (int32 i = 0; i < eventOut; ++i)
        ExpectResult(plug.component->activateBus(kEvent, kOutput, i, 1), kResultOk,
                     "activateBus(event out)");
    for (int32 i = 0; i < audioOut; ++i)
        ExpectResult(plug.component->activateBus(kAudio, kOutput, i, 1), kResultOk,
                     "activateBus(audio out)");
    {
        SpeakerArrangement mono = kSpeakerArrMono;
        ExpectRefused(plug.processor->setBusArrangements(nullptr, 0, &mono, 1),
                      "setBusArrangements(mono out)");
        SpeakerArrangement stereo = kSpeakerArrStereo;
        ExpectResult(plug.processor->setBusArrangements(nullptr, 0, &stereo, 1), kResultOk,
                     "setBusArrangements(stereo out)");
        SpeakerArrangement arr = 0;
        ExpectResult(plug.processor->getBusArrangement(kOutput, 0, arr), kResultOk,
                     "getBusArrangement");
        Expect(arr == kSpeakerArrStereo, "the output arrangement is not stereo");
    }
    {
        ProcessSetup setup{kRealtime, kSample32, kBlockFrames, kSampleRate};
        ExpectResult(plug.processor->setupProcessing(setup), kResultOk, "setupProcessing");
    }
    ExpectResult(plug.component->setActive(1), kResultOk, "setActive(true)");
    ExpectResult(plug.processor->setProcessing(1), kResultOk, "setProcessing(true)");

    if (opt.MainJob() && opt.view)
        view = OpenView(plug, frame);

    // ---- Blocks ----
    std::vector<float> left(kBlockFrames), right(kBlockFrames);
    float* channels[2] = {left.data(), right.data()};
    AudioBusBuffers outBus;
    std::memset(&outBus, 0, sizeof(outBus));
    ParameterChanges inParams, outParams;
    EventList inEvents, outEvents;
    ProcessContext context;
    Transport transport;
    int outputEventCount = 0;
    int highestBlock = 0;
    PairingReset();

    auto runBlock = [&](int block, int frames, bool withLists) -> tresult
    {
        inParams.Clear();
        outParams.Clear();
        inEvents.Clear();
        outEvents.Clear();
        for (const ParamChange& pc : opt.params)
            if (pc.block == block)
            {
                int32 index = 0;
                IParamValueQueue* q = inParams.addParameterData(pc.id, index);
                int32 point = 0;
                if (q != nullptr)
                    q->addPoint(pc.offset, pc.value, point);
            }
        if (opt.hostNotes)
            AddHostNotes(block, &inEvents);
        FillContext(opt, transport, &context);
        for (int i = 0; i < kBlockFrames; ++i)
            left[static_cast<size_t>(i)] = right[static_cast<size_t>(i)] = 0.25f;
        ProcessData data =
            withLists ? BlockData(frames, &outBus, channels, &inParams, &outParams, &inEvents,
                                  &outEvents, &context)
                      : BlockData(frames, &outBus, channels, nullptr, nullptr, nullptr, nullptr,
                                  nullptr);
        return plug.processor->process(data);
    };

    // Notes of the main job: from the block the transport starts in.
    int playStartBlock = -1;
    std::vector<NoteEvent> noteEvents;

    // One block with the transport as it stands; false when process failed.
    auto processBlock = [&](int block) -> bool
    {
        highestBlock = std::max(highestBlock, block);
        if (!ExpectResult(runBlock(block, kBlockFrames, true), kResultOk, "process"))
            return false;
        Expect(IsSilent(channels, 2, kBlockFrames),
               "block " + std::to_string(block) + " is not silent");
        Expect(outBus.silenceFlags == 3, "block " + std::to_string(block) + " silenceFlags != 3");
        for (int32 i = 0; i < outEvents.getEventCount(); ++i)
        {
            Event e{};
            outEvents.getEvent(i, e);
            PrintEvent(block, e);
            PairingSee(block, e);
            ++outputEventCount;
            Expect(e.sampleOffset >= 0 && e.sampleOffset < kBlockFrames,
                   "output event offset " + std::to_string(e.sampleOffset) + " outside the block");
            Expect(e.busIndex == 0, "output event on bus " + std::to_string(e.busIndex));
            if (playStartBlock < 0 ||
                (e.type != Event::kNoteOnEvent && e.type != Event::kNoteOffEvent))
                continue;
            const int64 sample =
                static_cast<int64>(block - playStartBlock) * kBlockFrames + e.sampleOffset;
            NoteEvent note;
            note.tick = TickOfSample(sample);
            note.on = e.type == Event::kNoteOnEvent;
            note.channel = note.on ? e.noteOn.channel : e.noteOff.channel;
            note.pitch = note.on ? e.noteOn.pitch : e.noteOff.pitch;
            note.velocity = MidiVelocity(note.on ? e.noteOn.velocity : e.noteOff.velocity);
            noteEvents.push_back(note);
        }
        for (int32 i = 0; i < outParams.getParameterCount(); ++i)
            std::printf("out-param block=%d id=0x%X points=%d\n", block,
                        outParams.Queue(i).getParameterId(), outParams.Queue(i).getPointCount());

        transport.continuous += kBlockFrames;
        if (transport.playing)
            transport.ppq += kBlockFrames / kSamplesPerQuarter;
        return true;
    };

    int blocksRun = 0;
    if (!opt.MainJob())
    {
        for (int block = 0; block < opt.blocks; ++block)
        {
            const bool wasPlaying = transport.playing;
            if (opt.stopAt >= 0 && block >= opt.stopAt)
                transport.playing = false;
            if (opt.loop && transport.playing && transport.ppq >= opt.loopEnd)
            {
                transport.ppq = opt.loopStart +
                                std::fmod(transport.ppq - opt.loopEnd, opt.loopEnd - opt.loopStart);
                std::printf("transport block=%d loop-restart ppq=%.5f\n", block, transport.ppq);
            }
            if (block == 0 || wasPlaying != transport.playing)
                std::printf("transport block=%d playing=%d ppq=%.5f\n", block,
                            transport.playing ? 1 : 0, transport.ppq);
            if (!processBlock(block))
                break;
            ++blocksRun;
        }
    }
    else
    {
        blocksRun =
            RunMainJob(opt, plug, view, transport, processBlock, &playStartBlock, noteEvents);
        const int64 endSample =
            static_cast<int64>(blocksRun - std::max(playStartBlock, 0)) * kBlockFrames;
        ReportNotes(opt, noteEvents, TickOfSample(endSample));
    }
    std::printf("blocks: %d output-events: %d\n", blocksRun, outputEventCount);
    // Until its editor has been opened the plug-in plays nothing, by design:
    // say so rather than end a silent run as if all were well.
    if (view == nullptr && outputEventCount == 0)
    {
        std::printf("silent: the editor view was not opened before these blocks, and the plug-in "
                    "plays nothing until it has been (add --view)\n");
        if (opt.MainJob())
            Fail("notes were asked for (--play-length, --smf) but the view was never opened");
    }

    // Odd blocks a host may send: empty, without context or lists, too long.
    ExpectResult(runBlock(opt.blocks, 0, true), kResultOk, "process(0 frames)");
    ExpectResult(runBlock(opt.blocks, kBlockFrames, false), kResultOk,
                 "process(no context, no lists)");
    {
        std::vector<float> longLeft(2 * kBlockFrames), longRight(2 * kBlockFrames);
        float* longChannels[2] = {longLeft.data(), longRight.data()};
        outBus.channelBuffers32 = longChannels;
        ProcessData data;
        std::memset(&data, 0, sizeof(data));
        data.numSamples = 2 * kBlockFrames;
        data.numOutputs = 1;
        data.outputs = &outBus;
        ExpectRefused(plug.processor->process(data), "process(more frames than set up)");
        outBus.channelBuffers32 = channels;
    }
    Expect(inParams.RefCount() == 1 && outParams.RefCount() == 1 && inEvents.RefCount() == 1 &&
               outEvents.RefCount() == 1,
           "the block's lists are still held");

    // ---- State round trip, or a project's state from a file ----
    std::vector<uint8_t> savedState;
    {
        // The main job loaded the file before its blocks; its keys may
        // have changed the state since.
        std::vector<uint8_t> loaded;
        bool fromFile = false;
        if (!opt.MainJob() && !opt.stateFile.empty())
        {
            const FileRead read = ReadFile(opt.stateFile, &loaded);
            if (read == FileRead::kError)
            {
                Fail("cannot read " + opt.stateFile);
                gStateFileBad = true;
            }
            else if (read == FileRead::kRead)
            {
                std::printf("state-file: loaded %zu bytes\n", loaded.size());
                MemoryStream file(loaded);
                fromFile = ExpectResult(plug.component->setState(&file), kResultOk,
                                        "setState (state file)");
                gStateFileBad = !fromFile;
                // The plug-in reads its own bytes; what follows them in the
                // file is no part of its state.
                if (fromFile && file.Position() < static_cast<int64>(loaded.size()))
                {
                    std::printf("state-file: %lld bytes after the state left unread\n",
                                static_cast<long long>(loaded.size()) -
                                    static_cast<long long>(file.Position()));
                    loaded.resize(static_cast<size_t>(file.Position()));
                }
                Expect(file.RefCount() == 1, "the state file's stream is still held");
            }
        }
        MemoryStream before(fromFile ? loaded : std::vector<uint8_t>());
        if (!fromFile)
            GetState(plug.component, &before, "getState (before the round trip)");
        const std::vector<uint8_t> expected = before.Bytes();

        // The host's stream goes on after our state: the plug-in reads only
        // its own bytes.
        std::vector<uint8_t> withTail = expected;
        for (int i = 0; i < 16; ++i)
            withTail.push_back(0xEE);
        MemoryStream in(withTail);
        ExpectResult(plug.component->setState(&in), kResultOk, "setState");
        Expect(in.Position() == static_cast<int64>(expected.size()),
               "setState read " + std::to_string(in.Position()) + " bytes of a " +
                   std::to_string(expected.size()) + "-byte state");
        in.Rewind();
        ExpectResult(plug.controller->setComponentState(&in), kResultOk, "setComponentState");

        MemoryStream after;
        GetState(plug.component, &after, "getState (after setState)");
        savedState = after.Bytes();
        std::printf("state-roundtrip: size=%zu same=%d\n", savedState.size(),
                    savedState == expected ? 1 : 0);
        Expect(savedState == expected, "the state read back differs from the state set");

        // Cut-short states: refused or not, never a crash.
        for (size_t cut : {size_t(0), size_t(3), size_t(10), size_t(23), expected.size() / 2})
        {
            if (cut >= expected.size())
                continue;
            MemoryStream shortStream(
                std::vector<uint8_t>(expected.begin(), expected.begin() + static_cast<long>(cut)));
            std::printf("state-cut %zu: %s\n", cut,
                        ResultName(plug.component->setState(&shortStream)));
            Expect(shortStream.RefCount() == 1, "a cut state stream is still held");
        }
        MemoryStream restore(expected);
        ExpectResult(plug.component->setState(&restore), kResultOk, "setState (restore)");
        Expect(before.RefCount() == 1 && in.RefCount() == 1 && after.RefCount() == 1 &&
                   restore.RefCount() == 1,
               "a state stream is still held");
    }

    if (opt.randomHost >= 0)
        RunRandomHost(opt, plug, frame);

    // ---- Editor view ----
    if (opt.x11 && !opt.MainJob() && opt.closeLoop > 0)
    {
        int loopBlock = opt.blocks + 1;
        RunCloseLoop(opt, plug, frame,
                     [&](bool playing) -> bool
                     {
                         const bool was = transport.playing;
                         transport.playing = playing;
                         const bool ok = processBlock(loopBlock++);
                         transport.playing = was;
                         return ok;
                     });
    }
    if (!opt.hostOrder.empty())
        RunHostOrder(opt, plug, frame);
    else if (opt.x11 && !opt.MainJob())
    {
        // Blocks of the script's play steps, after those above.
        int scriptBlock = opt.blocks + 1;
        Plugin other;
        const bool withOther =
            opt.otherView && MakeSecondInstance(factory, audioCid, &hostContext, &other);
        RunX11View(
            opt, plug, frame,
            [&](bool playing) -> bool
            {
                const bool was = transport.playing;
                transport.playing = playing;
                const bool ok = processBlock(scriptBlock++);
                transport.playing = was;
                return ok;
            },
            withOther ? &other : nullptr);
        if (withOther)
            ReleaseSecondInstance(other);
    }
    if (!opt.twoViews.empty())
        RunTwoViews(opt, plug, factory, audioCid, &hostContext, frame);
    if (opt.view && !(opt.x11 && !opt.MainJob()))
    {
        if (!opt.MainJob())
            view = OpenView(plug, frame);
        if (view != nullptr)
            CloseView(view, frame);
        Expect(frame.Registered() == 0, "run-loop handlers left registered");
        Expect(frame.RefCount() == 1, "the plug frame is still held");
    }

    // A host stops its transport before it closes a project: notes still
    // sounding must end in the blocks after the stop.
    if (gPairing.sounding > 0)
    {
        std::printf("pairing: %d notes sound at the end; the transport stops\n", gPairing.sounding);
        transport.playing = false;
        gTailEvents = true;
        for (int i = 0, block = highestBlock + 1; i < kTailBlocks && gPairing.sounding > 0; ++i)
            processBlock(block++);
        gTailEvents = false;
    }
    PairingReport();

    // ---- Shut-down ----
    ExpectResult(plug.processor->setProcessing(0), kResultOk, "setProcessing(false)");
    ExpectResult(plug.component->setActive(0), kResultOk, "setActive(false)");
    if (!opt.stateFile.empty() && gStateFileBad)
        std::printf("state-file: %s left as it was (it did not load)\n", opt.stateFile.c_str());
    else if (!opt.stateFile.empty())
    {
        MemoryStream last;
        if (GetState(plug.component, &last, "getState (to save)") &&
            Expect(WriteFile(opt.stateFile, last.Bytes()), "cannot write " + opt.stateFile))
            std::printf("state-file: saved %zu bytes\n", last.Bytes().size());
    }
    ExpectResult(plug.component->terminate(), kResultOk, "terminate");

    const uint32 r1 = plug.processor->release();
    const uint32 r2 = plug.controller->release();
    const uint32 r3 = plug.component->release();
    std::printf("plugin-release: %u %u %u\n", r1, r2, r3);
    Expect(r1 == 2 && r2 == 1 && r3 == 0, "the plug-in's reference count did not end at 0");
    Expect(handler.RefCount() == 1, "the component handler is still held");

    if (factory2 != nullptr)
        factory2->release();
    if (factory3 != nullptr)
        factory3->release();
    const uint32 factoryLeft = factory->release();
    std::printf("factory-release: %u\n", factoryLeft);
    Expect(factoryLeft + 1 == baseRefs, "the factory's reference count did not go back");

    const bool exited = exit();
    Expect(exited, "ModuleExit failed");
    // A thread of the module still running once it is unmapped crashes.
    Expect(WaitForThreadCount(g_baseThreads), "threads of the module still run after ModuleExit");
#if defined(__SANITIZE_ADDRESS__)
    if (!opt.unloadCheck)
    {
        // The leak check runs while the module is still mapped: what the
        // module's own globals hold for the process is no leak, and a real
        // one is reported with the module's function names. It exits on
        // leaks and ends leak checking for the rest of the process.
        std::fflush(stdout);
        __lsan_do_leak_check();
    }
#endif
    const std::vector<LoadedObject> loaded =
        opt.unloadCheck ? LoadedObjects() : std::vector<LoadedObject>();
    Expect(dlclose(module) == 0, "dlclose failed");
    Expect(hostContext.RefCount() == 1, "the host context is still held after unloading");
    if (opt.unloadCheck)
    {
        // A module the loader keeps (a unique symbol, a node-delete flag)
        // keeps its globals too, and the leak check would count them as
        // held: it must really be gone.
        void* kept = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        std::printf("unload: load=%d unmapped=%d\n", load, kept == nullptr ? 1 : 0);
        if (kept != nullptr)
        {
            Fail("the module is still loaded after dlclose");
            dlclose(kept);
        }
        else
            MarkUnloadedObjects(loaded);
    }
    return g_failures == 0 ? 0 : 1;
}

int Run(const Options& opt)
{
    gOptions = &opt;
    // The second load must find every process-wide object of the module
    // created afresh by its own ModuleEntry.
    const int loads = opt.unloadCheck ? 2 : 1;
    for (int load = 1; load <= loads; ++load)
    {
        const int code = RunLoad(opt, load);
        if (code == 2)
            return code;
        if (code != 0)
            break;
    }
    if (opt.unloadCheck && g_failures == 0)
    {
#if defined(__SANITIZE_ADDRESS__)
        // Every block the two loads allocated and did not free is now
        // unreachable. Exits on leaks.
        std::printf("leak-check: after the last unload\n");
        std::fflush(stdout);
        __lsan_do_leak_check();
        std::printf("leak-check: no leaks\n");
#else
        std::printf("leak-check: not in this build\n");
#endif
    }
    std::printf("done: failures=%d\n", g_failures);
    return g_failures == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    Options opt;
    std::string error;
    if (!ParseOptions(argc, argv, &opt, &error))
    {
        std::fprintf(stderr, "cantivo-testhost: %s\n", error.c_str());
        Usage();
        return 2;
    }
    NoteBaseThreads();
    try
    {
        return Run(opt);
    }
    catch (const std::exception& e)
    {
        std::printf("FAIL: exception: %s\n", e.what());
    }
    catch (...)
    {
        std::printf("FAIL: unknown exception\n");
    }
    return 1;
}
