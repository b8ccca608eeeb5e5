// The descriptors of the rhythm post-processing settings controls.
#include "NewRhythmProcessing.h"
#include "UIspec.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

using R = NewRhythmProcessing;

// A row holds the address of a static descriptor, not a copy, so the test compares the state the
// descriptor has at that moment, after a NewRhythmProcessing constructor has written its dividers.
struct Row
{
    const UIspec* desc;
    // In the table, rows of kind 41 and 70 carry items, while rows of kind 11, 20 and 80 have a
    // count of 0 and a null lastItem.
    int kind;
    const char* label;
    // Compared exactly, which works because -2.0 and -3.0 have exact float forms. The "Left:" and
    // "Right:" rows expect -2.0 only as long as left_right_divider holds that value when the
    // settings are constructed.
    float divider;
    int items;
    const char* lastItem; // null: no items
};

// The 47 descriptors in the order of the settings panel.
const Row kRows[] = {
    {&R::note_start_options_ui, 41, "", -3.0f, 3, "Keep end position"},
    {&R::note_start_options_mm_ui, 41, "Mode:", -2.0f, 3, "Keep end position"},
    {&R::note_start_keep_gap_before_note_ui, 11, "Keep pre-note rest", -3.0f, 0, nullptr},
    {&R::note_start_apply_to_first_note_ui, 11, "Apply to 1st note", -3.0f, 0, nullptr},
    {&R::note_start_offset_to_random_direction_number_of_notes_percent_ui, 20,
     "Offset notes:", -3.0f, 0, nullptr},
    {&R::note_start_offset_to_random_direction_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_start_offset_to_random_direction_ui, 20, "", -3.0f, 0, nullptr},
    {&R::note_start_set_direction_ui, 41, "", -3.0f, 3, "\xE2\x97\x80 Random \xE2\x96\xB6"},
    {&R::note_start_snap_option_ui, 41, "Snap:", -2.0f, 13, "Off"},
    {&R::note_start_apply_random_offset_number_of_notes_percent_ui, 20, "Offset notes:", -3.0f, 0,
     nullptr},
    {&R::note_start_apply_random_offset_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_start_selection_bits_left_ui, 70, "Left:", -2.0f, 16, "16/32"},
    {&R::note_start_selection_bits_right_ui, 70, "Right:", -2.0f, 16, "16/32"},
    {&R::note_end_keep_rests_ui, 11, "Keep rests", -3.0f, 0, nullptr},
    {&R::note_end_offset_number_of_notes_percent_ui, 20, "Adjust lengths:", -3.0f, 0, nullptr},
    {&R::note_end_offset_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_end_offset_ui, 20, "", -3.0f, 0, nullptr},
    {&R::note_end_offset_snap_option_ui, 41, "Snap:", -2.0f, 13, "Off"},
    {&R::note_end_set_mode_ui, 41, "", -3.0f, 4, "Randomize"},
    {&R::note_end_set_mode_mm_ui, 41, "Mode:", -2.0f, 4, "Randomize"},
    {&R::note_gap_adjust_mode_ui, 11, "Adjust following notes", -3.0f, 0, nullptr},
    {&R::note_gap_offset_number_of_notes_percent_ui, 20, "Adjust rests:", -3.0f, 0, nullptr},
    {&R::note_gap_offset_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_gap_offset_ui, 20, "", -3.0f, 0, nullptr},
    {&R::note_gap_offset_snap_option_ui, 41, "Snap:", -2.0f, 13, "Off"},
    {&R::note_gap_set_mode_ui, 41, "", -3.0f, 3, "Randomize"},
    {&R::note_gap_set_mode_mm_ui, 41, "Mode:", -2.0f, 3, "Randomize"},
    {&R::note_gap_set_gaps_number_of_notes_percent_ui, 20, "Set rests:", -3.0f, 0, nullptr},
    {&R::note_gap_set_gaps_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_gap_set_gaps_bits_ui, 70, "", -2.0f, 16, "16/32"},
    {&R::note_split_number_of_notes_percent_ui, 20, "Break notes:", -3.0f, 0, nullptr},
    {&R::note_split_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_split_division_option_ui, 41, "Division:", -2.0f, 12, "1/16T"},
    {&R::note_split_mode_ui, 41, "", -3.0f, 2, "Random"},
    {&R::note_join_number_of_notes_percent_ui, 20, "Join notes:", -3.0f, 0, nullptr},
    {&R::note_join_number_of_notes_rnd_ui, 80, "", -3.0f, 0, nullptr},
    {&R::note_join_mode_ui, 41, "", -3.0f, 2, "Random"},
    {&R::swing_dotted_notes_ui, 20, "Swing:", -3.0f, 0, nullptr},
    {&R::swing_division_ui, 41, "Division:", -2.0f, 8, "3/16"},
    {&R::rg_accent_4th_value_ui, 20, "Accents 1/4:", -3.0f, 0, nullptr},
    {&R::rg_accent_8th_value_ui, 20, "1/8:", -3.0f, 0, nullptr},
    {&R::rg_accent_16th_value_ui, 20, "1/16:", -3.0f, 0, nullptr},
    {&R::rg_accent_other_value_ui, 20, "Other:", -3.0f, 0, nullptr},
    {&R::rg_humanize_pos_value_ui, 20, "Humanize:", -3.0f, 0, nullptr},
    {&R::rg_humanize_len_value_ui, 20, "Len:", -3.0f, 0, nullptr},
    {&R::rg_humanize_velo_value_ui, 20, "Velo:", -3.0f, 0, nullptr},
    {&R::rg_humanize_rnd_ui, 80, "", -3.0f, 0, nullptr},
};

// Turns the text into a std::string so that the expectations compare characters; two raw pointers
// would be compared by address.
std::string Text(const PString& text)
{
    return std::string(text.String());
}

// Two lists are the same when they hold equal labels and values in the same order; two empty lists
// match. Tags are not compared here, the table test covers those.
bool SameItems(const UIspec& a, const UIspec& b)
{
    // Equal counts keep the loop index in range for both lists.
    if (a.CountItems() != b.CountItems())
        return false;
    for (int i = 0; i < a.CountItems(); i++)
    {
        if (Text(a.items.ItemAt(i).label) != Text(b.items.ItemAt(i).label) ||
            a.items.ItemAt(i).value != b.items.ItemAt(i).value)
            return false;
    }
    return true;
}

} // namespace

TEST(RhythmProcessingControls, TheFortySevenDescriptors)
{
    NewRhythmProcessing settings; // sets the Left/Right dividers
    // Guards against a row lost from the table. A new control needs its own row and a higher
    // number here.
    ASSERT_EQ(std::size(kRows), 47u);
    for (size_t i = 0; i < std::size(kRows); i++)
    {
        const Row& row = kRows[i];
        // Rows are counted from 1 in failure messages, so "row 12" is the "Left:" mask and "row
        // 13" the "Right:" one.
        SCOPED_TRACE("row " + std::to_string(i + 1));
        const UIspec& s = *row.desc;
        EXPECT_EQ(s.kind, row.kind);
        EXPECT_EQ(Text(s.label), row.label);
        EXPECT_EQ(s.divider, row.divider);
        // A wrong count ends the whole test, since the lookup of the last item below relies on it:
        // with 13 expected items it reads index 12.
        ASSERT_EQ(s.CountItems(), row.items);
        if (row.lastItem != nullptr)
        {
            EXPECT_EQ(Text(s.items.ItemAt(row.items - 1).label), row.lastItem);
        }
        for (const UIspec::UILabelValuePair& item : s.items)
            EXPECT_EQ(item.tag, UIspec::kIntegerItem);
        // Every control has help; the ':' closing texts end up there, never
        // as items.
        EXPECT_GT(s.tooltip.Length(), 0);
        // An empty label passes, because substr(0, 1) of an empty string is again empty and does
        // not throw.
        for (const UIspec::UILabelValuePair& item : s.items)
            EXPECT_NE(Text(item.label).substr(0, 1), ":");
    }
}

TEST(RhythmProcessingControls, GridDivisionAndMaskLists)
{
    for (const UIspec* grid : {&R::note_start_snap_option_ui, &R::note_end_offset_snap_option_ui,
                               &R::note_gap_offset_snap_option_ui})
    {
        ASSERT_EQ(grid->CountItems(), 13);
        EXPECT_EQ(grid->items.ItemAt(0).value, 256);
        // A quarter is 256 ticks, so its triplet is two thirds of that, 170.67, held as the whole
        // number 170.
        EXPECT_EQ(grid->items.ItemAt(9).value, 170); // "1/4T"
        EXPECT_EQ(Text(grid->items.ItemAt(12).label), "Off");
        EXPECT_EQ(grid->items.ItemAt(12).value, 0);
        // The division list is the grid list without "Off".
        UIspec withoutOff = *grid;
        // Dropping the last entry only removes "Off" because the checks above have found it at
        // index 12. The 12 entries left must match the division list in labels, values and order.
        withoutOff.items.RemoveLast();
        EXPECT_TRUE(SameItems(withoutOff, R::note_split_division_option_ui));
    }
    for (const UIspec* mask :
         {&R::note_start_selection_bits_left_ui, &R::note_start_selection_bits_right_ui,
          &R::note_gap_set_gaps_bits_ui})
    {
        ASSERT_EQ(mask->CountItems(), 16);
        // Item k - 1 is labelled k and holds the single bit k - 1, so the label "5" has the value
        // 16. The last item keeps the bit pattern with 1 << 15 = 32768 but not the label pattern,
        // so it is checked apart from the loop.
        for (int k = 1; k <= 15; k++)
        {
            EXPECT_EQ(Text(mask->items.ItemAt(k - 1).label), std::to_string(k));
            EXPECT_EQ(mask->items.ItemAt(k - 1).value, int64_t{1} << (k - 1));
        }
        EXPECT_EQ(Text(mask->items.ItemAt(15).label), "16/32");
        EXPECT_EQ(mask->items.ItemAt(15).value, 32768);
    }
    EXPECT_EQ(Text(R::note_gap_set_gaps_bits_ui.tooltip), "Possible rests (select at least 1)");
    EXPECT_EQ(R::swing_division_ui.items.ItemAt(0).value, 512);

    // The "Mode:" forms repeat their unlabelled twins.
    const std::pair<const UIspec*, const UIspec*> twins[] = {
        {&R::note_start_options_ui, &R::note_start_options_mm_ui},
        {&R::note_end_set_mode_ui, &R::note_end_set_mode_mm_ui},
        {&R::note_gap_set_mode_ui, &R::note_gap_set_mode_mm_ui}};
    // Only items and help text have to agree. Label and divider differ by design of the table: -3
    // for the form without a label, -2 for the one with "Mode:".
    for (const auto& [plain, mode] : twins)
    {
        EXPECT_TRUE(SameItems(*plain, *mode));
        EXPECT_EQ(Text(plain->tooltip), Text(mode->tooltip));
    }
    EXPECT_EQ(Text(R::note_end_set_mode_ui.tooltip),
              "Select how to adjust the length of notes.\n\n[b]Legato[/b] will remove all rests "
              "between notes and ignores the 'keep rests' setting.");
}

TEST(RhythmProcessingControls, SlidersAndButtons)
{
    // The amount is a fraction: 0.0 at the "None" end and 1.0 at the "All" end, although the
    // format prints a percent sign.
    const UIspec& amount = R::note_split_number_of_notes_percent_ui;
    EXPECT_EQ(Text(amount.format), "%0F %%");
    EXPECT_EQ(amount.numbers[0].real, 0.0);
    EXPECT_EQ(amount.numbers[1].real, 1.0);
    EXPECT_EQ(amount.numbers[2].real, 16.0);
    EXPECT_EQ(Text(amount.left_text), "None");
    EXPECT_EQ(Text(amount.right_text), "All");

    // The range is in ticks and the end text in 32nds: a 32nd is 32 ticks, so -512 / 32 gives the
    // "-16/32" on the left.
    const UIspec& offset = R::note_end_offset_ui;
    EXPECT_EQ(Text(offset.format), "%+32S");
    EXPECT_EQ(offset.numbers[0].real, -512.0);
    EXPECT_EQ(offset.numbers[1].real, 512.0);
    EXPECT_EQ(offset.numbers[2].real, 8.0);
    EXPECT_EQ(offset.numbers[3].real, 32.0);
    EXPECT_EQ(Text(offset.left_text), "-16/32");
    EXPECT_EQ(Text(R::note_start_offset_to_random_direction_ui.right_text), "1/4");

    EXPECT_EQ(R::rg_accent_8th_value_ui.numbers[2].real, 9.5);
    EXPECT_EQ(R::rg_accent_4th_value_ui.numbers[1].real, 2.0);
    EXPECT_EQ(Text(R::swing_dotted_notes_ui.left_text), "['2dot']");
    EXPECT_FLOAT_EQ(static_cast<float>(R::swing_dotted_notes_ui.numbers[0].real), 0.25f);

    // The slots of numbers are read through different members here: 0, 1 and 3 as integer, 2 as
    // real. The sliders above use real throughout.
    const UIspec& dice = R::rg_humanize_rnd_ui;
    EXPECT_EQ(dice.numbers[0].integer, 0x64696365); // 'dice'
    EXPECT_EQ(dice.numbers[1].integer, 1);
    // 0.85 has no exact binary form, so it is compared as a float with a small tolerance; whole
    // numbers such as 1.0 can be compared exactly.
    EXPECT_FLOAT_EQ(static_cast<float>(dice.numbers[2].real), 0.85f);
    EXPECT_EQ(dice.numbers[3].integer, 0);
    EXPECT_EQ(Text(dice.tooltip), "Use another random seed");
}

// Every construction and Reset writes the shared divider into "Left:" and
// "Right:" again, and only into those two.
TEST(RhythmProcessingControls, LeftRightDividerFollowsConstructionAndReset)
{
    // The divider is a global that other tests depend on: the table test expects -2.0 in both
    // rows, so the old value has to be put back.
    const float saved = left_right_divider;
    // A value other than the usual -2.0 shows that the constructor really wrote the descriptors.
    left_right_divider = -1.0f;
    NewRhythmProcessing settings;
    EXPECT_EQ(R::note_start_selection_bits_left_ui.divider, -1.0f);
    EXPECT_EQ(R::note_start_selection_bits_right_ui.divider, -1.0f);
    // The third mask control has the same 16 items but keeps its own divider.
    EXPECT_EQ(R::note_gap_set_gaps_bits_ui.divider, -2.0f);

    // Restoring before Reset serves two ends: the global is back for later tests, and Reset has a
    // new value to hand out. The expectations above do not leave the test on failure, so this line
    // is still reached.
    left_right_divider = saved;
    // Neither descriptor holds -2.0 now, "Left:" having 5.0 and "Right:" still -1.0 from the
    // construction, so both checks below depend on Reset writing them.
    R::note_start_selection_bits_left_ui.divider = 5.0f;
    settings.Reset();
    EXPECT_EQ(R::note_start_selection_bits_left_ui.divider, -2.0f);
    EXPECT_EQ(R::note_start_selection_bits_right_ui.divider, -2.0f);
}
