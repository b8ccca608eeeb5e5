// Theme files the user picks: Import of any bytes never fails a readable
// small file, every token of the result resolves (reference cycles are
// bounded), and what Export writes imports into a fresh manager as the same
// table.
#include "FuzzSupport.h"
#include "UIColorManager.h"

#include <vector>

namespace
{
fuzz::Bytes Table(const UIColorManager& manager)
{
    fuzz::Bytes block(static_cast<size_t>(manager.FlattenedSize()));
    manager.FlattenMem(block.data());
    return block;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz::FreshFolder("theme");
    const std::string input = folder + "/input.zarnTHEME";
    if (!fuzz::WriteFile(input, data, size))
        return 0;
    UIColorManager manager(nullptr, "Dark");
    fuzz::Require(manager.Import(input.c_str()) == 0, "a small readable file is refused");
    for (int i = 0; i < manager.CountColors(); i++)
    {
        uint32_t token = 0;
        manager.ColorAt(i, nullptr, &token);
        manager.GetRGBColor(token);
        manager.GetRGBColor((token & 0xFF0000) | 0x0234); // a variation of it
    }

    const std::string exported = folder + "/exported.zarnTHEME";
    fuzz::Require(manager.Export(exported.c_str()) == 0, "the table could not be exported");
    UIColorManager again(nullptr, "Dark");
    fuzz::Require(again.Import(exported.c_str()) == 0, "an exported theme is refused");
    fuzz::Require(Table(again) == Table(manager), "an exported theme imports as another table");

    manager.RemoveInvalidColors();
    return 0;
}
