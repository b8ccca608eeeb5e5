/*
 * Ties a looper, a main-thread task queue and a settings message into one object with a fixed life
 * cycle. The constructor builds the shared liveness record and the queue; Quit turns both off
 * before the looper ends, and the destructor detaches the record and deletes the queue.
 * LoadSettings and SaveSettings meet in m_settingsPath: a load may set it, and a save writes to
 * it.
 */
#include "PApplication.h"

#include "PBuffer.h"
#include "PFile.h"
#include "PLog.h"
#include "PSimpleAlert.h"
#include "PTaskQueue.h"
#include "PlatformFolders.h"
#include "UtilityErrors.h"

#include <climits>
#include <cstdlib>
#include <string>

PApplication::PApplication(const char* signature, bool stopPlatformLoop)
    : PLooper(signature), m_liveness(std::make_shared<PApplicationLiveness>()),
      m_mainThread(PThread::FindCurrent()), m_stopPlatformLoop(stopPlatformLoop)
{
    m_liveness->application = this;
    m_liveness->alive = true;
    m_taskQueue = new PTaskQueue(this, m_mainThread);
    m_signature = signature;
    AddMessageHandler(kAnyCode, papplication_messagereceived, this);
    m_documentsFolder = PlatformDocumentsFolder().c_str();
    m_temporaryFolder = PlatformTemporaryFolder().c_str();
    log_alerts_to_file(kAlertLogFile);
}

PApplication::~PApplication()
{
    StopLoop();
    // Holders may keep the shared record longer than this object, so the raw pointer in it is
    // cleared here; Quit clears only the flag.
    m_liveness->application = nullptr;
    m_liveness->alive = false;
    delete m_taskQueue;
    m_taskQueue = nullptr;
}

bool PApplication::papplication_messagereceived(void*, PMessage*)
{
    // Declines everything: the owner's own handlers, registered later and so
    // asked first, decide.
    return false;
}

pthread_t PApplication::Run()
{
    PLooper::Run();
    return 0;
}

void PApplication::Quit()
{
    // There is no platform event loop to stop until the window layer brings
    // one; m_stopPlatformLoop is kept for it.
    m_liveness->alive = false;
    // Must come before PLooper::Quit, which deletes this object: no member may be touched after
    // that call.
    m_taskQueue->SetActive(false);
    PLooper::Quit();
}

PString& PApplication::OwnerText(int index)
{
    // Out-of-range indexes share the end slots: -1 gives text 0 and 7 gives text 3.
    if (index < 0)
        index = 0;
    if (index > 3)
        index = 3;
    return m_ownerTexts[index];
}

int PApplication::LoadSettings(const char* path, bool remember)
{
    // Done before any check, so a first run without a file still leaves SaveSettings a path to
    // write to.
    if (remember)
        m_settingsPath = path;
    if (path == nullptr || path[0] == 0)
        return -1;
    PFile file(path, PFile::kReadOnly);
    if (file.InitCheck() != P_OK || !file.IsFile())
        return -1;
    const long long size = file.Size();
    if (size <= 0 || size > kMaxSettingsFileSize)
        return -1;
    void* data = nullptr;
    long long length = 0;
    if (file.Load(&data, &length) != P_OK || data == nullptr)
        return -1;
    // Remains -1 if the loaded length fails the limits, which are tested again because the file
    // can change size after Size().
    int result = -1;
    // The file comes from outside: the sized reader never reads beyond it
    // and leaves the settings alone when the block is damaged.
    if (length > 0 && length <= kMaxSettingsFileSize)
        result = m_settings.Unflatten(data, static_cast<unsigned>(length));
    std::free(data);
    return result == 0 ? 0 : -1;
}

int PApplication::SaveSettings(bool flag)
{
    // The flag is only recorded, even when the save fails; it does not affect what is written.
    m_lastSaveFlag = flag;
    const std::string path = m_settingsPath.String();

    bool written = false;
    const unsigned size = m_settings.FlattenedSize();
    if (!path.empty() && size > 0 && size <= static_cast<unsigned>(INT_MAX))
    {
        PBuffer buffer(static_cast<int>(size));
        if (buffer.Data() != nullptr && buffer.Capacity() == static_cast<int>(size) &&
            m_settings.Flatten(buffer.Data(), size) == 0)
        {
            // Flatten filled the block through the raw pointer, so the cursor is moved past the
            // data by hand.
            buffer.SetCursor(static_cast<int>(size));
            // "/a/b/settings" gives the folder "/a/b"; "settings" and "/settings" give an empty
            // one, and no folder is created.
            const size_t slash = path.rfind('/');
            const std::string folder =
                slash == std::string::npos ? std::string() : path.substr(0, slash);
            const bool folderReady = folder.empty() || PFile::CreateFullPath(folder.c_str()) == 0;
            written = folderReady && buffer.Save(path.c_str()) == 0;
        }
    }
    if (written)
        return 0;
    const std::string text = "Cannot save settings file into\n" + path;
    PSimpleAlert("File Write Error", text.c_str());
    return -1;
}

char* strlwr(char* text)
{
    if (text == nullptr)
        return nullptr;
    for (char* c = text; *c != 0; c++)
    {
        // 'Q' (0x51) becomes 'q' (0x71). Bytes of multi-byte UTF-8 characters lie outside the
        // range and pass through.
        if (*c >= 'A' && *c <= 'Z')
            *c = static_cast<char>(*c - 'A' + 'a');
    }
    return text;
}

char* strupr(char* text)
{
    if (text == nullptr)
        return nullptr;
    for (char* c = text; *c != 0; c++)
    {
        if (*c >= 'a' && *c <= 'z')
            *c = static_cast<char>(*c - 'a' + 'A');
    }
    return text;
}

void PApplication::SetFeedbackFunction(FeedbackFunction function, void* user)
{
    m_feedback = function;
    m_feedbackUser = user;
}

void PApplication::ShowFeedback(const PString& title, const PString& text)
{
    // Without a function the test ends before Lock, so each successful Lock is matched by the
    // Unlock below.
    if (m_feedback == nullptr || !Lock())
        return;
    m_feedback(title, text, PString(), m_feedbackUser);
    Unlock();
}
