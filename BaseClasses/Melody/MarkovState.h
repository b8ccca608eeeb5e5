#pragma once
// MarkovState: a melody model learnt from one note sequence, with the
// settings that steer its generation and the state of the generation in
// progress. The "MIDI Transformer" generator's controller owns one.
//
// Not safe for use from two threads at once; no lock of its own.
#include "PString.h"
#include "TArray.h"
#include "UIspec.h"
#include "rnd_context.h"

#include <cstdint>

class PBuffer;
class PhraseDef;
class PhraseInstance;
class PhraseNoteList;

class MarkovState
{
public:
    static constexpr int32_t kRecordTag = 0x4D41524B; // 'MARK'
    static constexpr uint8_t kRecordVersion = 2;
    static constexpr int kMaxPatternUnits = 15;
    static constexpr int kUnitSlots = 16;

    // One learnt or generated note. Inside sub_notes of a group, note is the
    // semitone offset from the main note, velocity the difference to its
    // velocity and distance the start offset from the group's start.
    struct MarkovNote
    {
        MarkovNote() = default;
        MarkovNote(const MarkovNote& other);
        MarkovNote& operator=(const MarkovNote& other);
        MarkovNote(MarkovNote&& other) noexcept;
        MarkovNote& operator=(MarkovNote&& other) noexcept;
        ~MarkovNote();

        int16_t note = 0;
        int8_t adjust = 0;
        int8_t velocity = 0;
        int32_t length = 0;
        int32_t distance = 0;
        int32_t group_length = 0;
        int32_t main_offset = 0;
        TArray<MarkovNote>* sub_notes = nullptr; // owned; null for a plain note
        int16_t learnt_pitch = 0;
        int32_t start = 0;
        uint8_t track = 0;
    };

    // One unit of a structure pattern; numerator 0 ends a pattern.
    struct rep_pattern
    {
        uint8_t letter = 0; // 0 = "A"
        uint8_t numerator = 0;
        uint8_t denominator = 0;
    };

    // Intervals in scale steps from a note back to the notes 1 to 4 places
    // before it, truncated to 8 bits; 127 = not available.
    struct MelodyMovement
    {
        int8_t back[4] = {127, 127, 127, 127};
    };

    // The evaluation of one candidate: choosing it inserts learnt note
    // index + 1. Floats are single precision on purpose (stored seeds must
    // regenerate the same melody).
    struct IndexAndGoodness
    {
        int32_t index = 0;
        float goodness = 0;
        float rhythm_match = 0;
        int32_t history_depth = 0;
        float history_match = 0;
        MelodyMovement movement;
        float movement_match = 0;
        float same_degree = 0;
        float same_step = 0;
        float range_penalty = 0;
        float exclusion = 0;
    };

    // A new model with its defaults, seeded from the clock, then Reset().
    MarkovState();
    // Learns the given notes (MIDI pitches, lengths and distances filled).
    explicit MarkovState(TArray<MarkovNote>& learnt);
    // Learns the tracks of a Standard MIDI File (see SetTo).
    MarkovState(const char* path, int track_mask);
    MarkovState(const MarkovState& other);
    MarkovState& operator=(const MarkovState& other);
    ~MarkovState();

    // Clears the generation state and parses the structure pattern anew.
    void Reset();
    // Reseeds the generator's context from the clock.
    void ResetRandomSeed();

    // Pitch and scale-step conversions over `scale` and `base_note`; none
    // changes the model. A pitch class outside the scale has degree -1.
    int GetScaleDegreeFromAbsoluteNote(int16_t pitch) const;
    int GetScaleNoteFromAbsoluteNote(int16_t pitch) const;
    int GetAbsoluteNoteFromScaleNote(int16_t step, int8_t adjust) const;
    int GetScaleNoteDistance(int16_t from, int16_t to) const;
    // The step of the nearest scale pitch; *adjust gets what must be added
    // to that pitch to give the given one. 0 and adjustment 0 when no scale
    // pitch lies within eleven semitones. adjust may be null.
    int ConvertAbsoluteToMarkovScaleRelative(int16_t pitch, int8_t* adjust) const;

    // Parses text into units and an ending unit; returns the unit count.
    static int StringToStructure(const PString& text, rep_pattern* out);
    // "A:4/4 B:4/4" for the units up to the ending unit (at most kUnitSlots).
    static PString StructureToString(const rep_pattern* units);
    void SetStructure(const PString& text);
    void SetStructure(const char* text) { SetStructure(PString(text)); }
    // Copies the units up to and including the ending unit.
    void SetStructure(const rep_pattern* units);

    // Appends the 'MARK' block, version 2; returns 0.
    int Flatten(PBuffer& buffer) const;
    // Reads a 'MARK' block of version 1 or 2 at the cursor: 0, or -1 with
    // the model unchanged for another tag or version, or a count of notes,
    // sub-notes or scale degrees that the remaining bytes cannot hold. A
    // record cut among its fixed fields reads the missing fields as 0.
    int Unflatten(PBuffer& buffer);

    // Learning. Each SetTo replaces the learnt notes; a file that cannot be
    // read keeps the old notes and sets source_status to -1.
    void SetTo(const char* path, int track_mask);
    void SetTo(PhraseDef* def);
    void SetTo(PhraseNoteList* list, const char* name);
    void AnalyzeAndConvertMarkovArray();
    void Preprocess();
    void ConvertOriginalNotesToNoteList(PhraseNoteList& list);

    // Generation over the learnt notes; `out` holds scale steps.
    void BeginWithRandomNote(TArray<MarkovNote>& out);
    void GenerateLength(int length, TArray<MarkovNote>& out);
    void Generate(int unused, TArray<MarkovNote>& out);
    bool FindNextNote(TArray<MarkovNote>& out, TArray<MarkovNote>& new_notes);
    void InsertNoteIntoOutput(int index, TArray<MarkovNote>& new_notes, TArray<MarkovNote>* previous);
    void CalculateMatchGoodnessDelta2(int index, TArray<MarkovNote>& out, IndexAndGoodness& result);
    void LookUpLastDeltas(TArray<MarkovNote>& out, TArray<IndexAndGoodness>& list);
    float CompareMovementsLast4(MelodyMovement a, MelodyMovement b);
    float CalcLengthGoodness(int a, int b);
    float CalculateMatchGoodness(int index, TArray<MarkovNote>& out, int& depth);
    bool IsPartOfChord(int index);
    // Renders output notes into def's notes.
    void ConvertArrayToPhrase2(TArray<MarkovNote>& out, PhraseDef& def, int length, int first_index,
                               int start_time);
    // A new phrase instance owned by the caller.
    PhraseInstance* ConvertArrayToPhrase(TArray<MarkovNote>& out);

    // A text of `decisions`, built and dropped: a hook for diagnostics.
    void DumpDecisions(const char* title) const;

    // Descriptors of the model's settings controls, each built on first use
    // (thread-safe) and kept for the life of the process. The four
    // *_mutator_ui ones belong to no parameter row.
    static const UIspec& config_longest_chain_ui();
    static const UIspec& config_scale_option_ui();
    static const UIspec& config_chord_notes_option_ui();
    static const UIspec& config_expectedness_ui();
    static const UIspec& config_expectedness_mutator_ui();
    static const UIspec& config_lowest_note_ui();
    static const UIspec& config_biggest_jump_allowed_ui();
    static const UIspec& config_allow_repetition_ui();
    static const UIspec& config_velocity_equalization_ui();
    static const UIspec& config_matching_scale_note_priority_ui();
    static const UIspec& config_matching_scale_note_priority_mutator_ui();
    static const UIspec& config_matching_rhythm_priority_ui();
    static const UIspec& config_matching_rhythm_priority_mutator_ui();
    static const UIspec& config_matching_movement_priority_ui();
    static const UIspec& config_matching_movement_priority_mutator_ui();
    static const UIspec& config_structure_pattern_string_ui();

    TArray<MarkovNote> notes;
    rnd_context rnd = {0, 0};
    int32_t longest_chain = 4;
    uint8_t scale_option = 2;
    uint8_t chord_notes_option = 1;
    uint8_t drop_outside_notes = 0;
    float expectedness = 0.8f;
    int32_t grouping_threshold = 32;
    int16_t lowest_note = 24;
    int16_t highest_note = 84;
    int16_t biggest_jump_allowed = 12;
    int16_t allow_repetition = 0;
    uint8_t velocity_equalization = 1;
    int8_t velocity_rise = 30;
    int8_t velocity_fall = 5;
    float same_step_weight = 0.25f;
    float matching_scale_note_priority = 0.5f;
    float matching_rhythm_priority = 0.75f;
    float matching_movement_priority = 0.5f;
    PString structure_pattern_string;
    rep_pattern pattern[kUnitSlots] = {};
    int8_t pattern_count = 0;
    int32_t unit_durations[kUnitSlots] = {};
    int32_t unit_first_decision[kUnitSlots] = {};
    int32_t unit_last_decision[kUnitSlots] = {};
    int32_t replay_position = 0;
    int32_t unit_index = 0;
    int32_t unit_start = 0;
    rnd_context start_rnd = {0, 0};
    int32_t first_choice = -1;
    PString source_name;
    int32_t source_tracks = 0;
    int32_t source_status = 0;
    int32_t chain_count = 0;
    int32_t last_velocity = -1;
    int32_t span_end = 0;
    int32_t time = 0;
    TArray<int32_t> decisions;
    TArray<int16_t> scale;
    int16_t base_note = 60;

private:
    void CopyFrom(const MarkovState& other);
};

// Orders two MarkovNote by `start` for a C-style sort: -1, 0 or 1.
int markov_compare_function(const void* a, const void* b);
