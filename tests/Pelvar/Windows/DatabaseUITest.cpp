// The database list panel over a real Database2: the group tree, the sort
// keys, display texts, filters, the messages a recording context receives
// in order, expansion across regrouping, the kept top row, renaming a group
// in place in a headless window, and drags of records that went away.
#include "DatabaseUI.h"

#include "Context.h"
#include "PMessage.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIScrollGroup.h"
#include "UIStringItem.h"
#include "PText2.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

constexpr uint32_t kCode = 0x53656C63; // 'Selc'
constexpr uint32_t kProp = 0x50726F70; // 'Prop'

// A database that tests fill by name and group path. It empties itself on destruction, so tests
// need no clean-up of records; they only have to delete the panel first.
class PlainDB : public Database2
{
public:
    PlainDB() : Database2(0) { SetDefaultFileExtensionForNewRecords("taTEST"); }
    ~PlainDB() override { RemoveAllRecords(); }
    Record2* Add(const char* name, const char* group)
    {
        auto* record = new Record2();
        record->name = name;
        // The group is registered first because the record stores its id, not its path.
        // Backslashes in the path separate levels, as in "G\Sub".
        record->phgrp = AddPhysicalOrVirtualGroup(group);
        AddRecord(record);
        return record;
    }
};

// Keeps every message it receives, in order, as "what record selected invoked".
class RecordingContext : public Context
{
public:
    RecordingContext() : Context(nullptr, "recorder") {}
    bool MessageReceived(PMessage* message) override
    {
        std::string line = message->what == kProp ? "Prop" : message->what == kCode ? "code" : "?";
        // A message without a record adds nothing, so a report that nothing is selected reads just
        // "code".
        if (auto* record = static_cast<Record2*>(message->FindPointer("record")))
            line += std::string(" ") + record->name.String();
        bool value = false;
        // FindBool returns 0 when the field exists. Absent fields leave no trace in the line, so
        // the log shows which fields were sent as well as their values: record "one" with selected
        // true and invoked false gives "code one selected -".
        if (message->FindBool("selected", &value) == 0)
            line += value ? " selected" : " unselected";
        if (message->FindBool("invoked", &value) == 0)
            line += value ? " invoked" : " -";
        if (message->FindBool("openleft", &value) == 0)
            line += value ? " left" : " right";
        log.push_back(line);
        return true;
    }
    // Tests compare the whole log, or clear it to start a new phase.
    std::vector<std::string> log;
};

// A row that is not a string item reads "?", so an unexpected row shows up in a comparison instead
// of crashing the test.
std::string Text(UIListItem* row)
{
    auto* text = dynamic_cast<UIStringItem*>(row);
    return text != nullptr ? text->Text() : "?";
}

// "text" per row, indented two spaces a level; group rows in brackets.
std::string Outline(UIList* list)
{
    std::string out;
    for (int i = 0; i < list->CountItems(); i++)
    {
        UIListItem* row = list->ItemAt(i);
        out += std::string(static_cast<size_t>(row->OutlineLevel()) * 2, ' ');
        // A path marks a group row; record rows have none. Group B on the second level gives two
        // spaces and "[B]".
        out += row->UserPath() != nullptr ? "[" + Text(row) + "]" : Text(row);
        out += "\n";
    }
    return out;
}

// Searches the rows of all levels from the top and returns the first match, or -1. When two rows
// share a text, the sort order decides which one is found.
int RowOf(UIList* list, const char* text)
{
    for (int i = 0; i < list->CountItems(); i++)
    {
        if (Text(list->ItemAt(i)) == text)
            return i;
    }
    return -1;
}

// Makes a panel that deletes its list along with itself. Tests that hand the tree to a window call
// SetListOwned(false) afterwards, or both would delete it. Grouping comes before building the
// rows, and tests repeat that pair when they regroup.
DatabaseUI* Build(Database2& db, EditorOptionsFlags options = 0)
{
    auto* panel = new DatabaseUI(&db, options);
    panel->SetListOwned(true);
    panel->GroupBy2(nullptr, true);
    panel->RegenerateList();
    return panel;
}

} // namespace

TEST(DatabaseUI, GroupTreeTopLevelAndCutTexts)
{
    PlainDB db;
    db.Add("b1", "A\\B");
    db.Add("c1", "A\\C");
    db.Add("a1", "A");
    db.Add("loose", "");
    // 1022 ASCII bytes then a two-byte character: the 1024-byte buffer cuts
    // inside the character.
    const std::string longName = std::string(1022, 'x') + "\xC3\xA9";
    // The name has 1022 + 2 = 1024 bytes, but with the terminator only 1023 fit. Byte 1023 would
    // be half a character, so the expected row ends after the x's.
    db.Add(longName.c_str(), "");
    DatabaseUI* panel = Build(db);
    UIList* list = panel->List();
    // Records without a group sort first ("/loose") and stay at the top
    // level; "A\B/b1" reads "A B/b1", before "A/a1".
    EXPECT_EQ(Outline(list), "loose\n" + std::string(1022, 'x') +
                                 "\n[A]\n  [B]\n    b1\n  [C]\n    c1\n  a1\n");
    UIListItem* group = list->ItemAt(RowOf(list, "A"));
    EXPECT_STREQ(group->UserPath(), "A");
    EXPECT_FALSE(group->IsSelectable());
    EXPECT_EQ(group->DragFlags(), 1);
    EXPECT_STREQ(list->ItemAt(RowOf(list, "B"))->UserPath(), "A\\B");
    // The row carries its group's id in m_kind, which ties it to the database without going by
    // text.
    EXPECT_EQ(group->m_kind, db.FindGroupID("A", nullptr));
    // Five records were added; the group rows do not count. Valid indexes are thus 0 to 4, and 5
    // and -1 check both ends.
    EXPECT_EQ(panel->CountFilteredRecords(), 5);
    EXPECT_EQ(panel->FilteredRecordAt(5), nullptr);
    EXPECT_EQ(panel->FilteredRecordAt(-1), nullptr);
    delete panel;
}

TEST(DatabaseUI, SortKeys)
{
    PlainDB db;
    // Added in alphabetical order, which the expected result reverses, so an unsorted database
    // cannot pass.
    for (const char* group : {"Arp", "Generator Presets", "Generators"})
        db.Add("x", group);
    // Plain text order would give 11th, 13th, 7th, 8th and plain number order 7th, 8th, 11th,
    // 13th. The expected order is neither: 7th, 11th, 13th, 8th. The lower-case "chord" checks
    // that case does not split the names.
    for (const char* name : {"Chord 8th", "Chord 11th", "Chord 7th", "chord 13th"})
        db.Add(name, "Z");
    DatabaseUI* panel = Build(db);
    std::vector<std::string> order;
    // Grouping sorts the records in the database itself, so the order is read from there and not
    // from the rows.
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* r = db.PhysicalRecordAt(i);
        order.push_back(std::string(db.RecordPhysicalOrVirtualGroup(r)) + "/" + r->name.String());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"Generators/x", "Generator Presets/x", "Arp/x",
                                                "Z/Chord 7th", "Z/Chord 11th", "Z/chord 13th",
                                                "Z/Chord 8th"}));
    delete panel;
}

TEST(DatabaseUI, DisplayTextsAndFilters)
{
    PlainDB db;
    Record2* warm = db.Add("Warm Pad", "");
    Record2* pads = db.Add("PADS", "");
    Record2* lead = db.Add("Lead", "");
    DatabaseUI* panel = Build(db);

    struct Case
    {
        const char* tmpl;
        const char* first;
        const char* second; // null: no second line
    };
    // The bar splits the template into first and second line, and an empty second part makes no
    // second line at all. Text without braces is shown as it stands, while {name} is replaced; row
    // 0 is Lead, the first name in order.
    for (const Case& c : {Case{"Piano|Bright", "Piano", "Bright"}, Case{"Piano|", "Piano", nullptr},
                          Case{"{name}", "Lead", nullptr}})
    {
        SCOPED_TRACE(c.tmpl);
        panel->DisplayWith(c.tmpl, true);
        auto* row = static_cast<UIStringItem*>(panel->List()->ItemAt(0));
        EXPECT_STREQ(row->Text(), c.first);
        EXPECT_EQ(row->SecondTextObject() != nullptr, c.second != nullptr);
    }

    // The flag is set directly, without a click. The filter "pad" matches Warm Pad and PADS
    // regardless of case, and Lead has to lose its selection as it drops out.
    lead->flags |= kRecordSelected;
    panel->FilterBy2("pad", nullptr);
    EXPECT_EQ(panel->CountFilteredRecords(), 2);
    EXPECT_FALSE(lead->IsSelected());
    // An empty string clears the first filter, unlike null, which keeps it. The second filter
    // compares the whole name, so Warm Pad no longer matches.
    panel->FilterBy2("", "{name}=PADS");
    ASSERT_EQ(panel->CountFilteredRecords(), 1);
    EXPECT_EQ(panel->FilteredRecordAt(0), pads);
    // Null keeps both filters.
    panel->FilterBy2(nullptr, nullptr);
    EXPECT_EQ(panel->CountFilteredRecords(), 1);
    panel->FilterBy2("", "");
    EXPECT_EQ(panel->CountFilteredRecords(), 3);
    // Setting the flag alone does not change the count; the call below filters again with both
    // filters still empty, which leaves 3 - 1 = 2.
    warm->flags |= kRecordHidden;
    panel->FilterBy2(nullptr, nullptr);
    EXPECT_EQ(panel->CountFilteredRecords(), 2);
    delete panel;
}

TEST(DatabaseUI, StrCaseStr)
{
    const char* text = "Warm Pad";
    // The result points into the searched text itself, here at offset 5, where "Pad" starts.
    EXPECT_EQ(p_strcasestr(text, "PAD"), text + 5);
    EXPECT_EQ(p_strcasestr(text, "warm pad"), text);
    // One character longer than the text: the match runs to the terminator and must fail there.
    EXPECT_EQ(p_strcasestr(text, "Warm Pads"), nullptr);
    EXPECT_EQ(p_strcasestr(text, "x"), nullptr);
    // An empty search text matches at the start, as with strstr.
    EXPECT_EQ(p_strcasestr(text, ""), text);
}

TEST(DatabaseUI, MessagesInOrder)
{
    // Declared first and so destroyed last: the records are still there while the window and the
    // target go away.
    PlainDB db;
    Record2* one = db.Add("one", "G\\Sub");
    Record2* two = db.Add("two", "G");
    db.Add("three", "H");
    windowtest::HeadlessWindow w(400, 300);
    // Option 0x02 adds the "selected" field to the messages; the next test checks that it is
    // missing without it.
    DatabaseUI* panel = Build(db, 0x02);
    RecordingContext target;
    panel->SetTarget(kCode, &target);
    w.window->SetRootElement(panel->Panel(), false, false, false);
    panel->SetListOwned(false); // the window deletes its tree
    UIList* list = panel->List();
    panel->ExpandAll();
    w.Draw();
    // As clicks do: SelectItem reports to the item hook.
    auto click = [&](const char* text)
    { list->SelectItem(list->ItemAt(RowOf(list, text)), false, true, false, false); };

    click("one");
    EXPECT_TRUE(one->IsSelected());
    list->DeselectAll();
    click("two");
    list->DeselectAll();
    // The row was deselected just before, so the message says "unselected invoked": invoking
    // reports the record without selecting it.
    list->InvokeItem(list->ItemAt(RowOf(list, "two")));
    // Hook code 4 is a secondary click. On a record row it sends the Prop message with the side to
    // open on.
    databaseui_item_hook_function(list, 4, RowOf(list, "three"));
    EXPECT_EQ(target.log,
              (std::vector<std::string>{"code one selected -", "code", "code two selected -",
                                        "code", "code two unselected invoked",
                                        "Prop three right"}));
    EXPECT_FALSE(two->IsSelected());

    // Secondary click on the group row G: its records and those of G\Sub,
    // then none.
    target.log.clear();
    const int g = RowOf(list, "G");
    // The first click selects both records below G, including the one in the nested group. The
    // second finds them selected and clears them, so the click works as a toggle.
    databaseui_item_hook_function(list, 4, g);
    EXPECT_TRUE(one->IsSelected());
    EXPECT_TRUE(two->IsSelected());
    EXPECT_EQ(panel->SelectedRecords().CountItems(), 2);
    EXPECT_EQ(panel->GetCurrentSelection(1), panel->SelectedRecords().ItemAt(1));
    databaseui_item_hook_function(list, 4, g);
    EXPECT_FALSE(one->IsSelected());
    EXPECT_FALSE(two->IsSelected());
    EXPECT_EQ(panel->GetCurrentSelection(0), nullptr);
    delete panel;
}

TEST(DatabaseUI, MessagesWithoutCodeAndDeselectingTheOnlyRecord)
{
    PlainDB db;
    db.Add("only", "");
    DatabaseUI* panel = Build(db);
    RecordingContext target;
    // With code 0 nothing is sent even though a target is set. The selection itself still happens,
    // and the DeselectAll below relies on it.
    panel->SetTarget(0, &target);
    UIList* list = panel->List();
    list->SelectItem(list->ItemAt(0), false, true, false, false);
    EXPECT_TRUE(target.log.empty());
    panel->SetTarget(kCode, &target);
    list->DeselectAll();
    EXPECT_EQ(target.log, (std::vector<std::string>{"code"}));
    // Without option 0x02 no "selected" field.
    list->SelectItem(list->ItemAt(0), false, true, false, false);
    EXPECT_EQ(target.log.back(), "code only -");
    delete panel;
}

TEST(DatabaseUI, ExpansionSurvivesRegroupingAndExpandCollapseAll)
{
    PlainDB db;
    db.Add("a", "One\\Two");
    db.Add("b", "Three");
    // A restored expanded list is not lost by the first grouping.
    db.ExpandedGroups().AddItem(new PString("Three"));
    DatabaseUI* panel = Build(db);
    UIList* list = panel->List();
    // Three is open because it was on the list before the first grouping; One was not and starts
    // closed.
    EXPECT_TRUE(list->ItemAt(RowOf(list, "Three"))->IsExpanded());
    EXPECT_FALSE(list->ItemAt(RowOf(list, "One"))->IsExpanded());

    list->ExpandItem(list->ItemAt(RowOf(list, "One")), true);
    // The change is made on the list and then reported through hook code 6. Row 0 is passed both
    // times, also for Three, so the result must not hang on the row given.
    databaseui_item_hook_function(list, 6, 0);
    list->ExpandItem(list->ItemAt(RowOf(list, "Three")), false);
    databaseui_item_hook_function(list, 6, 0);
    // Adds a new group below an existing one. One has to stay open and Three closed, while the new
    // group Four starts closed.
    db.Add("c", "One\\Two\\Four");
    panel->GroupBy2(nullptr, true);
    panel->RegenerateList();
    EXPECT_TRUE(list->ItemAt(RowOf(list, "One"))->IsExpanded());
    EXPECT_FALSE(list->ItemAt(RowOf(list, "Three"))->IsExpanded());
    EXPECT_FALSE(list->ItemAt(RowOf(list, "Four"))->IsExpanded());

    PMessage expand(0x45787041); // 'ExpA'
    EXPECT_TRUE(DatabaseUI::dbeditordbwindow_message_handler_v28(panel, &expand));
    // Expanding all puts one entry per group on the list, nested groups included.
    EXPECT_EQ(db.ExpandedGroups().CountItems(), db.CountGroupDescs());
    EXPECT_TRUE(db.LookUpGroupIsExpanded("One\\Two\\Four"));
    // This covers record rows too, not just groups.
    for (int i = 0; i < list->CountItems(); i++)
        EXPECT_TRUE(list->ItemAt(i)->IsExpanded());
    PMessage collapse(0x436F6C41); // 'ColA'
    EXPECT_TRUE(DatabaseUI::dbeditordbwindow_message_handler_v28(panel, &collapse));
    EXPECT_EQ(db.ExpandedGroups().CountItems(), 0);
    // The flag in the group's description has to follow the list, so both are checked.
    EXPECT_FALSE(db.FindGroupDesc(db.FindGroupID("One", nullptr))->expanded);
    // For a code it does not know the handler returns false, so the caller can tell the message
    // was not used.
    PMessage other(1);
    EXPECT_FALSE(DatabaseUI::dbeditordbwindow_message_handler_v28(panel, &other));

    panel->ExpandGroup("One");
    EXPECT_TRUE(list->ItemAt(RowOf(list, "One"))->IsExpanded());
    delete panel;
}

TEST(DatabaseUI, TopRowKeptAcrossRebuild)
{
    PlainDB db;
    // The names run from r100 to r299, all with three digits so that text order equals number
    // order. r100 to r199 are in First and r200 to r299 in Second.
    for (int i = 0; i < 200; i++)
        db.Add(("r" + std::to_string(100 + i)).c_str(), i < 100 ? "First" : "Second");
    windowtest::HeadlessWindow w(300, 100);
    DatabaseUI* panel = Build(db);
    w.window->SetRootElement(panel->Panel(), false, false, false);
    panel->SetListOwned(false); // the window deletes its tree
    UIList* list = panel->List();
    panel->ExpandAll();
    w.window->RecalculateLayout2(true);
    panel->RegenerateList();
    w.Draw();

    // Tries both kinds of row: a record deep in the second group, and a group row.
    for (const char* top : {"r250", "Second"})
    {
        SCOPED_TRACE(top);
        list->ScrollToTopItem(list->ItemAt(RowOf(list, top)));
        w.Draw();
        const PRect frame = list->Frame();
        // The row under the list's top left corner is the top visible one. Asserting it first
        // makes sure that the scroll itself worked.
        ASSERT_EQ(Text(list->ItemAt(list->IndexOf(PPoint(frame.left, frame.top),
                                                  UIList::kAnyParent))),
                  top);
        // Records before it move every row down.
        db.Add("a-new", "First");
        panel->GroupBy2(nullptr, true);
        panel->RegenerateList();
        w.Draw();
        const PRect after = list->Frame();
        EXPECT_EQ(Text(list->ItemAt(list->IndexOf(PPoint(after.left, after.top),
                                                  UIList::kAnyParent))),
                  top);
    }
    delete panel;
}

TEST(DatabaseUI, RenameInPlaceAndGeneratorRows)
{
    PlainDB db;
    db.Add("gen", "Generators");
    db.Add("deeper", "Arp\\Generators\\More");
    db.Add("pad", "Pads");
    windowtest::HeadlessWindow w(400, 300);
    DatabaseUI* panel = Build(db);
    w.window->SetRootElement(panel->Panel(), false, false, false);
    panel->SetListOwned(false); // the window deletes its tree
    UIList* list = panel->List();
    w.Draw();

    // The last level "Generators" carries the length controls' group; a
    // "Generators" level with levels below it is the same row.
    UIListItem* generators = list->ItemAt(RowOf(list, "Generators"));
    ASSERT_STREQ(generators->UserPath(), "Generators");
    EXPECT_NE(generators->ChildElement(), nullptr);
    // More is the first row below its parent, so the row just before it is the inner Generators.
    UIListItem* inner = list->ItemAt(RowOf(list, "More") - 1);
    ASSERT_STREQ(inner->UserPath(), "Arp\\Generators");
    EXPECT_EQ(inner->ChildElement(), nullptr);

    // Hook code 1 asks for editing in place, which the Generators row refuses.
    databaseui_item_hook_function(list, 1, RowOf(list, "Generators"));
    EXPECT_EQ(w.window->EditingState(), 0);
    // Grouped by name, the rows are not groups of the database, so there is nothing to rename and
    // editing must not start.
    panel->GroupBy2("{name}", false);
    panel->RegenerateList();
    databaseui_item_hook_function(list, 1, RowOf(list, "pad"));
    EXPECT_EQ(w.window->EditingState(), 0);
    panel->GroupBy2("{group}", true);
    panel->RegenerateList();
    databaseui_item_hook_function(list, 1, RowOf(list, "Pads"));
    EXPECT_EQ(w.window->EditingState(), 1);
    EXPECT_EQ(std::string(w.window->GetCurrentlyEditedText().String()), "Pads");
    w.window->EndEditingAsync();
    w.Draw();

    // Renaming changes the group of the records as well as the row: the old row is gone and "pad"
    // is found under Strings.
    panel->RenameGroupRow(static_cast<UIStringItem*>(list->ItemAt(RowOf(list, "Pads"))),
                          "Strings");
    EXPECT_EQ(RowOf(list, "Pads"), -1);
    ASSERT_GE(RowOf(list, "Strings"), 0);
    EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(
                     db.FindRecordByNameAndGroup("pad", "Strings", nullptr)),
                 "Strings");
    delete panel;
}

TEST(DatabaseUI, DragCarriesRecordStillInTheDatabase)
{
    PlainDB db;
    Record2* kept = db.Add("kept", "G");
    Record2* gone = db.Add("gone", "G");
    DatabaseUI* panel = Build(db);
    UIList* list = panel->List();
    PMessage drag(kUIListDragCode);
    // A group row puts no panel pointer into the message. The same message is then filled from a
    // record row, so it must still be usable.
    prepare_databaseui_drag_message(list, list->ItemAt(RowOf(list, "G")), &drag);
    EXPECT_EQ(drag.FindPointer("databaseui"), nullptr);
    prepare_databaseui_drag_message(list, list->ItemAt(RowOf(list, "kept")), &drag);
    EXPECT_EQ(databaseui_dropped_record(&drag, &db), kept);
    PMessage late(kUIListDragCode);
    prepare_databaseui_drag_message(list, list->ItemAt(RowOf(list, "gone")), &late);
    // The record goes away between the start of the drag and the drop. The lookup checks the
    // database, so it returns null and not the old pointer.
    db.RemoveRecord(gone);
    EXPECT_EQ(databaseui_dropped_record(&late, &db), nullptr);
    delete panel;
}

TEST(DatabaseUI, MadeByCreateUIAndRefreshedOnChange)
{
    // Has to run before CreateUI, which gets its list panel through what is installed here.
    InstallDatabaseListPanel();
    PlainDB db;
    db.Add("first", "G");
    DatabaseUI* panel = db.CreateUI(0, kCode, nullptr);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->MessageCode(), kCode);
    EXPECT_EQ(Outline(panel->List()), "[G]\n  first\n");
    Record2* second = new Record2();
    second->name = "second";
    second->phgrp = db.AddPhysicalOrVirtualGroup("H");
    db.AddRecord(second);
    // No GroupBy2 or RegenerateList follows: the panel has to pick up the new record and its new
    // group from the database's own notice.
    db.ChangeRecord(second);
    EXPECT_EQ(Outline(panel->List()), "[G]\n  first\n[H]\n  second\n");
    // The database deletes the panel, which deletes the list it owns.
}
