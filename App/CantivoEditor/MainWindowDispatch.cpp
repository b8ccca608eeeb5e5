// The editor window's message handlers: settings values, section commands,
// keys, host signature and tempo, shortcut files, support links, notices and
// the refused quit request. Everything here runs on the window's looper
// thread.
#include "CantivoEditor.h"

#include "CantivoPluginUnit.h"
#include "KeyboardFocusHandler.h"
#include "MelodyEditorContext.h"
#include "MelodyEditorPanelPort.h"
#include "PApplication.h"
#include "PFile.h"
#include "PFilePanel.h"
#include "POpenURL.h"
#include "UIColorManager.h"
#include "UIMenuSelector.h"
#include "UIWindowBase.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace
{

// Addresses of the support pages: placeholders until the product has its own.
constexpr const char* kSupportAddress = "support@example.invalid";
constexpr const char* kForumPage = "https://example.invalid/forum";
constexpr const char* kHistoryPage = "https://example.invalid/versionhistory";

// Each filter is a run of label and pattern pairs joined by colons; ShowFilePanel has them parsed
// into the request's extension list.
constexpr const char* kShortcutFilter = "Shortcut Files (*.zarnKEYS):*.zarnKEYS:All Files:*.*";
constexpr const char* kThemeFilter = "Theme Files (*.zarnTHEME):*.zarnTHEME:All Files:*.*";
constexpr const char* kHTMLFilter = "HTML Files (*.html):*.html:All Files:*.*";

// One variable a settings control may write.
struct SettingsVariable
{
    void* address;
    // Size in bytes; it is the upper limit for a write through this address.
    int size;
};

// Guards the list below. The register, unregister and lookup functions each hold it for their
// whole walk through the entries.
std::mutex g_variablesLock;
std::vector<SettingsVariable>& Variables()
{
    // Built on first use, so a variable can be registered during static initialisation whatever
    // order the source files are initialised in.
    static std::vector<SettingsVariable> variables;
    return variables;
}

// The int32 a message's "ptr" names, when that variable is registered.
int32_t* RegisteredInt32(PMessage* message)
{
    void* pointer = message->FindPointer("ptr");
    // The pointer comes out of a message, so it is only used if it is registered with room for
    // four bytes. Otherwise the result is null and the handlers skip their write.
    if (pointer == nullptr || !IsRegisteredSettingsVariable(pointer, sizeof(int32_t)))
        return nullptr;
    return static_cast<int32_t*>(pointer);
}

// The selector's integer into variable, only when the pointer names a live
// element of this window: a message may outlive its selector or come from
// another editor's window. Looked up and read under one hold of the lock.
void StoreMenuSelectorValue(UIWindowBase* window, void* pointer, int32_t* variable)
{
    // The cast alone reads nothing from the element. The pointer is only compared with live
    // elements until one of the two searches below has found it.
    auto* element = static_cast<UIElement*>(pointer);
    if (window == nullptr || element == nullptr || !window->LockViewHierarchy())
        return;
    if (UIWindowBase::HasElementRecursive(element, window->RootElement()) ||
        window->HasElementInLayers(element))
    {
        // Another kind of element at that address fails the cast, and the variable keeps its old
        // value.
        if (auto* selector = dynamic_cast<UIMenuSelector*>(element))
            *variable = selector->GetInt();
    }
    window->UnlockViewHierarchy();
}

// "value", else "state", else 0.
int32_t MessageValue(PMessage* message)
{
    // A message with neither field yields 0, which clears a plain "!i32" variable but leaves a
    // "#i32" one unchanged, since XOR with 0 does nothing.
    int32_t value = 0;
    if (message->FindInt32("value", &value) == 0)
        return value;
    if (message->FindInt32("state", &value) == 0)
        return value;
    return 0;
}

// The section a message names, only when it is in the current melody.
MelodyEditorContext::Section* MessageSection(MelodyEditorContext* context, PMessage* message)
{
    auto* section = static_cast<MelodyEditorContext::Section*>(message->FindPointer("seg"));
    MelodyEditorSettings* model = context->Model();
    // The pointer is looked up in the current model before a command uses it. A section removed
    // after the message was posted is no longer found and gives null.
    if (section == nullptr || model == nullptr || model->IndexOfSegment(section) < 0)
        return nullptr;
    return section;
}

// The comparison is case-sensitive. The length test comes first because the unsigned subtraction
// would wrap for a text shorter than the suffix. For "song.html" and ".html" it compares 5
// characters from position 9 - 5 = 4.
bool EndsWith(const std::string& text, const char* suffix)
{
    const size_t length = std::strlen(suffix);
    return text.size() >= length && text.compare(text.size() - length, length, suffix) == 0;
}

// Gives the "Settings" folder under the application's data folder, or an empty string while the
// editor has no unit or the unit no application. Callers must test for empty before they build a
// path from it.
std::string SettingsFolder(CantivoEditor* editor)
{
    PApplication* application =
        editor->Unit() != nullptr ? editor->Unit()->GetApplication() : nullptr;
    if (application == nullptr)
        return std::string();
    char path[4096];
    std::snprintf(path, sizeof(path), "%s%s%s", application->DataFolder().String(), "/",
                  "Settings");
    return path;
}

// Shows a file panel without blocking; the completion runs on the window's
// thread with the chosen path, and not at all for a cancel or once the
// window has gone.
void ShowFilePanel(CantivoEditor* editor, int mode, const char* name, const char* title,
                   const char* filter, std::function<void(const std::string& path)> done)
{
    // The owner first: it is cancelled before its window quits, and the
    // completion runs only while it is not.
    std::shared_ptr<PFilePanelOwner> owner = editor->FilePanelOwner();
    // Without a window there is no looper to run the completion, so no panel is shown.
    UIWindowBase* window = editor->Window();
    if (window == nullptr)
        return;
    PFilePanelRequest request;
    request.owner = std::move(owner);
    // The panel stands over the editor's window and closes with it.
    request.parentWindow = reinterpret_cast<uintptr_t>(window->GetPlatformHandle());
    request.mode = mode;
    request.folder = SettingsFolder(editor);
    // Until the settings are first saved the folder is not there, and a
    // save panel in a missing folder saves nothing.
    if (!request.folder.empty())
        PFile::CreateFullPath(request.folder.c_str());
    // Open panels pass a null name, which must become "" because a std::string cannot be assigned
    // from a null pointer.
    request.defaultName = name != nullptr ? name : "";
    request.title = title;
    PParseFileFilters(filter, request.extensions);
    PShowFilePanel(std::move(request),
                   [window, done](const std::vector<std::string>& paths)
                   {
                       if (paths.empty() || paths[0].empty())
                           return;
                       const std::string path = paths[0];
                       // The completion and path are copied into the posted lambda, since it runs
                       // after this callback has returned and its references are gone.
                       window->PostLambda([done, path]() { done(path); });
                   });
}

// Writes the shortcut page under a fixed name in the settings folder, so each export, in one or
// two columns, goes to the same file. The browser is opened only if the export reports 0.
void ExportHTMLAndOpen(CantivoEditor* editor, bool twoColumns)
{
    const std::string folder = SettingsFolder(editor);
    if (folder.empty())
        return;
    const std::string path = folder + "/TAShortcuts.html";
    KeyboardFocusHandler* shortcuts = editor->ShortcutRegistry();
    const int32_t result = twoColumns ? shortcuts->ExportHTML_2Columns(path.c_str())
                                      : shortcuts->ExportHTML(path.c_str());
    if (result == 0)
        POpenURL(("file://" + path).c_str());
}

// The context is the one the handler read under the view lock: the host's
// thread sets it under that lock while it builds the window.
void HostSignature(CantivoEditor* editor, MelodyEditorContext* context, PMessage* message)
{
    // The "host" code is shared: tempo and sample rate messages use it too, but without these two
    // fields. They leave here with nothing changed.
    int32_t numerator = 0;
    int32_t denominator = 0;
    if (message->FindInt32("sig", &numerator) != 0 ||
        message->FindInt32("sigdenom", &denominator) != 0)
        return;
    if (editor->useHostSignature == 0 || context == nullptr)
        return;
    MelodyEditorSettings* model = context->Model();
    if (model == nullptr)
        return;
    Signature host;
    // A zero denominator is taken as 4, so 7/0 becomes 7/4. A numerator outside 1 to 16 or a
    // denominator such as 3 makes the pair invalid, and the model keeps its signature.
    const bool valid = CantivoEditor::HostSignatureValue(numerator, denominator, &host);
    // The looper does not hold the view lock; the host's thread draws the
    // controls and the timeline, which reads the model's signature.
    MelodyEditorContext::PanelLock panel(context);
    if (valid)
        model->signature = host;
    // The control is set from the model even when the host's pair was invalid, so it shows the
    // signature actually in use. A refused panel lock skips only the control; a valid signature is
    // already in the model by then.
    if (MelodyEditorPanelPort* port = context->PanelPort(); port != nullptr && !panel.Refused())
        port->SetSignatureControl(model->signature.numerator, model->signature.denominator);
}

// Notices are numbered from 1, so number 1 reads entry 0 of the table and number 6 entry 5. Other
// numbers show nothing. Adding a notice means extending both the table and the range check.
void WelcomeMessage(CantivoEditor* editor, int32_t which)
{
    struct Notice
    {
        const char* text;
        float size;
        uint32_t colour2;
    };
    static const Notice kNotices[] = {
        {"Welcome to Cantivo!", 20, 0xFFCCCCCC},
        {"Cantivo was updated to v1.6.0", 16, 0},
        {"Cantivo was updated to v1.6.0\nSuper key pressed, skipped loading last composition", 16,
         0},
        {"Alt key pressed, audio is disabled\nPlease set audio under the 'Settings'/'Audio' tab",
         16, 0},
        {"Super key pressed, skipped loading last composition", 16, 0},
        {"An update is available!", 20, 0xFFCCCCCC},
    };
    if (which < 1 || which > 6)
        return;
    const Notice& notice = kNotices[which - 1];
    // Only the update notice has a second line, so the others pass a null text with size 0.
    const char* text2 = which == 6 ? "Click on 'Download Update' under the 'Support' tab" : nullptr;
    const float size2 = which == 6 ? 14.0f : 0.0f;
    editor->AddAnimatedMessageV2(0xFF000000, 16, 20, notice.text, notice.size, 0xFFFFFFFF, text2,
                                 size2, notice.colour2, true);
}

} // namespace

// Makes a variable writable by the settings messages, which ignore addresses not listed here. Null
// addresses and sizes below 1 are dropped.
void RegisterSettingsVariable(void* variable, int size)
{
    if (variable == nullptr || size <= 0)
        return;
    std::lock_guard<std::mutex> guard(g_variablesLock);
    for (SettingsVariable& entry : Variables())
    {
        if (entry.address == variable)
        {
            // Registering an address again replaces its size instead of adding an entry. The list
            // therefore holds each address once, which lets removal and lookup stop at the first
            // match.
            entry.size = size;
            return;
        }
    }
    Variables().push_back({variable, size});
}

// Must be called before the variable's storage goes away, because a message still queued could
// otherwise write through the old address. An unknown address is ignored.
void UnregisterSettingsVariable(void* variable)
{
    std::lock_guard<std::mutex> guard(g_variablesLock);
    std::vector<SettingsVariable>& variables = Variables();
    for (auto it = variables.begin(); it != variables.end(); ++it)
    {
        if (it->address == variable)
        {
            // Erasing invalidates the iterator, so the loop must not continue after it.
            variables.erase(it);
            return;
        }
    }
}

// Only the exact start address matches, not one inside a larger variable. A smaller size is
// accepted: a four-byte entry passes a one-byte request, but a one-byte flag fails a four-byte
// one, which keeps an int32 write from running over its neighbours.
bool IsRegisteredSettingsVariable(const void* variable, int size)
{
    std::lock_guard<std::mutex> guard(g_variablesLock);
    for (const SettingsVariable& entry : Variables())
    {
        if (entry.address == variable)
            return size <= entry.size;
    }
    return false;
}

// Returns true for a message that needs no other handler, which includes unknown codes and null
// arguments. Only a drop returns false.
bool mainwindow_message_handler(void* cookie, PMessage* message)
{
    auto* editor = static_cast<CantivoEditor*>(cookie);
    if (editor == nullptr || message == nullptr)
        return true;
    UIWindowBase* window = editor->Window();
    // The window takes messages before the editor has made its context
    // (under the view lock, on the host's thread).
    const bool locked = window != nullptr && window->LockViewHierarchy();
    // Read once, so the cases below all work with the same context. It may be null while the
    // editor is still being built, and the cases that use it test for that.
    MelodyEditorContext* context = editor->MelodyEditor();
    if (locked)
        window->UnlockViewHierarchy();

    switch (message->what)
    {
    // ---- Settings values ----
    case p_fourcc("!i32"):
        if (int32_t* variable = RegisteredInt32(message))
            *variable = MessageValue(message);
        break;
    // Like "!i32", but for values that affect drawing: the whole window is repainted, even if the
    // pointer was not registered and nothing was written.
    case p_fourcc("!ui3"):
        if (int32_t* variable = RegisteredInt32(message))
            *variable = MessageValue(message);
        if (window != nullptr)
            window->Invalidate();
        break;
    // Toggles the bits given in the value. With a variable of 5 and a value of 4 the result is 1,
    // and the same message again restores 5.
    case p_fourcc("#i32"):
        if (int32_t* variable = RegisteredInt32(message))
            *variable ^= MessageValue(message);
        break;
    case p_fourcc("!boo"):
    {
        void* pointer = message->FindPointer("ptr");
        // The variable is a single byte, so only one byte is required and written. Comparing with
        // 0 first matters: a value of 256 cut down to a byte would be stored as 0.
        if (pointer != nullptr && IsRegisteredSettingsVariable(pointer, 1))
            *static_cast<uint8_t*>(pointer) = MessageValue(message) != 0 ? 1 : 0;
        break;
    }
    // Here the message carries no value; it names the selector, and the number is read from that
    // when the message is handled.
    case p_fourcc("Mi32"):
        if (int32_t* variable = RegisteredInt32(message))
            StoreMenuSelectorValue(window, message->FindPointer("menuselector"), variable);
        break;
    case p_fourcc("Pdly"):
        if (int32_t* variable = RegisteredInt32(message))
        {
            *variable = MessageValue(message);
            // The delay is taken from the editor's own field, so it takes effect at once when the
            // registered variable is that field.
            UIWindowBase::SetHelpWindowDelay(editor->helpDelay);
        }
        break;
    case p_fourcc("Pi32"):
        if (int32_t* variable = RegisteredInt32(message))
        {
            *variable = MessageValue(message);
            // As with the delay, the mode follows the editor's field and not the message value:
            // non-zero gives mode 2, zero gives mode 0.
            if (window != nullptr)
                window->SetHelpMode(editor->enableHelp != 0 ? 2 : 0);
        }
        break;
    case p_fourcc("Ti32"):
        if (int32_t* variable = RegisteredInt32(message))
        {
            *variable = MessageValue(message);
            // This uses the variable just written, so it works for whichever registered variable
            // the message names.
            if (window != nullptr)
                window->SetAlwaysOnTop(*variable != 0);
        }
        break;
    case p_fourcc("!Fad"):
    {
        int32_t value = 0;
        // Reads "value" directly without the fallback to "state", so a message lacking it leaves
        // both settings alone. The opening and closing animations share the one number.
        if (message->FindInt32("value", &value) == 0 && editor->AppContext() != nullptr)
        {
            editor->AppContext()->SetInt32("panelinanimation", value);
            editor->AppContext()->SetInt32("paneloutanimation", value);
        }
        break;
    }

    // ---- Melody Editor section commands ----
    case p_fourcc("+Seg"):
    case p_fourcc("Clon"):
    case p_fourcc("Dele"):
    case p_fourcc("RegR"):
    case p_fourcc("RegS"):
    {
        if (context == nullptr)
            break;
        // One lookup serves all five commands, so none of them runs on a section outside the
        // current melody.
        MelodyEditorContext::Section* section = MessageSection(context, message);
        if (section == nullptr)
            break;
        switch (message->what)
        {
        case p_fourcc("+Seg"):
            context->AddSegment(section);
            break;
        case p_fourcc("Clon"):
            context->CloneSegment(section);
            break;
        case p_fourcc("Dele"):
            context->DeleteSegment(section);
            break;
        case p_fourcc("RegR"):
            context->RegenerateRhythmOnlyForSegment_ForceUsingSameNoteCount(section);
            break;
        // This is "RegS": the outer case labels let only five codes in, and the other four are
        // handled above. A code added to the outer list without its own case here would regenerate
        // the shape.
        default:
            context->RegenerateShapeOnly(section);
            break;
        }
        break;
    }
    case p_fourcc("Upda"):
        if (context != nullptr)
            context->UpdateUIForNewMelody(true, true);
        break;

    // ---- Keys, host, theme ----
    case p_fourcc("_KYD"):
    {
        int32_t key = 0, modifiers = 0, character = 0;
        // The results are not tested; a key message may lack some of these fields, and the
        // variables start at 0.
        message->FindInt32("key", &key);
        message->FindInt32("modifiers", &modifiers);
        message->FindInt32("char", &character);
        // The key capture, the editor's window and the panel change under
        // the view lock on the host's thread; a going window takes no keys.
        if (window != nullptr && window->LockViewHierarchy())
        {
            editor->KeyboardCommandHandler(key, modifiers, character);
            window->UnlockViewHierarchy();
        }
        bool host = false;
        // Stands outside the lock test, so a key that came from the host is reported as dispatched
        // even when the window was gone or refused the lock and the key was not handled.
        if (message->FindBool("host", &host) == 0 && host)
            editor->HostKeyDispatched();
        break;
    }
    // The message carries no tempo. The value is read from the context when the message is
    // handled, so several queued ones all show the latest tempo and not the steps in between.
    case p_fourcc("TMPO"):
        if (context != nullptr && context->PanelPort() != nullptr)
        {
            MelodyEditorContext::PanelLock panel(context);
            // The braces of this case end the panel lock's life before the break, so it covers
            // only the control update.
            if (!panel.Refused())
                context->PanelPort()->SetTempoControl(context->tempo.load());
        }
        break;
    case p_fourcc("host"):
        HostSignature(editor, context, message);
        break;
    case p_fourcc("_DRP"):
        // Drops belong to the window's other handlers.
        return false;

    // ---- Shortcut files ----
    case p_fourcc("ShCI"):
        // Returns at once; the import happens later, if a file is chosen. The shortcuts panel is
        // refreshed only when the import reports 0.
        ShowFilePanel(editor, kFilePanelOpen, nullptr, "Select a shortcut file to open",
                      kShortcutFilter,
                      [editor](const std::string& path)
                      {
                          if (editor->ShortcutRegistry()->Import(path.c_str()) == 0)
                              editor->UpdateKeyboardShortcutsPanelV3();
                      });
        break;
    case p_fourcc("ShCE"):
        ShowFilePanel(editor, kFilePanelSave, "MyShortcuts.zarnKEYS", "Save current shortcuts",
                      kShortcutFilter,
                      [editor](const std::string& chosen)
                      {
                          std::string path = chosen;
                          // A name typed without the extension gets it: "Mine" becomes
                          // "Mine.zarnKEYS", while "Mine.zarnKEYS" is kept. As the test is
                          // case-sensitive, "Mine.ZARNKEYS" gets a second ending.
                          if (!EndsWith(path, ".zarnKEYS"))
                              path += ".zarnKEYS";
                          editor->ShortcutRegistry()->Export(path.c_str());
                      });
        break;
    case p_fourcc("ShCH"):
        ShowFilePanel(editor, kFilePanelSave, "MyShortcuts.html", "Save current shortcuts",
                      kHTMLFilter,
                      [editor](const std::string& chosen)
                      {
                          std::string path = chosen;
                          // Same rule as for shortcut files. This export goes to the chosen path
                          // and is not opened in the browser, unlike the two commands below.
                          if (!EndsWith(path, ".html"))
                              path += ".html";
                          editor->ShortcutRegistry()->ExportHTML(path.c_str());
                      });
        break;
    case p_fourcc("ShCB"):
        ExportHTMLAndOpen(editor, false);
        break;
    case p_fourcc("ShC2"):
        ExportHTMLAndOpen(editor, true);
        break;

    // ---- Colour settings page: themes ----
    case p_fourcc("Them"):
    {
        const char* name = message->FindString("theme");
        // Without a name or a colour manager nothing is repainted and the settings page stays as
        // it is.
        if (name == nullptr || UIColorManager::Default() == nullptr)
            break;
        UIColorManager::Default()->SetTheme(name, true);
        if (window != nullptr)
            window->Invalidate();
        // Comes after the theme is set, so that the page is updated from the new colours.
        editor->UpdateUISettingsPanelV3();
        break;
    }
    case p_fourcc("ThmI"):
        ShowFilePanel(editor, kFilePanelOpen, nullptr, "Select a theme to open", kThemeFilter,
                      [editor](const std::string& path)
                      {
                          // Looked up when the completion runs and not when the panel opens,
                          // because any amount of time may pass in between. The window is fetched
                          // afresh below for the same reason.
                          UIColorManager* colours = UIColorManager::Default();
                          // A missing manager and a failed import end in the same error message,
                          // and neither the repaint nor the page update follows.
                          if (colours == nullptr || colours->Import(path.c_str()) != 0)
                          {
                              editor->AddAnimatedErrorMessageV2("Could not read the theme file.");
                              return;
                          }
                          if (UIWindowBase* w = editor->Window())
                              w->Invalidate();
                          editor->UpdateUISettingsPanelV3();
                      });
        break;
    case p_fourcc("ThmE"):
        ShowFilePanel(editor, kFilePanelSave, "MyTheme.zarnTHEME", "Save the current theme",
                      kThemeFilter,
                      [editor](const std::string& chosen)
                      {
                          std::string path = chosen;
                          if (!EndsWith(path, ".zarnTHEME"))
                              path += ".zarnTHEME";
                          UIColorManager* colours = UIColorManager::Default();
                          // The null test comes first, so a missing manager is reported as a
                          // failed save instead of being called. Success shows no message.
                          if (colours == nullptr || colours->Export(path.c_str()) != 0)
                              editor->AddAnimatedErrorMessageV2("Could not save the theme.");
                      });
        break;

    // ---- Support ----
    case p_fourcc("bug!"):
    {
        // The body names the system the plug-in runs on: Linux and the
        // kernel's release.
        struct utsname name;
        // If the call fails the structure holds nothing usable, so the release is left empty and
        // the body is just "Linux " with no number.
        const char* version = uname(&name) == 0 ? name.release : "";
        char subject[128];
        std::snprintf(subject, sizeof(subject), "%s Bug Report", kCantivoVersionTitle);
        // The release field already counts its terminator, and the 16 extra bytes hold the 6
        // characters of "Linux ", so the text is not cut off.
        char body[sizeof(name.release) + 16];
        std::snprintf(body, sizeof(body), "Linux %s", version);
        POpenEMail(kSupportAddress, subject, body);
        break;
    }
    case p_fourcc("fea!"):
    {
        char subject[128];
        std::snprintf(subject, sizeof(subject), "%s Feature Request", kCantivoVersionTitle);
        POpenEMail(kSupportAddress, subject, "Features requested:");
        break;
    }
    case p_fourcc("for!"):
        POpenURL(kForumPage);
        break;
    case p_fourcc("Fhi!"):
        POpenURL(kHistoryPage);
        break;

    // version check
    case p_fourcc("Chk!"):
        // Either runs a check or, once one has found a newer version, opens the download address;
        // the editor's update state decides which.
        editor->RunManualVersionCheck();
        break;

    case p_fourcc("WMSG"):
        // A message without "msg" counts as 0, which is below the first notice, so nothing is
        // shown.
        WelcomeMessage(editor, message->FindInt32("msg", 0));
        break;

    // Unknown codes fall through to the true below and count as handled.
    default:
        break;
    }
    return true;
}

// Neither argument is used, so the answer is the same for any window. Returning false refuses the
// quit request.
bool quitrequested_message_handler(void* window, PMessage* message)
{
    (void)window, (void)message;
    std::printf("Posting QUIT message to application\n");
    // Flushed so that the line appears at once even when standard output is buffered, as it is
    // when redirected to a file.
    std::fflush(stdout);
    return false;
}
