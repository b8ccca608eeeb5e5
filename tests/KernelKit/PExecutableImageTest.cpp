/*
 * Checks how PExecutableImage loads shared libraries, looks up symbols and lets go of a library
 * again. System libraries serve for the successful loads, and small files in a temporary folder
 * for the refused ones. In every state without a loaded image, a symbol lookup must give null.
 */
#include "PExecutableImage.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "TestSupport.h"

using cantivo_test::TempDir;
using cantivo_test::WriteFileBytes;

namespace
{

using CosFunction = double (*)(double);

} // namespace

TEST(PExecutableImage, LoadsASystemLibraryAndFindsItsFunctions)
{
    // By name along the library path, and by full path.
    for (const char* path : {"libm.so.6", "/lib/x86_64-linux-gnu/libm.so.6"})
    {
        SCOPED_TRACE(path);
        struct stat st;
        // The full path exists only on some distributions, so it is left out where the file is
        // missing. The bare name has no such check and must load.
        if (path[0] == '/' && stat(path, &st) != 0)
            continue;
        PExecutableImage image;
        ASSERT_EQ(image.Load(path), 0);
        EXPECT_TRUE(image.IsLoaded());
        auto cosine = reinterpret_cast<CosFunction>(image.FindSymbol("cos"));
        ASSERT_NE(cosine, nullptr);
        // Calling the function shows that the address is really usable. It has to happen before
        // Unload, after which the pointer may dangle.
        EXPECT_EQ(cosine(0.0), 1.0);
        EXPECT_EQ(image.FindSymbol("no_such_function_in_libm"), nullptr);
        EXPECT_EQ(image.FindSymbol(nullptr), nullptr);
        image.Unload();
        EXPECT_FALSE(image.IsLoaded());
        EXPECT_EQ(image.FindSymbol("cos"), nullptr);
    }

    // The constructor that takes a path loads at once, with no call to Load.
    PExecutableImage constructed("libz.so.1");
    EXPECT_TRUE(constructed.IsLoaded());
    EXPECT_NE(constructed.FindSymbol("zlibVersion"), nullptr);
}

TEST(PExecutableImage, RefusesWhatIsNotALibrary)
{
    TempDir dir;
    const std::string text = dir / "notes.so";
    ASSERT_TRUE(WriteFileBytes(text, {'n', 'o', 't', ' ', 'E', 'L', 'F', '\n'}));
    // An ELF header alone, cut short, is no library either.
    const std::string truncated = dir / "cut.so";
    ASSERT_TRUE(WriteFileBytes(truncated, {0x7F, 'E', 'L', 'F', 2, 1, 1, 0}));

    struct Row
    {
        const char* what;
        std::string path;
    };
    const Row rows[] = {
        {"text file", text},    {"truncated ELF", truncated}, {"missing file", dir / "missing.so"},
        {"folder", dir.Path()}, {"empty path", ""},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.what);
        PExecutableImage image;
        // Load reports failure as -1 and must leave the object empty, whatever the kind of bad
        // path.
        EXPECT_EQ(image.Load(row.path.c_str()), -1);
        EXPECT_FALSE(image.IsLoaded());
        EXPECT_EQ(image.FindSymbol("cos"), nullptr);
    }

    // A null path must not hand out the program itself, whose symbols
    // dlopen(nullptr) would find.
    PExecutableImage image;
    // An image that never loaded anything must not fall back to searching the running program.
    EXPECT_EQ(image.FindSymbol("main"), nullptr);
    EXPECT_EQ(image.Load(nullptr), -1);
    EXPECT_FALSE(image.IsLoaded());

    // A failed load drops the image held before.
    ASSERT_EQ(image.Load("libm.so.6"), 0);
    EXPECT_EQ(image.Load(text.c_str()), -1);
    EXPECT_FALSE(image.IsLoaded());
    // libm does have cos, so a null here shows that lookups no longer reach the earlier library.
    EXPECT_EQ(image.FindSymbol("cos"), nullptr);
}
