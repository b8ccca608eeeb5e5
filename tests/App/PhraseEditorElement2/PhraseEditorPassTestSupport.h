#pragma once
// What the keyboard-column and drawing-pass tests share: fonts and colours
// set up as the editor does, a filled bitmap, and the Python reference's
// expected pixels.
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PRasterFill.h"
#include "PString.h"
#include "TestSupport.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace petest
{

// Roboto as the system font, the colour manager made; once per program,
// and the manager released when the program ends.
inline void UseFontsAndColours()
{
    static const bool ready = [] {
        PFontEngine* engine = PFontEngine::Default();
        engine->LoadAvailableFonts(PString(""));
        engine->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        std::atexit([] { UIColorManager::Release(nullptr); });
        return true;
    }();
    (void)ready;
}

inline uint32_t Token(uint32_t token)
{
    return UIColorManager::Default()->GetRGBColor(token);
}

// A w x h colour bitmap at origin (0, 0) filled with colour.
inline std::unique_ptr<PBufferWindow> Canvas(int w, int h, uint32_t colour)
{
    auto bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, float(w), float(h)), 4);
    p_bufferfill_rectangle(bitmap.get(), PRect(0, 0, float(w), float(h)), 0, colour);
    return bitmap;
}

struct Reference
{
    std::vector<std::vector<uint32_t>> rows;
    // Pixel rows [top, bottom) that carry a note name.
    std::vector<std::pair<int, int>> textRows;
};

inline std::string Hex(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof(text), "0x%08X", value);
    return text;
}

// Runs the reference script; an empty result when it failed.
inline Reference RunReference(const std::vector<std::string>& args)
{
    Reference reference;
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("App/PhraseEditorElement2/data/pe_pass_reference.py", args);
    EXPECT_EQ(run.exitCode, 0) << run.output;
    for (const std::string& line : cantivo_test::SplitLines(run.output))
    {
        std::istringstream in(line);
        if (line.rfind("text ", 0) == 0)
        {
            std::string word;
            int top = 0;
            int bottom = 0;
            in >> word >> top >> bottom;
            reference.textRows.emplace_back(top, bottom);
            continue;
        }
        std::vector<uint32_t> row;
        std::string word;
        while (in >> word)
            row.push_back(uint32_t(std::strtoul(word.c_str(), nullptr, 16)));
        reference.rows.push_back(std::move(row));
    }
    return reference;
}

// The first pixel where the bitmap and the reference differ, outside the
// columns [skipLeft, w) of the reference's text rows; "" when none does.
inline std::string FirstDifference(const PBufferWindow& bitmap, const Reference& reference,
                                   int skipLeft)
{
    if (int(reference.rows.size()) != bitmap.height)
        return "reference has " + std::to_string(reference.rows.size()) + " rows";
    for (int y = 0; y < bitmap.height; ++y)
    {
        bool text = false;
        for (const auto& [top, bottom] : reference.textRows)
            text = text || (y >= top && y < bottom);
        const std::vector<uint32_t>& row = reference.rows[size_t(y)];
        if (int(row.size()) != bitmap.width)
            return "row " + std::to_string(y) + " has " + std::to_string(row.size()) + " pixels";
        for (int x = 0; x < bitmap.width; ++x)
        {
            if (text && x >= skipLeft)
                break;
            if (bitmap.GetPixel(x, y) != row[size_t(x)])
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): " +
                       Hex(bitmap.GetPixel(x, y)) + " expected " + Hex(row[size_t(x)]);
        }
    }
    return "";
}

// Pixels of the rectangle [x0, x1) x [y0, y1) that are not colour.
inline int CountOther(const PBufferWindow& bitmap, int x0, int y0, int x1, int y1, uint32_t colour)
{
    int count = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            count += bitmap.GetPixel(x, y) != colour ? 1 : 0;
    return count;
}

} // namespace petest
