#pragma once
// The lock order of the whole system, in one place. A thread that holds a
// lock of a row may take a lock of a later row, never one of an earlier row;
// and it never waits for a thread (a join, a looper's Quit, Lock() or a
// synchronous post) whose work takes a lock of the same or an earlier row.
// Nor does the host's thread wait for a thread that waits for it: the
// plug-in's windows (file panels, questions, alerts, menus) open from the
// host's loop and return, that loop serves them, and only the thread that
// asked waits for the answer. A view's removal closes that view's windows
// first, unanswered (releasing the window's looper), and closes its window
// on a later turn; a file panel that closes is taken off the screen at once
// and ended by its own thread, never waited for, and a question still on its
// way to a window that has gone is answered without showing. Only a
// question asked on the host's thread itself, which needs its answer there,
// still waits on that thread. A menu's choice comes back on the host's
// thread once the menu has closed: the code run then takes a window's life
// lock (row 1) only to see that the window exists and lets it go, takes the
// view lock (row 2) to see that the element is still in the tree, and runs
// the caller's after-choice code holding nothing, as the click handler that
// opened the menu did.
//
//  row  lock                                   why it comes here
//  ---  -------------------------------------  -------------------------------
//   0   the editor's window-use lock           another thread (the host start's
//       (CantivoEditor::m_windowUseLock)       song) holds it while it uses
//                                              the window between its
//                                              messages; the window's thread
//                                              only while it swaps the window.
//   1   a looper's dispatch lock               every handler and posted job
//       (PLooper::Locker(), PLooper::Lock())   runs under it, and takes what
//                                              follows; so Lock() and Quit()
//                                              (which waits for the dispatch
//                                              and joins the thread) are
//                                              called holding none of the rows
//                                              below.
//       a platform window's life lock          its main-thread tasks (a move,
//       (UIWindowVisage's LifeGuard)           a resize that relays the tree
//                                              out) and the help probe take
//                                              the view lock under it: the
//                                              platform window is moved and
//                                              resized without the view lock.
//   2   a window's view-hierarchy lock         the element tree of one window;
//       (UIWindowBase::LockViewHierarchy,      the panel lock is this lock.
//        MelodyEditorContext::PanelLock)       The tree, its panel port and
//                                              the Melody Editor context go
//                                              under it (a window's Quit, the
//                                              editor's close), so the locks
//                                              below are taken under it, never
//                                              the reverse. A closer that
//                                              holds it never waits for the
//                                              window's looper:
//                                              UIWindowBase::Quit reserves it
//                                              and lets go of the caller's
//                                              hold before it waits, so a job
//                                              waiting for it gets it, finds
//                                              the window going and gives up.
//                                              Two windows' locks: the window
//                                              that is going before the holder
//                                              that takes its tree. Threads
//                                              that only try it (animations,
//                                              playhead polls, panel moves)
//                                              tell the check so.
//   3   a window port's work lock              posted panel work runs under it
//       (MelodyEditorWindowPort::Shared)       to keep the port alive, taken
//                                              after the view lock of the
//                                              port's window. A timed button
//                                              release, which runs in the
//                                              animation pass under the view
//                                              lock of the window it was timed
//                                              in, only tries it.
//   4   the preview link's lock                the host's start and stop and
//       (MelodyPreviewLink::lock)              the preview's stop task hold it
//                                              while they post, the posted job
//                                              (under the view lock) while it
//                                              changes the panel, the context
//                                              while it lets go of the link.
//   5   the context's port lock                held only around reading the
//       (MelodyEditorContext::m_portLock)      port and posting to it (the
//                                              queue's lock under it); set
//                                              under the view lock when the
//                                              panel's tree goes.
//       a file panel owner's lock              held around a panel's completion
//       (PFilePanelOwner)                      while it posts to its window
//                                              (the queue's lock under it)
//                                              and around taking its answer;
//                                              the editor cancels it holding
//                                              none of the rows above, before
//                                              its window quits, and Cancel
//                                              lets go of it before it closes
//                                              the owner's panels (on the
//                                              host's loop, not waited for).
//       the preview link's song lock           a song handed to the host's
//       (MelodyPreviewLink::songLock)          player, and the instance it is
//                                              built from.
//   6   a song's or track's lock               the engine's data under the
//       (Song::Lock, Track::Lock)              tree that shows it (the view
//                                              lock first, never the reverse);
//                                              a thread that holds one never
//                                              waits for the window's thread.
//   7   the players' lock                      the audio thread only tries it.
//       (RTSongRendererHandler::Locker())
//   8   leaf locks: a looper's queue lock,     nothing is taken under them.
//       the handler list, timers' task locks
//
// ThreadSanitizer checks this order (its deadlock detection; ./cantivo.sh
// test --tsan sets detect_deadlocks=1): the looper's dispatch lock and the
// view lock (re-entrant locks of our own) tell it about every blocking take
// and release through the calls below; the standard mutexes of rows 3, 4
// and 5 and the life lock it sees by itself. Rows 6 and 7 are not told to it
// yet.

#if defined(__SANITIZE_THREAD__)
#define CANTIVO_TSAN_LOCKS 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CANTIVO_TSAN_LOCKS 1
#endif
#endif

#if defined(CANTIVO_TSAN_LOCKS)
#include <sanitizer/tsan_interface.h>
#endif

namespace lock_order
{
#if defined(CANTIVO_TSAN_LOCKS)
// The sanitizer keys a lock by its address, and a lock's first member (a
// mutex the sanitizer follows by itself) has that address too: the order is
// kept under the next byte, where no other lock can start.
inline void* Key(const void* lock)
{
    return const_cast<char*>(static_cast<const char*>(lock)) + 1;
}
#endif

// Around a blocking take of a re-entrant lock (a re-entry included: the
// sanitizer counts it).
inline void WillLock(const void* lock)
{
#if defined(CANTIVO_TSAN_LOCKS)
    __tsan_mutex_pre_lock(Key(lock), 0);
#else
    (void)lock;
#endif
}
inline void Locked(const void* lock)
{
#if defined(CANTIVO_TSAN_LOCKS)
    __tsan_mutex_post_lock(Key(lock), 0, 0);
#else
    (void)lock;
#endif
}
// After a try that took the lock (a try never waits, so it orders nothing).
inline void TookByTry(const void* lock)
{
#if defined(CANTIVO_TSAN_LOCKS)
    __tsan_mutex_pre_lock(Key(lock), __tsan_mutex_try_lock);
    __tsan_mutex_post_lock(Key(lock), __tsan_mutex_try_lock, 0);
#else
    (void)lock;
#endif
}
// Around one release.
inline void WillUnlock(const void* lock)
{
#if defined(CANTIVO_TSAN_LOCKS)
    __tsan_mutex_pre_unlock(Key(lock), 0);
#else
    (void)lock;
#endif
}
inline void Unlocked(const void* lock)
{
#if defined(CANTIVO_TSAN_LOCKS)
    __tsan_mutex_post_unlock(Key(lock), 0);
#else
    (void)lock;
#endif
}
} // namespace lock_order
