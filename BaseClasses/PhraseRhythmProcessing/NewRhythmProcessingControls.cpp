// The 47 descriptors of the rhythm post-processing settings controls, built
// at load time in this order (one translation unit keeps the order).
#include "NewRhythmProcessing.h"
#include "UIspec.h"

// Builds the shared control descriptors from a few local helpers that fix the common ranges, grids
// and masks, so that related controls offer the same values. Within this file dynamic
// initialization runs from top to bottom: a "Mode:" twin must follow the selector it copies, and
// the flag set at the end must follow every descriptor. This divider has a constant initializer,
// so it already holds its value when the two offset masks read it. A later change reaches them
// through ApplyLeftRightDivider, which does nothing until the flag is set.
float left_right_divider = -2.0f;

namespace
{

// True once every descriptor below is built: a settings object constructed
// by another file's load-time code before that must not touch them.
constinit bool s_descriptorsBuilt = false;

// 'dice': the four-character code of the dice icon.
constexpr uint32_t kDiceButton =
    (uint32_t{'d'} << 24) | (uint32_t{'i'} << 16) | (uint32_t{'c'} << 8) | uint32_t{'e'};

UIspec Reseed()
{
    return AsButton(kDiceButton, true, "Use another random seed", 0, 0.85f);
}

// The 0..1 value is the share that CountByShare truncates: 0.5 of 5 eligible groups picks 2. At 0
// the step returns before it parses the list.
UIspec Amount(const char* label, const char* tooltip)
{
    return AsSlider(label, "%0F %%", 0.0f, 1.0f, "None", "All", tooltip, 16.0f);
}

// The neutral-looking 1.0 is the middle of the range; last is handed on as the final slider
// argument.
UIspec Accent(const char* label, const char* tooltip, float last)
{
    return AsSlider(label, "%0F %%", 0.0f, 2.0f, "0", "2x", tooltip, last);
}

// Grid choices in ticks (256 to a quarter note); "Off" is no grid.
UIspec Grid(const char* label, const char* tooltip)
{
    // The numbers are stored in the settings and used directly as ticks. Triplets are cut to whole
    // ticks: 1/4T is two thirds of 256, 170.67, stored as 170, so three of them span 510 ticks
    // rather than 512. The steps skip snapping on 0.
    return AsModernSelector(label, -2.0f, "1/4", 256, "1/8", 128, "1/16", 64, "1/32", 32, "1/64",
                            16, "1/128", 8, "3/8", 384, "3/16", 192, "3/32", 96, "1/4T", 170,
                            "1/8T", 85, "1/16T", 42, "Off", 0, tooltip);
}

// Bit k-1 of the mask stands for k/32 of a whole note.
UIspec Mask(const char* label, float divider, const char* tooltip)
{
    // Button n carries the value 1 << (n-1), which OffsetsFromMasks turns into 32 x n ticks: "3"
    // is 4, bit 2, hence 96 ticks. The last button is bit 15, 512 ticks. With no bit set, the
    // steps fall back to 64 ticks.
    return AsTextButtonsMask(label, divider, "1", 1, "2", 2, "3", 4, "4", 8, "5", 16, "6", 32, "7",
                             64, "8", 128, "9", 256, "10", 512, "11", 1024, "12", 2048, "13", 4096,
                             "14", 8192, "15", 16384, "16/32", 32768, tooltip);
}

// The "Mode:" twin of a selector without label: the same items and help.
UIspec WithModeLabel(const UIspec& plain)
{
    // Works on a copy, so the selector without label keeps its own label and divider.
    UIspec desc = plain;
    desc.label = "Mode:";
    desc.divider = -2.0f;
    return desc;
}

} // namespace

// The item values are the StartOption codes that MoveStart switches on. With 1, every later group
// shifts by the same distance as the moved one.
UIspec NewRhythmProcessing::note_start_options_ui =
    AsModernSelector(true, "Keep length", 0, "Keep length+rest", 1, "Keep end position", 2,
                     ":Options when you change the note beginning position");
UIspec NewRhythmProcessing::note_start_options_mm_ui = WithModeLabel(note_start_options_ui);
// When set, MoveStart adds the move to the previous group's end and length. When clear, the
// previous group is shortened only if the new start falls inside its length.
UIspec NewRhythmProcessing::note_start_keep_gap_before_note_ui = AsCheckboxOld(
    "Keep pre-note rest",
    "Option to preserve rest before the note (length of the previous note is changed)");
// When set, picking starts at group 0; when clear it starts at group 1, so the first group keeps
// its start.
UIspec NewRhythmProcessing::note_start_apply_to_first_note_ui =
    AsCheckboxOld("Apply to 1st note", "Option to preserve first note position");
UIspec NewRhythmProcessing::note_start_offset_to_random_direction_number_of_notes_percent_ui =
    Amount("Offset notes:",
           "Offset notes randomly to the left or right.\nChord notes are treated collectively.");
UIspec NewRhythmProcessing::note_start_offset_to_random_direction_number_of_notes_rnd_ui = Reseed();
// This is the bound of a random draw starting at 1, not a fixed distance. A leftward move stops at
// position 0.
UIspec NewRhythmProcessing::note_start_offset_to_random_direction_ui =
    AsSlider("%32S", 0.0f, 256.0f, 32.0f, "0", "1/4", "The offset applied to note positions", 8.0f);
UIspec NewRhythmProcessing::note_start_set_direction_ui = AsModernSelector(
    true, "\xE2\x97\x80 Left", 0, "Right \xE2\x96\xB6", 1, "\xE2\x97\x80 Random \xE2\x96\xB6", 2,
    ":Select the direction of moving notes");
// A move that snapping cancels becomes one whole grid step: if 276 snaps back to a start of 256 on
// a grid of 128, a rightward move ends at 384.
UIspec NewRhythmProcessing::note_start_snap_option_ui =
    Grid("Snap:", ":Snap applied to note positions");
UIspec NewRhythmProcessing::note_start_apply_random_offset_number_of_notes_percent_ui =
    Amount("Offset notes:",
           "Offset notes based on selected durations.\nChord notes are treated collectively.");
UIspec NewRhythmProcessing::note_start_apply_random_offset_number_of_notes_rnd_ui = Reseed();
UIspec NewRhythmProcessing::note_start_selection_bits_left_ui =
    Mask("Left:", left_right_divider, ":Possible left offsets");
UIspec NewRhythmProcessing::note_start_selection_bits_right_ui =
    Mask("Right:", left_right_divider, ":Possible right offsets");
// When set, a length change also shifts every later group by the same amount; when clear, the
// later groups stay and the rest absorbs it.
UIspec NewRhythmProcessing::note_end_keep_rests_ui =
    AsCheckboxOld("Keep rests", "Option to preserve rests between notes. When enabled, the "
                                "pattern may become shorter or longer!");
UIspec NewRhythmProcessing::note_end_offset_number_of_notes_percent_ui =
    Amount("Adjust lengths:", "Change note lengths randomly (increase or decrease).\nChord "
                              "notes are treated collectively.");
UIspec NewRhythmProcessing::note_end_offset_number_of_notes_rnd_ui = Reseed();
// In "Set" mode the value is the new length itself. A group referenced at 256 with 128 ends at
// 384; with -64 and no snap it is held to the 32-tick minimum and ends at 288.
UIspec NewRhythmProcessing::note_end_offset_ui =
    AsSlider("%+32S", -512.0f, 512.0f, 32.0f, "-16/32", "+16/32",
             "The offset applied to note lengths", 8.0f);
// The grid applies to the end position, and the note is left at least one grid step long.
UIspec NewRhythmProcessing::note_end_offset_snap_option_ui =
    Grid("Snap:", ":Snap applied to note positions");
UIspec NewRhythmProcessing::note_end_set_mode_ui = AsModernSelector(
    true, "Set", 0, "Legato", 1, "Change", 2, "Randomize", 3,
    ":Select how to adjust the length of notes.\n\n[b]Legato[/b] will remove all rests between "
    "notes and ignores the 'keep rests' setting.");
UIspec NewRhythmProcessing::note_end_set_mode_mm_ui = WithModeLabel(note_end_set_mode_ui);
// SetRest reads this for both rest steps. When clear, a group of length 256 given a rest of 64
// sounds for 192 ticks, never less than 32, and no start moves.
UIspec NewRhythmProcessing::note_gap_adjust_mode_ui = AsCheckboxOld(
    "Adjust following notes", "When enabled, this will make the pattern shorter or "
                              "longer.\nOtherwise the previous notes length is adjusted (notes "
                              "do not move).");
UIspec NewRhythmProcessing::note_gap_offset_number_of_notes_percent_ui =
    Amount("Adjust rests:", "Change note lengths randomly (increase or decrease).\nChord notes "
                            "are treated collectively.");
UIspec NewRhythmProcessing::note_gap_offset_number_of_notes_rnd_ui = Reseed();
UIspec NewRhythmProcessing::note_gap_offset_ui =
    AsSlider("%+32S", -512.0f, 512.0f, 32.0f, "-16/32", "+16/32",
             "The offset applied to rests between notes", 8.0f);
UIspec NewRhythmProcessing::note_gap_offset_snap_option_ui =
    Grid("Snap:", ":Snap applied to note rests");
// These are GapMode codes, not EndMode ones: "Change" is 1 here but 2 in the note length selector,
// so the two lists cannot be swapped.
UIspec NewRhythmProcessing::note_gap_set_mode_ui = AsModernSelector(
    true, "Set", 0, "Change", 1, "Randomize", 2, ":Select how to adjust the rests between notes");
UIspec NewRhythmProcessing::note_gap_set_mode_mm_ui = WithModeLabel(note_gap_set_mode_ui);
UIspec NewRhythmProcessing::note_gap_set_gaps_number_of_notes_percent_ui =
    Amount("Set rests:", "Set rests randomly to selected durations\n\n[b]Note[/b]: the 'Adjust "
                         "following notes' setting is used from above!\nChord notes are treated "
                         "collectively.");
UIspec NewRhythmProcessing::note_gap_set_gaps_number_of_notes_rnd_ui = Reseed();
UIspec NewRhythmProcessing::note_gap_set_gaps_bits_ui =
    Mask("", -2.0f, ":Possible rests (select at least 1)");
// The share counts division points across the eligible groups, not notes: 12 points at 0.5 give 6
// cuts.
UIspec NewRhythmProcessing::note_split_number_of_notes_percent_ui =
    Amount("Break notes:",
           "Split/divide notes at the specified division.\nChord notes are treated collectively.");
UIspec NewRhythmProcessing::note_split_number_of_notes_rnd_ui = Reseed();
// The list has no 0 entry, unlike Grid, so this control cannot choose an empty division.
UIspec NewRhythmProcessing::note_split_division_option_ui =
    AsModernSelector("Division:", -2.0f, "1/4", 256, "1/8", 128, "1/16", 64, "1/32", 32, "1/64", 16,
                     "1/128", 8, "3/8", 384, "3/16", 192, "3/32", 96, "1/4T", 170, "1/8T", 85,
                     "1/16T", 42, ":Division used when splitting notes");
UIspec NewRhythmProcessing::note_split_mode_ui = AsModernSelector(
    true, "Longest", 0, "Random", 1, ":Select 'Longest' if the longest note should be split first");
// The share counts joinable neighbouring pairs: five unlocked groups without rests make 4 pairs,
// so 0.5 gives 2 joins.
UIspec NewRhythmProcessing::note_join_number_of_notes_percent_ui =
    Amount("Join notes:", "Join notes into longer ones");
UIspec NewRhythmProcessing::note_join_number_of_notes_rnd_ui = Reseed();
// "Shortest" compares the summed lengths of neighbouring pairs, not single notes; ties are drawn
// at random.
UIspec NewRhythmProcessing::note_join_mode_ui =
    AsModernSelector(true, "Shortest", 0, "Random", 1,
                     ":Select 'Shortest' if the shortest notes should be glued first");
UIspec NewRhythmProcessing::swing_dotted_notes_ui = AsSlider(
    "Swing:", "%0F %%", 0.25f, 1.75f, "['2dot']", "['2dot']",
    "Apply swing to the notes by a percentage\n\n[b]100%[/b]: straight rhythm\n[b]50%, "
    "150%[/b]: use dotted notes\n[b]25%, 175%[/b]: use double dotted notes.\nChord notes are "
    "treated collectively.",
    16.0f);
UIspec NewRhythmProcessing::swing_division_ui =
    AsModernSelector("Division:", -2.0f, "1/2", 512, "1/4", 256, "1/8", 128, "1/16", 64, "1/4T",
                     170, "1/8T", 85, "1/16T", 42, "3/16", 192, ":Select swing division");
UIspec NewRhythmProcessing::rg_accent_4th_value_ui =
    Accent("Accents 1/4:", "Increase or decrease 4th note accents", 16.0f);
UIspec NewRhythmProcessing::rg_accent_8th_value_ui =
    Accent("1/8:", "Increase or decrease 8th note accents", 9.5f);
UIspec NewRhythmProcessing::rg_accent_16th_value_ui =
    Accent("1/16:", "Increase or decrease 16th note accents", 9.5f);
UIspec NewRhythmProcessing::rg_accent_other_value_ui =
    Accent("Other:", "Increase or decrease accents for notes not on 1/4, 1/8 or 1/16 grid.", 9.5f);
UIspec NewRhythmProcessing::rg_humanize_pos_value_ui =
    AsSlider("Humanize:", "%0F %%", 0.0f, 1.0f, "0", "1/16",
             "Humanize note positions.\n100% means a new random position between -1/32 to "
             "+1/32.\nChord notes are treated collectively.",
             16.0f);
UIspec NewRhythmProcessing::rg_humanize_len_value_ui = AsSlider(
    "Len:", "%0F %%", 0.0f, 1.0f, "0%", "100%",
    "Humanize note lengths.\n100% means a new length between -50% and +50% of the original "
    "length.",
    9.5f);
UIspec NewRhythmProcessing::rg_humanize_velo_value_ui = AsSlider(
    "Velo:", "%0F %%", 0.0f, 1.0f, "0%", "100%",
    "Humanize note velocities.\n100% means a new velocity value between -50% and +50% of the "
    "original velocity.",
    9.5f);
// One random state serves position, length and velocity, whereas each group-editing step has its
// own.
UIspec NewRhythmProcessing::rg_humanize_rnd_ui = Reseed();

namespace
{
// The assignment is a side effect at load time, so it must stay below the last descriptor; moved
// higher, it would let ApplyLeftRightDivider write to objects not yet constructed.
const bool s_markBuilt = (s_descriptorsBuilt = true);
} // namespace

void NewRhythmProcessing::ApplyLeftRightDivider()
{
    // Returning early loses nothing, because both masks read left_right_divider when they are
    // constructed.
    if (!s_descriptorsBuilt)
        return;
    // Every constructor on every thread comes here: the shared descriptors
    // are written only when the divider really changed.
    if (note_start_selection_bits_left_ui.divider != left_right_divider)
        note_start_selection_bits_left_ui.divider = left_right_divider;
    if (note_start_selection_bits_right_ui.divider != left_right_divider)
        note_start_selection_bits_right_ui.divider = left_right_divider;
}
