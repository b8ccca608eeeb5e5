#pragma once
// The menu the dialog tests open, headless and on X11:
// Generate | --- | Disabled (off) | Rhythm > {Straight, Euclidean} | Marked
#include "MenuModel.h"
#include "UIPopUp.h"

#include <memory>
#include <string>

namespace menutest
{

struct Menu
{
    Menu()
    {
        model.AddItem(new MenuEntry("Generate"));
        model.AddSeparatorItem();
        model.AddItem(new MenuEntry("Disabled"))->SetEnabled(false);
        auto* rhythm = new MenuModel;
        rhythm->AddItem(new MenuEntry("Straight"));
        rhythm->AddItem(new MenuEntry("Euclidean"));
        model.AddSubMenu("Rhythm", rhythm);
        model.AddItem(new MenuEntry("Marked"))->SetMarked(true);
        popUp = std::make_unique<UIPopUp>(&model);
    }
    MenuModel model;
    std::unique_ptr<UIPopUp> popUp;
};

// The chosen entry's label, "(null)" for none.
inline std::string ChosenLabel(UIMenuItem* item)
{
    return item != nullptr ? item->Entry()->Label().String() : "(null)";
}

} // namespace menutest
