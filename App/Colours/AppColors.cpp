// The product's colour tokens: the application's workspace, timeline and
// transport colours, the removal of the kit's tokens the product never shows
// (so the colour panel lists only its own), and the Melody Editor's letter
// and motive colours. The phrase editor relies on the removal of 0xF0000 and
// of the note kind tokens 0x2A0000..0x2D0000: those then resolve to their
// own values.
#include "AppColors.h"

#include "UIColorManager.h"

#include <cstdint>
#include <cstring>
#include <iterator>

namespace
{

struct AppColor
{
    uint32_t token;
    uint32_t value;
    const char* name;
};

// A value from 0x100 to 0xFFFFFF names another token; the two "FFFF" rows
// hold plain numbers.
constexpr AppColor kAppColors[] = {
    {0x200000, 0xF00000, "Workspace"},
    {0x210000, 0x200134, "Workspace Grid"},
    {0x220000, 0x20014E, "Workspace Grid Beat"},
    {0x230000, 0x20011A, "Workspace Shaded Key"},
    {0x250000, 0xFF728972, "Workspace Chord Note"},
    {0x260000, 0x250134, "Workspace Chord Root Note"},
    {0x270000, 0x250000, "Workspace Chord Note Transposed"},
    {0x280000, 0x260000, "Workspace Chord Root Note Transposed"},
    {0x290000, 0x35A0E8BE, "Workspace Rubberbox Selection"},
    {0x2E0000, 0xFF000000, "Note Unselected Label"},
    {0x2F0000, 0xFFFFFFFF, "Note Selected Label"},
    {0x020000, 0x200000, "Timeline Background"},
    {0x030000, 0xFF6FB4E0, "Timeline Selected Range Active"},
    {0x040000, 0xFF4F7F9E, "Timeline Selected Range Inactive"},
    {0x050000, 0xFFFFFFFF, "Timeline Normal Text"},
    {0x060000, 0xFF000000, "Timeline Selected Text"},
    {0x070000, 0xFFAAAAAA, "Timeline Grid"},
    {0x080000, 0xFF333333, "Timeline Selected Grid"},
    {0x090000, 0xFFAAAAAA, "Timeline Playhead"},
    {0x0D0000, 0xFF2C465A, "Phrase Selected Note"},
    {0x1C0000, 0x030000, "Timeline Vertical Bar Selected Color"},
    {0x1D0000, 0x090000, "Timeline Vertical Bar Unselected Color"},
    {0x3B0000, 0xFF089EFD, "Modal Pop-Up Edge Color "},
    {0x3CFFFF, 2, "Modal Pop-Up Edge Width"},
    {0x3DFFFF, 8, "Modal Pop-Up Corner Rounding"},
    {0x500000, 0xFFBAFFBF, "PLAY button color"},
    {0x510000, 0xFF9ED3FF, "STOP button color"},
    {0x520000, 0xA00000, "LOOP button color"},
    {0x530000, 0xFFFFCCCC, "RECORD button color"},
    {0x540000, 0xA00000, "FF/REW button color"},
    {0x550000, 0xA00000, "METRONOME button color"},
    {0x560000, 0xFFFFA0A0, "CLEAR button color"},
    {0x570000, 0xFFFF9393, "GENERATE button color"},
    {0x580000, 0xFFFFC6F7, "DICE button color"},
    {0x590000, 0xA00000, "File menu button color"},
    {0x5A0000, 0xA00000, "Track button color"},
    {0x5B0000, 0xA00000, "Mode button color"},
    {0x5C0000, 0xFFBEB5FF, "PALETTE button color"},
    {0x5D0000, 0xFFFFBF49, "UNDO/REDO button color"},
    // The chord label's mark; the themes give it a red legible on their
    // backgrounds. Named, so that the colour page keeps it.
    {0x410000, 0xFFFFB8B8, "Chord Outside Scale"},
};

// Token ranges of the kit that this application does not use. 0x410000 is
// the chord label's mark: removed, it would resolve to its own value, a
// colour with no alpha, and the label would not show.
constexpr uint32_t kRemovedRanges[][2] = {
    {0xA0000, 0xC0000},   {0xE0000, 0xF0000},   {0x100000, 0x1B0000},
    {0x1E0000, 0x1F0000}, {0x2A0000, 0x2D0000}, {0x300000, 0x3A0000},
    {0x400000, 0x400000}, {0x420000, 0x4F0000}, {0xBA0000, 0xBA0000},
};

// The kit's own entry for this token carries another colour; ours replaces it.
constexpr uint32_t kReplacedToken = 0x570000;

bool HasName(const UIColorManager* manager, uint32_t token, const char* name)
{
    for (int i = 0; i < manager->CountColors(); i++)
    {
        char entryName[64] = {};
        uint32_t entryToken = 0;
        manager->ColorAt(i, entryName, &entryToken);
        if (entryToken == token)
            return std::strcmp(entryName, name) == 0;
    }
    return false;
}

// The Melody Editor's tokens.
struct ColourToken
{
    uint32_t token;
    uint32_t argb;
    const char* name;
};

constexpr ColourToken kColourTokens[] = {
    {0x600000, 0xFFFFFFFF, "Selected letter color"},
    {0x610000, 0xFFFFFFFF, "Deselected letter color"},
    {0x640000, 0xFFFFFFFF, "Icon color"},
    {0x650000, 0xFF00AAFF, "Hover color"},
    {0x660000, 0xFF0094FF, "Rest arrow color"},
    {0x670000, 0xFF00DD94, "Hold arrow color"},
    {0x680000, 0xFFFF7E7E, "Motive 'A' color"},
    {0x690000, 0xFF7EBBFF, "Motive 'B' color"},
    {0x6A0000, 0xFF6DC663, "Motive 'C' color"},
    {0x6B0000, 0xFFEACF00, "Motive 'D' color"},
    {0x6C0000, 0xFFB87EFF, "Motive 'E' color"},
    {0x6D0000, 0xFFFF7EE5, "Motive 'F' color"},
    {0x6E0000, 0xFF2A8DA8, "Motive 'G' color"},
    {0x6F0000, 0xFF67D3AC, "Motive 'H' color"},
};

} // namespace

void RegisterAppColors()
{
    UIColorManager* manager = UIColorManager::Default();
    if (manager == nullptr)
        return;
    for (const AppColor& colour : kAppColors)
    {
        // Only the kit's entry is replaced: once ours, a later editor keeps
        // its place in the table and the user's value.
        if (colour.token == kReplacedToken && !HasName(manager, colour.token, colour.name))
            manager->RemoveRGBColor(colour.token);
        manager->RegisterRGBColor(colour.token, colour.value, colour.name);
    }
    for (const auto& range : kRemovedRanges)
        manager->RemoveRGBColors(range[0], range[1]);
}

void RegisterMelodyEditorColors()
{
    UIColorManager* manager = UIColorManager::Default();
    if (manager == nullptr)
        return;
    for (const ColourToken& c : kColourTokens)
        manager->RegisterRGBColor(c.token, c.argb, c.name);
}

void UseProductColors()
{
    UIColorManager* manager = UIColorManager::Default();
    if (manager == nullptr)
        return;
    manager->SetTheme("Dark V5", false);
    RegisterAppColors();
    RegisterMelodyEditorColors();
}
