/*
 * Runs a dialog that browses folders and answers with paths. ShowFolder reads a folder into
 * m_entries and fills the list in the same order, so a row's index is also its entry's index, and
 * the actions depend on that. Buttons and list events queue their work through Post, which runs it
 * on the window's looper under the view-hierarchy lock; keys take that lock themselves. Accepting
 * or cancelling ends in Finish, which records the first answer under a separate mutex, so that
 * other threads can read it, and then calls the finished callback.
 */
#include "UIFilePanelWindow.h"

#include "PRasterFill.h"
#include "UIButton.h"
#include "UIElement.h"
#include "UIKitWindow.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIString.h"
#include "UIStringItem.h"
#include "UITextControl.h"
#include "UIWindowVisage.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace
{

// Framework key codes the panel answers.
constexpr int kKeyBackspace = 8;
constexpr int kKeyReturn = 13;
constexpr int kKeyEscape = 27;

// List hook codes: 1 a row was invoked (double click), 2 selected.
constexpr int kHookInvoke = 1;
constexpr int kHookSelect = 2;

constexpr uint32_t kWindowBackground = 0xF00000;

// Paints the window background behind the panel's widgets.
class PanelBackground : public UIElement
{
public:
    PanelBackground(float width, float height)
        : UIElement(PRect(0, 0, width, height), "filepanel", UI_WILL_DRAW, width, width, height,
                    height, 1, 0)
    {
    }
    void Render(PBufferWindow* bitmap) override
    {
        p_bufferfill_rectangle(bitmap, Frame(), 0,
                               listrow::Resolve(kWindowBackground) | 0xFF000000u);
    }
};

// Folds only A to Z, by adding 32 ('J' is 74 and becomes 106, 'j'), so the result does not depend
// on the locale and bytes outside ASCII must match exactly.
bool EqualsIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); i++)
    {
        const unsigned char x = static_cast<unsigned char>(a[i]);
        const unsigned char y = static_cast<unsigned char>(b[i]);
        const unsigned char lx = (x >= 'A' && x <= 'Z') ? x + 32 : x;
        const unsigned char ly = (y >= 'A' && y <= 'Z') ? y + 32 : y;
        if (lx != ly)
            return false;
    }
    return true;
}

bool ExtensionAllowed(const std::string& name, const std::vector<std::string>& extensions)
{
    if (extensions.empty())
        return true;
    // Only the part after the last dot counts: "a.tar.gz" is tested as "gz". The request's
    // extensions must therefore carry no leading dot, and a name without a dot is refused once a
    // filter is given.
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos)
        return false;
    const std::string extension = name.substr(dot + 1);
    for (const std::string& allowed : extensions)
    {
        if (EqualsIgnoringCase(extension, allowed))
            return true;
    }
    return false;
}

// The start folder without trailing slashes; an empty one is the home
// folder (or the root).
std::string NormalizedFolder(std::string folder)
{
    if (folder.empty())
    {
        const char* home = std::getenv("HOME");
        folder = home != nullptr && home[0] == '/' ? home : "/";
    }
    // Stops at one character so the root survives: "/tmp//" becomes "/tmp" and "///" becomes "/".
    // PathOf and GoUp rely on this form.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

} // namespace

// ---- Listing ----

int UIFilePanelWindow::ListFolder(const std::string& folder, const PFilePanelRequest& request,
                                  std::vector<Entry>* out)
{
    namespace fs = std::filesystem;
    std::vector<Entry> folders;
    std::vector<Entry> files;
    std::error_code error;
    fs::directory_iterator it(fs::path(folder), fs::directory_options::skip_permission_denied,
                              error);
    // A folder that cannot be read, or that goes away while it is read,
    // lists nothing rather than half a listing.
    for (; !error && it != fs::directory_iterator(); it.increment(error))
    {
        std::string name = it->path().filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code kindError;
        // A link to a folder counts as a folder, since this test follows links. An entry whose
        // kind cannot be read is treated as a file.
        const bool isFolder = it->is_directory(kindError) && !kindError;
        if (isFolder)
            folders.push_back({std::move(name), true});
        else if (!request.IsFolderPanel() &&
                 (request.IsSavePanel() || ExtensionAllowed(name, request.extensions)))
            files.push_back({std::move(name), false});
    }
    // Emptied before the error check, so a failed call does not leave the caller with the previous
    // folder's entries. A null out is allowed and yields just the return code.
    if (out != nullptr)
        out->clear();
    if (error)
        return -1;
    // Byte order (std::string compares as unsigned bytes), independent of
    // the file system's order.
    auto byName = [](const Entry& a, const Entry& b) { return a.name < b.name; };
    std::sort(folders.begin(), folders.end(), byName);
    std::sort(files.begin(), files.end(), byName);
    if (out != nullptr)
    {
        out->reserve(folders.size() + files.size());
        out->insert(out->end(), std::make_move_iterator(folders.begin()),
                    std::make_move_iterator(folders.end()));
        out->insert(out->end(), std::make_move_iterator(files.begin()),
                    std::make_move_iterator(files.end()));
    }
    return 0;
}

bool UIFilePanelWindow::IsAcceptableName(const std::string& name)
{
    // The name must be a single path component, since PathOf appends it to the folder as it is:
    // "a/b" is refused while ".profile" passes.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// ---- The window ----

UIFilePanelWindow::UIFilePanelWindow(const PFilePanelRequest& request, UIPlatformBackend* backend,
                                     float width, float height)
    : m_request(request)
{
    const char* title = !request.title.empty()    ? request.title.c_str()
                        : request.IsFolderPanel() ? "Choose a Folder"
                        : request.IsSavePanel()   ? "Save"
                                                  : "Open";
    m_window = new UIWindowVisage(PRect(0, 0, width, height), "filepanel", title, 1, 0, nullptr,
                                  nullptr, backend);
    Build(width, height);
    m_folder = NormalizedFolder(request.folder);
}

UIFilePanelWindow::~UIFilePanelWindow()
{
    if (m_running)
        m_window->Quit(); // the ended loop deletes the window
    else
        delete m_window;
}

// The caller must drop its pointer after this call, as the delete may already have happened.
// PostLambda is used directly because the wrapper in Post would still unlock the window after the
// panel's destructor had quit it.
void UIFilePanelWindow::Dispose(UIFilePanelWindow* panel)
{
    if (panel == nullptr)
        return;
    if (!panel->m_running)
    {
        delete panel;
        return;
    }
    // Behind the action in hand on the panel's own looper, whose Quit there
    // waits for nothing.
    panel->m_window->PostLambda([panel] { delete panel; });
}

void UIFilePanelWindow::Build(float width, float height)
{
    m_root = new PanelBackground(width, height);
    // The buttons queue their actions, so these run after the click handler has returned; they can
    // rebuild the list or end the panel.
    m_up = new UIButton("Up", [this](UIButton*) { Post([this] { GoUp(); }); });
    // Paths and names come from the file system: shown as they are, never
    // read as markup (the name field is plain by itself).
    m_pathRow = new UIString("", false);
    m_pathRow->SetPlain(true);
    m_list = new UIList(m_request.AllowsMultiple() ? 0 : UI_LIST_SINGLE_SELECTION, &ListHook);
    m_list->SetUserData(this);
    m_cancel = new UIButton("Cancel", [this](UIButton*) { Post([this] { Cancel(); }); });
    m_accept = new UIButton(m_request.IsSavePanel() ? "Save" : "Open",
                            [this](UIButton*) { Post([this] { Accept(); }); });
    m_root->AddElement(m_up);
    m_root->AddElement(m_pathRow);
    m_root->AddElement(m_list);
    // Space kept below the list. With a height of 420 an open panel's list ends at 364, above
    // buttons at 374 to 404; a save panel's ends at 320 and leaves 330 to 358 for the name field.
    const float bottom = m_request.IsSavePanel() ? 100.0f : 56.0f;
    if (m_request.IsSavePanel())
    {
        // Made for save panels alone, so elsewhere a non-null m_nameField stands for a save panel.
        m_nameField = new UITextControl(width - 24.0f, "Name:", 60.0f,
                                        kTextFieldSingleLine | kTextFieldFramed);
        m_nameField->SetText(m_request.defaultName.c_str());
        // Return in the field saves; an edit that a click ends (on Save,
        // whose own click saves, or anywhere else) does not.
        m_nameField->OnEnter(
            [this](UITextControl* field)
            {
                if (field->EndedByEnter())
                    Post([this] { Accept(); });
            });
        m_root->AddElement(m_nameField);
    }
    m_root->AddElement(m_cancel);
    m_root->AddElement(m_accept);
    m_window->SetRootElement(m_root, false, true, false);
    m_up->SetFrame(PRect(12, 10, 72, 34));
    m_pathRow->SetFrame(PRect(80, 10, width - 12, 34));
    m_list->SetFrame(PRect(12, 42, width - 12, height - bottom));
    if (m_nameField != nullptr)
        m_nameField->SetFrame(PRect(12, height - 90, width - 12, height - 62));
    m_cancel->SetFrame(PRect(width - 212, height - 46, width - 116, height - 16));
    m_accept->SetFrame(PRect(width - 108, height - 46, width - 12, height - 16));
    m_window->AddMessageHandler(kKeyDownMessage, &KeyHandler, this);
    // Closing the window is a cancel; the panel's owner closes it.
    m_window->AddMessageHandler(PLooper::kQuitRequest, &KeyHandler, this);
}

void UIFilePanelWindow::Open()
{
    // On the first call no loop is running yet, so the list is filled directly from the calling
    // thread and is ready when the window appears.
    ShowFolder(m_folder);
    if (!m_running)
    {
        m_window->Run();
        m_running = true;
    }
    m_window->OpenWindow();
}

// Set this before the panel can finish: Finish copies the callback once, so one installed later is
// not called.
void UIFilePanelWindow::SetFinishedCallback(std::function<void()> callback)
{
    std::lock_guard<std::mutex> guard(m_resultLock);
    m_finished = std::move(callback);
}

int UIFilePanelWindow::Result() const
{
    std::lock_guard<std::mutex> guard(m_resultLock);
    return m_done.load() ? m_result : -1;
}

std::vector<std::string> UIFilePanelWindow::Paths() const
{
    std::lock_guard<std::mutex> guard(m_resultLock);
    return m_paths;
}

// The first answer wins, so a later cancel or a queued accept changes nothing. Result and paths
// are stored before m_done turns true, so a thread that sees IsDone finds them complete.
void UIFilePanelWindow::Finish(int result, std::vector<std::string> paths)
{
    std::function<void()> finished;
    {
        std::lock_guard<std::mutex> guard(m_resultLock);
        if (m_done.load())
            return;
        m_result = result;
        m_paths = std::move(paths);
        m_done.store(true);
        // Copied here and called after the lock is released: the callback may call Result or
        // Paths, which take the same non-recursive mutex.
        finished = m_finished;
    }
    if (finished)
        finished();
}

// ---- Events ----

void UIFilePanelWindow::Post(std::function<void()> action)
{
    if (!m_running)
    {
        action();
        return;
    }
    // The lambda keeps the window's own pointer, so the unlock after the action does not go
    // through the panel. If the lock is refused, the action is dropped.
    UIWindowVisage* window = m_window;
    window->PostLambda(
        [window, action = std::move(action)]
        {
            if (!window->LockViewHierarchy())
                return;
            action();
            window->UnlockViewHierarchy();
        });
}

bool UIFilePanelWindow::KeyHandler(void* cookie, PMessage* message)
{
    auto* panel = static_cast<UIFilePanelWindow*>(cookie);
    if (message->what == PLooper::kQuitRequest)
    {
        panel->Post([panel] { panel->Cancel(); });
        return false; // the window stays until the panel's owner ends it
    }
    int32_t key = 0;
    if (message->FindInt32("key", &key) != 0)
        return false;
    if (!panel->m_window->LockViewHierarchy())
        return true;
    panel->KeyDown(key);
    panel->m_window->UnlockViewHierarchy();
    return true;
}

void UIFilePanelWindow::ListHook(UIList* list, int code, int index)
{
    auto* panel = static_cast<UIFilePanelWindow*>(list->UserData());
    if (panel == nullptr)
        return;
    // The row that reports is still in its own click handler: the list is
    // changed later, on the looper.
    if (code == kHookInvoke)
        panel->Post([panel, index] { panel->OpenRow(index); });
    else if (code == kHookSelect && panel->m_nameField != nullptr && index >= 0 &&
             index < int(panel->m_entries.size()) && !panel->m_entries[size_t(index)].folder)
    {
        // Copied now, because the entries may be replaced by another folder's before the queued
        // action runs. A selected folder leaves the name field alone.
        const std::string name = panel->m_entries[size_t(index)].name;
        panel->Post([panel, name] { panel->m_nameField->SetText(name.c_str()); });
    }
}

void UIFilePanelWindow::KeyDown(int key)
{
    if (key == kKeyReturn)
        Accept();
    else if (key == kKeyEscape)
        Cancel();
    else if (key == kKeyBackspace)
        GoUp();
}

// ---- Actions ----

std::string UIFilePanelWindow::PathOf(const std::string& name) const
{
    // The root already ends in a slash, so "tmp" there gives "/tmp", not "//tmp"; in "/usr" it
    // gives "/usr/tmp".
    return m_folder == "/" ? "/" + name : m_folder + "/" + name;
}

int UIFilePanelWindow::ShowFolder(const std::string& folder)
{
    // NormalizedFolder takes its argument by value, so passing m_folder itself to list it again
    // works. The folder is set even when the listing fails: the path row then shows it above an
    // empty list and GoUp can still leave it.
    m_folder = NormalizedFolder(folder);
    const int listed = ListFolder(m_folder, m_request, &m_entries);
    m_pathRow->SetText(m_folder.c_str());
    // One layout for the whole folder, not one per row.
    m_list->EnableUpdates(false);
    m_list->MakeEmpty();
    for (const Entry& entry : m_entries)
    {
        const std::string text = entry.folder ? entry.name + "/" : entry.name;
        m_list->AddPlainItem(text.c_str());
    }
    m_list->EnableUpdates(true);
    m_list->SetDataPosition(PPoint(0, 0), true);
    m_list->Invalidate(false);
    return listed;
}

void UIFilePanelWindow::GoUp()
{
    if (m_folder == "/")
        return;
    const size_t slash = m_folder.rfind('/');
    // For "/usr/lib" the last slash is at 4, giving "/usr"; for "/usr" it is at 0, and the empty
    // prefix is replaced by "/". A relative folder without a slash also goes to the root.
    ShowFolder(slash == 0 || slash == std::string::npos ? "/" : m_folder.substr(0, slash));
}

void UIFilePanelWindow::Cancel()
{
    Finish(-1, {});
}

void UIFilePanelWindow::OpenRow(int index)
{
    if (index < 0 || index >= int(m_entries.size()))
        return;
    // A copy, since ShowFolder, called here or from Accept, replaces m_entries.
    const Entry entry = m_entries[size_t(index)];
    if (entry.folder)
    {
        ShowFolder(PathOf(entry.name));
        return;
    }
    if (m_nameField != nullptr)
    {
        // A double-clicked file goes through the name field and Accept, so it meets the same
        // replace question as a typed name.
        m_nameField->SetText(entry.name.c_str());
        Accept();
        return;
    }
    std::error_code error;
    const std::string path = PathOf(entry.name);
    if (!std::filesystem::exists(path, error))
    {
        // Gone since it was listed: show what is there now.
        ShowFolder(m_folder);
        return;
    }
    Finish(0, {path});
}

int UIFilePanelWindow::AskWithoutViewLock(const char* headline, const char* text)
{
    // The question waits for the main thread, which needs this lock to draw
    // the window and hand it events: it is released, at every depth, while
    // the question is open.
    shared_mutex& lock = m_window->ViewHierarchyLocker();
    // This thread can hold the lock more than once, so the releases are counted: held twice, it is
    // released twice and then taken twice. If it is not held, depth stays 0 and nothing is taken.
    int depth = 0;
    while (lock.IsHeldByCurrentThread())
    {
        m_window->UnlockViewHierarchy();
        depth++;
    }
    const int answer = m_window->SimpleQuestionYesNo(headline, text);
    for (int i = 0; i < depth; i++)
    {
        if (!m_window->LockViewHierarchy())
            return 1; // the window is going: nothing is replaced
    }
    return answer;
}

void UIFilePanelWindow::Accept()
{
    // An accept queued behind the one that answered finds the panel done.
    if (IsDone())
        return;
    std::vector<int> selected;
    for (int i = 0; i < m_list->CountItems() && i < int(m_entries.size()); i++)
    {
        if (m_list->ItemAt(i)->IsSelected())
            selected.push_back(i);
    }
    const bool oneFolder = selected.size() == 1 && m_entries[size_t(selected[0])].folder;
    if (m_request.IsFolderPanel())
    {
        // With nothing selected, or several folders, the answer is the folder on show.
        Finish(0, {oneFolder ? PathOf(m_entries[size_t(selected[0])].name) : m_folder});
        return;
    }
    if (m_request.IsSavePanel())
    {
        const std::string name = m_nameField->Text() != nullptr ? m_nameField->Text() : "";
        // A typed name has priority; with an empty field, a selected folder is entered instead of
        // the empty name being refused.
        if (name.empty() && oneFolder)
        {
            ShowFolder(PathOf(m_entries[size_t(selected[0])].name));
            return;
        }
        if (!IsAcceptableName(name))
            return;
        std::error_code error;
        if (!std::filesystem::is_directory(m_folder, error))
        {
            // The folder went away while the panel showed it.
            ShowFolder(m_folder);
            return;
        }
        const std::string path = PathOf(name);
        if (std::filesystem::is_directory(path, error))
        {
            // A typed folder name opens the folder; it is never the file.
            ShowFolder(path);
            return;
        }
        if (std::filesystem::exists(path, error))
        {
            // Saving over a file loses it: only on a clear yes.
            const std::string headline = "\u201C" + name + "\u201D already exists.";
            // The panel can be finished while the question is open, so IsDone is read after the
            // answer. The path was fixed before asking and does not change with the folder on
            // show.
            if (AskWithoutViewLock(headline.c_str(), "Do you want to replace it?") != 0 ||
                IsDone())
                return;
        }
        Finish(0, {path});
        return;
    }
    if (oneFolder)
    {
        ShowFolder(PathOf(m_entries[size_t(selected[0])].name));
        return;
    }
    std::vector<std::string> paths;
    bool vanished = false;
    for (int index : selected)
    {
        // The reference stays valid because the entries are not replaced until the loop is over.
        // Folders in a mixed selection are passed over.
        const Entry& entry = m_entries[size_t(index)];
        if (entry.folder)
            continue;
        std::error_code error;
        std::string path = PathOf(entry.name);
        if (!std::filesystem::exists(path, error))
        {
            vanished = true;
            continue;
        }
        paths.push_back(std::move(path));
        if (!m_request.AllowsMultiple())
            break;
    }
    // One missing file calls off the whole choice: the folder is listed again and the user chooses
    // anew, instead of getting part of the selection.
    if (vanished)
    {
        ShowFolder(m_folder);
        return;
    }
    if (!paths.empty())
        Finish(0, std::move(paths));
}

std::vector<std::string> UIFilePanelWindow::RowTexts() const
{
    std::vector<std::string> texts;
    for (int i = 0; i < m_list->CountItems(); i++)
    {
        auto* row = dynamic_cast<UIStringItem*>(m_list->ItemAt(i));
        // A row of another type gives an empty text and keeps its place, so positions still match
        // the list.
        texts.push_back(row != nullptr && row->Text() != nullptr ? row->Text() : "");
    }
    return texts;
}
