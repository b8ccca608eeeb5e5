/*
 * Keeps the state of a Markov melody model: it copies and resets it, parses its structure text,
 * converts between pitches and scale steps, stores it as a record and describes its settings for
 * the user interface. Steps count scale degrees from base_note, so conversions need scale and
 * base_note to be set. Reset clears the run state but leaves notes and options. Flatten and
 * Unflatten walk the same fields in the same order, so a change to one needs the same change in
 * the other.
 */
#include "MarkovState.h"

#include "PBuffer.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

// A note owns its sub-note list, so a copy gets a list of its own. Sharing the pointer would make
// both destructors delete it.
MarkovState::MarkovNote::MarkovNote(const MarkovNote& other)
    : note(other.note), adjust(other.adjust), velocity(other.velocity), length(other.length),
      distance(other.distance), group_length(other.group_length), main_offset(other.main_offset),
      sub_notes(other.sub_notes != nullptr ? new TArray<MarkovNote>(*other.sub_notes) : nullptr),
      learnt_pitch(other.learnt_pitch), start(other.start), track(other.track)
{
}

MarkovState::MarkovNote& MarkovState::MarkovNote::operator=(const MarkovNote& other)
{
    if (this == &other)
        return *this;
    // The new list is made before the old one is deleted: if the allocation throws, this note
    // still has its list.
    TArray<MarkovNote>* copy =
        other.sub_notes != nullptr ? new TArray<MarkovNote>(*other.sub_notes) : nullptr;
    delete sub_notes;
    sub_notes = copy;
    note = other.note;
    adjust = other.adjust;
    velocity = other.velocity;
    length = other.length;
    distance = other.distance;
    group_length = other.group_length;
    main_offset = other.main_offset;
    learnt_pitch = other.learnt_pitch;
    start = other.start;
    track = other.track;
    return *this;
}

// Takes over the sub-note list instead of copying it. This lets learning move notes about within
// the array without allocating.
MarkovState::MarkovNote::MarkovNote(MarkovNote&& other) noexcept
    : note(other.note), adjust(other.adjust), velocity(other.velocity), length(other.length),
      distance(other.distance), group_length(other.group_length), main_offset(other.main_offset),
      sub_notes(other.sub_notes), learnt_pitch(other.learnt_pitch), start(other.start),
      track(other.track)
{
    // The source must let go of the list, or its destructor would delete what this note now owns.
    other.sub_notes = nullptr;
}

MarkovState::MarkovNote& MarkovState::MarkovNote::operator=(MarkovNote&& other) noexcept
{
    if (this == &other)
        return *this;
    // The old list is freed before the pointer is replaced. The self test above matters here,
    // since a note moved onto itself would otherwise lose its list.
    delete sub_notes;
    sub_notes = other.sub_notes;
    other.sub_notes = nullptr;
    note = other.note;
    adjust = other.adjust;
    velocity = other.velocity;
    length = other.length;
    distance = other.distance;
    group_length = other.group_length;
    main_offset = other.main_offset;
    learnt_pitch = other.learnt_pitch;
    start = other.start;
    track = other.track;
    return *this;
}

MarkovState::MarkovNote::~MarkovNote()
{
    delete sub_notes;
}

// Three-way order by start time in the form qsort expects. It compares instead of subtracting,
// because the difference of two int32_t values can overflow.
int markov_compare_function(const void* a, const void* b)
{
    const int32_t x = static_cast<const MarkovState::MarkovNote*>(a)->start;
    const int32_t y = static_cast<const MarkovState::MarkovNote*>(b)->start;
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Seeds the random state, then lets Reset derive the pattern and the step weight from the initial
// option values.
MarkovState::MarkovState()
{
    rnd.SetRandomSeed();
    Reset();
}

MarkovState::MarkovState(const MarkovState& other)
{
    CopyFrom(other);
}

MarkovState& MarkovState::operator=(const MarkovState& other)
{
    if (this != &other)
        CopyFrom(other);
    return *this;
}

MarkovState::~MarkovState() = default;

// Copies field by field for both the copy constructor and the assignment, so a new member has to
// be added here or copies will miss it. The random state and the run position are copied too, so a
// copy continues from the same point as its source.
void MarkovState::CopyFrom(const MarkovState& other)
{
    notes = other.notes;
    rnd = other.rnd;
    longest_chain = other.longest_chain;
    scale_option = other.scale_option;
    chord_notes_option = other.chord_notes_option;
    drop_outside_notes = other.drop_outside_notes;
    expectedness = other.expectedness;
    grouping_threshold = other.grouping_threshold;
    lowest_note = other.lowest_note;
    highest_note = other.highest_note;
    biggest_jump_allowed = other.biggest_jump_allowed;
    allow_repetition = other.allow_repetition;
    velocity_equalization = other.velocity_equalization;
    velocity_rise = other.velocity_rise;
    velocity_fall = other.velocity_fall;
    same_step_weight = other.same_step_weight;
    matching_scale_note_priority = other.matching_scale_note_priority;
    matching_rhythm_priority = other.matching_rhythm_priority;
    matching_movement_priority = other.matching_movement_priority;
    structure_pattern_string = other.structure_pattern_string;
    // The pattern and the three unit tables are plain arrays of fixed size, so their bytes can be
    // copied whole.
    std::memcpy(pattern, other.pattern, sizeof pattern);
    pattern_count = other.pattern_count;
    std::memcpy(unit_durations, other.unit_durations, sizeof unit_durations);
    std::memcpy(unit_first_decision, other.unit_first_decision, sizeof unit_first_decision);
    std::memcpy(unit_last_decision, other.unit_last_decision, sizeof unit_last_decision);
    replay_position = other.replay_position;
    unit_index = other.unit_index;
    unit_start = other.unit_start;
    start_rnd = other.start_rnd;
    first_choice = other.first_choice;
    source_name = other.source_name;
    source_tracks = other.source_tracks;
    source_status = other.source_status;
    chain_count = other.chain_count;
    last_velocity = other.last_velocity;
    span_end = other.span_end;
    time = other.time;
    decisions = other.decisions;
    scale = other.scale;
    base_note = other.base_note;
}

// Prepares the model for a new run. Notes, scale, options and the source description stay, which
// is why the learning methods can call it before or after they fill the notes.
void MarkovState::Reset()
{
    decisions.MakeEmpty();
    chain_count = 0;
    last_velocity = -1;
    span_end = 0;
    time = 0;
    first_choice = -1;
    // Passes the member to its own setter to parse the text again; SetStructure skips the
    // self-assignment.
    SetStructure(structure_pattern_string);
    for (int32_t& duration : unit_durations)
        duration = -1;
    unit_index = 0;
    unit_start = 0;
    // Maps the upper half of the priority to 0..1 and the lower half to 0: 0.75 gives 0.5 and 0.4
    // gives 0. The weight is derived here, so a changed priority takes effect at the next Reset.
    same_step_weight =
        matching_scale_note_priority >= 0.5f ? 2.0f * (matching_scale_note_priority - 0.5f) : 0.0f;
}

void MarkovState::ResetRandomSeed()
{
    rnd.SetRandomSeed();
}

// Parses text such as "A:2 B:4/4 A" into units and returns their count. That text gives A 2/4, B
// 4/4 and again A 2/4, as the last A takes the first length given for its letter. The out array
// needs room for kMaxPatternUnits units and one terminator.
int MarkovState::StringToStructure(const PString& text, rep_pattern* out)
{
    const char* p = text.String();
    int count = 0;
    // Units past the room of the pattern are ignored.
    while (*p != '\0' && count < kMaxPatternUnits)
    {
        rep_pattern unit;
        // Upper and lower case name the same unit. Any other character is consumed as well and
        // counts as the letter A.
        const char c = *p++;
        if (c >= 'A' && c <= 'Z')
            unit.letter = static_cast<uint8_t>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            unit.letter = static_cast<uint8_t>(c - 'a');
        else
            unit.letter = 0;
        if (*p == ':')
            p++;
        // A letter followed by a space has no length of its own; 4/4 holds unless the letter
        // occurred earlier.
        if (*p == ' ')
        {
            unit.numerator = 4;
            unit.denominator = 4;
            p++;
        }
        else
        {
            // The number is read as atol reads it (saturating); only digits are skipped.
            const long numerator = std::strtol(p, nullptr, 10);
            while (*p >= '0' && *p <= '9')
                p++;
            // A number without a slash counts quarters, so "A:2" means 2/4.
            long denominator = 4;
            if (*p == '/')
            {
                p++;
                denominator = std::strtol(p, nullptr, 10);
                while (*p >= '0' && *p <= '9')
                    p++;
            }
            // Skips one separator, whichever character it is. At the end of the text the pointer
            // must stay on the terminator, or the loop would read past it.
            if (*p != '\0')
                p++;
            // A numerator of 0 would end the pattern: no digits (or a multiple
            // of 256) give 4.
            unit.numerator = static_cast<uint8_t>(numerator);
            if (unit.numerator == 0)
                unit.numerator = 4;
            unit.denominator = static_cast<uint8_t>(denominator);
        }
        // The first length given for a letter wins.
        for (int i = 0; i < count; i++)
        {
            if (out[i].letter == unit.letter)
            {
                unit.numerator = out[i].numerator;
                unit.denominator = out[i].denominator;
                break;
            }
        }
        out[count++] = unit;
    }
    // The zeroed unit ends the pattern for readers that stop at a numerator of 0, such as
    // StructureToString.
    out[count] = rep_pattern{};
    return count;
}

void MarkovState::SetStructure(const PString& text)
{
    // Reset passes the member itself, in which case just the parsing is repeated.
    if (&text != &structure_pattern_string)
        structure_pattern_string = text;
    pattern_count = static_cast<int8_t>(StringToStructure(structure_pattern_string, pattern));
}

// Sets the pattern from units that end with a numerator of 0, or at kMaxPatternUnits. Null gives
// an empty pattern. The text is not changed, so a later Reset replaces this pattern with the one
// parsed from the text.
void MarkovState::SetStructure(const rep_pattern* units)
{
    int count = 0;
    if (units != nullptr)
    {
        while (count < kMaxPatternUnits && units[count].numerator != 0)
        {
            pattern[count] = units[count];
            count++;
        }
    }
    pattern[count] = rep_pattern{};
    pattern_count = static_cast<int8_t>(count);
}

// Writes units in the form that StringToStructure reads, for example "A:2/4 B:4/4". Null or an
// empty pattern gives an empty text.
PString MarkovState::StructureToString(const rep_pattern* units)
{
    std::string text;
    if (units != nullptr)
    {
        char unit[32];
        for (int i = 0; i < kUnitSlots && units[i].numerator != 0 && units[i].denominator != 0; i++)
        {
            std::snprintf(unit, sizeof unit, "%c:%d/%d ", units[i].letter + 'A', units[i].numerator,
                          units[i].denominator);
            text += unit;
        }
    }
    // Each unit was written with a space after it; the last one is removed. On an empty string
    // pop_back would be undefined.
    if (!text.empty())
        text.pop_back();
    return PString(text.c_str());
}

// ---- Scale steps ----

namespace
{
// Division rounding down, so that pitches and steps below the base note
// fall into the octave below (b > 0).
int64_t FloorDiv(int64_t a, int64_t b)
{
    // Plain division rounds towards zero, so the quotient is lowered by one when there is a
    // remainder and the signs differ: -1 / 12 gives 0 and becomes -1, while -12 / 12 stays -1.
    const int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}
} // namespace

// Returns the index of the pitch's class within the scale, or -1 if it is not a scale note. With a
// base note of 48 and a major scale, pitch 47 differs by -1, which wraps to 11, the degree with
// index 6.
int MarkovState::GetScaleDegreeFromAbsoluteNote(int16_t pitch) const
{
    const int diff = pitch - base_note;
    const int pitchClass = static_cast<int>(diff - FloorDiv(diff, 12) * 12);
    const int count = scale.CountItems();
    for (int d = 0; d < count; d++)
    {
        if (scale.ItemAt(d) == pitchClass)
            return d;
    }
    return -1;
}

// Counts scale steps from the base note across octaves. In a major scale on 48, pitch 64 is one
// octave and degree 2, so 7 + 2 = 9, and pitch 47 is -7 + 6 = -1. For a pitch outside the scale
// the degree of -1 enters the sum and gives a step that belongs to another pitch, so callers must
// make sure of the scale note first.
int MarkovState::GetScaleNoteFromAbsoluteNote(int16_t pitch) const
{
    const int64_t octave = FloorDiv(pitch - base_note, 12);
    return static_cast<int>(scale.CountItems() * octave + GetScaleDegreeFromAbsoluteNote(pitch));
}

// The inverse of GetScaleNoteFromAbsoluteNote, with the semitone adjustment added back.
int MarkovState::GetAbsoluteNoteFromScaleNote(int16_t step, int8_t adjust) const
{
    const int64_t count = scale.CountItems();
    // Without degrees there are no steps: every step sounds the base note.
    if (count == 0)
        return base_note + adjust;
    // Shifts the step up by 50 octaves before splitting it and takes them off again. Step 9 of a
    // 7-degree major scale on 48 gives 359, which is octave 51 - 50 = 1 and degree 2, so the pitch
    // is 48 + 12 + 4 = 64.
    const int64_t shifted = step + 50 * count;
    const int64_t octave = FloorDiv(shifted, count) - 50;
    const int64_t degree = shifted - FloorDiv(shifted, count) * count;
    return static_cast<int>(base_note + 12 * octave + scale.ItemAt(static_cast<int>(degree)) +
                            adjust);
}

// The interval in scale steps, negative when it goes down. Both pitches should be scale notes, for
// the reason given at GetScaleNoteFromAbsoluteNote.
int MarkovState::GetScaleNoteDistance(int16_t from, int16_t to) const
{
    return GetScaleNoteFromAbsoluteNote(to) - GetScaleNoteFromAbsoluteNote(from);
}

// Finds the scale step nearest to a pitch and reports the semitones left over, so that step and
// adjust together give the pitch back. Unlike the learning code it tries the neighbour above
// before the one below: in a C major scale on 48, pitch 61 becomes the step of 62, which is 8,
// with adjust -1. A null adjust is allowed.
int MarkovState::ConvertAbsoluteToMarkovScaleRelative(int16_t pitch, int8_t* adjust) const
{
    int8_t unused = 0;
    int8_t& out = adjust != nullptr ? *adjust : unused;
    const auto inScale = [this](int p)
    { return GetScaleDegreeFromAbsoluteNote(static_cast<int16_t>(p)) >= 0; };
    const auto stepOf = [this](int p)
    { return GetScaleNoteFromAbsoluteNote(static_cast<int16_t>(p)); };
    if (inScale(pitch))
    {
        out = 0;
        return stepOf(pitch);
    }
    if (inScale(pitch + 1))
    {
        out = -1;
        return stepOf(pitch + 1);
    }
    if (inScale(pitch - 1))
    {
        out = 1;
        return stepOf(pitch - 1);
    }
    int lower = -1;
    // The downward search covers 11 semitones and ends at pitch 1 at the lowest, so -1 is free to
    // mean that nothing was found.
    const int lowest = (pitch > 12 ? pitch : 12) - 11;
    for (int p = pitch - 1; p >= lowest; p--)
    {
        if (inScale(p))
        {
            lower = p;
            break;
        }
    }
    int upper = -1;
    // An exclusive bound: the search reaches pitch + 11 but not beyond 127.
    const int highest = pitch + 12 < 128 ? pitch + 12 : 128;
    for (int p = pitch + 1; p < highest; p++)
    {
        if (inScale(p))
        {
            upper = p;
            break;
        }
    }
    // Nothing in reach, as with an empty scale: the base step without adjustment stands in, so the
    // caller still gets a usable step.
    if (lower < 0 && upper < 0)
    {
        out = 0;
        return 0;
    }
    // The nearer pitch wins and a tie goes to the upper one, as in the learning code.
    const int chosen = upper < 0 || (lower >= 0 && pitch - lower < upper - pitch) ? lower : upper;
    out = static_cast<int8_t>(pitch - chosen);
    return stepOf(chosen);
}

void MarkovState::DumpDecisions(const char* title) const
{
    (void)decisions.DumpAsLine<PString>(title);
}

// ---- The 'MARK' record ----

namespace
{
// The fewest bytes a stored note and a stored sub-note take: counts read
// from a record are held against these.
constexpr int kStoredNoteSize = 4 + 1 + 1 + 4 + 4 + 4 + 4 + 4 + 4;
// The six terms match the fields of WriteNoteFields, 18 bytes in all. A full note adds its group
// length, main offset and sub-note count, which makes 30. A change to the stored fields must be
// made in these sums too, or the count checks in Unflatten will turn down good records.
constexpr int kStoredSubNoteSize = 4 + 1 + 1 + 4 + 4 + 4;

// Reads fields while they fit; from the first one that does not, every
// field reads as 0 (a cut record yields zeros, never bytes of a later
// field read at the wrong place).
class FieldReader
{
public:
    explicit FieldReader(PBuffer& buffer) : m_buffer(buffer) {}

    // Once a field does not fit, m_ended stays set, so a shorter field that would still fit is not
    // read out of place.
    template <class T> T Get()
    {
        T value{};
        if (!m_ended && m_buffer.BytesLeft() >= static_cast<int>(sizeof(T)))
            m_buffer -= value;
        else
            m_ended = true;
        return value;
    }
    // A text has no fixed size to test against, so this asks for at least one byte and leaves the
    // rest to the buffer.
    PString Text()
    {
        PString text;
        if (!m_ended && m_buffer.BytesLeft() > 0)
            m_buffer -= text;
        else
            m_ended = true;
        return text;
    }
    bool Ended() const { return m_ended; }
    // Reports 0 after a cut, so any count above zero that is checked against it is rejected.
    int BytesLeft() const { return m_ended ? 0 : m_buffer.BytesLeft(); }

private:
    // Refers to the caller's buffer, so each read moves that buffer's own position on.
    PBuffer& m_buffer;
    bool m_ended = false;
};

// Writes the fields that notes and sub-notes have in common. ReadNoteFields must take them in the
// same order and widths. Start and track are not stored.
void WriteNoteFields(PBuffer& buffer, const MarkovState::MarkovNote& n)
{
    buffer += static_cast<int32_t>(n.note);
    buffer += static_cast<uint8_t>(n.adjust);
    buffer += static_cast<uint8_t>(n.velocity);
    buffer += n.length;
    buffer += n.distance;
    buffer += static_cast<int32_t>(n.learnt_pitch);
}

void ReadNoteFields(FieldReader& in, MarkovState::MarkovNote& n)
{
    n.note = static_cast<int16_t>(in.Get<int32_t>());
    // The signed bytes travel as unsigned ones and return unchanged: a velocity difference of -7
    // is stored as 249 and read back as -7.
    n.adjust = static_cast<int8_t>(in.Get<uint8_t>());
    n.velocity = static_cast<int8_t>(in.Get<uint8_t>());
    n.length = in.Get<int32_t>();
    n.distance = in.Get<int32_t>();
    n.learnt_pitch = static_cast<int16_t>(in.Get<int32_t>());
}
} // namespace

// Appends the whole model to the buffer: tag, version, options, structure, source, notes and
// scale. The run state, such as decisions and time, is left out, and the parsed pattern is too,
// since the structure text yields it again.
int MarkovState::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += longest_chain;
    buffer += scale_option;
    buffer += chord_notes_option;
    buffer += drop_outside_notes;
    buffer += expectedness;
    buffer += grouping_threshold;
    // Widened to 32 bits in the record; Unflatten narrows both bounds back to 16.
    buffer += static_cast<int32_t>(lowest_note);
    buffer += static_cast<int32_t>(highest_note);
    buffer += velocity_equalization;
    buffer += velocity_rise;
    buffer += velocity_fall;
    buffer += same_step_weight;
    buffer += matching_scale_note_priority;
    buffer += matching_rhythm_priority;
    buffer += matching_movement_priority;
    buffer += biggest_jump_allowed;
    buffer += allow_repetition;
    // This byte announces that the structure text follows; the one after the text does the same
    // for the source block. The reader accepts records in which either is 0.
    buffer += static_cast<uint8_t>(1);
    buffer += structure_pattern_string;
    buffer += static_cast<uint8_t>(1);
    buffer += first_choice;
    // Unflatten reads this back as two 64-bit words, s0 and then s1.
    start_rnd.Flatten(buffer);
    buffer += source_name;
    buffer += source_tracks;
    buffer += source_status;
    buffer += static_cast<int32_t>(notes.CountItems());
    for (const MarkovNote& n : notes)
    {
        WriteNoteFields(buffer, n);
        buffer += n.group_length;
        buffer += n.main_offset;
        // A note without a list and one with an empty list are both stored as 0, and both come
        // back without a list.
        const int32_t subCount = n.sub_notes != nullptr ? n.sub_notes->CountItems() : 0;
        buffer += subCount;
        for (int i = 0; i < subCount; i++)
            WriteNoteFields(buffer, n.sub_notes->ItemAt(i));
    }
    buffer += base_note;
    buffer += static_cast<int32_t>(scale.CountItems());
    for (int16_t degree : scale)
        buffer += degree;
    return 0;
}

// Reads a record written by Flatten. It returns 0 on success and -1 for a wrong tag, an unknown
// version, a count that cannot fit or a failed allocation. On failure the model is unchanged, but
// the buffer has already moved on.
int MarkovState::Unflatten(PBuffer& buffer)
{
    int32_t tag = 0;
    uint8_t version = 0;
    buffer -= tag;
    if (tag != kRecordTag)
        return -1;
    buffer -= version;
    if (version != 1 && version != 2)
        return -1;

    // Everything is read into locals; the model takes them only when the
    // whole record could be trusted.
    FieldReader in(buffer);
    const int32_t longestChain = in.Get<int32_t>();
    const uint8_t scaleOption = in.Get<uint8_t>();
    const uint8_t chordNotesOption = in.Get<uint8_t>();
    const uint8_t dropOutsideNotes = in.Get<uint8_t>();
    const float expectednessRead = in.Get<float>();
    const int32_t groupingThreshold = in.Get<int32_t>();
    const int16_t lowestNote = static_cast<int16_t>(in.Get<int32_t>());
    const int16_t highestNote = static_cast<int16_t>(in.Get<int32_t>());
    const uint8_t velocityEqualization = in.Get<uint8_t>();
    const int8_t velocityRise = in.Get<int8_t>();
    const int8_t velocityFall = in.Get<int8_t>();
    const float sameStepWeight = in.Get<float>();
    const float scalePriority = in.Get<float>();
    const float rhythmPriority = in.Get<float>();
    const float movementPriority = in.Get<float>();
    // Version 1 records do not hold these two fields, so a leap of 12 semitones and no allowed
    // repetitions stand in for them.
    int16_t biggestJump = 12;
    int16_t allowRepetition = 0;
    if (version >= 2)
    {
        biggestJump = in.Get<int16_t>();
        allowRepetition = in.Get<int16_t>();
    }
    const bool hasStructure = in.Get<uint8_t>() != 0;
    PString structure;
    if (hasStructure)
        structure = in.Text();
    // The source fields travel together behind their flag; without it the
    // model forgets where it came from.
    const bool hasSource = in.Get<uint8_t>() != 0;
    int32_t firstChoice = -1;
    rnd_context startRnd{0, 0};
    PString sourceName;
    int32_t sourceTracks = 0;
    int32_t sourceStatus = 0;
    if (hasSource)
    {
        firstChoice = in.Get<int32_t>();
        startRnd.s0 = in.Get<uint64_t>();
        startRnd.s1 = in.Get<uint64_t>();
        sourceName = in.Text();
        sourceTracks = in.Get<int32_t>();
        sourceStatus = in.Get<int32_t>();
    }
    else
    {
        // Without stored source fields there is no start state to repeat, so a fresh seed is
        // drawn.
        startRnd.SetRandomSeed();
    }

    TArray<MarkovNote> readNotes;
    const int32_t noteCount = in.Get<int32_t>();
    // The count is tested before anything is allocated for it. Dividing the bytes left avoids the
    // overflow that multiplying the count could cause: with 100 bytes left, 100 / 30 allows at
    // most 3 notes.
    if (noteCount < 0 || noteCount > in.BytesLeft() / kStoredNoteSize)
        return -1;
    if (noteCount > 0 && !readNotes.check_if_resizing_is_needed_and_resize(noteCount))
        return -1;
    for (int i = 0; i < noteCount; i++)
    {
        MarkovNote* n = readNotes.AddItemDirect(-1);
        if (n == nullptr)
            return -1;
        *n = MarkovNote{};
        // Start and track are not in the record, so they keep the values of the fresh note
        // assigned above.
        ReadNoteFields(in, *n);
        n->group_length = in.Get<int32_t>();
        n->main_offset = in.Get<int32_t>();
        const int32_t subCount = in.Get<int32_t>();
        // A cut record reads its missing count as 0, which looks like a valid note without
        // sub-notes; Ended tells the two apart.
        if (in.Ended() || subCount < 0 || subCount > in.BytesLeft() / kStoredSubNoteSize)
            return -1;
        if (subCount == 0)
            continue;
        // The list belongs to its note from here on, so the early returns below free it together
        // with readNotes.
        n->sub_notes = new (std::nothrow) TArray<MarkovNote>();
        if (n->sub_notes == nullptr ||
            !n->sub_notes->check_if_resizing_is_needed_and_resize(subCount))
            return -1;
        for (int k = 0; k < subCount; k++)
        {
            MarkovNote* sub = n->sub_notes->AddItemDirect(-1);
            if (sub == nullptr)
                return -1;
            *sub = MarkovNote{};
            ReadNoteFields(in, *sub);
        }
        // Catches a cut within the sub-notes, whose fields would otherwise read as zeros.
        if (in.Ended())
            return -1;
    }

    const int16_t baseNote = in.Get<int16_t>();
    const int32_t degreeCount = in.Get<int32_t>();
    // Each degree takes two bytes, so the count is held against half of what is left.
    if (degreeCount < 0 || degreeCount > in.BytesLeft() / 2)
        return -1;
    TArray<int16_t> readScale;
    if (degreeCount > 0 && !readScale.check_if_resizing_is_needed_and_resize(degreeCount))
        return -1;
    for (int i = 0; i < degreeCount; i++)
        readScale.AddItem(in.Get<int16_t>());

    // Nothing from here on returns a failure, so the model takes over the record as a whole. A
    // Reset afterwards would set first_choice back to -1 and derive same_step_weight anew from the
    // priority, replacing the values read here.
    longest_chain = longestChain;
    scale_option = scaleOption;
    chord_notes_option = chordNotesOption;
    drop_outside_notes = dropOutsideNotes;
    expectedness = expectednessRead;
    grouping_threshold = groupingThreshold;
    lowest_note = lowestNote;
    highest_note = highestNote;
    velocity_equalization = velocityEqualization;
    velocity_rise = velocityRise;
    velocity_fall = velocityFall;
    same_step_weight = sameStepWeight;
    matching_scale_note_priority = scalePriority;
    matching_rhythm_priority = rhythmPriority;
    matching_movement_priority = movementPriority;
    biggest_jump_allowed = biggestJump;
    allow_repetition = allowRepetition;
    // Goes through the setter so that the parsed pattern follows the text. Without a stored
    // structure the model keeps the one it has.
    if (hasStructure)
        SetStructure(structure);
    first_choice = firstChoice;
    start_rnd = startRnd;
    source_name = sourceName;
    source_tracks = sourceTracks;
    source_status = sourceStatus;
    // Moving hands over the notes with their sub-note lists instead of copying each of them.
    notes = std::move(readNotes);
    base_note = baseNote;
    scale = std::move(readScale);
    return 0;
}

// ---- Settings-control descriptors ----

namespace
{
// The help texts are shared constants where a slider and its mutator selector describe the same
// value, so the two cannot drift apart.
constexpr const char* kChainTip = "Longest continuous chain of notes from the original sequence";
constexpr const char* kExpectednessTip =
    "The expectedness of the Markov chain. \n0% means that the chain will contain less likely "
    "decisions,\n100% means that the chain will be more deterministic,\nthat is similar to the "
    "original note sequence.\nThe 100% setting has no randomness, always the best note is "
    "chosen\nfrom the available options.";
constexpr const char* kScaleNoteTip =
    "[m]Matching scale note priority[/m]\n\nSet if using the same scale note (as in the original "
    "sequence) has priority when selecting the next note";
constexpr const char* kRhythmTip =
    "[m]Matching rhythm priority[/m]\n\nSet if using the same rhythm (as in the original "
    "sequence) has priority when selecting the next note";
constexpr const char* kMovementTip =
    "[m]Matching melody priority[/m]\n\nSet if using the same melody (as in the original "
    "sequence) has priority when selecting the next note";

// The priority sliders share everything but their caption and help.
UIspec PrioritySlider(const char* label, const char* tooltip)
{
    // The range of 0 to 1 is the scale on which Reset reads the scale note priority, with its
    // threshold at 0.5.
    return AsSlider(label, -2.0f, "%0F %%", 0.0f, 1.0f, "Low", "High", tooltip, 0.0f);
}

// Used for the mutator variants of the sliders. They cover the same 0 to 1 range, and the caller
// gives the step.
UIspec PercentSelector(const char* label, float step, const char* tooltip)
{
    return AsValueSelector(label, -1.0f, "%.0p", 0.0f, 1.0f, step, step, "%", tooltip);
}
} // namespace

const UIspec& MarkovState::config_longest_chain_ui()
{
    // A function-local static is built at the first call and shared by all later ones, so the
    // returned reference stays valid. The other descriptors below work in the same way.
    static const UIspec descriptor =
        AsValueSelector("Longest continuous chain:", -2.0f, "%d", 1, 20, 1, 1, "", kChainTip);
    return descriptor;
}

const UIspec& MarkovState::config_scale_option_ui()
{
    // The menu values are the ones AnalyzeAndConvertMarkovArray tests: 0 allows all classes, 1
    // keeps the seven longest-sounding ones, and 2 asks the scale database. They are also stored
    // in records, so renumbering them would change the meaning of saved models.
    static const UIspec descriptor = AsMenu(
        "Scale option:", -2.0f, "Use chromatic scale", 0, "Prepare a 7-degree scale from the notes",
        1, "Find a suitable major/minor scale", 2,
        ":[m]Scale option[/m]\n\nSelect the scale to use for the Markov chain, which works "
        "best\nwhen used with a diatonic scale.\n\nIt is possible to use a scale consisting of "
        "the original notes, with the\nless used notes ignored (may not be a valid major or minor "
        "scale).\n\nAlternatively you can look up a major or minor scale that fits best for\nthe "
        "notes, including harmonic, melodic major/minor and church modes.");
    return descriptor;
}

const UIspec& MarkovState::config_chord_notes_option_ui()
{
    // The first choice matches how learning stores sub-notes, as semitone intervals from the main
    // note. The values 0 and 1 are written to records as they are.
    static const UIspec descriptor =
        AsMenu("Chord notes:", -2.0f, "Keep original semitone intervals", 0,
               "Adjust chord notes to scale", 1,
               ":[m]Chord notes option[/m]\n\nDecide if chord notes preserve their semitone "
               "intervals as in the\noriginal sequence, or the nearest scale note is used for "
               "them.");
    return descriptor;
}

const UIspec& MarkovState::config_expectedness_ui()
{
    static const UIspec descriptor = PrioritySlider("Expectedness:", kExpectednessTip);
    return descriptor;
}

const UIspec& MarkovState::config_expectedness_mutator_ui()
{
    // Moves in steps of 0.1, ten times as coarse as the other mutator selectors.
    static const UIspec descriptor = PercentSelector("Expectedness:", 0.1f, kExpectednessTip);
    return descriptor;
}

const UIspec& MarkovState::config_lowest_note_ui()
{
    // Spans the MIDI note numbers 0 to 127, the same upper limit that the scale searches keep to.
    static const UIspec descriptor =
        AsMIDINoteRange("Note range:", -2.0f, 0, 127, 12, "Allowed note range to generate");
    return descriptor;
}

const UIspec& MarkovState::config_biggest_jump_allowed_ui()
{
    // The value is in semitones, not scale steps. The 12 assumed for version 1 records lies within
    // the limits of 4 and 24.
    static const UIspec descriptor =
        AsValueSelector("Biggest leap allowed:", -2.0f, "%d", 4, 24, 1, 1, "semitones",
                        "Biggest leap allowed between notes (in semitones)");
    return descriptor;
}

const UIspec& MarkovState::config_allow_repetition_ui()
{
    // The choices are bits that combine into one number: 5 allows A > A together with ABA > B, and
    // 0 allows none of the four. New choices need an unused power of two.
    static const UIspec descriptor = AsMenuMask(
        "Repetitions allowed:", -2.0f, "Allow A > A", 1, "Allow AA > A", 2, "Allow ABA > B", 4,
        "Allow ABCAB > C", 8,
        ":[m]Allowed repetitions[/m]\n\nCertain repetition can be enabled an disabled.\nFor a "
        "short sequence (few bars) disabling repetitions will limit the possibilities\nof the "
        "algorithm, while it is better to disable repetitions for a longer input sequence.");
    return descriptor;
}

const UIspec& MarkovState::config_velocity_equalization_ui()
{
    static const UIspec descriptor =
        AsCheckbox("Velocity equalization:", -2.0f,
                   "Make velocity changes smooth when combining notes from different places");
    return descriptor;
}

const UIspec& MarkovState::config_matching_scale_note_priority_ui()
{
    // This priority also feeds same_step_weight, which stays 0 until the slider passes the middle
    // and is worked out at the next Reset.
    static const UIspec descriptor = PrioritySlider("Matching scale note priority:", kScaleNoteTip);
    return descriptor;
}

const UIspec& MarkovState::config_matching_scale_note_priority_mutator_ui()
{
    // Edits the same 0 to 1 value as the slider, in steps of 0.01.
    static const UIspec descriptor = PercentSelector("Matching scale note:", 0.01f, kScaleNoteTip);
    return descriptor;
}

const UIspec& MarkovState::config_matching_rhythm_priority_ui()
{
    // Unlike the scale note priority, this one has no derived weight in Reset; it is copied and
    // stored as it is.
    static const UIspec descriptor = PrioritySlider("Matching rhythm priority:", kRhythmTip);
    return descriptor;
}

const UIspec& MarkovState::config_matching_rhythm_priority_mutator_ui()
{
    static const UIspec descriptor = PercentSelector("Matching rhythm:", 0.01f, kRhythmTip);
    return descriptor;
}

const UIspec& MarkovState::config_matching_movement_priority_ui()
{
    // The caption says melody while the field says movement; both refer to
    // matching_movement_priority.
    static const UIspec descriptor = PrioritySlider("Matching melody priority:", kMovementTip);
    return descriptor;
}

const UIspec& MarkovState::config_matching_movement_priority_mutator_ui()
{
    static const UIspec descriptor = PercentSelector("Matching melody:", 0.01f, kMovementTip);
    return descriptor;
}

// The values are structure texts in the syntax of StringToStructure, and the empty one stands for
// no structure. "A:4/4 A:4/4 B:4/4 A:4/4" parses to four units with the letters 0, 0, 1, 0. The
// custom example "A:2 B:4 A:2 C:4" leaves out the denominators, which gives lengths of 2/4, 4/4,
// 2/4 and 4/4.
const UIspec& MarkovState::config_structure_pattern_string_ui()
{
    // Text values refer to these literals for the life of the process.
    static const UIspec descriptor = AsMenu(
        "Structure:", -2.0f, "None", "", "A:4/4...", "A:4/4", "A:6/4...", "A:6/4", "A:8/4...",
        "A:8/4", "A:4/4 A:4/4 B:4/4 B:4/4...", "A:4/4 A:4/4 B:4/4 B:4/4",
        "A:4/4 A:4/4 B:4/4 A:4/4...", "A:4/4 A:4/4 B:4/4 A:4/4", "-", "-",
        "!Custom formula|Custom formula (%s)|Enter formula:", "A:2 B:4 A:2 C:4",
        ":[m]Structure[/m]\n\nThe numbers indicate the length of each unit.\nThe denominator is 4 "
        "if it is absent. E.g. [b]A:2[/b] or [b]A2[/b] means 2/4 length.\nLength can be omitted "
        "if already present, e.g. [b]A4 A A A[/b]\n\nNote: repeating a few beats may result the "
        "pattern\nheading to higher or lower direction.");
    return descriptor;
}
