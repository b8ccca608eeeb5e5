/*
 * Swaps the two global database pointers for private ones built in a temporary folder, and turns
 * tracks into bytes and back so that whole records can be compared. A Catalogues object should be
 * alive while tracks are built and read, because names are looked up through those globals. Flat
 * writes a track, Read loads bytes into one, and Difference says where two records part. Failure
 * travels as a value: no bytes from Flat, a nonzero result from Read.
 */
#pragma once
// What reading a track record needs of the process: a variation catalogue
// that knows the tracks' default variations, and an instrument database
// with a small GeneralMIDI library. Both are installed for one scope.
#include "ExpressionControllers.h"
#include "InstrumentDB.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "TestSupport.h"
#include "Track.h"
#include "VariationDB.h"

#include <algorithm>
#include <string>
#include <vector>

namespace trackrecord_test
{
using Bytes = std::vector<unsigned char>;

class Catalogues
{
public:
    // Members are initialized in declaration order, so m_folder exists before either database asks
    // for its path.
    Catalogues() : m_variations(m_folder.Path().c_str()), m_instruments(m_folder.Path().c_str())
    {
        // The pointers in force now are kept, so nested scopes each hand back what they found.
        m_savedVariations = variation_database;
        m_savedInstruments = instrument_database;
        variation_database = &m_variations;
        instrument_database = &m_instruments;
        m_variations.RemoveAllRecords(); // without the built-in catalogue
        m_variations.AddVariation(CreateExpressionController());
        m_variations.AddVariation(CreateAudioVolumeController());
        auto* swing = new PhraseController();
        swing->name = "Swing";
        phrase_control* row = swing->rows.AddItemDirect(-1);
        row->key = "amount";
        row->flags = ROW_CONSTANT;
        row->value = 0.5f;
        m_variations.AddVariation(swing);

        // The file's stem, GeneralMIDI, is the group name the tests use in their lookups.
        const std::string library = m_folder / "GeneralMIDI.taINST";
        const std::string text = "name=\"Acoustic Piano\"; kind=MIDI; _program=0; function=3;\n"
                                 "name=\"Bright Piano\"; _program=1; function=3;\n";
        cantivo_test::WriteFileBytes(library, Bytes(text.begin(), text.end()));
        m_instruments.LoadInstrument(library.c_str());
    }
    ~Catalogues()
    {
        // Runs before the members are destroyed, so the globals let go of both databases while
        // these still exist.
        variation_database = m_savedVariations;
        instrument_database = m_savedInstruments;
    }
    Catalogues(const Catalogues&) = delete;
    Catalogues& operator=(const Catalogues&) = delete;

    // A copy of the named catalogue variation; the caller owns it.
    static PhraseController* Variation(const char* name)
    {
        // The lookup goes through the global, so the test catalogue is seen only while a
        // Catalogues object is installed. An unknown name gives null.
        PhraseController* found = nullptr;
        if (variation_database == nullptr || variation_database->FindVariation(name, &found) != 0)
            return nullptr;
        return new PhraseController(*found);
    }

    InstrumentDB& Instruments() { return m_instruments; }

private:
    cantivo_test::TempDir m_folder;
    VariationDB m_variations;
    InstrumentDB m_instruments;
    VariationDB* m_savedVariations = nullptr;
    InstrumentDB* m_savedInstruments = nullptr;
};

inline Bytes Flat(const Track& track)
{
    PBuffer out;
    if (track.FlattenBinary(&out) != 0)
        return {};
    return Bytes(out.Data(), out.Data() + out.WrittenSize());
}

// "" when equal, else the first offset at which they differ.
inline std::string Difference(const Bytes& expected, const Bytes& actual)
{
    const size_t common = std::min(expected.size(), actual.size());
    for (size_t i = 0; i < common; i++)
        if (expected[i] != actual[i])
            return "first difference at " + std::to_string(i) + ": " + std::to_string(expected[i]) +
                   " != " + std::to_string(actual[i]);
    // Reached when one record is a prefix of the other: {1, 2, 3} against {1, 2} gives "sizes 3 !=
    // 2".
    if (expected.size() != actual.size())
        return "sizes " + std::to_string(expected.size()) + " != " + std::to_string(actual.size());
    return "";
}

inline int Read(Track& track, const Bytes& bytes, int* cursor = nullptr)
{
    PBuffer in(bytes.data(), static_cast<int>(bytes.size()));
    const int result = track.UnflattenBinary(&in);
    // The position is reported after a refused read too.
    if (cursor != nullptr)
        *cursor = in.Cursor();
    return result;
}
} // namespace trackrecord_test
