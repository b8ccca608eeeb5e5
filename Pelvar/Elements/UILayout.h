#pragma once
// Types of the box layout: layout rule codes and the breakpoint record.
// UIElement.h includes this header, so it names UIElement only by a forward
// declaration.
#include <cstdint>

class UIElement;

// A 16-bit layout rule: bits 0-3 the operator, bits 4-7 the source value,
// bits 8-13 the targets (any combination). Code 0 marks an empty slot.
using UILayoutRule = uint16_t;

// Operators (bits 0-3). 1 is a rule without effect; 8 to 15 are skipped.
enum : UILayoutRule
{
    UI_RULE_SET = 0x0,
    UI_RULE_NONE = 0x1,
    UI_RULE_ADD = 0x2,
    UI_RULE_MULTIPLY = 0x3,
    UI_RULE_MIN = 0x4,
    UI_RULE_MAX = 0x5,
    UI_RULE_MINSELF = 0x6,
    UI_RULE_MAXSELF = 0x7,
};

// Sources (bits 4-7): 0 and 7 to 15 take the operand itself.
enum : UILayoutRule
{
    UI_TO_OPERAND = 0x00,
    UI_TO_PREFW = 0x10,
    UI_TO_PREFH = 0x20,
    UI_TO_MINW = 0x30,
    UI_TO_MAXW = 0x40,
    UI_TO_MINH = 0x50,
    UI_TO_MAXH = 0x60,
};

// Targets (bits 8-13), written in this order.
enum : UILayoutRule
{
    UI_SET_PREFW = 0x100,
    UI_SET_PREFH = 0x200,
    UI_SET_MINW = 0x400,
    UI_SET_MAXW = 0x800,
    UI_SET_MINH = 0x1000,
    UI_SET_MAXH = 0x2000,
};

inline constexpr int kUILayoutRuleSlots = 8;
// The driver repeats the passes at most this often while breakpoints keep
// changing the tree.
inline constexpr int kUILayoutMaxRepetitions = 20;

// What a breakpoint does at or below its threshold / above it.
enum UIBreakpointAction : int32_t
{
    UI_BREAKPOINT_HIDE = 1,                 // hide the first / show it
    UI_BREAKPOINT_SWAP = 2,                 // hide first, show second / the reverse
    UI_BREAKPOINT_VERTICAL_WHEN_SMALL = 3,  // first becomes vertical / horizontal
    UI_BREAKPOINT_HORIZONTAL_WHEN_SMALL = 4 // first becomes horizontal / vertical
};

// A layout breakpoint, one per element at most, owned by it. The applied
// state makes each side run once per crossing: 0 none yet, 1 the
// at-or-below side, 2 the above side.
struct ui_breakpoint
{
    uint8_t active = 0;
    uint8_t measureWidth = 0; // clear: measure the height
    // 0 or more: itself; -1 the element's minimum, -2 its preferred length
    // (in the measured direction); other negative values mean 0.
    float threshold = 0.0f;
    UIBreakpointAction action = UI_BREAKPOINT_HIDE;
    int32_t appliedState = 0;
    UIElement* first = nullptr;  // not owned
    UIElement* second = nullptr; // not owned
};

// The limits and sizes collected from a group's children (or from the
// element itself when it has none): largest-of, sum-of and smallest-of
// values along both directions.
struct ui_layout_sums
{
    float maxMinW = 0.0f, maxMinH = 0.0f, maxMaxW = 0.0f, maxMaxH = 0.0f;
    float maxPrefW = 0.0f, maxPrefH = 0.0f;
    float sumMinW = 0.0f, sumMinH = 0.0f, sumMaxW = 0.0f, sumMaxH = 0.0f;
    float sumPrefW = 0.0f, sumPrefH = 0.0f;
    float sumWeight = 0.0f;
    float minMaxW = 100000.0f, minMaxH = 100000.0f;
};
