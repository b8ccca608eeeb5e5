#pragma once
// A temporary HOME with a data folder, an application, the plug-in unit and
// (after Make) an editor object, for tests of the editor's window.
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "PApplication.h"
#include "TestSupport.h"
#include "UITabGroup.h"
#include "UIWindowBase.h"

#include <filesystem>

struct EditorWindowRig
{
    EditorWindowRig()
    {
        std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
    }
    ~EditorWindowRig()
    {
        delete editor;
        unit->Release();
        delete app;
    }
    EditorWindowRig(const EditorWindowRig&) = delete;
    EditorWindowRig& operator=(const EditorWindowRig&) = delete;
    CantivoEditor* Make()
    {
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        return editor;
    }
    // The editor window's tab group; null before the window is built.
    UITabGroup* Tabs() const
    {
        UIElement* root = editor->Window()->RootElement();
        for (int i = 0; root != nullptr && i < root->CountChildren(); ++i)
            if (auto* tabs = dynamic_cast<UITabGroup*>(root->ChildAt(i)))
                return tabs;
        return nullptr;
    }
    cantivo_test::TempHome home;
    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
};
