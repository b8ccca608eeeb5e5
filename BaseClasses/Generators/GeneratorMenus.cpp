/*
 * Rebuilds two menus of generator names, one from the phrase database and one from the rhythm
 * generator list. Both builders clear the menu first, then reuse one message whose name is
 * rewritten for each entry, so fields common to the entries must be set before the first is added.
 * The rhythm menu puts two fixed entries on top and diverts older generators into a submenu
 * attached at the end.
 */
#include "GeneratorMenus.h"

#include "MenuModel.h"
#include "PMessage.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "RhythmGeneratorList.h"
#include "TList.h"

#include <cstring>

namespace
{

constexpr const char* kManualEditing = "Manual Editing";
constexpr const char* kFollowTrack = "Follow Track";
constexpr const char* kObsolete = "Obsolete";

// Rhythm generators kept for old songs; offered only in the submenu.
constexpr const char* kObsoleteRhythmGenerators[] = {
    "Generic Rhythm",
    "Probabilistic Rhythm",
    "Simple Divisions",
    "Toggle Divisions",
};

// The match is exact and case-sensitive, so a renamed generator moves back to the main menu unless
// the table is changed with it.
bool IsObsoleteRhythmGenerator(const char* name)
{
    for (const char* obsolete : kObsoleteRhythmGenerators)
    {
        if (std::strcmp(obsolete, name) == 0)
            return true;
    }
    return false;
}

// A null current name is the state of a field that shows no generator yet:
// nothing is marked then.
bool IsCurrent(const char* current, const char* name)
{
    return current != nullptr && std::strcmp(current, name) == 0;
}

// Appends an entry named name whose message is a copy of message with its
// "name" set to the label.
void AddGeneratorEntry(MenuModel* menu, PMessage& message, const char* name, const char* current)
{
    message.SetString("name", name);
    MenuEntry* entry = menu->AddItem(new MenuEntry(name, &message, 0, kGeneratorMenuItemValue));
    if (entry != nullptr && IsCurrent(current, name))
        entry->SetMarked(true);
}

} // namespace

void BuildGeneratorMenu(MenuModel* menu, const char* current, generator_menu_hook /*hook*/,
                        void* /*cookie*/)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    // Without a database the menu stays empty, since the old entries are already gone.
    if (phrase_database == nullptr)
        return;
    TList<PhraseDef*> generators;
    phrase_database->FindPhraseGenerators(&generators);
    PMessage message(kGeneratorMenuMessage);
    for (int i = 0; i < generators.CountItems(); i++)
        AddGeneratorEntry(menu, message, generators.ItemAtFast(i)->name.String(), current);
}

void BuildRhythmGeneratorMenu(PhraseInstance* /*instance*/, MenuModel* menu, const char* current,
                              const char* pointerName, void* pointer, generator_menu_hook /*hook*/,
                              void* /*cookie*/, int* /*extra*/)
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    TList<PhraseDef*> generators;
    // A missing list leaves the local one empty, and the fixed entries are still offered.
    if (rhythm_generator_list != nullptr)
        generators = *rhythm_generator_list;

    PMessage message(kRhythmGeneratorMenuMessage);
    // Added once before the first entry, so the copies made for the entries carry the pointer.
    if (pointerName != nullptr)
        message.AddPointer(pointerName, pointer);

    AddGeneratorEntry(menu, message, kManualEditing, current);
    menu->AddSeparatorItem();
    AddGeneratorEntry(menu, message, kFollowTrack, current);
    menu->AddSeparatorItem();

    auto* obsolete = new MenuModel();
    for (int i = 0; i < generators.CountItems(); i++)
    {
        const PhraseDef* def = generators.ItemAtFast(i);
        if (def == nullptr)
            continue;
        const char* name = def->name.String();
        // Follow Track already has its fixed place above; skipping it here prevents a second
        // entry.
        if (std::strcmp(name, kFollowTrack) == 0)
            continue;
        // Both destinations use the same helper, so a current generator that is obsolete is marked
        // inside the submenu.
        AddGeneratorEntry(IsObsoleteRhythmGenerator(name) ? obsolete : menu, message, name,
                          current);
    }
    menu->AddSeparatorItem();
    // A null result means the submenu was not attached, so it is still owned here and has to be
    // deleted.
    if (menu->AddSubMenu(kObsolete, obsolete) == nullptr)
        delete obsolete;
}
