// Golden scenes of the scanline kernels: alpha fills of every weight,
// alpha-only and opaque fills, per-pixel blends, blends with a global
// opacity (0, 256 and wrapping values included), coverage blends (SIMD and
// scalar) and copies, at aligned and unaligned starts and across row ends.
// An independent Python reference renders the same script; ours must equal
// it pixel for pixel. Both images and their difference are written as PNG
// into "drawing-golden" beside the test program for people to look at.
#include "PBufferWindow.h"
#include "PPNGWriter.h"
#include "PRect.h"
#include "ScanlineRenderersSIMD.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

// The patterns of tests/RenderingKit/data/kernel_reference.py.
uint32_t Background(uint32_t x, uint32_t y)
{
    return ((x * 37 + y * 11) & 0xFF) << 24 | ((x * 5) & 0xFF) << 16 | ((y * 9) & 0xFF) << 8 |
           ((x * y) & 0xFF);
}

uint32_t SourcePixel(uint32_t x, uint32_t y)
{
    const uint32_t alpha = x % 8 == 0 ? 0 : x % 8 == 1 ? 255 : (x * 13 + y * 29) & 0xFF;
    return alpha << 24 | ((255 - x * 7) & 0xFF) << 16 | ((x * y * 3) & 0xFF) << 8 |
           ((y * 23) & 0xFF);
}

uint8_t CoverageByte(uint32_t x, uint32_t y)
{
    return x % 8 == 2 ? 0 : x % 8 == 3 ? 255 : static_cast<uint8_t>((x * 19 + y * 7) & 0xFF);
}

struct Scene
{
    std::unique_ptr<PBufferWindow> bitmap;
    std::vector<uint32_t> source;
    std::vector<uint8_t> coverage;
    int width = 0;
    int height = 0;

    uint32_t* Target(int x, int y, int count)
    {
        const long start = long(y) * width + x;
        if (x < 0 || y < 0 || count < 1 || start + count > long(width) * height)
            return nullptr;
        return reinterpret_cast<uint32_t*>(bitmap->pixels) + start;
    }
    // Index into the source image or the coverage map, -1 outside.
    long Source(int x, int y, int count) const
    {
        const long start = long(y) * width + x;
        if (x < 0 || y < 0 || count < 1 || start + count > long(width) * height)
            return -1;
        return start;
    }
};

// Runs the script on our kernels; null for a line it cannot run.
std::unique_ptr<Scene> RunScene(const std::string& script)
{
    auto scene = std::make_unique<Scene>();
    for (const std::string& line : cantivo_test::SplitLines(script))
    {
        std::istringstream in(line);
        std::string op;
        if (!(in >> op))
            continue;
        if (op == "image")
        {
            int w = 0, h = 0;
            if (!(in >> w >> h) || w <= 0 || h <= 0)
                return nullptr;
            scene->width = w;
            scene->height = h;
            scene->bitmap = std::make_unique<PBufferWindow>(PRect(0, 0, w, h), 4);
            scene->source.clear();
            scene->coverage.clear();
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++)
                {
                    scene->bitmap->SetPixel(x, y, Background(x, y));
                    scene->source.push_back(SourcePixel(x, y));
                    scene->coverage.push_back(CoverageByte(x, y));
                }
            continue;
        }
        if (!scene->bitmap)
            return nullptr;
        int sx = 0, sy = 0, x = 0, y = 0, n = 1;
        uint32_t colour = 0;
        if (op == "opaque" || op == "fill" || op == "alphaonly")
        {
            if (!(in >> x >> y >> n >> std::hex >> colour))
                return nullptr;
            uint32_t* row = scene->Target(x, y, n);
            if (row == nullptr)
                return nullptr;
            if (op == "opaque")
                simd_fill_scanline_opaque(row, n, colour);
            else if (op == "fill")
                simd_fill_scanline_alpha(row, n, colour);
            else
                simd_fill_scanline_alpha_only(row, n, colour);
        }
        else if (op == "pixel")
        {
            if (!(in >> x >> y >> std::hex >> colour))
                return nullptr;
            uint32_t* pixel = scene->Target(x, y, 1);
            if (pixel == nullptr)
                return nullptr;
            simd_fill_pixel_alpha(pixel, colour);
        }
        else
        {
            if (!(in >> sx >> sy >> x >> y >> n))
                return nullptr;
            uint32_t* row = scene->Target(x, y, n);
            const long from = scene->Source(sx, sy, n);
            if (row == nullptr || from < 0)
                return nullptr;
            int global = 0;
            if (op == "copy")
                simd_copy_scanline(&scene->source[from], row, n);
            else if (op == "blend")
                simd_alpha_blend_scanline_alpha(&scene->source[from], row, n);
            else if (op == "global" && (in >> global))
                simd_alpha_blend_scanline_alpha_global_alpha(&scene->source[from], row, n, global);
            else if (op == "cover" && (in >> std::hex >> colour))
                simd_alpha_blend_pixelmap_scanline_alpha(&scene->coverage[from], row, n, colour);
            else if (op == "scalar" && (in >> std::hex >> colour))
                scalar_alpha_blend_pixelmap_scanline(&scene->coverage[from], row, n, colour);
            else
                return nullptr;
        }
    }
    return scene->bitmap ? std::move(scene) : nullptr;
}

std::string Hex(uint32_t v)
{
    char text[16];
    std::snprintf(text, sizeof text, "%08X", v);
    return text;
}

// Weights at the ends and in the middle, where rounding shows.
const uint32_t kAlphas[] = {0x00, 0x01, 0x40, 0x7F, 0x80, 0xC0, 0xFE, 0xFF};
// Runs that end on each path of the kernels: a single pixel, one pair,
// a pair and a tail, 4- and 16-pixel blocks with tails.
const int kCounts[] = {1, 2, 3, 17, 20, 5};

uint32_t Colour(uint32_t alpha, int y)
{
    return alpha << 24 | ((y * 53) & 0xFF) << 16 | ((y * 101 + 40) & 0xFF) << 8 | ((y * 17) & 0xFF);
}

std::string FillScene()
{
    std::ostringstream s;
    s << "image 48 32\n";
    // Long alpha fills from an even and an odd first pixel.
    for (int y = 0; y < 8; y++)
        s << "fill " << y % 4 << " " << y << " " << 44 << " " << Hex(Colour(kAlphas[y], y)) << "\n";
    for (int y = 8; y < 12; y++)
        s << "alphaonly " << y % 3 << " " << y << " " << 9 + 13 * (y - 8) << " "
          << Hex(kAlphas[y - 6] << 24 | 0x123456) << "\n";
    for (int y = 12; y < 16; y++)
        s << "opaque " << y - 11 << " " << y << " " << kCounts[y - 12] + 20 << " "
          << Hex(Colour(kAlphas[y - 10], y)) << "\n";
    // Short runs of every length class at 8-aligned and 4-mod-8 starts, and
    // single pixels through both entry points.
    for (int y = 16; y < 28; y++)
        for (int k = 0; k < 2; k++)
        {
            const int count = kCounts[(y + k) % 6];
            const uint32_t colour = Colour(kAlphas[(y + 3 * k) % 8], y + k);
            s << "fill " << (k == 0 ? 0 : 23) + (y % 2) << " " << y << " " << count << " "
              << Hex(colour) << "\n";
            s << "pixel " << 44 + k << " " << y << " " << Hex(colour) << "\n";
        }
    // One run over a row's end, as a rectangle as wide as the bitmap is.
    s << "fill 40 28 20 " << Hex(0x90FF2000) << "\n";
    s << "alphaonly 45 29 7 " << Hex(0x20000000) << "\n";
    s << "opaque 47 30 3 " << Hex(0xFF00C0FF) << "\n";
    return s.str();
}

std::string BlendScene()
{
    std::ostringstream s;
    s << "image 48 32\n";
    for (int y = 0; y < 6; y++)
        s << "blend " << y << " " << y << " " << y % 3 << " " << y << " " << 45 << "\n";
    // Global opacities: 0 leaves the row as it is, 256 equals the plain
    // blend, and values above 256 wrap (A x g) mod 65536.
    const int globals[] = {0, 1, 64, 128, 200, 255, 256, 300, 1000, 65536 + 128};
    for (int y = 6; y < 16; y++)
        s << "global " << 2 * y << " " << y << " " << y % 2 << " " << y << " " << 46 << " "
          << globals[y - 6] << "\n";
    for (int y = 16; y < 22; y++)
        s << "copy " << y << " " << 31 - y << " " << (y % 2) * 7 << " " << y << " "
          << kCounts[y - 16] + 21 << "\n";
    // Short runs at even and odd starts.
    for (int y = 22; y < 28; y++)
        for (int k = 0; k < 2; k++)
        {
            const int count = kCounts[(y + k) % 6];
            s << "blend " << 3 * y % 40 << " " << y << " " << k * 24 + y % 2 << " " << y << " "
              << count << "\n";
        }
    // Layers: a copied band, blended over with a global opacity, then
    // with the source's own alpha, running across row ends.
    s << "copy 0 28 0 28 96\n";
    s << "global 5 1 3 28 90 77\n";
    s << "blend 17 9 30 29 100\n";
    return s.str();
}

std::string CoverageScene()
{
    std::ostringstream s;
    s << "image 48 32\n";
    const uint32_t colours[] = {0xFF102030, 0x80FF8000, 0x00FFFFFF, 0x01FFFFFF,
                                0xFFFFFFFF, 0xC000FF00, 0x7F0000FF, 0xFF000000};
    for (int y = 0; y < 8; y++)
        s << "cover " << y << " " << 3 * y << " " << y % 3 << " " << y << " " << 45 << " "
          << Hex(colours[y]) << "\n";
    for (int y = 8; y < 16; y++)
        s << "scalar " << y << " " << 2 * y << " " << y % 3 << " " << y << " " << 45 << " "
          << Hex(colours[y - 8]) << "\n";
    for (int y = 16; y < 28; y++)
        for (int k = 0; k < 2; k++)
        {
            const int count = kCounts[(y + k) % 6];
            s << (y < 22 ? "cover " : "scalar ") << y << " " << y << " " << k * 24 + y % 2 << " "
              << y << " " << count << " " << Hex(colours[(y + k) % 8]) << "\n";
        }
    // Glyph-like layers: an opaque fill, then coverage over it twice.
    s << "opaque 0 28 192 FFFFFFFF\n";
    s << "cover 0 5 0 28 192 FF202020\n";
    s << "cover 3 11 1 30 60 A0E00000\n";
    return s.str();
}

void ExpectSceneEqualsReference(const std::string& script, const std::string& name)
{
    std::error_code ec;
    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);

    std::unique_ptr<Scene> ours = RunScene(script);
    ASSERT_NE(ours, nullptr) << name << ": the script does not run";
    const PBufferWindow& bitmap = *ours->bitmap;
    const size_t count = size_t(bitmap.width) * size_t(bitmap.height);

    const std::string base = (folder / name).string();
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        base + ".txt", std::vector<unsigned char>(script.begin(), script.end())));
    ASSERT_TRUE(cantivo_test::WriteFileBytes(
        base + "-ours.bin", std::vector<unsigned char>(bitmap.pixels, bitmap.pixels + count * 4)));
    EXPECT_TRUE(WritePNG(bitmap, (base + "-ours.png").c_str()));
    const cantivo_test::ProcessResult run =
        cantivo_test::RunPython("RenderingKit/data/kernel_reference.py",
                                {base + ".txt", base + "-reference.bin", base + "-ours.bin", base});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const std::vector<unsigned char> want = cantivo_test::ReadFileBytes(base + "-reference.bin");
    ASSERT_EQ(want.size(), count * 4);
    int differing = 0;
    for (size_t i = 0; i < count; i++)
    {
        uint32_t o, w;
        std::memcpy(&o, bitmap.pixels + 4 * i, 4);
        std::memcpy(&w, want.data() + 4 * i, 4);
        if (o != w && differing++ < 5)
            ADD_FAILURE() << name << " pixel " << i % bitmap.width << "," << i / bitmap.width
                          << ": ours " << std::hex << o << ", reference " << w;
    }
    EXPECT_EQ(differing, 0) << name << ": see " << base << "-diff.png";

    // A script that silently ran nothing would match the reference too.
    size_t changed = 0;
    for (int y = 0; y < bitmap.height; y++)
        for (int x = 0; x < bitmap.width; x++)
            changed += bitmap.GetPixel(x, y) != Background(x, y);
    EXPECT_GT(changed, count / 3) << name;
}

} // namespace

TEST(KernelGolden, FillsEqualTheReference)
{
    ExpectSceneEqualsReference(FillScene(), "kernel-fills");
}

TEST(KernelGolden, BlendsAndCopiesEqualTheReference)
{
    ExpectSceneEqualsReference(BlendScene(), "kernel-blends");
}

TEST(KernelGolden, CoverageBlendsEqualTheReference)
{
    ExpectSceneEqualsReference(CoverageScene(), "kernel-coverage");
}
