#pragma once
// The menus that offer generators to the user: the phrase generators of the
// phrase database and the registered rhythm generators. Both fill the menu a
// generator field opens; choosing an entry posts its message ('Gene' or
// 'RGen', with the generator's name as the string "name").
//
// Called on the thread that owns the menus, after the start-up has filled
// phrase_database and rhythm_generator_list.
#include <cstdint>

class MenuModel;
class PhraseInstance;
class PMessage;

inline constexpr uint32_t kGeneratorMenuMessage = 0x47656E65;       // 'Gene'
inline constexpr uint32_t kRhythmGeneratorMenuMessage = 0x5247656E; // 'RGen'
// The extra value every generator menu entry carries.
inline constexpr unsigned int kGeneratorMenuItemValue = 4;

using generator_menu_hook = bool (*)(void* cookie, PMessage* message);

// Rebuilds menu from the generators of phrase_database, in record order
// (hidden ones included); the entry named current is marked (none for a null
// current). hook and cookie are accepted for the menu's callers and unused.
void BuildGeneratorMenu(MenuModel* menu, const char* current, generator_menu_hook hook,
                        void* cookie);

// Rebuilds menu from rhythm_generator_list: "Manual Editing", "Follow Track",
// the current generators and an "Obsolete" submenu, with separators between.
// When pointerName is given every message also carries pointer under that
// name. The entry named current is marked, also inside the submenu (none for
// a null current). instance, hook, cookie and extra are accepted and unused.
void BuildRhythmGeneratorMenu(PhraseInstance* instance, MenuModel* menu, const char* current,
                              const char* pointerName, void* pointer, generator_menu_hook hook,
                              void* cookie, int* extra);
