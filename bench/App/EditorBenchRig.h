/*
 * Sets up an application, a plug-in unit, an editor and its window, each built on the one before,
 * and takes them down in reverse. HOME is redirected first, so that what follows finds the
 * temporary folder. If that folder cannot be made, the constructor stops early and every pointer
 * stays null, so users must check window and backend before use.
 */
#pragma once
// A real editor object with its headless window in a fresh temporary HOME,
// for the benchmarks of what the editor window shows.
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "PFontEngine.h"
#include "PString.h"
#include "UIHeadlessBackend.h"
#include "UIWindowBase.h"
#include "UIWindowVisage.h"

#include <cstdlib>
#include <filesystem>
#include <string>

class EditorBenchRig
{
public:
    // pattern: a mkdtemp template for the HOME folder.
    explicit EditorBenchRig(std::string pattern)
    {
        // mkdtemp writes the final name into pattern itself, which is why it is taken by value.
        if (mkdtemp(pattern.data()) == nullptr)
            return;
        m_home = pattern;
        setenv("HOME", m_home.c_str(), 1);
        std::filesystem::create_directories(m_home + "/Documents/Cantivo/Settings");
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        window = editor->Window();
        // backend stays null unless the window is a UIWindowVisage on a headless backend.
        if (auto* visage = dynamic_cast<UIWindowVisage*>(window))
            backend = dynamic_cast<UIHeadlessBackend*>(visage->Backend());
    }
    ~EditorBenchRig()
    {
        delete editor;
        if (unit != nullptr)
            unit->Release();
        delete app;
        if (!m_home.empty())
        {
            std::error_code error;
            std::filesystem::remove_all(m_home, error);
        }
    }
    EditorBenchRig(const EditorBenchRig&) = delete;
    EditorBenchRig& operator=(const EditorBenchRig&) = delete;

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    UIWindowBase* window = nullptr;
    UIHeadlessBackend* backend = nullptr;

private:
    std::string m_home;
};
