/*
 * Builds settings rows and answers questions about them. Each public constructor first runs the
 * private one, which stores kind, group and label and registers the row, and then fills in the
 * variable, limits, format or choices its kind uses. That kind later steers GenerateUI,
 * ValueFormat and the two controller methods. The element itself comes from a builder function
 * shared by the whole process, which must be installed before GenerateUI can return one. The
 * static look-ups work out the groups from the row order of a collection and store nothing.
 */
#include "PreferenceCollectionItem.h"

#include <atomic>
#include <new>

#include "Object.h"

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int kind, const char* group,
                                                   const char* label)
    : m_group(group), m_label(label), m_kind(kind), m_inProcessCollection(owner == nullptr)
{
    // The row is listed before the public constructor's body has set its variable, limits and
    // choices, so the collection must not be walked for its rows until that body has finished.
    Object::RegisterPreferenceCollectionItem(owner, this);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, const char* tooltip)
    : PreferenceCollectionItem(owner, kSwitch, group, label)
{
    // Only the address is kept. The int is neither read nor set here, so its starting value is the
    // owner's business.
    m_intVariable = variable;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, Callback callback,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kSwitch, group, label)
{
    m_intVariable = variable;
    m_callback = std::move(callback);
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, int minimum, int maximum,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kIntRange, group, label)
{
    m_intVariable = variable;
    // The limits are stored as given: they are not compared with each other, and the variable's
    // present value is not fitted into them.
    m_intMinimum = minimum;
    m_intMaximum = maximum;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, Callback callback,
                                                   int minimum, int maximum, const char* tooltip)
    : PreferenceCollectionItem(owner, kIntRange, group, label)
{
    m_intVariable = variable;
    m_callback = std::move(callback);
    m_intMinimum = minimum;
    m_intMaximum = maximum;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, const char* firstStateLabel,
                                                   int firstStateValue, ...)
    : PreferenceCollectionItem(owner, kChoice, group, label)
{
    m_intVariable = variable;
    // The named first pair does not go through the ':' test of AddFurtherStates, so it becomes a
    // choice even when its text begins with a colon.
    AddState(firstStateLabel, firstStateValue);
    va_list states;
    va_start(states, firstStateValue);
    // The callee advances this va_list, so after the call it may only be passed to va_end.
    AddFurtherStates(states);
    va_end(states);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, Callback callback,
                                                   const char* firstStateLabel, int firstStateValue,
                                                   ...)
    : PreferenceCollectionItem(owner, kChoice, group, label)
{
    m_intVariable = variable;
    m_callback = std::move(callback);
    AddState(firstStateLabel, firstStateValue);
    va_list states;
    va_start(states, firstStateValue);
    AddFurtherStates(states);
    va_end(states);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, float* variable,
                                                   const char* group, const char* label,
                                                   const char* format, float minimum, float maximum,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kFloatRange, group, label)
{
    m_floatVariable = variable;
    m_format = format;
    m_floatMinimum = minimum;
    m_floatMaximum = maximum;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, float* variable,
                                                   const char* group, const char* label,
                                                   Callback callback, const char* format,
                                                   float minimum, float maximum,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kFloatRange, group, label)
{
    m_floatVariable = variable;
    m_callback = std::move(callback);
    m_format = format;
    m_floatMinimum = minimum;
    m_floatMaximum = maximum;
    SetTooltip(tooltip);
}

// The unnamed bool only selects this overload; true and false build the same row.
PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, bool /*flag*/,
                                                   const char* firstStateLabel, int firstStateValue,
                                                   ...)
    : PreferenceCollectionItem(owner, kFlags, group, label)
{
    m_intVariable = variable;
    AddState(firstStateLabel, firstStateValue);
    va_list states;
    va_start(states, firstStateValue);
    AddFurtherStates(states);
    va_end(states);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, int* variable, const char* group,
                                                   const char* label, Callback callback,
                                                   const char* format, int minimum, int maximum,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kIntFormatted, group, label)
{
    // This kind edits an int as kind 1 does, but carries its own format. The callback cannot be
    // left out of the argument list; an empty one is accepted and makes ReportValue do nothing.
    m_intVariable = variable;
    m_callback = std::move(callback);
    m_format = format;
    m_intMinimum = minimum;
    m_intMaximum = maximum;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, PString* variable,
                                                   const char* group, const char* label,
                                                   const char* tooltip)
    : PreferenceCollectionItem(owner, kText, group, label)
{
    m_textVariable = variable;
    SetTooltip(tooltip);
}

PreferenceCollectionItem::PreferenceCollectionItem(Object* owner, signed char* variable,
                                                   const char* group, const char* label,
                                                   const char* firstStateLabel, int firstStateValue,
                                                   ...)
    : PreferenceCollectionItem(owner, kInt8Choice, group, label)
{
    // The choices still hold int32_t values, so one outside -128 to 127 could never equal this
    // variable.
    m_int8Variable = variable;
    AddState(firstStateLabel, firstStateValue);
    va_list states;
    va_start(states, firstStateValue);
    AddFurtherStates(states);
    va_end(states);
}

PreferenceCollectionItem::~PreferenceCollectionItem()
{
    // The process-wide collection outlives any row: a row that died there
    // would leave the settings panel a dangling pointer. An owner's
    // collection dies with the owner, after the rows declared in it.
    if (m_inProcessCollection)
        preference_collection.RemoveItem(this);
}

void PreferenceCollectionItem::SetTooltip(const char* tooltip)
{
    m_tooltip = tooltip;
}

void PreferenceCollectionItem::AddState(const char* label, int value)
{
    // If this allocation fails, the choice is left out and the row keeps those it already has.
    PCIState* state = new (std::nothrow) PCIState;
    if (state == nullptr)
        return;
    state->label = label;
    state->value = value;
    // The list owns the state from here on and deletes it with the row.
    m_states.AddItem(state);
}

// Further arguments "Slow", 1, "Fast", 2, ":Pump speed" add two states, set the tooltip to "Pump
// speed" and stop there, with no null text needed after it.
void PreferenceCollectionItem::AddFurtherStates(va_list states)
{
    for (;;)
    {
        // The end mark must be passed as a pointer, such as nullptr. A plain 0 travels as an int,
        // and reading that as a pointer is undefined.
        const char* label = va_arg(states, const char*);
        if (label == nullptr)
            return;
        if (label[0] == ':')
        {
            SetTooltip(label + 1);
            return;
        }
        // The int is taken only now because neither a null text nor a ':' text has a value behind
        // it. A label without its int would put every later read out of step.
        AddState(label, va_arg(states, int));
    }
}

namespace
{
// Installed by the widget library when its first window is made; atomic
// because windows may be made on any thread.
std::atomic<PreferenceCollectionItem::UIBuilder> g_uiBuilder{nullptr};
} // namespace

void PreferenceCollectionItem::SetPreferenceUIBuilder(UIBuilder builder)
{
    // The new builder counts from the next GenerateUI call; elements already built are not
    // touched.
    g_uiBuilder.store(builder);
}

PreferenceCollectionItem::UIBuilder PreferenceCollectionItem::PreferenceUIBuilder()
{
    return g_uiBuilder.load();
}

UIElement* PreferenceCollectionItem::GenerateUI(float divider)
{
    // This test relies on kSwitch and kInt8Choice being the lowest and highest kinds, so a kind
    // added above 7 must move the upper bound.
    if (m_kind < kSwitch || m_kind > kInt8Choice)
        return nullptr;
    // One load serves both the test and the call. Loading twice could find a builder first and
    // null afterwards, if another thread uninstalls it in between.
    UIBuilder builder = g_uiBuilder.load();
    return builder != nullptr ? builder(this, divider) : nullptr;
}

// Kind 1 never fills m_format, so its "%d" is to be had only here and not from Format().
const char* PreferenceCollectionItem::ValueFormat() const
{
    switch (m_kind)
    {
    case kIntRange:
        return "%d";
    case kFloatRange:
    case kIntFormatted:
        return m_format.String();
    default:
        return nullptr;
    }
}

// The result belongs together with ControllerOptions: kSwitch gives 1 and 1, kChoice 1 and 6,
// kFlags 3 and 6. A kind added to one switch needs its case in the other.
int PreferenceCollectionItem::ControllerType() const
{
    switch (m_kind)
    {
    case kSwitch:
    case kChoice:
    case kInt8Choice:
        return 1;
    case kFlags:
        return 3;
    default:
        return 0;
    }
}

int PreferenceCollectionItem::ControllerOptions() const
{
    switch (m_kind)
    {
    case kSwitch:
        return 1;
    case kChoice:
    case kFlags:
    case kInt8Choice:
        return 6;
    default:
        return 0;
    }
}

// The variable is not written here. As the callback takes an int, a float row cannot hand over its
// fraction this way; the full value is behind FloatVariable.
void PreferenceCollectionItem::ReportValue(int value) const
{
    // Calling an empty std::function throws, hence the test.
    if (m_callback)
        m_callback(value);
}

int PreferenceCollectionItem::GetRowsOfGroup(const PreferenceCollection* collection,
                                             const char* group,
                                             TList<PreferenceCollectionItem*>* out)
{
    if (collection == nullptr)
        return 0;
    int found = 0;
    for (PreferenceCollectionItem* row : *collection)
    {
        if (row == nullptr || !(row->m_group == group))
            continue;
        // A null out only counts. Otherwise the rows go behind whatever out already holds, as the
        // same pointers the collection has.
        if (out != nullptr)
            out->AddItem(row);
        found++;
    }
    return found;
}

namespace
{

// Whether a row before index has the same group as the row at index.
bool GroupSeenBefore(const PreferenceCollection& collection, int index)
{
    // The row at index is used without a null test, so callers must rule out null first, as
    // CountGroups and GroupAt do.
    const PString& group = collection.ItemAt(index)->Group();
    for (int i = 0; i < index; i++)
    {
        PreferenceCollectionItem* row = collection.ItemAt(i);
        if (row != nullptr && row->Group() == group)
            return true;
    }
    return false;
}

} // namespace

// Rows with the groups A, B, A, C count as 3, since the third row finds A before it. Each row is
// compared with those ahead of it, so the work grows with the square of the row count.
int PreferenceCollectionItem::CountGroups(const PreferenceCollection* collection)
{
    if (collection == nullptr)
        return 0;
    int count = 0;
    for (int i = 0; i < collection->CountItems(); i++)
    {
        if (collection->ItemAt(i) != nullptr && !GroupSeenBefore(*collection, i))
            count++;
    }
    return count;
}

const PString* PreferenceCollectionItem::GroupAt(const PreferenceCollection* collection, int index)
{
    if (collection == nullptr || index < 0)
        return nullptr;
    int seen = 0;
    for (int i = 0; i < collection->CountItems(); i++)
    {
        if (collection->ItemAt(i) == nullptr || GroupSeenBefore(*collection, i))
            continue;
        // With groups A, B, A, C and index 2, A and B raise seen to 2, the second A is passed
        // over, and C matches. The pointer leads into that row's own group text, so it is valid
        // only while the row lives.
        if (seen++ == index)
            return &collection->ItemAt(i)->Group();
    }
    return nullptr;
}
