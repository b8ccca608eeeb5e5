#pragma once
// The factory chord and scale libraries, loaded as the product loads them
// and made the process-wide databases while a fixture lives. Nothing here
// writes: the libraries are read from the source tree.
#include "ChordDB.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace scale_test
{
inline const std::vector<short> kMajor = {0, 2, 4, 5, 7, 9, 11};
inline const std::vector<short> kMinor = {0, 2, 3, 5, 7, 8, 10};
inline const std::vector<short> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

inline std::string FactoryFolder()
{
    return cantivo_test::DataPath("../App/Resources/DB");
}

class FactoryDatabases
{
public:
    FactoryDatabases()
        : m_oldChords(chord_database), m_oldScales(scale_database),
          m_chords(FactoryFolder().c_str()), m_scales(FactoryFolder().c_str())
    {
        chord_database = &m_chords;
        scale_database = &m_scales;
    }
    ~FactoryDatabases()
    {
        chord_database = m_oldChords;
        scale_database = m_oldScales;
    }
    FactoryDatabases(const FactoryDatabases&) = delete;
    FactoryDatabases& operator=(const FactoryDatabases&) = delete;

    ChordDB& Chords() { return m_chords; }
    ScaleDB& Scales() { return m_scales; }

private:
    ChordDB* m_oldChords;
    ScaleDB* m_oldScales;
    ChordDB m_chords;
    ScaleDB m_scales;
};

// Sets use_traditional_notation for a scope.
class TraditionalNotation
{
public:
    explicit TraditionalNotation(int value) : m_old(use_traditional_notation)
    {
        use_traditional_notation = value;
    }
    ~TraditionalNotation() { use_traditional_notation = m_old; }

private:
    int m_old;
};

inline Scale MakeScale(const char* name, std::vector<short> offsets, short root = 0)
{
    Scale scale(name, static_cast<int>(offsets.size()), offsets.data());
    scale.SetBaseNote(root);
    return scale;
}

// A scale whose fields are set directly, without the constructor's fixed
// names.
inline Scale RawScale(const char* name, std::vector<short> notes, short root = 0)
{
    Scale scale;
    scale.name = name;
    scale.noteCount = static_cast<int>(notes.size());
    std::copy(notes.begin(), notes.end(), scale.notes);
    scale.baseNote = root;
    scale.PrepareMapping();
    return scale;
}

inline std::vector<short> NotesOf(const Scale& scale)
{
    return std::vector<short>(scale.notes, scale.notes + scale.noteCount);
}
} // namespace scale_test
