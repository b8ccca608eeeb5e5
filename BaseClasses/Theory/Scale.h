#pragma once
// Scale: a scale or mode as a value: a name, a root pitch class and up to
// twelve semitone offsets from that root, with the per-pitch-class degree map
// that spells every pitch class as a degree plus an accidental. Copied freely
// by generators, phrases and song fragments; the scale database owns one per
// record and hands out copies. No locks: a scale belongs to the thread that
// works on its owner. The static name tables may be read from any thread.
#include "PString.h"
#include "TArray.h"

#include <cstdint>
#include <memory>

class BasicChord;
class PBuffer;

// Triad kinds: 0 major, 1 minor, 2 diminished, 3 augmented, -1 none. The
// same aliases as BasicChord.h, which this header must not include.
using Triad = int8_t;
// One bit per triad kind: 1 major, 2 minor, 4 diminished, 8 augmented.
using TriadMask = uint8_t;
// Kind bits of the scale detectors: 0x01 major and minor, 0x02 harmonic,
// 0x04 melodic, 0x08 church modes, 0x10 chromatic, 0x20 all but chromatic,
// 0x80 any seven-note scale; 255 selects every scale.
using scale_kind = uint8_t;

// Process-wide notation settings, set from the preferences on the main
// thread and read without a lock.
// Non-zero: the degree map spells every pitch class as a major-scale degree.
extern int use_traditional_notation;
// Non-zero: Unicode sharp and flat signs may be used in names.
extern int use_utf8_for_sharp_flat;
extern const short major_scale_degrees[7];

// How one pitch class is spelled in a scale: a degree of the naming table
// (-1: none) and an accidental in semitones.
struct scale_degree
{
    signed char degree;
    signed char accidental;
};

class Scale
{
public:
    static constexpr int kMaxNotes = 12;
    // Record tag 'scal' and the version the writer writes.
    static constexpr int32_t kRecordTag = 0x7363616C;
    static constexpr unsigned char kRecordVersion = 1;

    Scale();
    // "Major", "Minor", "Chromatic" and "tmp" take their fixed notes whatever
    // the offsets say; at most twelve offsets are kept.
    Scale(const char* name, int count, const short* offsets);
    // The mode of Modes() from the scale database, C major without it.
    explicit Scale(int modeIndex);
    Scale(const Scale& other);
    Scale& operator=(const Scale& other);
    ~Scale();

    void SetToCMajor();
    void SetTo(short root, bool minor);
    // Transposition: the notes stay relative to the root.
    void SetBaseNote(short note);
    void SetUseTraditionalNotation(int value);
    void PrepareMapping();

    bool IsValid() const;
    bool IsValidContents() const;
    bool Is7Degree() const { return noteCount == 7; }
    bool SameAs(const Scale* other) const;
    // Bit 11 is C, bit 0 is B.
    int GetMask() const;
    PString Dump() const;

    // Fixed name tables, built once and read-only afterwards.
    static const TArray<const char*>& Modes();
    static const TArray<const char*>& ModesWithMajorMinor();
    static const TArray<const char*>& ModesWithoutMajorMinor();
    static const TArray<const char*>& NotesWithSharp();
    static const TArray<const char*>& NotesWithFlat();
    static const TArray<const char*>& NotesWithSharpAndFlat();
    static const TArray<const char*>& NotesWithSharpUTF8();
    static const TArray<const char*>& NotesWithFlatUTF8();
    static const TArray<const char*>& NotesWithSharpAndFlatUTF8();
    static const TArray<const char*>& NoteOffsets();
    static const TArray<const char*>& NoteOffsetsUTF8();
    static const TArray<const char*>& NoteOffsetsScales();
    static const TArray<const char*>& NoteOffsetsScalesUTF8();
    static const TArray<const char*>& RomanNumbers();
    static const TArray<const char*>& RomanNumbersUTF8();

    // Degrees and accidentals (ScaleDegrees.cpp).
    // 1 spell with flats, 0 with sharps, -1 name not recognised.
    int IsFlatOrSharp() const;
    short BaseNote() const { return baseNote; }
    bool IncludesNote(short note) const;
    bool IncludesNoteInNotesArray(short note) const;
    int NoteIndexInNotesArrayFor(short note) const;
    // 0 for an empty scale, which has no degree to give.
    short GetDegreeNote(int degree) const;
    int GetDegreeOf(short note, signed char* accidental = nullptr) const;
    bool IncludesRelativeNoteUnmapped(short degree, int semitones) const;
    bool IncludesRelativeNoteMapped(int degree, int accidental) const;
    // note = baseNote + notes[degree] + 60 + 12 x octave + offset.
    int FindNearestScaleNote(short note, signed char* offset = nullptr,
                             signed char* octave = nullptr) const;
    void ConvertAbsoluteToScale(short note, int& degree, int& octave, int& offset) const;
    void ConvertAbsoluteToScaleIndex(short note, int& index, int& offset) const;
    short ConvertScaleToAbsolute(int degree, int octave, int offset, int shift = 0) const;
    int ConvertScaleDegreeToAbsoluteNote(int degree, int accidental, bool strict) const;
    short AddScaleSteps(short note, int steps) const;
    bool FindScaleOffset(short from, short to, signed char* steps, bool requireInScale) const;
    PString GetDegreeLabel(short note) const;
    PString GetDegreeLabelUTF8(short note) const;
    static PString GetScaleDegree(signed char degree, signed char accidental, bool utf8);
    // 0 major tonic triad, 1 minor, -1 neither.
    int GetMajorOrMinor() const;

    // The 'scal' record (Scale.cpp).
    int FlattenBinary(PBuffer* buffer) const;
    void Flatten(PBuffer& buffer) const;
    PBuffer Flatten() const;
    // 0, or -1 for a missing buffer, a wrong tag or version; the scale is
    // then unchanged.
    int UnflattenBinary(PBuffer* buffer);
    int Unflatten(PBuffer& buffer);

    // Chords of the scale (ScaleDegrees.cpp); they look triads up in the
    // chord database.
    int GetAllDegreeTriads(int degree) const;
    void GetDegreeTriads(Triad* kinds) const;
    BasicChord GetChordForTriad(Triad kind, signed char degree, signed char alteration) const;
    BasicChord GetChordForTriad(Triad kind, short note) const;
    TArray<BasicChord> GetDegreeChords_Relative() const;
    TArray<BasicChord> GetDegreeChords_Absolute() const;
    TArray<BasicChord> GetBorrowedChords_Relative() const;
    TArray<BasicChord> GetBorrowedChords_Absolute() const;
    void GetBestChordForSemitone_Absolute(short semitone, BasicChord& chord) const;
    void GetBaseChord(BasicChord* chord) const;
    bool IncludesChord(const BasicChord& chord) const;
    bool IncludesChord(const BasicChord* chord) const;

    // Names, selection and detection (ScaleDetection.cpp).
    PString GetLongName() const;
    PString GetName() const { return GetLongName(); }
    PString GetScaleNotesStyledText(const BasicChord* chord, const char* before,
                                    const char* after) const;
    int GetModeIndex() const;
    int GetSortOrder() const;
    void SetTo(const char* name, int root);
    void SetTo(const char* text);
    static bool IsScaleFitsScaleKind(const Scale* scale, scale_kind kind);
    void PrepareAutoScale(const BasicChord* chord);
    int IsMajorOrMinorSet() const;
    // The chord an automatic scale was prepared for; null when there is none,
    // which stands for the default chord marked invalid.
    const BasicChord* AutoChord() const { return autoChord.get(); }
    bool HasValidAutoChord() const;

    int32_t nameAccordingToCount = 0;
    short nameAccordingTo[kMaxNotes] = {};
    scale_degree degreeMap[12] = {};
    int32_t noChordBaseCount = 0;
    short noChordBase[kMaxNotes] = {};
    PString name;
    short baseNote = 0;
    int32_t noteCount = 0;
    short notes[kMaxNotes] = {};
    int32_t position = 0;
    int32_t length = 0;
    // Held apart so that copying a plain scale never allocates; only an
    // automatic scale carries one.
    std::unique_ptr<BasicChord> autoChord;
    int32_t mappedTraditional = 0;
    bool valid = true;

private:
    void CopyFrom(const Scale& other);
    void SetNotes(int count, const short* offsets);
    void InvalidateAutoChord();
};
