#pragma once
// UIFilePanel: the open, save and folder panels as the program's owners use
// them. Not an element: the owner makes one with a mode, a start folder, a
// default name, a title and a completion, sets the file-type filters and
// calls Show (returns at once) or Go (blocks). The panel itself runs on the
// main thread through the process's file-panel runner (PFilePanel.h), which
// the X11 layer fills with our own panel window and tests with a script.
//
// Threads: Show starts a looper "filepanell" that waits for the main queue
// and then calls the completion on its own thread, only after acceptance.
// Go and the looper post the run to the main queue and wait, so neither may
// be used on the main thread (Go refuses there with -1). The accessors read
// what the last accepted run left; call them once the run has finished (a
// completion sees its own run's paths, even while another run ends).
#include "PFilePanel.h"
#include "TList.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PLooper;
class PMessage;
class UIWindowBase;

enum : int
{
    FILEPANEL_OPEN = kFilePanelOpen,
    FILEPANEL_SAVE = kFilePanelSave,
    FILEPANEL_FOLDER = kFilePanelFolder,
    FILEPANEL_MULTIPLE = kFilePanelMultiple,
};

class UIFilePanel
{
public:
    // Null texts stay unset (the panel chooses).
    UIFilePanel(int mode, const char* folder, const char* default_name, const char* title,
                std::function<void(UIFilePanel*)> done_callback);
    // A panel whose Show is still running must not be deleted: wait for the
    // completion (or WaitUntilFinished) first.
    virtual ~UIFilePanel();
    UIFilePanel(const UIFilePanel&) = delete;
    UIFilePanel& operator=(const UIFilePanel&) = delete;

    // Parses a text such as "HTML Files (*.html):*.html:All Files:*.*" into
    // the extensions an open panel for files allows; an empty result allows
    // every type. A null text, or one over kMaxFilePanelFilter characters,
    // leaves the list empty and returns -1.
    int SetFilters(const char* filters);
    void SetPanelDirectory(const char* folder);
    void SetSaveName(const char* name);

    // Non-blocking run; the window is not attached to.
    void Show(UIWindowBase* window);
    // Blocking run: 0 accepted, -1 cancelled or called on the main thread.
    // The completion is not called.
    int Go(UIWindowBase* window);
    // The run itself; main thread only. 0 or -1.
    int GoFromAppThread();
    // The run as a plain task for a caller on the main thread: argument is
    // an open_filepanel_task_data.
    static void open_filepanel_task(unsigned, void* argument);

    // Empties out (without freeing what it held) and appends new copies
    // (new[]) of the chosen paths: all of them with FILEPANEL_MULTIPLE, else
    // the first only. The caller frees the copies with delete[].
    void GetSelectedFiles(TList<char*>* out) const;
    // The saved file's full path (or the first chosen path); "" before any.
    const char* GetSaveFullPathAndFile() const { return path_buffer.c_str(); }
    // The part after the last '/', null when there is none.
    const char* GetSaveFile() const;
    // The path cut at its last '/' (whole when it has none); the copy stays
    // the panel's until the next call.
    const char* PanelDirectory();

    // Returns when the running Show (if any) has finished, its completion
    // included.
    void WaitUntilFinished();

    int Mode() const { return mode; }
    const std::vector<std::string>& Extensions() const { return extensions; }
    const std::vector<std::string>& SelectedPaths() const { return selected_paths; }
    // The request the runner sees.
    PFilePanelRequest MakeRequest() const;

    // -1 while a run is pending or after a cancel, 0 after acceptance.
    std::atomic<int32_t> result{0};
    std::function<void(UIFilePanel*)> done_callback;

protected:
    static bool filepanel_handler(void* cookie, PMessage* message);
    void FinishShow(PLooper* own);
    // The runner's answer into paths, touching no member the accessors read.
    int RunPanel(std::vector<std::string>* paths) const;
    // An accepted run's paths into the accessors' fields; under m_resultLock.
    void KeepRun(int outcome, const std::vector<std::string>& paths);

    // Texts are held as strings: the fixed buffers of the original layout
    // overflowed on long input.
    std::string directory_result;
    std::string path_buffer;
    std::string folder;
    std::string default_name;
    std::string title;
    bool has_folder = false;
    bool has_default_name = false;
    bool has_title = false;
    int32_t mode = FILEPANEL_OPEN;
    PLooper* looper = nullptr; // the running Show's; guarded by m_runLock
    std::vector<std::string> selected_paths;
    std::vector<std::string> extensions;

    std::mutex m_runLock;
    // Held while a run's paths are kept and its completion reads them, so
    // that each completion sees its own run's paths.
    std::recursive_mutex m_resultLock;
    std::condition_variable m_finished;
    int m_running = 0; // Shows not finished yet; guarded by m_runLock
};

// What open_filepanel_task reads and writes.
struct open_filepanel_task_data
{
    UIFilePanel* panel = nullptr;
    int result = -1;
};
