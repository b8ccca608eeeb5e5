/*
 * Checks that a preference row derives its kind, tooltip, value format and state list from the
 * constructor form used and the arguments given. Panel declares its rows as members, and each row
 * registers itself with its owner while being constructed, so declaration order becomes the order
 * of rows and groups in later look-ups. The tests read the rows back through their accessors, the
 * owner's collection and the static group functions. A row without an owner goes into the
 * process-wide preference_collection instead and leaves it when destroyed.
 */
#include "PreferenceCollectionItem.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Object.h"
#include "PString.h"

namespace
{

using Row = PreferenceCollectionItem;

// An owner declaring one row of every constructor form, after the variables
// they edit, as the settings panels do.
class Panel : public Object
{
public:
    int wheel = 0;
    int snap = 1;
    int zoom = 4;
    int steps = 16;
    int choice = 0;
    int routed = 0;
    float gain = 1.0f;
    float pan = 0.0f;
    int channels = 0;
    int delay = 10;
    PString title;
    signed char mode = 0;
    // Shared by the rows built with Report(), so it shows the order of calls across rows.
    std::vector<int> reported;

    // Labels and values alternate until the text starting with ':', which closes the list. That is
    // why this row needs no closing nullptr and why "ignored", 2 must not turn up as a third
    // state.
    Row invertWheel{
        this,           &wheel, "Editing",
        "Invert wheel", "No",   0,
        "Yes",          1,      ":Invert scrolling direction when using the mouse wheel.",
        "ignored",      2};
    // With no state list and no limits, an int variable gives a switch, and the last text is its
    // tooltip.
    Row snapSwitch{this, &snap, "Editing", "Snap", "Snap to the grid"};
    Row snapWithCallback{this, &snap, "Editing", "Snap!", Report(), nullptr};
    Row zoomRange{this, &zoom, "View", "Zoom", 1, 16, "Zoom factor"};
    // A null tooltip reads back as an empty text.
    Row stepsRange{this, &steps, "View", "Steps", Report(), 2, 64, nullptr};
    Row choiceRow{this, &choice, "View", "Grid", "1/4", 4, "1/8", 8, "1/16", 16, nullptr};
    // One listed state is enough for a choice. In snapWithCallback only a null tooltip follows the
    // callback, and that stays a switch.
    Row routedChoice{this, &routed, "Playback", "Route", Report(), "Host", 0, nullptr};
    Row gainRange{this, &gain, "Playback", "Gain", "%.1f dB", -60.0f, 6.0f, "Output gain"};
    Row panRange{this, &pan, "Playback", "Pan", Report(), "%.2f", -1.0f, 1.0f, nullptr};
    // The bool after the label goes with the flags form. The state values are separate bits, so
    // Left and Centre together would be 1 + 4 = 5.
    Row channelFlags{this, &channels, "Playback", "Channels", false, "Left",
                     1,    "Right",   2,          "Centre",   4,     ":Which outputs play"};
    // An int range with its own format becomes kIntFormatted; without one it is kIntRange and
    // shows "%d".
    Row delayRange{this, &delay, "Playback", "Delay", Report(), "%d ms", 0, 500, "Start delay"};
    // This label text is the one Row::kNoLabel stands for, as ConstructorsDecideTheKind checks.
    Row titleText{this, &title, "Editing", "nolabel", nullptr};
    // The signed char variable makes this kInt8Choice. The value 200 is beyond what a signed char
    // normally holds, on purpose.
    Row modeChoice{this, &mode, "View", "Mode", "Off", -1, "Auto", 0, "Wide", 200, nullptr};

private:
    // Runs while the rows are being initialised, so it may do no more than store the Panel
    // pointer. The callback is valid only as long as that Panel stays alive at the same address.
    Row::Callback Report()
    {
        return [this](int value) { reported.push_back(value); };
    }
};

// Copies the labels into std::string so that lists compare by content, not by pointer.
std::vector<std::pair<std::string, int>> States(const Row& row)
{
    std::vector<std::pair<std::string, int>> states;
    for (int i = 0; i < row.CountStates(); i++)
        states.emplace_back(row.StateAt(i)->label.String(), row.StateAt(i)->value);
    return states;
}

// A null collection counts as empty. Rows are returned as pointers, so comparisons check identity.
std::vector<const Row*> Rows(const PreferenceCollection* collection)
{
    std::vector<const Row*> rows;
    if (collection != nullptr)
    {
        for (Row* row : *collection)
            rows.push_back(row);
    }
    return rows;
}

} // namespace

TEST(PreferenceCollectionItem, ConstructorsDecideTheKind)
{
    Panel panel;
    struct Case
    {
        // A reference, so the table looks at the panel's own registered rows and makes no copies.
        const Row& row;
        int kind;
        bool callback;
        const char* tooltip;
        const char* valueFormat; // null: not a range row
        int controllerType;
        int controllerOptions;
    };
    // The controller type and options follow the kind: 1 and 6 for both sorts of choice, 1 and 1
    // for a switch, 3 and 6 for flags, 0 and 0 for ranges and text.
    const Case cases[] = {
        {panel.invertWheel, Row::kChoice, false,
         "Invert scrolling direction when using the mouse wheel.", nullptr, 1, 6},
        {panel.snapSwitch, Row::kSwitch, false, "Snap to the grid", nullptr, 1, 1},
        {panel.snapWithCallback, Row::kSwitch, true, "", nullptr, 1, 1},
        {panel.zoomRange, Row::kIntRange, false, "Zoom factor", "%d", 0, 0},
        {panel.stepsRange, Row::kIntRange, true, "", "%d", 0, 0},
        {panel.choiceRow, Row::kChoice, false, "", nullptr, 1, 6},
        {panel.routedChoice, Row::kChoice, true, "", nullptr, 1, 6},
        {panel.gainRange, Row::kFloatRange, false, "Output gain", "%.1f dB", 0, 0},
        {panel.panRange, Row::kFloatRange, true, "", "%.2f", 0, 0},
        {panel.channelFlags, Row::kFlags, false, "Which outputs play", nullptr, 3, 6},
        {panel.delayRange, Row::kIntFormatted, true, "Start delay", "%d ms", 0, 0},
        {panel.titleText, Row::kText, false, "", nullptr, 0, 0},
        {panel.modeChoice, Row::kInt8Choice, false, "", nullptr, 1, 6},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.row.Label().String());
        EXPECT_EQ(c.row.Kind(), c.kind);
        EXPECT_EQ(c.row.HasCallback(), c.callback);
        EXPECT_EQ(c.row.Tooltip(), c.tooltip);
        // A row that is not a range must return a null format, not an empty one, so the two cases
        // are checked apart.
        if (c.valueFormat == nullptr)
        {
            EXPECT_EQ(c.row.ValueFormat(), nullptr);
        }
        else
        {
            EXPECT_STREQ(c.row.ValueFormat(), c.valueFormat);
        }
        EXPECT_EQ(c.row.ControllerType(), c.controllerType);
        EXPECT_EQ(c.row.ControllerOptions(), c.controllerOptions);
    }

    // Each row keeps the variable of its own type and its range.
    EXPECT_EQ(panel.zoomRange.IntVariable(), &panel.zoom);
    EXPECT_EQ(panel.zoomRange.IntMinimum(), 1);
    EXPECT_EQ(panel.zoomRange.IntMaximum(), 16);
    EXPECT_EQ(panel.delayRange.IntMaximum(), 500);
    EXPECT_EQ(panel.gainRange.FloatVariable(), &panel.gain);
    // An accessor for another type answers null or 0 and converts nothing: the float minimum of
    // -60 does not appear as an int minimum.
    EXPECT_EQ(panel.gainRange.IntVariable(), nullptr);
    EXPECT_EQ(panel.gainRange.FloatMinimum(), -60.0f);
    EXPECT_EQ(panel.gainRange.FloatMaximum(), 6.0f);
    EXPECT_EQ(panel.gainRange.IntMinimum(), 0);
    EXPECT_EQ(panel.titleText.TextVariable(), &panel.title);
    EXPECT_EQ(panel.titleText.Label(), Row::kNoLabel);
    EXPECT_EQ(panel.modeChoice.Int8Variable(), &panel.mode);
    EXPECT_EQ(panel.modeChoice.IntVariable(), nullptr);
    EXPECT_EQ(panel.snapSwitch.CountStates(), 0);
    EXPECT_EQ(panel.snapSwitch.Group(), "Editing");
}

TEST(PreferenceCollectionItem, StateLists)
{
    Panel panel;
    using StateList = std::vector<std::pair<std::string, int>>;
    // A ':' text is the tooltip and ends the list: what follows it is unread.
    EXPECT_EQ(States(panel.invertWheel), (StateList{{"No", 0}, {"Yes", 1}}));
    EXPECT_EQ(States(panel.choiceRow), (StateList{{"1/4", 4}, {"1/8", 8}, {"1/16", 16}}));
    EXPECT_EQ(States(panel.routedChoice), (StateList{{"Host", 0}}));
    EXPECT_EQ(States(panel.channelFlags), (StateList{{"Left", 1}, {"Right", 2}, {"Centre", 4}}));
    // The values are kept whole; the signed char control cuts them later.
    EXPECT_EQ(States(panel.modeChoice), (StateList{{"Off", -1}, {"Auto", 0}, {"Wide", 200}}));
    // The list has two states, at 0 and 1, so 2 is the first index past the end.
    EXPECT_EQ(panel.invertWheel.StateAt(2), nullptr);
    EXPECT_EQ(panel.invertWheel.StateAt(-1), nullptr);
}

TEST(PreferenceCollectionItem, TextsAreCopied)
{
    char group[] = "Group";
    char label[] = "Label";
    char tooltip[] = "Tip";
    int variable = 0;
    Object owner;
    Row row(&owner, &variable, group, label, tooltip);
    // The arrays are changed after construction; a row that had kept the pointers would now read
    // "Xroup".
    group[0] = label[0] = tooltip[0] = 'X';
    EXPECT_EQ(row.Group(), "Group");
    EXPECT_EQ(row.Label(), "Label");
    EXPECT_EQ(row.Tooltip(), "Tip");
}

TEST(PreferenceCollectionItem, RowsRegisterWithTheirOwner)
{
    Panel panel;
    const PreferenceCollection* collection = panel.GetPreferenceCollection();
    ASSERT_NE(collection, nullptr);
    const std::vector<const Row*> expected = {
        &panel.invertWheel, &panel.snapSwitch,   &panel.snapWithCallback, &panel.zoomRange,
        &panel.stepsRange,  &panel.choiceRow,    &panel.routedChoice,     &panel.gainRange,
        &panel.panRange,    &panel.channelFlags, &panel.delayRange,       &panel.titleText,
        &panel.modeChoice};
    EXPECT_EQ(Rows(collection), expected);

    // Look-ups by group, in registration order.
    TList<Row*> view;
    // The four are zoomRange, stepsRange, choiceRow and modeChoice, the last one declared well
    // after the others.
    EXPECT_EQ(Row::GetRowsOfGroup(collection, "View", &view), 4);
    ASSERT_EQ(view.CountItems(), 4);
    EXPECT_EQ(view.ItemAt(0), &panel.zoomRange);
    EXPECT_EQ(view.ItemAt(3), &panel.modeChoice);
    // The output list is optional, as null still gives the count. The match is case-sensitive, so
    // "editing" finds nothing.
    EXPECT_EQ(Row::GetRowsOfGroup(collection, "Editing", nullptr), 4);
    EXPECT_EQ(Row::GetRowsOfGroup(collection, "editing", nullptr), 0);
    EXPECT_EQ(Row::GetRowsOfGroup(nullptr, "View", &view), 0);

    // Groups are numbered by first appearance: "View" starts with the fourth row and "Playback"
    // with the seventh, so titleText, a late "Editing" row, opens no new group.
    ASSERT_EQ(Row::CountGroups(collection), 3);
    EXPECT_EQ(*Row::GroupAt(collection, 0), "Editing");
    EXPECT_EQ(*Row::GroupAt(collection, 1), "View");
    EXPECT_EQ(*Row::GroupAt(collection, 2), "Playback");
    EXPECT_EQ(Row::GroupAt(collection, 3), nullptr);
    EXPECT_EQ(Row::GroupAt(collection, -1), nullptr);
    EXPECT_EQ(Row::CountGroups(nullptr), 0);
}

TEST(PreferenceCollectionItem, RowsWithoutOwnerGoToTheProcessCollection)
{
    // The list belongs to the whole process and may already hold rows, so the checks are relative
    // to this count.
    const int before = preference_collection.CountItems();
    int variable = 0;
    {
        Row row(nullptr, &variable, "Global", "Flag", nullptr);
        EXPECT_EQ(preference_collection.CountItems(), before + 1);
        EXPECT_EQ(preference_collection.LastItem(), &row);
        EXPECT_EQ(Row::GetRowsOfGroup(&preference_collection, "Global", nullptr), 1);
    }
    // A row that dies leaves no dangling pointer in the process-wide list.
    EXPECT_EQ(preference_collection.CountItems(), before);
}

TEST(PreferenceCollectionItem, CallbackReportsValues)
{
    Panel panel;
    panel.stepsRange.ReportValue(32);
    panel.modeChoice.ReportValue(-1); // no callback: nothing happens
    panel.panRange.ReportValue(0);
    // The callback takes an int even for the float row, and the -1 reported by modeChoice is
    // absent.
    EXPECT_EQ(panel.reported, (std::vector<int>{32, 0}));
}
