/*
 * Implements a button that holds one value and lets the user change it by menu, arrow zone, mouse
 * wheel or typed entry. m_mode decides where the value lives: a plain menu's selection, a clamped
 * int or float, or an index into a fixed table of text and value pairs. In the range modes the
 * same table holds named special values, and m_current is the matching entry or -1. User input
 * changes the value and its shown text first, then reports through Notify and, after that, the
 * hook. Both can remove the selector, so a weak reference is tested against the window before
 * members are used again.
 */
#include "UIMenuSelector.h"

#include "NoteNameTables.h"
#include "PMessage.h"
#include "UIPopUp.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

// The arrow zone at the right of the box, in points.
constexpr float kArrowZone = 20.0f;
// Holding an arrow: the mouse is read every 10 ms; the first repeat comes
// after 40 slices, the next after 20, 19, ... down to 6, then every 5.
constexpr int kSliceMicroseconds = 10000;
// Counted in slices of 10 ms, so the first repeat comes after 400 ms, the second after 200 ms and
// the fastest ones every 50 ms.
constexpr int kFirstRepeatSlices = 40;
constexpr int kSecondRepeatSlices = 20;
constexpr int kFastestSlices = 5;
// Layout code of the spinner button.
constexpr int kSelectorLayout = 40;
// StartEditing flags of the typed entry.
constexpr int kEntryEditorFlags = 0x603;

// Copies text (null = "") into a 128-byte field, cut between characters.
void CopyField(char* field, const char* text)
{
    if (text == nullptr)
        text = "";
    size_t n = std::strlen(text);
    if (n > static_cast<size_t>(UIMenuSelector::kTextSize - 1))
    {
        // Bytes of the form 10xxxxxx continue a UTF-8 character. If the first byte left out is one
        // of them, the cut would split a character, so n moves back to that character's first
        // byte, which is then left out too.
        n = UIMenuSelector::kTextSize - 1;
        while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80)
            n--;
    }
    std::memcpy(field, text, n);
    field[n] = 0;
}

// Whether format holds exactly one conversion of one of the given kinds
// (with flags, width and precision, no length modifier) and otherwise only
// text and "%%": the only formats handed to printf with a value.
bool IsSingleConversion(const char* format, const char* kinds)
{
    int conversions = 0;
    for (const char* p = format; *p != 0; p++)
    {
        if (*p != '%')
            continue;
        p++;
        // "%%" prints a percent sign and takes no argument, so it isn't counted: "%d%%" passes
        // with one conversion.
        if (*p == '%')
            continue;
        while (*p != 0 && std::strchr("-+ #0'", *p) != nullptr)
            p++;
        while (*p >= '0' && *p <= '9')
            p++;
        if (*p == '.')
        {
            p++;
            while (*p >= '0' && *p <= '9')
                p++;
        }
        // The test for the terminator has to come first, because strchr also finds the terminating
        // zero of kinds and would accept a format that ends in the middle of a conversion, such as
        // "%5". Length modifiers and "*" fail here as well, since they would need other arguments
        // than the one value passed.
        if (*p == 0 || std::strchr(kinds, *p) == nullptr)
            return false;
        conversions++;
    }
    return conversions == 1;
}

// The whole text as a number; false for anything else (letters, blanks
// only, a trailing rest, values out of range).
bool ParseInt(const char* text, int* out)
{
    // strtoll sets errno on overflow but doesn't clear it on success, so an old ERANGE would
    // otherwise reject good input.
    errno = 0;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (end == text || errno == ERANGE)
        return false;
    while (*end == ' ')
        end++;
    // Only blanks may follow the number: "12 " gives 12, while "12.5" stops at the point and is
    // refused. A number that fits long long but not int is accepted and limited, so "3000000000"
    // becomes INT_MAX.
    if (*end != 0)
        return false;
    *out = static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
    return true;
}

bool ParseFloat(const char* text, float* out)
{
    errno = 0;
    char* end = nullptr;
    const float value = std::strtof(text, &end);
    // strtof also accepts "inf" and "nan"; the finite test keeps both out of the value.
    if (end == text || errno == ERANGE || !std::isfinite(value))
        return false;
    while (*end == ' ')
        end++;
    if (*end != 0)
        return false;
    *out = value;
    return true;
}

} // namespace

UIMenuSelector::UIMenuSelector(const char* label, const char* caption, UIPopUp* menu, int flags,
                               UIMenuSelectorHook hook, PFont*)
    : UIButton(label, 0u, nullptr)
{
    // Init must run before the selector is used, as it allocates the table and makes sure there is
    // a menu. The two constructors differ only in how changes are reported: by hook or by
    // callback.
    Init(label, caption, menu, flags);
    m_hook = hook;
}

UIMenuSelector::UIMenuSelector(const char* label, const char* caption, UIPopUp* menu, int flags,
                               std::function<void(UIMenuSelector*)> callback, PFont*)
    : UIButton(label, 0u, nullptr)
{
    Init(label, caption, menu, flags);
    m_callback = std::move(callback);
}

UIMenuSelector::~UIMenuSelector()
{
    // The selector owns all three: the menu, including one passed to the constructor, its copy of
    // the notification message, and the table.
    delete m_menu;
    delete m_notification;
    delete[] m_pairs;
}

void UIMenuSelector::Init(const char* label, const char* caption, UIPopUp* menu, int flags)
{
    m_selectorFlags = static_cast<uint32_t>(flags);
    SetBehaviour((flags & kSelectorButtonBehaviour400) ? 0x400 : 0);
    SetLayout(kSelectorLayout);
    // The height may be adjusted to its minimum but the width may not, so a longer value text
    // doesn't widen the button by that route.
    m_flags = (m_flags & ~UI_ADJUST_MINIMUM_WIDTH) | UI_ADJUST_MINIMUM_HEIGHT;
    CopyField(m_selectorLabel, label);
    CopyField(m_selectorCaption, caption);
    // m_menu is set from here on, so the other methods use it without a null test.
    m_menu = menu != nullptr ? menu : new UIPopUp();
    // The table is allocated once at full size and isn't moved later, so a pointer from PairAt
    // stays valid for the selector's lifetime, though Reset and new entries can change what it
    // points to.
    m_pairs = new Pair[kMaxPairs];
}

void UIMenuSelector::GetHookFunction(UIMenuSelectorHook* hook) const
{
    if (hook != nullptr)
        *hook = m_hook;
}

void UIMenuSelector::SetNotificationMessage(PMessage* message)
{
    // The selector keeps its own copy, so the caller still owns the message passed in. Null turns
    // the posting off.
    delete m_notification;
    m_notification = message != nullptr ? new PMessage(*message) : nullptr;
}

void UIMenuSelector::SetCallback(std::function<void(UIMenuSelector*)> callback)
{
    m_callback = std::move(callback);
}

void UIMenuSelector::SetMenuLabel(const char* text)
{
    UIButton::SetLabel(text != nullptr ? text : "", true);
}

void UIMenuSelector::ShowText(const char* text)
{
    UIButton::SetLabel(text, true);
}

// GetBoxXYWH gives the box relative to the button's frame; adding the frame's corner puts it in
// the coordinates that mouse points use.
PRect UIMenuSelector::PopupFrame() const
{
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    return PRect(m_frame.left + x, m_frame.top + y, m_frame.left + x + w, m_frame.top + y + h);
}

bool UIMenuSelector::InBox(PPoint point) const
{
    const PRect box = PopupFrame();
    // The left and top edges belong to the box, the right and bottom edges don't.
    return point.x >= box.left && point.x < box.right && point.y >= box.top && point.y < box.bottom;
}

PPoint UIMenuSelector::MenuPoint() const
{
    // The marked entry's frame top is always 0, so the box's corner stays.
    const PRect box = PopupFrame();
    // The top is kept at 1 or more, so a box at the upper edge of the window doesn't place the
    // menu at 0 or above.
    return PPoint(box.left, std::max(box.top, 1.0f));
}

// ---- The plain menu's selection ----

namespace
{

// The entry's label without the "label: " that the first opening put in
// front of it.
const char* WithoutPrefix(const char* entry, const char* label)
{
    const size_t n = std::strlen(label);
    // With the label "Key", the entry "Key: C" gives "C". An entry that doesn't start with the
    // label and a colon is returned whole. The result points into the entry's own text and lasts
    // no longer than that.
    if (std::strncmp(entry, label, n) == 0 && entry[n] == ':')
    {
        entry += n + 1;
        if (*entry == ' ')
            entry++;
    }
    return entry;
}

std::string Joined(const char* first, const char* second)
{
    return std::string(first) + ": " + second;
}

} // namespace

void UIMenuSelector::SetSelection(int index)
{
    // The index is stored even when the menu has no such entry; in that case the shown text and
    // the mark stay as they were.
    m_selection = index;
    UIMenuItem* item = m_menu->ItemAt(index);
    if (item == nullptr)
        return;
    const char* text =
        m_labelsPrefixed ? WithoutPrefix(item->Label(), m_selectorLabel) : item->Label();
    ShowText(Joined(m_selectorCaption, text).c_str());
    // The old mark is removed before the new one is set, so that one entry is marked, also when
    // the same entry is selected again.
    if (UIMenuItem* marked = m_menu->FindMarked())
        marked->SetMarked(false);
    item->SetMarked(true);
}

void UIMenuSelector::SetLabel(const char* label, const char* caption)
{
    CopyField(m_selectorLabel, label);
    // The label has to be copied first, because a null caption takes its text from the label field
    // just filled.
    CopyField(m_selectorCaption, caption != nullptr ? caption : m_selectorLabel);
    // In the other modes the label is put in front of the value when a value is next shown.
    if (m_mode != kSelectorPlainMenu)
        return;
    if (UIMenuItem* item = m_menu->ItemAt(m_selection))
    {
        const char* text =
            m_labelsPrefixed ? WithoutPrefix(item->Label(), m_selectorLabel) : item->Label();
        ShowText(Joined(m_selectorCaption, text).c_str());
    }
}

// ---- Showing values ----

const char* UIMenuSelector::ShownTextOf(int index) const
{
    // The display text, if there is one, replaces the menu text on the button. The index must be a
    // valid entry, as nothing is checked here.
    const Pair& pair = m_pairs[index];
    return pair.display[0] != 0 ? pair.display : pair.text;
}

// useText shows the menu text even if the entry has a display text; the range modes use it for
// their special values. An index outside the table leaves the button unchanged.
void UIMenuSelector::ShowEntry(int index, bool useText)
{
    if (index < 0 || index >= m_pairCount)
        return;
    const char* shown = useText ? m_pairs[index].text : ShownTextOf(index);
    if (m_selectorLabel[0] == 0)
        ShowText(shown);
    else
        ShowText(Joined(m_selectorLabel, shown).c_str());
}

void UIMenuSelector::ShowCurrentValue()
{
    if (m_mode == kSelectorIntRange)
    {
        // A special entry that matches the value takes precedence over the number, so a range can
        // show a word for one of its values.
        if (m_current >= 0)
        {
            ShowEntry(m_current, true);
            return;
        }
        // The longest label text is 127 bytes; with ": ", up to 11 characters of number and the
        // final zero that makes 141, so it fits.
        char number[160];
        // The caption serves as a printf format only if the flag is set and it contains exactly
        // one integer conversion. Otherwise the label and number are shown as usual.
        if ((m_selectorFlags & kSelectorCaptionFormat) &&
            IsSingleConversion(m_selectorCaption, "diouxXc"))
            std::snprintf(number, sizeof(number), m_selectorCaption, m_intValue);
        else if (m_selectorLabel[0] != 0)
            std::snprintf(number, sizeof(number), m_showSign ? "%s: %+d" : "%s: %d",
                          m_selectorLabel, m_intValue);
        else
            std::snprintf(number, sizeof(number), m_showSign ? "%+d" : "%d", m_intValue);
        ShowText(number);
    }
    else if (m_mode == kSelectorFloatRange)
    {
        if (m_current >= 0)
        {
            ShowEntry(m_current, true);
            return;
        }
        char number[64];
        std::snprintf(number, sizeof(number), m_floatFormat[0] != 0 ? m_floatFormat : "%g",
                      static_cast<double>(m_floatValue));
        if (m_selectorLabel[0] != 0)
            ShowText(Joined(m_selectorLabel, number).c_str());
        else
            ShowText(number);
    }
    else if (m_current >= 0)
        ShowEntry(m_current, false);
}

// ---- Values ----

namespace
{

// The first of count entries at the smallest distance; -1 when there are none.
template <class Distance> int NearestEntry(int count, Distance distanceOf)
{
    int best = -1;
    // decltype doesn't evaluate the call, so an empty table isn't read here and the result stays
    // -1.
    decltype(distanceOf(0)) bestDistance = 0;
    for (int i = 0; i < count; i++)
    {
        const auto distance = distanceOf(i);
        // The strict comparison keeps the earlier entry on a tie: for 15 between the entries 10
        // and 20, the entry with 10 wins if it comes first.
        if (best < 0 || distance < bestDistance)
        {
            best = i;
            bestDistance = distance;
            if (distance == 0)
                break;
        }
    }
    return best;
}

} // namespace

int UIMenuSelector::NearestIntEntry(int value) const
{
    return NearestEntry(m_pairCount, [&](int i) {
        // The difference is taken in long long, since two ints can lie further apart than an int
        // can hold, for example INT_MIN and INT_MAX.
        return std::llabs(static_cast<long long>(m_pairs[i].int_value) - value);
    });
}

int UIMenuSelector::NearestFloatEntry(float value) const
{
    return NearestEntry(m_pairCount, [&](int i) {
        return std::fabs(static_cast<double>(m_pairs[i].float_value) - static_cast<double>(value));
    });
}

// Table modes return the current entry's value, the int range its number. In the float and plain
// menu modes, or with no table entry chosen, the result is 0.
int UIMenuSelector::GetInt() const
{
    if (m_mode == kSelectorIntTable)
        return GetAssignedIntValue();
    return m_mode == kSelectorIntRange ? m_intValue : 0;
}

float UIMenuSelector::GetFloat() const
{
    if (m_mode == kSelectorFloatTable)
        return GetAssignedFloatValue();
    return m_mode == kSelectorFloatRange ? m_floatValue : 0.0f;
}

void UIMenuSelector::SetInt(int value)
{
    if (m_mode == kSelectorIntTable)
    {
        SetAssignedInt(value);
        return;
    }
    if (m_mode != kSelectorIntRange)
        return;
    // The minimum is applied last, so it wins if the limits are ever reversed.
    value = std::min(value, m_intMax);
    value = std::max(value, m_intMin);
    m_intValue = value;
    // The search uses the limited value, so m_current always describes what was stored. -1 means
    // that the plain number is shown.
    m_current = LocateSpecialValueIndex(value);
    ShowCurrentValue();
}

void UIMenuSelector::SetFloat(float value)
{
    if (m_mode == kSelectorFloatTable)
    {
        SetAssignedFloat(value);
        return;
    }
    // NaN is refused up front because every comparison with it is false: it would pass through
    // both limits and be stored.
    if (m_mode != kSelectorFloatRange || std::isnan(value))
        return;
    value = std::min(value, m_floatMax);
    value = std::max(value, m_floatMin);
    m_floatValue = value;
    m_current = LocateSpecialValueIndex(value);
    ShowCurrentValue();
}

// Picks the nearest entry, not just an equal one: with entries 0, 10 and 20, a value of 13 selects
// 10. An empty table changes nothing.
void UIMenuSelector::SetAssignedInt(int value)
{
    const int index = NearestIntEntry(value);
    if (index < 0)
        return;
    m_current = index;
    ShowEntry(index, false);
}

void UIMenuSelector::SetAssignedFloat(float value)
{
    // With NaN no distance would compare as smaller, so the first entry would be selected whatever
    // the table holds.
    if (std::isnan(value))
        return;
    const int index = NearestFloatEntry(value);
    if (index < 0)
        return;
    m_current = index;
    ShowEntry(index, false);
}

int UIMenuSelector::GetAssignedIntValue() const
{
    return m_current >= 0 && m_current < m_pairCount ? m_pairs[m_current].int_value : 0;
}

float UIMenuSelector::GetAssignedFloatValue() const
{
    return m_current >= 0 && m_current < m_pairCount ? m_pairs[m_current].float_value : 0.0f;
}

int UIMenuSelector::LocateSpecialValueIndex(int value) const
{
    for (int i = 0; i < m_pairCount; i++)
        if (m_pairs[i].int_value == value)
            return i;
    return -1;
}

int UIMenuSelector::LocateSpecialValueIndex(float value) const
{
    // The floats must be exactly equal. A value reached by adding up steps such as 0.1 can miss an
    // entry by a rounding error and is then shown as a number.
    for (int i = 0; i < m_pairCount; i++)
        if (m_pairs[i].float_value == value)
            return i;
    return -1;
}

void UIMenuSelector::SetIntRange(int minimum, int maximum, int step, bool showSign)
{
    m_mode = kSelectorIntRange;
    m_intMin = minimum;
    m_intMax = maximum;
    m_intStep = step;
    m_showSign = showSign;
    // Setting the present value again limits it to the new range, looks up its special entry and
    // refreshes the text. For example, 50 becomes 10 when the range changes to 0..10.
    SetInt(m_intValue);
}

void UIMenuSelector::SetFloatRange(float minimum, float maximum, float step, const char* format,
                                   bool integerSteps)
{
    m_mode = kSelectorFloatRange;
    m_floatMin = minimum;
    m_floatMax = maximum;
    m_floatStep = step;
    m_integerSteps = integerSteps;
    // The value is later passed to printf with this format as a double, so it must hold exactly
    // one floating-point conversion. A format too long for the field is refused instead of cut, as
    // a cut could fall inside the conversion.
    const bool usable = format != nullptr && std::strlen(format) < sizeof(m_floatFormat) &&
                        IsSingleConversion(format, "eEfFgGaA");
    std::snprintf(m_floatFormat, sizeof(m_floatFormat), "%s", usable ? format : "%g");
    SetFloat(m_floatValue);
}

// ---- Table ----

bool UIMenuSelector::AppendPair(const char* text, const char* display, int intValue,
                                float floatValue)
{
    // Marks the menu as out of date, so GenerateMenu builds a new one at the next opening.
    m_menuDirty = true;
    // The table is fixed in size: further entries are refused.
    if (m_pairCount >= kMaxPairs)
        return false;
    Pair& pair = m_pairs[m_pairCount];
    CopyField(pair.text, text);
    CopyField(pair.display, display);
    pair.int_value = intValue;
    pair.float_value = floatValue;
    m_pairCount++;
    return true;
}

const UIMenuSelector::Pair* UIMenuSelector::PairAt(int index) const
{
    return index >= 0 && index < m_pairCount ? &m_pairs[index] : nullptr;
}

// Adds an entry and switches to the int table mode, but doesn't select anything: m_current and the
// shown text stay until a value is set or chosen.
void UIMenuSelector::AssignStringValuePair(const char* text, int value, const char* display)
{
    AppendPair(text, display, value, 0.0f);
    m_mode = kSelectorIntTable;
}

int UIMenuSelector::AssignStringFloatValuePair(const char* text, float value)
{
    AppendPair(text, nullptr, 0, value);
    m_mode = kSelectorFloatTable;
    return m_pairCount;
}

// Leaves the mode alone, so the entry can name one value of a range. The button shows it only once
// the value is set or stepped to, or the range is set again. The returned count doesn't grow when
// the table is full.
int UIMenuSelector::AssignSpecialStringValuePair(const char* text, int value)
{
    AppendPair(text, nullptr, value, 0.0f);
    return m_pairCount;
}

int UIMenuSelector::AssignSpecialStringFloatValuePair(const char* text, float value)
{
    AppendPair(text, nullptr, 0, value);
    return m_pairCount;
}

// Empties the table but keeps the mode, the flags and the shown text. The old menu stays in place
// until the next opening replaces it.
void UIMenuSelector::Reset()
{
    m_pairCount = 0;
    m_current = -1;
    m_menuDirty = true;
}

// Replaces the table, while the other note methods add to what is there. The index counts from the
// first note: for 60 to 72, entry 0 holds 60 and entry 12 holds 72. If first is above last, the
// table stays empty.
void UIMenuSelector::AssignMIDINotes(int first, int last, int, int naming)
{
    Reset();
    const char* const* names = naming == 0   ? MIDINoteToStringMixed
                               : naming == 1 ? MIDINoteToString
                                             : MIDINoteToStringb;
    // Notes outside 0..127 have no name.
    first = std::max(first, 0);
    last = std::min(last, kMIDINoteCount - 1);
    for (int note = first; note <= last; note++)
        AppendPair(names[note], nullptr, note, 0.0f);
    m_mode = kSelectorIntTable;
    // The entries run from low to high, so with this flag the upper arrow moves on in the table to
    // the next higher note.
    m_selectorFlags |= kSelectorAscending;
}

int UIMenuSelector::AssignTwelveNotes(int naming)
{
    const char* const* names = naming == 0   ? MIDISemitoneToStringMixed
                               : naming == 1 ? MIDISemitoneToString
                                             : MIDISemitoneToStringb;
    for (int i = 0; i < kSemitoneCount; i++)
        AppendPair(names[i], nullptr, i, 0.0f);
    m_mode = kSelectorIntTable;
    m_selectorFlags |= kSelectorAscending;
    return m_pairCount;
}

// The values run from -2 down to -13, which keeps them apart from the semitone values 0 to 11. The
// ascending flag refers to the order in the table, not to these values.
int UIMenuSelector::AssignTwelveRelativeNotes()
{
    for (int i = 0; i < kSemitoneCount; i++)
        AppendPair(RelativeNoteToString[i], nullptr, -2 - i, 0.0f);
    m_mode = kSelectorIntTable;
    m_selectorFlags |= kSelectorAscending;
    return m_pairCount;
}

int UIMenuSelector::AssignTwelveRelativeNotesWithBs(int count)
{
    // There are twelve numerals.
    count = std::clamp(count, 0, kSemitoneCount);
    for (int i = 0; i < count; i++)
    {
        // Each numeral is added twice, the form with "b" first. A count of 2 gives four entries
        // with the values -102, -2, -103 and -3.
        const std::string flat = std::string("b") + RelativeNoteToString[i];
        AppendPair(flat.c_str(), nullptr, -102 - i, 0.0f);
        AppendPair(RelativeNoteToString[i], nullptr, -2 - i, 0.0f);
    }
    m_mode = kSelectorIntTable;
    m_selectorFlags |= kSelectorAscending;
    return m_pairCount;
}

// Uses the same names as AssignTwelveRelativeNotes, but with the values 0 to 11.
int UIMenuSelector::AssignTwelveScaleDegrees()
{
    for (int i = 0; i < kSemitoneCount; i++)
        AppendPair(RelativeNoteToString[i], nullptr, i, 0.0f);
    m_mode = kSelectorIntTable;
    m_selectorFlags |= kSelectorAscending;
    return m_pairCount;
}

void UIMenuSelector::StepTable(bool following)
{
    if (m_pairCount == 0)
        return;
    const int direction = following ? 1 : -1;
    // With nothing chosen the search starts just outside the table, so the first step lands on the
    // first entry going forward or the last one going back.
    int index = m_current >= 0 ? m_current : (following ? -1 : m_pairCount);
    // Entries that start with "-" are separators or disabled titles in the menu, so stepping
    // passes over them.
    for (index += direction; index >= 0 && index < m_pairCount; index += direction)
        if (m_pairs[index].text[0] != '-')
            break;
    // At either end, or with only "-" entries beyond, the value stays.
    if (index < 0 || index >= m_pairCount)
        return;
    m_current = index;
    ShowEntry(index, false);
}

void UIMenuSelector::SetNextValue()
{
    switch (m_mode)
    {
    case kSelectorIntRange:
        // The sum is formed in long long and limited to int, so a step near INT_MAX can't
        // overflow. SetInt then applies the range.
        SetInt(static_cast<int>(std::clamp<long long>(
            static_cast<long long>(m_intValue) + m_intStep, INT_MIN, INT_MAX)));
        break;
    case kSelectorFloatRange:
        // Rounding down first makes the step land on a whole number: with a step of 1, 2.7 goes to
        // 2 and then to 3.
        if (m_integerSteps)
            m_floatValue = std::floor(m_floatValue);
        SetFloat(m_floatValue + m_floatStep);
        break;
    case kSelectorIntTable:
    case kSelectorFloatTable:
        // Without the ascending flag the directions are swapped: the next value is the entry above
        // in the menu, so the upper arrow moves up the list.
        StepTable((m_selectorFlags & kSelectorAscending) != 0);
        break;
    default:
        break;
    }
}

void UIMenuSelector::SetPrevValue()
{
    switch (m_mode)
    {
    case kSelectorIntRange:
        SetInt(static_cast<int>(std::clamp<long long>(
            static_cast<long long>(m_intValue) - m_intStep, INT_MIN, INT_MAX)));
        break;
    case kSelectorFloatRange:
        // Adding 0.999 before rounding down acts as rounding up: with a step of 1, 2.3 goes to 3
        // and then to 2, while a whole 2 stays 2 and goes to 1.
        if (m_integerSteps)
            m_floatValue = std::floor(m_floatValue + 0.999f);
        SetFloat(m_floatValue - m_floatStep);
        break;
    case kSelectorIntTable:
    case kSelectorFloatTable:
        StepTable((m_selectorFlags & kSelectorAscending) == 0);
        break;
    default:
        break;
    }
}

void UIMenuSelector::GenerateMenu()
{
    // If the table hasn't changed, the existing menu is kept and only its mark moves to the
    // current entry.
    if (!m_menuDirty)
    {
        if (UIMenuItem* marked = m_menu->FindMarked())
            marked->SetMarked(false);
        if (UIMenuItem* item = m_menu->ItemAt(m_current))
            item->SetMarked(true);
        return;
    }
    auto* menu = new UIPopUp();
    for (int i = 0; i < m_pairCount; i++)
    {
        const char* text = m_pairs[i].text;
        // Each pair becomes one item in table order, separators included. OpenTableMenu relies on
        // this when it uses the item's index as the pair's index. A lone "-" is a separator, and
        // "-Title" becomes a disabled item named "Title".
        if (std::strcmp(text, "-") == 0)
        {
            menu->AddSeparatorItem();
            continue;
        }
        const bool disabled = text[0] == '-';
        UIMenuItem* item = menu->AddItem(
            new UIMenuItem(disabled ? text + 1 : text, static_cast<const PMessage*>(nullptr)));
        if (item == nullptr)
            continue;
        if (disabled)
            item->SetEnabled(false);
        if (i == m_current)
            item->SetMarked(true);
    }
    // This also deletes the menu passed to the constructor, so pointers to it or its items end
    // here.
    delete m_menu;
    m_menu = menu;
    m_menuDirty = false;
}

// ---- Reporting ----

// Callback, then the notification message (only without a hook). False
// when the callback removed the selector from its window.
bool UIMenuSelector::Notify(bool postMessage)
{
    // The window and the weak reference are taken before the callback, since afterwards this
    // object may be gone and only local variables can be relied on.
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    if (m_callback)
    {
        m_callback(this);
        // Without a window there is nothing to ask, and the report goes on as if the selector were
        // still there.
        if (window != nullptr && !window->HasElement(self))
            return false;
    }
    if (postMessage && m_hook == nullptr && m_notification != nullptr && window != nullptr)
        window->PostMessage(m_notification, GetContext());
    return true;
}

void UIMenuSelector::Pause(int milliseconds)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The platform clock counts in microseconds, hence the factor of 1000.
    window->PlatformSnoozeUntil(window->PlatformTime() + int64_t(milliseconds) * 1000);
}

void UIMenuSelector::CallHookAfter(int milliseconds, int value)
{
    if (m_hook == nullptr)
        return;
    UIWindowBase* window = Window();
    const UIElementRef self = WeakRef();
    if (milliseconds > 0)
        Pause(milliseconds);
    // The selector may have been removed during the pause, so it is looked up again before m_hook
    // is read.
    if (window != nullptr && !window->HasElement(self))
        return;
    m_hook(this, value);
}

// ---- Mouse ----

void UIMenuSelector::MouseDown(PPoint point, int buttons, int clicks, int)
{
    if (!InBox(point))
        return;
    UIWindowBase* window = Window();
    if (window != nullptr)
        window->DisableHelpUntilNextClick(true);
    if (buttons == 1)
    {
        const PRect box = PopupFrame();
        // The arrows are tested before the click count, so quick clicks on them keep stepping and
        // aren't taken for a double click. The zone counts from the right edge of either the box
        // or the whole frame.
        if ((m_selectorFlags & kSelectorArrows) &&
            (point.x > box.right - kArrowZone || point.x > m_frame.right - kArrowZone))
        {
            Step(point);
            return;
        }
        // A double click ends here even if the flag isn't set, so it does nothing more in that
        // case.
        if (clicks == 2)
        {
            if (m_selectorFlags & kSelectorDoubleClickEdits)
                StartTextEntry();
            return;
        }
        if (m_selectorFlags & kSelectorNoClick)
            return;
        if (m_selectorFlags & kSelectorClickOpensMenu)
        {
            // A range with special entries opens the menu of those entries. Without any there is
            // nothing to list, so the value is typed.
            if (m_mode == kSelectorIntTable || m_mode == kSelectorFloatTable || m_pairCount > 0)
                OpenTableMenu();
            else
                StartTextEntry();
            return;
        }
        StartTextEntry();
        return;
    }
    if (m_selectorFlags & kSelectorNoOtherButtons)
        return;
    if (m_mode == kSelectorIntTable || m_mode == kSelectorFloatTable)
        OpenTableMenu();
    else
        OpenPlainMenu();
}

void UIMenuSelector::OpenTableMenu()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // Must come before m_menu is read, because it can replace the menu.
    GenerateMenu();
    const UIElementRef self = WeakRef();
    UIPopUp* menu = m_menu;
    // The choice comes once the menu closed, from the main thread's loop.
    menu->Go2Async(MenuPoint(), window, this,
                   [this, window, self, menu](UIMenuItem* item)
                   {
                       // Comes before any use of this, as the selector can be removed while the
                       // menu is open. The window and the reference were captured by value for
                       // this test.
                       if (!window->HasElement(self))
                           return;
                       window->DisableHelpUntilNextClick(false);
                       // No item means nothing was chosen. If the menu was rebuilt in the
                       // meantime, the item belongs to an older table and its index no longer
                       // counts.
                       if (item == nullptr || m_menu != menu)
                           return;
                       const int index = menu->IndexOf(item);
                       if (index < 0 || index >= m_pairCount)
                           return;
                       m_current = index;
                       // The special value is stored directly, without SetInt or SetFloat, so it
                       // may lie outside the range. In a range of 0..10, an entry with -1 can be
                       // chosen here, while SetInt(-1) would give 0.
                       if (m_mode == kSelectorFloatRange)
                           m_floatValue = m_pairs[index].float_value;
                       else if (m_mode == kSelectorIntRange)
                           m_intValue = m_pairs[index].int_value;
                       ShowEntry(index,
                                 m_mode == kSelectorIntRange || m_mode == kSelectorFloatRange);
                       if (!Notify(true))
                           return;
                       CallHookAfter(100, 0);
                   });
}

void UIMenuSelector::OpenPlainMenu()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The prefix is added at the first opening only; a second pass would give "Key: Key: C". From
    // then on the methods that show an entry strip it again.
    if (!m_labelsPrefixed)
    {
        for (int i = 0; i < m_menu->CountItems(); i++)
        {
            UIMenuItem* item = m_menu->ItemAt(i);
            if (!item->IsSeparator())
                item->SetLabel(Joined(m_selectorLabel, item->Label()).c_str());
        }
        m_labelsPrefixed = true;
    }
    const UIElementRef self = WeakRef();
    UIPopUp* menu = m_menu;
    menu->Go2Async(MenuPoint(), window, this,
                   [this, window, self, menu](UIMenuItem* item)
                   {
                       if (!window->HasElement(self))
                           return;
                       window->DisableHelpUntilNextClick(false);
                       if (item == nullptr || m_menu != menu)
                           return;
                       const int index = menu->IndexOf(item);
                       menu->UnmarkAllItems();
                       item->SetMarked(true);
                       // Runs before the reports, so the callback, the message's receiver and the
                       // hook find the new selection in place.
                       SetSelection(index);
                       // The entry's message is copied before the callback, which may
                       // change the menu.
                       PMessage* entryMessage =
                           item->Message() != nullptr ? new PMessage(*item->Message()) : nullptr;
                       if (!Notify(false))
                       {
                           delete entryMessage;
                           return;
                       }
                       if (entryMessage != nullptr && m_hook == nullptr)
                           window->PostMessage(entryMessage, GetContext());
                       delete entryMessage;
                       // The hook gets the entry's index here, while the table menu, the arrows,
                       // the wheel and the typed entry pass 0.
                       CallHookAfter(100, index);
                   });
}

void UIMenuSelector::Step(PPoint point)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    // The old values are kept so that the end of the hold can tell whether anything changed.
    const int current = m_current;
    const int intValue = m_intValue;
    const float floatValue = m_floatValue;
    float x = 0, y = 0, w = 0, h = 0;
    GetBoxXYWH(&x, &y, &w, &h);
    const bool upper = point.y < m_frame.top + y + std::floor(h * 0.5f);
    SetArrowHighlight(upper ? 1 : 2);
    int slices = kFirstRepeatSlices;
    bool held = true;
    // The value steps before the first wait, so even a short click gives one step. The loop runs
    // until a reading shows no button down or the window is no longer valid.
    while (held && window->IsValid())
    {
        if (upper)
            SetNextValue();
        else
            SetPrevValue();
        window->Invalidate(m_frame, 3, this);
        for (int i = 0; i < slices; i++)
        {
            Pause(kSliceMicroseconds / 1000);
            unsigned buttons = 0;
            window->GetMouse(&buttons);
            if (buttons == 0)
            {
                held = false;
                break;
            }
        }
        // The counts run 40, 20, 19 and so on down to 5 and stay there, so the repeats speed up
        // while the button is held.
        slices = slices == kFirstRepeatSlices ? kSecondRepeatSlices
                                              : std::max(slices - 1, kFastestSlices);
    }
    SetArrowHighlight(0);
    bool changed = false;
    if (m_mode == kSelectorIntTable || m_mode == kSelectorFloatTable)
        changed = m_current != current;
    else if (m_mode == kSelectorFloatRange)
        changed = m_floatValue != floatValue;
    else if (m_mode == kSelectorIntRange)
        changed = m_intValue != intValue;
    const UIElementRef self = WeakRef();
    // A hold is reported once, after the release, however many steps it made. Nothing is reported
    // if the value ends where it began, for instance at a limit.
    if (changed)
    {
        if (!Notify(true))
            return;
        CallHookAfter(0, 0);
    }
    // Looked up again because the hook may have removed the selector.
    if (window->HasElement(self))
    {
        window->DisableHelpUntilNextClick(false);
        Invalidate();
    }
}

void UIMenuSelector::StartTextEntry()
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    PRect grown = m_frame;
    grown.InsetBy(-1, -1);
    window->Invalidate(grown, 0, this);
    const PString start = UIButton::Label();
    PRect area = m_frame;
    area.InsetBy(2, 2);
    const UIElementRef self = WeakRef();
    // Captures the window and a weak reference instead of this, so the lambda can find out whether
    // the selector still exists before touching it.
    auto onEnd = [window, self](const PString& text, bool accepted)
    {
        // The edit may end long after the click: the selector may be gone.
        if (!window->HasElement(self))
            return;
        auto* selector = static_cast<UIMenuSelector*>(self.element);
        selector->TextEntered(text, accepted);
    };
    window->StartEditing(
        area, start.String(), "Enter value", onEnd, [](const PString&, char) {}, false, nullptr,
        true, kEntryEditorFlags);
    Invalidate();
    window->UpdateIfNeeded();
}

void UIMenuSelector::TextEntered(const PString& text, bool accepted)
{
    UIWindowBase* window = Window();
    if (window == nullptr)
        return;
    const UIElementRef self = WeakRef();
    // A cancelled or empty entry only redraws the button; the value stays and nothing is reported.
    if (!accepted || text.Length() == 0)
    {
        Invalidate();
        return;
    }
    // Only a whole number is taken; letters keep the value unreported.
    int intValue = 0;
    float floatValue = 0.0f;
    bool valid = true;
    if (m_mode == kSelectorIntRange)
        valid = ParseInt(text.String(), &intValue);
    else if (m_mode == kSelectorFloatRange)
        valid = ParseFloat(text.String(), &floatValue);
    if (!valid)
    {
        Invalidate();
        return;
    }
    const bool locked = window->LockViewHierarchy();
    // A number outside the limits is accepted and limited by the setter: with a range of 0..10,
    // typing 25 gives 10.
    if (m_mode == kSelectorFloatRange)
        SetFloat(floatValue);
    else if (m_mode == kSelectorIntRange)
        SetInt(intValue);
    // Unlocks only if the lock was obtained here, and does so before the reports, so the callback
    // and the hook don't run under this lock.
    if (locked)
        window->UnlockViewHierarchy();
    if (!Notify(true))
        return;
    CallHookAfter(0, 0);
    if (window->HasElement(self))
        Invalidate();
}

void UIMenuSelector::MouseWheel(PPoint point, float delta, int)
{
    if (!InBox(point))
        return;
    UIWindowBase* window = Window();
    if (window != nullptr)
        window->DisableHelpUntilNextClick(true);
    // Scrolling with a positive delta acts like the upper arrow, with a negative one like the
    // lower. The highlight is set before the step and cleared after the report.
    if (delta > 0)
    {
        SetArrowHighlight(1);
        Invalidate();
        SetNextValue();
    }
    else if (delta < 0)
    {
        SetArrowHighlight(2);
        Invalidate();
        SetPrevValue();
    }
    const UIElementRef self = WeakRef();
    if (!Notify(true))
        return;
    CallHookAfter(0, 0);
    if (window != nullptr && window->HasElement(self))
    {
        // Keeps the arrow lit for 50 ms. The selector may be removed in that time, so it is looked
        // up once more before the highlight is cleared.
        Pause(50);
        if (!window->HasElement(self))
            return;
        SetArrowHighlight(0);
        Invalidate();
    }
}

void UIMenuSelector::MouseUp(PPoint)
{
    // Clears a highlight that is still set when the button comes up, and redraws only in that
    // case.
    if (ArrowHighlight() != 0)
    {
        SetArrowHighlight(0);
        Invalidate();
    }
}
