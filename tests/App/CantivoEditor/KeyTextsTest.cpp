// Texts that name a key for a gesture or a shortcut name the X11 key of the
// modifier bit the code reads (X Control is Command, Super is Control, Alt is
// Option), as the modifier table maps them.
#include "../../RenderingKit/TextTestSupport.h"
#include "../X11KeyNames.h"
#include "KeyboardFocusHandler.h"
#include "PFontEngine.h"
#include "UIChordController2.h"
#include "UITimeline.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using keynames::NamedKeys;
using keynames::X11KeyFor;

TEST(KeyTexts, ShortcutsNameTheX11KeyOfEachStoredBit)
{
    KeyboardFocusHandler shortcuts([](unsigned, unsigned, bool) { return true; });
    shortcuts.RegisterFocus(1, "Group", true);
    const uint32_t bits[] = {kModifierShift, kModifierControl, kModifierOption,
                             kModifierCommand};
    for (unsigned i = 0; i < 4; i++)
    {
        shortcuts.RegisterAction(1, 100 + i, true, "One", 'K', static_cast<int>(bits[i]), 0, 0);
        EXPECT_EQ(std::string(shortcuts.GetActionShortcut(100 + i).String()),
                  X11KeyFor(bits[i]) + "+K");
    }
    // All four, in the order the stored bits have always been named.
    shortcuts.RegisterAction(1, 200, true, "All", 'K', 15, 0, 0);
    EXPECT_STREQ(shortcuts.GetActionShortcut(200).String(), "Ctrl+Super+Alt+Shift+K");
}

TEST(KeyTexts, HelpNamesTheX11KeysTheGesturesRead)
{
    PFontEngine* fonts = cantivo_test::AcquireTextEngine();
    ASSERT_NE(fonts, nullptr);
    {
        // The zoom drag reads no modifier at all.
        UITimeline timeline(0, 0);
        // Alt-clicks pass through the chord control (it refuses the press
        // while the Option bit is held) to the chord box, which splits and
        // joins with that bit.
        UIChordController2 chord(CHORD_CONTROLLER_SPLIT_JOIN_HELP);
        chord.HelpWillShow(PPoint(0, 0));
        const struct
        {
            const char* element;
            std::string help;
            std::vector<std::pair<const char*, uint32_t>> gestures;
        } cases[] = {
            {"timeline", timeline.HelpText(), {}},
            {"chord control", chord.HelpText(), {{"-click to split/join chords", kModifierOption}}},
        };
        for (const auto& c : cases)
        {
            SCOPED_TRACE(c.element);
            std::vector<size_t> named;
            for (const auto& [gesture, bit] : c.gestures)
            {
                const std::string expected = X11KeyFor(bit) + gesture;
                named.push_back(c.help.find(expected));
                EXPECT_NE(named.back(), std::string::npos) << expected << " in\n" << c.help;
            }
            for (const auto& [at, phrase] : NamedKeys(c.help))
                EXPECT_NE(std::find(named.begin(), named.end(), at), named.end())
                    << phrase << " in\n" << c.help;
        }
        EXPECT_NE(cases[0].help.find("Zoom Timeline"), std::string::npos) << cases[0].help;
        EXPECT_NE(cases[0].help.find("Move Timeline"), std::string::npos) << cases[0].help;
    }
    PFontEngine::Release();
}
