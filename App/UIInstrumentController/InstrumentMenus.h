#pragma once
// The instrument menus: the groups of the instrument database and the
// presets of one group, each item carrying the message its owner receives.
// Run on the interface thread (the database's look-ups keep a resume
// memory that is not shared between threads).
#include <cstddef>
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

// ---- The editor toolkit's instrument and audio menus ----
class Instrument;
class Context;
class PMessage;

inline constexpr uint32_t kGMNoneChosen = 0x474D4E6F;       // 'GMNo'
inline constexpr uint32_t kGMProgramChosen = 0x474D2121;    // 'GM!!', "preset" 0..127
inline constexpr uint32_t kSampleRateChosen = 0x53726174;   // 'Srat', "rate" (0 = default)
inline constexpr uint32_t kBufferLengthChosen = 0x41627566; // 'Abuf', "fpb" msec (0 = default)

// The 128 General MIDI program names, program 1 first.
extern const char* const gm_instr[128];

// One item "SF2: <group>" ('TRIn' with "group", and "context" when given)
// per top-level group whose preset 0 is a SoundFont; items of the group
// named selected are marked. A handler becomes the messages' callback with
// the context as cookie. Returns the number of top-level groups.
int BuildSoundFontMenu(UIPopUp* popup, bool (*handler)(void*, PMessage*), Context* context,
                       const char* selected);
// Optionally "None" ('GMNo', marked for program 0) and a separator, then
// "001: Acoustic Piano" .. "128: Gunshot" ('GM!!', "preset" = program - 1),
// the selected program 1..128 marked. Returns 0.
int BuildGMInstrumentMenu(UIPopUp* popup, int selected, bool addNone);
// "1" .. "16" with the caller's code and "channel"; the selected one marked.
int BuildChannelMenu1to16(UIPopUp* popup, int selected, uint32_t what);
// "Default (<rate> Hz)" or "Default", a separator, the six rates.
int BuildSampleRateMenu(UIPopUp* popup, int current, int defaultRate);
// "Default (<ms> msec, <n> smpl)" or "Default", a separator, the 23 lengths
// with a marked extra item for a current length between table values.
int BuildFramesPerBufferMenu(UIPopUp* popup, int current, int defaultMsec, int defaultSamples);

// Counts the last number in text up ("Piano" -> "Piano002", "99" -> "100").
// size is the buffer's size; a text that would not fit is left unchanged.
void IncrementNumberInName(char* text, size_t size);
// The same for a buffer with room for 3 more characters.
void IncrementNumberInName(char* text);
// out (size bytes, always NUL-terminated) receives prefix, "[SF2] ",
// "[VSTi] " or "[MIDI] " by kind, the file name and ": " for SoundFonts and
// VST instruments, then the name; message gets "instr" and "instr_index".
PMessage* PrepareInstrumentForLoadedInstrumentsMenu(Instrument* instrument, const char* prefix, char* out,
                                                    size_t size, PMessage* message, int index);
