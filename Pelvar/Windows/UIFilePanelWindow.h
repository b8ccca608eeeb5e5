#pragma once
// UIFilePanelWindow: the file panel drawn with our own widgets in a window of
// its own: a row with the folder's path and an "Up" button, a list of the
// folder's subfolders and then its files, a name field (save panels only)
// and the buttons "Cancel" and "Open" or "Save".
//
// Listing: folders first, then files, each group sorted byte for byte;
// names starting with '.' are left out; an open panel for files lists only
// files whose extension is among the request's (ASCII case-blind; none
// given: every file); a folder panel lists folders only. A folder that
// cannot be read (or vanished) lists nothing.
//
// Keys and clicks: a double click enters a folder or accepts a file, Return
// accepts, Escape cancels, Backspace goes up a folder (outside the name
// field). Accepting chooses the selected files (several only when the
// request allows them); a single selected folder is entered instead. A
// folder panel chooses the selected folder, else the one shown. A save panel
// takes the name field: empty names, ".", ".." and names holding '/' are
// refused (the panel stays open).
//
// Threads: changes to the list are made on the window's looper thread under
// the view-hierarchy lock (a row's own click handler must not see its list
// emptied); the result may be read from any thread once IsDone.
#include "PFilePanel.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

class PMessage;
class UIButton;
class UIElement;
class UIList;
class UIPlatformBackend;
class UIString;
class UITextControl;
class UIWindowVisage;

class UIFilePanelWindow
{
public:
    struct Entry
    {
        std::string name;
        bool folder = false;
    };

    // The window is made over the backend (null: a headless one); its frame
    // is width x height points.
    explicit UIFilePanelWindow(const PFilePanelRequest& request,
                               UIPlatformBackend* backend = nullptr, float width = 520,
                               float height = 420);
    // Quits the window (it is deleted by its loop); on another thread than
    // the window's it waits for the window's thread: see Dispose.
    ~UIFilePanelWindow();
    // Deletes the panel without waiting for its window's thread, which may
    // be waiting for the caller (a question on its way to the main thread):
    // that thread deletes it once the work in hand is done; at once when the
    // window never ran.
    static void Dispose(UIFilePanelWindow* panel);
    UIFilePanelWindow(const UIFilePanelWindow&) = delete;
    UIFilePanelWindow& operator=(const UIFilePanelWindow&) = delete;

    // The entries a panel for the request shows in the folder, in order;
    // -1 (out empty) when the folder cannot be read.
    static int ListFolder(const std::string& folder, const PFilePanelRequest& request,
                          std::vector<Entry>* out);
    // Whether a typed file name stays inside its folder.
    static bool IsAcceptableName(const std::string& name);

    UIWindowVisage* Window() const { return m_window; }
    // Starts the window's loop and shows it; the start folder is listed.
    void Open();

    // Called once, on the thread that finished the panel, after IsDone
    // became true.
    void SetFinishedCallback(std::function<void()> callback);
    bool IsDone() const { return m_done.load(); }
    // 0 accepted (paths filled), -1 cancelled; -1 until done.
    int Result() const;
    std::vector<std::string> Paths() const;

    // ---- What the widgets and keys do; the window's looper runs them ----
    // Queues an action on the window's looper (at once when not running).
    void Post(std::function<void()> action);
    // 0, or -1 when the folder cannot be read (the list is then empty).
    int ShowFolder(const std::string& folder);
    void GoUp();
    void Accept();
    void Cancel();
    // What a double click on the row does.
    void OpenRow(int index);
    // Handles a framework key code (13 Return, 27 Escape, 8 Backspace).
    void KeyDown(int key);

    // ---- For tests ----
    const std::string& Folder() const { return m_folder; }
    // The names of the rows in list order (folders end in '/').
    std::vector<std::string> RowTexts() const;
    UIList* List() const { return m_list; }
    UITextControl* NameField() const { return m_nameField; }
    UIButton* AcceptButton() const { return m_accept; }
    UIButton* CancelButton() const { return m_cancel; }
    UIButton* UpButton() const { return m_up; }
    UIString* PathRow() const { return m_pathRow; }

private:
    static bool KeyHandler(void* cookie, PMessage* message);
    static void ListHook(UIList* list, int code, int index);
    void Build(float width, float height);
    void Finish(int result, std::vector<std::string> paths);
    std::string PathOf(const std::string& name) const;
    // A yes/no question asked with the window's view-hierarchy lock
    // released; 0 for yes.
    int AskWithoutViewLock(const char* headline, const char* text);

    PFilePanelRequest m_request;
    UIWindowVisage* m_window = nullptr;
    bool m_running = false;
    UIElement* m_root = nullptr;
    UIString* m_pathRow = nullptr;
    UIButton* m_up = nullptr;
    UIList* m_list = nullptr;
    UITextControl* m_nameField = nullptr;
    UIButton* m_cancel = nullptr;
    UIButton* m_accept = nullptr;
    std::string m_folder;
    std::vector<Entry> m_entries;

    mutable std::mutex m_resultLock;
    std::atomic<bool> m_done{false};
    int m_result = -1;
    std::vector<std::string> m_paths;
    std::function<void()> m_finished;
};

// ---- The X11 layer's panels (defined in PelvarX11) ----
// Makes our panel window the process's file-panel runner, unless a runner is
// installed already. The X11 backend calls it when it starts.
void UIX11InstallFilePanelHandler();
// Main thread: opens the panel in an X11 window and returns at once; the
// display's pump serves it and it answers through reply (on the panel's
// thread) when the user chooses or cancels, then closes itself. Returns what
// closes it unanswered; empty, having replied -1, for no X server, a
// cancelled request or a panel open already (which is brought forward). It
// closes with request.parentWindow's owner (UIX11Display::CloseWaitedWindows)
// and stands over that window.
std::function<void()> UIX11OpenFilePanel(const PFilePanelRequest& request, PFilePanelReply reply);
// Main thread, for a request made on the main thread itself: shows the
// panel and pumps the display until it closes (0 with paths filled, -1
// cancelled, no X server, or a panel open already).
int UIX11RunFilePanel(const PFilePanelRequest& request, std::vector<std::string>* paths);
// The X window of the open panel, 0 when none.
uint64_t UIX11OpenFilePanelWindow();
