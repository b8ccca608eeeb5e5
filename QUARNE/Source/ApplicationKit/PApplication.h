#pragma once
// PApplication: the application object. A looper named after the
// application's signature that also holds the user's Documents folder, the
// temporary folder, the data folder its owner fills in, and the settings
// message: the named preferences of the whole run, stored as one flattened
// message in the settings file.
//
// The plug-in creates exactly one, with the signature "x-vnd-Orvl-Cantivo",
// and starts its loop. The settings message has no lock of its own: the
// thread that owns the application reads, writes, loads and saves it.
#include "PLocker.h"
#include "PLooper.h"
#include "PMessage.h"
#include "PString.h"

#include <atomic>
#include <functional>
#include <memory>

class PApplication;
class PTaskQueue;

// Tells holders whether the application is still running: Quit clears the
// flag. Shared, so that a holder may keep it beyond the application's end.
struct PApplicationLiveness
{
    PApplication* application;
    std::atomic<bool> alive;
};

class PApplication : public PLooper
{
public:
    static constexpr const char* kSignature = "x-vnd-Orvl-Cantivo";
    // A settings file holds preferences of a few kilobytes; a file this
    // large is not one of ours and is refused before it is read.
    static constexpr long long kMaxSettingsFileSize = 16 * 1024 * 1024;

    // Constructs the looper under the signature's name (not running yet),
    // registers the do-nothing handler for every code, records the calling
    // thread as the main thread and finds the user's folders.
    // stopPlatformLoop: Quit also stops the platform's event loop (the
    // plug-in passes false).
    PApplication(const char* signature, bool stopPlatformLoop);
    ~PApplication() override;

    // Starts the looper's thread; returns 0.
    pthread_t Run() override;
    // Clears the liveness flag, then quits the looper, which deletes the
    // application (its name is not "APP").
    void Quit() override;

    // Reads the whole settings file into the settings message. With remember
    // the path becomes the settings file path, also when the file is
    // missing. 0, or -1 (the settings message unchanged) for a file that is
    // missing, unreadable, empty, larger than kMaxSettingsFileSize or not a
    // complete flattened message.
    int LoadSettings(const char* path, bool remember);
    // Writes the settings message to the settings file path, creating
    // missing folders, through a temporary file renamed over the old one.
    // On failure shows the alert "File Write Error" and returns -1; the old
    // file and the settings message stay as they were.
    int SaveSettings(bool flag);

    PMessage* Settings() { return &m_settings; }
    const PString& SettingsPath() const { return m_settingsPath; }
    bool LastSaveFlag() const { return m_lastSaveFlag; }

    const PString& Signature() const { return m_signature; }
    const PString& DocumentsFolder() const { return m_documentsFolder; }
    const PString& TemporaryFolder() const { return m_temporaryFolder; }
    // The folder inside the Documents folder that holds the databases and
    // the settings; set by the owner.
    const PString& DataFolder() const { return m_dataFolder; }
    void SetDataFolder(const char* path) { m_dataFolder = path; }
    // A second path for the owner's use.
    PString& OwnerPath() { return m_ownerPath; }
    // Four texts for the owner's use (0 to 3).
    PString& OwnerText(int index);

    // Progress feedback: (title, text, an empty detail, the user value).
    using FeedbackFunction = void (*)(const PString& title, const PString& text,
                                      const PString& detail, void* user);
    void SetFeedbackFunction(FeedbackFunction function, void* user);
    // Calls the feedback function while holding the application's lock;
    // nothing without a function or while another thread has reserved the
    // lock.
    void ShowFeedback(const PString& title, const PString& text);

    // The thread that constructed the application.
    pthread_t MainThread() const { return m_mainThread; }
    // The main-thread task queue; inactive after Quit.
    PTaskQueue* TaskQueue() const { return m_taskQueue; }
    std::shared_ptr<const PApplicationLiveness> Liveness() const { return m_liveness; }

    // Set by the user interface when it opens its window.
    void SetPlatformWindow(void* window) { m_platformWindow = window; }
    void* PlatformWindow() const { return m_platformWindow; }
    // A lock, a callable and a pointer for the owner's use.
    PLocker* OwnerLocker() { return &m_ownerLocker; }
    std::function<void()>& OwnerCallable() { return m_ownerCallable; }
    void SetOwnerPointer(void* pointer) { m_ownerPointer = pointer; }
    void* OwnerPointer() const { return m_ownerPointer; }

private:
    static bool papplication_messagereceived(void* cookie, PMessage* message);

    uint8_t m_flag = 0;
    PString m_documentsFolder;
    PString m_ownerPath;
    PString m_dataFolder;
    PMessage m_settings;
    PString m_settingsPath;
    bool m_lastSaveFlag = false;
    PString m_ownerTexts[4];
    PString m_signature;
    PString m_temporaryFolder;
    std::shared_ptr<PApplicationLiveness> m_liveness;
    void* m_platformWindow = nullptr;
    PLocker m_ownerLocker;
    std::function<void()> m_ownerCallable;
    void* m_ownerPointer = nullptr;
    FeedbackFunction m_feedback = nullptr;
    void* m_feedbackUser = nullptr;
    pthread_t m_mainThread;
    bool m_stopPlatformLoop;
    PTaskQueue* m_taskQueue = nullptr;
};

// Change the ASCII letters of a zero-terminated text in place to lower or
// upper case; other bytes stay. Return the text (null for null).
char* strlwr(char* text);
char* strupr(char* text);
