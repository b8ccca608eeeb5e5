#include "PModifiers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
// Leaves no key held for the tests that follow.
struct ModifiersReset
{
    ~ModifiersReset() { p_set_modifiers(0); }
};
} // namespace

TEST(PModifiers, SetReadAndMask)
{
    ModifiersReset reset;
    p_set_modifiers(0);
    EXPECT_EQ(p_modifiers(), 0u);
    EXPECT_EQ(p_set_modifiers(kModifierControl | kModifierShift), 0u);
    EXPECT_EQ(p_modifiers(), 0x3u);
    EXPECT_NE(p_modifiers() & 0x2, 0u);
    // Only the four modifier bits are kept.
    EXPECT_EQ(p_set_modifiers(0xFFFFFFF0u | kModifierCommand), 0x3u);
    EXPECT_EQ(p_modifiers(), kModifierCommand);
    EXPECT_EQ(kModifierShift | kModifierControl | kModifierOption | kModifierCommand, 0xFu);
}

// The event thread sets while another thread reads: a reader only ever
// sees a state that was set.
TEST(PModifiers, ReadWhileAnotherThreadSets)
{
    ModifiersReset reset;
    std::atomic<bool> done{false};
    std::thread writer(
        [&done]
        {
            for (int i = 0; i < 20000; i++)
                p_set_modifiers(i % 2 == 0 ? kModifierControl : kModifierOption | kModifierShift);
            done = true;
        });
    bool onlySetStates = true;
    while (!done)
    {
        const uint32_t m = p_modifiers();
        onlySetStates &= m == 0 || m == kModifierControl || m == (kModifierOption | kModifierShift);
    }
    writer.join();
    EXPECT_TRUE(onlySetStates);
    EXPECT_EQ(p_modifiers(), kModifierOption | kModifierShift);
}
