// The "Generators" rows of the database list panel carry the two length
// controls once installed, and the controls write the process-wide lengths.
#include "GeneratorLengthControls.h"

#include "Database2.h"
#include "DatabaseUI.h"
#include "UIGenericValueController.h"
#include "UIList.h"
#include "UIListItem.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{

// Builds a panel over a one-record database with the builder installed, then follows the lengths
// both ways: from the globals into the row's controls, and from the controls back into the
// globals. The order matters, because the builder and the bar length of 3 have to be in place
// before the list is generated for the row to come up with "3 Bars".
class PlainDB : public Database2
{
public:
    PlainDB() : Database2(0) {}
    ~PlainDB() override { RemoveAllRecords(); }
};

} // namespace

TEST(GeneratorLengthControls, InGeneratorsRowsAndWrittenBack)
{
    InstallGeneratorLengthControls();
    PlainDB db;
    auto* record = new Record2();
    record->name = "Arpeggiator";
    record->phgrp = db.AddPhysicalOrVirtualGroup("Generators");
    db.AddRecord(record);
    default_generator_length_bar = 3;
    auto* panel = new DatabaseUI(&db, 0);
    panel->SetListOwned(true);
    panel->GroupBy2(nullptr, true);
    panel->RegenerateList();
    UIListItem* row = panel->List()->ItemAt(0);
    ASSERT_STREQ(row->UserPath(), "Generators");
    UIElement* group = row->ChildElement();
    ASSERT_NE(group, nullptr);
    // The order of the children is part of the check: bars come first, beats second.
    ASSERT_EQ(group->CountChildren(), 2);
    auto* bars = dynamic_cast<UIGenericValueController*>(group->ChildAt(0));
    auto* beats = dynamic_cast<UIGenericValueController*>(group->ChildAt(1));
    ASSERT_NE(bars, nullptr);
    ASSERT_NE(beats, nullptr);
    EXPECT_EQ(bars->GetValue(), 3);
    EXPECT_STREQ(bars->Text(), "3 Bars");
    bars->SetValue(40); // clamped to 32
    beats->SetValue(5);
    EXPECT_EQ(default_generator_length_bar, 32);
    EXPECT_EQ(default_generator_length_beat, 5);
    delete panel;
    // The builder and both lengths outlive this test, so they are reset for whatever runs next in
    // the same process.
    SetDatabaseUIGeneratorControlsBuilder(nullptr);
    default_generator_length_bar = 1;
    default_generator_length_beat = 0;
}
