// The element tree: construction defaults, adding and refusing children,
// look-ups, hiding counters, moving and resizing, removal and replacement,
// plug-in elements, weak references and the inline-object registration.
// Window-side behaviour (margins, repaints, the mouse pointers, the lock)
// runs against a real headless window.
#include "UIElement.h"

#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PLiveObjects.h"
#include "PText2.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{

// Exposes the record's fields and records what happens to the element.
class Probe : public UIElement
{
public:
    using UIElement::UIElement;
    // This overload gives a 10 by 10 frame and size limits of 1 to 100. Pass a log to several
    // probes to see the order of events across them; with a null log the probe still fills its own
    // events vector.
    explicit Probe(const char* name = nullptr, std::vector<std::string>* log = nullptr)
        : UIElement(PRect(0, 0, 10, 10), name, UI_WILL_DRAW, 1, 100, 1, 100, 0, 0), m_log(log)
    {
    }
    // Runs before the base destructor, so Name() still works here and a parent's entry lands in
    // the log ahead of those of the children it owns.
    ~Probe() override
    {
        if (m_log)
            m_log->push_back(std::string("delete ") + (Name() ? Name() : "?"));
    }

    // Event codes are four characters packed into an int, highest byte first. Unpacking them gives
    // readable entries such as "Remo b" for a removal event sent to the element named b.
    void EventOccured(int code) override
    {
        events.push_back(code);
        if (m_log)
        {
            char text[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
            m_log->push_back(std::string(text) + " " + (Name() ? Name() : "?"));
        }
    }
    // A plain counter, so a test can tell one call from none or from two.
    void AttachedToParent2() override { attachedToParent++; }

    float MinW() const { return m_minWidth; }
    float MaxW() const { return m_maxWidth; }
    float MinH() const { return m_minHeight; }
    float MaxH() const { return m_maxHeight; }
    // The saved limits are separate fields from the live ones and the two can differ: the copy
    // test expects a live minimum width of 0 beside a saved one of 5.
    float SavedMinW() const { return m_savedMinWidth; }
    float SavedMaxW() const { return m_savedMaxWidth; }
    float SavedMinH() const { return m_savedMinHeight; }
    float SavedMaxH() const { return m_savedMaxHeight; }
    float PrefW() const { return m_preferredWidth; }
    float PrefH() const { return m_preferredHeight; }
    const ui_layout_rule_slot& Rule(int i) const { return m_layoutRules[i]; }
    void SetRule(int i, uint16_t code, float operand) { m_layoutRules[i] = {code, operand}; }
    void SetPreferred(float w, float h)
    {
        m_preferredWidth = w;
        m_preferredHeight = h;
    }

    std::vector<int> events;
    int attachedToParent = 0;

private:
    std::vector<std::string>* m_log = nullptr;
};

// Unnamed children appear as "?", so the length of the result still matches CountChildren().
std::vector<std::string> ChildNames(const UIElement& e)
{
    std::vector<std::string> names;
    for (int i = 0; i < e.CountChildren(); i++)
        names.push_back(e.ChildAt(i)->Name() ? e.ChildAt(i)->Name() : "?");
    return names;
}

// The third edge is called rr because r is already the rectangle. The comparison tolerates float
// rounding in the last few bits.
void ExpectRect(PRect r, float l, float t, float rr, float b)
{
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rr);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

} // namespace

TEST(UIElementTest, ConstructorsSetTheirDefaults)
{
    // Derived from Unit(1) instead of written as a number, so the expectation follows the unit
    // size in force.
    const float gap = std::floor(0.6f * UIElement::Unit(1));

    Probe full(PRect(1, 2, 30, 40), "full", UI_WILL_DRAW, 5, 50, 6, 60, 2, 0.5f);
    ExpectRect(full.Frame(), 1, 2, 30, 40);
    EXPECT_STREQ(full.Name(), "full");
    EXPECT_EQ(full.Flags(), UI_WILL_DRAW);
    EXPECT_EQ(full.GroupKind(), UI_NOT_GROUP);
    EXPECT_EQ(full.SavedMaxH(), 60);
    EXPECT_EQ(full.Weight(), 2);
    EXPECT_EQ(full.Ortho(), 0.5f);

    // This constructor takes neither frame nor name, hence the 0, 0, 1, 1 frame and the null name
    // below.
    Probe flags(UI_ALLOW_H_RESIZE, 5, 50, 6, 60, 1, 0);
    ExpectRect(flags.Frame(), 0, 0, 1, 1);
    EXPECT_EQ(flags.Name(), nullptr);
    EXPECT_EQ(flags.MinW(), 5);
    EXPECT_EQ(flags.SavedMinW(), 5);

    // The group constructor takes no limits. They become 1 to 64000 both ways, and the saved
    // limits are filled in with the same values.
    Probe group(VERTICAL, "g", 1, 0.5f);
    EXPECT_EQ(group.GroupKind(), VERTICAL);
    EXPECT_EQ(group.Flags(), 0u);
    EXPECT_EQ(group.MinW(), 1);
    EXPECT_EQ(group.MaxW(), 64000);
    EXPECT_EQ(group.MinH(), 1);
    EXPECT_EQ(group.MaxH(), 64000);
    EXPECT_EQ(group.SavedMaxH(), 64000);

    // These defaults must hold whichever of the three constructors was used, so they are checked
    // in one loop.
    for (const Probe* e : {&full, &flags, &group})
    {
        EXPECT_EQ(e->PrefW(), -1);
        EXPECT_EQ(e->PrefH(), -1);
        EXPECT_EQ(e->HiddenCounter(), 0);
        EXPECT_TRUE(e->IsEnabled());
        EXPECT_FALSE(e->IsAttached());
        EXPECT_EQ(e->Window(), nullptr);
        EXPECT_EQ(e->Parent(), nullptr);
        EXPECT_EQ(e->ClassID(), 0);
        EXPECT_EQ(e->HelpText(), nullptr);
        EXPECT_EQ(e->MinimumViewDistance(), gap);
        EXPECT_FALSE(e->ClipRect().IsValid());
        EXPECT_EQ(e->CountChildren(), 0);
        // Starting from -1 makes outputs that were not written show up: four untouched values
        // would add up to -4, not 0.
        float l = -1, t = -1, r = -1, b = -1;
        e->GetInsideMargins(&l, &t, &r, &b);
        EXPECT_EQ(l + t + r + b, 0);
    }
}

TEST(UIElementTest, CopyTakesValuesButNotTheTree)
{
    Probe original(PRect(0, 0, 20, 20), "orig", UI_WILL_DRAW, 5, 50, 6, 60, 2, 0.5f);
    original.SetPreferred(30, 40);
    original.SetInsideMargins(1, 2, 3, 4);
    original.SetRule(0, 0x0D00, 20);
    original.SetHelpText("help");
    original.SetMinimumViewDistance(9);
    original.SetUserData(&original);
    // Gives the original a subtree, so the zero child count of the copy further down means
    // something. The original owns this child and frees it.
    original.AddElement(new Probe("child"));

    Probe copy(original);
    EXPECT_STREQ(copy.Name(), "orig");
    // Equal text but different pointers: each element has its own name string, so neither depends
    // on the lifetime of the other.
    EXPECT_NE(copy.Name(), original.Name());
    ExpectRect(copy.Frame(), 0, 0, 20, 20);
    // The live limits go back to 0 and 64000 while the saved ones keep 5, and weight and ortho
    // drop to 0. A copy is therefore not ready to stand in for the original in a layout until
    // these are set again.
    EXPECT_EQ(copy.MinW(), 0);
    EXPECT_EQ(copy.MaxW(), 64000);
    EXPECT_EQ(copy.SavedMinW(), 5);
    EXPECT_EQ(copy.Weight(), 0);
    EXPECT_EQ(copy.Ortho(), 0);
    EXPECT_EQ(copy.PrefW(), 30);
    EXPECT_EQ(copy.Rule(0).code, 0x0D00);
    EXPECT_STREQ(copy.HelpText(), "help");
    EXPECT_EQ(copy.MinimumViewDistance(), 9);
    EXPECT_EQ(copy.CountChildren(), 0);
    // User data stays behind with the original, unlike the help text and the view distance.
    EXPECT_EQ(copy.UserData(), nullptr);
    // The serial identifies one element, not its contents, so a copy must get a new one or weak
    // references could confuse the two.
    EXPECT_NE(copy.Serial(), original.Serial());
}

TEST(UIElementTest, RefusedAdditionsChangeNothing)
{
    // Both parents are locals; the heap children added to root are freed by its destructor. A
    // refused child stays with the caller, which matters for every AddElement of a new object.
    Probe root("root"), other("other");
    auto* child = new Probe("child");
    ASSERT_EQ(root.AddElement(child), &root);
    auto* grandchild = new Probe("grandchild");
    ASSERT_EQ(child->AddElement(grandchild), child);

    EXPECT_EQ(root.AddElement(nullptr), nullptr);
    EXPECT_EQ(root.AddElement(&root), nullptr);
    EXPECT_EQ(other.AddElement(child), nullptr);       // already has a parent
    EXPECT_EQ(grandchild->AddElement(&root), nullptr); // would close a cycle
    // The variant that skips the hidden counter has to make the same self-check.
    EXPECT_EQ(root.AddElementWithoutSettingHiddenCounter(&root), nullptr);
    // A refusal must leave both sides as they were: no entry in a child list and no changed parent
    // pointer.
    EXPECT_EQ(root.CountChildren(), 1);
    EXPECT_EQ(other.CountChildren(), 0);
    EXPECT_EQ(grandchild->CountChildren(), 0);
    EXPECT_EQ(child->Parent(), &root);
    EXPECT_EQ(root.Parent(), nullptr);
}

TEST(UIElementTest, IndexPlacement)
{
    // Anything outside 0 to count - 1 appends. With three children, 5, -7 and 3 all put the new
    // one last, 0 puts it first, and 2 puts it before c.
    struct Case
    {
        int index;
        std::vector<std::string> order;
    } cases[] = {
        {5, {"a", "b", "c", "new"}}, {-7, {"a", "b", "c", "new"}}, {3, {"a", "b", "c", "new"}},
        {0, {"new", "a", "b", "c"}}, {2, {"a", "b", "new", "c"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.index);
        Probe root("root");
        for (const char* name : {"a", "b", "c"})
            root.AddElement(new Probe(name));
        auto* added = new Probe("new");
        root.AddElement(added, c.index);
        EXPECT_EQ(ChildNames(root), c.order);
        EXPECT_EQ(added->Parent(), &root);
        // Exactly one call, whether the child was appended or inserted.
        EXPECT_EQ(added->attachedToParent, 1);
    }
}

TEST(UIElementTest, AddedChildrenCarryTheParentsHiddenCounter)
{
    Probe root("root");
    // Hidden before the child arrives, so the counter has to be handed over by AddElement and not
    // by Hide().
    root.Hide();
    auto* child = new Probe("child");
    child->AddElement(new Probe("grandchild"));
    root.AddElement(child);
    EXPECT_EQ(child->HiddenCounter(), 1);
    // The whole added subtree is raised, not just its top: the grandchild goes from 0 to 1 as
    // well.
    EXPECT_EQ(child->ChildAt(0)->HiddenCounter(), 1);

    // This variant leaves the counter at 0 under a hidden parent, and it does not call
    // AttachedToParent2 either.
    auto* kept = new Probe("kept");
    root.AddElementWithoutSettingHiddenCounter(kept);
    EXPECT_EQ(kept->HiddenCounter(), 0);
    EXPECT_EQ(kept->attachedToParent, 0);
}

TEST(UIElementTest, SpacerHasItsWidth)
{
    Probe root("root");
    // The float argument picks the overload that creates a spacer and adds it. Minimum and maximum
    // width are both 25, so a layout cannot stretch it, and its height is fixed at 1.
    ASSERT_EQ(root.AddElement(25.0f), &root);
    float minW, maxW, minH, maxH;
    root.ChildAt(0)->GetSizeLimits(&minW, &maxW, &minH, &maxH);
    EXPECT_EQ((std::vector<float>{minW, maxW, minH, maxH}), (std::vector<float>{25, 25, 1, 1}));
    EXPECT_EQ(root.ChildAt(0)->Flags(), 0u);
}

TEST(UIElementTest, LookUps)
{
    // root ─ a ─ x(grandchild)
    //      ├ b
    //      └ x(direct, later)
    Probe root("root");
    // Two elements share the name "x" at different depths, and one child has no name, so the
    // look-ups must choose between matches and cope with a null name.
    auto* a = new Probe("a");
    auto* deep = new Probe("x");
    a->AddElement(deep);
    a->AddElement(new Probe(nullptr));
    root.AddElement(a);
    root.AddElement(new Probe("b"));
    auto* direct = new Probe("x");
    root.AddElement(direct);

    // The direct child wins although the deeper "x" sits under a, which comes first in the list.
    // Direct children are compared before any search goes deeper.
    EXPECT_EQ(root.FindElement("x"), direct);
    EXPECT_EQ(a->FindElement("x"), deep);
    EXPECT_EQ(root.FindElement("root"), nullptr); // its own name is not compared
    EXPECT_EQ(root.FindElement(nullptr), nullptr);
    EXPECT_EQ(root.FindElement("missing"), nullptr);
    EXPECT_EQ(deep->FindElement("x"), nullptr);

    // Pre-order from the start element, the start included.
    std::vector<std::string> visited;
    // The lambda records each element it is offered and stops at direct, which is last in the
    // tree, so the recorded list covers the whole walk.
    UIElement* found = root.FindChildElement(
        [&](UIElement* e)
        {
            visited.push_back(e->Name() ? e->Name() : "-");
            return e == direct;
        });
    EXPECT_EQ(found, direct);
    EXPECT_EQ(visited, (std::vector<std::string>{"root", "a", "x", "-", "b", "x"}));
    // The second argument is the element to start from. Searching from a finds its unnamed second
    // child.
    EXPECT_EQ(root.FindChildElement([](UIElement* e) { return e->Name() == nullptr; }, a),
              a->ChildAt(1));
    // An empty std::function would throw when called, so it has to be caught beforehand and
    // answered with null.
    EXPECT_EQ(root.FindChildElement(std::function<bool(UIElement*)>()), nullptr);

    EXPECT_TRUE(root.HasChildElement(deep));
    EXPECT_FALSE(a->HasChildElement(direct));
    // An element does not count as its own child, though FindRoot() does return the element itself
    // when it has no parent.
    EXPECT_FALSE(root.HasChildElement(&root));
    EXPECT_FALSE(root.HasChildElement(nullptr));
    EXPECT_EQ(deep->FindRoot(), &root);
    EXPECT_EQ(root.FindRoot(), &root);
    EXPECT_EQ(root.IndexOfChild(direct), 2);
    EXPECT_EQ(root.IndexOfChild(deep), -1);
    EXPECT_EQ(root.ChildAt(3), nullptr);
    EXPECT_EQ(root.ChildAt(-1), nullptr);

    // Set on root alone. The query looks at ancestors and not at the element asked, so deep says
    // yes and root, which carries the flag itself, says no.
    root.SetFlags(UI_WILL_DRAW | UI_ALLOW_H_RESIZE);
    EXPECT_TRUE(deep->AnyParentsHasTheFlagSet(UI_ALLOW_H_RESIZE));
    EXPECT_FALSE(root.AnyParentsHasTheFlagSet(UI_ALLOW_H_RESIZE));
    EXPECT_FALSE(deep->AnyParentsHasTheFlagSet(UI_ALLOW_V_RESIZE));

    // The address of a local serves as a distinct context value; the test compares it and never
    // reads through it.
    int contextValue = 0;
    auto* context = reinterpret_cast<Context*>(&contextValue);
    EXPECT_EQ(deep->GetContext(), nullptr);
    a->SetContext(context);
    // The search goes upwards: deep has no context and takes the one set on a, while root, above
    // a, still reports none.
    EXPECT_EQ(deep->GetContext(), context);
    EXPECT_EQ(root.GetContext(), nullptr);

    root.SetName(nullptr);
    EXPECT_EQ(root.Name(), nullptr);
}

TEST(UIElementTest, CountChildrenNotHiddenUsesTheParticipationTest)
{
    Probe root("root");
    auto* plain = new Probe("plain");
    auto* excluded = new Probe("excluded");
    auto* hiddenKeepsPlace = new Probe("hidden");
    auto* hiddenExcluded = new Probe("hiddenExcluded");
    for (UIElement* e : {plain, excluded, hiddenKeepsPlace, hiddenExcluded})
        root.AddElement(e);
    excluded->SetFlags(UI_TEMPORARILY_EXCLUDED_FROM_LAYOUT);
    hiddenKeepsPlace->Hide();
    hiddenExcluded->SetFlags(UI_EXCLUDE_FROM_LAYOUT_WHEN_HIDDEN);
    hiddenExcluded->Hide();
    // plain counts, and so does hiddenKeepsPlace, because hiding alone does not give up the place
    // in the layout. The other two drop out, one by its exclusion flag and one by being hidden
    // with the exclude-when-hidden flag.
    EXPECT_EQ(root.CountChildrenNotHidden(), 2);
    // Hidden only through the parent: still counted.
    root.Hide();
    // After root.Hide() this counter is 2, one from itself and one from root. Show() brings it to
    // 1, equal to root's, so the element is no longer hidden on its own account and counts again:
    // plain, hiddenKeepsPlace and this one make 3.
    hiddenExcluded->Show();
    EXPECT_EQ(root.CountChildrenNotHidden(), 3);
}

TEST(UIElementTest, HidingCountsAndNotifiesDescendants)
{
    Probe root("root");
    auto* child = new Probe("child");
    auto* grandchild = new Probe("grandchild");
    child->AddElement(grandchild);
    root.AddElement(child);

    // The counter goes 0, 1, 2, 1. Calls nest, so a single Show() does not undo two Hide() calls,
    // and the grandchild follows each step.
    child->Hide();
    child->Hide();
    child->Show();
    EXPECT_EQ(child->HiddenCounter(), 1);
    EXPECT_EQ(grandchild->HiddenCounter(), 1);
    EXPECT_EQ(root.HiddenCounter(), 0);
    EXPECT_TRUE(child->events.empty()); // the element itself gets no event
    EXPECT_EQ(grandchild->events, (std::vector<int>{kUIEventHide, kUIEventHide, kUIEventShow}));
    // Without an argument the comparison is with the parent. child has 1 against root's 0 and is
    // hidden; grandchild has 1 against child's 1 and is not, although it is hidden when compared
    // with root.
    EXPECT_TRUE(child->IsHiddenComparedTo());
    EXPECT_FALSE(grandchild->IsHiddenComparedTo());
    EXPECT_FALSE(root.IsHiddenComparedTo());
    EXPECT_TRUE(grandchild->IsHiddenComparedTo(&root));
    EXPECT_TRUE(child->IsNotVisible());
    EXPECT_TRUE(root.IsNotVisible()); // not attached to a window

    grandchild->events.clear();
    // Going from 1 to 4 sends descendants a single hide event, not three. Setting the same value
    // again sends nothing, and neither does HideChildren(0).
    child->SetHiddenCounter(4);
    EXPECT_EQ(grandchild->HiddenCounter(), 4);
    EXPECT_EQ(grandchild->events, (std::vector<int>{kUIEventHide}));
    child->SetHiddenCounter(4);
    EXPECT_EQ(grandchild->events.size(), 1u);
    child->HideChildren(0);
    EXPECT_EQ(grandchild->events.size(), 1u);
}

TEST(UIElementTest, MoveRoundsAndCarriesDescendants)
{
    Probe root(PRect(0, 0, 100, 50), "root", 0, 1, 1000, 1, 1000, 0, 0);
    auto* child = new Probe("child");
    child->SetFrame(PRect(5, 6, 15, 16));
    auto* grandchild = new Probe("grandchild");
    grandchild->SetFrame(PRect(7, 8, 9, 10));
    child->AddElement(grandchild);
    root.AddElement(child);

    // The target is rounded first, 10.4 to 10 and 20.6 to 21, and the whole subtree is shifted by
    // that same whole-pixel step. The child's left edge goes from 5 to 15 and its top from 6 to
    // 27, so positions inside the tree stay exact.
    root.MoveTo(PPoint(10.4f, 20.6f), false);
    ExpectRect(root.Frame(), 10, 21, 110, 71);
    ExpectRect(child->Frame(), 15, 27, 25, 37);
    ExpectRect(grandchild->Frame(), 17, 29, 19, 31);

    // Half a pixel rounds up, also below zero.
    root.MoveTo(PPoint(-2.5f, 0.5f), false);
    // -2.5 becomes -2, where std::round would give -3. The size stays 100 by 50, so the right edge
    // is 98 and the bottom is 51.
    ExpectRect(root.Frame(), -2, 1, 98, 51);
}

TEST(UIElementTest, ResizeRoundsAndKeepsNegativeEdges)
{
    // A negative width or height means that side is left alone: -5 with 30 keeps the right edge at
    // 50 and moves the bottom to 50. 12.5 rounds to 13 and 7.49 to 7. Zero is a real size and not
    // a request to keep the old one.
    struct Case
    {
        float w, h;
        PRect expected;
    } cases[] = {
        {-5, 30, PRect(10, 20, 50, 50)},
        {60, -1, PRect(10, 20, 70, 40)},
        {12.5f, 7.49f, PRect(10, 20, 23, 27)},
        {0, 0, PRect(10, 20, 10, 20)},
    };
    for (const Case& c : cases)
    {
        Probe e(PRect(10, 20, 50, 40), "e", 0, 0, 100, 0, 100, 0, 0);
        auto* child = new Probe("child");
        child->SetFrame(PRect(10, 20, 12, 22));
        e.AddElement(child);
        e.ResizeTo(c.w, c.h, false);
        SCOPED_TRACE(c.w);
        ExpectRect(e.Frame(), c.expected.left, c.expected.top, c.expected.right, c.expected.bottom);
        ExpectRect(child->Frame(), 10, 20, 12, 22); // children are not resized
    }
}

TEST(UIElementTest, RemovalAndReplacement)
{
    // Declared before root so that it outlives it: the destructors of root and its remaining
    // children still write to this log when the test ends.
    std::vector<std::string> log;
    Probe root("root", &log);
    auto* a = new Probe("a", &log);
    auto* b = new Probe("b", &log);
    auto* c = new Probe("c", &log);
    auto* b1 = new Probe("b1", &log);
    b->AddElement(b1);
    root.AddElement(a);
    root.AddElement(b);
    root.AddElement(c);

    Probe stranger("stranger");
    // All three refusals return -1: an element that is not a child, a null, and a parent that
    // never had children.
    EXPECT_EQ(root.RemoveElement(&stranger), -1);
    EXPECT_EQ(root.RemoveElement(nullptr), -1);
    EXPECT_EQ(stranger.RemoveElement(a), -1); // no child list
    EXPECT_EQ(root.CountChildren(), 3);

    EXPECT_EQ(root.RemoveElement(b), 0);
    // The removal event reaches the whole subtree before anything is deleted, so a handler can
    // still rely on its parent and children being alive.
    EXPECT_EQ(log, (std::vector<std::string>{"Remo b", "Remo b1", "delete b", "delete b1"}));
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "c"}));

    log.clear();
    // The event is sent as in a normal removal, but the element survives with a null parent and
    // now belongs to the caller.
    EXPECT_EQ(root.RemoveElementButDontDelete(a), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Remo a"}));
    EXPECT_EQ(a->Parent(), nullptr);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"c"}));

    // The replacement takes the old child's place and frame.
    root.AddElement(a, 0);
    // A frame unlike the default one, so that d can only get these values from the element it
    // replaces.
    c->SetFrame(PRect(3, 4, 30, 40));
    auto* d = new Probe("d", &log);
    log.clear();
    // Both refusals come first and must leave the tree untouched, because the successful call
    // after them still needs c in its place.
    EXPECT_EQ(root.ReplaceElement(c, nullptr), -1);
    EXPECT_EQ(root.ReplaceElement(c, a), -1); // a already has a parent
    EXPECT_EQ(root.ReplaceElement(c, d), 0);
    EXPECT_EQ(ChildNames(root), (std::vector<std::string>{"a", "d"}));
    ExpectRect(d->Frame(), 3, 4, 30, 40);
    EXPECT_EQ(d->Parent(), &root);
    EXPECT_EQ(c->Parent(), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"Remo c"}));
    // ReplaceElement sends c the removal event but does not delete it, so the caller has to.
    delete c;
}

TEST(UIElementTest, RemoveAllChildElements)
{
    std::vector<std::string> log;
    Probe root("root", &log);
    for (const char* name : {"a", "b", "c"})
        root.AddElement(new Probe(name, &log));

    TList<UIElement*> into;
    // A local element already in the list shows that the children are appended: it stays at index
    // 0 and a, b and c follow at 1 to 3.
    Probe keep("keep");
    into.AddItem(&keep);
    root.RemoveAllChildElements(true, into);
    ASSERT_EQ(into.CountItems(), 4);
    EXPECT_STREQ(into.ItemAt(1)->Name(), "a");
    EXPECT_STREQ(into.ItemAt(3)->Name(), "c");
    EXPECT_EQ(into.ItemAt(2)->Parent(), nullptr);
    EXPECT_EQ(root.CountChildren(), 0);
    // Neither an event nor a deletion happened. The children now belong to whoever holds the list.
    EXPECT_TRUE(log.empty());

    for (int i = 1; i < 4; i++)
        root.AddElement(into.ItemAt(i));
    root.RemoveAllChildElements(false, true);
    // The children are deleted in order, with no "Remo" entries, unlike RemoveElement, which
    // announces the removal first.
    EXPECT_EQ(log, (std::vector<std::string>{"delete a", "delete b", "delete c"}));
    EXPECT_EQ(root.CountChildren(), 0);

    // Detaching keeps the children alive.
    auto* x = new Probe("x");
    root.AddElement(x);
    root.DetachAllChildren();
    EXPECT_EQ(x->Parent(), nullptr);
    root.AddElement(x);
    // Both ways of detaching hand the element back to the caller, hence the delete below.
    root.DetachItem(x);
    EXPECT_EQ(root.CountChildren(), 0);
    delete x;
}

TEST(UIElementTest, MoveChildrenToAppendsAndReparents)
{
    Probe from("from"), to("to");
    to.AddElement(new Probe("t"));
    from.AddElement(new Probe("f1"));
    from.AddElement(new Probe("f2"));
    // The moved children go behind those already there, in their old order, and their parent
    // pointers change with them. Otherwise look-ups that walk upwards would end in the old tree.
    from.MoveChildrenTo(&to);
    EXPECT_EQ(from.CountChildren(), 0);
    EXPECT_EQ(ChildNames(to), (std::vector<std::string>{"t", "f1", "f2"}));
    EXPECT_EQ(to.ChildAt(2)->Parent(), &to);

    // The destination has no children of its own here, and the move must work just the same.
    Probe empty("empty");
    to.MoveChildrenTo(&empty);
    EXPECT_EQ(ChildNames(empty), (std::vector<std::string>{"t", "f1", "f2"}));
}

TEST(UIElementTest, PluginElementsAreNotOwned)
{
    std::vector<std::string> log;
    // On the heap, so the test can delete the host while the local plug-in element is still alive.
    auto* host = new Probe("host", &log);
    Probe plugin("plugin", &log);
    // A plug-in element gets a parent pointer but lives in a list of its own, so CountChildren()
    // and HasChildElement() do not see it.
    host->AddPluginElement(&plugin, nullptr);
    EXPECT_EQ(plugin.Parent(), host);
    EXPECT_EQ(plugin.attachedToParent, 1);
    EXPECT_EQ(host->CountChildren(), 0);
    EXPECT_EQ(host->CountPluginElements(), 1);
    EXPECT_EQ(host->PluginElementAt(0), &plugin);
    EXPECT_FALSE(host->HasChildElement(&plugin));

    // The second argument says whether to delete. It must be false for plugin, which is a local
    // object.
    host->RemovePluginElement(&plugin, false);
    EXPECT_EQ(plugin.Parent(), nullptr);
    EXPECT_EQ(host->CountPluginElements(), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"Remo plugin"}));

    host->AddPluginElement(&plugin, nullptr);
    auto* owned = new Probe("owned", &log);
    host->AddPluginElement(owned, nullptr);
    host->RemovePluginElement(owned, true);
    host->RemovePluginElement(&plugin, false);
    auto* first = new Probe("first", &log);
    auto* second = new Probe("second", &log);
    host->AddPluginElement(first, nullptr);
    host->AddPluginElement(second, nullptr);
    log.clear();
    host->RemoveAllPluginElements(true);
    // Elements are handled one at a time, event then deletion, before the next one is touched.
    EXPECT_EQ(log, (std::vector<std::string>{"Remo first", "delete first", "Remo second",
                                             "delete second"}));
    EXPECT_EQ(host->CountPluginElements(), 0);
    host->AddPluginElement(&plugin, nullptr);
    log.clear();
    delete host; // frees the list, not the plug-in element
    EXPECT_EQ(log, (std::vector<std::string>{"delete host"}));
}

TEST(UIElementTest, HelpTextAndElement)
{
    Probe e("e");
    // Empty text on a fresh element neither sets the flag nor stores a string; HelpText() stays
    // null.
    e.SetHelpText("");
    EXPECT_EQ(e.Flags() & UI_SHOW_HELP_TEXT, 0u);
    EXPECT_EQ(e.HelpText(), nullptr);
    // The cast gives the null a const char* type, so the call does not depend on how a bare
    // nullptr would be matched.
    e.SetHelpText(static_cast<const char*>(nullptr));
    EXPECT_EQ(e.HelpText(), nullptr);
    e.SetHelpText(PString("Tip"));
    EXPECT_STREQ(e.HelpText(), "Tip");
    EXPECT_NE(e.Flags() & UI_SHOW_HELP_TEXT, 0u);
    e.SetHelpText(""); // empty leaves the flag
    EXPECT_NE(e.Flags() & UI_SHOW_HELP_TEXT, 0u);

    Probe f("f");
    // Minimum and maximum are equal, 40 by 20, so the laid-out size is fixed and differs from the
    // 1 by 1 starting frame.
    Probe help(PRect(0, 0, 1, 1), "help", 0, 40, 40, 20, 20, 0, 0);
    f.SetHelpElement(&help);
    EXPECT_EQ(f.HelpElement(), &help);
    EXPECT_NE(f.Flags() & UI_SHOW_HELP_TEXT, 0u);
    ExpectRect(help.Frame(), 0, 0, 40, 20); // laid out at its preferred size
    // help is declared after f and is destroyed before it, so the pointer is cleared while both
    // still exist.
    f.ResetHelpElement();
    EXPECT_EQ(f.HelpElement(), nullptr);
}

TEST(UIElementTest, MarginsAndUnits)
{
    Probe e("e");
    e.UseStandardMargins();
    float l = 0, b = 0;
    // Edges the caller does not need may be passed as null.
    e.GetInsideMargins(&l, nullptr, nullptr, &b);
    EXPECT_EQ(l, UIElement::StandardMargin());
    EXPECT_EQ(b, UIElement::Unit(1.5f));
    // The literal suffix must agree with Unit() for whole and fractional numbers alike, and 1.5
    // units is also the standard margin.
    EXPECT_EQ(3_unit, UIElement::Unit(3));
    EXPECT_EQ(1.5_unit, UIElement::StandardMargin());
}

TEST(UIElementTest, WeakReferencesTellNewElementsFromOld)
{
    auto* a = new Probe("a");
    const UIElementRef ref = a->WeakRef();
    EXPECT_EQ(ref.element, a);
    EXPECT_NE(ref.serial, 0u);
    delete a;
    auto* b = new Probe("b"); // may well reuse the address
    // The allocator may hand out the freed address again, so the pointer alone cannot tell a from
    // b. The serial can, provided it is never reused.
    EXPECT_NE(b->Serial(), ref.serial);
    delete b;
}

TEST(UIElementTest, InlineMarkupRegistersUntilDeleted)
{
    auto* e = new Probe(PRect(3, 4, 23, 14), "inline", 0, 0, 100, 0, 100, 0, 0);
    // The markup carries the element's address in hexadecimal behind a three-character tag, "[ui"
    // normally and "[uc" for the centred form.
    const PString markup = e->InlineMarkup(false);
    const PString centred = e->InlineMarkup(true);
    ASSERT_EQ(std::strncmp(markup.String(), "[ui", 3), 0);
    ASSERT_EQ(std::strncmp(centred.String(), "[uc", 3), 0);
    // Skips the tag; strtoull then reads hex digits and stops at the first character that is not
    // one.
    const uintptr_t address = std::strtoull(markup.String() + 3, nullptr, 16);
    PInlineObject* object = p_find_live_inline_object(address);
    // Compared as base-class pointers, since a PInlineObject base need not start at the same
    // address as the element.
    ASSERT_EQ(object, static_cast<PInlineObject*>(e));
    ExpectRect(object->InlineFrame(), 3, 4, 23, 14);
    // Moves through the inline interface with the usual rounding, 10.2 to 10 and 1.6 to 2, and
    // keeps the 20 by 10 size.
    object->InlineMoveTo(PPoint(10.2f, 1.6f));
    ExpectRect(e->Frame(), 10, 2, 30, 12);
    delete e;
    // The address is a mere key by now. Deleting the element must take it out of the registry, or
    // old markup would lead to freed memory.
    EXPECT_EQ(p_find_live_inline_object(address), nullptr);
}

// Styled text sizes and places an element named by its markup; once the
// element is gone the same markup is plain text.
TEST(UIElementTest, StyledTextPlacesAnElementNamedInItsMarkup)
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    // Parsing measures text, so without a usable engine the checks below would say nothing about
    // elements.
    ASSERT_TRUE(engine->IsUsable());

    // Fixed limits of 20 by 10 are what the element's run must report as its width and height.
    auto* e = new UIElement(PRect(0, 0, 20, 10), "icon", 0, 20, 20, 10, 10, 0, 0);
    const PString markup = PString("ab") + e->InlineMarkup(false);
    {
        // The inner scope destroys the text before the element is deleted.
        PText2 text(markup, nullptr);
        text.ParseText();
        // Run 0 is the "ab" and run 1 the element.
        ASSERT_EQ(text.CountRuns(), 2);
        const parse_info_styled* run = text.RunAt(1);
        EXPECT_EQ(run->kind, kRunElement);
        EXPECT_EQ(run->width, 20);
        EXPECT_EQ(run->height, 10);
        PBufferWindow bitmap(PRect(0, 0, 100, 40), 4);
        text.Render(&bitmap, PPoint(5, 7));
        // Rendering is what moves the element: its left edge becomes the drawing position, 5, plus
        // the run's offset within the text.
        EXPECT_FLOAT_EQ(e->Frame().left, 5.0f + run->x);
        EXPECT_FLOAT_EQ(e->Frame().Width(), 20);
    }
    delete e;
    {
        // The string is the same and still holds the old address, but the look-up now fails, so
        // none of its runs may be an element.
        PText2 text(markup, nullptr);
        text.ParseText();
        ASSERT_GT(text.CountRuns(), 0);
        for (int i = 0; i < text.CountRuns(); i++)
            EXPECT_NE(text.RunAt(i)->kind, kRunElement);
    }
    PFontEngine::Release();
}

namespace
{

// A headless window with a vertical root group; nothing is pumped unless a
// test asks for it.
class WindowedElementTest : public ::testing::Test
{
protected:
    // Each test gets its own window and root group. The cast relies on these tests running with
    // the headless backend, whose redraw counter they read.
    void SetUp() override
    {
        window = new UIWindowVisage(PRect(0, 0, 400, 300), "elements", "Elements", 0, 0, nullptr,
                                    nullptr);
        backend = static_cast<UIHeadlessBackend*>(window->Backend());
        root = new Probe(VERTICAL, "root", 0, 0);
        window->SetRootElement(root, false, false, false);
    }
    // Deletes the window alone; root was handed over to it, so a test must not delete root.
    void TearDown() override { delete window; }

    // Runs fn on another thread and waits for it.
    template <class F> void OnOtherThread(F fn)
    {
        // Waiting for the thread keeps the caller's locals alive while fn uses them by reference,
        // and makes its results visible afterwards.
        std::thread thread(fn);
        thread.join();
    }

    UIWindowVisage* window = nullptr;
    UIHeadlessBackend* backend = nullptr;
    Probe* root = nullptr;
};

// Notes, while it is deleted, what the window still points at.
class WatchedElement : public Probe
{
public:
    // Has its own m_log because the one in Probe is private. Probe's stays null, so the log holds
    // nothing but the "deleted" entries.
    WatchedElement(const char* name, UIWindowBase* window, std::vector<std::string>* log)
        : Probe(name), m_window(window), m_log(log)
    {
    }
    // Asks the window during destruction, which shows whether its pointers were cleared before the
    // deletion and not merely after it. The window must outlive the element.
    ~WatchedElement() override
    {
        m_log->push_back(std::string("deleted ") + Name() + ", mouse-down " +
                         (m_window->MouseDownElement() ? "set" : "clear") + ", under mouse " +
                         (m_window->ElementUnderMouse() ? "set" : "clear"));
    }

private:
    UIWindowBase* m_window;
    std::vector<std::string>* m_log;
};

} // namespace

TEST_F(WindowedElementTest, AddedChildrenAttachAndTakeDefaultMargins)
{
    // Set before the children are added, because the defaults are handed out at that moment.
    window->SetDefaultMargins(4, 4, 4, 4);
    auto* bare = new Probe("bare");
    auto* grandchild = new Probe("grandchild");
    bare->AddElement(grandchild);
    int attached = 0;
    grandchild->OnAttachToWindow([&](UIElement*) { attached++; });
    auto* own = new Probe("own");
    // One non-zero edge is enough to count as having margins of its own, so the three zeros are
    // kept as well.
    own->SetInsideMargins(0, 0, 0, 1);
    root->AddElement(bare);
    root->AddElement(own);

    float l, t, r, b;
    bare->GetInsideMargins(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{4, 4, 4, 4}));
    own->GetInsideMargins(&l, &t, &r, &b);
    EXPECT_EQ((std::vector<float>{l, t, r, b}), (std::vector<float>{0, 0, 0, 1}));
    // Grandchildren added before the attachment keep theirs.
    grandchild->GetInsideMargins(&l, nullptr, nullptr, nullptr);
    EXPECT_EQ(l, 0);
    EXPECT_EQ(grandchild->Window(), window);
    EXPECT_TRUE(grandchild->IsAttached());
    EXPECT_FALSE(grandchild->IsNotVisible());
    EXPECT_EQ(attached, 1);

    auto* forced = new Probe("forced");
    forced->SetInsideMargins(1, 1, 1, 1);
    root->AddElementWithoutSettingHiddenCounter(forced);
    forced->GetInsideMargins(&l, nullptr, nullptr, nullptr);
    // This way of adding overwrites margins the child already had: 1 becomes 4, where AddElement
    // would have kept 1.
    EXPECT_EQ(l, 4);

    // Removal detaches the subtree.
    int detached = 0;
    grandchild->OnDetachFromWindow([&](UIElement*) { detached++; });
    EXPECT_EQ(root->RemoveElementButDontDelete(bare), 0);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(grandchild->Window(), nullptr);
    EXPECT_FALSE(grandchild->IsAttached());
    // Removed without deletion, so the test owns the subtree again; this frees grandchild too.
    delete bare;
}

TEST_F(WindowedElementTest, RemovalClearsTheWindowsPointersBeforeDeleting)
{
    std::vector<std::string> log;
    auto* child = new WatchedElement("child", window, &log);
    auto* grandchild = new WatchedElement("grandchild", window, &log);
    child->AddElement(grandchild);
    root->AddElement(child);
    // One pointer is set to the child and the other to the grandchild, so clearing must cover the
    // whole removed subtree and not just its top.
    window->SetMouseDownElement(child);
    window->SetElementUnderMouse(grandchild);
    // The three flags correspond to the three subscriber lists checked below. Grandchild joins all
    // of them, child just the first.
    window->SubscribeToGlobalEvents(grandchild, true, true, true);
    window->SubscribeToGlobalEvents(child, true, false, false);

    EXPECT_EQ(root->RemoveElement(child), 0);
    EXPECT_EQ(
        log, (std::vector<std::string>{"deleted child, mouse-down clear, under mouse clear",
                                       "deleted grandchild, mouse-down clear, under mouse clear"}));
    for (int list = 0; list < 3; list++)
        EXPECT_EQ(window->CountGlobalEventSubscribers(list), 0) << list;

    // The same for RemoveAllChildElements and for plug-in elements.
    log.clear();
    auto* again = new WatchedElement("again", window, &log);
    root->AddElement(again);
    window->SetMouseDownElement(again);
    root->RemoveAllChildElements(true, true);
    EXPECT_EQ(log,
              (std::vector<std::string>{"deleted again, mouse-down clear, under mouse clear"}));

    log.clear();
    auto* plugin = new WatchedElement("plugin", window, &log);
    // The window treats a plug-in element as part of its tree even though it is not a child, so
    // the same clearing has to happen when it goes.
    root->AddPluginElement(plugin, nullptr);
    EXPECT_EQ(plugin->Window(), window);
    EXPECT_TRUE(window->HasElement(plugin));
    window->SetElementUnderMouse(plugin);
    root->RemovePluginElement(plugin, true);
    EXPECT_EQ(log,
              (std::vector<std::string>{"deleted plugin, mouse-down clear, under mouse clear"}));
}

TEST_F(WindowedElementTest, ReplacementAttachesTheNewChild)
{
    std::vector<std::string> log;
    auto* old = new Probe("old");
    root->AddElement(old);
    old->SetFrame(PRect(5, 5, 50, 50));
    auto* replacement = new Probe("new");
    int attached = 0, detached = 0;
    replacement->OnAttachToWindow([&](UIElement*) { attached++; });
    old->OnDetachFromWindow([&](UIElement*) { detached++; });
    EXPECT_EQ(root->ReplaceElement(old, replacement), 0);
    // One attach and one detach: the new child takes part in the window at once, without a
    // separate AddElement.
    EXPECT_EQ(attached, 1);
    EXPECT_EQ(detached, 1);
    EXPECT_EQ(replacement->Window(), window);
    EXPECT_TRUE(window->HasElement(replacement));
    EXPECT_FALSE(window->HasElement(old));
    // As without a window, the replaced element is left to the caller.
    delete old;
}

TEST_F(WindowedElementTest, RepaintsOnlyWhereTheRulesSay)
{
    auto* e = new Probe("e");
    root->AddElement(e);
    e->SetFrame(PRect(10, 10, 20, 20));
    // Setting up already caused requests of its own, so counting starts from zero here.
    backend->ClearRedrawRequests();

    // Two changes of visibility, two repaints: 0 to 1 hides the element and 1 to 0 shows it. The
    // steps to 2 and back to 1 in between change nothing on screen.
    e->Hide();
    EXPECT_EQ(backend->CountRedrawRequests(), 1);
    e->Hide();
    e->Show();
    EXPECT_EQ(backend->CountRedrawRequests(), 1);
    e->Show();
    EXPECT_EQ(backend->CountRedrawRequests(), 2);

    backend->ClearRedrawRequests();
    e->SetEnabled(true); // unchanged
    EXPECT_EQ(backend->CountRedrawRequests(), 0);
    e->SetEnabled(false);
    EXPECT_EQ(backend->CountRedrawRequests(), 1);
    EXPECT_FALSE(e->IsEnabled());

    // A short move repaints the union once, a long one both frames.
    backend->ClearRedrawRequests();
    // From 10..20 to 12..22 the frames overlap, so one request covers both. The jump to 200 leaves
    // them far apart and costs two, bringing the total to 3.
    e->MoveTo(PPoint(12, 12), true);
    EXPECT_EQ(backend->CountRedrawRequests(), 1);
    e->MoveTo(PPoint(200, 200), true);
    EXPECT_EQ(backend->CountRedrawRequests(), 3);
    e->MoveTo(PPoint(200, 200), true); // no change
    e->ResizeTo(10, 10, true);
    EXPECT_EQ(backend->CountRedrawRequests(), 3);
    e->ResizeTo(30, 10, true);
    EXPECT_EQ(backend->CountRedrawRequests(), 4);

    // SetHiddenCounter repaints when the element turns visible, or hidden
    // with a counter of 2 or more, never for a rise to exactly 1.
    struct Step
    {
        int counter;
        int repaints;
    } steps[] = {{1, 0}, {0, 1}, {2, 1}, {3, 0}, {-1, 1}, {1, 0}};
    // The order of the steps matters, since each starts from the counter the previous one left. 0
    // to 2 repaints but 2 to 3 does not, as the element was already hidden, and 3 to -1 counts as
    // turning visible.
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.counter);
        backend->ClearRedrawRequests();
        e->SetHiddenCounter(step.counter);
        EXPECT_EQ(backend->CountRedrawRequests(), step.repaints);
    }
    // Makes the element visible again, so the silence checked below comes from the missing flag
    // and not from being hidden.
    e->SetHiddenCounter(0);
    backend->ClearRedrawRequests();

    // Without UI_WILL_DRAW moving and resizing repaint nothing.
    e->SetFlags(0);
    e->MoveTo(PPoint(0, 0), true);
    e->ResizeTo(5, 5, true);
    EXPECT_EQ(backend->CountRedrawRequests(), 0);
}

TEST_F(WindowedElementTest, RemovalWithRelayoutMarksTheLayoutPending)
{
    window->OpenWindow();
    auto* a = new Probe("a");
    auto* b = new Probe("b");
    root->AddElement(a);
    root->AddElement(b);
    // Settles the layout after the additions. With the pending mark already set, neither removal
    // below would prove anything.
    window->RecalculateLayout2(true);
    ASSERT_FALSE(window->IsLayoutPending());
    EXPECT_EQ(root->RemoveElement(a, false), 0);
    EXPECT_FALSE(window->IsLayoutPending());
    // The second argument asks for a relayout. It is marked as pending and not carried out within
    // the call.
    EXPECT_EQ(root->RemoveElement(b, true), 0);
    EXPECT_TRUE(window->IsLayoutPending());
}

TEST_F(WindowedElementTest, ReservedLockRefusesOtherThreads)
{
    auto* child = new Probe("child");
    root->AddElement(child);
    // From here on just this thread may take the lock. It then waits in join(), so calls from the
    // other thread must be refused at once; if they waited for the lock, the test would hang.
    window->AllowLockingForOneThread(pthread_self());

    std::atomic<bool> done{false};
    OnOtherThread(
        [&]
        {
            auto* stranger = new Probe("stranger");
            // The refusal looks like any other: null or -1, with ownership unchanged. stranger
            // therefore still belongs to this thread, which deletes it below.
            EXPECT_EQ(root->AddElement(stranger), nullptr);
            EXPECT_EQ(root->AddElementWithoutSettingHiddenCounter(stranger), nullptr);
            EXPECT_EQ(root->RemoveElement(child), -1);
            EXPECT_EQ(root->ReplaceElement(child, stranger), -1);
            // These two return nothing, so their refusal shows in the unchanged child count and in
            // stranger's null parent.
            root->RemoveAllChildElements(true, true);
            root->AddPluginElement(stranger, nullptr);
            EXPECT_EQ(stranger->Parent(), nullptr);
            delete stranger;
            done = true;
        });
    EXPECT_TRUE(done);
    EXPECT_EQ(root->CountChildren(), 1);
    EXPECT_EQ(child->Parent(), root);

    // The reserving thread itself goes on.
    EXPECT_EQ(root->AddElement(new Probe("mine")), root);
    // Passing 0 lifts the reservation.
    window->AllowLockingForOneThread(0);
    EXPECT_EQ(root->CountChildren(), 2);
}

TEST_F(WindowedElementTest, WeakReferenceNeedsTheSameSerial)
{
    auto* child = new Probe("child");
    root->AddElement(child);
    UIElementRef ref = child->WeakRef();
    EXPECT_TRUE(window->HasElement(ref));
    // Right address, wrong serial: the window must compare both.
    UIElementRef stale{child, ref.serial + 1};
    EXPECT_FALSE(window->HasElement(stale));
    root->RemoveElement(child);
    // RemoveElement deleted the child, so ref.element must not be dereferenced any more, but the
    // reference may still be handed to HasElement.
    EXPECT_FALSE(window->HasElement(ref));
}

// Random operations on one window's tree from several threads: adding,
// removing, replacing, hiding, moving, relayouts, invalidations and lock
// reservations. Operations that the lock refuses do nothing; nothing may
// crash, leak, race or hang.
TEST_F(WindowedElementTest, RandomOperationsFromSeveralThreads)
{
    constexpr int kThreads = 4;
    constexpr int kOperations = 1500;
    std::atomic<int> refused{0};

    const auto worker = [&](unsigned seed)
    {
        // One generator per thread, as std::mt19937 must not be shared without a lock. Fixed seeds
        // repeat each thread's sequence of numbers, though not how the threads interleave.
        std::mt19937 random(seed);
        for (int i = 0; i < kOperations; i++)
        {
            const int op = static_cast<int>(random() % 10);
            if (op == 9)
            {
                // Reserve the lock for a few operations of our own.
                window->AllowLockingForOneThread(pthread_self());
                auto* e = new Probe("reserved");
                if (!root->AddElement(e))
                    delete e;
                window->AllowLockingForOneThread(0);
                continue;
            }
            // From here to the unlock no other thread can change the tree, which is what keeps
            // target and parent valid.
            if (!window->LockViewHierarchy())
            {
                refused++;
                continue;
            }
            // Pick an element of the tree: walk down a random path.
            UIElement* target = root;
            // Stops at each level with a chance of one in three, or where there are no children;
            // that test also keeps the modulo below from dividing by zero.
            while (target->CountChildren() > 0 && random() % 3 != 0)
                target = target->ChildAt(static_cast<int>(random() % target->CountChildren()));
            // Null for root, so the operations that go through parent can never remove or replace
            // root itself.
            UIElement* parent = target->Parent();
            switch (op)
            {
            case 0:
            case 1:
            {
                UIElement* kid = new Probe(random() % 2 ? nullptr : "kid");
                // The index runs from -1 to 2, which mixes appending with inserting near the
                // front. A refused kid is freed by the caller.
                if (!target->AddElement(kid, static_cast<int>(random() % 4) - 1))
                    delete kid;
                break;
            }
            case 2:
                // Frees target and everything below it, so nothing after this in the round may use
                // target.
                if (parent)
                    parent->RemoveElement(target, random() % 2 == 0);
                break;
            case 3:
                if (parent)
                {
                    UIElement* replacement = new Probe("replacement");
                    // Exactly one of the two is left over: the old element on success, the new one
                    // on refusal.
                    if (parent->ReplaceElement(target, replacement) == 0)
                        delete target;
                    else
                        delete replacement;
                }
                break;
            case 4:
                // Show() is called just when the counter is above 0, so target's own counter is
                // not driven below zero.
                if (target->HiddenCounter() > 0)
                    target->Show();
                else
                    target->Hide();
                break;
            case 5:
                target->MoveTo(
                    PPoint(static_cast<float>(random() % 300), static_cast<float>(random() % 200)),
                    true);
                target->ResizeTo(static_cast<float>(random() % 100),
                                 static_cast<float>(random() % 100), true);
                break;
            case 6:
                root->CalculateLayout(400, 300);
                break;
            case 7:
                target->InvalidateLayout(UI_LAYOUT_KEEP_WINDOW_SIZE, PPoint(0, 0));
                target->Invalidate(true);
                break;
            case 8:
                // Clears a whole level, target included, but only one time in four, so that the
                // tree gets a chance to grow.
                if (parent && random() % 4 == 0)
                    parent->RemoveAllChildElements(true, true);
                else
                    target->SetHelpText("help");
                break;
            }
            // Each case leaves the switch with break, so the lock is released on every path that
            // took it.
            window->UnlockViewHierarchy();
        }
    };

    std::vector<std::thread> threads;
    // Seeds 1234 to 1237, so the threads do not all run the same sequence.
    for (int t = 0; t < kThreads; t++)
        threads.emplace_back(worker, 1234u + static_cast<unsigned>(t));
    // The main thread draws meanwhile, as the platform's draw callback does.
    for (int i = 0; i < 200; i++)
        window->DrawStep();
    // The threads use locals of this test by reference, so all of them must end before it returns.
    for (std::thread& thread : threads)
        thread.join();
    // Root must have survived every operation, and the tree the threads left behind must still be
    // drawable.
    EXPECT_TRUE(window->HasElement(root));
    window->DrawStep();
}
