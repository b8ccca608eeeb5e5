// The editable button list (placement and wrapping, selection and insertion
// through real clicks and the window's queue, the "Remove Chord" menu from
// the headless menu script, stale messages, hostile labels) and the button
// group (common look, segment bits, radio options, sizing and placement in
// every row mode).
#include "../../RenderingKit/TextTestSupport.h"
#include "MenuFieldTestSupport.h"
#include "WidgetTestSupport.h"

#include "PFont.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PText2.h"
#include "UIButton.h"
#include "UIButtonGroup.h"
#include "UIButtonList2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Test-only codes. The list posts its messages under the code of the one it was given, so the
// `what` of a recorded message tells a selection from a release.
constexpr unsigned kSelect = 0x73656C63;  // 'selc'
constexpr unsigned kRelease = 0x72656C73; // 'rels'

// Buttons measure and draw text, so each test takes the text engine before it makes a widget.
// TearDown runs after the test body has returned, when the lists, groups and windows local to the
// test are already gone, so no widget outlives the engine.
class ButtonListTest : public ::testing::Test
{
protected:
    void SetUp() override { cantivo_test::AcquireTextEngine(); }
    void TearDown() override { PFontEngine::Release(); }
};

using ButtonGroupTest = ButtonListTest;

// A running headless window holding the list at (10, 10, 210, 110); the
// test thread is the window's main thread, so menus answer at once.
struct ListWindow
{
    // The list must come from `new` and must not be deleted by the test: it becomes part of the
    // window's element tree, and removing it there with RemoveElement deletes it. In the
    // initialisers the name `list` on the right means the parameter, not the member.
    explicit ListWindow(UIButtonList2* list) : list(list), w(list, PRect(10, 10, 210, 110)) {}

    // Runs fn under the view-hierarchy lock, as the looper would.
    template <typename F> void Locked(F fn)
    {
        // A failed ASSERT leaves only the function it stands in. If the lock is refused, fn is
        // skipped and the test body goes on; if an ASSERT fails inside fn, only the lambda
        // returns, and the unlock below still runs.
        ASSERT_TRUE(w.window->LockViewHierarchy());
        fn();
        w.window->UnlockViewHierarchy();
    }
    // Gives the buttons their frames. Click aims at a button's frame, so this has to run after the
    // window is made and before the first click.
    void Layout()
    {
        Locked([&] { list->LayoutChildButtons(); });
    }
    // Everything the handler posted has arrived: the handler ran before the
    // first flush and queued its message ahead of the second.
    void Settle()
    {
        ASSERT_TRUE(w.recorder->Flush(w.window));
        ASSERT_TRUE(w.recorder->Flush(w.window));
    }
    // Presses and releases at the middle of the button, using its frame directly as window
    // coordinates: a 40 by 20 button at (10, 10) is hit at (30, 20). The frame is copied first and
    // the button is not touched again, because handling the click may delete it. A `which` of 2
    // opens the list's menu instead of a plain selection.
    void Click(UIButton* button, int which = 1)
    {
        const PRect f = button->Frame();
        const int x = int(f.left + f.Width() / 2);
        const int y = int(f.top + f.Height() / 2);
        w.window->HandleMouseDown(x, y, 0, 1, which);
        w.window->HandleMouseUp(x, y);
        Settle();
    }
    // Flushing does not clear what was recorded, so one call at the end of a test returns the
    // posts of several clicks in the order they were made.
    std::vector<PMessage> Messages() { return w.recorder->Messages(); }

    // A plain pointer that owns nothing. Once a test removes the list from the tree with
    // RemoveElement, it must not be used again.
    UIButtonList2* list;
    mseltest::WidgetWindow w;
};

PMessage SelectionMessage()
{
    return PMessage(kSelect);
}

// The button states in entry order, "+" as '+'/'.', items as 'X'/'o', the
// trailing "+" last.
std::string States(UIButtonList2* list)
{
    // Three entries with insert buttons and the second selected give ".o.X.o."; the same list
    // without insert buttons gives "oXo". The text comes from the buttons themselves and not from
    // SelectedIndex(), so a test can compare what is shown with what the list has stored. With a
    // live window, call it under the view lock.
    std::string out;
    for (int i = 0; i < list->CountItems(); i++)
    {
        button_entry2* entry = list->EntryAt(i);
        // A list made without insert buttons leaves this pointer null in each entry, so such an
        // entry adds one character instead of two.
        if (entry->insert_button != nullptr)
            out += entry->insert_button->State() ? '+' : '.';
        out += entry->button->State() ? 'X' : 'o';
    }
    if (list->TrailingInsertButton() != nullptr)
        out += list->TrailingInsertButton()->State() ? '+' : '.';
    return out;
}

std::string Labels(UIButtonList2* list)
{
    // Joins the strings stored in the entries, not the labels on the buttons; tests that replace
    // an item check the button's label separately. Each entry must have a non-null label, because
    // std::string cannot append a null pointer.
    std::string out;
    for (int i = 0; i < list->CountItems(); i++)
        out += std::string(i > 0 ? "," : "") + list->StringItemAt(i);
    return out;
}

// Writable arrays, because the list takes labels as char*. It stores the pointer and not a copy of
// the text, so they sit at file scope, where they outlive every list.
char kA[] = "A";
char kB[] = "B";
char kC[] = "C";
char kD[] = "D";
// Only the addresses matter: each one stands for an entry's data and is compared as a pointer. The
// integers are never read.
int gData[4];

// ---- Button list: placement ----

TEST_F(ButtonListTest, PlacementWrapsAndNumbersTheButtons)
{
    // The first row traced: an entry takes 16 + 4 + 40 + 4 = 64, so entries start at x 0, 64 and
    // 128. The next x, 192, is past 200 - 16 - 4 - 40 = 140, so the fourth entry starts a new row
    // at y 24. A "+" sits (20 - 16) / 2 = 2 below the top of its row, which puts the trailing one
    // at (64, 26).
    struct Row
    {
        const char* name;
        bool insert;
        int height;
        int spacing;
        int entries;
        // Expected top-left of each item button and "+" (x, y), then of the
        // trailing "+".
        std::vector<PPoint> items;
        // Stays empty for a list without insert buttons; the checks below then skip both this and
        // `trailing`.
        std::vector<PPoint> pluses;
        PPoint trailing;
        // Number of rows times (height + spacing), so the gap after the last row counts too: 2 *
        // (20 + 4) = 48, 2 * (21 + 4) = 50 and 2 * (20 + 10) = 60.
        float contentHeight;
    };
    // Frame 200 wide: rows wrap once x passes 200 - 16 - spacing - 40.
    const Row rows[] = {
        {"insert buttons, 4 per 64",
         true,
         20,
         4,
         4,
         {{20, 0}, {84, 0}, {148, 0}, {20, 24}},
         {{0, 2}, {64, 2}, {128, 2}, {0, 26}},
         {64, 26},
         48},
        // (21 - 16) / 2 rounds down; a full last row puts the trailing "+"
        // on a row of its own.
        {"odd height, full row",
         true,
         21,
         4,
         3,
         {{20, 0}, {84, 0}, {148, 0}},
         {{0, 2}, {64, 2}, {128, 2}},
         {0, 27},
         50},
        {"no insert buttons",
         false,
         20,
         10,
         5,
         {{0, 0}, {50, 0}, {100, 0}, {0, 30}, {50, 30}},
         {},
         {0, 0},
         60},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        // The first flag gives the list its insert buttons. The fourth is the mirror-marks choice
        // that MirroredMarksShowDeselectAllAtTheNextLayout switches. Then come the width and
        // height of an item button, the selection and release messages, which may be null, and the
        // spacing.
        UIButtonList2 list(row.insert, false, false, false, 40, row.height, nullptr, nullptr,
                           row.spacing);
        // The third row adds five entries while gData has four slots, so the index wraps and the
        // fifth entry shares the first one's data. That does no harm here, since only positions
        // and indices are checked.
        for (int i = 0; i < row.entries; i++)
            list.AddItem(kA, &gData[i % 4], 0, false);
        list.SetFrame(PRect(0, 0, 200, 100));
        // Leaves the list without a preferred width of its own, so the next bottom-to-top pass
        // asks for 600. That pass stores a preferred size, which is why the repeated pass at the
        // end of the loop answers with the frame's 200 instead.
        list.SetPreferredSize(-1, -1);
        list.CalculateLayoutBottomToTop();
        EXPECT_FALSE(list.CalculateLayoutTopToBottom(200, 100));

        // Two buttons for each entry plus the trailing "+" make 9 children in the first row of the
        // table and 7 in the second; without insert buttons the five entries make 5.
        ASSERT_EQ(list.CountChildren(), row.entries * (row.insert ? 2 : 1) + (row.insert ? 1 : 0));
        for (int i = 0; i < row.entries; i++)
        {
            SCOPED_TRACE(i);
            button_entry2* entry = list.EntryAt(i);
            EXPECT_EQ(entry->button->Frame().LeftTop().x, row.items[i].x);
            EXPECT_EQ(entry->button->Frame().LeftTop().y, row.items[i].y);
            EXPECT_EQ(entry->button->Frame().Width(), 40);
            EXPECT_EQ(entry->button->Frame().Height(), row.height);
            // An item button's user data is the list, while an insert button's user data is its
            // index cast to a pointer, as checked below. Code that gets a button must know which
            // kind it has before it casts this value. The data item holds the index in both kinds.
            EXPECT_EQ(entry->button->UserData(), &list);
            EXPECT_EQ(entry->button->GetDataItem().GetInt32(), i);
            // The entry stores the opposite of the last AddItem argument: false gives true here,
            // and the next test passes true and finds false.
            EXPECT_EQ(entry->negated_flag, true);
            if (row.insert)
            {
                EXPECT_EQ(entry->insert_button->Frame().LeftTop().x, row.pluses[i].x);
                EXPECT_EQ(entry->insert_button->Frame().LeftTop().y, row.pluses[i].y);
                EXPECT_EQ(entry->insert_button->Frame().Width(), 16);
                EXPECT_EQ(entry->insert_button->UserData(), reinterpret_cast<void*>(intptr_t(i)));
                EXPECT_EQ(entry->insert_button->GetDataItem().GetInt32(), i);
                EXPECT_EQ(entry->insert_button->Label(), "+");
            }
            else
            {
                EXPECT_EQ(entry->insert_button, nullptr);
            }
        }
        if (row.insert)
        {
            UIButton* trailing = list.TrailingInsertButton();
            ASSERT_NE(trailing, nullptr);
            EXPECT_EQ(trailing->Frame().LeftTop().x, row.trailing.x);
            EXPECT_EQ(trailing->Frame().LeftTop().y, row.trailing.y);
            EXPECT_EQ(trailing->GetDataItem().GetInt32(), row.entries);
        }
        // Sizing walks the same rows; a list without a width of its own
        // asks for 600.
        float minW, maxW, minH, maxH, prefW, prefH;
        list.GetSizeLimits(&minW, &maxW, &minH, &maxH);
        list.GetPreferredSize(&prefW, &prefH);
        EXPECT_EQ(prefH, row.contentHeight);
        EXPECT_EQ(minH, row.contentHeight);
        EXPECT_EQ(maxH, row.contentHeight);
        EXPECT_EQ(prefW, 600);
        // With a width of its own it keeps its frame width.
        list.CalculateLayoutBottomToTop();
        list.GetPreferredSize(&prefW, &prefH);
        EXPECT_EQ(prefW, 200);
    }
}

TEST_F(ButtonListTest, ItemButtonsAreMadeAsDocumented)
{
    PMessage selection = SelectionMessage();
    UIButtonList2 list(true, false, false, false, 30, 18, &selection, nullptr, 2);
    EXPECT_EQ(list.GroupKind(), BUTTON_LIST_GROUP);
    EXPECT_STREQ(list.Name(), "buttonlist");
    // The list keeps a copy of the message.
    EXPECT_NE(list.SelectionMessage(), &selection);
    EXPECT_EQ(list.SelectionMessage()->what, kSelect);
    EXPECT_EQ(list.ReleaseMessage(), nullptr);
    list.AddItem(kA, &gData[0], 7, true);

    button_entry2* entry = list.EntryAt(0);
    UIButton* item = entry->button;
    UIButton* plus = entry->insert_button;
    EXPECT_STREQ(item->Name(), "button");
    EXPECT_STREQ(plus->Name(), "insert");
    EXPECT_EQ(item->Behaviour(), 9);
    EXPECT_EQ(plus->Behaviour(), 1);
    EXPECT_EQ(item->SelectedColor(), 0xFF328728u);
    EXPECT_EQ(plus->SelectedColor(), 0xFF328728u);
    EXPECT_EQ(item->Message()->what, kButtonList2ItemCode);
    EXPECT_EQ(plus->Message()->what, kButtonList2InsertCode);
    // Each button's message names the button itself, and its cookie is the list. That pair lets
    // the shared handler find both sides, and it is what the stale and foreign message tests
    // further down tamper with.
    EXPECT_EQ(item->Message()->GetPointer("button"), item);
    EXPECT_EQ(plus->Message()->GetPointer("button"), plus);
    EXPECT_EQ(item->Message()->Cookie(), &list);
    float minW, maxW, minH, maxH, weight, ortho;
    item->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(minW, 30);
    EXPECT_EQ(maxW, 100);
    EXPECT_EQ(minH, 18);
    EXPECT_EQ(maxH, 100);
    EXPECT_EQ(weight, -2);
    EXPECT_EQ(ortho, 0.5f);
    plus->GetSizeLimits(&minW, &maxW, &minH, &maxH, &weight, &ortho);
    EXPECT_EQ(minW, 16);
    EXPECT_EQ(maxH, 16);
    EXPECT_EQ(entry->value, 7u);
    EXPECT_FALSE(entry->negated_flag);
    EXPECT_FALSE(entry->marked);
    EXPECT_EQ(list.ItemAt(0), &gData[0]);
    // Indices outside the entries, negative ones included, give null from both ItemAt and
    // StringItemAt, so callers need no bounds check of their own.
    EXPECT_EQ(list.ItemAt(1), nullptr);
    EXPECT_EQ(list.ItemAt(-1), nullptr);
    // EXPECT_EQ on character pointers compares addresses, not text. The entry must hold the
    // caller's own pointer, and so the caller has to keep the label alive as long as the entry.
    EXPECT_EQ(list.StringItemAt(0), kA);
    EXPECT_EQ(list.StringItemAt(5), nullptr);
}

TEST_F(ButtonListTest, ResetAndSetButtonSizeRebuildTheButtons)
{
    UIButtonList2 list(true, false, false, false, 40, 20, nullptr, nullptr, 4);
    list.SetFrame(PRect(0, 0, 300, 100));
    list.AddItem(kA, &gData[0], 0, false);
    list.AddItem(kB, &gData[1], 0, false);
    // The new size is applied by making all buttons again from the stored entries, so labels and
    // indices carry over. Button pointers taken before this call are stale; the checks fetch each
    // one afresh through EntryAt. Two entries give 2 * 2 + 1 = 5 children, so a leftover old
    // button would raise the count.
    list.SetButtonSize(50, 24);
    ASSERT_EQ(list.CountChildren(), 5);
    EXPECT_EQ(list.EntryAt(1)->button->Frame().Width(), 50);
    EXPECT_EQ(list.EntryAt(1)->button->Frame().Height(), 24);
    EXPECT_EQ(list.EntryAt(1)->button->Label(), "B");
    EXPECT_EQ(list.TrailingInsertButton()->GetDataItem().GetInt32(), 2);
    // Every child is one of the rebuilt buttons.
    for (int i = 0; i < list.CountChildren(); i++)
    {
        UIElement* child = list.ChildAt(i);
        EXPECT_TRUE(child == list.TrailingInsertButton() || child == list.EntryAt(0)->button ||
                    child == list.EntryAt(0)->insert_button || child == list.EntryAt(1)->button ||
                    child == list.EntryAt(1)->insert_button);
    }
    list.Reset();
    EXPECT_EQ(list.CountItems(), 0);
    EXPECT_EQ(list.SelectedIndex(), -1);
    // The trailing "+" exists even in an empty list; without it there would be nowhere to click to
    // insert the first entry.
    ASSERT_EQ(list.CountChildren(), 1);
    EXPECT_EQ(list.ChildAt(0), list.TrailingInsertButton());
}

// ---- Button list: selection through the window's queue ----

TEST_F(ButtonListTest, ClickingAnItemPostsItsDataAndLabelAndAgainDeselects)
{
    PMessage selection = SelectionMessage();
    selection.AddInt32("extra", 5);
    PMessage release(kRelease);
    // A release message is supplied as well, so that its absence from the recorded messages means
    // something: with null there would be nothing the list could post.
    auto* list = new UIButtonList2(false, false, false, false, 40, 20, &selection, &release, 4);
    list->AddItem(kA, &gData[0], 0, false);
    list->AddItem(kB, &gData[1], 0, false);
    list->AddItem(kC, &gData[2], 0, false);
    ListWindow lw(list);
    lw.Layout();

    lw.Click(list->EntryAt(1)->button);
    lw.Click(list->EntryAt(2)->button);
    std::string afterTwo;
    // The states are read under the lock and copied into a local string, so the comparison can run
    // after the lock is given back.
    lw.Locked([&] { afterTwo = States(list); });
    EXPECT_EQ(afterTwo, "ooX");
    EXPECT_EQ(list->SelectedIndex(), 2);
    // The selected item again: everything off, nothing posted.
    lw.Click(list->EntryAt(2)->button);
    std::string afterThree;
    lw.Locked([&] { afterThree = States(list); });
    EXPECT_EQ(afterThree, "ooo");
    EXPECT_EQ(list->SelectedIndex(), -1);

    const std::vector<PMessage> messages = lw.Messages();
    // The item buttons report their release to their hook: no release
    // message.
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].what, kSelect);
    EXPECT_EQ(messages[0].GetPointer("dataptr"), &gData[1]);
    EXPECT_STREQ(messages[0].GetString("label"), "B");
    // The extra field travels from the template into the posted message, so users of the list can
    // attach their own data to the selection message.
    EXPECT_EQ(messages[0].GetInt32("extra"), 5);
    EXPECT_EQ(messages[1].GetPointer("dataptr"), &gData[2]);
    EXPECT_STREQ(messages[1].GetString("label"), "C");
    // Replaced, not appended.
    EXPECT_EQ(messages[1].CountNames("dataptr"), 1);
    EXPECT_EQ(messages[1].CountNames("label"), 1);
}

TEST_F(ButtonListTest, AReleaseFromAnotherSenderPostsTheReleaseMessage)
{
    PMessage release(kRelease);
    auto* list = new UIButtonList2(false, false, false, false, 40, 20, nullptr, &release, 4);
    list->AddItem(kA, &gData[0], 0, false);
    ListWindow lw(list);
    // What makes this release foreign is that the message carries no "button" pointer. The handler
    // still reaches the list through the cookie, sees "mousedown" as false and posts the release
    // message without touching the selection.
    PMessage foreign(kButtonList2ItemCode);
    foreign.SetCallback(uibuttonlist2_message_handler);
    foreign.SetCookie(list);
    foreign.AddBool("mousedown", false);
    lw.w.window->PostMessage(&foreign);
    lw.Settle();
    const std::vector<PMessage> messages = lw.Messages();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].what, kRelease);
    EXPECT_EQ(list->SelectedIndex(), -1);
}

TEST_F(ButtonListTest, InsertButtonsChooseWhereInsertItemGoes)
{
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(true, false, false, false, 30, 20, &selection, nullptr, 2);
    ListWindow lw(list);
    lw.Layout();
    // Only the trailing "+".
    ASSERT_EQ(list->CountChildren(), 1);
    lw.Click(list->TrailingInsertButton());
    EXPECT_TRUE(list->IsInsertMode());
    // SelectedIndex() serves two purposes: in insert mode it is the position where the next item
    // goes, otherwise it is the selected entry. IsInsertMode() tells which. With no entries, the
    // trailing "+" stands for position 0.
    EXPECT_EQ(list->SelectedIndex(), 0);
    lw.Locked(
        [&]
        {
            list->InsertItem(kA, &gData[0], 0, false);
            list->InsertItem(kB, &gData[1], 0, false);
            list->InsertItem(kC, &gData[2], 0, false);
        });
    EXPECT_EQ(Labels(list), "A,B,C");
    // Each insert moves the point one further, 0 to 1 to 2 to 3, so that a run of InsertItem calls
    // keeps its order. If the point stayed at 0, the result would be C,B,A.
    EXPECT_EQ(list->SelectedIndex(), 3);
    std::string states;
    lw.Locked([&] { states = States(list); });
    // The insertion point followed the inserts to the end.
    EXPECT_EQ(states, ".o.o.o+");

    // The "+" before B: D goes between A and B.
    lw.Click(list->EntryAt(1)->insert_button);
    // D goes in at index 1 and the point moves to 2, the "+" before B, which gives ".o.o+o.o."
    // below. That is also why the click that clears the point goes to entry 2 and not to entry 1.
    EXPECT_EQ(list->SelectedIndex(), 1);
    lw.Locked([&] { list->InsertItem(kD, &gData[3], 0, false); });
    EXPECT_EQ(Labels(list), "A,D,B,C");
    lw.Locked([&] { states = States(list); });
    EXPECT_EQ(states, ".o.o+o.o.");
    // Inserting in the middle shifts the later entries, so the buttons have to be renumbered. A
    // stale number would make a later click act on the wrong entry.
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(list->EntryAt(i)->insert_button->GetDataItem().GetInt32(), i);

    // DeleteItem does nothing while an insertion point is chosen.
    lw.Locked([&] { list->DeleteItem(); });
    EXPECT_EQ(list->CountItems(), 4);
    // The chosen "+" again clears the point.
    lw.Click(list->EntryAt(2)->insert_button);
    EXPECT_FALSE(list->IsInsertMode());
    EXPECT_EQ(list->SelectedIndex(), -1);
    lw.Locked([&] { states = States(list); });
    EXPECT_EQ(states, ".o.o.o.o.");
    // Neither point nor selection: InsertItem changes nothing.
    lw.Locked([&] { list->InsertItem(kD, &gData[3], 0, false); });
    EXPECT_EQ(Labels(list), "A,D,B,C");

    // With a selected entry InsertItem replaces it; DeleteItem removes it.
    lw.Click(list->EntryAt(0)->button);
    ASSERT_EQ(list->SelectedIndex(), 0);
    EXPECT_TRUE(list->EntryAt(0)->marked);
    // Replacing keeps the entry selected but clears its mark and takes over the new value. Because
    // the selection stays, the DeleteItem that follows removes this same entry, C.
    lw.Locked([&] { list->InsertItem(kC, &gData[2], 3, true); });
    EXPECT_EQ(Labels(list), "C,D,B,C");
    EXPECT_EQ(list->EntryAt(0)->button->Label(), "C");
    EXPECT_FALSE(list->EntryAt(0)->marked);
    EXPECT_EQ(list->EntryAt(0)->value, 3u);
    lw.Locked([&] { list->DeleteItem(); });
    EXPECT_EQ(Labels(list), "D,B,C");
    EXPECT_EQ(list->SelectedIndex(), -1);
    // Three entries with their insert buttons and the trailing "+": 3 * 2 + 1.
    EXPECT_EQ(list->CountChildren(), 7);
    // Choosing "+" posts nothing; only the one item click did.
    lw.Settle();
    EXPECT_EQ(lw.Messages().size(), 1u);
}

TEST_F(ButtonListTest, SetItemIgnoresIndicesOutsideTheEntries)
{
    UIButtonList2 list(false, false, false, false, 40, 20, nullptr, nullptr, 4);
    list.AddItem(kA, &gData[0], 0, false);
    list.AddItem(kB, &gData[1], 0, false);
    // Set by hand so that the valid SetItem call below has a mark to clear; the ignored calls
    // before it must leave both labels as they are.
    list.EntryAt(1)->marked = true;
    // 2 is the first index past the end of two entries. SetItem must ignore it and not append.
    for (int index : {-1, 2, 1000})
        list.SetItem(index, kD, &gData[3], 0, false);
    EXPECT_EQ(Labels(&list), "A,B");
    list.SetItem(1, kC, &gData[2], 0, false);
    EXPECT_EQ(Labels(&list), "A,C");
    EXPECT_EQ(list.ItemAt(1), &gData[2]);
    EXPECT_FALSE(list.EntryAt(1)->marked);
    EXPECT_EQ(list.EntryAt(1)->button->Label(), "C");
    // No selection: DeleteItem does nothing.
    list.DeleteItem();
    EXPECT_EQ(list.CountItems(), 2);
}

TEST_F(ButtonListTest, MirroredMarksShowDeselectAllAtTheNextLayout)
{
    for (bool mirror : {true, false})
    {
        SCOPED_TRACE(mirror ? "mirror marks" : "selected index");
        auto* list = new UIButtonList2(false, false, false, mirror, 40, 20, nullptr, nullptr, 4);
        list->AddItem(kA, &gData[0], 0, false);
        list->AddItem(kB, &gData[1], 0, false);
        ListWindow lw(list);
        lw.Layout();
        lw.Click(list->EntryAt(1)->button);
        lw.Locked([&] { list->DeselectAll(); });
        // DeselectAll clears the marks but leaves the selected index as it was. The next layout
        // sets the button states from the marks when mirroring is on, giving "oo", and from the
        // index when it is off, giving "oX".
        EXPECT_EQ(list->SelectedIndex(), 1);
        EXPECT_FALSE(list->EntryAt(1)->marked);
        lw.Layout();
        std::string states;
        lw.Locked([&] { states = States(list); });
        EXPECT_EQ(states, mirror ? "oo" : "oX");
    }
}

// ---- Button list: the right-click menu ----

TEST_F(ButtonListTest, RemoveChordDeletesTheClickedEntryWithoutPosting)
{
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(true, false, false, false, 40, 20, &selection, nullptr, 4);
    list->AddItem(kA, &gData[0], 0, false);
    list->AddItem(kB, &gData[1], 0, false);
    list->AddItem(kC, &gData[2], 0, false);
    ListWindow lw(list);
    lw.Layout();
    // An insertion point chosen before is cleared by the menu's choice.
    lw.Click(list->EntryAt(0)->insert_button);
    ASSERT_TRUE(list->IsInsertMode());

    // The answer has to be scripted before the mouse goes down, because the menu opens and is
    // answered during the handling of that press.
    lw.w.backend->ScriptMenuChoices({"Remove Chord"});
    UIButton* clicked = list->EntryAt(1)->button;
    // Computed before the click, since choosing the menu item deletes this button. The mouse
    // events are sent by hand and not through Click, so that the menu position can be compared
    // with a known point.
    const PPoint where = clicked->Frame().LeftTop() + PPoint(5, 5);
    lw.w.window->HandleMouseDown(int(where.x), int(where.y), 0, 1, 2);
    lw.w.window->HandleMouseUp(int(where.x), int(where.y));
    lw.Settle();
    EXPECT_EQ(Labels(list), "A,C");
    // C moves down from index 2 to index 1, and its button is renumbered to match, as checked
    // below.
    EXPECT_EQ(list->ItemAt(1), &gData[2]);
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_FALSE(list->IsInsertMode());
    EXPECT_EQ(list->CountChildren(), 5);
    EXPECT_EQ(list->EntryAt(1)->button->GetDataItem().GetInt32(), 1);
    // The menu opened at the click point.
    EXPECT_EQ(lw.w.backend->LastMenuPosition().x, where.x);
    EXPECT_EQ(lw.w.backend->LastMenuPosition().y, where.y);
    EXPECT_TRUE(lw.Messages().empty());
}

TEST_F(ButtonListTest, DismissingTheMenuSelectsTheClickedEntryWithoutPosting)
{
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(false, false, false, false, 40, 20, &selection, nullptr, 4);
    list->AddItem(kA, &gData[0], 0, false);
    list->AddItem(kB, &gData[1], 0, false);
    ListWindow lw(list);
    lw.Layout();
    lw.w.backend->ScriptMenuChoices({""});
    // The right button selects the entry under it without posting the selection message, unlike a
    // left click on the same button.
    lw.Click(list->EntryAt(0)->button, 2);
    EXPECT_EQ(list->CountItems(), 2);
    EXPECT_EQ(list->SelectedIndex(), 0);
    EXPECT_FALSE(list->IsInsertMode());
    std::string states;
    lw.Locked([&] { states = States(list); });
    EXPECT_EQ(states, "Xo");
    EXPECT_TRUE(lw.Messages().empty());
}

// ---- Button list: bad input ----

TEST_F(ButtonListTest, MessagesForAListThatWentOrForeignButtonsChangeNothing)
{
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(true, false, false, false, 40, 20, &selection, nullptr, 4);
    list->AddItem(kA, &gData[0], 0, false);
    ListWindow lw(list);
    lw.Layout();

    // A button of another list cannot select anything here.
    UIButton stranger("X", kButtonList2ItemCode);
    // Index 0 is valid in this list, so a handler that trusted the index without checking whose
    // button it is would select entry 0, and the checks below would catch it.
    stranger.GetDataItem() = DataItem(0);
    // A copy of a real button's message keeps the right code, callback and cookie. Only the button
    // pointer is then replaced, so that pointer is the one thing the handler can refuse it for.
    PMessage foreign(*list->EntryAt(0)->button->Message());
    foreign.ReplacePointer("button", &stranger);
    foreign.ReplaceBool("mousedown", true);
    lw.w.window->PostMessage(&foreign);
    PMessage foreignInsert(*list->TrailingInsertButton()->Message());
    foreignInsert.ReplacePointer("button", &stranger);
    lw.w.window->PostMessage(&foreignInsert);
    lw.Settle();
    EXPECT_EQ(list->SelectedIndex(), -1);
    EXPECT_FALSE(list->IsInsertMode());

    // The list is deleted while its button's message waits in the queue:
    // the handler must not touch the freed list (the sanitizer build
    // proves it).
    PMessage late(*list->EntryAt(0)->button->Message());
    late.ReplaceBool("mousedown", true);
    // Posting and deleting share one hold of the view lock, so a handler that needs that lock to
    // reach the list gets it only after the list is gone. After this block `list` dangles and is
    // not used again.
    lw.Locked(
        [&]
        {
            lw.w.window->PostMessage(&late);
            ASSERT_EQ(lw.w.root->RemoveElement(list), 0);
        });
    lw.Settle();
    EXPECT_TRUE(lw.Messages().empty());
}

// The handler runs on another thread while the window's thread takes the
// list out and puts it back: it learns the list's window without reading
// the element's pointer outside the view lock (the thread sanitizer build
// proves it), and the list still answers clicks afterwards.
TEST_F(ButtonListTest, AHandlerRacingTheListsDetachReadsNoWindowPointerUnlocked)
{
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(false, false, false, false, 40, 20, &selection, nullptr, 4);
    list->AddItem(kA, &gData[0], 0, false);
    ListWindow lw(list);
    lw.Layout();
    std::atomic<bool> done{false};
    std::thread sender(
        [&]
        {
            // With a code that is neither of the two it acts on, the handler changes nothing in
            // the list. The loop therefore exercises only the way it finds the list's window.
            PMessage other(0x6F746872); // 'othr': neither item nor insert
            while (!done.load())
                UIButtonList2::MessageHandler(list, &other);
        });
    for (int i = 0; i < 200; i++)
    {
        // The list is taken out without being deleted, because the other thread keeps calling the
        // handler with it. Removing and adding use separate holds of the lock, which leaves a gap
        // where the handler can meet a detached list.
        lw.Locked([&] { ASSERT_EQ(lw.w.root->RemoveElementButDontDelete(list, false), 0); });
        lw.Locked([&] { lw.w.root->AddElement(list); });
    }
    // Nothing above can leave the test early: an ASSERT inside the lambdas returns only from the
    // lambda. The join is therefore reached, and it must be, since destroying a std::thread that
    // is still joinable ends the process.
    done = true;
    sender.join();
    lw.Layout();
    lw.Click(list->EntryAt(0)->button);
    EXPECT_EQ(list->SelectedIndex(), 0);
}

TEST_F(ButtonListTest, LongAndMalformedLabelsAreShownAndPostedAsTheyAre)
{
    // Both strings are declared before the list's window, so they are destroyed after it. The list
    // keeps pointers into them and needs them until its end.
    std::string longLabel(20000, 'W');
    // Not valid UTF-8: 0xff and 0xfe never occur in it, 0x80 is a continuation byte without a
    // lead, and 0xc3 at the end is a lead byte without its continuation.
    std::string broken = "\xff\xfe\x80 \xc3";
    PMessage selection = SelectionMessage();
    auto* list = new UIButtonList2(true, false, false, false, 40, 20, &selection, nullptr, 4);
    list->AddItem(longLabel.data(), &gData[0], 0, false);
    list->AddItem(broken.data(), &gData[1], 0, false);
    list->AddItem(nullptr, &gData[2], 0, false);
    ListWindow lw(list);
    lw.Layout();
    lw.w.backend->PumpAndDraw();
    EXPECT_EQ(list->StringItemAt(0), longLabel.data());
    // The item width comes from the list's settings and not from the text, so 20000 characters
    // still give a 40 wide button.
    EXPECT_EQ(list->EntryAt(0)->button->Frame().Width(), 40);

    // The entries are clicked in the order 1, 0, 2, so the first recorded message is the malformed
    // label and the second the long one. Each click goes to an entry that is not selected yet; a
    // repeated one would deselect and post nothing.
    lw.Click(list->EntryAt(1)->button);
    lw.Click(list->EntryAt(0)->button);
    lw.Click(list->EntryAt(2)->button);
    lw.w.backend->PumpAndDraw();
    const std::vector<PMessage> messages = lw.Messages();
    ASSERT_EQ(messages.size(), 3u);
    EXPECT_EQ(std::string(messages[0].GetString("label")), broken);
    EXPECT_EQ(std::string(messages[1].GetString("label")), longLabel);
    // A null label posts the empty text.
    EXPECT_STREQ(messages[2].GetString("label"), "");
}

// ---- Button group ----

UIButtonGroup* GroupOf(int mode, bool radio, bool checkFirst, bool textReset, bool keepOffsets,
                       int count, int hSpacing = 0, int vSpacing = 2, float wrap = 400,
                       const char* label = "Choice")
{
    // The argument order differs from the constructor's: here textReset and keepOffsets come
    // before the spacings and the wrap width. The caller owns the result and either holds it in a
    // unique_ptr or hands it to a parent element.
    auto* group = new UIButtonGroup(mode, radio, checkFirst, hSpacing, vSpacing, wrap, textReset,
                                    keepOffsets);
    // The cast to unsigned settles which UIButton constructor is meant; a plain 0 could also
    // convert to a null pointer.
    for (int i = 0; i < count; i++)
        group->AddElement(new UIButton(label, unsigned(0)));
    return group;
}

UIButton* ButtonAt(UIButtonGroup* group, int i)
{
    // The cast is unchecked, so the index must belong to a child that really is a button.
    // SetEnabledReachesEveryChildAndTheGroup nests a group at index 3 and therefore uses this only
    // for 0 to 2.
    return static_cast<UIButton*>(group->ChildAt(i));
}

TEST_F(ButtonGroupTest, IsMadeAsAGroupOfItsOwnKind)
{
    UIButtonGroup group(BUTTONGROUP_WRAP_HALF, false, false, 0, 2, 400, false, false);
    EXPECT_EQ(group.GroupKind(), BUTTON_GROUP);
    EXPECT_STREQ(group.Name(), "buttongrp");
    EXPECT_EQ(group.Weight(), 0);
    EXPECT_EQ(group.Frame().Width(), 400);
    EXPECT_EQ(group.Frame().Height(), 40);
    // -1 means that no sizing pass has run yet; CalculateLayoutBottomToTop replaces it with the
    // real height.
    EXPECT_EQ(group.ContentHeight(), -1);
}

TEST_F(ButtonGroupTest, SegmentBitsMarkFirstMiddleAndLast)
{
    // The mask 0xE0000 used below is these three bits together. A lone button is first and last at
    // once and gets 0x20000 | 0x80000 = 0xA0000.
    constexpr long long kFirst = 0x20000, kMiddle = 0x40000, kLast = 0x80000;
    const std::vector<std::vector<long long>> expected = {
        {kFirst | kLast},
        {kFirst, kLast},
        {kFirst, kMiddle, kLast},
        {kFirst, kMiddle, kMiddle, kLast},
    };
    for (size_t n = 1; n <= expected.size(); n++)
    {
        SCOPED_TRACE(n);
        std::unique_ptr<UIButtonGroup> group(GroupOf(0, false, false, false, false, int(n)));
        // Bits a button had before are replaced at every pass.
        ButtonAt(group.get(), 0)->SetBehaviour(kMiddle | 4);
        group->CalculateLayoutBottomToTop();
        group->CalculateLayoutBottomToTop();
        for (size_t i = 0; i < n; i++)
            EXPECT_EQ(ButtonAt(group.get(), int(i))->Behaviour() & 0xE0000, expected[n - 1][i]);
    }
    // Buttons added after a pass take their place at the next one.
    std::unique_ptr<UIButtonGroup> group(GroupOf(0, false, false, false, false, 2));
    // This pass marks button 1 as last. After the third button is added, the next pass has to take
    // that bit away again and mark button 1 as middle.
    group->CalculateLayoutBottomToTop();
    group->AddElement(new UIButton("Late", unsigned(0)));
    group->CalculateLayoutBottomToTop();
    EXPECT_EQ(ButtonAt(group.get(), 1)->Behaviour() & 0xE0000, kMiddle);
    EXPECT_EQ(ButtonAt(group.get(), 2)->Behaviour() & 0xE0000, kLast);
}

TEST_F(ButtonGroupTest, RadioOptionsSetFlagsAndBehaviour)
{
    struct Row
    {
        bool radio, checkFirst, textReset;
        long long before;
        UIFlags flags;
        long long behaviour; // without the segment bits
    };
    constexpr UIFlags kRadioFlags =
        UI_RADIO_BUTTON | UI_RADIO_BUTTON_IN_PARENT | UI_RADIO_BUTTON_CHECK_FIRST_CHILD;
    // Traced: 0x144 without radio keeps only 0x40 and gains 0x1, giving 0x41. With radio the old
    // bits go, so 0x41 becomes 0x20, and textReset adds 0x100000. Without radio, checkFirst and
    // textReset have no effect; with it, checkFirst sets all three radio flags.
    const Row rows[] = {
        {false, false, false, 0x4, 0, 0x1},
        // Only bit 0x40 survives without radio.
        {false, true, true, 0x44 | 0x100, 0, 0x41},
        {true, false, false, 0x4, UI_RADIO_BUTTON, 0x20},
        {true, false, true, 0x4, UI_RADIO_BUTTON, 0x100020},
        {true, true, false, 0x41, kRadioFlags, 0x20},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.radio << row.checkFirst << row.textReset);
        std::unique_ptr<UIButtonGroup> group(
            GroupOf(0, row.radio, row.checkFirst, row.textReset, false, 1));
        UIButton* b = ButtonAt(group.get(), 0);
        b->SetBehaviour(row.before);
        group->CalculateLayoutBottomToTop();
        EXPECT_EQ(b->Flags() & kRadioFlags, row.flags);
        // A single button carries both the first and the last segment bit, so these are masked out
        // before comparing.
        EXPECT_EQ(b->Behaviour() & ~0xE0000LL, row.behaviour);
    }
}

TEST_F(ButtonGroupTest, RadioButtonsSwitchEachOtherOffThroughClicks)
{
    UIButtonGroup* group = GroupOf(BUTTONGROUP_ONE_ROW, true, false, false, false, 3);
    mseltest::WidgetWindow w(group, PRect(10, 10, 290, 60));
    ASSERT_TRUE(w.window->LockViewHierarchy());
    // Sizing has to come before placement: LayoutChildButtons places the buttons using what this
    // pass worked out. 280 by 50 is the size of the window rectangle given above.
    group->CalculateLayoutBottomToTop();
    group->LayoutChildButtons(280, 50);
    w.window->UnlockViewHierarchy();
    // No flush is needed before the states are read: the buttons switch each other off while the
    // mouse events are handled, not through a queued message.
    auto click = [&](int i)
    {
        const PRect f = ButtonAt(group, i)->Frame();
        w.window->HandleMouseDown(int(f.left + 3), int(f.top + 3), 0, 1, 1);
        w.window->HandleMouseUp(int(f.left + 3), int(f.top + 3));
    };
    auto states = [&]
    {
        std::string s;
        for (int i = 0; i < 3; i++)
            s += ButtonAt(group, i)->State() ? 'X' : 'o';
        return s;
    };
    click(0);
    EXPECT_EQ(states(), "Xoo");
    click(2);
    EXPECT_EQ(states(), "ooX");
    // A radio button stays on when clicked again.
    click(2);
    EXPECT_EQ(states(), "ooX");
}

TEST_F(ButtonGroupTest, LooksSetColoursFontsAndSizeOffsets)
{
    PFontEngine* engine = PFontEngine::Default();
    // The expected widths are built from the same unit the widgets scale by, so the test does not
    // depend on the scale in use.
    const float halfUnit = std::floor(UIElement::Unit(1) / 2);
    int labelWidth = 0;
    {
        // Measures the label alone in the default font. Subtracting this from a button's preferred
        // width leaves only the padding, whatever font the machine provides.
        PText2 text("Choice", nullptr, 0);
        int h = 0;
        text.GetExtents(&labelWidth, &h);
    }
    struct Row
    {
        const char* name;
        int mode;
        bool keepOffsets;
        int layout;
        unsigned text, selectedText, selected;
        float extraWidth; // preferred width minus the label width
    };
    // A plain group replaces the button's own size offset with half a unit, and keepOffsets leaves
    // the button's 30 in place. The text look sets half a unit even with keepOffsets on, and
    // reports its offsets as kept in any case.
    const Row rows[] = {
        {"plain", 0, false, kButtonLayoutText, 1, 0xF40000, 0xC00000, halfUnit},
        {"plain, own offsets", 0, true, kButtonLayoutText, 1, 0xF40000, 0xC00000, 30},
        {"text look", BUTTONGROUP_TEXT_LOOK, true, 0xA1, 0xF30000, 0xF10000, 1, halfUnit},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        std::unique_ptr<UIButtonGroup> group(
            GroupOf(row.mode, false, false, false, row.keepOffsets, 2));
        group->CalculateLayoutBottomToTop();
        UIButton* b = ButtonAt(group.get(), 1);
        EXPECT_EQ(b->Layout(), row.layout);
        EXPECT_EQ(b->TextColor(), row.text);
        EXPECT_EQ(b->SelectedTextColor(), row.selectedText);
        EXPECT_EQ(b->SelectedColor(), row.selected);
        EXPECT_EQ(group->KeepsSizeOffsets(), row.keepOffsets || (row.mode & BUTTONGROUP_TEXT_LOOK));
        float w = 0, h = 0;
        b->GetPreferredSize(&w, &h);
        EXPECT_EQ(w - float(labelWidth), row.extraWidth);
        // The no-resize rule pins the button to its preferred size.
        float minW, maxW;
        b->GetSizeLimits(&minW, &maxW, nullptr, nullptr);
        EXPECT_EQ(minW, w);
        EXPECT_EQ(maxW, w);
    }

    // The header font at the standard button height.
    std::unique_ptr<UIButtonGroup> group(
        GroupOf(BUTTONGROUP_HEADER_FONT, false, false, false, false, 1, 0, 2, 400, "Header"));
    group->CalculateLayoutBottomToTop();
    UIButton* b = ButtonAt(group.get(), 0);
    PFont* header = engine->GetSystemHeaderFont();
    EXPECT_EQ(b->LabelText()->Font(), header);
    // The font is released only after the comparison, to give back the reference that
    // GetSystemHeaderFont handed out.
    header->Release();
    float w = 0, h = 0;
    b->GetPreferredSize(&w, &h);
    EXPECT_EQ(h, engine->GetStandardButtonHeight());
    EXPECT_EQ(group->ContentHeight(), h);
}

TEST_F(ButtonGroupTest, SizingWrapsByModeAndSetsTheMinimumWidth)
{
    // Seven equal buttons; the wrap width 3.5 buttons wide keeps three in a
    // row in the wrapping modes.
    std::unique_ptr<UIButtonGroup> probe(GroupOf(1, false, false, false, false, 1));
    // The button is measured inside a group and after a pass, because the pass changes its size
    // offsets. A bare button could report another width.
    probe->CalculateLayoutBottomToTop();
    float bw = 0, bh = 0;
    ButtonAt(probe.get(), 0)->GetPreferredSize(&bw, &bh);
    ASSERT_GT(bw, 0);

    struct Row
    {
        int mode;
        int hSpacing;
        float prefW, height, minW;
    };
    const float v = 2;
    // With 3.5 button widths to fill, seven buttons fall into rows of 3, 3 and 1, so the height is
    // 3 * bh plus two gaps of 2. In a single row with spacing 3, the preferred width counts a gap
    // after each button, 7 * 3, while the minimum counts only the six gaps between them.
    const Row rows[] = {
        {BUTTONGROUP_ONE_ROW, 0, 7 * bw, bh, 7 * bw},
        // The gaps belong to a single row's minimum width.
        {BUTTONGROUP_ONE_ROW, 3, 7 * (bw + 3), bh, 7 * bw + 6 * 3},
        {BUTTONGROUP_WRAP_HALF, 0, 3 * bw, 3 * bh + 2 * v, std::floor(7 * bw / 2)},
        {BUTTONGROUP_WRAP_WIDEST, 0, 3 * bw, 3 * bh + 2 * v, bw},
        // The free mode keeps the minimum width it had (the element's 1).
        {BUTTONGROUP_WRAP_FREE, 0, 3 * bw, 3 * bh + 2 * v, 1},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(::testing::Message() << row.mode << " spacing " << row.hSpacing);
        std::unique_ptr<UIButtonGroup> group(
            GroupOf(row.mode, false, false, false, false, 7, row.hSpacing, 2, 3.5f * bw));
        // A starting frame only 10 wide shows that the pass wraps at the wrap width and not at the
        // frame.
        group->ResizeTo(10, 40, false);
        group->CalculateLayoutBottomToTop();
        float minW, maxW, minH, maxH, prefW, prefH;
        group->GetSizeLimits(&minW, &maxW, &minH, &maxH);
        group->GetPreferredSize(&prefW, &prefH);
        // A minimum above the widest row raises the preferred width.
        EXPECT_EQ(prefW, std::max(row.prefW, row.minW));
        EXPECT_EQ(prefH, row.height);
        EXPECT_EQ(minH, row.height);
        EXPECT_EQ(maxH, row.height);
        EXPECT_EQ(group->ContentHeight(), row.height);
        EXPECT_EQ(minW, row.minW);

        // Placed at its preferred width it lays out as sized: no further
        // pass.
        group->MoveTo(PPoint(5, 7), false);
        EXPECT_FALSE(group->LayoutChildButtons(prefW, prefH));
        const PRect last = ButtonAt(group.get(), 6)->Frame();
        EXPECT_EQ(last.bottom, 7 + row.height);
        EXPECT_EQ(last.Width(), bw);
        if (row.mode != BUTTONGROUP_ONE_ROW)
        {
            // Button 3 opens the second row and button 2 closes the first. Button 6 is alone in
            // the third, which is why its bottom edge above gives the height of the whole group.
            EXPECT_EQ(ButtonAt(group.get(), 3)->Frame().left, 5);
            EXPECT_EQ(ButtonAt(group.get(), 3)->Frame().top, 7 + bh + v);
            EXPECT_EQ(ButtonAt(group.get(), 2)->Frame().left, 5 + 2 * bw);
        }
        // At its minimum width a one-row group still fits on one row.
        if (row.mode == BUTTONGROUP_ONE_ROW)
        {
            EXPECT_FALSE(group->LayoutChildButtons(minW, prefH));
        }
        // Narrower than sized: rows the sizing did not foresee ask for
        // another pass.
        EXPECT_TRUE(group->LayoutChildButtons(1.5f * bw, prefH));
    }
}

TEST_F(ButtonGroupTest, AGroupWithAWidthOfItsOwnWrapsAtItsFrame)
{
    std::unique_ptr<UIButtonGroup> probe(GroupOf(1, false, false, false, false, 1));
    probe->CalculateLayoutBottomToTop();
    float bw = 0, bh = 0;
    ButtonAt(probe.get(), 0)->GetPreferredSize(&bw, &bh);

    // The whole layout driver: the first pass grows to wrap_width, later
    // ones wrap at the frame.
    std::unique_ptr<UIButtonGroup> group(
        GroupOf(BUTTONGROUP_WRAP_HALF, false, false, false, false, 4, 0, 2, 400));
    group->CalculateLayout(0, 0);
    EXPECT_EQ(group->Frame().Width(), 4 * bw);
    EXPECT_EQ(group->Frame().Height(), bh);
    // Three of the four buttons fit in 3 * bw and the fourth wraps, so the pass below reports two
    // rows: 2 * bh + 2.
    group->CalculateLayout(3 * bw, 0);
    EXPECT_EQ(group->Frame().Width(), 3 * bw);
    group->CalculateLayoutBottomToTop();
    EXPECT_EQ(group->ContentHeight(), 2 * bh + 2);
}

TEST_F(ButtonGroupTest, InARowTooNarrowItWrapsAndGrowsWithinOneLayout)
{
    std::unique_ptr<UIButtonGroup> probe(GroupOf(1, false, false, false, false, 1));
    probe->CalculateLayoutBottomToTop();
    float bw = 0, bh = 0;
    ButtonAt(probe.get(), 0)->GetPreferredSize(&bw, &bh);

    // As a universal controller holds it: a horizontal row narrower than
    // the buttons' single row.
    UIElement row(HORIZONTAL, "row", 0, 0);
    // Wrap-widest mode has a minimum of one button's width, so the row may squeeze the group below
    // its 4 * bw. Placement then finds a second row that sizing did not foresee and asks for
    // another pass, in which the height grows. The row owns the group once it is added.
    UIButtonGroup* group = GroupOf(BUTTONGROUP_WRAP_WIDEST, false, false, false, false, 4);
    row.AddElement(group);
    row.CalculateLayout(3 * bw, 0);
    EXPECT_EQ(group->Frame().Height(), 2 * bh + 2);
    EXPECT_EQ(row.Frame().Height(), 2 * bh + 2);
    EXPECT_EQ(ButtonAt(group, 3)->Frame().left, group->Frame().left);
    EXPECT_EQ(ButtonAt(group, 3)->Frame().top, group->Frame().top + bh + 2);
    // After that extra pass the group is stable: placing it again at its own size asks for nothing
    // more, so the layout does not loop.
    EXPECT_FALSE(group->LayoutChildButtons(group->Frame().Width(), group->Frame().Height()));
}

TEST_F(ButtonGroupTest, SetEnabledReachesEveryChildAndTheGroup)
{
    std::unique_ptr<UIButtonGroup> group(GroupOf(0, false, false, false, false, 3));
    // The nested group becomes child 3, after the three buttons. Its own button is a grandchild,
    // so it changes only if SetEnabled goes down through the whole tree.
    auto* inner = new UIButtonGroup(0, false, false, 0, 0, 100, false, false);
    inner->AddElement(new UIButton("Inner", unsigned(0)));
    group->AddElement(inner);
    group->SetEnabled(false);
    EXPECT_FALSE(group->IsEnabled());
    for (int i = 0; i < 3; i++)
        EXPECT_FALSE(ButtonAt(group.get(), i)->IsEnabled());
    EXPECT_FALSE(inner->IsEnabled());
    EXPECT_FALSE(inner->ChildAt(0)->IsEnabled());
    group->SetEnabled(true);
    EXPECT_TRUE(inner->ChildAt(0)->IsEnabled());
    EXPECT_TRUE(ButtonAt(group.get(), 2)->IsEnabled());
}

TEST_F(ButtonGroupTest, LongAndMalformedLabelsLayOutAndDraw)
{
    const std::string longLabel(20000, 'M');
    UIButtonGroup* group =
        new UIButtonGroup(BUTTONGROUP_WRAP_WIDEST, true, false, 0, 2, 400, false, false);
    group->AddElement(new UIButton(longLabel.c_str(), unsigned(0)));
    group->AddElement(new UIButton("\xff\xfe\x80\xc3", unsigned(0)));
    group->AddElement(new UIButton("", unsigned(0)));
    mseltest::WidgetWindow w(group, PRect(10, 10, 290, 110));
    ASSERT_TRUE(w.window->LockViewHierarchy());
    group->CalculateLayoutBottomToTop();
    group->LayoutChildButtons(280, 100);
    float minW = 0;
    // Limits that are not wanted may be passed as null.
    group->GetSizeLimits(&minW, nullptr, nullptr, nullptr);
    float longW = 0, longH = 0;
    ButtonAt(group, 0)->GetPreferredSize(&longW, &longH);
    w.window->UnlockViewHierarchy();
    // The widest button sets the minimum; the others wrap below it.
    EXPECT_EQ(minW, longW);
    EXPECT_GT(ButtonAt(group, 1)->Frame().top, ButtonAt(group, 0)->Frame().top);
    // Marks the window for repainting, so that the next call really draws the overlong, malformed
    // and empty labels and does not stop at laying them out.
    w.window->Invalidate();
    w.backend->PumpAndDraw();
}

} // namespace
