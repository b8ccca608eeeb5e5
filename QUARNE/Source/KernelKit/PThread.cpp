#include "PThread.h"

#include "KernelErrors.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace
{

// Everything a new thread needs, owned by the thread itself, so that the
// PThread object may be deleted while its thread still runs.
struct Launch
{
    int (*entry)(void*) = nullptr;
    void* argument = nullptr;
    int level = PThread::kDefaultLevel;
    char name[PThread::kNameCapacity] = {};
};

// The nice value of the process's main thread, from which the levels are
// offsets, so a process started under `nice` keeps its place.
int BaseNice()
{
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
    return errno == 0 ? nice : 0;
}

// Asks for the level's scheduling on the calling thread. Every refusal is
// accepted: a real-time level that is not allowed runs at normal priority, a
// raised nice value that is not allowed stays where it is. The thread always
// runs.
void ApplyLevelToCurrentThread(int level)
{
    PThreadScheduling scheduling = p_thread_scheduling(level);
    if (scheduling.policy != SCHED_OTHER)
    {
        sched_param param{};
        param.sched_priority = scheduling.priority;
        if (pthread_setschedparam(pthread_self(), scheduling.policy, &param) == 0)
            return;
        scheduling = PThreadScheduling{SCHED_OTHER, 0, 0};
    }
    // A thread inherits its creator's policy and nice value; set both, so a
    // normal job started from the real-time or a background thread is normal.
    int policy = SCHED_OTHER;
    sched_param current{};
    if (pthread_getschedparam(pthread_self(), &policy, &current) == 0 && policy != SCHED_OTHER)
    {
        sched_param param{};
        pthread_setschedparam(pthread_self(), SCHED_OTHER, &param);
    }
    const int nice = std::clamp(BaseNice() + scheduling.niceOffset, -20, 19);
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), nice);
}

// Runs a callable copy handed over as the entry's argument, then frees it.
int ExecuteLambdaFunction(void* arg)
{
    auto* fn = static_cast<std::function<void()>*>(arg);
    (*fn)();
    delete fn;
    return 0;
}

int asyncdo_thread(void* arg)
{
    return ExecuteLambdaFunction(arg);
}

// Every thread started and not yet joined. A thread whose object was
// deleted while it ran (a looper that quit itself) is an orphan: it is joined
// here, either by a later reap or when the module unloads, so that no thread
// still runs the module's code once it is unmapped.
struct LiveThread
{
    pthread_t thread;
    bool orphan;
    bool returned; // its entry function has returned
};
// Destroyed after g_orphanReaper below has joined the orphans that ended.
std::mutex g_liveLock;
std::vector<LiveThread> g_live;

LiveThread* FindLive(pthread_t thread)
{
    for (LiveThread& live : g_live)
        if (pthread_equal(live.thread, thread))
            return &live;
    return nullptr;
}

// Joins the orphans that have ended already. Caller holds g_liveLock.
void ReapOrphansLocked()
{
    const pthread_t self = pthread_self();
    for (size_t i = 0; i < g_live.size();)
    {
        LiveThread& live = g_live[i];
        if (live.orphan && !pthread_equal(live.thread, self) &&
            pthread_tryjoin_np(live.thread, nullptr) == 0)
            g_live.erase(g_live.begin() + static_cast<ptrdiff_t>(i));
        else
            i++;
    }
}

// At exit: orphans whose entry has returned are joined (waiting briefly for
// the last of their exit), so none is left behind.
void ReapOrphansAtExit()
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    deadline.tv_nsec += 100000000;
    if (deadline.tv_nsec >= 1000000000)
    {
        deadline.tv_sec++;
        deadline.tv_nsec -= 1000000000;
    }
    std::lock_guard<std::mutex> guard(g_liveLock);
    const pthread_t self = pthread_self();
    for (size_t i = 0; i < g_live.size();)
    {
        const LiveThread live = g_live[i];
        const bool joined =
            live.orphan && !pthread_equal(live.thread, self) &&
            (live.returned ? pthread_timedjoin_np(live.thread, nullptr, &deadline) == 0
                           : pthread_tryjoin_np(live.thread, nullptr) == 0);
        if (joined)
            g_live.erase(g_live.begin() + static_cast<ptrdiff_t>(i));
        else
            i++;
    }
}

// Made after the list and so destroyed before it, at exit or when the
// module is unloaded (a handler registered with atexit would outlive an
// unloaded module).
struct OrphanReaper
{
    ~OrphanReaper() { ReapOrphansAtExit(); }
} g_orphanReaper;

// The launch record is freed before the entry runs, so a thread cancelled by
// Kill unwinds through no destructor of ours. (A cancelled callable thread
// leaves its copy behind and is never marked as returned.)
void* ThreadMain(void* arg)
{
    auto* launch = static_cast<Launch*>(arg);
    if (launch->name[0] != 0)
        PThread::SetCurrentName(launch->name);
    ApplyLevelToCurrentThread(launch->level);
    int (*entry)(void*) = launch->entry;
    void* argument = launch->argument;
    delete launch;
    entry(argument);
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (LiveThread* live = FindLive(pthread_self()))
        live->returned = true;
    return nullptr;
}

} // namespace

PThread::PThread(const char* name, int (*entry)(void*), int level, void* argument)
{
    if (name == nullptr || entry == nullptr)
    {
        m_status = P_BAD_VALUE;
        return;
    }
    m_entry = entry;
    m_level = level;
    m_argument = argument;
    std::strncpy(m_name, name, kNameCapacity - 1);
}

PThread::PThread(std::function<void()> fn) : m_fn(std::move(fn)), m_argument(this)
{
    // An empty callable would raise an exception on the new thread, where
    // nothing can catch it.
    if (!m_fn)
    {
        m_status = P_BAD_VALUE;
        return;
    }
    Resume();
}

PThread::~PThread()
{
    if (!m_running)
        return;
    // Nobody else will join the thread: it becomes an orphan, joined once it
    // has ended.
    std::lock_guard<std::mutex> guard(g_liveLock);
    if (LiveThread* live = FindLive(m_thread))
        live->orphan = true;
    else
        pthread_detach(m_thread);
    ReapOrphansLocked();
}

int PThread::JoinThreadsLeft(int64_t timeoutMicroseconds)
{
    timespec deadline{};
    clock_gettime(CLOCK_REALTIME, &deadline);
    const int64_t end = static_cast<int64_t>(deadline.tv_sec) * 1000000 + deadline.tv_nsec / 1000 +
                        std::max<int64_t>(0, timeoutMicroseconds);
    deadline.tv_sec = static_cast<time_t>(end / 1000000);
    deadline.tv_nsec = static_cast<long>((end % 1000000) * 1000);
    const pthread_t self = pthread_self();
    for (;;)
    {
        std::vector<pthread_t> orphans;
        int running = 0;
        {
            std::lock_guard<std::mutex> guard(g_liveLock);
            for (size_t i = 0; i < g_live.size();)
            {
                const LiveThread live = g_live[i];
                if (pthread_equal(live.thread, self))
                {
                    i++;
                    continue;
                }
                if (live.orphan)
                {
                    orphans.push_back(live.thread);
                    g_live.erase(g_live.begin() + static_cast<ptrdiff_t>(i));
                    continue;
                }
                if (!live.returned)
                    running++;
                i++;
            }
        }
        for (pthread_t orphan : orphans)
        {
            if (pthread_timedjoin_np(orphan, nullptr, &deadline) != 0)
            {
                // Still running at the deadline: it is let go.
                pthread_detach(orphan);
                running++;
            }
        }
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const int64_t nowMicros = static_cast<int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
        if (running == 0 || nowMicros >= end)
            return running;
        // An owned thread may still end or be given up by its owner.
        usleep(1000);
    }
}

int32_t PThread::Resume()
{
    if (m_status < 0)
        return P_THREAD_FAILED;
    if (m_running)
        return P_ERROR;

    auto* launch = new Launch;
    if (m_entry != nullptr)
    {
        launch->entry = m_entry;
        launch->argument = m_argument;
    }
    else
    {
        // The thread runs its own copy, so the object may go first.
        launch->entry = ExecuteLambdaFunction;
        launch->argument = new std::function<void()>(m_fn);
    }
    launch->level = m_level;
    std::memcpy(launch->name, m_name, sizeof(m_name));

    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_JOINABLE);
    // Registered under the lock it was created under: a thread that ends at
    // once finds itself in the list.
    std::unique_lock<std::mutex> guard(g_liveLock);
    const int rc = pthread_create(&m_thread, &attr, ThreadMain, launch);
    pthread_attr_destroy(&attr);
    if (rc != 0)
    {
        guard.unlock();
        if (m_entry == nullptr)
            delete static_cast<std::function<void()>*>(launch->argument);
        delete launch;
        return P_ERROR;
    }
    ReapOrphansLocked();
    g_live.push_back(LiveThread{m_thread, false, false});
    guard.unlock();
    m_running = true;
    m_status = P_OK;
    return P_OK;
}

int32_t PThread::WaitFor(int* /*result*/)
{
    if (!m_running)
        return -1;
    if (pthread_join(m_thread, nullptr) != 0)
        return -1;
    m_running = false;
    std::lock_guard<std::mutex> guard(g_liveLock);
    for (size_t i = 0; i < g_live.size(); i++)
    {
        if (pthread_equal(g_live[i].thread, m_thread))
        {
            g_live.erase(g_live.begin() + static_cast<ptrdiff_t>(i));
            break;
        }
    }
    return 0;
}

int32_t PThread::Kill()
{
    if (m_status < 0)
        return P_THREAD_FAILED;
    // A thread that was never started or is already joined has no handle to
    // cancel.
    if (m_running)
        pthread_cancel(m_thread);
    m_status = P_THREAD_KILLED;
    return P_OK;
}

pthread_t PThread::FindCurrent()
{
    return pthread_self();
}

void PThread::SetCurrentName(const char* name)
{
    if (name == nullptr)
        name = "noname";
    // The kernel keeps 15 bytes; cut before a UTF-8 continuation byte so the
    // tools never show half a character.
    constexpr size_t kKernelMax = 15;
    char cut[kKernelMax + 1] = {};
    size_t length = std::strlen(name);
    if (length > kKernelMax)
    {
        length = kKernelMax;
        while (length > 0 && (static_cast<unsigned char>(name[length]) & 0xC0) == 0x80)
            --length;
    }
    std::memcpy(cut, name, length);
    pthread_setname_np(pthread_self(), cut);
}

int quantize_priority(int level, int low, int high)
{
    const int d = high - low;
    if (level < 6)
        return low;
    if (level <= 7)
        return low + (d >> 2);
    if (level <= 10)
        return low + (d >> 1);
    if (level <= 15)
        return low + (d >> 1) + (d >> 3);
    if (level <= 110)
        return low + (d >> 1) + (d >> 2);
    return high;
}

// The framework's levels on Linux, keeping their order:
//   120       SCHED_RR at the policy's maximum priority
//   110       SCHED_RR at 47, or maximum - 2 on a system whose maximum is below 48
//   15, 20    normal policy, nice -5 (interactive)
//   0 to 9    normal policy, nice +10 (background)
//   others    normal policy, the process's nice value
// The real-time and raised levels need rights that an ordinary user may not
// have; ApplyLevelToCurrentThread accepts a refusal.
PThreadScheduling p_thread_scheduling(int level)
{
    if (level == 120 || level == 110)
    {
        const int max = sched_get_priority_max(SCHED_RR);
        const int priority = level == 120 ? max : (max < 48 ? max - 2 : 47);
        return PThreadScheduling{SCHED_RR, priority, 0};
    }
    if (level == 15 || level == 20)
        return PThreadScheduling{SCHED_OTHER, 0, -5};
    if (level <= 9)
        return PThreadScheduling{SCHED_OTHER, 0, 10};
    return PThreadScheduling{SCHED_OTHER, 0, 0};
}

int32_t Async(std::function<void()> fn, int level)
{
    if (!fn)
        return P_BAD_VALUE;
    auto* copy = new std::function<void()>(std::move(fn));
    // The thread object is discarded on return; its destructor lets the
    // thread free itself when the job is done.
    PThread thread("async", asyncdo_thread, level, copy);
    const int32_t status = thread.Resume();
    if (status != P_OK)
        delete copy;
    return status;
}
