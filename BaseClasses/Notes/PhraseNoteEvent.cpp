/*
 * Implements a phrase note that is either an absolute pitch or relative to a chord, a scale or the
 * bass: setting it up, comparing, labelling and storing it. The bits in flags decide how noteValue
 * and the offsets beside it are read, while renderedNote carries the resulting pitch. The InitAs
 * methods reset the note through Init and then fill in their own kind. A note owns its curve list,
 * which enters by deep copy or through SetCurves, and Flatten and Unflatten must agree field by
 * field. Small helpers for velocity levels, file names and on/off events follow.
 */
#include "PhraseNoteEvent.h"

#include "BasicChord.h"
#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "Scale.h"
#include "TAMIDIEventList.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

// When nonzero, chord notes are labelled by their degree in the chord; when zero, by position, so
// that index 0 reads "#1". It also decides whether a semitone offset ends in " semi".
int use_chord_degree_for_labels = 1;
// Zero leaves octave offsets out of labels, so notes that differ by octave alone can then share a
// label.
int display_octave_offset_in_labels = 0;

namespace
{
// The labels use the first 23.
const char* const kRomanNumerals[24] = {
    "I",    "II",  "III", "IV",  "V",    "VI",    "VII", "VIII", "IX",  "X",    "XI",    "XII",
    "XIII", "XIV", "XV",  "XVI", "XVII", "XVIII", "XIX", "XX",   "XXI", "XXII", "XXIII", "XXIV"};

// The MIDI note range. Comparisons treat a pitch outside it as not rendered.
bool IsPlayable(short note)
{
    return note >= 0 && note <= 127;
}

// Kind of a note for the comparisons, in the order they test the bits.
enum class Kind
{
    Chord,
    Scale,
    Bass,
    Absolute,
    // None of the four bits is set. Such a note equals nothing, not even itself, in SameNoteAs.
    Other
};

// The first matching bit wins: a note flagged both chord and absolute is a chord note here. Dump
// tests absolute first and would show the same note as ABS.
Kind KindOf(const PhraseNoteEvent& note)
{
    if (note.flags & kNoteChord)
        return Kind::Chord;
    if (note.flags & kNoteScale)
        return Kind::Scale;
    if (note.flags & kNoteBass)
        return Kind::Bass;
    if (note.flags & kNoteAbsolute)
        return Kind::Absolute;
    return Kind::Other;
}

// The reverse of KindOf. Other gives 0, a mask that no flags value can match.
NoteFlag KindBit(Kind kind)
{
    switch (kind)
    {
    case Kind::Chord:
        return kNoteChord;
    case Kind::Scale:
        return kNoteScale;
    case Kind::Bass:
        return kNoteBass;
    case Kind::Absolute:
        return kNoteAbsolute;
    default:
        return 0;
    }
}

// The unplayable-pitch half of LowerNoteThan and HigherNoteThan: a relative
// note has no pitch yet, so its relative fields decide.
bool CompareUnrendered(const PhraseNoteEvent& self, const PhraseNoteEvent& other, bool lower)
{
    const Kind kind = KindOf(self);
    switch (kind)
    {
    case Kind::Chord:
    case Kind::Scale:
        if ((other.flags & KindBit(kind)) == 0)
            return false;
        // The octave outweighs the index: index 0 in octave 1 is higher than index 5 in octave 0.
        // scaleSteps and semitoneOffset take no part.
        if (self.octave != other.octave)
            return lower ? self.octave < other.octave : self.octave > other.octave;
        return lower ? self.noteValue < other.noteValue : self.noteValue > other.noteValue;
    case Kind::Bass:
        return (other.flags & kNoteBass) != 0;
    case Kind::Absolute:
        if ((other.flags & kNoteAbsolute) == 0)
            return false;
        return lower ? self.noteValue < other.noteValue : self.noteValue > other.noteValue;
    default:
        return false;
    }
}

// Rendered pitches decide when both are playable. When just one is, the answer does not depend on
// lower: true if it is self's, false if it is other's. With neither playable, the relative fields
// are compared.
bool ComparePitch(const PhraseNoteEvent& self, const PhraseNoteEvent& other, bool lower)
{
    if (IsPlayable(self.renderedNote))
    {
        if (!IsPlayable(other.renderedNote))
            return true;
        return lower ? self.renderedNote < other.renderedNote
                     : self.renderedNote > other.renderedNote;
    }
    if (IsPlayable(other.renderedNote))
        return false;
    return CompareUnrendered(self, other, lower);
}

int ReadInt(PBuffer& buffer)
{
    // Starts at 0 so that a read which stores nothing gives 0 rather than an indeterminate value.
    int32_t value = 0;
    buffer -= value;
    return value;
}
} // namespace

PhraseNoteEvent::PhraseNoteEvent(int start, int length, short note, signed char level)
{
    InitCommon(start, length);
    flags = kNoteAbsolute | kNoteSemitoneDistance;
    renderedNote = note;
    originalNote = note;
    // noteValue is narrower than the pitch: 60 stays 60, but 200 becomes -56 while renderedNote
    // keeps 200.
    noteValue = static_cast<signed char>(note & 0xFF);
    velocityLevel = level;
}

// Overwrites curves without releasing it, so the note must not own a list when this is called.
// Nothing is assigned when the other list is null or empty, and a failed allocation leaves null.
void PhraseNoteEvent::CopyCurveList(const PhraseNoteEvent& other)
{
    if (other.curves != nullptr && !other.curves->IsEmpty())
        curves = new (std::nothrow) MIDICCCurveList(*other.curves);
}

PhraseNoteEvent& PhraseNoteEvent::AssignWithCurves(const PhraseNoteEvent& other)
{
    // Without this check a self-assignment would release the velocity curve and then copy the
    // fields from the note just stripped.
    if (this == &other)
        return *this;
    MIDICCCurveList* copied = nullptr;
    // Copied before anything is released, so an exception from the copy constructor leaves this
    // note unchanged. If the allocation fails, the note ends up without curves.
    if (other.curves != nullptr && !other.curves->IsEmpty())
        copied = new (std::nothrow) MIDICCCurveList(*other.curves);
    ReleaseOwned();
    CopyFields(other);
    // Set after CopyFields, so the note ends with its own deep copy whatever that call did to the
    // pointer.
    curves = copied;
    return *this;
}

void PhraseNoteEvent::ReleaseOwned()
{
    ReleaseCurves();
    ReleaseVelocityCurve();
}

void PhraseNoteEvent::ReleaseCurves()
{
    // The pointer is cleared before the delete, so a second call does nothing; deleting null is
    // harmless.
    delete std::exchange(curves, nullptr);
}

void PhraseNoteEvent::ReleaseVelocityCurve()
{
    // The curve is given up through its own Release, never by delete.
    if (MIDICCCurve* curve = std::exchange(velocityCurve, nullptr))
        curve->Release();
}

// Takes ownership: the list must come from new, as ReleaseCurves deletes it. Null simply drops the
// present list.
void PhraseNoteEvent::SetCurves(MIDICCCurveList* list)
{
    // Setting the list already held must do nothing, or it would be deleted and then kept as a
    // dangling pointer.
    if (list == curves)
        return;
    ReleaseCurves();
    curves = list;
}

// Takes over the caller's hold on the curve: nothing is added here, and the note calls Release on
// it later.
void PhraseNoteEvent::SetVelocityCurve(MIDICCCurve* curve)
{
    if (curve == velocityCurve)
        return;
    ReleaseVelocityCurve();
    velocityCurve = curve;
}

// Resets what all kinds of note share and leaves flags, pitch fields and velocityCurve alone. As
// it deletes the curve list, curves must be null or valid on entry, even in a constructor.
void PhraseNoteEvent::InitCommon(int newStart, int newLength)
{
    start = newStart;
    length = newLength;
    startOffset = 0;
    expression = 1.0f;
    articulation = -1;
    articulationId = 0;
    articulation2 = -1;
    articulation2Id = 0;
    controllerSet = 0;
    articulationSet = 0;
    overlapMarker = 0;
    tabOverlapMarker = 0;
    // A re-initialised note must not leak the list it owned.
    ReleaseCurves();
    // Cleared without a delete: the note does not own its group or its owner.
    noteGroup = nullptr;
    owner = nullptr;
}

// Leaves a note of no kind, since flags is 0; the InitAs methods call it first and set their
// fields afterwards, or it would wipe them.
void PhraseNoteEvent::Init(int newStart, int newLength)
{
    InitCommon(newStart, newLength);
    flags = 0;
    renderedNote = 0;
    originalNote = 0;
    noteValue = 0;
    scaleSteps = 0;
    semitoneOffset = 0;
    octave = 0;
    // Level -1 is a symbolic level, which GuessVelocityFromLevel turns into 127.
    velocityLevel = -1;
    noteClass = 0;
}

void PhraseNoteEvent::InitAsScaleNote(int newStart, int newLength, int degree, int semitones,
                                      int octaves)
{
    Init(newStart, newLength);
    flags = kNoteScale;
    noteValue = static_cast<signed char>(degree);
    semitoneOffset = static_cast<signed char>(semitones);
    octave = static_cast<signed char>(octaves);
}

// The index counts from 0, and labels add one to it. Steps, semitones and octaves are offsets on
// top of that chord note; each is narrowed to a signed char, so values must lie within -128 to
// 127.
void PhraseNoteEvent::InitAsChordNote(int newStart, int newLength, int index, int steps,
                                      int semitones, int octaves)
{
    Init(newStart, newLength);
    flags = kNoteChord;
    noteValue = static_cast<signed char>(index);
    scaleSteps = static_cast<signed char>(steps);
    semitoneOffset = static_cast<signed char>(semitones);
    octave = static_cast<signed char>(octaves);
}

void PhraseNoteEvent::InitAsAbsoluteNote(int newStart, int newLength, short note, signed char level)
{
    Init(newStart, newLength);
    // Differs from the constructor taking a pitch, which sets kNoteSemitoneDistance in place of
    // kNoteOriginalKept.
    flags = kNoteAbsolute | kNoteOriginalKept;
    renderedNote = note;
    originalNote = note;
    noteValue = static_cast<signed char>(note & 0xFF);
    velocityLevel = level;
}

// The kind comes from this note, and the other needs to carry that bit, possibly among others.
// Relative notes must agree in the index and all three offsets; absolute ones are compared by
// noteValue, not by renderedNote. Null is never the same.
bool PhraseNoteEvent::SameNoteAs(const PhraseNoteEvent* other) const
{
    if (other == nullptr)
        return false;
    const Kind kind = KindOf(*this);
    switch (kind)
    {
    case Kind::Chord:
    case Kind::Scale:
    case Kind::Bass:
        return (other->flags & KindBit(kind)) != 0 && other->noteValue == noteValue &&
               other->scaleSteps == scaleSteps && other->semitoneOffset == semitoneOffset &&
               other->octave == octave;
    case Kind::Absolute:
        return (other->flags & kNoteAbsolute) != 0 && other->noteValue == noteValue;
    default:
        return false;
    }
}

bool PhraseNoteEvent::LowerNoteThan(const PhraseNoteEvent* other) const
{
    return other != nullptr && ComparePitch(*this, *other, true);
}

bool PhraseNoteEvent::HigherNoteThan(const PhraseNoteEvent* other) const
{
    return other != nullptr && ComparePitch(*this, *other, false);
}

// Has the form qsort expects, for an array of the notes themselves, not of pointers. The keys are
// compared rather than subtracted, because a 64-bit unsigned difference would not fit the int
// result.
int compare_phrasenoteevents(const void* a, const void* b)
{
    const uint64_t x = PhraseNoteEventOrderKey(*static_cast<const PhraseNoteEvent*>(a));
    const uint64_t y = PhraseNoteEventOrderKey(*static_cast<const PhraseNoteEvent*>(b));
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Brings the degree into 0 to scaleSize - 1 and moves whole turns into the octave. With 7 degrees,
// degree -3 in octave 0 becomes degree 4 in octave -1, and degree 9 becomes degree 2 in octave 1.
// Other kinds of note are left alone.
void PhraseNoteEvent::NormalizeScaleNote(int scaleSize)
{
    // A size of 0 would make the loops below endless, as they would never change the degree.
    if ((flags & kNoteScale) == 0 || scaleSize < 1)
        return;
    int degree = noteValue;
    int octaves = octave;
    while (degree < 0)
    {
        degree += scaleSize;
        octaves--;
    }
    while (degree >= scaleSize)
    {
        degree -= scaleSize;
        octaves++;
    }
    noteValue = static_cast<signed char>(degree);
    octave = static_cast<signed char>(octaves);
}

// Leaves the velocity curve with a single point at time 0, reusing an existing curve object so
// that pointers to it stay valid. A new curve also gets its density set. If the allocation fails,
// the note stays without a curve.
void PhraseNoteEvent::GenerateNoteOnVelocityCurve(CCEditingTool tool)
{
    if (velocityCurve != nullptr)
    {
        velocityCurve->Clear();
    }
    else
    {
        velocityCurve = new (std::nothrow) MIDICCCurve(kCCNoteOnVelocity);
        if (velocityCurve == nullptr)
            return;
        velocityCurve->SetDensity(kDensityEventsFixed);
    }
    // Scales the velocity to 0 to 1: level -3 stands for 76, which gives about 0.598.
    const float value = static_cast<float>(GuessVelocityFromLevel(velocityLevel)) / 127.0f;
    velocityCurve->AddPoint(0, value, false, nullptr, this, 0);
    velocityCurve->SetEditingTool(tool);
}

PString PhraseNoteEvent::Dump() const
{
    const char* kind = "???";
    if (flags & kNoteAbsolute)
        kind = "ABS";
    else if (flags & kNoteChord)
        kind = "CHD+";
    else if (flags & kNoteScale)
        kind = "SCL+";
    else if (flags & kNoteBass)
        kind = "BASS+";
    const char* cls = "error";
    if (noteClass == 0)
        cls = "out-of-scale note";
    else if (noteClass == 1)
        cls = "scale note";
    else if (noteClass == 2)
        cls = "chord note";
    // Times are divided by 256 for display, so a start of 384 prints as 1.500.
    return PStringF("PhraseNoteEvent start=%.3f (%+.3f)  length=%.3f  expr=%.3f (level=%d)  "
                    "flags=0x%X (%s)  note_rendered=%d  note_index=%d (%+d steps, %+d semi, "
                    "%+d oct)  note_class=%s\n",
                    start / 256.0, startOffset / 256.0, length / 256.0,
                    static_cast<double>(expression), velocityLevel, flags, kind, renderedNote,
                    noteValue, scaleSteps, semitoneOffset, octave, cls);
}

// Builds the label from a base name for the kind, followed by scale steps, octave and semitones
// where they are nonzero. The kinds are tested in a fixed order, with semitone before scale, so a
// note carrying both bits reads as a semitone.
PString PhraseNoteEvent::GetNoteLabel(Scale* scale, BasicChord* chord) const
{
    PString label;
    char number[32];
    if (flags & kNoteChord)
    {
        const int count = chord != nullptr ? chord->noteCount : 0;
        // The null test must come before the calls on chord. If any condition fails, the label
        // falls back to the position in the chord.
        if (chord != nullptr && use_chord_degree_for_labels && chord->IsValid() &&
            chord->IsValidContents() && count > 0)
        {
            int index = noteValue;
            // Counts from the top: with 4 notes, -1 gives index 3 and -2 gives (-2 + 800) % 4 = 2.
            // Adding 200 times the count keeps the sum positive for any signed char, since % would
            // otherwise give a negative index.
            if ((flags & kNoteFromTop) && index < 0)
                index = index == -1 ? count - 1 : (index + 200 * count) % count;
            signed char accidental = 0;
            const int degree = chord->GuessChordNoteDegree(index, accidental);
            if (accidental == 1)
                label += "\u266F";
            else if (accidental == -1)
                label += "\u266D";
            std::snprintf(number, sizeof(number), "%d", degree);
            label += number;
        }
        else if ((flags & kNoteFromTop) && noteValue < 0)
        {
            // The top note has no number, and the ones below count down from it: -2 reads
            // "#TOP-1".
            if (noteValue == -1)
                label = "#TOP";
            else
                label = PStringF("#TOP%d", noteValue + 1);
        }
        else if (noteValue >= 0 && noteValue <= 11)
        {
            // Shown counting from 1, so index 0 reads "#1". Values outside 0 to 11 are printed
            // below as they are, with a sign: 12 reads "#+12".
            label = PStringF("#%d", noteValue + 1);
        }
        else
        {
            label = PStringF("#%+d", noteValue);
        }
    }
    else if (flags & kNoteSemitone)
    {
        label = PStringF("Semitone(%d)", noteValue);
    }
    else if (flags & kNoteScale)
    {
        // Without a scale the degree is named on C major.
        Scale fallback;
        if (scale == nullptr)
            fallback.SetToCMajor();
        const Scale* on = scale != nullptr ? scale : &fallback;
        // The degree is turned into a pitch and read back from the same scale, which supplies the
        // accidental that GetScaleDegree needs.
        const short pitch = on->ConvertScaleToAbsolute(noteValue, 0, 0, 0);
        signed char accidental = 0;
        const int degree = on->GetDegreeOf(pitch, &accidental);
        label = Scale::GetScaleDegree(static_cast<signed char>(degree), accidental, true);
    }
    else if (flags & kNoteBass)
    {
        label = "Bass";
    }
    else if (flags & kNoteAbsolute)
    {
        char name[32] = {};
        BasicChord::GetNoteName(renderedNote, name, scale, true);
        label = name;
    }
    else
    {
        label = "Error";
    }

    if (scaleSteps != 0)
    {
        const int s = scaleSteps;
        // The numeral for s steps sits at s - 1: 1 gives "+I" and -23 gives "-XXIII". Beyond that
        // the number is written out, as in "+24 Steps".
        if (s >= 1 && s <= 23)
            label += PStringF("+%s", kRomanNumerals[s - 1]);
        else if (s <= -1 && s >= -23)
            label += PStringF("-%s", kRomanNumerals[-s - 1]);
        else
            label += PStringF("%+d Steps", s);
    }
    if (octave != 0 && display_octave_offset_in_labels)
        label += PStringF("%+d Oct", octave);
    if (semitoneOffset != 0)
    {
        label += PStringF("%+d", semitoneOffset);
        if (use_chord_degree_for_labels)
            label += " semi";
    }
    return label;
}

// The buffer must hold kMaxLabelLength bytes. A longer label is cut to fit and still ends in a
// zero.
void PhraseNoteEvent::GetNoteLabel(char* out, Scale* scale, BasicChord* chord) const
{
    if (out == nullptr)
        return;
    const PString label = GetNoteLabel(scale, chord);
    std::snprintf(out, kMaxLabelLength, "%s", label.String());
}

// Labels a pitch already classified, from its arguments alone, with the class numbers that Dump
// names. classIndex is read as a pitch for class 0 and printed as given for class 2. An unknown
// class gives an empty string.
PString PhraseNoteEvent::GetRenderedNoteLabel(signed char noteClass, signed char classIndex,
                                              signed char degree, signed char accidental)
{
    switch (noteClass)
    {
    case 0:
    {
        char name[32] = {};
        BasicChord::GetNoteName(classIndex, name, nullptr, true);
        return PString(name);
    }
    case 1:
        return Scale::GetScaleDegree(degree, accidental, true);
    case 2:
        if (use_chord_degree_for_labels)
            return BasicChord::GetIntervalName(degree, accidental, true);
        return PStringF("#%d", classIndex);
    default:
        return PString();
    }
}

// The order and widths here are the record format: any change must be matched in Unflatten. Small
// fields are widened to 32 bits because they are read back through ReadInt. The velocity curve,
// noteClass, the overlap markers, noteGroup and owner are not stored.
void PhraseNoteEvent::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += start;
    buffer += startOffset;
    buffer += length;
    buffer += static_cast<int32_t>(noteValue);
    buffer += flags;
    buffer += static_cast<int32_t>(velocityLevel);
    buffer += expression;
    buffer += static_cast<int32_t>(octave);
    buffer += static_cast<int32_t>(scaleSteps);
    buffer += static_cast<int32_t>(semitoneOffset);
    buffer += static_cast<int32_t>(originalNote);
    buffer += static_cast<int32_t>(renderedNote);
    buffer += controllerSet;
    buffer += articulationSet;
    buffer += articulationId;
    buffer += articulation;
    buffer += articulation2Id;
    buffer += articulation2;
    // An empty list is stored as none, so it comes back as null.
    const bool hasCurves = curves != nullptr && !curves->IsEmpty();
    buffer += static_cast<int16_t>(hasCurves ? 1 : 0);
    if (hasCurves)
        curves->Flatten(buffer);
}

// Returns 0 on success and -1 for a wrong tag, a wrong version or a curve list that cannot be
// read. On failure the note is unchanged, but the buffer is not put back to where reading began.
int PhraseNoteEvent::Unflatten(PBuffer& buffer)
{
    if (ReadInt(buffer) != kRecordTag)
        return -1;
    if (ReadInt(buffer) != kRecordVersion)
        return -1;
    // Read everything into locals so that a damaged curve list leaves the
    // note as it was.
    const int32_t newStart = ReadInt(buffer);
    const int32_t newStartOffset = ReadInt(buffer);
    const int32_t newLength = ReadInt(buffer);
    const int32_t newNoteValue = ReadInt(buffer);
    const int32_t newFlags = ReadInt(buffer);
    const int32_t newLevel = ReadInt(buffer);
    float newExpression = 0.0f;
    buffer -= newExpression;
    const int32_t newOctave = ReadInt(buffer);
    const int32_t newSteps = ReadInt(buffer);
    const int32_t newSemitones = ReadInt(buffer);
    const int32_t newOriginal = ReadInt(buffer);
    const int32_t newRendered = ReadInt(buffer);
    const int32_t newControllerSet = ReadInt(buffer);
    const int32_t newArticulationSet = ReadInt(buffer);
    const int32_t newArticulationId = ReadInt(buffer);
    const int32_t newArticulation = ReadInt(buffer);
    const int32_t newArticulation2Id = ReadInt(buffer);
    const int32_t newArticulation2 = ReadInt(buffer);
    int16_t hasCurves = 0;
    buffer -= hasCurves;
    MIDICCCurveList* list = nullptr;
    if (hasCurves & 1)
    {
        list = new (std::nothrow) MIDICCCurveList();
        if (list == nullptr || list->Unflatten(buffer) != 0)
        {
            // The list is still local at this point, so it has to be freed here; it is null if the
            // allocation failed.
            delete list;
            return -1;
        }
    }

    start = newStart;
    startOffset = newStartOffset;
    length = newLength;
    // The stored 32-bit values are narrowed back to the field sizes. Fields that the record does
    // not hold keep their present values.
    noteValue = static_cast<signed char>(newNoteValue);
    flags = static_cast<NoteFlag>(newFlags);
    velocityLevel = static_cast<signed char>(newLevel);
    expression = newExpression;
    octave = static_cast<signed char>(newOctave);
    scaleSteps = static_cast<signed char>(newSteps);
    semitoneOffset = static_cast<signed char>(newSemitones);
    originalNote = static_cast<int16_t>(newOriginal);
    renderedNote = static_cast<int16_t>(newRendered);
    controllerSet = static_cast<uint32_t>(newControllerSet);
    articulationSet = static_cast<uint32_t>(newArticulationSet);
    articulationId = static_cast<uint32_t>(newArticulationId);
    articulation = newArticulation;
    articulation2Id = static_cast<uint32_t>(newArticulation2Id);
    articulation2 = newArticulation2;
    // Hands the new list to the note and deletes the old one; a record without curves passes null
    // and so clears them.
    SetCurves(list);
    return 0;
}

// Levels from 0 up are velocities already, and a signed char cannot exceed 127. Negative levels
// are symbolic, and those without a case of their own give 100.
int GuessVelocityFromLevel(signed char level)
{
    if (level >= 0)
        return level;
    switch (level)
    {
    case -1:
        return 127;
    case -2:
        return 100;
    case -3:
        return 76;
    default:
        return 100;
    }
}

namespace
{
// The entries carry no dot, so the extension has to be taken without it. Case is ignored: "MID"
// matches "mid".
bool ExtensionIsOneOf(const PString& name, const char* const* extensions, int count)
{
    const PString extension = name.FromLastChar('.', false, false);
    for (int i = 0; i < count; i++)
    {
        if (extension.SameAsCaseInsensitive(PString(extensions[i])))
            return true;
    }
    return false;
}
} // namespace

bool IsSupportedMIDIFileName(const PString& name)
{
    static const char* const kExtensions[] = {"mid", "midi", "smf"};
    // The count must equal the number of entries: a larger one reads past the array, a smaller one
    // skips the last extensions. The same holds for the audio list.
    return ExtensionIsOneOf(name, kExtensions, 3);
}

// Judges by the name alone; the file is not opened.
bool IsSupportedAudioFileName(const PString& name)
{
    static const char* const kExtensions[] = {"wav",  "wave", "bwf", "aif",
                                              "aiff", "flac", "mp3", "ogg"};
    return ExtensionIsOneOf(name, kExtensions, 8);
}

PString NoteOnOffEvent::Dump() const
{
    const char* kind = "OTHER";
    // The whole status byte is compared, so a status with channel bits in it, such as 0x91, would
    // print as OTHER.
    if (status == 0x80)
        kind = "NOTE OFF";
    else if (status == 0x90)
        kind = "NOTE ON";
    else if (status == 0xB0)
        kind = "CTRL";
    // No channel is stored with an event: the byte in its place (spare) is
    // shown. The times are the two sample times, printed as integers.
    return PStringF("NoteOnOffEvent: beat=%.3f, kind=%s, channel=%d, note=%d, expression=%d, "
                    "time=%lld, end_time=%lld",
                    time / 256.0, kind, static_cast<int>(static_cast<signed char>(spare)), data1,
                    data2, static_cast<long long>(sampleTime), static_cast<long long>(endSample));
}
