#pragma once
// ChordProgression: a named sequence of chords in playing order, each an
// owned BasicChord copy with its own position and length in ticks (256 per
// quarter note). The value behind the Melody Editor's chord track, the
// progression generator and the progression records; stored as a "cprg"
// atom. No lock of its own: its owner serialises access.
#include "BasicChord.h"
#include "PString.h"
#include "TList.h"

#include <cstdint>

class PBuffer;
class Scale;
template <class T> class TArray;

// How chord name lists are joined: 0 " - ", 1 " ", 2 ", ", other " ".
extern int chord_list_separator;

class ChordProgression
{
public:
    static constexpr int32_t kAtomTag = 0x67727063; // "cprg" read little-endian
    static constexpr uint32_t kAtomVersion = 1;
    // More chords than this in a stored atom mark it as damaged.
    static constexpr int kMaxStoredChords = 256;
    static constexpr int kMaxNameBytes = 250;
    // Span that offset look-ups give a chord without a length.
    static constexpr int kDefaultChordSpan = 512;
    static constexpr int kMaxListedNames = 64;

    ChordProgression();
    ChordProgression(const ChordProgression& other);
    ChordProgression& operator=(const ChordProgression& other);
    // One chord per token of text split at separator, parsed as chord text.
    ChordProgression(PString text, char separator);
    ~ChordProgression();

    void SetTo(const ChordProgression* source, bool keepLengths);
    void SetTo(TArray<BasicChord>& chords);
    void Clear();

    const char* Name() const { return name.String(); }
    // Keeps at most the first 250 bytes, cut at a UTF-8 character boundary;
    // null is ignored.
    void SetName(const char* text);

    int CountChords() const { return chords.CountItems(); }
    BasicChord* ChordAt(int index) const { return chords.ItemAt(index); }
    void AddChord(const BasicChord* chord, int index);
    void AddChordAt(const BasicChord* chord, int position, int length);
    void RemoveChord(int index);
    // Appends a new copy of every chord; the caller owns the copies.
    void GetAllChords(TList<BasicChord*>& list) const;
    void ConvertChordsToAbsolute(Scale* scale);
    void ConvertChordsToRelative(Scale* scale);

    // Same chords (with inversion) and lengths; names and positions are not
    // compared.
    bool operator==(const ChordProgression& other) const;
    bool operator!=(const ChordProgression& other) const { return !(*this == other); }

    // Rewrites positions from the lengths and returns the total.
    int GetLength();
    void SetLength(int length);
    void AdjustChordPositions();
    void AdjustChordLengthsToPositions();
    void ResetChordLengths();
    void OffsetChords(int delta);
    // Both ignore stored positions: spans run from 0 by lengths (512 for a
    // length of 0).
    BasicChord* ChordAtOffset(int tick) const;
    int LocateChordAtOffset(int tick) const;

    PString GetChordNameList(ChordNaming naming, Scale* scale) const;
    PString GetChordNameListStyled() const;
    PString Dump() const;

    // Replaces up to maxCount randomly chosen chords whose base note has its
    // bit set in degreeMask by one of their borrowed chords (global random
    // generator); returns the number replaced.
    int AddBorrowedChords(int maxCount, int degreeMask, Scale* scale);

    // The "cprg" atom, written at the next multiple of 4 and padded to one.
    // Flatten returns 0. Unflatten returns 0, or -1 for a damaged atom; the
    // progression is then unchanged and the cursor stands after what was
    // read. The cursor ends after the last chord, rounded up to 4.
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

    PString name;
    TObjectList<BasicChord*> chords;

private:
    // Sets positions from the running sum of lengths; returns the sum.
    int RewritePositions();
};
