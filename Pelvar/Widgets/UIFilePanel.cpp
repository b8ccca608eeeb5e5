#include "UIFilePanel.h"

#include "PLooper.h"
#include "PMainQueue.h"
#include "PMessage.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t kGoCode = p_fourcc("GO!!");

char* CopyText(const std::string& text)
{
    char* copy = new char[text.size() + 1];
    std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

} // namespace

UIFilePanel::UIFilePanel(int panelMode, const char* startFolder, const char* defaultName,
                         const char* panelTitle, std::function<void(UIFilePanel*)> callback)
    : done_callback(std::move(callback)), mode(panelMode)
{
    SetPanelDirectory(startFolder);
    SetSaveName(defaultName);
    has_title = panelTitle != nullptr;
    title = panelTitle != nullptr ? panelTitle : "";
}

UIFilePanel::~UIFilePanel()
{
    // The looper's thread reads the panel until its completion returned.
    WaitUntilFinished();
}

int UIFilePanel::SetFilters(const char* filters)
{
    return PParseFileFilters(filters, extensions);
}

void UIFilePanel::SetPanelDirectory(const char* text)
{
    has_folder = text != nullptr;
    folder = text != nullptr ? text : "";
}

void UIFilePanel::SetSaveName(const char* name)
{
    has_default_name = name != nullptr;
    default_name = name != nullptr ? name : "";
}

PFilePanelRequest UIFilePanel::MakeRequest() const
{
    PFilePanelRequest request;
    request.mode = mode;
    request.folder = folder;
    request.defaultName = default_name;
    request.title = title;
    request.extensions = extensions;
    return request;
}

int UIFilePanel::RunPanel(std::vector<std::string>* paths) const
{
    return PRunFilePanel(MakeRequest(), paths);
}

void UIFilePanel::KeepRun(int outcome, const std::vector<std::string>& paths)
{
    if (outcome != 0 || paths.empty())
        return;
    // Open panels keep every chosen path; save panels only the one path.
    if (!MakeRequest().IsSavePanel())
        selected_paths = paths;
    path_buffer = paths.front();
}

int UIFilePanel::GoFromAppThread()
{
    std::vector<std::string> paths;
    const int outcome = RunPanel(&paths);
    std::lock_guard<std::recursive_mutex> hold(m_resultLock);
    KeepRun(outcome, paths);
    return outcome;
}

void UIFilePanel::open_filepanel_task(unsigned, void* argument)
{
    auto* data = static_cast<open_filepanel_task_data*>(argument);
    if (data == nullptr || data->panel == nullptr)
        return;
    data->result = data->panel->GoFromAppThread();
    data->panel->result = data->result;
}

int UIFilePanel::Go(UIWindowBase*)
{
    // Waiting for the main queue on the main thread would never end.
    if (PMainQueue::Main().IsMainQueue())
        return -1;
    std::vector<std::string> paths;
    const int outcome = PFilePanelRunOnMainQueue([this, &paths] { return RunPanel(&paths); });
    std::lock_guard<std::recursive_mutex> hold(m_resultLock);
    KeepRun(outcome, paths);
    result = outcome;
    return outcome;
}

void UIFilePanel::Show(UIWindowBase*)
{
    result = -1;
    auto* own = new PLooper("filepanell");
    own->AddMessageHandler(PLooper::kAnyCode, &UIFilePanel::filepanel_handler, this);
    {
        std::lock_guard<std::mutex> guard(m_runLock);
        m_running++;
        looper = own;
    }
    if (own->Run() == 0)
    {
        // Without its thread the run cannot take place: the same as a cancel.
        delete own;
        FinishShow(nullptr);
        return;
    }
    // The message names its looper: a second Show may have replaced the
    // field by the time this run ends.
    PMessage go(kGoCode);
    go.AddPointer("looper", own);
    own->PostMessage(&go);
}

bool UIFilePanel::filepanel_handler(void* cookie, PMessage* message)
{
    auto* panel = static_cast<UIFilePanel*>(cookie);
    void* own = nullptr;
    if (message->what != kGoCode || message->FindPointer("looper", &own) != 0)
        return true;
    // Each run keeps its paths apart until its completion: another run of
    // the panel may end on the main thread meanwhile.
    std::vector<std::string> paths;
    const int outcome =
        PFilePanelRunOnMainQueue([panel, &paths] { return panel->RunPanel(&paths); });
    {
        std::lock_guard<std::recursive_mutex> hold(panel->m_resultLock);
        panel->KeepRun(outcome, paths);
        panel->result = outcome;
        if (outcome == 0 && panel->done_callback)
            panel->done_callback(panel);
    }
    // The looper ends and deletes itself after this message.
    static_cast<PLooper*>(own)->PostMessage(PLooper::kQuitRequest);
    panel->FinishShow(static_cast<PLooper*>(own));
    return true;
}

void UIFilePanel::FinishShow(PLooper* own)
{
    // Notified under the lock: the owner may delete the panel as soon as
    // its wait sees the count drop, which it cannot before the unlock.
    std::lock_guard<std::mutex> guard(m_runLock);
    if (looper == own || own == nullptr)
        looper = nullptr;
    m_running--;
    m_finished.notify_all();
}

void UIFilePanel::WaitUntilFinished()
{
    std::unique_lock<std::mutex> lock(m_runLock);
    m_finished.wait(lock, [this] { return m_running == 0; });
}

void UIFilePanel::GetSelectedFiles(TList<char*>* out) const
{
    if (out == nullptr)
        return;
    // The caller owns what the list held; it is not freed here.
    while (out->CountItems() > 0)
        out->RemoveItem(out->CountItems() - 1);
    const size_t count = (mode & FILEPANEL_MULTIPLE) != 0
                             ? selected_paths.size()
                             : std::min<size_t>(1, selected_paths.size());
    for (size_t i = 0; i < count; i++)
        out->AddItem(CopyText(selected_paths[i]));
}

const char* UIFilePanel::GetSaveFile() const
{
    const size_t slash = path_buffer.rfind('/');
    if (slash == std::string::npos)
        return nullptr;
    return path_buffer.c_str() + slash + 1;
}

const char* UIFilePanel::PanelDirectory()
{
    const size_t slash = path_buffer.rfind('/');
    directory_result = slash == std::string::npos ? path_buffer : path_buffer.substr(0, slash);
    return directory_result.c_str();
}
