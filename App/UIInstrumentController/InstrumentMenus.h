#pragma once
// The instrument menus: the groups of the instrument database and the
// presets of one group, each item carrying the message its owner receives.
// Run on the interface thread (the database's look-ups keep a resume
// memory that is not shared between threads).
#include <cstdint>

class MenuUsage;
class UIPopUp;

inline constexpr uint32_t kInstrumentGroupChosen = 0x5452496E;  // 'TRIn', "group"
inline constexpr uint32_t kInstrumentPresetChosen = 0x54525072; // 'TRPr', "preset"
inline constexpr uint32_t kInstrumentAddPreset = 0x56535461;    // 'VSTa'

// One item "<kind>: <group>" per top-level group that has a preset, kind
// "MIDI", "VSTi" or "SF2" from the group's first preset. Returns the number
// of top-level groups, counting those without an item.
int BuildInstrumentGroupMenu(UIPopUp* popup, bool unused);
// The same; the usage record and the flag are not consulted.
int BuildInstrumentGroupMenuSmart(MenuUsage* usage, UIPopUp* popup, bool unused);
// The presets of a group in database order ('TRPr' with "preset"), the
// first one named like selected marked; with addPresetItem "Add Current
// VSTi State As New Preset" ('VSTa') and a separator first; with subMenus
// consecutive presets of one record group in a submenu of that title.
// "<no instruments found>" without a message for an empty group. Returns 0.
int BuildInstrumentMenu(UIPopUp* popup, const char* group, const char* selected, bool addPresetItem,
                        bool subMenus);
// The instrument selector's own variant: as BuildInstrumentMenu, with the
// item text "Add current plug-in state as new preset".
int BuildInstrumentMenuSmart(MenuUsage* usage, UIPopUp* popup, const char* group, const char* selected,
                             bool addPresetItem, bool subMenus);
