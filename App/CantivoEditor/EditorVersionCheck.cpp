// The editor's side of the new-version check: the automatic check while the
// window is built and the About page's "Check for updates" ('Chk!').
#include "CantivoEditor.h"
#include "POpenURL.h"
#include "UIButton.h"
#include "UIString.h"
#include "UIWindowBase.h"
#include "VersionCheck.h"

#include <cstdio>

namespace
{
// The settings string "updchkurl" (empty by default: no request at all).
void TakeAddressFromSettings(const PMessage* settings)
{
    const char* address = nullptr;
    // A missing message or a failed lookup both end as a null address, and the setter is called
    // either way, so each check begins from the present settings.
    if (settings == nullptr || settings->FindString("updchkurl", &address) != 0)
        address = nullptr;
    SetVersionCheckAddress(address);
}

// A null version string is replaced by "", since %s needs a real pointer. Results longer than 127
// characters are cut off by the buffer.
PString Formatted(const char* format, const PString& version)
{
    char text[128];
    std::snprintf(text, sizeof text, format, version.String() != nullptr ? version.String() : "");
    return PString(text);
}
} // namespace

// Does nothing while Control is held or when the interval is zero or negative. A result other than
// 1 or 0 leaves the texts as they were, so a failed automatic check shows no error.
void CantivoEditor::RunAutomaticVersionCheck(bool controlHeld)
{
    if (controlHeld || updateCheckInterval <= 0)
        return;
    TakeAddressFromSettings(SettingsMessage());
    PString newer;
    uint32_t last = static_cast<uint32_t>(updateLastCheck);
    const int result = check_for_new_release_when_due(newer, &last, static_cast<uint32_t>(updateCheckInterval));
    // The check may change the time through the pointer, so it is stored back whatever the result.
    updateLastCheck = static_cast<int32_t>(last);
    if (result == 1)
    {
        updateText = Formatted("Newer version available: %s", newer);
        updateButtonLabel = "['DL!!'] Download Update";
        updateButtonHelp = "Open the update URL in your web browser.\nThe installer is not executed.\n";
    }
    else if (result == 0)
    {
        updateText = "Cantivo is up to date.";
    }
}

void CantivoEditor::RunManualVersionCheck()
{
    // Once a check has found a newer version, the same button opens the download address. After an
    // error or an up-to-date answer, another press checks again.
    if (updateState == 1)
    {
        POpenURL(VersionDownloadAddress());
        return;
    }
    TakeAddressFromSettings(SettingsMessage());
    PString newer;
    updateState = check_for_new_release(newer);
    if (updateState < 0)
    {
        updateText = "Error connecting to server.";
    }
    else if (updateState == 1)
    {
        updateText = Formatted("There is a newer version: %s", newer);
        updateButtonLabel = "['DL!!'] Download Update";
        updateButtonHelp = "Open the update URL in your web browser.\nThe installer is downloaded but not executed.\n";
    }
    else
    {
        updateText = "Cantivo is up to date.";
    }
    // The about page's text and button, while the window still holds them.
    UIWindowBase* window = Window();
    // The lock is tried last, so it is taken only when there are controls to update, and the
    // unlock below matches it.
    if (window != nullptr && m_updateText != nullptr && m_updateButton != nullptr &&
        window->LockViewHierarchy())
    {
        if (window->HasElement(m_updateText) && window->HasElement(m_updateButton))
            ShowUpdateOn(m_updateText, m_updateButton);
        window->UnlockViewHierarchy();
    }
}

// Empty strings leave a control as it is, so this can be called before any check has produced a
// text.
void CantivoEditor::ShowUpdateOn(UIString* text, UIButton* button) const
{
    if (text != nullptr && updateText.Length() > 0)
        text->SetText(updateText.String());
    if (button != nullptr && updateButtonLabel.Length() > 0)
    {
        button->SetLabel(updateButtonLabel);
        button->SetHelpText(updateButtonHelp);
    }
}
