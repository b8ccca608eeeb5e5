#pragma once
// The colour token of a melody section in the phrase editor: its motive
// letter's colour (letter 1, 'A', is 0x680000), one of the tokens
// MelodyEditorContext::RegisterColors registers.
#include <cstdint>

constexpr uint32_t MelodySectionColourToken(int motive)
{
    return 0x670000u + static_cast<uint32_t>(motive) * 0x10000u;
}
