#pragma once
// PhraseNoteEvent: one note of a phrase, a fixed-size value copied by every
// note list, phrase and generator. Its pitch is absolute, a scale degree, a
// chord-note index or the chord's bass; rendering writes the playable MIDI
// note back into the record. The note owns its per-note controller curves
// and its velocity curve. No lock: a note belongs to whoever holds its list
// (in a song, under the song's lock).
//
// Copy rule: copying takes the whole record, deep-copies a non-empty curve
// list and never carries the velocity curve. Moving (as the arrays do when
// they shift notes) keeps both.
#include "GuitarFingering.h"
#include "MIDICCCurve.h"
#include "NoteExtraInfo.h"
#include "PString.h"

#include <cstdint>
#include <utility>

class BasicChord;
class MIDICCCurveList;
class PBuffer;
class Scale;

// The 32-bit flags word of a note: kind and state bits.
using NoteFlag = uint32_t;
inline constexpr NoteFlag kNoteChord = 0x1;             // note value is a chord-note index
inline constexpr NoteFlag kNoteScale = 0x2;             // note value is a scale degree
inline constexpr NoteFlag kNoteSemitone = 0x8;          // note value is a semitone number
inline constexpr NoteFlag kNoteSemitoneDistance = 0x10; // paired with the kind bits; never tested
inline constexpr NoteFlag kNoteStepDistance = 0x40;     // distance in scale steps; never tested
inline constexpr NoteFlag kNoteBass = 0x80;             // the chord's bass
inline constexpr NoteFlag kNoteExtendedChord = 0x100;   // index past the chord's notes
inline constexpr NoteFlag kNoteFromTop = 0x200;         // negative index counts from the top note
inline constexpr NoteFlag kNoteSelected = 0x400;
inline constexpr NoteFlag kNoteGenerated = 0x800;
inline constexpr NoteFlag kNoteRenderedAsExtension = 0x2000;
inline constexpr NoteFlag kNoteAbsolute = 0x4000; // note value is a MIDI note
inline constexpr NoteFlag kNoteOriginalKept = 0x8000;
inline constexpr NoteFlag kNoteFixedPitch = 0x80000;
inline constexpr NoteFlag kNoteSnapToScale = 0x100000;
inline constexpr NoteFlag kNoteDuplicatedVoicing = 0x200000;
inline constexpr NoteFlag kNoteMarkedForDeletion = 0x400000;
inline constexpr NoteFlag kNoteLocked = 0x800000;
inline constexpr NoteFlag kNoteRouted = 0x1000000;
// The whole word: the note awaits removal.
inline constexpr NoteFlag kNoteInvalid = 0xFFFFFFFFu;

// Rendered-note marks: anything outside 0..127 never plays.
inline constexpr short kRenderedNoteCut = 129;
inline constexpr short kRenderedNoteNone = -1000;

// Label settings of the note editor; nothing writes them.
extern int use_chord_degree_for_labels;     // 1
extern int display_octave_offset_in_labels; // 0

class PhraseNoteEvent
{
public:
    static constexpr int32_t kRecordTag = 0x50684E6F; // 'PhNo'
    static constexpr int32_t kRecordVersion = 1;
    // Room GetNoteLabel(char*, ...) needs, terminator included.
    static constexpr int kMaxLabelLength = 64;

    // The field defaults of the record; flags 0.
    PhraseNoteEvent() = default;
    // An absolute note (flags 0x4010) at start for length ticks.
    PhraseNoteEvent(int start, int length, short note, signed char level);
    // Inline for notes without curves, which lists copy and move in bulk.
    PhraseNoteEvent(const PhraseNoteEvent& other)
    {
        CopyFields(other);
        if (other.curves != nullptr)
            CopyCurveList(other);
    }
    PhraseNoteEvent(PhraseNoteEvent&& other) noexcept
    {
        CopyFields(other);
        curves = std::exchange(other.curves, nullptr);
        velocityCurve = std::exchange(other.velocityCurve, nullptr);
    }
    PhraseNoteEvent& operator=(const PhraseNoteEvent& other)
    {
        if (curves != nullptr || velocityCurve != nullptr || other.curves != nullptr)
            return AssignWithCurves(other);
        CopyFields(other);
        return *this;
    }
    PhraseNoteEvent& operator=(PhraseNoteEvent&& other) noexcept
    {
        if (this == &other)
            return *this;
        if (curves != nullptr || velocityCurve != nullptr)
            ReleaseOwned();
        CopyFields(other);
        // A move relocates the same note: both curves go with it.
        curves = std::exchange(other.curves, nullptr);
        velocityCurve = std::exchange(other.velocityCurve, nullptr);
        return *this;
    }
    ~PhraseNoteEvent()
    {
        if (curves != nullptr || velocityCurve != nullptr)
            ReleaseOwned();
    }

    // The initialisers drop the curve list (freeing it) but keep the
    // velocity curve, the guitar position and the class bytes 14-17.
    void Init(int start, int length);
    void InitAsScaleNote(int start, int length, int degree, int semitoneOffset, int octave);
    void InitAsChordNote(int start, int length, int index, int steps, int semitoneOffset,
                         int octave);
    void InitAsAbsoluteNote(int start, int length, short note, signed char level);

    bool SameNoteAs(const PhraseNoteEvent* other) const;
    bool SameNoteAs(const PhraseNoteEvent& other) const { return SameNoteAs(&other); }
    bool LowerNoteThan(const PhraseNoteEvent* other) const;
    bool HigherNoteThan(const PhraseNoteEvent* other) const;

    // Scale notes only: brings the degree into 0..scaleSize-1, moving the
    // octave. A scale size below 1 leaves the note alone.
    void NormalizeScaleNote(int scaleSize);

    // Clears the velocity curve, or creates it (controller 129), then adds
    // one point at 0 with this note's velocity, tied to this note.
    void GenerateNoteOnVelocityCurve(CCEditingTool tool);

    PString Dump() const;
    PString GetNoteLabel(Scale* scale, BasicChord* chord) const;
    // Copies the label into out, which holds kMaxLabelLength bytes.
    void GetNoteLabel(char* out, Scale* scale, BasicChord* chord) const;
    static PString GetRenderedNoteLabel(signed char noteClass, signed char classIndex,
                                        signed char degree, signed char accidental);

    // Record 'PhNo'. Unflatten returns 0, or -1 (the note unchanged) for a
    // foreign tag or version or a curve list that does not read.
    void Flatten(PBuffer& buffer) const;
    int Unflatten(PBuffer& buffer);

    bool IsValid() const { return flags != kNoteInvalid; }
    bool IsSelected() const { return (flags & kNoteSelected) != 0; }
    bool IsLocked() const { return (flags & kNoteLocked) != 0; }
    // A rendered note read as unsigned 16 bits: negative marks are outside.
    bool HasValidRenderedNote() const { return static_cast<uint16_t>(renderedNote) <= 127; }
    int64_t End() const { return static_cast<int64_t>(start) + length; }
    int64_t NominalStart() const { return static_cast<int64_t>(start) - startOffset; }
    NoteExtraInfo ExtraInfo() const
    {
        return NoteExtraInfo(noteClass, noteClassIndex, noteClassDegree, degreeAccidental);
    }

    // Owned; null when the note has none. Setters free what they replace.
    MIDICCCurveList* Curves() const { return curves; }
    void SetCurves(MIDICCCurveList* list);
    MIDICCCurve* VelocityCurve() const { return velocityCurve; }
    void SetVelocityCurve(MIDICCCurve* curve);

    // Note degree from the rendered note (NoteRendering.cpp)
    // Note class (0 outside the scale, 1 scale note, 2 chord note), its index,
    // degree and accidental for the stored rendered note. Either pointer may
    // be null: the parts that need it are then skipped.
    void CalculateNoteDegree(BasicChord* chord, Scale* scale);

    // Fields in record order.
    int32_t start = 0;       // sounding start, ticks
    int32_t startOffset = 0; // sounding start minus the nominal grid position
    int32_t length = 0;
    float expression = 1.0f; // velocity factor 0..1
    NoteFlag flags = 0;
    int16_t renderedNote = 0;
    int16_t originalNote = 0; // creation pitch, with kNoteOriginalKept
    signed char noteValue = 0;
    signed char scaleSteps = 0;
    signed char semitoneOffset = 0;
    signed char octave = 0;
    signed char velocityLevel = -1; // >= 0 velocity; -1, -2, -3: 127, 100, 76
    uint8_t noteClass = 0;
    signed char noteClassIndex = 0;
    signed char noteClassDegree = 0;
    signed char degreeAccidental = 0;
    signed char storedLevel = 0;
    uint8_t overlapMarker = 0;
    uint8_t tabOverlapMarker = 0;
    // Byte 0 controller value, 1 controller, 2 keyswitch velocity, 3
    // keyswitch note; -1 none.
    int32_t articulation = -1;
    uint32_t articulationId = 0;
    int32_t articulation2 = -1;
    uint32_t articulation2Id = 0;
    uint32_t controllerSet = 0;
    uint32_t articulationSet = 0;
    guitar_note guitarPosition;
    // Editor bookkeeping, never stored or compared.
    void* noteGroup = nullptr;
    void* owner = nullptr;

private:
    void InitCommon(int start, int length);
    // Every field but the two owned curves, which each assignment treats its
    // own way.
    void CopyFields(const PhraseNoteEvent& other)
    {
        start = other.start;
        startOffset = other.startOffset;
        length = other.length;
        expression = other.expression;
        flags = other.flags;
        renderedNote = other.renderedNote;
        originalNote = other.originalNote;
        noteValue = other.noteValue;
        scaleSteps = other.scaleSteps;
        semitoneOffset = other.semitoneOffset;
        octave = other.octave;
        velocityLevel = other.velocityLevel;
        noteClass = other.noteClass;
        noteClassIndex = other.noteClassIndex;
        noteClassDegree = other.noteClassDegree;
        degreeAccidental = other.degreeAccidental;
        storedLevel = other.storedLevel;
        overlapMarker = other.overlapMarker;
        tabOverlapMarker = other.tabOverlapMarker;
        articulation = other.articulation;
        articulationId = other.articulationId;
        articulation2 = other.articulation2;
        articulation2Id = other.articulation2Id;
        controllerSet = other.controllerSet;
        articulationSet = other.articulationSet;
        guitarPosition = other.guitarPosition;
        noteGroup = other.noteGroup;
        owner = other.owner;
    }
    // A deep copy of other's curve list when it is not empty.
    void CopyCurveList(const PhraseNoteEvent& other);
    PhraseNoteEvent& AssignWithCurves(const PhraseNoteEvent& other);
    void ReleaseOwned();
    void ReleaseCurves();
    void ReleaseVelocityCurve();

    MIDICCCurveList* curves = nullptr;
    MIDICCCurve* velocityCurve = nullptr;
};

// Three-way order for sorting: start, note value, scale steps (semitone
// offset when both have none), octave.
int compare_phrasenoteevents(const void* a, const void* b);
// That order as one number: notes compare as their keys do, equal keys
// being equal notes. The semitone offset counts only without scale steps.
inline uint64_t PhraseNoteEventOrderKey(int32_t start, signed char noteValue,
                                        signed char scaleSteps, signed char semitoneOffset,
                                        signed char octave)
{
    // Each field biased to unsigned, most significant first.
    auto biased = [](signed char value) { return static_cast<uint64_t>(value + 128); };
    const uint64_t biasedStart = static_cast<uint64_t>(static_cast<int64_t>(start) + 0x80000000LL);
    const signed char semitone = scaleSteps == 0 ? semitoneOffset : 0;
    return (biasedStart << 32) | (biased(noteValue) << 24) | (biased(scaleSteps) << 16) |
           (biased(semitone) << 8) | biased(octave);
}
inline uint64_t PhraseNoteEventOrderKey(const PhraseNoteEvent& note)
{
    return PhraseNoteEventOrderKey(note.start, note.noteValue, note.scaleSteps, note.semitoneOffset,
                                   note.octave);
}

// Tick literals: 256, 128, 64 and 32 ticks per note value.
inline constexpr int _4th(int count)
{
    return static_cast<int>(static_cast<uint32_t>(count) << 8);
}
inline constexpr int _8th(int count)
{
    return static_cast<int>(static_cast<uint32_t>(count) << 7);
}
inline constexpr int _16th(int count)
{
    return static_cast<int>(static_cast<uint32_t>(count) << 6);
}
inline constexpr int _32nd(int count)
{
    return static_cast<int>(static_cast<uint32_t>(count) << 5);
}
inline constexpr int _4th(double count)
{
    return static_cast<int>(count * 256.0);
}
inline constexpr int _8th(double count)
{
    return static_cast<int>(count * (0.5 * 256.0));
}
inline constexpr int _16th(double count)
{
    return static_cast<int>(count * (0.25 * 256.0));
}
inline constexpr int _32nd(double count)
{
    return static_cast<int>(count * (0.125 * 256.0));
}

// MIDI velocity of a velocity level.
int GuessVelocityFromLevel(signed char level);
bool IsSupportedMIDIFileName(const PString& name);
bool IsSupportedAudioFileName(const PString& name);
