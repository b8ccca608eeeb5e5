#pragma once
// Helpers of the chord tests: byte and golden-file comparison, chords built
// in one line, and the factory chord library loaded as the process-wide chord database.
#include "BasicChord.h"
#include "BufferSupport.h"
#include "ChordDB.h"
#include "PBuffer.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace chord_test
{

using cantivo_test::BytesOf;
using cantivo_test::ExpectGolden;

inline void ExpectBytes(const std::vector<unsigned char>& expected,
                        const std::vector<unsigned char>& bytes)
{
    cantivo_test::ExpectSameBytes(bytes, expected);
}

// A chord "Test" of these offsets from the root.
inline BasicChord MakeChord(std::initializer_list<short> offsets, short root = 0)
{
    BasicChord chord;
    chord.name = "Test";
    chord.shortNames = "t";
    chord.root = root;
    for (short n : offsets)
        chord.notes[chord.noteCount++] = n;
    return chord;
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
