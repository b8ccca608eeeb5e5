/*
 * Carries host notifications from the threads that learn of them to the editor, so that the
 * posting side never runs editor code itself. Each Post function packs its values into an
 * EditorMail, puts it in a fixed ring and wakes one worker thread, which takes mail in order, asks
 * the target callback for the current editor and calls the matching editor method. Start must have
 * succeeded before anything is delivered, and Stop joins the worker. The two free functions at the
 * end post through the editor's mailbox, or call the editor directly when it has none.
 */
#include "EditorMailbox.h"

#include "PluginEditor.h"

#include <cerrno>
#include <ctime>
#include <chrono>
#include <thread>
#include <time.h>

// The ring is a bounded multi-producer queue with a sequence number per cell
// (the block and OnReset may post from different host threads); the single
// consumer is the control thread. A producer only ever retries a failed
// compare-and-swap, it never waits for another thread.

EditorMailbox::EditorMailbox()
{
    // A cell whose sequence equals a producer's position is free for that position, so cell i
    // starts at i.
    for (int i = 0; i < kCapacity; ++i)
        m_cells[i].sequence.store(static_cast<uint64_t>(i), std::memory_order_relaxed);
    sem_init(&m_wake, 0, 0);
}

EditorMailbox::~EditorMailbox()
{
    // The worker waits on the semaphore, so it must be joined before the semaphore is destroyed.
    Stop();
    sem_destroy(&m_wake);
}

// Returns 0 when the worker runs and -1 when the thread can't be created. A call while it already
// runs also returns 0 but keeps the earlier target and cookie.
int EditorMailbox::Start(TargetFunc target, void* cookie)
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (m_running.load(std::memory_order_acquire))
        return 0;
    // Set before the thread exists, because the worker reads both without a lock.
    m_target = target;
    m_cookie = cookie;
    m_stop.store(false, std::memory_order_release);
    if (pthread_create(&m_thread, nullptr, &EditorMailbox::ThreadEntry, this) != 0)
        return -1;
    m_running.store(true, std::memory_order_release);
    return 0;
}

void EditorMailbox::Stop()
{
    std::lock_guard<std::mutex> lock(m_startLock);
    if (!m_running.load(std::memory_order_acquire))
        return;
    m_stop.store(true, std::memory_order_release);
    // Ends the worker's timed wait at once instead of at its deadline.
    sem_post(&m_wake);
    pthread_join(m_thread, nullptr);
    m_running.store(false, std::memory_order_release);
}

bool EditorMailbox::Post(const EditorMail& mail)
{
    uint64_t position = m_enqueue.load(std::memory_order_relaxed);
    for (;;)
    {
        Cell& cell = m_cells[position % kCapacity];
        const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
        // With a capacity of 8, cell 0 goes from 0 to 1 when filled and to 8 when taken. A
        // producer at position 8 then finds 0 here; had the mail not been taken it would find 1 -
        // 8 = -7, a full ring, and the new mail is dropped and counted.
        const int64_t difference = static_cast<int64_t>(sequence - position);
        if (difference == 0)
        {
            if (m_enqueue.compare_exchange_weak(position, position + 1, std::memory_order_relaxed))
            {
                cell.mail = mail;
                // Publishes the mail only after it is written. Until then Take sees the claimed
                // cell as empty and stops there, even if later cells are ready.
                cell.sequence.store(position + 1, std::memory_order_release);
                sem_post(&m_wake);
                return true;
            }
        }
        else if (difference < 0)
        {
            m_dropped.fetch_add(1, std::memory_order_relaxed);
            return false;
        }
        else
        {
            position = m_enqueue.load(std::memory_order_relaxed);
        }
    }
}

bool EditorMailbox::Take(EditorMail* mail)
{
    const uint64_t position = m_dequeue.load(std::memory_order_relaxed);
    Cell& cell = m_cells[position % kCapacity];
    const uint64_t sequence = cell.sequence.load(std::memory_order_acquire);
    if (static_cast<int64_t>(sequence - (position + 1)) < 0)
        return false;
    *mail = cell.mail;
    m_dequeue.store(position + 1, std::memory_order_relaxed);
    // Hands the cell to the producer one lap ahead, so it must follow the copy.
    cell.sequence.store(position + kCapacity, std::memory_order_release);
    return true;
}

bool EditorMailbox::PostHostTempoChanged(double tempo)
{
    EditorMail mail;
    mail.kind = EditorMailKind::kHostTempoChanged;
    mail.value = tempo;
    return Post(mail);
}

bool EditorMailbox::PostSignatureChanged(int numerator, int denominator)
{
    EditorMail mail;
    mail.kind = EditorMailKind::kSignatureChanged;
    mail.a = numerator;
    mail.b = denominator;
    return Post(mail);
}

bool EditorMailbox::PostSampleRateChanged(int rate)
{
    EditorMail mail;
    mail.kind = EditorMailKind::kSampleRateChanged;
    mail.a = rate;
    return Post(mail);
}

bool EditorMailbox::PostHostSampleRateChanged(int rate)
{
    EditorMail mail;
    mail.kind = EditorMailKind::kHostSampleRateChanged;
    mail.a = rate;
    return Post(mail);
}

bool EditorMailbox::PostPlaybackStartSync()
{
    EditorMail mail;
    mail.kind = EditorMailKind::kPlaybackStartSync;
    return Post(mail);
}

bool EditorMailbox::PostPlaybackFast(bool running)
{
    EditorMail mail;
    mail.kind = EditorMailKind::kPlaybackFast;
    mail.a = running ? 1 : 0;
    return Post(mail);
}

// The worker looks up the editor and calls it under this lock. Once the editor pointer is cleared,
// returning from here means no delivery still uses the old editor. Calling it from inside a
// delivery would deadlock.
void EditorMailbox::WaitForDelivery()
{
    std::lock_guard<std::mutex> lock(m_deliveryLock);
}

bool EditorMailbox::Flush(int timeoutMs)
{
    // Covers only positions claimed before the call; later mail doesn't extend the wait. Dropped
    // mail never claims a position and so isn't waited for.
    const uint64_t target = m_enqueue.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (m_delivered.load(std::memory_order_acquire) < target)
    {
        if (!m_running.load(std::memory_order_acquire) ||
            std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

void EditorMailbox::Deliver(PluginEditor* editor, const EditorMail& mail)
{
    if (editor == nullptr)
        return;
    switch (mail.kind)
    {
    case EditorMailKind::kHostTempoChanged:
        editor->OnHostTempoChanged(mail.value);
        break;
    case EditorMailKind::kSignatureChanged:
        editor->VSTHostSignatureChanged(mail.a, mail.b);
        break;
    case EditorMailKind::kSampleRateChanged:
        editor->VSTHostSampleRateChanged(mail.a);
        break;
    case EditorMailKind::kHostSampleRateChanged:
        editor->OnHostSampleRateChanged(mail.a);
        break;
    case EditorMailKind::kPlaybackStartSync:
        editor->OnHostPlaybackStartSync();
        break;
    case EditorMailKind::kPlaybackFast:
        editor->ExternalHostPlaybackFast(mail.a != 0);
        break;
    }
}

void* EditorMailbox::ThreadEntry(void* self)
{
    static_cast<EditorMailbox*>(self)->Run();
    return nullptr;
}

void EditorMailbox::SetIdle(IdleFunc idle, void* cookie)
{
    // Stored before the function, so a worker that sees the new function also sees its cookie.
    m_idleCookie.store(cookie, std::memory_order_release);
    m_idle.store(idle, std::memory_order_release);
}

void EditorMailbox::Run()
{
    for (;;)
    {
        timespec deadline{};
        clock_gettime(CLOCK_MONOTONIC, &deadline);
        // One carry is enough only while kIdleMilliseconds stays below 1000.
        deadline.tv_nsec += static_cast<long>(kIdleMilliseconds) * 1000000L;
        if (deadline.tv_nsec >= 1000000000L)
        {
            deadline.tv_sec += 1;
            deadline.tv_nsec -= 1000000000L;
        }
        // The deadline is absolute, so retrying after a signal doesn't lengthen the wait. A
        // timeout falls through to the drain as a wake-up does.
        while (sem_clockwait(&m_wake, CLOCK_MONOTONIC, &deadline) != 0 && errno == EINTR)
        {
        }
        EditorMail mail;
        while (Take(&mail))
        {
            {
                std::lock_guard<std::mutex> lock(m_deliveryLock);
                PluginEditor* editor = m_target != nullptr ? m_target(m_cookie) : nullptr;
                Deliver(editor, mail);
            }
            // Counted even when there was no editor to call, otherwise Flush would wait for that
            // mail until its timeout.
            m_delivered.fetch_add(1, std::memory_order_release);
        }
        if (m_stop.load(std::memory_order_acquire))
            return;
        // Runs after each drain, on wake-ups as well as timeouts, and outside the delivery lock.
        if (IdleFunc idle = m_idle.load(std::memory_order_acquire))
            idle(m_idleCookie.load(std::memory_order_acquire));
    }
}

// True means the change was queued or, without a mailbox, already applied on the calling thread.
// False means no editor or a full ring.
bool EditorMailSignatureChanged(PluginEditor* editor, int numerator, int denominator)
{
    if (editor == nullptr)
        return false;
    EditorMailbox* mailbox = editor->Mailbox();
    if (mailbox == nullptr)
    {
        editor->VSTHostSignatureChanged(numerator, denominator);
        return true;
    }
    return mailbox->PostSignatureChanged(numerator, denominator);
}

bool EditorMailSampleRateChanged(PluginEditor* editor, int rate)
{
    if (editor == nullptr)
        return false;
    EditorMailbox* mailbox = editor->Mailbox();
    if (mailbox == nullptr)
    {
        editor->VSTHostSampleRateChanged(rate);
        return true;
    }
    return mailbox->PostSampleRateChanged(rate);
}
