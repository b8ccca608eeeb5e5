// Element callbacks and events: the setters and their flags, dispatch
// (callback first, virtual operation otherwise), forwarding to the parent,
// the tree-wide walks, and the dump against hand-written fixtures.
#include "UIElement.h"

#include "TestSupport.h"
#include "UIWindowVisage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace
{

// Records the virtual operations that reach it.
class Recorder : public UIElement
{
public:
    // The log is borrowed, not owned, and may be null for a recorder that should stay silent. A
    // log that is given has to outlive the recorder, because later notes write through the stored
    // pointer.
    Recorder(const char* name, std::vector<std::string>* log)
        : UIElement(PRect(0, 0, 100, 100), name, 0, 0, 1000, 0, 1000, 0, 0), m_log(log)
    {
    }
    // Neither MouseDown nor MouseUp calls the base class, so a press or release ends here and
    // leaves exactly one entry. MouseWheel and MouseMoved do go on to the base, which is what lets
    // the tests see forwarding to the parent.
    void MouseDown(PPoint, int, int, int) override { Note("MouseDown"); }
    void MouseUp(PPoint) override { Note("MouseUp"); }
    void MouseWheel(PPoint point, float delta, int modifiers) override
    {
        // The delta is cut to a whole number to keep the expected strings simple, so a fraction
        // would not show in the log.
        Note("MouseWheel " + std::to_string(static_cast<int>(delta)));
        UIElement::MouseWheel(point, delta, modifiers);
    }
    void MouseMoved(PPoint point, UITransitMode transit, PMessage* message) override
    {
        // The transit is logged as its number. In the expectations below, 3 stands for exited and
        // 2 for entered.
        Note("MouseMoved " + std::to_string(transit));
        UIElement::MouseMoved(point, transit, message);
    }
    void EventOccured(int code) override
    {
        // Other event codes leave no entry, so the log shows removals without noise from the rest.
        if (code == kUIEventRemoved)
            Note("Remo");
    }
    void FontSizeChanged() override
    {
        // The note comes before the base call, because the base may go on to
        // CalculatePreferredSize. The log then reads in call order.
        Note("FontSizeChanged");
        UIElement::FontSizeChanged();
    }
    // The base is not called, so nothing is measured and the entry only proves that the call
    // arrived.
    void CalculatePreferredSize() override { Note("CalculatePreferredSize"); }
    // Rule slots without the layout's checks, so that the dump shows any code.
    void SetRule(int slot, uint16_t code, float operand) { m_layoutRules[slot] = {code, operand}; }

private:
    void Note(const std::string& what)
    {
        // A null log makes this a no-op. An element without a name is logged as "?", since
        // building a string from a null pointer is undefined.
        if (m_log)
            m_log->push_back(std::string(Name() ? Name() : "?") + " " + what);
    }
    std::vector<std::string>* m_log;
};

// Addresses ("0x" and hexadecimal digits) become ADDR.
std::string Normalised(const PString& dump)
{
    const std::string text = dump.String();
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        // The bound on i + 2 protects the look at text[i + 2]. At least one hexadecimal digit has
        // to follow, so a bare "0x" is copied as it stands. Any such number is replaced, not just
        // pointers: "0x1f, 0x20" becomes "ADDR, ADDR", and a difference in its digits cannot fail
        // a comparison.
        if (text.compare(i, 2, "0x") == 0 && i + 2 < text.size() &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2])))
        {
            i += 2;
            // The whole run of digits is skipped, so short and long addresses give the same text.
            // The cast to unsigned char is needed because isxdigit is undefined for negative
            // values.
            while (i < text.size() && std::isxdigit(static_cast<unsigned char>(text[i])))
                i++;
            out += "ADDR";
            continue;
        }
        out += text[i++];
    }
    return out;
}

std::string Fixture(const char* name)
{
    // The bytes are used without any newline conversion here, so line endings and the final
    // newline of a fixture count in the comparison.
    const auto bytes = cantivo_test::ReadFileBytes(
        cantivo_test::DataPath(std::string("Pelvar/Elements/data/") + name));
    return std::string(bytes.begin(), bytes.end());
}

} // namespace

TEST(UIElementCallbacksTest, SettersSetTheirFlagsEvenForEmptyFunctions)
{
    struct Case
    {
        const char* slot;
        void (*set)(UIElement&);
        // Zero means that the setter has to leave the flags as they were.
        UIFlags flag;
    } cases[] = {
        {"drop", [](UIElement& e) { e.OnDrop({}); }, 0},
        {"wheel", [](UIElement& e) { e.OnMouseWheel({}); }, UI_REQUIRES_MOUSE_DOWN_EVENTS},
        {"down", [](UIElement& e) { e.OnMouseDown({}); }, UI_REQUIRES_MOUSE_DOWN_EVENTS},
        {"up", [](UIElement& e) { e.OnMouseUp({}); }, UI_REQUIRES_MOUSE_DOWN_EVENTS},
        {"help", [](UIElement& e) { e.OnHelpWillShow({}); }, UI_SHOW_HELP_TEXT},
        {"attach", [](UIElement& e) { e.OnAttachToWindow({}); }, 0},
        {"detach", [](UIElement& e) { e.OnDetachFromWindow({}); }, 0},
        {"font", [](UIElement& e) { e.OnFontSizeChanged({}); }, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.slot);
        // A fresh element for each case keeps flags from adding up. It starts with UI_WILL_DRAW to
        // show that a setter adds its bit instead of overwriting the others; the exact comparison
        // below also catches surplus bits.
        UIElement e(UI_WILL_DRAW, 0, 10, 0, 10, 0, 0);
        c.set(e);
        EXPECT_EQ(e.Flags(), UI_WILL_DRAW | c.flag);
    }
}

TEST(UIElementCallbacksTest, DispatchPrefersTheCallback)
{
    std::vector<std::string> log;
    Recorder root("root", &log);
    auto* e = new Recorder("e", &log);
    root.AddElement(e);

    // No callback and no window: a press reaches nothing, a release and a
    // wheel reach the virtual operations (the wheel then goes to the parent).
    e->DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
    e->DispatchMouseUp(PPoint(1, 1));
    e->DispatchMouseWheel(PPoint(1, 1), 3, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"e MouseUp", "e MouseWheel 3", "root MouseWheel 3"}));

    log.clear();
    // The callbacks write to these locals by reference, so the dispatches must happen while they
    // are in scope.
    PPoint downAt;
    int down[3] = {};
    float wheel = 0;
    e->OnMouseDown(
        [&](UIElement* self, PPoint p, int button, int clicks, int modifiers)
        {
            EXPECT_EQ(self, e);
            downAt = p;
            down[0] = button;
            down[1] = clicks;
            down[2] = modifiers;
        });
    e->OnMouseUp([&](UIElement* self, PPoint) { log.push_back(self == e ? "up" : "?"); });
    e->OnMouseWheel([&](UIElement*, float delta, int) { wheel = delta; });
    // Button, clicks and modifiers all differ (2, 3, 8), so swapped arguments would be noticed.
    e->DispatchMouseDown(PPoint(4, 5), 2, 3, 8);
    e->DispatchMouseUp(PPoint(4, 5));
    e->DispatchMouseWheel(PPoint(4, 5), -2, 0);
    EXPECT_EQ(downAt, PPoint(4, 5));
    EXPECT_EQ(down[0], 2);
    EXPECT_EQ(down[1], 3);
    EXPECT_EQ(down[2], 8);
    EXPECT_EQ(wheel, -2);
    // Only the callback's own entry may appear. "e MouseUp" or a wheel entry from e or root would
    // mean that a virtual operation ran as well.
    EXPECT_EQ(log, (std::vector<std::string>{"up"}));

    // A later setter replaces the function.
    int calls = 0;
    e->OnMouseUp([&](UIElement*, PPoint) { calls++; });
    e->DispatchMouseUp(PPoint(0, 0));
    EXPECT_EQ(calls, 1);
    // Still one entry: the replaced function, which would have logged a second "up", did not run.
    EXPECT_EQ(log.size(), 1u);

    // Drop, help, attach and detach callbacks get the element.
    UIElement* dropped = nullptr;
    // Only the identity of this pointer matters. It is the address of a local int, compared below
    // and not read as a message by the test.
    PMessage* message = reinterpret_cast<PMessage*>(&calls);
    PMessage* droppedMessage = nullptr;
    e->OnDrop(
        [&](UIElement* self, PMessage* m)
        {
            dropped = self;
            droppedMessage = m;
        });
    e->MessageDropped(PPoint(0, 0), message);
    EXPECT_EQ(dropped, e);
    EXPECT_EQ(droppedMessage, message);
    PPoint helpAt;
    e->OnHelpWillShow([&](UIElement*, PPoint p) { helpAt = p; });
    e->HelpWillShow(PPoint(7, 8));
    EXPECT_EQ(helpAt, PPoint(7, 8));
}

TEST(UIElementCallbacksTest, EmptyMouseDownCallbackLeavesPressesToMouseDown)
{
    std::vector<std::string> log;
    // The window makes the difference to the previous test, where a press without callback or
    // window reached nothing.
    UIWindowVisage window(PRect(0, 0, 200, 100), "callbacks", "Callbacks", 0, 0, nullptr, nullptr);
    auto* root = new Recorder("root", &log);
    window.SetRootElement(root, false, false, false);
    auto* e = new Recorder("e", &log);
    root->AddElement(e);

    e->OnMouseDown({});
    EXPECT_NE(e->Flags() & UI_REQUIRES_MOUSE_DOWN_EVENTS, 0u);
    // Drops whatever the setup may have logged, so that only the press counts.
    log.clear();
    e->DispatchMouseDown(PPoint(1, 1), 1, 1, 0);
    EXPECT_EQ(log, (std::vector<std::string>{"e MouseDown"}));
}

// Both frames start at the origin and root is 100 x 100. A child left at (50, 50) is still inside
// root, so the exit (3) reaches root as 1. At (150, 50) the pointer is outside root too and the 3
// stays. An entry (2) is forwarded unchanged.
TEST(UIElementCallbacksTest, MouseMovedForwardsOnlyWithTheFlag)
{
    struct Case
    {
        UIFlags flags;
        UITransitMode transit;
        PPoint at;
        std::vector<std::string> expected;
    } cases[] = {
        {0, UI_TRANSIT_EXITED, PPoint(50, 50), {"child MouseMoved 3"}},
        {UI_FORWARD_MOUSE_MOVED_TO_PARENT,
         UI_TRANSIT_EXITED,
         PPoint(50, 50),
         {"child MouseMoved 3", "root MouseMoved 1"}},
        {UI_FORWARD_MOUSE_MOVED_TO_PARENT,
         UI_TRANSIT_EXITED,
         PPoint(150, 50),
         {"child MouseMoved 3", "root MouseMoved 3"}},
        {UI_FORWARD_MOUSE_MOVED_TO_PARENT,
         UI_TRANSIT_ENTERED,
         PPoint(50, 50),
         {"child MouseMoved 2", "root MouseMoved 2"}},
    };
    for (const Case& c : cases)
    {
        std::vector<std::string> log;
        Recorder root("root", &log);
        auto* child = new Recorder("child", &log);
        root.AddElement(child);
        child->SetFlags(c.flags);
        child->DispatchMouseMoved(c.at, c.transit, nullptr);
        EXPECT_EQ(log, c.expected);
    }
}

TEST(UIElementCallbacksTest, TreeWalksRunInTheirOrder)
{
    std::vector<std::string> log;
    Recorder root("root", &log);
    auto* child = new Recorder("child", &log);
    auto* grandchild = new Recorder("grandchild", &log);
    child->AddElement(grandchild);
    root.AddElement(child);

    // The walk goes from the deepest element up, so children have been measured by the time their
    // parent is.
    root.CallFontSizeChanged();
    // Leaves of group kind 0 measure themselves first.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "grandchild FontSizeChanged", "grandchild CalculatePreferredSize",
                       "child FontSizeChanged", "child CalculatePreferredSize",
                       "root FontSizeChanged", "root CalculatePreferredSize"}));

    log.clear();
    std::vector<UIElement*> fontCallbacks;
    child->SetGroupKind(VERTICAL);
    child->OnFontSizeChanged([&](UIElement* e) { fontCallbacks.push_back(e); });
    // A direct call, not the walk: the grandchild gets nothing, and the callback runs in addition
    // to the virtual operation.
    child->FontSizeChanged();
    EXPECT_EQ(log, (std::vector<std::string>{"child FontSizeChanged"})); // groups do not measure
    EXPECT_EQ(fontCallbacks, (std::vector<UIElement*>{child}));

    // Removing a subtree of three sends 'Remo' to all of them, parent first.
    Recorder top("top", &log);
    auto* a = new Recorder("a", &log);
    auto* b = new Recorder("b", &log);
    auto* c = new Recorder("c", &log);
    b->AddElement(c);
    a->AddElement(b);
    top.AddElement(a);
    log.clear();
    EXPECT_EQ(top.RemoveElement(a), 0);
    EXPECT_EQ(log, (std::vector<std::string>{"a Remo", "b Remo", "c Remo"}));
}

TEST(UIElementCallbacksTest, DumpOfAPlainElementMatchesTheFixtures)
{
    // The four limits 1, 100, 2 and 200 are all different, so a mixed-up pair shows in the dump.
    UIElement plain(PRect(0, 0, 10, 20), "plain", 0, 1, 100, 2, 200, 0, 0);
    const PString text = plain.Dump(0, false, 0);
    EXPECT_EQ(std::string(text.String()).find('['), std::string::npos);
    EXPECT_EQ(Normalised(text), Fixture("dump_plain.txt"));
    EXPECT_EQ(Normalised(plain.Dump(0, true, 0)), Fixture("dump_plain_markup.txt"));
}

TEST(UIElementCallbacksTest, DumpOfATreeMatchesTheFixture)
{
    // Flags with 0x800 (printed under both names) and bits that are never
    // printed; rules with an empty slot in the middle, operators and a code
    // without targets; a child named with markup, which the plain dump drops.
    Recorder box("box", nullptr);
    box.SetGroupKind(VERTICAL);
    box.SetFrame(PRect(0, 0, 200, 100));
    box.SetInsideMargins(4, 4, 4, 4);
    box.SetSizeLimits(1, 64000, 1, 64000, 1, 0.5f);
    box.SetPreferredSize(-1, -1);
    // The bits combine to 0xE040C845.
    box.SetFlags(0x800 | 0x8000 | 0x400000 | 0x40 | 0x1 | 0x4 | 0x80000000 | 0x4000 | 0x20000000 |
                 0x40000000);
    // Slot 1 is passed over to make the gap; the rules after it must still be printed.
    box.SetRule(0, 0x0D00, 20);
    box.SetRule(2, 0x0113, 0.5f);
    box.SetRule(3, 0x3826, 3.25f);
    box.SetRule(4, 0x0009, 1);
    box.SetDataRectangle(PRect(0, 0, 1000, 500), 1, 1, false);

    // With this flag the leaf works on the data rectangle set on the box above, not on one of its
    // own.
    auto* leaf = new UIElement(PRect(4, 4, 54, 24), "[n]leaf[/n]", UI_USE_PARENTS_DATAPOSITION, 10,
                               50, 5, 20, -2, 0);
    box.AddElement(leaf);
    box.AddElement(new UIElement(UI_REQUIRES_RENDER_AFTER_CHILDREN | UI_ASK_ACCEPTS_MOUSE_DOWN, 0,
                                 10, 0, 10, 0.25f, 1));

    EXPECT_EQ(Normalised(box.Dump(0, false, 0)), Fixture("dump_tree.txt"));
    // A negative first child counts as 0, so the dump is the same as the full one.
    EXPECT_EQ(Normalised(box.Dump(0, false, -3)), Fixture("dump_tree.txt"));

    // From the second child on: the first child's eight lines are left out.
    const std::string full = Fixture("dump_tree.txt");
    const std::vector<std::string> lines = cantivo_test::SplitLines(full);
    std::string withoutFirst;
    for (size_t i = 0; i < lines.size(); i++)
        if (i < 12 || i >= 20)
            withoutFirst += lines[i] + "\n";
    EXPECT_EQ(Normalised(box.Dump(0, false, 1)), withoutFirst);

    const std::string marked = box.Dump(0, true, 0).String();
    EXPECT_NE(marked.find("[/b]=\"[n]leaf[/n]\""), std::string::npos);
    EXPECT_NE(marked.find("    [b]UIElement*[/b]="), std::string::npos);
    // The box has rules, so this text can only come from a child.
    EXPECT_NE(marked.find(" [b]Layout rules:[/b] none"), std::string::npos);
}
