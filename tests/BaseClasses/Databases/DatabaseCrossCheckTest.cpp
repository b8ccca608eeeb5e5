// The databases against files made by readers and writers written apart from
// the C++ code: a SoundFont's preset list taken from its preset headers by a
// Python RIFF reader, and phrase libraries packed by Python's zlib.
#include "Database2.h"
#include "Instrument.h"
#include "InstrumentDB.h"
#include "Record2.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::RunProgram;
using cantivo_test::RunPython;
using cantivo_test::TempDir;

namespace
{
const char* const kPresetScript = "BaseClasses/Databases/data/sf2_presets.py";
const char* const kFontName = "TimGM6mb.sf2";

// The SoundFont of Debian's timgm6mb-soundfont, found where the package put
// it; empty when the package is not installed.
std::string InstalledSoundFont()
{
    cantivo_test::ProcessResult listed = RunProgram("dpkg", {"-L", "timgm6mb-soundfont"});
    if (listed.exitCode != 0)
        return std::string();
    std::istringstream lines(listed.output);
    std::string line;
    const std::string suffix = std::string("/") + kFontName;
    while (std::getline(lines, line))
    {
        if (line.size() > suffix.size() &&
            line.compare(line.size() - suffix.size(), suffix.size(), suffix) == 0 &&
            std::filesystem::is_regular_file(line))
            return line;
    }
    return std::string();
}

struct Preset
{
    std::string name;
    int program = -1;
    int bank = -1;
};

// The listing the script writes beside the library file: name, preset and
// bank separated by tabs, one preset a line in file order.
std::vector<Preset> ReadListing(const std::string& path)
{
    std::vector<Preset> presets;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line))
    {
        size_t first = line.find('\t');
        size_t second = line.find('\t', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        Preset preset;
        preset.name = line.substr(0, first);
        preset.program = std::stoi(line.substr(first + 1, second - first - 1));
        preset.bank = std::stoi(line.substr(second + 1));
        presets.push_back(preset);
    }
    return presets;
}
} // namespace

// The preset list is found beside the SoundFont, or in the database's folder
// when nothing lies beside it; "_file" without a folder makes each preset's
// SoundFont path the list's own path without ".taINST".
TEST(DatabaseCrossCheck, SoundFontPresetsLoadInFileOrderWithTheirPath)
{
    const std::string installed = InstalledSoundFont();
    if (installed.empty())
        GTEST_SKIP() << "timgm6mb-soundfont is not installed: no SoundFont to read";

    struct Case
    {
        const char* what;
        bool listBesideFont;
    };
    const Case cases[] = {{"list beside the SoundFont", true},
                          {"list in the database's folder", false}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        TempDir fonts;
        TempDir dbFolder;
        std::string fontPath = installed;
        std::string listDir = dbFolder.Path();
        if (c.listBesideFont)
        {
            // A link stands in for the SoundFont so its list can lie beside it.
            fontPath = fonts / kFontName;
            std::error_code error;
            std::filesystem::create_symlink(installed, fontPath, error);
            ASSERT_FALSE(error) << error.message();
            listDir = fonts.Path();
        }
        else
        {
            ASSERT_FALSE(std::filesystem::exists(installed + ".taINST"))
                << "a preset list beside the installed SoundFont would be found first";
        }
        const std::string listPath = listDir + "/" + kFontName + ".taINST";
        const std::string listing = dbFolder / "presets.txt";
        cantivo_test::ProcessResult made =
            RunPython(kPresetScript, {"inst", installed, listPath, listing});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        const std::vector<Preset> presets = ReadListing(listing);
        ASSERT_GE(presets.size(), 128u) << "the General MIDI set has at least 128 presets";

        InstrumentDB db(dbFolder.Path().c_str());
        ASSERT_TRUE(db.LoadSoundfont(fontPath.c_str(), false));

        // The built-in "Host" stays first; the presets follow in file order.
        ASSERT_EQ(db.CountPhysicalRecords(), static_cast<int>(presets.size()) + 1);
        const std::string expectedFile = listDir + "/" + kFontName;
        for (size_t i = 0; i < presets.size(); ++i)
        {
            SCOPED_TRACE("preset " + std::to_string(i) + " " + presets[i].name);
            Record2* record = db.PhysicalRecordAt(static_cast<int>(i) + 1);
            Instrument* instrument = db.GetRecordObject(record);
            EXPECT_STREQ(record->name.String(), presets[i].name.c_str());
            EXPECT_EQ(record->position, static_cast<int>(i));
            EXPECT_STREQ(db.TopLevelGroupName(record).String(), kFontName);
            EXPECT_STREQ(instrument->name.String(), presets[i].name.c_str());
            EXPECT_EQ(instrument->kind, kInstrumentSF2);
            EXPECT_EQ(instrument->program, presets[i].program);
            EXPECT_EQ(instrument->bank, presets[i].bank);
            EXPECT_FALSE(instrument->bankSelectGiven);
            EXPECT_STREQ(instrument->file.String(), expectedFile.c_str());
            EXPECT_STREQ(instrument->soundFontFileName.String(), kFontName);
            Record2* nth = nullptr;
            EXPECT_EQ(db.FindInstrumentInGroup(kFontName, static_cast<int>(i), &nth), instrument);
            EXPECT_EQ(nth, record);
        }
        EXPECT_EQ(db.CountPresets(kFontName), static_cast<int>(presets.size()));
        EXPECT_EQ(db.CountSoundFontPresets(db.GetRecordObject(db.PhysicalRecordAt(1))),
                  static_cast<int>(presets.size()));
        EXPECT_STREQ(db.SuggestGMSoundfont().String(), kFontName);
    }
}
