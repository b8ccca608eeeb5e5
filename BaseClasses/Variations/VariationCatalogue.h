#pragma once
// The variation catalogue and the modificator menu.
//
// AddPhraseModificatorsToDB registers the 46 built-in variations once, when
// the variation database is constructed; BuildModificatorMenu offers them
// (all but those flagged PCF_NOT_IN_MENU) in the database's name order.
// Both run on the main thread.
#include <cstdint>

class MenuModel;
class PMessage;
class PhraseController;
class VariationDB;

// The message code of a modificator menu entry when the caller gives none.
inline constexpr uint32_t kModificatorMenuMessage = 0x4D6F6469; // 'Modi'
// The extra value every modificator menu entry carries.
inline constexpr unsigned int kModificatorMenuItemValue = 4;
inline constexpr int kBuiltInVariationCount = 46;

using modificator_menu_hook = bool (*)(void* cookie, PMessage* message);
using variation_setup_function = void (*)(PhraseController*);

// The set-up function of catalogue entry index (0..45, registration order);
// null outside.
variation_setup_function VariationSetupAt(int index);

// Registers every built-in variation, in catalogue order, each a new
// controller the database owns. Nothing for a null database.
void AddPhraseModificatorsToDB(VariationDB* db);

// Rebuilds menu from variation_database: one entry per variation with a
// controller and without PCF_NOT_IN_MENU, in database order, labelled with
// its name; its message has the code (kModificatorMenuMessage for 0), the
// string "name" and hook as callback. The entry named exactly current is
// marked (none for a null current).
void BuildModificatorMenu(MenuModel* menu, const char* current, unsigned int code,
                          modificator_menu_hook hook);
