#include "PFilePanel.h"

#include "PMainQueue.h"

#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <utility>

namespace
{

// Guards the runner and serialises panels: panels are modal, one at a time.
std::mutex& RunnerMutex()
{
    static std::mutex mutex;
    return mutex;
}

PFilePanelHandler& CurrentHandler()
{
    static PFilePanelHandler handler;
    return handler;
}

struct Pending
{
    std::mutex mutex;
    std::condition_variable idle;
    int running = 0;
};

Pending& PendingPanels()
{
    static Pending pending;
    return pending;
}

} // namespace

int PParseFileFilters(const char* filters, std::vector<std::string>& extensions)
{
    extensions.clear();
    if (filters == nullptr || std::strlen(filters) > kMaxFilePanelFilter)
        return -1;
    const std::string text = filters;
    size_t position = 0;
    for (;;)
    {
        // The description up to the ":" is skipped.
        const size_t colon = text.find(':', position);
        if (colon == std::string::npos)
            break;
        const size_t start = colon + 1;
        const size_t next = text.find(':', start);
        const std::string list =
            text.substr(start, next == std::string::npos ? std::string::npos : next - start);
        if (list.compare(0, 3, "*.*") != 0)
        {
            size_t at = 0;
            while ((at = list.find("*.", at)) != std::string::npos)
            {
                const size_t from = at + 2;
                const size_t semicolon = list.find(';', from);
                extensions.push_back(list.substr(
                    from, semicolon == std::string::npos ? std::string::npos : semicolon - from));
                if (semicolon == std::string::npos)
                    break;
                at = semicolon + 1;
            }
        }
        if (next == std::string::npos)
            break;
        position = next + 1;
    }
    return 0;
}

int PRunFilePanel(const PFilePanelRequest& request, std::vector<std::string>* paths)
{
    std::vector<std::string> chosen;
    int result = -1;
    // The handler runs on a copy, outside the lock: a handler that hops to
    // the main thread and waits there must not hold it while the main
    // thread, pumping its queue, starts a panel of its own.
    if (request.Cancelled())
        return -1;
    PFilePanelHandler handler;
    {
        std::lock_guard<std::mutex> guard(RunnerMutex());
        handler = CurrentHandler();
    }
    if (handler)
        result = handler(request, chosen);
    if (result != 0 || chosen.empty() || chosen.front().empty())
        return -1;
    if (!request.AllowsMultiple())
        chosen.resize(1);
    for (const std::string& path : chosen)
    {
        if (path.size() >= kMaxFilePanelPath)
            return -1;
    }
    if (paths != nullptr)
        *paths = std::move(chosen);
    return 0;
}

void PShowFilePanel(PFilePanelRequest request,
                    std::function<void(const std::vector<std::string>& paths)> done)
{
    Pending& pending = PendingPanels();
    {
        std::lock_guard<std::mutex> guard(pending.mutex);
        pending.running++;
    }
    if (request.owner != nullptr)
    {
        std::lock_guard<std::mutex> guard(request.owner->m_lock);
        request.owner->m_showing++;
    }
    std::thread(
        [request = std::move(request), done = std::move(done)]
        {
            pthread_setname_np(pthread_self(), "filepanell");
            std::vector<std::string> paths;
            if (PRunFilePanel(request, &paths) == 0 && done)
            {
                // The owner may have gone while the panel showed.
                if (request.owner != nullptr)
                    request.owner->RunUnlessCancelled([&] { done(paths); });
                else
                    done(paths);
            }
            if (request.owner != nullptr)
            {
                {
                    std::lock_guard<std::mutex> guard(request.owner->m_lock);
                    request.owner->m_showing--;
                }
                request.owner->m_changed.notify_all();
            }
            Pending& pending = PendingPanels();
            std::lock_guard<std::mutex> guard(pending.mutex);
            if (--pending.running == 0)
                pending.idle.notify_all();
        })
        .detach();
}

void PWaitForFilePanels()
{
    Pending& pending = PendingPanels();
    std::unique_lock<std::mutex> lock(pending.mutex);
    pending.idle.wait(lock, [&] { return pending.running == 0; });
}

PFilePanelHandler PSetFilePanelHandler(PFilePanelHandler handler)
{
    std::lock_guard<std::mutex> guard(RunnerMutex());
    PFilePanelHandler previous = std::move(CurrentHandler());
    CurrentHandler() = std::move(handler);
    return previous;
}

void PFilePanelOwner::Cancel()
{
    std::vector<std::pair<uint64_t, std::function<void()>>> closers;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_cancelled = true;
        closers.swap(m_closers);
    }
    m_changed.notify_all();
    // Outside the lock: closing a panel waits for its window's thread, which
    // may be answering under it. Panels belong to the main thread; from
    // elsewhere they close on its next turn.
    PMainQueue& queue = PMainQueue::Main();
    for (auto& closer : closers)
    {
        if (queue.IsMainQueue())
            closer.second();
        else
            queue.Submit(std::move(closer.second));
    }
}

void PFilePanelOwner::WaitForPanels()
{
    std::unique_lock<std::mutex> lock(m_lock);
    m_changed.wait(lock, [&] { return m_showing == 0; });
}

bool PFilePanelOwner::Cancelled() const
{
    std::lock_guard<std::mutex> guard(m_lock);
    return m_cancelled;
}

bool PFilePanelOwner::RunUnlessCancelled(const std::function<void()>& task)
{
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_cancelled)
        return false;
    if (task)
        task();
    return true;
}

int PFilePanelRunOnMainQueue(std::function<int()> task, std::shared_ptr<PFilePanelOwner> owner)
{
    PMainQueue& queue = PMainQueue::Main();
    if (!task || queue.IsMainQueue())
        return -1;
    // Without an owner the request lives until answered: one of its own,
    // never cancelled.
    if (owner == nullptr)
        owner = std::make_shared<PFilePanelOwner>();
    struct Wait
    {
        bool started = false;
        bool abandoned = false;
        bool done = false;
        int answer = -1;
    };
    // Shared with the queued task, which may run after its caller gave up
    // (the owner was cancelled first); it then runs nothing.
    auto wait = std::make_shared<Wait>();
    queue.Submit(
        [wait, owner, task = std::move(task)]
        {
            {
                std::lock_guard<std::mutex> guard(owner->m_lock);
                if (wait->abandoned)
                    return;
                wait->started = true;
            }
            const int answer = task();
            {
                std::lock_guard<std::mutex> guard(owner->m_lock);
                wait->answer = answer;
                wait->done = true;
            }
            owner->m_changed.notify_all();
        });
    std::unique_lock<std::mutex> lock(owner->m_lock);
    owner->m_changed.wait(lock, [&]
                          { return wait->done || (owner->m_cancelled && !wait->started); });
    if (!wait->done)
    {
        wait->abandoned = true;
        return -1;
    }
    return wait->answer;
}

int PFilePanelAwaitOnMainQueue(PFilePanelStart start, std::vector<std::string>* paths,
                               std::shared_ptr<PFilePanelOwner> owner)
{
    PMainQueue& queue = PMainQueue::Main();
    if (!start || queue.IsMainQueue())
        return -1;
    if (owner == nullptr)
        owner = std::make_shared<PFilePanelOwner>();
    struct Wait
    {
        bool abandoned = false;
        bool done = false;
        int answer = -1;
        std::vector<std::string> paths;
        bool hasCloser = false;
        uint64_t closer = 0;
    };
    // Shared with the queued task and the panel's reply, either of which
    // may come after the caller gave up (its owner was cancelled).
    auto wait = std::make_shared<Wait>();
    queue.Submit(
        [wait, owner, start = std::move(start)]
        {
            {
                std::lock_guard<std::mutex> guard(owner->m_lock);
                if (wait->abandoned || owner->m_cancelled)
                    return;
            }
            PFilePanelReply reply = [wait, owner](int answer, std::vector<std::string> chosen)
            {
                {
                    std::lock_guard<std::mutex> guard(owner->m_lock);
                    // After the owner's cancel nothing is taken any more.
                    if (wait->done || wait->abandoned || owner->m_cancelled)
                        return;
                    wait->answer = answer;
                    wait->paths = std::move(chosen);
                    wait->done = true;
                    if (wait->hasCloser)
                    {
                        auto& closers = owner->m_closers;
                        for (auto it = closers.begin(); it != closers.end(); ++it)
                            if (it->first == wait->closer)
                            {
                                closers.erase(it);
                                break;
                            }
                    }
                }
                owner->m_changed.notify_all();
            };
            std::function<void()> close = start(reply);
            if (!close)
                return;
            {
                std::lock_guard<std::mutex> guard(owner->m_lock);
                if (wait->done)
                    return; // answered already; it closes itself
                if (!owner->m_cancelled)
                {
                    wait->hasCloser = true;
                    wait->closer = ++owner->m_nextCloser;
                    owner->m_closers.emplace_back(wait->closer, std::move(close));
                    return;
                }
            }
            // Cancelled while it opened: Cancel could not see it.
            close();
        });
    std::unique_lock<std::mutex> lock(owner->m_lock);
    owner->m_changed.wait(lock, [&] { return wait->done || owner->m_cancelled; });
    // A cancel wins over an answer that came with it or just before.
    if (!wait->done || owner->m_cancelled)
    {
        wait->abandoned = true;
        return -1;
    }
    if (wait->answer == 0 && paths != nullptr)
        *paths = std::move(wait->paths);
    return wait->answer;
}
