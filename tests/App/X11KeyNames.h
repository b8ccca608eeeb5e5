#pragma once
// The key an X11 user presses for a modifier bit, read from the one modifier
// table (the keycap of its row's first keysym), and the key names a text
// puts before a click, a drag or the word "key".
#include "PModifiers.h"
#include "UIWindowKeys.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace keynames
{

inline std::string X11KeyFor(uint32_t bit)
{
    // X keysyms of the modifier rows and the names their keycaps carry.
    const std::pair<uint32_t, const char*> kKeyNames[] = {
        {0xFFE1, "Shift"}, {0xFFE3, "Ctrl"}, {0xFFE9, "Alt"}, {0xFFEB, "Super"}};
    const UIModifierRow* rows = UIModifierTable();
    for (int i = 0; i < kModifierRowCount; i++)
    {
        if ((rows[i].wordBits & kModifierMask) != bit)
            continue;
        for (const auto& [keysym, name] : kKeyNames)
            if (keysym == rows[i].x11Keysyms[0])
                return name;
    }
    return "?";
}

// Each place in text where a key is named for a gesture, with the phrase.
inline std::vector<std::pair<size_t, std::string>> NamedKeys(const std::string& text)
{
    std::vector<std::pair<size_t, std::string>> found;
    for (const char* key : {"Shift", "Ctrl", "Control", "Cmd", "Command", "Option", "Alt",
                            "Super", "Meta"})
        for (const char* after : {"-click", "+click", "-drag", "+drag", " key", "+"})
        {
            const std::string phrase = std::string(key) + after;
            for (size_t at = text.find(phrase); at != std::string::npos;
                 at = text.find(phrase, at + 1))
                found.emplace_back(at, phrase);
        }
    return found;
}

} // namespace keynames
