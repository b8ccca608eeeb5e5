#pragma once
// PreferenceCollectionItem: one row of a settings panel. It names its group,
// label and tooltip, the variable of an Object that it edits, the kind of
// control that edits it with its range or its choices, and an optional
// callback told the new value. Constructing a row registers it in its owner's
// collection (the process-wide preference_collection for a null owner); the
// settings panel later asks for the rows of a group and builds each one.
//
// Rows are declared as members of their owner, after the variables they edit,
// and are built and used on the thread that builds the settings panel.
#include <cstdarg>
#include <cstdint>
#include <functional>

#include "PString.h"
#include "TList.h"

class Object;
class PreferenceCollection;
class UIElement;

class PreferenceCollectionItem
{
public:
    // One choice of a row of kind 2, 4 or 7.
    struct PCIState
    {
        PString label;
        int32_t value = 0;
    };

    using Callback = std::function<void(int)>;

    // Row kinds.
    static constexpr int kSwitch = 0;       // int, "off" = 0 / "on" = 1
    static constexpr int kIntRange = 1;     // int between minimum and maximum, "%d"
    static constexpr int kChoice = 2;       // int, one of the states
    static constexpr int kFloatRange = 3;   // float between minimum and maximum, own format
    static constexpr int kFlags = 4;        // int, a bit per state
    static constexpr int kIntFormatted = 5; // int between minimum and maximum, own format
    static constexpr int kText = 6;         // PString
    static constexpr int kInt8Choice = 7;   // signed char, one of the states

    // A text row with this label shows its control without a label.
    static constexpr const char* kNoLabel = "nolabel";

    // Every constructor takes the owner (null: preference_collection), the
    // variable, the group and the label; the rest decides the kind. Texts are
    // copied; a null tooltip leaves the tooltip empty.
    //
    // The state lists go on after the first state as pairs (const char*
    // label, int value) ended by a null text. A text beginning with ':' is no
    // state: the rest of it becomes the tooltip and ends the list.

    // Kind 0.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             const char* tooltip);
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             Callback callback, const char* tooltip);
    // Kind 1.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             int minimum, int maximum, const char* tooltip);
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             Callback callback, int minimum, int maximum, const char* tooltip);
    // Kind 2.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             const char* firstStateLabel, int firstStateValue, ...);
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             Callback callback, const char* firstStateLabel, int firstStateValue,
                             ...);
    // Kind 3.
    PreferenceCollectionItem(Object* owner, float* variable, const char* group, const char* label,
                             const char* format, float minimum, float maximum, const char* tooltip);
    PreferenceCollectionItem(Object* owner, float* variable, const char* group, const char* label,
                             Callback callback, const char* format, float minimum, float maximum,
                             const char* tooltip);
    // Kind 4; the flag is not used.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             bool flag, const char* firstStateLabel, int firstStateValue, ...);
    // Kind 5.
    PreferenceCollectionItem(Object* owner, int* variable, const char* group, const char* label,
                             Callback callback, const char* format, int minimum, int maximum,
                             const char* tooltip);
    // Kind 6.
    PreferenceCollectionItem(Object* owner, PString* variable, const char* group, const char* label,
                             const char* tooltip);
    // Kind 7.
    PreferenceCollectionItem(Object* owner, signed char* variable, const char* group,
                             const char* label, const char* firstStateLabel, int firstStateValue,
                             ...);

    // A row of the process-wide collection leaves it; a row of an owner
    // stays listed there and dies with the owner.
    virtual ~PreferenceCollectionItem();
    // The collections list rows by address.
    PreferenceCollectionItem(const PreferenceCollectionItem&) = delete;
    PreferenceCollectionItem& operator=(const PreferenceCollectionItem&) = delete;

    // Builds the row's element of the element tree (the caller owns it);
    // divider is the width of the label column in points. Null for a kind
    // outside 0 to 7.
    virtual UIElement* GenerateUI(float divider);

    // Builds the element of a row of kind 0 to 7. The widget library
    // installs it (this kit cannot link widgets); without one every row
    // builds nothing.
    using UIBuilder = UIElement* (*)(PreferenceCollectionItem* row, float divider);
    // Any thread; the last call wins. Null uninstalls.
    static void SetPreferenceUIBuilder(UIBuilder builder);
    static UIBuilder PreferenceUIBuilder();

    const PString& Group() const { return m_group; }
    const PString& Label() const { return m_label; }
    const PString& Tooltip() const { return m_tooltip; }
    const PString& Format() const { return m_format; }
    int* IntVariable() const { return m_intVariable; }
    float* FloatVariable() const { return m_floatVariable; }
    PString* TextVariable() const { return m_textVariable; }
    // The signed char of kind 7.
    signed char* Int8Variable() const { return m_int8Variable; }
    int IntMinimum() const { return m_intMinimum; }
    int IntMaximum() const { return m_intMaximum; }
    float FloatMinimum() const { return m_floatMinimum; }
    float FloatMaximum() const { return m_floatMaximum; }
    int Kind() const { return m_kind; }
    int CountStates() const { return m_states.CountItems(); }
    // Null outside 0..count-1.
    const PCIState* StateAt(int index) const { return m_states.ItemAt(index); }
    bool HasCallback() const { return static_cast<bool>(m_callback); }

    // What the row's control shows: the value format of the range rows
    // ("%d" for kind 1, the row's own for kinds 3 and 5), null for the others.
    const char* ValueFormat() const;
    // The universal controller of the switch and choice rows: type 1 (one
    // value) or 3 (a bit mask), options 1 (check box) or 6 (pop-up menu and
    // buttons); 0 for rows that use another control.
    int ControllerType() const;
    int ControllerOptions() const;
    // Tells the callback, when there is one, the value a control just set.
    void ReportValue(int value) const;

    // Look-ups on a collection (null counts as empty), in registration order.
    // Appends the rows of the group to out and returns how many it appended.
    static int GetRowsOfGroup(const PreferenceCollection* collection, const char* group,
                              TList<PreferenceCollectionItem*>* out);
    // The distinct groups in the order of their first row.
    static int CountGroups(const PreferenceCollection* collection);
    // Null outside 0..count-1.
    static const PString* GroupAt(const PreferenceCollection* collection, int index);

private:
    // The common first part of every constructor.
    PreferenceCollectionItem(Object* owner, int kind, const char* group, const char* label);
    void SetTooltip(const char* tooltip);
    void AddState(const char* label, int value);
    // Reads the pairs after the first state, up to the null text or a ':'
    // tooltip.
    void AddFurtherStates(va_list states);

    PString m_group;
    PString m_label;
    PString m_tooltip;
    PString m_format;
    int* m_intVariable = nullptr;
    float* m_floatVariable = nullptr;
    PString* m_textVariable = nullptr;
    // Kind 7's variable has a pointer of its own type, so that nothing ever
    // writes an int through it.
    signed char* m_int8Variable = nullptr;
    int32_t m_intMinimum = 0;
    int32_t m_intMaximum = 0;
    float m_floatMinimum = 0.0f;
    float m_floatMaximum = 0.0f;
    int32_t m_kind = 0;
    TObjectList<PCIState*> m_states;
    Callback m_callback;
    // Registered in preference_collection rather than in an owner's.
    bool m_inProcessCollection = false;
};
