#pragma once
// Helpers of the chord tests: golden-file comparison and the factory chord
// library loaded as the process-wide chord database.
#include "ChordDB.h"
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace chord_test
{

inline std::vector<unsigned char> BytesOf(const PBuffer& buffer)
{
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Compares with a golden file under tests/; CANTIVO_UPDATE_GOLDEN=1 rewrites
// it instead (a reviewed change).
inline void ExpectGolden(const std::vector<unsigned char>& bytes, const std::string& relative)
{
    const std::string path = cantivo_test::DataPath(relative);
    if (const char* update = std::getenv("CANTIVO_UPDATE_GOLDEN"); update && update[0] == '1')
    {
        ASSERT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
    }
    const std::vector<unsigned char> golden = cantivo_test::ReadFileBytes(path);
    ASSERT_FALSE(golden.empty()) << path;
    for (size_t i = 0; i < std::min(golden.size(), bytes.size()); i++)
        ASSERT_EQ(golden[i], bytes[i]) << "first difference at offset " << i;
    EXPECT_EQ(golden.size(), bytes.size());
}

inline void ExpectBytes(const std::vector<unsigned char>& expected,
                        const std::vector<unsigned char>& bytes)
{
    for (size_t i = 0; i < std::min(expected.size(), bytes.size()); i++)
        ASSERT_EQ(expected[i], bytes[i]) << "first difference at offset " << i;
    EXPECT_EQ(expected.size(), bytes.size());
}

// The product's chord library in the source tree.
inline std::string FactoryDBFolder()
{
    return cantivo_test::TestsDir() + "/../App/Resources/DB";
}

// The factory chord files copied into a temporary folder (so that nothing a
// test does can write into the source tree) and loaded as chord_database for
// the object's lifetime.
class FactoryChords
{
public:
    FactoryChords()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(FactoryDBFolder(), error))
        {
            if (entry.path().extension() == ".taCHRD")
                fs::copy_file(entry.path(), m_dir / entry.path().filename().string(), error);
        }
        m_db = std::make_unique<ChordDB>(m_dir.Path().c_str());
        m_previous = chord_database;
        chord_database = m_db.get();
    }
    ~FactoryChords()
    {
        chord_database = m_previous;
        m_db.reset();
    }
    ChordDB* DB() const { return m_db.get(); }
    const std::string& Folder() const { return m_dir.Path(); }

private:
    cantivo_test::TempDir m_dir;
    std::unique_ptr<ChordDB> m_db;
    ChordDB* m_previous = nullptr;
};

// A test suite whose tests share one loaded factory library.
class FactoryChordsTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite() { s_chords = new FactoryChords(); }
    static void TearDownTestSuite()
    {
        delete s_chords;
        s_chords = nullptr;
    }
    static ChordDB* DB() { return s_chords->DB(); }

private:
    static inline FactoryChords* s_chords = nullptr;
};

} // namespace chord_test
