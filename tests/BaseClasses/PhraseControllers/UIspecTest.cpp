/*
 * Checks that the builder types tried here turn their constructor arguments into the right UIspec
 * fields: kind, label, divider, tooltip, number slots and item list. Variable-length arguments
 * become items until a null pointer or a text starting with ':' closes the list, and that text,
 * without its colon, becomes the tooltip. The builders can be passed as plain UIspec objects, so
 * one helper compares integer-valued lists for menus, masks and selectors alike. The unset values
 * fixed by the first test, such as a divider of -3, are what later tests expect when a builder is
 * given no such argument.
 */
#include "UIspec.h"

#include <gtest/gtest.h>

#include <utility>

namespace
{

struct Item
{
    const char* label;
    int64_t value;
};

// Compares number, order, label, tag and value of the items. A wrong count returns from this
// helper at once, so the loop can't index past a shorter list, but the calling test goes on with
// its next check.
void ExpectItems(const UIspec& desc, std::initializer_list<Item> expected)
{
    ASSERT_EQ(desc.CountItems(), static_cast<int>(expected.size()));
    int i = 0;
    for (const Item& item : expected)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(desc.items.ItemAt(i).label, item.label);
        EXPECT_EQ(desc.items.ItemAt(i).tag, UIspec::kIntegerItem);
        EXPECT_EQ(desc.items.ItemAt(i).value, item.value);
        i++;
    }
}

} // namespace

TEST(UIspecTest, DefaultsAreTheUnsetValues)
{
    UIspec desc;
    EXPECT_EQ(desc.kind, 0);
    EXPECT_EQ(desc.extra_word, 0u);
    EXPECT_EQ(desc.divider, -3.0f);
    // The unset state is not all zeros: the first four floats rest at -1 and the last two at -100.
    const float expected[6] = {-1.0f, -1.0f, -1.0f, -1.0f, -100.0f, -100.0f};
    for (int i = 0; i < 6; i++)
        EXPECT_EQ(desc.extra_floats.values[i], expected[i]) << i;
    EXPECT_EQ(desc.extra_floats.word, 0u);
    for (const UIspec::Number& n : desc.numbers)
        EXPECT_EQ(n.integer, 0);
    EXPECT_EQ(desc.CountItems(), 0);
    EXPECT_EQ(desc.items.Step(), 128);
    EXPECT_TRUE(desc.label.Length() == 0 && desc.tooltip.Length() == 0);
}

TEST(UIspecTest, ItemListsCloseOnNullOrOnATooltipText)
{
    // The ':' text carries the tooltip; the label and divider stay unset.
    AsModernSelector selector(true, "Longest", 0, "Random", 1,
                              ":Select 'Longest' if the longest note should be split first");
    EXPECT_EQ(selector.kind, UIspec::kModernSelector);
    ExpectItems(selector, {{"Longest", 0}, {"Random", 1}});
    EXPECT_EQ(selector.tooltip, "Select 'Longest' if the longest note should be split first");
    EXPECT_EQ(selector.label, "");
    EXPECT_EQ(selector.divider, -3.0f);

    // A null pointer ends the list: no tooltip; arguments after it unread.
    AsMenu menu("Mode:", -2.0f, "Off", 0, "Soft", 1, "", 2, nullptr, ":never read");
    EXPECT_EQ(menu.kind, UIspec::kMenu);
    EXPECT_EQ(menu.label, "Mode:");
    EXPECT_EQ(menu.divider, -2.0f);
    // The empty label with value 2 is an ordinary item; it does not end the list as the null
    // pointer does.
    ExpectItems(menu, {{"Off", 0}, {"Soft", 1}, {"", 2}});
    EXPECT_EQ(menu.tooltip, "");

    // Only the tooltip: just the fixed first item.
    AsMenuMask mask("Notes:", -1.0f, "1/4", 1, ":Which notes");
    EXPECT_EQ(mask.kind, UIspec::kMenuMask);
    ExpectItems(mask, {{"1/4", 1}});
    EXPECT_EQ(mask.tooltip, "Which notes");

    AsTextButtonsMask buttons("Steps:", -2.0f, "1", 1, "2", 2, "16/32", 32768, nullptr);
    EXPECT_EQ(buttons.kind, UIspec::kTextButtonsMask);
    ExpectItems(buttons, {{"1", 1}, {"2", 2}, {"16/32", 32768}});

    AsModernSelector labelled("Split:", -2.0f, "A", 0, "B", -1, "C", 7, nullptr);
    EXPECT_EQ(labelled.label, "Split:");
    // The -1 is passed as a plain int and must be widened with its sign; read as unsigned 32 bits
    // it would become 4294967295.
    ExpectItems(labelled, {{"A", 0}, {"B", -1}, {"C", 7}});
}

TEST(UIspecTest, TextValuedMenuRefersToTheLiterals)
{
    // Static arrays outlive the menu and its copy, so both can refer to the texts without owning
    // them.
    static const char kFirst[] = "first-text";
    static const char kSecond[] = "second-text";
    AsMenu menu("Pick:", -2.0f, "One", kFirst, "Two", kSecond, ":tip");
    ASSERT_EQ(menu.CountItems(), 2);
    EXPECT_EQ(menu.items.ItemAt(0).tag, UIspec::kTextItem);
    EXPECT_EQ(menu.items.ItemAt(0).TextValue(), kFirst);
    EXPECT_EQ(menu.items.ItemAt(1).TextValue(), kSecond);
    EXPECT_EQ(menu.tooltip, "tip");

    // Copies keep referring to the same texts.
    UIspec copy = menu;
    EXPECT_EQ(copy.items.ItemAt(1).TextValue(), kSecond);
    EXPECT_EQ(copy.items.ItemAt(1).tag, UIspec::kTextItem);
}

TEST(UIspecTest, BuildersFillTheirFieldsAndNumbers)
{
    AsCheckbox box("Accent:", -2.0f, "Adds accents");
    EXPECT_EQ(box.kind, UIspec::kCheckbox);
    EXPECT_EQ(box.divider, -2.0f);
    EXPECT_EQ(box.tooltip, "Adds accents");

    AsCheckboxOld old("Update fingerings in all chords",
                      "Update fingerings in all master track chords");
    EXPECT_EQ(old.kind, UIspec::kCheckboxOld);
    EXPECT_EQ(old.divider, -3.0f);
    EXPECT_EQ(old.tooltip, "Update fingerings in all master track chords");

    AsSlider full("Offset notes:", -2.0f, "%0F %%", 0.0f, 1.0f, "None", "All", "tip", 16.0f);
    EXPECT_EQ(full.kind, UIspec::kSlider);
    EXPECT_EQ(full.format, "%0F %%");
    EXPECT_EQ(full.left_text, "None");
    EXPECT_EQ(full.right_text, "All");
    EXPECT_EQ(full.numbers[0].real, 0.0);
    EXPECT_EQ(full.numbers[1].real, 1.0);
    EXPECT_EQ(full.numbers[2].real, 16.0);
    EXPECT_EQ(full.numbers[3].real, 0.0);

    AsSlider noDivider("Amount:", "%d", -16.0f, 16.0f, "Low", "High", "", 9.5f);
    EXPECT_EQ(noDivider.divider, -3.0f);
    EXPECT_EQ(noDivider.numbers[2].real, 9.5);

    AsSlider stepped("%.0p", 0.0f, 100.0f, 5.0f, "0", "1/4", "tip", 8.0f);
    // This overload takes neither label nor divider, so both must keep their unset values.
    EXPECT_EQ(stepped.label, "");
    EXPECT_EQ(stepped.divider, -3.0f);
    EXPECT_EQ(stepped.numbers[2].real, 8.0);
    // The third float passed, 5.0, lands in slot 3, while the last one, 8.0, takes slot 2 as in
    // the other slider forms.
    EXPECT_EQ(stepped.numbers[3].real, 5.0);

    // The builder decides the width: integers or doubles under one kind.
    AsValueSelector whole("Shift:", -2.0f, "%d", -12, 12, 1, 2, "semitones", "tip");
    EXPECT_EQ(whole.kind, UIspec::kValueSelector);
    EXPECT_EQ(whole.numbers[0].integer, -12);
    EXPECT_EQ(whole.numbers[3].integer, 2);
    EXPECT_EQ(whole.left_text, "semitones");
    AsValueSelector real("Amount:", -2.0f, "%.1f", 0.0f, 1.0f, 0.1f, 0.5f, "%", "tip");
    EXPECT_EQ(real.numbers[1].real, 1.0);
    // 0.1f widened to double is not the double 0.1, so the expected value has to go through the
    // same conversion.
    EXPECT_EQ(real.numbers[2].real, static_cast<double>(0.1f));

    AsMIDINoteRange range("Range:", -2.0f, 0, 127, 12, "tip");
    EXPECT_EQ(range.kind, UIspec::kMIDINoteRange);
    EXPECT_EQ(range.numbers[0].integer, 0);
    EXPECT_EQ(range.numbers[1].integer, 127);
    EXPECT_EQ(range.numbers[2].integer, 12);
    EXPECT_EQ(range.numbers[3].integer, 0);

    // A button never has a label or divider.
    AsButton dice(0x64696365, true, "Roll", 0, 0.85f);
    EXPECT_EQ(dice.kind, UIspec::kButton);
    EXPECT_EQ(dice.label, "");
    EXPECT_EQ(dice.divider, -3.0f);
    EXPECT_EQ(dice.numbers[0].integer, 0x64696365);
    EXPECT_EQ(dice.numbers[1].integer, 1);
    // Slot 2 holds a real number while its neighbours hold integers, so each slot must be read
    // through the member it was written with.
    EXPECT_EQ(dice.numbers[2].real, static_cast<double>(0.85f));
    EXPECT_EQ(dice.numbers[3].integer, 0);
}

TEST(UIspecTest, CopyAndMoveCarryTheList)
{
    UIspec empty = AsCheckbox("A:", -2.0f, "");
    UIspec emptyCopy(empty);
    EXPECT_EQ(emptyCopy.CountItems(), 0);

    AsMenu menu("M:", -2.0f, "a", 0, "b", 1, "c", 2, nullptr);
    UIspec copy;
    copy = menu;
    ExpectItems(copy, {{"a", 0}, {"b", 1}, {"c", 2}});
    EXPECT_EQ(copy.items.Step(), menu.items.Step());
    // Changing the copy shows that the assignment duplicated the items instead of sharing them
    // with the menu.
    copy.items.ItemAt(0).label = "changed";
    EXPECT_EQ(menu.items.ItemAt(0).label, "a");

    UIspec moved(std::move(copy));
    EXPECT_EQ(moved.CountItems(), 3);
    // Reading the moved-from object is intended: the move must leave its list empty, not merely
    // unspecified.
    EXPECT_EQ(copy.CountItems(), 0);
}
