/*
 * Builds the list text for a MIDI file, testing the name's ending before the file is read so that
 * other files are turned away cheaply.
 */
#include "MidiFileInfoText.h"

#include "PMIDIFileInfo.h"
#include "UIColorManager.h"
#include "UIString.h"

#include <cstdio>
#include <cstring>

namespace
{

constexpr unsigned int kListTextNormal = 0xF90000;

bool HasMIDIEnding(const char* path)
{
    static const char* const kEndings[] = {".mid", ".MID", ".midi", ".MIDI", ".smf", ".SMF"};
    const size_t length = strlen(path);
    for (const char* ending : kEndings)
    {
        const size_t n = strlen(ending);
        // The comparison is case-sensitive, so a mixed form such as ".Mid" is not accepted.
        if (length >= n && strcmp(path + length - n, ending) == 0)
            return true;
    }
    return false;
}

} // namespace

UIString* GetFileInfo(const char* path)
{
    if (path == nullptr || !HasMIDIEnding(path))
        return nullptr;
    PMIDIFileInfo info(path);
    if (!info.IsValid())
        return nullptr;
    char text[128];
    snprintf(text, sizeof text, "MIDI %.2f BPM, %d/%d, %d tracks", static_cast<double>(info.tempo),
             info.numerator, info.denominator, info.header_tracks);
    UIColorManager* colours = UIColorManager::Default();
    // Without a colour manager the text falls back to black; the mask below clears the top byte
    // before the alpha is put in.
    const unsigned int rgb = colours != nullptr ? colours->GetRGBColor(kListTextNormal) : 0;
    return new UIString(text, nullptr, (rgb & 0x00FFFFFFu) | 0xA0000000u, true);
}
