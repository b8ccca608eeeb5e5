#pragma once
// NewRhythmProcessing: the rhythm post-processing settings a phrase definition
// owns, and the pass that reshapes a freshly generated rhythm with them (start
// offsets, lengths, rests, splits, joins, accents, swing, humanize, in that
// order). A plain value: copying a definition copies it byte for byte, random
// states included, so a copy repeats its source's results. The pass never
// changes the settings: every step draws from a copy of its stored state.
//
// No lock; it belongs to whoever holds the owning definition.
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <cstdint>

class PBuffer;
class UIspec;

// Divider of the "Left:" and "Right:" offset masks, applied again by every
// construction and Reset of the settings.
extern float left_right_divider;

// Fixed state every random state of the settings starts from, so that a new
// definition repeats the same rhythm until it is given a seed.
inline constexpr rnd_context kRhythmProcessingDefaultRnd = {0x2001DEC171800ABCull,
                                                            0x1969FEB24FEB6030ull};

class NewRhythmProcessing
{
public:
    using Group = PhraseNoteList::notes_and_rests_event_info;

    static constexpr int32_t kBlockTag = 0x21726879; // '!rhy' (bytes 79 68 72 21)
    static constexpr int32_t kBlockVersion = 0;
    static constexpr int kBlockSize = 251;

    // Values of the mode settings.
    enum StartOption : uint8_t
    {
        kKeepLength = 0,
        kKeepLengthAndRest = 1,
        kKeepEndPosition = 2
    };
    enum StartDirection : uint8_t
    {
        kDirectionLeft = 0,
        kDirectionRight = 1,
        kDirectionRandom = 2
    };
    enum EndMode : uint8_t
    {
        kEndSet = 0,
        kEndLegato = 1,
        kEndChange = 2,
        kEndRandomize = 3
    };
    enum GapMode : uint8_t
    {
        kGapSet = 0,
        kGapChange = 1,
        kGapRandomize = 2
    };
    enum SplitMode : uint8_t
    {
        kSplitLongest = 0,
        kSplitRandom = 1
    };
    enum JoinMode : uint8_t
    {
        kJoinShortest = 0,
        kJoinRandom = 1
    };

    NewRhythmProcessing();
    // Back to the construction defaults (the "Left:" and "Right:" dividers
    // included).
    void Reset();
    // The seven group-editing shares to 0; nothing else changes.
    void ResetNoteCounts();

    // Appends the 251-byte '!rhy' block.
    void Flatten(PBuffer& buffer) const;
    // 0, or -1 with every field unchanged for a foreign tag, a version other
    // than 0, fewer than 251 bytes left or a float that is not a number.
    // rg_accent_other_value is not in the block and keeps its value.
    int Unflatten(PBuffer& buffer);

    // The whole pass on a note list, in place.
    void Apply(PhraseNoteList& list) const;

    // The steps of the pass, in pass order; each may be run on its own.
    void NoteStartDoOffsetToRandomDirection(PhraseNoteList& list) const;
    void NoteStartDoRandomizeBySelection(PhraseNoteList& list) const;
    void NoteEndDoRandomizeBySelection(PhraseNoteList& list) const;
    void NoteGapDoSetGaps(PhraseNoteList& list) const;
    void NoteGapDoSetGapsBySelection(PhraseNoteList& list) const;
    void NoteSplit(PhraseNoteList& list) const;
    void NoteJoin(PhraseNoteList& list) const;
    void NoteAccents(PhraseNoteList& list) const;
    void NoteSwing(PhraseNoteList& list) const;
    void Humanize(PhraseNoteList& list) const;

    // Descriptors of the settings controls, for a settings panel (nothing in
    // the engine builds one). Built once at load time in this order.
    static UIspec note_start_options_ui;
    static UIspec note_start_options_mm_ui;
    static UIspec note_start_keep_gap_before_note_ui;
    static UIspec note_start_apply_to_first_note_ui;
    static UIspec note_start_offset_to_random_direction_number_of_notes_percent_ui;
    static UIspec note_start_offset_to_random_direction_number_of_notes_rnd_ui;
    static UIspec note_start_offset_to_random_direction_ui;
    static UIspec note_start_set_direction_ui;
    static UIspec note_start_snap_option_ui;
    static UIspec note_start_apply_random_offset_number_of_notes_percent_ui;
    static UIspec note_start_apply_random_offset_number_of_notes_rnd_ui;
    static UIspec note_start_selection_bits_left_ui;
    static UIspec note_start_selection_bits_right_ui;
    static UIspec note_end_keep_rests_ui;
    static UIspec note_end_offset_number_of_notes_percent_ui;
    static UIspec note_end_offset_number_of_notes_rnd_ui;
    static UIspec note_end_offset_ui;
    static UIspec note_end_offset_snap_option_ui;
    static UIspec note_end_set_mode_ui;
    static UIspec note_end_set_mode_mm_ui;
    static UIspec note_gap_adjust_mode_ui;
    static UIspec note_gap_offset_number_of_notes_percent_ui;
    static UIspec note_gap_offset_number_of_notes_rnd_ui;
    static UIspec note_gap_offset_ui;
    static UIspec note_gap_offset_snap_option_ui;
    static UIspec note_gap_set_mode_ui;
    static UIspec note_gap_set_mode_mm_ui;
    static UIspec note_gap_set_gaps_number_of_notes_percent_ui;
    static UIspec note_gap_set_gaps_number_of_notes_rnd_ui;
    static UIspec note_gap_set_gaps_bits_ui;
    static UIspec note_split_number_of_notes_percent_ui;
    static UIspec note_split_number_of_notes_rnd_ui;
    static UIspec note_split_division_option_ui;
    static UIspec note_split_mode_ui;
    static UIspec note_join_number_of_notes_percent_ui;
    static UIspec note_join_number_of_notes_rnd_ui;
    static UIspec note_join_mode_ui;
    static UIspec swing_dotted_notes_ui;
    static UIspec swing_division_ui;
    static UIspec rg_accent_4th_value_ui;
    static UIspec rg_accent_8th_value_ui;
    static UIspec rg_accent_16th_value_ui;
    static UIspec rg_accent_other_value_ui;
    static UIspec rg_humanize_pos_value_ui;
    static UIspec rg_humanize_len_value_ui;
    static UIspec rg_humanize_velo_value_ui;
    static UIspec rg_humanize_rnd_ui;

    // Fields in declaration order. Ticks are 256 to a quarter note; a grid
    // of 0 is "Off". The seven *_percent fields are shares 0..1 of the note
    // groups a step edits; 0 or less switches the step off.
    uint8_t note_start_options;
    bool note_start_keep_gap_before_note;
    bool note_start_apply_to_first_note;
    uint8_t reserved_a; // stored, read by no step
    float note_start_offset_to_random_direction_number_of_notes_percent;
    rnd_context note_start_offset_to_random_direction_number_of_notes_rnd;
    int32_t note_start_offset_to_random_direction;
    uint8_t note_start_set_direction;
    int32_t note_start_snap_option;
    float note_start_apply_random_offset_number_of_notes_percent;
    rnd_context note_start_apply_random_offset_number_of_notes_rnd;
    uint32_t note_start_selection_bits_left;  // bit k: 32 x (k+1) ticks left
    uint32_t note_start_selection_bits_right; // bit k: 32 x (k+1) ticks right
    bool note_end_keep_rests;
    uint8_t reserved_b;
    float note_end_offset_number_of_notes_percent;
    rnd_context note_end_offset_number_of_notes_rnd;
    int32_t note_end_offset;
    int32_t note_end_offset_snap_option;
    uint8_t note_end_set_mode;
    bool note_gap_adjust_mode;
    uint8_t reserved_c;
    float note_gap_offset_number_of_notes_percent;
    rnd_context note_gap_offset_number_of_notes_rnd;
    int32_t note_gap_offset;
    int32_t note_gap_offset_snap_option;
    uint8_t note_gap_set_mode;
    float note_gap_set_gaps_number_of_notes_percent;
    rnd_context note_gap_set_gaps_number_of_notes_rnd;
    uint32_t note_gap_set_gaps_bits; // bit k: a rest of 32 x (k+1) ticks
    float note_split_number_of_notes_percent;
    rnd_context note_split_number_of_notes_rnd;
    int32_t note_split_division_option;
    uint8_t note_split_mode;
    float note_join_number_of_notes_percent;
    rnd_context note_join_number_of_notes_rnd;
    uint8_t note_join_mode;
    float swing_dotted_notes; // 1.0 straight
    int32_t swing_division;
    float rg_accent_4th_value;
    float rg_accent_8th_value;
    float rg_accent_16th_value;
    float rg_accent_other_value; // not in the block
    float rg_humanize_pos_value;
    float rg_humanize_len_value;
    float rg_humanize_velo_value;
    rnd_context rg_humanize_rnd;

private:
    // The "Left:" and "Right:" descriptors take left_right_divider again.
    static void ApplyLeftRightDivider();
};

// Rebuilds list from the groups: every group with a positive step and a
// positive span gives its notes moved to the group's start and all as long as
// the span; then sorted, same-pitch overlaps resolved.
void GenerateOutput(TArray<NewRhythmProcessing::Group>& groups, PhraseNoteList& list);
