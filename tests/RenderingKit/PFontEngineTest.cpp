// The font engine: built-in faces, face choice, font files and functions,
// fonts with their aliases and sharing, the held system fonts, units and
// standard heights, the fitting searches, cache resets, and what happens
// while the engine lock is reserved to another thread.
#include "PFontEngine.h"
#include "PBufferWindow.h"
#include "PFont.h"
#include "PGlyphCache.h"
#include "PText2.h"
#include "PThread.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::TempDir;

namespace
{

// Drives the engine through a fixture that takes an engine reference, registers the built-in faces
// and gives everything back afterwards. Faces come from embedded data, written to temporary files
// where a path is needed, or from Roboto files under this directory, which must be installed for
// the tests that use it. The fixture assigns no font functions, so a test that depends on "system"
// or "chord" sets them itself. Fonts a test obtains normally pass through Keep, which hands their
// references to TearDown. Expected values are mostly tables of rows, with a trace message that
// names the failing row.
const char* const kRobotoDir = "/usr/share/fonts/truetype/roboto/unhinted/";

// Writes the embedded face to a file of its own.
std::string WriteEmbeddedFace(const TempDir& dir, int index, const std::string& name)
{
    long size = 0;
    const unsigned char* data = PFontEngine::EmbeddedFaceData(index, &size);
    // The size was filled in by the call above, so the copy covers exactly the embedded bytes.
    std::vector<unsigned char> bytes(data, data + size);
    const std::string path = dir / name;
    // EXPECT is used because ASSERT returns without a value, which does not compile in a function
    // that returns a string.
    EXPECT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
    return path;
}

void CopyFile(const std::string& from, const std::string& to)
{
    // This overload throws when the source cannot be read, so an absent font file fails the test
    // here and not later with a puzzling lookup result.
    std::filesystem::copy_file(from, to, std::filesystem::copy_options::overwrite_existing);
}

// Gives the id of a thread that has already ended, for reserving a lock to somebody who is not the
// caller. The id may be reused by the system for a later thread, so a test should start no threads
// while it relies on it.
pthread_t SomeOtherThread()
{
    pthread_t other{};
    // The join has to come before the return: the lambda writes to a local variable by reference,
    // and the value is only ready once the thread has finished.
    std::thread([&] { other = PThread::FindCurrent(); }).join();
    return other;
}

// A fresh engine per test, with the built-in faces registered.
class FontEngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The reference comes before the request for the engine, because the engine exists only
        // while the reference count is above zero.
        PFontEngine::Acquire();
        engine = PFontEngine::Default();
        // A fatal failure in SetUp makes the test framework skip the test body, so no test runs on
        // an unusable engine.
        ASSERT_TRUE(engine->IsUsable());
        // A folder that does not exist adds no faces of its own, which leaves just the built-in
        // ones and makes the face counts in the tests predictable on any machine.
        engine->LoadAvailableFonts(PString("/nonexistent"));
    }
    void TearDown() override
    {
        // Fonts are released while the engine reference is still held. A font that was kept twice
        // is in the list twice and is released twice, once for each reference taken.
        for (PFont* font : held)
            font->Release();
        PFontEngine::Release();
    }
    // Keeps a font until the end of the test.
    PFont* Keep(PFont* font)
    {
        // Null is passed through but not stored, so the caller's own check can report it and
        // TearDown does not call Release on a null pointer. Keep adds no reference; it takes over
        // the one the caller received.
        if (font != nullptr)
            held.push_back(font);
        return font;
    }
    // Gives the FreeType face that the engine's own lookup chooses, or null if there is none, so a
    // test can compare it with the face inside a font.
    FT_FaceRec_* FaceOf(const char* family, PFontStyle style)
    {
        FaceInfo* info = engine->LookUpFace(family, style);
        return info != nullptr ? info->face : nullptr;
    }

    // Borrowed from the engine's reference count; it is valid between SetUp and TearDown and is
    // not deleted here.
    PFontEngine* engine = nullptr;
    // One entry per reference, not per distinct font.
    std::vector<PFont*> held;
};

// A plain TEST without the fixture, since it must begin with no engine at all. That also makes it
// depend on other tests in the process returning their engine references.
TEST(FontEngineLifetime, UnitWithoutEngineAndAcquireRelease)
{
    ASSERT_EQ(PFontEngine::DefaultIfExists(), nullptr);
    // With no engine there is neither a delta nor a scale, so one unit is the base size of 12.
    EXPECT_EQ(PFontEngine::Unit(1), 12);
    EXPECT_EQ(PFontEngine::Unit(0.66f), 8); // floor(7.92 + 0.5)
    EXPECT_EQ(PFontEngine::UnitMultiplier(), 1.0f);
    // An unmatched release neither crashes nor makes the count negative.
    PFontEngine::Release();
    EXPECT_EQ(PFontEngine::pfontengine_reference_count.load(), 0);

    PFontEngine::Acquire();
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::DefaultIfExists();
    ASSERT_NE(engine, nullptr);
    // Two references were taken, so this release leaves one and the same engine must still be
    // there. The next release brings the count to zero and the engine goes.
    PFontEngine::Release();
    EXPECT_EQ(PFontEngine::DefaultIfExists(), engine);
    PFontEngine::Release();
    EXPECT_EQ(PFontEngine::DefaultIfExists(), nullptr);
}

// The order matters beyond this test: others pick embedded faces by number, with 0 as Roboto
// Regular, 4 as Roboto Medium and 8 as Rud Ezuve.
TEST_F(FontEngineTest, BuiltInFacesInTableOrder)
{
    struct Row
    {
        const char* family;
        const char* styleName;
        PFontStyle style;
    };
    // Styles are bit sets: 0x1 is bold, 0x2 italic, 0x100 medium and 0x200 light, so Medium Italic
    // is 0x100 + 0x2 = 0x102.
    const Row rows[] = {
        {"Roboto", "Regular", 0},    {"Roboto", "Italic", 0x2},
        {"Roboto", "Bold", 0x1},     {"Roboto", "Bold Italic", 0x3},
        {"Roboto", "Medium", 0x100}, {"Roboto", "Medium Italic", 0x102},
        {"Roboto", "Light", 0x200},  {"Roboto", "Light Italic", 0x202},
        {"Rud Ezuve", "Regular", 0},
    };
    ASSERT_EQ(engine->CountFaces(), 9);
    for (int i = 0; i < 9; i++)
    {
        SCOPED_TRACE(i);
        FaceInfo* info = engine->FaceAt(i);
        EXPECT_EQ(info->family, rows[i].family);
        EXPECT_EQ(info->styleName, rows[i].styleName);
        EXPECT_EQ(info->style, rows[i].style);
        // Built-in faces have an empty path, while a face loaded from a file records that file's
        // name.
        EXPECT_EQ(info->path, "");
        // The lookup by FreeType face must lead back to the same entry, not merely to one with
        // equal values.
        EXPECT_EQ(engine->LookUpFace(info->face), info);
    }
    // Registration runs once; the symbols face is never in the list.
    engine->LoadAvailableFonts(PString("/tmp"));
    EXPECT_EQ(engine->CountFaces(), 9);
}

// The embedded bytes are written out so that fc-scan, a separate program, can read the family name
// independently of the engine. The program must be installed.
TEST_F(FontEngineTest, BuiltCopiesCarryTheirFamilyNames)
{
    TempDir dir;
    const std::string regular = WriteEmbeddedFace(dir, 0, "regular.ttf");
    const std::string medium = WriteEmbeddedFace(dir, 4, "medium.ttf");
    const std::string display = WriteEmbeddedFace(dir, 8, "display.ttf");
    for (const auto& [path, family] : {std::pair{regular, "Roboto"}, std::pair{medium, "Roboto"},
                                       std::pair{display, "Rud Ezuve"}})
    {
        SCOPED_TRACE(path);
        // The format asks for the first family name alone and adds no line break, so the output
        // can be compared with the plain name.
        const auto result = cantivo_test::RunProgram("fc-scan", {"--format", "%{family[0]}", path});
        ASSERT_EQ(result.exitCode, 0) << result.output;
        EXPECT_EQ(result.output, family);
    }
}

TEST_F(FontEngineTest, SymbolsFaceCoversMusicArrowsMediaAndDingbats)
{
    TempDir dir;
    // This face is reached by its own index because it is not among the registered faces that
    // FaceAt can return.
    const std::string symbols = WriteEmbeddedFace(dir, PFontEngine::kSymbolsFaceIndex, "s.ttf");
    std::vector<std::string> args{"coverage", symbols};
    const char* codePoints[] = {
        "41",   "e9",                                           // Latin
        "2669", "266a", "266b", "266c", "266d", "266e", "266f", // music signs
        "2190", "2191", "2192", "21e7",                         // arrows
        "23ef", "23f5", "23f8", "23f9", "23fa",                 // media control
        "2460", "2473", "2776",                                 // enclosed numbers
        "25a0", "25b6", "25cf",                                 // geometric shapes
        "2605", "2714", "2716", "2764",                         // symbols, dingbats
    };
    for (const char* cp : codePoints)
        args.push_back(cp);
    const auto result = cantivo_test::RunPython("RenderingKit/data/freetype_reference.py", args);
    ASSERT_EQ(result.exitCode, 0) << result.output;
    // Each output line holds a code point, a space and a glyph number, and glyph 0 means that the
    // font has no glyph. The part from the space on is compared, so "2669 0" yields " 0" and
    // fails, while a number such as 10 does not match.
    for (const std::string& line : cantivo_test::SplitLines(result.output))
        EXPECT_NE(line.substr(line.find(' ')), " 0") << "no glyph for U+" << line;
}

TEST_F(FontEngineTest, LookUpFaceWalksItsFallbacks)
{
    TempDir dir;
    // A family whose only face is bold: reached through "any style".
    CopyFile(std::string(kRobotoDir) + "RobotoCondensed-Bold.ttf", dir / "cond-bold.ttf");
    // The assertion stops the test early, because the "any style" row below needs this family to
    // be registered.
    ASSERT_NE(engine->LoadSingleFont(PString((dir / "cond-bold.ttf").c_str())), nullptr);
    // Both functions are assigned before the lookups: unknown families fall back to the face of
    // "system", and the function names themselves are looked up as if they were families.
    engine->AssignFontForFunction("system", PString("Roboto"));
    engine->AssignFontForFunction("chord", PString("Rud Ezuve"));

    struct Row
    {
        const char* family;
        PFontStyle style;
        const char* wantFamily;
        PFontStyle wantStyle;
    };
    // Rows go from an exact match to ever weaker ones. For example 0x402 is thin plus italic: thin
    // becomes light and italic is kept, which gives 0x202. An unknown family still carries its
    // style along, so "NoSuchFamily" with 0x202 ends at Roboto Light Italic and not at the regular
    // face.
    const Row rows[] = {
        {"Roboto", 0x102, "Roboto", 0x102},                 // exact
        {"Roboto", 0x24, "Roboto", 0},                      // shaping bits dropped
        {"Roboto", 0x21, "Roboto", 0x1},                    // bold, condensed dropped
        {"Roboto", 0x80, "Roboto", 0x1},                    // black becomes bold
        {"Roboto", 0x82, "Roboto", 0x3},                    // black italic, italic kept
        {"Roboto", 0x400, "Roboto", 0x200},                 // thin becomes light
        {"Roboto", 0x402, "Roboto", 0x202},                 // thin italic
        {"Roboto", 0x1000, "Roboto", 0},                    // meaningless bit: style 0
        {"Roboto", 0x301, "Roboto", 0},                     // bold light: regular
        {"Rud Ezuve", 0x1, "Rud Ezuve", 0},                 // bold, italic kept: regular
        {"Rud Ezuve", 0x80, "Rud Ezuve", 0},                // black without bold face
        {"Rud Ezuve", 0x200, "Rud Ezuve", 0},               // light
        {"Rud Ezuve", 0x100, "Rud Ezuve", 0},               // medium
        {"Rud Ezuve", 0x2, "Rud Ezuve", 0},                 // italic missing
        {"Roboto Condensed", 0x2, "Roboto Condensed", 0x1}, // any style
        {"NoSuchFamily", 0x1, "Roboto", 0x1},               // the system function's face
        {"NoSuchFamily", 0x202, "Roboto", 0x202},
        {"chord", 0x1, "Rud Ezuve", 0}, // function name first
        {"system", 0x3, "Roboto", 0x3},
        {nullptr, 0, "Roboto", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message()
                     << (row.family ? row.family : "(null)") << " 0x" << std::hex << row.style);
        FaceInfo* info = engine->LookUpFace(row.family, row.style);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->family, row.wantFamily);
        EXPECT_EQ(info->style, row.wantStyle);
    }
}

TEST_F(FontEngineTest, LookUpFaceWithoutSystemFunctionGivesTheFirstFace)
{
    // With no "system" function to fall back on, the result is the first registered face, which is
    // regular even though bold was asked for.
    EXPECT_EQ(engine->LookUpFace("NoSuchFamily", 0x1), engine->FaceAt(0));
    // The chord name has three stages: null with nothing assigned, the family of "system" while
    // only that is set, and its own family once "chord" is assigned.
    EXPECT_EQ(engine->GetChordFontName(), nullptr);
    engine->AssignFontForFunction("system", PString("Roboto"));
    EXPECT_STREQ(engine->GetChordFontName(), "Roboto");
    engine->AssignFontForFunction("chord", PString("Rud Ezuve"));
    EXPECT_STREQ(engine->GetChordFontName(), "Rud Ezuve");
}

TEST_F(FontEngineTest, LoadSingleFontStylesFromFlagsAndWords)
{
    struct Row
    {
        const char* file;
        const char* family;
        PFontStyle style;
    };
    // Bits add up from several sources: Black Italic is bold 0x1, italic 0x2 and black 0x80,
    // together 0x83. The condensed files form a family of their own, so their style does not
    // contain the condensed bit 0x20.
    const Row rows[] = {
        {"RobotoTTF/Roboto-Black.ttf", "Roboto", 0x81}, // bold flag + "Black"
        {"RobotoTTF/Roboto-BlackItalic.ttf", "Roboto", 0x83},
        {"RobotoTTF/Roboto-Thin.ttf", "Roboto", 0x400},
        {"RobotoTTF/Roboto-Medium.ttf", "Roboto", 0x100},
        {"RobotoCondensed-Bold.ttf", "Roboto Condensed", 0x1},
        {"RobotoCondensed-LightItalic.ttf", "Roboto Condensed", 0x202},
        {"RobotoCondensed-Regular.ttf", "Roboto Condensed", 0},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.file);
        const PString path((std::string(kRobotoDir) + row.file).c_str());
        FaceInfo* info = engine->LoadSingleFont(path);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->family, row.family);
        EXPECT_EQ(info->style, row.style);
        EXPECT_EQ(info->path, path);
        // A newly loaded face is appended, so it must be the last in the list and the numbers of
        // earlier faces stay as they were.
        EXPECT_EQ(engine->FaceAt(engine->CountFaces() - 1), info);
    }
}

TEST_F(FontEngineTest, BadFontFilesAreRefused)
{
    TempDir dir;
    long size = 0;
    const unsigned char* regular = PFontEngine::EmbeddedFaceData(0, &size);
    // Ensures that the pieces cut from the font below are real truncations and that the reads stay
    // inside the data.
    ASSERT_GT(size, 4096);
    cantivo_test::WriteFileBytes(dir / "empty.ttf", {});
    cantivo_test::WriteFileBytes(dir / "text.ttf",
                                 {'n', 'o', 't', ' ', 'a', ' ', 'f', 'o', 'n', 't'});
    // Twelve bytes are the genuine start of a font with none of its table data behind it.
    cantivo_test::WriteFileBytes(dir / "header.ttf",
                                 std::vector<unsigned char>(regular, regular + 12));
    cantivo_test::WriteFileBytes(dir / "half.ttf",
                                 std::vector<unsigned char>(regular, regular + size / 2));
    // A folder with a font's extension: the name looks right but there is no file to read.
    std::filesystem::create_directory(dir / "folder.ttf");
    for (const char* name : {"empty.ttf", "text.ttf", "header.ttf", "folder.ttf", "missing.ttf"})
    {
        SCOPED_TRACE(name);
        EXPECT_EQ(engine->LoadSingleFont(PString((dir / name).c_str())), nullptr);
    }
    EXPECT_EQ(engine->LoadSingleFont(PString("")), nullptr);
    // Half a font may open (FreeType reads tables lazily): then it must
    // measure and draw without harm.
    if (FaceInfo* half = engine->LoadSingleFont(PString((dir / "half.ttf").c_str())))
    {
        // Built directly from the face and not through GetFont, so the test owns this one
        // reference and releases it at the end of the block.
        PFont* font = new PFont("half", 0, 14, 0, 0, half->face, engine->EffectiveSizeDelta());
        // Starting at -1 lets the check below prove that the call wrote a result, even if that
        // result is zero.
        int width = -1;
        int height = -1;
        engine->GetTextExtents("Hello, World \xE2\x99\xAD", 17, font, &width, &height);
        EXPECT_GE(width, 0);
        PBufferWindow bitmap(PRect(0, 0, 200, 40), 4);
        // Drawing is done with the engine lock held by the caller; the lock lasts until the end of
        // this block.
        AutoLock lock(engine->EngineLock());
        engine->RenderTextUsingFont("Hello, World", 12, font, width, height, 0xFF000000, &bitmap, 2,
                                    2);
        font->Release();
    }
    // Nine built-in faces plus at most the half font. A refused file that still left an entry
    // would push the count above ten.
    EXPECT_LE(engine->CountFaces(), 10);
}

// Follows one function entry through a family, a file, a wildcard, names that do not load and a
// family again, watching the face count to tell new registrations from reused ones.
TEST_F(FontEngineTest, AssignFontForFunctionWithFamiliesFilesAndWildcards)
{
    TempDir dir;
    CopyFile(std::string(kRobotoDir) + "RobotoCondensed-Bold.ttf", dir / "b.ttf");
    CopyFile(std::string(kRobotoDir) + "RobotoCondensed-Regular.ttf", dir / "a.ttf");
    CopyFile(std::string(kRobotoDir) + "RobotoTTF/Roboto-Thin.ttf", dir / "c.TTF");
    // This file matches "*.ttf" but is a single byte, so the wildcard has to step over a match
    // that does not load.
    cantivo_test::WriteFileBytes(dir / "d.ttf", {'x'});
    const int builtIn = engine->CountFaces();

    engine->AssignFontForFunction("system", PString("Roboto"));
    FontByFunction* system = engine->FindFunction("system");
    ASSERT_NE(system, nullptr);
    EXPECT_EQ(system->family, "Roboto");
    EXPECT_EQ(system->path, "");

    // A file: registered, its family resolved.
    const PString bold((dir / "b.ttf").c_str());
    engine->AssignFontForFunction("chord", bold);
    // The pointer is kept for the rest of the test, which relies on later assignments updating
    // this entry in place and not replacing it.
    FontByFunction* chord = engine->FindFunction("chord");
    ASSERT_NE(chord, nullptr);
    EXPECT_EQ(chord->family, "Roboto Condensed");
    EXPECT_EQ(chord->path, bold);
    EXPECT_EQ(engine->CountFaces(), builtIn + 1);
    // The same file name again is found among the registered faces.
    engine->AssignFontForFunction("chord", bold);
    EXPECT_EQ(engine->CountFaces(), builtIn + 1);

    // A wildcard registers every match (byte order of names: a, b, d; c.TTF
    // does not match "*.ttf"); the first that loaded names the family.
    const PString wildcard((dir / "*.ttf").c_str());
    engine->AssignFontForFunction("chord", wildcard);
    EXPECT_EQ(chord->family, "Roboto Condensed");
    EXPECT_EQ(chord->path, wildcard);
    // Only a.ttf is new: b.ttf was registered above, d.ttf does not load and c.TTF is not matched.
    // That makes two more than the built-in faces.
    EXPECT_EQ(engine->CountFaces(), builtIn + 2);
    // Assigning it again opens nothing new.
    engine->AssignFontForFunction("chord", wildcard);
    EXPECT_EQ(engine->CountFaces(), builtIn + 2);

    // Files that do not load leave the family of "system".
    for (const std::string& bad :
         {dir / "d.ttf", dir / "missing.otf", std::string("Bare.TTF"), dir / "nothing*.ttf"})
    {
        SCOPED_TRACE(bad);
        engine->AssignFontForFunction("chord", PString(bad.c_str()));
        EXPECT_EQ(chord->family, "Roboto");
        // The requested name is recorded even though nothing was loaded from it, while the family
        // falls back to that of "system".
        EXPECT_EQ(chord->path, bad.c_str());
    }
    // A family name clears the path.
    engine->AssignFontForFunction("chord", PString("Rud Ezuve"));
    EXPECT_EQ(chord->family, "Rud Ezuve");
    EXPECT_EQ(chord->path, "");
}

TEST_F(FontEngineTest, WildcardsAreMatchedWithoutAShell)
{
    TempDir dir;
    CopyFile(std::string(kRobotoDir) + "RobotoCondensed-Regular.ttf", dir / "x.ttf");
    const std::string marker = dir / "marker";
    // The name contains a command substitution and a command after a semicolon. If a shell
    // expanded the pattern, either could create the marker file, whose absence is checked below.
    const std::string pattern = dir / ("$(touch " + marker + ")*;touch " + marker + ";*.ttf");
    engine->AssignFontForFunction("chord", PString(pattern.c_str()));
    EXPECT_FALSE(std::filesystem::exists(marker));
    // Bracket and question-mark patterns match in process.
    EXPECT_NE(engine->LoadFontsFromFolder(PString(dir.Path().c_str()), PString("[wx].tt?")),
              nullptr);
    EXPECT_EQ(engine->LoadFontsFromFolder(PString(dir.Path().c_str()), PString("y*")), nullptr);
}

TEST_F(FontEngineTest, ManyWildcardMatchesOfMixedFiles)
{
    TempDir dir;
    long size = 0;
    const unsigned char* regular = PFontEngine::EmbeddedFaceData(0, &size);
    for (int i = 0; i < 40; i++)
    {
        // Counting from 100 keeps the numbers at three digits, so byte order and numeric order of
        // the names agree, from f100 to f139.
        const std::string name = dir / ("f" + std::to_string(100 + i) + ".ttf");
        // Four kinds take turns: empty, 300 equal bytes, a font cut after 64 bytes and a complete
        // font. Forty files therefore hold ten that load, at i = 3, 7 and so on up to 39.
        switch (i % 4)
        {
        case 0:
            cantivo_test::WriteFileBytes(name, {});
            break;
        case 1:
            cantivo_test::WriteFileBytes(name, std::vector<unsigned char>(300, 0xAB));
            break;
        case 2:
            cantivo_test::WriteFileBytes(name, std::vector<unsigned char>(regular, regular + 64));
            break;
        default:
            cantivo_test::WriteFileBytes(name, std::vector<unsigned char>(regular, regular + size));
            break;
        }
    }
    const int before = engine->CountFaces();
    FaceInfo* first = engine->LoadFontsFromFolder(PString(dir.Path().c_str()), PString("*"));
    ASSERT_NE(first, nullptr);
    // The first complete font is at i = 3, so the result must be f103.ttf although three files
    // that do not load come before it.
    EXPECT_EQ(first->path, (dir / "f103.ttf").c_str());
    EXPECT_EQ(engine->CountFaces(), before + 10);
    // The second pass finds the ten fonts already registered and must not add them again.
    engine->LoadFontsFromFolder(PString(dir.Path().c_str()), PString("*"));
    EXPECT_EQ(engine->CountFaces(), before + 10);
}

// An alias can fix the size, choose another face or do neither. The caller asks for italic at size
// 14 throughout, so whatever differs from that comes from the alias.
TEST_F(FontEngineTest, GetFontAliasesAtScalesOneAndTwo)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    struct Row
    {
        const char* name;
        float size; // at scale 1; 0 = the caller's size
        // Bits the alias adds when the face is looked up.
        PFontStyle faceStyle;
        // Bits the alias leaves visible in the font's own style. Only "systemnonaa" does so;
        // "systembold" picks a bold face but its font does not report bold.
        PFontStyle fontStyle;
    };
    const Row rows[] = {
        {"system-6", 6, 0, 0},          {"system-1", 11, 0, 0},    {"system+0", 12, 0, 0},
        {"system+4", 16, 0, 0},         {"system+8", 20, 0, 0},    {"system+10", 22, 0, 0},
        {"system+12", 24, 0, 0},        {"system+16", 28, 0, 0},   {"system+20", 32, 0, 0},
        {"system+24", 36, 0, 0},        {"system+36", 48, 0, 0},   {"systemcond", 0, 0x20, 0},
        {"systemnonaa", 0, 0x10, 0x10}, {"systembold", 0, 0x1, 0}, {"systemmedium", 0, 0x100, 0},
        {"systemfixed", 0, 0, 0},       {"system", 0, 0, 0},
    };
    for (int scale : {1, 2})
    {
        engine->SetSystemFontDeltaSize(0, scale);
        for (const Row& row : rows)
        {
            SCOPED_TRACE(testing::Message() << row.name << " at scale " << scale);
            PFont* font = Keep(engine->GetFont(row.name, 0x2, 14, 0));
            ASSERT_NE(font, nullptr);
            // Sizes fixed by an alias grow with the scale, so "system+4" is 16 at scale 1 and 32
            // at scale 2. The caller's 14 is used as it is.
            const float size = row.size != 0 ? row.size * scale : 14;
            EXPECT_EQ(font->Family(), row.name);
            EXPECT_EQ(font->Size(), size);
            EXPECT_EQ(font->Style(), 0x2 | row.fontStyle);
            // Condensed narrows the width to three quarters, rounded: 0.75 * 14 + 0.5 = 11. A
            // width of 0 stands for no narrowing.
            EXPECT_EQ(font->Width(), row.faceStyle & 0x20 ? std::floor(0.75f * size + 0.5f) : 0);
            EXPECT_EQ(font->Face(), FaceOf("Roboto", 0x2 | row.faceStyle));
            // At scale 2 the base size is 24, which is 12 more than the unscaled 12.
            EXPECT_EQ(font->EngineSizeDelta(), scale == 1 ? 0 : 12);
        }
    }
    // Half width from the caller's style; a null family is "system".
    PFont* half = Keep(engine->GetFont(nullptr, 0x40, 21, 90));
    EXPECT_EQ(half->Family(), "system");
    EXPECT_EQ(half->Width(), 11);
    EXPECT_EQ(half->Rotation(), 90);
}

TEST_F(FontEngineTest, GetFontSharesByExactValuesAndStamp)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* bold = Keep(engine->GetFont("systembold", 0, 0, 0));
    PFont* again = Keep(engine->GetFont("systembold", 0, 0, 0));
    EXPECT_EQ(bold, again);
    // Both calls returned one object, and each gave the caller a reference of its own.
    EXPECT_EQ(bold->ReferenceCount(), 2);
    EXPECT_EQ(bold->Size(), 12);
    // Another alias of the same face, style, rotation or size is another font.
    EXPECT_NE(Keep(engine->GetFont("system", 0x1, 0, 0)), bold);
    EXPECT_NE(Keep(engine->GetFont("systembold", 0, 0, 90)), bold);
    EXPECT_NE(Keep(engine->GetFont("systembold", 0, 13, 0)), bold);
    // Size 0 and a size that is not a number both mean the default size.
    EXPECT_EQ(Keep(engine->GetFont("systembold", 0, NAN, 0)), bold);
    // A new effective delta: a new font.
    engine->SetSystemFontDeltaSize(3, 1);
    PFont* bigger = Keep(engine->GetFont("systembold", 0, 0, 0));
    EXPECT_NE(bigger, bold);
    EXPECT_EQ(bigger->Size(), 15);
    // The last release takes a font out of the collection.
    const int count = engine->CountFontsInCollection();
    // Not passed to Keep, because the test has to drop the last reference itself to see the
    // collection shrink. Size 33 is used nowhere else in this test, so the request adds a new
    // font.
    PFont* lone = engine->GetFont("Rud Ezuve", 0, 33, 0);
    EXPECT_EQ(engine->CountFontsInCollection(), count + 1);
    lone->Release();
    EXPECT_EQ(engine->CountFontsInCollection(), count);
}

// A request by height is stored as a negative size, which measures ascent plus descent and not the
// nominal font size.
TEST_F(FontEngineTest, NegativeSizeIsARealPixelHeight)
{
    for (int h : {9, 20, 57})
    {
        SCOPED_TRACE(h);
        PFont* font = Keep(engine->GetFontForHeight(h, "Roboto", 0));
        EXPECT_EQ(font->Size(), -h);
        int ascent = 0;
        int descent = 0;
        int gap = 0;
        engine->GetHeightInfo(font, &ascent, &descent, &gap);
        // FreeType rounds ascender and descender each to whole pixels.
        EXPECT_NEAR(ascent + descent, h, 1);
        EXPECT_GE(gap, 0);
    }
}

TEST_F(FontEngineTest, SixHeldFonts)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    for (int delta : {0, 3})
    {
        SCOPED_TRACE(delta);
        engine->SetSystemFontDeltaSize(delta, 1);
        const float button = engine->GetStandardButtonHeight();
        // The header and title fonts are sized by pixel height: four less than the button height,
        // cut to a whole number, with the minus sign that marks a real height.
        const float header = -static_cast<float>(static_cast<int>(button - 4));
        struct Row
        {
            // The lambdas capture nothing, so they convert to plain function pointers and six
            // different getters fit in one table.
            PFont* (*getter)(PFontEngine*);
            const char* family;
            PFontStyle style;
            float size;
        };
        // Small info text is 0.86 of the system size, cut to a whole number: 12 gives 10.32 and so
        // 10, 15 gives 12.9 and so 12.
        const Row rows[] = {
            {[](PFontEngine* e) { return e->GetSystemFont(); }, "system", 0, 12.0f + delta},
            {[](PFontEngine* e) { return e->GetSystemBoldFont(); }, "systembold", 0, 12.0f + delta},
            {[](PFontEngine* e) { return e->GetSystemMediumFont(); }, "systemmedium", 0,
             12.0f + delta},
            {[](PFontEngine* e) { return e->GetSystemHeaderFont(); }, "system", 0, header},
            {[](PFontEngine* e) { return e->GetSystemTitleFont(); }, "system", 0x100, header},
            {[](PFontEngine* e) { return e->GetSystemSmallInfoFont(); }, "system", 0,
             std::trunc((12.0f + delta) * 0.86f)},
        };
        for (const Row& row : rows)
        {
            // Two calls in a row must return the same held font. In the second round the delta
            // differs, and the size and stamp checks would catch a font left over from the first.
            PFont* first = Keep(row.getter(engine));
            PFont* second = Keep(row.getter(engine));
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first, second);
            EXPECT_EQ(first->Family(), row.family);
            EXPECT_EQ(first->Style(), row.style);
            EXPECT_EQ(first->Size(), row.size);
            EXPECT_EQ(first->EngineSizeDelta(), delta);
        }
    }
}

TEST_F(FontEngineTest, UnitsDeltasAndScales)
{
    EXPECT_EQ(PFontEngine::Unit(1), 12);
    engine->SetSystemFontDeltaSize(3, 1);
    EXPECT_EQ(PFontEngine::Unit(1), 15);
    EXPECT_EQ(PFontEngine::Unit(2), 30);
    // The multiplier is the current unit over the base unit: 15 / 12 = 1.25.
    EXPECT_EQ(PFontEngine::UnitMultiplier(), 1.25f);
    EXPECT_EQ(engine->GetSystemFontHeight(), 15);
    engine->SetSystemFontDeltaSize(-100, 0); // neither applies
    EXPECT_EQ(engine->EffectiveSizeDelta(), 3);
    engine->SetSystemFontDeltaSize(0, 2);
    // The effective delta is the scaled base size less 12: 12 * 2 - 12 = 12, and at scale 3 below
    // it is 24.
    EXPECT_EQ(engine->EffectiveSizeDelta(), 12);
    EXPECT_EQ(PFontEngine::Unit(1), 24);
    PFont* font = Keep(engine->GetFont("system+4", 0, 0, 0));
    EXPECT_EQ(font->Size(), 32);
    engine->SetRetinaScale(1);
    EXPECT_EQ(engine->EffectiveSizeDelta(), 0);
    engine->SetRetinaScale(3);
    EXPECT_EQ(engine->EffectiveSizeDelta(), 24);
    engine->SetRetinaScale(0); // no meaning: scale 1
    EXPECT_EQ(engine->RetinaScale(), 1);
    EXPECT_EQ(engine->EffectiveSizeDelta(), 0);
    // Extreme deltas stay defined.
    engine->SetSystemFontDeltaSize(2000000000, 2000000000);
    EXPECT_GT(engine->EffectiveSizeDelta(), 0);
    engine->SetSystemFontDeltaSize(0, 1);

    struct Row
    {
        int scale;
        int width;
        int delta;
    };
    // Widths sit on both sides of each limit: above 3500 gives 6, above 2400 gives 3, otherwise 0.
    // At scale 2 a width of 5000 leaves just the 12 that the scale itself brings.
    const Row rows[] = {{1, 3501, 6}, {1, 3500, 3}, {1, 2401, 3}, {1, 2400, 0}, {2, 5000, 12}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.width);
        // Sets the delta back to 0 for each row, so no row starts from the result of the one
        // before.
        engine->SetSystemFontDeltaSize(0, row.scale);
        engine->SetDefaultFontSize(row.width);
        EXPECT_EQ(engine->EffectiveSizeDelta(), row.delta);
    }
}

TEST_F(FontEngineTest, StandardHeights)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* font = Keep(engine->GetFont("Roboto", 0, 20, 0));
    int ascent = 0;
    int minusDescent = 0;
    int gap = 0;
    const int h = font->GetHeight(&ascent, &minusDescent, &gap);
    ASSERT_GT(h, 20);
    float offset = -1;
    const float button = engine->GetStandardButtonHeight(&offset, font);
    // A button is the font height plus 35 percent, rounded down. A height of 24 would give 24 +
    // floor(8.4) = 32.
    EXPECT_EQ(button, h + std::floor(0.35f * h));
    // The text is centred in the button. The descent arrives negated, so subtracting it adds its
    // size: ascent 19 and -5 in a button of 32 leave 8, and half of that, 4, is the offset.
    EXPECT_EQ(offset, std::floor((button - (ascent - minusDescent)) * 0.5f));
    engine->SetStandardButtonSizeDelta(4);
    // For a font passed in, the new delta shows at once, unlike the system font's height further
    // down.
    EXPECT_EQ(engine->GetStandardButtonHeight(nullptr, font), button + 4);

    int width = 0;
    int lineHeight = 0;
    engine->GetTextExtents("TgMj", 4, font, &width, &lineHeight);
    EXPECT_EQ(engine->GetStandardStringHeight(font), lineHeight + 1);
    EXPECT_EQ(engine->GetStandardStringHeightWithLeading(font), lineHeight + 1 + gap);

    // The system font's values are cached until a reset.
    const float systemButton = engine->GetStandardButtonHeight();
    EXPECT_EQ(engine->GetStandardIconHeight(), std::floor(1.5f * systemButton));
    engine->SetStandardButtonSizeDelta(0);
    EXPECT_EQ(engine->GetStandardButtonHeight(), systemButton);
    // The scale is already 1 and -100 leaves the delta alone, so only the caches change. The
    // height is then computed anew without the 4 extra pixels.
    engine->ResetAndClearCaches(1, -100);
    EXPECT_EQ(engine->GetStandardButtonHeight(), systemButton - 4);
}

TEST_F(FontEngineTest, FittingACString)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    const char* text = "Fitting text";
    struct Row
    {
        int width;
        int height;
    };
    // The boxes vary in which side limits the text, and the last is too small for any size.
    const Row rows[] = {{200, 30}, {60, 40}, {300, 10}, {30, 200}, {1, 1}};
    for (const Row& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.width << " x " << row.height);
        PFont* font =
            Keep(engine->GetFontForWidthAndHeight(text, row.width, row.height, "Roboto", 0));
        ASSERT_NE(font, nullptr);
        int w = 0;
        int h = 0;
        engine->GetTextExtents(text, 12, font, &w, &h);
        // Size 1 is the smallest the search gives, and there the text may still stick out of the
        // box.
        if (font->Size() > 1)
        {
            EXPECT_LE(w, row.width);
            EXPECT_LE(h, row.height);
        }
        PFont* larger = Keep(engine->GetFont("Roboto", 0, font->Size() + 1, 0));
        engine->GetTextExtents(text, 12, larger, &w, &h);
        // One size up must overflow the box or touch one of its sides, which shows that the search
        // did not stop too early. Touching is accepted because a text that exactly fills one side
        // also ends the search.
        EXPECT_TRUE(w > row.width || h > row.height || w == row.width || h == row.height);
    }
    // A huge box stops at the search's bound.
    PFont* huge = Keep(engine->GetFontForWidthAndHeight("x", 1 << 30, 1 << 30, "Roboto", 0));
    EXPECT_LE(huge->Size(), 1000);
}

TEST_F(FontEngineTest, FittingATextObject)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* start = Keep(engine->GetFont("Roboto", 0, 14, 0));
    // A local object, so it is destroyed at the end of the test body, before TearDown releases the
    // fonts it was using.
    PText2 text("Fit me", start, 0xFF000000);
    int w0 = 0;
    int h0 = 0;
    text.GetExtents(&w0, &h0);
    ASSERT_GT(w0, 0);
    // Fits exactly: the starting font.
    EXPECT_EQ(Keep(engine->GetFontForWidthAndHeight(&text, w0, h0)), start);
    // Room to grow: a larger font that still fits.
    PFont* grown = Keep(engine->GetFontForWidthAndHeight(&text, 3 * w0, 3 * h0));
    EXPECT_GT(grown->Size(), 14);
    // The search works on the text object itself and leaves the chosen font set in it, so the next
    // search begins from the grown font.
    EXPECT_EQ(text.Font(), grown);
    int w = 0;
    int h = 0;
    text.GetExtents(&w, &h);
    EXPECT_LT(w, 3 * w0);
    EXPECT_LT(h, 3 * h0);
    // Too small a box: shrinks until it fits or the size reaches its bound.
    PFont* shrunk = Keep(engine->GetFontForWidthAndHeight(&text, 10, 5));
    EXPECT_LE(shrunk->Size(), 4);
    EXPECT_EQ(shrunk->Family(), "Roboto");
}

TEST_F(FontEngineTest, ResetAndClearCachesRescalesFontsAndHeldStamps)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* font = Keep(engine->GetFont("Roboto", 0, 14, 0));
    PFont* system = Keep(engine->GetSystemFont());
    engine->ResetAndClearCaches(2, 0);
    EXPECT_EQ(engine->RetinaScale(), 2);
    EXPECT_EQ(engine->EffectiveSizeDelta(), 12);
    // The font the caller already holds is changed in place, from 14 to 28, and not replaced.
    EXPECT_EQ(font->Size(), 28);
    // The held system font is replaced because its stamp no longer matches the effective delta.
    // The old one is kept alive, so its address cannot be reused and a different pointer proves a
    // different font.
    PFont* newSystem = Keep(engine->GetSystemFont());
    EXPECT_NE(newSystem, system);
    EXPECT_EQ(newSystem->Size(), 24);
    // A scale of 0 keeps the current scale and rescales nothing.
    engine->ResetAndClearCaches(0, -100);
    EXPECT_EQ(engine->RetinaScale(), 2);
    EXPECT_EQ(font->Size(), 28);
}

TEST_F(FontEngineTest, FontsSharedAcrossThreads)
{
    // Threads take and drop the same fonts while others measure and draw:
    // a font whose last reference goes must never be handed out again.
    engine->AssignFontForFunction("system", PString("Roboto"));
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; t++)
    {
        threads.emplace_back(
            [this, t]
            {
                // Every thread draws into a bitmap of its own, so the threads share only the
                // engine and its fonts.
                PBufferWindow bitmap(PRect(0, 0, 60, 20), 4);
                for (int i = 0; i < 400; i++)
                {
                    // Two names and sizes 10 to 13 keep the choice small, so threads meet on the
                    // same fonts. Threads 0 and 2 both use "Roboto" at 10 and 12, while 1 and 3
                    // use it at 11 and 13.
                    PFont* font = engine->GetFont(i % 2 ? "systembold" : "Roboto", 0,
                                                  static_cast<float>(10 + (i + t) % 4), 0);
                    // In a lambda a failed ASSERT leaves only that lambda, so it ends this
                    // thread's loop and the others go on.
                    ASSERT_NE(font, nullptr);
                    int width = 0;
                    int height = 0;
                    engine->GetTextExtents("Ab", 2, font, &width, &height);
                    {
                        // The lock covers the drawing alone. Measuring and GetFont are called
                        // without it, so that threads can interleave between the steps.
                        AutoLock lock(engine->EngineLock());
                        engine->RenderTextUsingFont("Ab", 2, font, width, height, 0xFF000000,
                                                    &bitmap, 0, 0);
                    }
                    // Released here and not through Keep: the last reference must be able to go
                    // while other threads ask for the same font, and the shared list has no lock.
                    font->Release();
                }
            });
    }
    for (std::thread& thread : threads)
        thread.join();
    // Each reference taken in the loops was given back, so no font may remain in the collection.
    EXPECT_EQ(engine->CountFontsInCollection(), 0);
}

TEST_F(FontEngineTest, ReservedEngineLockStopsEverythingThatTouchesFreeType)
{
    engine->AssignFontForFunction("system", PString("Roboto"));
    PFont* font = Keep(engine->GetFont("Roboto", 0, 14, 0));
    PBufferWindow bitmap(PRect(0, 0, 100, 30), 4);
    // The lock is now reserved for a thread that has ended, so this thread cannot take it and the
    // calls below must give up without waiting.
    engine->EngineLock()->AllowLockingForOneThread(SomeOtherThread());

    // The values start at -1 so that the zeros expected below must have been written by the call.
    int width = -1;
    int height = -1;
    EXPECT_EQ(engine->GetTextExtents("Hello", 5, font, &width, &height), 0);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    int ascent = -1;
    engine->GetHeightInfo(font, &ascent, nullptr, nullptr);
    EXPECT_EQ(ascent, 0);
    engine->RenderTextUsingFont("Hello", 5, font, 60, 20, 0xFF000000, &bitmap, 0, 0);
    // The bitmap is 100 by 30 with four bytes per pixel, so each pixel is read as one 32-bit value
    // and must still be zero.
    for (int i = 0; i < 100 * 30; i++)
        ASSERT_EQ(reinterpret_cast<uint32_t*>(bitmap.pixels)[i], 0u);
    // An empty cache shows that no glyph was even prepared, not just that none reached the bitmap.
    EXPECT_EQ(engine->GlyphCache()->CountEntries(), 0);
    engine->AssignFontForFunction("chord", PString("Rud Ezuve"));
    // The assignment is dropped as a whole and leaves no half-filled entry behind.
    EXPECT_EQ(engine->FindFunction("chord"), nullptr);
    engine->ResetAndClearCaches(2, 5);
    // The reset must also do nothing: neither the scale nor the size of the existing font moves.
    EXPECT_EQ(engine->RetinaScale(), 1);
    EXPECT_EQ(font->Size(), 14);
    // Fonts are still handed out.
    EXPECT_NE(Keep(engine->GetFont("Roboto", 0x1, 14, 0)), nullptr);

    // Zero lifts the reservation, and the next call shows that measuring works again with the same
    // font.
    engine->EngineLock()->AllowLockingForOneThread(0);
    EXPECT_GT(engine->GetTextExtents("Hello", 5, font, &width, &height), 0);
}

} // namespace
