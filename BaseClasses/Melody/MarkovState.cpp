#include "MarkovState.h"

#include <cstdlib>
#include <cstring>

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

MarkovState::MarkovNote::~MarkovNote()
{
    delete sub_notes;
}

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

void MarkovState::Reset()
{
    decisions.MakeEmpty();
    chain_count = 0;
    last_velocity = -1;
    span_end = 0;
    time = 0;
    first_choice = -1;
    SetStructure(structure_pattern_string);
    for (int32_t& duration : unit_durations)
        duration = -1;
    unit_index = 0;
    unit_start = 0;
    same_step_weight =
        matching_scale_note_priority >= 0.5f ? 2.0f * (matching_scale_note_priority - 0.5f) : 0.0f;
}

void MarkovState::ResetRandomSeed()
{
    rnd.SetRandomSeed();
}

int MarkovState::StringToStructure(const PString& text, rep_pattern* out)
{
    const char* p = text.String();
    int count = 0;
    // Units past the room of the pattern are ignored.
    while (*p != '\0' && count < kMaxPatternUnits)
    {
        rep_pattern unit;
        const char c = *p++;
        if (c >= 'A' && c <= 'Z')
            unit.letter = static_cast<uint8_t>(c - 'A');
        else if (c >= 'a' && c <= 'z')
            unit.letter = static_cast<uint8_t>(c - 'a');
        else
            unit.letter = 0;
        if (*p == ':')
            p++;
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
            long denominator = 4;
            if (*p == '/')
            {
                p++;
                denominator = std::strtol(p, nullptr, 10);
                while (*p >= '0' && *p <= '9')
                    p++;
            }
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
    out[count] = rep_pattern{};
    return count;
}

void MarkovState::SetStructure(const PString& text)
{
    if (&text != &structure_pattern_string)
        structure_pattern_string = text;
    pattern_count = static_cast<int8_t>(StringToStructure(structure_pattern_string, pattern));
}

int MarkovState::Flatten(PBuffer& /*buffer*/) const
{
    return -1;
}

int MarkovState::Unflatten(PBuffer& /*buffer*/)
{
    return -1;
}
