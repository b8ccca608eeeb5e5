// The application's colour tokens over the "Dark V5" theme: defaults of new
// tokens, names kept for the theme's own, the replaced generate colour and
// the removed ranges, which then resolve to their own values.
#include "CantivoEditor.h"

#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace
{

// token -> name of every entry of the manager.
std::map<uint32_t, std::string> Entries(const UIColorManager& manager)
{
    std::map<uint32_t, std::string> entries;
    for (int i = 0; i < manager.CountColors(); i++)
    {
        char name[64] = {};
        uint32_t token = 0;
        manager.ColorAt(i, name, &token);
        entries[token] = name;
    }
    return entries;
}

class AppColorsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_manager = UIColorManager::Default();
        // The table is process-wide: the kit entries below rename ours and
        // move it, so the table goes back as it was for the later tests.
        std::vector<unsigned char> block(static_cast<size_t>(m_manager->FlattenedSize()));
        m_manager->FlattenMem(block.data());
        for (int i = 0; i < m_manager->CountColors(); i++)
        {
            Saved entry;
            m_manager->ColorAt(i, entry.name, &entry.token);
            std::memcpy(&entry.value, &block[4 + 8 * static_cast<size_t>(i) + 4], 4);
            m_saved.push_back(entry);
        }
        m_manager->SetTheme("Dark V5", false);
        // A kit entry in each removed range, so the removal is seen.
        m_manager->RegisterRGBColor(0x2B0000, 0xFF123456, "kit note kind");
        m_manager->RegisterRGBColor(0x570000, 0xFF010203, "kit generate");
        m_manager->RegisterRGBColor(0xBA0000, 0xFF111111, "kit last");
        CantivoEditor::RegisterAppSpecificColors();
    }
    void TearDown() override
    {
        for (int before = -1; m_manager->CountColors() != before;)
        {
            before = m_manager->CountColors();
            m_manager->RemoveRGBColors(0x010000, 0xFF0000);
        }
        for (const Saved& entry : m_saved)
            m_manager->RegisterRGBColor(entry.token, entry.value, entry.name);
    }
    struct Saved
    {
        uint32_t token = 0;
        uint32_t value = 0;
        char name[64] = {};
    };
    UIColorManager* m_manager = nullptr;
    std::vector<Saved> m_saved;
};

TEST_F(AppColorsTest, TableValuesNamesAndReplacedToken)
{
    const auto entries = Entries(*m_manager);
    struct Row
    {
        uint32_t token;
        const char* name;
    };
    const Row rows[] = {{0x200000, "Workspace"},
                        {0x250000, "Workspace Chord Note"},
                        {0x290000, "Workspace Rubberbox Selection"},
                        {0x0D0000, "Phrase Selected Note"},
                        {0x3B0000, "Modal Pop-Up Edge Color "},
                        {0x3CFFFF, "Modal Pop-Up Edge Width"},
                        {0x570000, "GENERATE button color"},
                        {0x5D0000, "UNDO/REDO button color"}};
    for (const Row& row : rows)
    {
        auto found = entries.find(row.token);
        ASSERT_NE(found, entries.end()) << std::hex << row.token;
        EXPECT_EQ(found->second, row.name) << std::hex << row.token;
    }
    // The kit's generate entry went first, so ours brings its own default.
    EXPECT_EQ(m_manager->GetRGBColor(0x570000), 0xFFFF9393u);
    // Plain numbers stay numbers.
    EXPECT_EQ(m_manager->GetRGBColor(0x3DFFFF), 8u);
    // The selected-note colour resolves to an opaque colour (theme or ours).
    EXPECT_GE(m_manager->GetRGBColor(0xD0000), 0xFF000000u);

    // A second editor in the process: our generate entry is not replaced
    // again, so it keeps its place among the other buttons and the user's
    // colour.
    auto order = [&] {
        std::vector<uint32_t> tokens;
        for (int i = 0; i < m_manager->CountColors(); i++)
        {
            uint32_t token = 0;
            m_manager->ColorAt(i, nullptr, &token);
            tokens.push_back(token);
        }
        return tokens;
    };
    m_manager->SetRGBColor(0x570000, 0xFF0A0B0C);
    const std::vector<uint32_t> before = order();
    CantivoEditor::RegisterAppSpecificColors();
    EXPECT_EQ(order(), before);
    EXPECT_EQ(m_manager->GetRGBColor(0x570000), 0xFF0A0B0Cu);
}

// The theme is applied first and keeps the values of tokens it carries, so
// the workspace must come out in the window's colours, not a palette hue.
TEST_F(AppColorsTest, WorkspaceFollowsTheWindowBackground)
{
    const uint32_t background = m_manager->GetRGBColor(0xF00000);
    EXPECT_EQ(background, 0xFF2F2F2Fu);
    struct Row
    {
        uint32_t token;
        uint32_t expected;
    };
    const Row rows[] = {
        {0x200000, background},
        {0x230000, m_manager->GetRGBColor(0x20011A)}, // shaded keys: a variation of the workspace
        {0x210000, 0x28FFFFFFu},                       // translucent white grid lines
        {0x220000, 0x40FFFFFFu},
        {0x290000, 0x35A0E8BEu}, // the rubber box lets notes show through
        {0x270000, m_manager->GetRGBColor(0x250000)}, // transposed chord rows as the others
        {0x280000, m_manager->GetRGBColor(0x260000)},
        {0x2E0000, 0xFF000000u},
        {0x2F0000, 0xFFFFFFFFu},
        {0x1C0000, m_manager->GetRGBColor(0x030000)},
        {0x1D0000, m_manager->GetRGBColor(0x090000)},
    };
    for (const Row& row : rows)
        EXPECT_EQ(m_manager->GetRGBColor(row.token), row.expected) << std::hex << row.token;
    EXPECT_NE(m_manager->GetRGBColor(0x230000), background);
}

TEST_F(AppColorsTest, RemovedRangesResolveToTheirOwnValues)
{
    const auto entries = Entries(*m_manager);
    for (const auto& [token, name] : entries)
    {
        const uint32_t key = token >> 16;
        const bool removed = (key >= 0xA && key <= 0xC) || (key >= 0xE && key <= 0xF) ||
                             (key >= 0x10 && key <= 0x1B) || (key >= 0x1E && key <= 0x1F) ||
                             (key >= 0x2A && key <= 0x2D) || (key >= 0x30 && key <= 0x3A) ||
                             (key >= 0x40 && key <= 0x4F && key != 0x41) || key == 0xBA;
        // Only the first entry of a key is removed; the themes hold one each.
        EXPECT_FALSE(removed) << std::hex << token << " " << name;
    }
    for (uint32_t token : {0xF0000u, 0x2A0000u, 0x2B0000u, 0x2C0000u, 0x2D0000u, 0xBA0000u})
        EXPECT_EQ(m_manager->GetRGBColor(token), token) << std::hex << token;
}

} // namespace
