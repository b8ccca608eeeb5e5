#pragma once
// BasicChord: the chord as a value, handed between chord tracks, song
// fragments, progressions, the chord database and the generators. It holds
// names, note offsets from a root, root and bass, octave, voicing, the notes of
// its last rendering and its guitar fingering. Two forms: pitch-class form
// (root and bass are pitch classes, C = 0) and degree form (root and bass are
// scale degrees with alterations, meaningful only together with a Scale).
//
// A chord belongs to the thread working on its owner; it takes no locks. No
// virtual functions: it is copied by value, and its fixed arrays keep
// rendering free of heap use (only the four texts may allocate).
#include "GuitarFingering.h"
#include "PString.h"

#include <cstdint>

class PBuffer;
class Scale;
class Signature;
struct noteinfo;
template <class T>
class TArray;
template <class P>
class TList;

// Option bits of chord detection (ChordDetection.h names them).
using chord_detection_options = uint32_t;

// Kind of a triad: 0 major, 1 minor, 2 diminished, 3 augmented, -1 none.
using Triad = int8_t;
inline constexpr Triad kTriadNone = -1;
inline constexpr Triad kTriadMajor = 0;
inline constexpr Triad kTriadMinor = 1;
inline constexpr Triad kTriadDiminished = 2;
inline constexpr Triad kTriadAugmented = 3;

// Bit set over triads: bit 0 major, bit 1 minor, bit 2 diminished, bit 3
// augmented.
using TriadMask = uint8_t;
inline constexpr TriadMask kTriadMaskMajor = 1;
inline constexpr TriadMask kTriadMaskMinor = 2;
inline constexpr TriadMask kTriadMaskDiminished = 4;
inline constexpr TriadMask kTriadMaskAugmented = 8;

// Naming scheme handed to every chord-name operation. The low four bits
// select how the root is written; bit 0x400 adds the octave after a degree,
// numeral or function root in the long name.
using ChordNaming = uint32_t;
inline constexpr ChordNaming kChordNamingNoteName = 0;
inline constexpr ChordNaming kChordNamingDegree = 1;
inline constexpr ChordNaming kChordNamingAnalysis = 2;
inline constexpr ChordNaming kChordNamingFunction = 3;
inline constexpr ChordNaming kChordNamingDegreeOnly = 15;
inline constexpr ChordNaming kChordNamingRootMask = 0x0F;
inline constexpr ChordNaming kChordNamingWithOctave = 0x400;

// Process-wide music notation settings, plain globals set from the
// preferences; read without a lock by whichever thread names or renders.
extern int use_traditional_notation;    // 0
extern int use_utf8_for_sharp_flat;     // 1
extern int chord_notation;              // 0 scale decides, 1 sharps, other flats
extern int base_octave;                 // -1: MIDI 60 is "C4"
extern int interval_naming_scheme;      // 0
extern int use_slash_note_for_voicings; // 1
extern int chord_note_style;            // 1: style bits of the root in styled names
extern int chord_name_style;            // 32: of the suffix
extern int chord_inversion_style;       // 35: of the voicing part

// Colour settings of the chord displays (ARGB or plain integers).
extern uint32_t harmony_harmonic;
extern uint32_t harmony_medium;
extern uint32_t harmony_disharmonic;
extern uint32_t distance_close;
extern uint32_t distance_farther;
extern uint32_t distance_distant;
extern uint32_t tonality_major;
extern uint32_t tonality_minor;
extern uint32_t tonality_suspended;
extern uint32_t tonality_diminished;
extern uint32_t tonality_augmented;
extern int tonality_saturation;
extern int tonality_value;
extern int tonality_value_decrease_for_unknown_triads;

class BasicChord
{
public:
    static constexpr int kMaxNotes = 32;
    static constexpr int kMaxRenderedNotes = 32;
    static constexpr int kMaxVoicedNotes = 64;
    static constexpr int kInversionSize = 64;
    static constexpr int kNameBufferSize = 128;
    // Rendered slots 3..6 hold the 7th, 9th, 11th and 13th above the root
    // when the chord has fewer notes.
    static constexpr int kExtensionSlots = 7;
    static constexpr int32_t kRecordTag = 0x63687264; // 'chrd'
    static constexpr uint8_t kRecordVersion = 1;
    // Saved octave while the chord magnet is off.
    static constexpr int kMagnetOff = -10;

    // Construction and state (BasicChord.cpp).
    BasicChord();
    // Name (when given), notes (when given), absolute-notes flag and bass.
    // fromMidi non-zero: the notes are MIDI notes; the first gives octave and
    // root and is subtracted from all. The name "tmp" gives C major.
    BasicChord(const char* name, int count, short* notes, signed char absolute, short bass,
               int fromMidi);
    // Chord text (ChordText.cpp); "tmp" gives C major without the database.
    explicit BasicChord(const char* text);
    BasicChord(const BasicChord& other);
    BasicChord& operator=(const BasicChord& other);
    ~BasicChord() = default;

    void Reset();
    void SetToCMajor();
    void SetTo(short root, bool minor);
    void SetToC13Major();
    // Name and up to seven notes; 255 marks an unused argument.
    void SetTo(const char* name, short n1, short n2 = 255, short n3 = 255, short n4 = 255,
               short n5 = 255, short n6 = 255, short n7 = 255);
    bool IsValid() const;
    bool IsValidContents() const;

    // Values and tests.
    void ComputeHarmony();
    int ComputeSimplicityIndex() const;
    Triad GetTriad() const;
    bool IsMajor() const;
    void MakeMinorTriad();
    void MakeMajorTriad();
    int GetMask() const;
    uint32_t GetChordNotesMask() const;

    // Root, bass and octave.
    void SetBaseNote(short note);
    void TransposeBaseNote(int semitones);
    void TransposeBassNote(int semitones);
    short GetBaseNote() const;
    void SetBassNote(short note);
    short BassNoteRelative() const;
    void MakeAbsolute();
    void MakeRelative();
    bool IsAbsolute() const;
    void SetOctaveOffset(int octave);

    // Chord text (ChordText.cpp). Parsing reads the chord database's short
    // names and never writes into them.
    void SetTo(const char* text);
    bool HasShortName(const char* suffix) const;
    static PString ConvertShortNameToLowercase(const char* text);
    static short ParseRomanNumeral(const char* text);
    static short ParseAbsoluteNote(const char* text);
    static bool IsValidMIDINote(const char* text);
    static short GetNote(const char* text, signed char* octave = nullptr);

    // Rendering and note names (ChordRender.cpp). Rendering allocates nothing.
    void RenderNotes(Scale* scale);
    // What RenderNotes would put in the rendered slots, written to out (room
    // for kMaxRenderedNotes) without touching the chord; returns the rendered
    // count, or -1 for a degree-form chord without a scale.
    int RenderInto(const Scale* scale, int16_t* out) const;
    // The root and the bass (-1 for none) that ConvertFromScaleRelativeMode
    // would give, so that tests and comparisons need no converted copy. A
    // pitch-class chord, or no scale, answers the stored values.
    int ResolvedRoot(const Scale* scale) const;
    int ResolvedBass(const Scale* scale) const;
    short NoteAtAbsolute(int index, Scale* scale);
    short NoteAtAbsoluteOffsetFromHighest(int index, Scale* scale);
    short GetBaseNoteAbsolute(Scale* scale) const;
    short BassNoteAbsolute(Scale* scale) const;
    PString GetAbsoluteNoteList(Scale* scale, bool unicode) const;
    void ConvertFromScaleRelativeMode(Scale* scale, bool carry);
    TArray<short> GetRenderedNotesArray() const;
    bool IncludesRenderedNote(short pitchClass) const;
    int LocateNoteIndexForAbsoluteNote(short note, Scale* scale) const;
    short FindNearestChordNote(short note, Scale* scale) const;
    int FindNearestChordNote(short note, signed char* distance, signed char* octaves) const;
    int RenderNotesWithInversionAndFindNearestChordNote(Scale* scale, short note,
                                                        signed char* distance,
                                                        signed char* octaves);
    void RenderNotesWithInversionAndFindBassNote(Scale* ignored, Scale* scale, short note,
                                                 signed char* distance,
                                                 signed char* octaves) const;
    static PString GetNoteName(short note, bool withOctave, Scale* scale, bool unicode);
    // The buffer needs room for 8 bytes.
    static char* GetNoteName(short note, char* buffer, Scale* scale, bool unicode);
    static char* GetNoteNameWithoutOctave(short note, char* buffer, Scale* scale, bool unicode);
    static PString GetOctaveForNote(short note);
    static char* GetOctaveForNote(short note, char* buffer);
    static bool IsBlackKey(short note);
    PString DefaultShortName() const;
    PString GetShortNameWithoutOctave(bool withBass, int index, Scale* scale);
    static PString GetIntervalName(signed char degree, signed char alteration, bool unicode);

    // Record 'chrd' (BasicChord.cpp). The reader refuses (-1, chord
    // unchanged) an octave or saved octave above kMaxChordOctave (PitchClass.h).
    int FlattenBinary(PBuffer* buffer) const;
    int UnflattenBinary(PBuffer* buffer);

    // Forms on a scale (BasicChord.cpp).
    bool ConvertToScaleRelativeMode(Scale* scale, bool adjust);

    // Colours and the guitar link (ChordColor.cpp).
    uint32_t GetColorByHarmony();
    uint32_t GetColorByTonality() const;
    uint32_t GetColorByDistanceFromTonalCenter(Scale* scale) const;
    static uint32_t GetColorByDistanceFromTonalCenter(int fifths);
    void GetGuitarChordFingering(bool recompute);
    void LocateGuitarChord(Scale* scale, BasicChord* target);
    void SetGuitarChordFingering(guitar_fingering& found);
    void ResetGuitarChordFingering();

    // Comparisons, notes and extensions.
    bool SameAs(BasicChord* other);
    bool EqualsTo(BasicChord* other, Scale* scale) const;
    bool EqualsToWithBassNote(BasicChord* other, Scale* scale) const;
    bool EqualsToWithInversion(BasicChord* other) const;
    bool EqualsToWithInversion(BasicChord* other, Scale* scale) const;
    bool Contains(BasicChord* other, Scale* scale) const;
    bool IsExtensionOf(BasicChord* other, Scale* scale) const;
    bool IsChildOf(BasicChord* other, int* added) const;
    bool IncludesNote(short note, Scale* scale = nullptr, int* index = nullptr) const;
    static int CountCommonNotes(const BasicChord* a, const BasicChord* b, const Scale* scale);
    bool HasNote(short offset) const;
    void AddNote(short offset);
    void RemoveNote(short offset);
    int LocateNoteIndexDoNotUseBaseNote(short offset) const;
    bool HasExtensionNote(int kind, int* which = nullptr) const;
    void SetExtensionNote(int kind, bool add, Scale* scale);
    int GetDegree() const;
    int GuessChordNoteDegree(int index, signed char& alteration) const;
    static int GuessChordNoteDegreeForOffset(int offset, signed char& alteration);

    // Naming (ChordNaming.cpp).
    PString GetLongName(ChordNaming naming, Scale* scale);
    PString GetShortName(ChordNaming naming, Scale* scale, bool withBass, bool withOctave,
                         int& rootLength, bool unicode, bool withVoicing, int& symbolLength);
    PString GetShortName(ChordNaming naming, Scale* scale, bool withBass, bool withOctave);
    PString GetShortNameUTF8(ChordNaming naming, Scale* scale, bool withBass, bool withOctave);
    PString32 GetShortNameStyled(ChordNaming naming, Scale* scale, bool withBass,
                                 bool withOctave, int& rootLength, bool unicode,
                                 bool withVoicing, float sizeFactor);
    PString GetRootPlusStepsName(bool unicode) const;
    PString Dump();

    // Inversions and universal voicings (ChordVoicing.cpp).
    static void ConvertInversionToText(const signed char* inversion, char* text);
    static void ConvertTextToInversion(const char* text, signed char* inversion);
    static void ConvertTextToInversionWithoutDuplicatedNotes(const char* text,
                                                             signed char* inversion);
    static void GetDuplicatedNotesInInversion(const char* text, signed char* list);
    static int GetInversionSize(const signed char* inversion);
    static PString GetInversionForNoteCount(const PString& text, int noteCount);
    static PString GetInversionName(const PString& text);
    static PString GetShortestInversion(PString& text);
    static int GetNumberOfNotesInInversionText(PString& text);
    static int GetNumberOfNotesInInversionTextWithoutExtraNotes(PString& text);
    static bool InversionIncludesExtraNote(const PString& text, int extension);
    static void ReplaceInversionInUniversalInv(PString& universal, PString& inversion);
    static void RemoveExtraNoteFromInversionInUniversalInv(PString& universal, int extension,
                                                           int noteCount);
    void SetUniversalVoicingButRenderDuplicatedNotes(PString text);
    int GetDuplicatedOctavesForChordNote(int index, int* out) const;
    void ResetInversion();
    void ApplyInversion();
    void SetUniversalVoicing(PString text);
    PString& GetUniversalVoicing();
    void SetTo(const BasicChord* other, bool keepVoicing);

    // Voice leading and chord distance (VoiceLeading.cpp).
    static int GetChordDistance(BasicChord* x, BasicChord* y, int* signedSum);
    void ActivateMagnet(bool on, BasicChord* previous, Scale* scale);
    void SetInversion(int number, Scale* scale);
    void SetInversionToHighestNote(short target, Scale* scale);
    void SetInversionMinimizeBassMovement(BasicChord* previous, Scale* scale);
    void SetInversionMinimizeHighestNoteMovement(BasicChord* previous, Scale* scale);
    void SetInversionMinimizeNoteDistances(BasicChord* previous, Scale* scale);
    void AutoSetBassNoteAfterVoicingChange(Scale* scale);

    // Chord detection from notes (ChordDetection.cpp). Both append new chords
    // (the caller owns them) with position and length set; an end of 0 or
    // less means up to the greatest note end; totals are 12 summed durations
    // per pitch class, or null.
    static void DetectChords(TArray<noteinfo>& notes, int start, int end,
                             TList<BasicChord*>& result, Signature signature,
                             chord_detection_options options, long long* totals);
    static void DetectChordsInChordsOnlyMIDI(TArray<noteinfo>& notes, int start, int end,
                                             TList<BasicChord*>& result, long long* totals);

    // Fields, in the order of the data model.
    PString name;       // long name ("Major", "13th"); empty for an empty chord
    PString shortNames; // comma-separated; the first entry is the symbol suffix
    int16_t root = 0;   // pitch class, or degree index in degree form
    int16_t bass = -1;  // -1 no separate bass
    int8_t rootAlteration = 0;
    int8_t bassAlteration = 0;
    uint8_t degreeForm = 0;    // 1: root and bass are scale degrees
    uint8_t valid = 1;         // 0: not a valid chord
    uint8_t absoluteNotes = 0; // 1: the notes are MIDI notes
    int8_t kind = 0;           // chord database kind: 0 keyboard, 1 guitar chord
    int32_t octave = -1;       // -1: sounds from MIDI 60 + root
    int32_t position = 0;      // ticks, inside a progression
    int32_t length = 0;        // ticks, inside a progression
    float harmony = 0.0f;      // consonance; 0 until computed
    signed char inversion[kInversionSize];
    signed char duplicatedNotes[kInversionSize];
    uint32_t voicingWork[kInversionSize];
    PString voicingText;
    PString savedVoicingText;
    int32_t savedOctave = kMagnetOff;
    signed char storedInversion[kInversionSize];
    int32_t noteCount = 0;
    int16_t notes[kMaxNotes];
    int32_t renderedCount = 0;
    int16_t renderedNotes[kMaxRenderedNotes];
    int32_t voicedCount = 0;
    int16_t voicedNotes[kMaxVoicedNotes];
    uint32_t namingFlags = 0; // 1 not contained in the scale; 4 and 8 set by naming
    char nameBuffer[kNameBufferSize];
    guitar_fingering fingering;
    int32_t fingeringNoteCount = 0;
    int16_t fingeringNotes[kMaxNotes];

private:
    // The empty chord's arrays and fingering (every constructor starts here).
    void ClearArrays();
    // One parse pass of SetTo(text); true when it produced a valid chord.
    bool ParseOnce(const char* text, int length);
};

// Triads and masks.
Triad TriadFromMask(TriadMask mask);
PString TriadName(Triad triad);

// Character classes of the chord text parser.
bool IsNumberChar(char c);
bool IsRomanNumberChar(char c);
bool IsValidNoteNameChar(char c);

// Appends " (!)" to a zero-terminated text with room for four more bytes.
void MakeOutOfScaleStringInPlace(char* text);

// Movement between two note lists (voice leading).
int CalculateDifferenceBetweenLists(TArray<short>& a, TArray<short>& b, int* signedSum);
// qsort orders: 16-bit notes ascending (signed), and voicing work-list words
// by their low 16 bits (unsigned).
int compare_notes(const void* a, const void* b);
int compare_notes_with_inversion(const void* a, const void* b);
