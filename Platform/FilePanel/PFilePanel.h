#pragma once
// File panels: the user picks a file to open, a folder, or a path to save to.
//
// Every panel goes through one replaceable runner. Until the window layer
// draws panels of its own, the default runner has nothing to show and
// answers as a cancel; tests install a runner that answers with a scripted
// path. Every function may be called from any thread.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// Panel modes; a folder panel is tested before the save bit.
inline constexpr int kFilePanelOpen = 0;
inline constexpr int kFilePanelSave = 0x01;
inline constexpr int kFilePanelFolder = 0x04;
inline constexpr int kFilePanelMultiple = 0x08;

// A filter text may hold this many characters; a chosen path one byte less
// than kMaxFilePanelPath.
inline constexpr size_t kMaxFilePanelFilter = 510;
inline constexpr size_t kMaxFilePanelPath = 4096;

struct PFilePanelRequest;

// The answer of a panel that the main thread opened without waiting for it:
// called once (later calls are ignored), from any thread.
using PFilePanelReply = std::function<void(int answer, std::vector<std::string> paths)>;
// Opens a panel on the main queue and returns at once: the panel answers
// through the reply later. Returns what closes the panel unanswered (run on
// the main thread), or an empty function when it opened nothing and has
// replied already.
using PFilePanelStart = std::function<std::function<void()>(PFilePanelReply reply)>;

// What panel requests answer to (an editor's window), for as long as it
// lives. Once Cancel has returned, no request of the owner shows any more
// (one still waiting for the main thread is answered as a cancel and its
// caller no longer waits; one showing is answered as a cancel at once and
// closed: right away when Cancel runs on the main queue, else on its next
// turn), and no completion of the owner runs or is running. Completions
// must not wait for the thread that cancels.
class PFilePanelOwner
{
public:
    void Cancel();
    bool Cancelled() const;
    // Runs task unless the owner is cancelled, holding off Cancel until it
    // returns; true when it ran.
    bool RunUnlessCancelled(const std::function<void()>& task);
    // Returns when every panel of this owner started by PShowFilePanel has
    // ended (its thread no longer touches the owner's completions). Unlike
    // PWaitForFilePanels it never waits for another owner's panels, which
    // may wait for the very thread that calls this.
    void WaitForPanels();

private:
    friend int PFilePanelRunOnMainQueue(std::function<int()> task,
                                        std::shared_ptr<PFilePanelOwner> owner);
    friend int PFilePanelAwaitOnMainQueue(PFilePanelStart start, std::vector<std::string>* paths,
                                          std::shared_ptr<PFilePanelOwner> owner);
    friend void PShowFilePanel(PFilePanelRequest request,
                               std::function<void(const std::vector<std::string>& paths)> done);
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_cancelled = false;
    // Panels of this owner whose threads have not ended yet.
    int m_showing = 0;
    // What closes each panel of the owner that shows now (main thread).
    std::vector<std::pair<uint64_t, std::function<void()>>> m_closers;
    uint64_t m_nextCloser = 0;
};

struct PFilePanelRequest
{
    int mode = kFilePanelOpen;
    // Start folder, name offered by a save panel and panel title; empty
    // texts leave the choice to the panel.
    std::string folder;
    std::string defaultName;
    std::string title;
    // File types an open panel for files may choose (no "*." prefix); empty
    // allows every type. Save panels ignore them.
    std::vector<std::string> extensions;
    // Null: the request lives until the user answers.
    std::shared_ptr<PFilePanelOwner> owner;
    // The platform window the panel is asked for (an X window id; 0 none):
    // the panel stands over it and closes with it.
    uint64_t parentWindow = 0;

    bool Cancelled() const { return owner != nullptr && owner->Cancelled(); }
    bool IsFolderPanel() const { return (mode & 0x06) == kFilePanelFolder; }
    bool IsSavePanel() const { return !IsFolderPanel() && (mode & kFilePanelSave) != 0; }
    bool AllowsMultiple() const
    {
        return !IsFolderPanel() && !IsSavePanel() && (mode & kFilePanelMultiple) != 0;
    }
};

// Answers one panel: 0 with the chosen paths filled in, anything else for
// a cancel.
using PFilePanelHandler =
    std::function<int(const PFilePanelRequest& request, std::vector<std::string>& paths)>;

// Turns a filter text such as "HTML Files (*.html):*.html:All Files:*.*"
// into the extensions of its pattern lists, in order; a list starting with
// "*.*" adds none. -1 (extensions empty) for a null text or one longer than
// kMaxFilePanelFilter, else 0.
int PParseFileFilters(const char* filters, std::vector<std::string>& extensions);

// Runs a panel and returns when it closes: 0 with paths replaced by the
// chosen ones (one unless the open panel allows several), -1 for a cancel,
// an empty first path, a path of kMaxFilePanelPath bytes or more, or a
// request whose owner was cancelled (paths untouched).
int PRunFilePanel(const PFilePanelRequest& request, std::vector<std::string>* paths);

// Runs a panel without blocking the caller, on a thread "filepanell" of its
// own. done is called on that thread, only when the user accepted and the
// request's owner (if any) was not cancelled.
void PShowFilePanel(PFilePanelRequest request,
                    std::function<void(const std::vector<std::string>& paths)> done);

// Returns when every panel started by PShowFilePanel has closed and its
// callback has returned. A panel may wait for the host's thread: call this
// only where no request can wait for the caller (the module's last exit).
void PWaitForFilePanels();

// Runs task on the main queue (PMainQueue::Main()) and returns its answer
// once it has run there; the caller waits. Panels are shown on the main
// thread, so this is how other threads reach them. -1 without running the
// task when called on the main queue itself (it would wait for itself).
// With an owner, a task that has not started when the owner is cancelled
// never runs and the caller gets -1 at once; one that runs is waited for.
int PFilePanelRunOnMainQueue(std::function<int()> task,
                             std::shared_ptr<PFilePanelOwner> owner = nullptr);

// As PFilePanelRunOnMainQueue for a panel that the main thread serves from
// its normal loop, so that the main thread never waits for the user (a
// host's loop keeps turning): start runs on the main queue, opens the panel
// and returns; the caller waits here for the panel's reply and returns its
// answer (0 with paths replaced). With an owner, a cancel ends the wait at
// once with -1, and the panel is closed by the function start returned.
int PFilePanelAwaitOnMainQueue(PFilePanelStart start, std::vector<std::string>* paths,
                               std::shared_ptr<PFilePanelOwner> owner = nullptr);

// Installs the runner of every later panel and returns the previous one; an
// empty handler restores the default. The handler runs outside the runner's
// lock: a panel that pumps the main queue may meet another request.
PFilePanelHandler PSetFilePanelHandler(PFilePanelHandler handler);
