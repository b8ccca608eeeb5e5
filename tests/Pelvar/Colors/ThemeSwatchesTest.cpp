// Swatches of the nine built-in themes, for people to look at: one row of
// squares per theme, one square per colour entry in table order (numeric
// entries left out), each square the resolved colour with its alpha. The
// PNG goes to "drawing-golden" beside the test program and is read back
// with an independent decoder, so the file itself is what is checked.
#include "UIColorManager.h"

#include "PBufferWindow.h"
#include "PPNGWriter.h"
#include "PRect.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace
{

constexpr int kSquare = 8;
constexpr int kPitch = kSquare + 1; // a transparent line between squares

struct ThemeRow
{
    const char* name;
    uint32_t windowBackground; // 0xF00000
    uint32_t selection;        // 0xF10000
};

// "Dark V4" is another name of "Dark"'s block.
const ThemeRow kThemes[] = {
    {"Dark V5", 0xFF2F2F2F, 0xFF089EFD},          {"Dark", 0xFF3A3A3A, 0xFF089EFD},
    {"Dark With Orange", 0xFF3A3A3A, 0xFFFF8E00}, {"Tovik.Default", 0xFF2F2F2F, 0xFF089EFD},
    {"Quib.Default", 0xFF2F2F2F, 0xFF089EFD},     {"Desert", 0xFFE7E4D8, 0xFF0B95FF},
    {"Vorlinn Dark", 0xFF2E3032, 0xFF3CBE27},     {"Windy 10", 0xFFF0F0F0, 0xFF0B95FF},
    {"OS Y Light", 0xFFEBEBEB, 0xFF1181FF},
};

bool IsNumeric(uint32_t token)
{
    return (token & 0xFFFF) == 0xFFFF;
}

// The colour entries of a table under a theme, in table order.
std::vector<uint32_t> ColourTokens(const UIColorManager& manager)
{
    std::vector<uint32_t> tokens;
    char name[64];
    for (int i = 0; i < manager.CountColors(); i++)
    {
        uint32_t token = 0;
        manager.ColorAt(i, name, &token);
        if (!IsNumeric(token))
            tokens.push_back(token);
    }
    return tokens;
}

} // namespace

TEST(ThemeSwatches, OneRowPerThemeInTokenOrder)
{
    std::vector<std::vector<uint32_t>> tokens;
    size_t longest = 0;
    for (const ThemeRow& theme : kThemes)
    {
        UIColorManager manager(nullptr, theme.name);
        tokens.push_back(ColourTokens(manager));
        longest = std::max(longest, tokens.back().size());
    }
    const int rows = int(std::size(kThemes));
    PBufferWindow image(PRect(0, 0, float(longest * kPitch), float(rows * kPitch)), 4);
    ASSERT_NE(image.pixels, nullptr);
    for (int row = 0; row < rows; row++)
    {
        UIColorManager manager(nullptr, kThemes[row].name);
        for (size_t i = 0; i < tokens[row].size(); i++)
        {
            const uint32_t colour = manager.GetRGBColor(tokens[row][i]);
            for (int y = 0; y < kSquare; y++)
                for (int x = 0; x < kSquare; x++)
                    image.SetPixel(int(i) * kPitch + x, row * kPitch + y, colour);
        }
    }

    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    const std::string png = (folder / "theme-swatches.png").string();
    std::filesystem::remove(png, ec);
    ASSERT_TRUE(WritePNG(image, png.c_str()));
    ASSERT_TRUE(std::filesystem::exists(png));

    cantivo_test::TempDir dir;
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("support/png_util.py", {"decode", png, dir / "pixels.bin"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<unsigned char> bytes = cantivo_test::ReadFileBytes(dir / "pixels.bin");
    ASSERT_GE(bytes.size(), 8u);
    uint32_t size[2];
    std::memcpy(size, bytes.data(), 8);
    ASSERT_EQ(size[0], uint32_t(image.width));
    ASSERT_EQ(size[1], uint32_t(image.height));
    ASSERT_EQ(bytes.size(), 8 + size_t(size[0]) * size[1] * 4);
    auto filePixel = [&](int x, int y)
    {
        uint32_t v;
        std::memcpy(&v, bytes.data() + 8 + (size_t(y) * size[0] + size_t(x)) * 4, 4);
        return v;
    };

    // Every square of the file, read back, against a fresh table under the
    // theme; the first two against the values the themes are known for.
    for (int row = 0; row < rows; row++)
    {
        SCOPED_TRACE(kThemes[row].name);
        UIColorManager manager(nullptr, kThemes[row].name);
        ASSERT_EQ(ColourTokens(manager), tokens[row]);
        ASSERT_GE(tokens[row].size(), 2u);
        EXPECT_EQ(tokens[row][0], 0xF00000u);
        EXPECT_EQ(filePixel(0, row * kPitch), kThemes[row].windowBackground);
        EXPECT_EQ(filePixel(kPitch, row * kPitch), kThemes[row].selection);
        int wrong = 0;
        for (size_t i = 0; i < tokens[row].size(); i++)
        {
            const uint32_t want = manager.GetRGBColor(tokens[row][i]);
            for (int y = 0; y < kPitch; y++)
                for (int x = 0; x < kPitch; x++)
                {
                    const uint32_t got = filePixel(int(i) * kPitch + x, row * kPitch + y);
                    const uint32_t expected = x < kSquare && y < kSquare ? want : 0;
                    if (got != expected && wrong++ < 3)
                        ADD_FAILURE() << "token " << std::hex << tokens[row][i] << " at " << x
                                      << "," << y << ": file " << got << ", table " << expected;
                }
        }
        // Past a shorter theme's last square the row stays transparent.
        for (int x = int(tokens[row].size()) * kPitch; x < image.width; x++)
            ASSERT_EQ(filePixel(x, row * kPitch), 0u);
    }
}
