/*
 * Shows a database's records as a tree of rows under group rows, and carries the user's selecting,
 * expanding and renaming back to the database. Data moves through four steps that must run in
 * order: GroupBy2 gives records their group ids, SortBy2 orders them, FilterBy2 collects
 * m_filtered, and RegenerateList turns that into rows. Selection lives twice, in the record flags
 * and in the rows; the item hook copies rows to flags and a rebuild copies flags to rows. The
 * database reaches the panel through a table of hooks that InstallDatabaseListPanel hands over.
 */
#include "DatabaseUI.h"

#include "Context.h"
#include "PFont.h"
#include "PFontEngine.h"
#include "PLocker.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PText2.h"
#include "UIList.h"
#include "UIListItem.h"
#include "UIScrollGroup.h"
#include "UIScrollbar.h"
#include "UIStringItem.h"
#include "UIWindowBase.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <unordered_map>

// The generator length defaults live here, the lowest layer that edits them;
// the editor's preferences store the bar count.
int default_generator_length_bar = 1;
int default_generator_length_beat = 0;
// The sort comparator takes two records and nothing else, so SortBy2 leaves the panel here for the
// length of a sort. It is one variable shared by the panels.
DatabaseUI* global_databaseui_for_sort_function = nullptr;

namespace
{

constexpr int kTemplateBuffer = 1024;
constexpr uint32_t kSecondLineColour = 0xFFAAAAAA;
constexpr uint32_t kExpandAllCode = 0x45787041;   // 'ExpA'
constexpr uint32_t kCollapseAllCode = 0x436F6C41; // 'ColA'
constexpr uint32_t kPropertiesCode = 0x50726F70;  // 'Prop'

// Loaded once per use, so the null test and the call in AddGeneratorControls see the same pointer
// even if it is replaced in between.
std::atomic<DatabaseUIGeneratorControlsBuilder> g_generatorControls{nullptr};

// Record rows carry their record; group rows a user path instead.
Record2* RowRecord(const UIListItem* row)
{
    // The user path decides what a row is: a record row that was given one would be taken for a
    // group row and its record would no longer be found.
    if (row == nullptr || row->UserPath() != nullptr)
        return nullptr;
    return static_cast<Record2*>(const_cast<void*>(row->ItemUserData()));
}

bool IsGroupRow(const UIListItem* row)
{
    return row != nullptr && row->UserPath() != nullptr;
}

// Makes a terminated copy of the first length bytes, which lets GroupRowFor cut "Drums" out of
// "Drums\Kicks". The memory comes from malloc, so it has to be given back with free, not delete.
// Null when there is no memory.
char* CopyPath(const char* text, size_t length)
{
    auto* copy = static_cast<char*>(std::malloc(length + 1));
    if (copy == nullptr)
        return nullptr;
    std::memcpy(copy, text, length);
    copy[length] = 0;
    return copy;
}

// Matches the whole path, case included; -1 when no group row has it.
int FindGroupRow(UIList* list, const char* path)
{
    for (int i = 0; i < list->CountItems(); i++)
    {
        UIListItem* row = list->ItemAt(i);
        if (row->UserPath() != nullptr && std::strcmp(row->UserPath(), path) == 0)
            return i;
    }
    return -1;
}

// record must not be null: RowRecord gives null for group rows, so a search for null would stop at
// the first of them.
int FindRecordRow(UIList* list, const Record2* record)
{
    for (int i = 0; i < list->CountItems(); i++)
    {
        if (RowRecord(list->ItemAt(i)) == record)
            return i;
    }
    return -1;
}

// 7th reads as 07h so that these ordinals sort before 11th and 13th.
void PrepareSortKey(char* text)
{
    // Digits sort before letters, so overwriting the first four characters moves these two groups
    // ahead of names that start with a letter: "Generators\Sine" becomes "0000rators Sine". The
    // separator is part of the test, so a longer name such as "Generators2" keeps its place.
    if (std::strncmp(text, "Generators\\", 11) == 0 || std::strncmp(text, "Generators/", 11) == 0)
        std::memcpy(text, "0000", 4);
    else if (std::strncmp(text, "Generator Presets\\", 18) == 0 ||
             std::strncmp(text, "Generator Presets/", 18) == 0)
        std::memcpy(text, "0001", 4);
    // Starts at the second character because the test reads p[-1]; an empty text ends at once. The
    // rewrite keeps the length, so it can be done in place: in "7th" the 't' takes the 7 and the 7
    // becomes 0, giving "07h".
    for (char* p = text + (text[0] != 0 ? 1 : 0); *p != 0; p++)
    {
        if (p[0] == 't' && p[1] == 'h' && (p[-1] == '5' || p[-1] == '6' || p[-1] == '7' || p[-1] == '9'))
        {
            p[0] = p[-1];
            p[-1] = '0';
        }
    }
    // Comes after the prefix tests above, which still need the backslash. A space sorts before
    // letters and digits, so the contents of "Bass" come before a group named "Bass2".
    for (char* p = text; *p != 0; p++)
    {
        if (*p == '\\')
            *p = ' ';
    }
}

// Holds the window's view hierarchy lock for a scope. window stays null when there was no window
// or the lock was refused, so the destructor unlocks just what was locked, and callers test window
// before they switch updates off or on.
struct ViewLock
{
    explicit ViewLock(UIWindowBase* w) : window(w != nullptr && w->LockViewHierarchy() ? w : nullptr) {}
    ~ViewLock()
    {
        if (window != nullptr)
            window->UnlockViewHierarchy();
    }
    // A copy would unlock the same window a second time.
    ViewLock(const ViewLock&) = delete;
    ViewLock& operator=(const ViewLock&) = delete;
    UIWindowBase* window;
};

} // namespace

// Template results are written into a buffer of fixed size, so a long one can end in the middle of
// a UTF-8 character. This removes such a tail: for E2 82, the first two bytes of a three-byte
// character, one continuation byte is counted where two are needed, and the text is cut at E2.
// Complete characters and plain ASCII stay as they are.
void databaseui_trim_to_character(char* text)
{
    size_t length = std::strlen(text);
    if (length == 0)
        return;
    // Walk back over continuation bytes to the lead byte of the last
    // character and drop it when its sequence is incomplete.
    size_t lead = length;
    int continuation = 0;
    while (lead > 0 && (static_cast<unsigned char>(text[lead - 1]) & 0xC0) == 0x80 &&
           continuation < 4)
    {
        lead--;
        continuation++;
    }
    // Nothing but continuation bytes: there is no lead byte to judge, so the text is left alone.
    if (lead == 0)
        return;
    const auto first = static_cast<unsigned char>(text[lead - 1]);
    int need = 0;
    if ((first & 0xE0) == 0xC0)
        need = 1;
    else if ((first & 0xF0) == 0xE0)
        need = 2;
    else if ((first & 0xF8) == 0xF0)
        need = 3;
    else
        return;
    if (continuation < need)
        text[lead - 1] = 0;
}

// Finds part in text without regard to case and returns the place of the first match, or null. An
// empty part matches at the start of the text.
const char* p_strcasestr(const char* text, const char* part)
{
    if (text == nullptr || part == nullptr)
        return nullptr;
    const size_t textLength = std::strlen(text);
    const size_t partLength = std::strlen(part);
    if (partLength > textLength)
        return nullptr;
    // With equal lengths there is one possible position, so a single compare settles it.
    if (partLength == textLength)
        return strcasecmp(text, part) == 0 ? text : nullptr;
    for (size_t i = 0; i + partLength <= textLength; i++)
    {
        if (strncasecmp(text + i, part, partLength) == 0)
            return text + i;
    }
    return nullptr;
}

// Takes pointers to record pointers, as a qsort comparator does; SortBy2 wraps it in a lambda that
// passes the addresses of its arguments. Both keys are evaluated again at each comparison, so a
// costly sort template is paid for many times per record. Without a panel in the global the
// records count as equal.
int database_sort_fn(const void* a, const void* b)
{
    DatabaseUI* panel = global_databaseui_for_sort_function;
    Record2* first = *static_cast<Record2* const*>(a);
    Record2* second = *static_cast<Record2* const*>(b);
    if (panel == nullptr)
        return 0;
    char one[kTemplateBuffer];
    char two[kTemplateBuffer];
    panel->GetDatabase()->EvaluateToken(first, panel->SortTemplate().String(), one, false, 0,
                                        kTemplateBuffer);
    panel->GetDatabase()->EvaluateToken(second, panel->SortTemplate().String(), two, false, 0,
                                        kTemplateBuffer);
    PrepareSortKey(one);
    PrepareSortKey(two);
    return strcasecmp(one, two);
}

// Finds the row for path or, failing that, its nearest existing ancestor; exact tells the two
// apart. With rows "A" and "A\B", the path "A\B\C" gives "A\B" and exact 0. GroupRowFor builds the
// missing levels below that row.
UIListItem* LocateItemWithUserPathLongestMatch(UIList* list, const char* path, int* exact)
{
    if (exact != nullptr)
        *exact = 0;
    if (list == nullptr || path == nullptr)
        return nullptr;
    const size_t pathLength = std::strlen(path);
    UIListItem* best = nullptr;
    size_t bestLength = 0;
    for (int i = list->CountItems() - 1; i >= 0; i--)
    {
        UIListItem* row = list->ItemAt(i);
        const char* rowPath = row->UserPath();
        if (rowPath == nullptr)
            continue;
        const size_t length = std::strlen(rowPath);
        if (length > pathLength)
            continue;
        if (length == pathLength)
        {
            if (std::strcmp(rowPath, path) == 0)
            {
                if (exact != nullptr)
                    *exact = 1;
                return row;
            }
            continue;
        }
        // The character after the prefix must be a backslash, otherwise "Dru" would pass as the
        // parent of "Drums". Asking for a strictly longer match keeps the deepest ancestor,
        // whatever the order of the rows.
        if (length > bestLength && path[length] == '\\' &&
            std::strncmp(rowPath, path, length) == 0)
        {
            best = row;
            bestLength = length;
        }
    }
    return best;
}

// A group row has no record, so its drag message gets no "databaseui" field and
// databaseui_dropped_record finds nothing to return.
void prepare_databaseui_drag_message(UIList*, UIListItem* row, PMessage* message)
{
    Record2* record = RowRecord(row);
    if (record != nullptr && message != nullptr)
        message->AddPointer("databaseui", record);
}

Record2* databaseui_dropped_record(const PMessage* message, const Database2* database)
{
    if (message == nullptr || database == nullptr)
        return nullptr;
    auto* record = static_cast<Record2*>(message->FindPointer("databaseui"));
    // Compared by address only until the database vouches for it.
    return record != nullptr && database->HoldsRecord(record) ? record : nullptr;
}

// Affects group rows built from now on; rows already in a list keep the controls they have.
void SetDatabaseUIGeneratorControlsBuilder(DatabaseUIGeneratorControlsBuilder builder)
{
    g_generatorControls.store(builder);
}

// ---- Construction ----

DatabaseUI::DatabaseUI(Database2* database, EditorOptionsFlags options)
    : m_database(database), m_options(options), m_displayTemplate("{name}"),
      m_groupingTemplate("{group}"), m_sortTemplate("{group}/{name}")
{
    PFontEngine* fonts = PFontEngine::Default();
    m_normalFont = fonts->GetSystemFont();
    m_boldFont = fonts->GetSystemBoldFont();
    CreatePanel();
}

void DatabaseUI::CreatePanel()
{
    // Option bit 0x01 passes straight through, and bit 0x04 moves up five places to 0x80. Options
    // of 5 therefore give 0x606 | 0x01 | 0x80 = 0x687.
    const int flags = 0x606 | (m_options & 0x01) | ((m_options & 0x04) << 5);
    m_list = new UIList(flags, databaseui_item_hook_function);
    m_list->SetSizeLimits(80, 2384, 80, 2540, 0, 0);
    m_list->SetPrepareDragMessageHookFunction(prepare_databaseui_drag_message);
    // The item hook finds its panel through this pointer and ignores events while it is null.
    m_list->SetUserData(this);
    m_scrollGroup = new UIScrollGroup(2, "scroller", 0, 2, m_list, nullptr);
    if (UIScrollbar* bar = m_scrollGroup->Scrollbar(1))
    {
        bar->SetStep(23, 0, 0);
        bar->SetBehaviour(0);
    }
    m_scrollGroup->SetUncoveredAreaColor(0xF00000);
    m_scrollGroup->SetWindowResizeMode();
}

DatabaseUI::~DatabaseUI()
{
    // A comparator must not be left with a pointer to a panel that is gone.
    if (global_databaseui_for_sort_function == this)
        global_databaseui_for_sort_function = nullptr;
    delete m_offlineList;
    // Once SetListOwned(false) has been called, the scroll group belongs to the tree that took it
    // and is not touched here.
    if (m_listOwned && m_scrollGroup != nullptr)
    {
        // The scroll group holds the list: delete the two together.
        if (UIElement* parent = m_scrollGroup->Parent())
            parent->RemoveElement(m_scrollGroup, false);
        else
            delete m_scrollGroup;
    }
    m_filtered.MakeEmpty();
    // The engine gave one reference each.
    if (m_normalFont != nullptr)
        m_normalFont->Release();
    if (m_boldFont != nullptr)
        m_boldFont->Release();
}

UIElement* DatabaseUI::Panel() const
{
    return m_scrollGroup;
}

Record2* DatabaseUI::FilteredRecordAt(int index) const
{
    if (index < 0 || index >= m_filtered.CountItems())
        return nullptr;
    return m_filtered.ItemAt(index);
}

// ---- Grouping, sorting, filtering ----

void DatabaseUI::GroupBy2(const char* tmpl, bool sort)
{
    // SortBy2 and FilterBy2 take this same lock again while it is held here, so it has to allow
    // nested locking by one thread.
    AutoLock lock(m_database->Locker());
    // Only groups that exist say anything about what is expanded: the first
    // grouping keeps the list the preferences restored.
    if (m_database->DefaultFileExtensionForNewRecords() != PString("lua") &&
        m_database->CountGroupDescs() > 0)
        m_database->ArchiveExpandedGroups(nullptr);
    // Must follow the archiving above, which reads the groups this throws away. The ids in
    // record->grp mean nothing from here until the loop below has assigned new ones.
    m_database->ResetGroups();
    // Callers may pass the member's own text, as RecordRemoved does; the compare keeps the string
    // from being assigned from itself.
    if (tmpl != nullptr && m_groupingTemplate != tmpl)
        m_groupingTemplate = tmpl;
    char text[kTemplateBuffer];
    for (int i = 0; i < m_database->CountPhysicalRecords(); i++)
    {
        Record2* record = m_database->PhysicalRecordAt(i);
        m_database->EvaluateToken(record, m_groupingTemplate.String(), text, false, 0,
                                  kTemplateBuffer);
        databaseui_trim_to_character(text);
        // One backslash is dropped at each end, so "\Drums\Kicks\" and "Drums\Kicks" land in the
        // same group. A lone backslash leaves an empty text and the record gets -1, the top level.
        char* group = text[0] == '\\' ? text + 1 : text;
        const size_t length = std::strlen(group);
        if (length == 0)
        {
            record->grp = -1;
            continue;
        }
        if (group[length - 1] == '\\')
            group[length - 1] = 0;
        record->grp = m_database->AddGroup(group);
    }
    if (sort)
        SortBy2(m_sortTemplate.String(), true);
}

void DatabaseUI::SortBy2(const char* tmpl, bool refilter)
{
    AutoLock lock(m_database->Locker());
    if (tmpl != nullptr && m_sortTemplate != tmpl)
        m_sortTemplate = tmpl;
    // Saved and put back rather than cleared, so a sort started inside another one leaves the
    // outer comparator its panel.
    DatabaseUI* previous = global_databaseui_for_sort_function;
    global_databaseui_for_sort_function = this;
    m_database->SortRecords([](Record2* a, Record2* b) { return database_sort_fn(&a, &b) < 0; });
    global_databaseui_for_sort_function = previous;
    // FilterBy2 reads the records in their new order. Without it m_filtered keeps the old order,
    // and so would the next RegenerateList.
    if (refilter)
        FilterBy2(m_nameFilter.String(), m_filterExpression.String());
}

// A null argument keeps the filter already set, while an empty string removes it. Records that a
// filter drops also lose their selection, so no selected record stays behind out of sight; hidden
// ones are passed over before that and keep their flag.
void DatabaseUI::FilterBy2(const char* nameFilter, const char* expression)
{
    AutoLock lock(m_database->Locker());
    m_filtered.MakeEmpty();
    if (expression != nullptr && m_filterExpression != expression)
        m_filterExpression = expression;
    if (nameFilter != nullptr && m_nameFilter != nameFilter)
        m_nameFilter = nameFilter;
    char result[kTemplateBuffer];
    for (int i = 0; i < m_database->CountPhysicalRecords(); i++)
    {
        Record2* record = m_database->PhysicalRecordAt(i);
        if (record->IsHidden())
            continue;
        // The ! binds tighter than ==, so this reads as "the filter is not empty". The expression
        // test below is written the same way.
        if (!m_nameFilter.Length() == 0 &&
            p_strcasestr(record->name.String(), m_nameFilter.String()) == nullptr)
        {
            record->flags &= ~kRecordSelected;
            continue;
        }
        if (!m_filterExpression.Length() == 0)
        {
            m_database->EvaluateToken(record, m_filterExpression.String(), result, true, 0,
                                      kTemplateBuffer);
            // Just the first character is examined: "0" drops the record, "1" keeps it, and so
            // does an empty result.
            if (result[0] == '0')
            {
                record->flags &= ~kRecordSelected;
                continue;
            }
        }
        m_filtered.AddItem(record);
    }
}

// A null template becomes an empty one. With regenerate false the shown rows keep their old text
// until the next rebuild.
void DatabaseUI::DisplayWith(const char* tmpl, bool regenerate)
{
    m_displayTemplate = tmpl != nullptr ? tmpl : "";
    if (regenerate)
        RegenerateList();
}

// ---- Rows ----

UIListItem* DatabaseUI::GroupRowFor(UIList* list, Record2* record)
{
    // Display group 0 was never grouped, -1 has an empty group text: both
    // belong at the top level, not under a group row without a label.
    if (record->grp <= 0)
        return nullptr;
    const char* path = m_database->FindGroup(record->grp);
    if (path == nullptr || path[0] == 0)
        return nullptr;
    // Needed even though RegenerateList remembers rows by group id, because a row for this path
    // may have been made as a parent level of another group.
    int exact = 0;
    UIListItem* parent = LocateItemWithUserPathLongestMatch(list, path, &exact);
    if (exact == 1)
        return parent;
    // Continues just after the ancestor that was found. For "Drums\808\Kicks" with a row "Drums",
    // start is 6: the first pass ends at 9 and makes "808" with the path "Drums\808", the second
    // starts at 10 and makes "Kicks".
    size_t start = parent != nullptr ? std::strlen(parent->UserPath()) + 1 : 0;
    const size_t length = std::strlen(path);
    while (start < length)
    {
        const char* slash = std::strchr(path + start, '\\');
        const size_t end = slash != nullptr ? static_cast<size_t>(slash - path) : length;
        char* full = CopyPath(path, end);
        // Out of memory: the record goes under the deepest level that exists so far, or to the top
        // level when there is none.
        if (full == nullptr)
            return parent;
        PString label(path + start, static_cast<int32_t>(end - start));
        auto* row = new UIStringItem(label.String(), m_boldFont);
        row->SetPlain(true);
        row->MakeSelectable(false);
        row->SetSelectionFlags(-1);
        row->SetDragFlags(1);
        row->SetUserPath(full, true);
        // Stays true unless FindGroupID writes something else. The id is kept in m_kind, through
        // which event 6 of the item hook finds the group to store the expansion in.
        bool expanded = true;
        const grp_id id = m_database->FindGroupID(full, &expanded);
        row->m_kind = id;
        row->SetExpanded(expanded);
        list->AddItem(row, -1, parent);
        // Only a last level named exactly "Generators" gets the length
        // controls.
        if (list == m_list && end == length && std::strcmp(path + start, "Generators") == 0)
            AddGeneratorControls(row);
        parent = row;
        start = end + 1;
    }
    return parent;
}

void DatabaseUI::AddGeneratorControls(UIStringItem* row)
{
    DatabaseUIGeneratorControlsBuilder builder = g_generatorControls.load();
    auto* group = new UIElement(static_cast<UIGroupKind>(1), nullptr, 0, 0);
    if (builder != nullptr)
        builder(group);
    // Measured with two letters more than the label "Generators", which leaves a gap between the
    // text and the controls. The group element is added even when no builder is set; it is then
    // empty.
    PText2 measure("Generatorsss", m_boldFont);
    int width = 0, height = 0;
    listrow::Extents(&measure, &width, &height);
    row->AddChildElement(group, PPoint(static_cast<float>(width), 2));
}

void DatabaseUI::RegenerateList()
{
    // An offline build must not disturb the visible list, so it takes no window: ViewLock then
    // holds nothing and no updates are switched off. The view lock is taken before the database
    // lock, and code that needs both should keep to that order to avoid a deadlock.
    UIWindowBase* window = !m_buildOffline && m_list != nullptr ? m_list->Window() : nullptr;
    ViewLock view(window);
    if (view.window != nullptr)
        view.window->DisableUpdatesNoInvalidate();
    AutoLock lock(m_database->Locker());

    int topIndex = 0;
    Record2* topRecord = nullptr;
    PString topPath;
    bool hasTopPath = false;
    if (m_list != nullptr && !m_buildOffline)
    {
        // Emptying the list loses the scroll position, so the top row is remembered by what it
        // stands for: its record or its path. The index is a fallback for when that row does not
        // come back.
        const PRect frame = m_list->Frame();
        const int index = m_list->IndexOf(PPoint(frame.left, frame.top), UIList::kAnyParent);
        if (index >= 0)
        {
            topIndex = index;
            UIListItem* row = m_list->ItemAt(index);
            if (IsGroupRow(row))
            {
                // A copy, because the row's own text goes away with the row.
                topPath = row->UserPath();
                hasTopPath = true;
            }
            else
            {
                topRecord = RowRecord(row);
            }
        }
    }

    UIList* target = m_list;
    if (m_buildOffline)
    {
        // An earlier offline list that SetOfflinelist did not collect is replaced.
        delete m_offlineList;
        m_offlineList = new UIList(2);
        target = m_offlineList;
    }
    target->EnableUpdates(false);
    target->MakeEmpty();

    char text[kTemplateBuffer];
    // A group's row is looked up once per pass: the list only grows during
    // the pass, so the row found first stays the group's row.
    std::unordered_map<int, UIListItem*> groupRows;
    for (int i = 0; i < m_filtered.CountItems(); i++)
    {
        Record2* record = m_filtered.ItemAt(i);
        m_database->EvaluateToken(record, m_displayTemplate.String(), text, false, 0,
                                  kTemplateBuffer);
        databaseui_trim_to_character(text);
        // A '|' in the display template splits the row into two lines: "Kick|120" shows "Kick"
        // with "120" as the second text. The split is made first, so the newline search below ends
        // there and leaves the second text alone.
        char* second = std::strchr(text, '|');
        if (second != nullptr)
            *second++ = 0;
        // Only the first line of the text makes the row.
        if (char* newline = std::strchr(text, '\n'))
            *newline = 0;
        auto* row = new UIStringItem(text, m_normalFont);
        row->SetPlain(true);
        row->SetItemUserData(record);
        if (second != nullptr && second[0] != 0)
        {
            row->SetText2(0, second, m_normalFont);
            row->SetColors2ndLine(kSecondLineColour, 0);
        }
        UIListItem* parent = nullptr;
        // A null parent is remembered as well, so records at the top level do not repeat the
        // search either.
        const auto known = groupRows.find(record->grp);
        if (known != groupRows.end())
        {
            parent = known->second;
        }
        else
        {
            parent = GroupRowFor(target, record);
            groupRows.emplace(record->grp, parent);
        }
        target->AddItem(row, -1, parent);
        // The record flags outlive the rows, which is how a selection survives a rebuild.
        if (record->IsSelected())
            row->Select();
        // Runs last, when the row is in the list with its texts and selection set. Rows of an
        // offline build get it too.
        if (m_itemSetupHook != nullptr)
            m_itemSetupHook(row, record);
    }
    target->EnableUpdates(true);

    // The offline request is good for one build. Returning here skips the scrolling and the window
    // calls, which concern the visible list; the new rows wait in m_offlineList for
    // SetOfflinelist.
    if (m_buildOffline)
    {
        m_buildOffline = false;
        return;
    }

    int restore = -1;
    if (topRecord != nullptr)
        restore = FindRecordRow(m_list, topRecord);
    else if (hasTopPath)
        restore = FindGroupRow(m_list, topPath.String());
    // The remembered row was filtered out, removed or renamed, so the view stays near the same
    // index. If the list is now shorter than that, ItemAt finds no row and nothing is scrolled.
    if (restore < 0)
        restore = topIndex;
    if (UIListItem* row = m_list->ItemAt(restore))
        m_list->ScrollToTopItem(row);
    if (view.window != nullptr)
        view.window->EnableUpdatesNoInvalidate();
    m_scrollGroup->Invalidate();
}

// Second half of an offline build: moves the waiting rows into the visible list. Does nothing when
// no offline list was built.
void DatabaseUI::SetOfflinelist()
{
    if (m_list == nullptr || m_offlineList == nullptr)
        return;
    UIWindowBase* window = m_list->Window();
    AutoLockAndDisableUpdates outer(window, true);
    const PRect frame = m_list->Frame();
    // The position is kept as an index and not as a row, because the rows shown now are about to
    // be replaced by other objects.
    int top = m_list->IndexOf(PPoint(frame.left, frame.top), UIList::kAnyParent);
    if (top < 0)
        top = 0;
    ViewLock view(window);
    if (view.window != nullptr)
        view.window->DisableUpdatesNoInvalidate();
    m_list->EnableUpdates(false);
    m_list->MakeEmpty();
    // The rows have to be moved over before the list that held them is deleted.
    m_list->ImportAllItemsFromList(m_offlineList);
    delete m_offlineList;
    m_offlineList = nullptr;
    m_list->EnableUpdates(true);
    if (UIListItem* row = m_list->ItemAt(top))
        m_list->ScrollToTopItem(row);
    if (view.window != nullptr)
        view.window->EnableUpdatesNoInvalidate();
    m_scrollGroup->Invalidate();
}

// ---- Selection ----

void DatabaseUI::Select(Record2* record, bool reveal)
{
    // Clears the flags of the whole database, not just of m_filtered, so this overload replaces
    // the selection instead of adding to it.
    m_database->SetSelectionForAllRecords(false);
    const int index = FindRecordRow(m_list, record);
    if (index < 0)
        return;
    record->flags |= kRecordSelected;
    m_list->DeselectAllWithoutHookCallback();
    m_list->Select(index, true);
    if (!reveal)
        return;
    UIListItem* row = m_list->ItemAt(index);
    // Opens each closed ancestor first; the row could not be scrolled into view while a parent
    // hides it.
    for (UIListItem* up = row->ParentItem(); up != nullptr; up = up->ParentItem())
    {
        if (!up->IsExpanded())
            m_list->ExpandItem(up, true);
    }
    m_list->ScrollToItem(row, 0);
}

// With a name, that one record becomes the selection. With a group alone, the filtered records in
// it and in its subgroups are added to the selection, so a caller who wants to replace it must
// clear it first, as the item hook does.
void DatabaseUI::Select(const char* name, const char* group)
{
    if (name != nullptr)
    {
        if (Record2* record = m_database->FindRecordByNameAndGroup(name, group, nullptr))
            Select(record, false);
        return;
    }
    if (group == nullptr)
        return;
    const size_t length = std::strlen(group);
    for (Record2* record : m_filtered)
    {
        const char* recordGroup = m_database->FindPhysicalOrVirtualGroup(record->phgrp);
        if (recordGroup == nullptr)
            continue;
        // Accepts the group itself or a path that goes on with a backslash: "Drums" takes
        // "Drums\Kicks" but not "Drumsticks". strncmp has matched length characters by then, so
        // reading recordGroup[length] stays within the string.
        if (std::strcmp(recordGroup, group) != 0 &&
            !(std::strncmp(recordGroup, group, length) == 0 && recordGroup[length] == '\\'))
            continue;
        record->flags |= kRecordSelected;
        const int index = m_list->IndexOfUserData(record);
        if (index >= 0)
            m_list->Select(index, true);
    }
}

// The flag is cleared only when the record has a row in the list.
void DatabaseUI::Deselect(Record2* record)
{
    const int index = FindRecordRow(m_list, record);
    if (index < 0)
        return;
    record->flags &= ~kRecordSelected;
    m_list->Deselect(index);
}

void DatabaseUI::Deselect(const char* name, const char* group)
{
    if (name != nullptr)
    {
        if (Record2* record = m_database->FindRecordByNameAndGroup(name, group, nullptr))
            Deselect(record);
        return;
    }
    if (group == nullptr)
        return;
    const size_t length = std::strlen(group);
    for (Record2* record : m_filtered)
    {
        const char* recordGroup = m_database->FindPhysicalOrVirtualGroup(record->phgrp);
        if (recordGroup == nullptr)
            continue;
        if (std::strcmp(recordGroup, group) != 0 &&
            !(std::strncmp(recordGroup, group, length) == 0 && recordGroup[length] == '\\'))
            continue;
        record->flags &= ~kRecordSelected;
        const int index = m_list->IndexOfUserData(record);
        if (index >= 0)
            m_list->Deselect(index);
    }
}

void DatabaseUI::SelectAndScrollTo(const char* name, const char* group)
{
    if (Record2* record = m_database->FindRecordByNameAndGroup(name, group, nullptr))
        Select(record, true);
}

// n counts selected records from 0 in the order of m_filtered. The && lets n go down at selected
// records only, so n = 1 passes the first and returns the second. Null when fewer are selected or
// n is negative.
Record2* DatabaseUI::GetCurrentSelection(int n) const
{
    for (Record2* record : m_filtered)
    {
        if (record->IsSelected() && n-- == 0)
            return record;
    }
    return nullptr;
}

TList<Record2*> DatabaseUI::SelectedRecords() const
{
    TList<Record2*> out;
    for (Record2* record : m_filtered)
    {
        if (record->IsSelected())
            out.AddItem(record);
    }
    return out;
}

// Clears the record flags of the filtered records; the rows in the list are not touched.
void DatabaseUI::DeselectAll()
{
    for (Record2* record : m_filtered)
        record->flags &= ~kRecordSelected;
}

// ---- Expansion ----

void DatabaseUI::ExpandAll()
{
    m_list->ExpandAll();
    // The expansion is recorded in three places that have to agree: the rows, the group
    // descriptions and this list of names. CollapseAll resets the same three.
    TObjectList<PString*>& names = m_database->ExpandedGroups();
    names.MakeEmpty();
    for (int i = 0; i < m_database->CountGroupDescs(); i++)
    {
        group_desc* desc = m_database->GroupDescAt(i);
        desc->expanded = true;
        if (auto* name = new (std::nothrow) PString(desc->name))
            names.AddItem(name);
    }
}

void DatabaseUI::CollapseAll()
{
    m_list->CollapseAll();
    for (int i = 0; i < m_database->CountGroupDescs(); i++)
        m_database->GroupDescAt(i)->expanded = false;
    m_database->ExpandedGroups().MakeEmpty();
}

void DatabaseUI::ExpandGroup(const char* path)
{
    const grp_id id = m_database->FindGroupID(path, nullptr);
    group_desc* desc = id >= 0 ? m_database->FindGroupDesc(id) : nullptr;
    // A group already marked as expanded is left as it is and not scrolled to; ScrollToGroup does
    // that.
    if (desc == nullptr || desc->expanded)
        return;
    // Set before the row is looked for, so the state is kept even when the group has no row at
    // present.
    desc->expanded = true;
    const int index = FindGroupRow(m_list, path);
    if (index < 0)
        return;
    m_list->ExpandItem(m_list->ItemAt(index), true);
    m_list->ScrollToItem(m_list->ItemAt(index), 0);
}

void DatabaseUI::ScrollToGroup(const char* path)
{
    if (path == nullptr)
        return;
    const int index = FindGroupRow(m_list, path);
    if (index >= 0)
        m_list->ScrollToItem(m_list->ItemAt(index), 0);
}

// The record must already be out of the database: m_filtered is refilled from the physical
// records, and that is what gets rid of the old pointer. Groups are rebuilt too, so one that has
// become empty loses its row.
void DatabaseUI::RecordRemoved(Record2*)
{
    GroupBy2(m_groupingTemplate.String(), true);
    RegenerateList();
}

// Receives the panel as an untyped pointer and returns true only for the two codes it handles, so
// the caller can pass other messages on.
bool DatabaseUI::dbeditordbwindow_message_handler_v28(void* panel, PMessage* message)
{
    auto* ui = static_cast<DatabaseUI*>(panel);
    if (ui == nullptr || message == nullptr)
        return false;
    if (message->what == kExpandAllCode)
    {
        ui->ExpandAll();
        return true;
    }
    if (message->what == kCollapseAllCode)
    {
        ui->CollapseAll();
        return true;
    }
    return false;
}

// ---- Renaming a group in place ----

void DatabaseUI::RenameGroupRow(UIStringItem* row, const char* newText)
{
    if (row == nullptr || row->UserPath() == nullptr || newText == nullptr || newText[0] == 0)
        return;
    // Copied because the path belongs to the row, which the rebuild below destroys.
    PString oldPath(row->UserPath());
    if (m_database->RenameGroup(oldPath.String(), newText) != 0)
        return;
    const char* last = std::strrchr(oldPath.String(), '\\');
    PString newPath;
    // The + 1 keeps the backslash: renaming "Drums\808" to "909" takes the first 6 characters,
    // "Drums\", and gives "Drums\909". A top-level group has no backslash and its new path is the
    // new text alone.
    if (last != nullptr)
        newPath = PString(oldPath.String(), static_cast<int32_t>(last - oldPath.String() + 1));
    newPath += newText;
    // The row is gone after the rebuild: nothing of it is used below.
    GroupBy2(nullptr, true);
    RegenerateList();
    ScrollToGroup(newPath.String());
}

// row must be a group row, since its path is used without a test. The generator groups cannot be
// renamed, and neither can rows made by another grouping template, whose paths need not be group
// names.
void DatabaseUI::StartRenaming(UIStringItem* row)
{
    const char* path = row->UserPath();
    if (std::strcmp(path, "Generators") == 0 || std::strcmp(path, "Generator Presets") == 0 ||
        std::strcmp(path, "\\Generators") == 0 || std::strcmp(path, "\\Generator Presets") == 0 ||
        m_groupingTemplate != "{group}")
        return;
    UIWindowBase* window = m_list->Window();
    if (window == nullptr)
        return;
    const char* last = std::strrchr(path, '\\');
    PString oldPath(path);
    DatabaseUI* self = this;
    // The editor is offered the last level only, "808" for "Drums\808"; RenameGroupRow puts the
    // parent part back in front. An empty or cancelled edit changes nothing.
    window->StartEditing(
        row->Frame(), last != nullptr ? last + 1 : path, "",
        [self, oldPath](PString const& text, bool accepted)
        {
            if (!accepted || text.Length() == 0)
                return;
            // Found again by its path: the row may have been rebuilt while
            // the editor was open.
            const int index = FindGroupRow(self->m_list, oldPath.String());
            if (index < 0)
                return;
            self->RenameGroupRow(static_cast<UIStringItem*>(self->m_list->ItemAt(index)),
                                 text.String());
        },
        [](PString const&, char) {}, true, nullptr, false, 1539, this);
}

// ---- The list's item hook ----

void databaseui_item_hook_function(UIList* list, int event, int index)
{
    auto* panel = list != nullptr ? static_cast<DatabaseUI*>(list->UserData()) : nullptr;
    if (panel == nullptr)
        return;
    Database2* db = panel->m_database;
    // Event 6 copies the expansion of the group rows to their descriptions, from which later
    // rebuilds take it. A negative m_kind means the row's path has no group of its own. The
    // selection is not involved, so it returns here.
    if (event == 6)
    {
        for (int i = 0; i < list->CountItems(); i++)
        {
            UIListItem* row = list->ItemAt(i);
            if (!IsGroupRow(row) || row->m_kind < 0)
                continue;
            if (group_desc* desc = db->FindGroupDesc(static_cast<grp_id>(row->m_kind)))
                desc->expanded = row->IsExpanded();
        }
        return;
    }
    // For the other events the rows are the truth, and the record flags are brought in line before
    // anything is sent, so a receiver that asks for SelectedRecords gets the new state. The count
    // tells event 3 below whether anything is still selected.
    int selected = 0;
    for (int i = 0; i < list->CountItems(); i++)
    {
        UIListItem* row = list->ItemAt(i);
        Record2* record = RowRecord(row);
        if (record == nullptr)
            continue;
        if (row->IsSelected())
        {
            record->flags |= kRecordSelected;
            selected++;
        }
        else
        {
            record->flags &= ~kRecordSelected;
        }
    }
    // From here on event 5 is handled exactly like event 2.
    if (event == 5)
        event = 2;
    UIListItem* row = list->ItemAt(index);
    if (event == 1 && IsGroupRow(row))
    {
        panel->StartRenaming(static_cast<UIStringItem*>(row));
        return;
    }
    if (event == 1 || event == 2 || event == 3)
    {
        Record2* record = RowRecord(row);
        const bool active = record != nullptr && (event == 1 || event == 2);
        if (panel->m_messageCode == 0 || panel->m_target == nullptr)
            return;
        if (active)
        {
            PMessage message(panel->m_messageCode);
            message.AddPointer("record", record);
            // With option bit 0x02 the message also says "selected": true for event 2, false for
            // event 1. "invoked" is the opposite and is sent either way.
            if ((panel->m_options & 0x02) != 0)
                message.AddBool("selected", event != 1);
            message.AddBool("invoked", event == 1);
            panel->m_target->SendMessage(&message, false, 0);
        }
        else if (event == 3 && selected == 0)
        {
            PMessage message(panel->m_messageCode);
            panel->m_target->SendMessage(&message, false, 0);
        }
        return;
    }
    if (event == 4 && IsGroupRow(row))
    {
        // The first child stands for the whole group: if it is unselected the group gets selected,
        // otherwise deselected. This must be read before the clearing below, after which the child
        // would look unselected each time and the group could not be switched off.
        UIListItem* child = list->FirstChild(row, true);
        const bool select = child != nullptr && child != row && !child->IsSelected();
        // Without one of the three modifier bits the group replaces the selection; with one it is
        // added to it or taken out of it.
        if ((p_modifiers() & 0x7) == 0)
        {
            for (Record2* record : panel->m_filtered)
                record->flags &= ~kRecordSelected;
            // The variant without the callback keeps this function from being entered again for
            // the rows it clears.
            list->DeselectAllWithoutHookCallback();
        }
        PString path(row->UserPath());
        if (select)
            panel->Select(nullptr, path.String());
        else
            panel->Deselect(nullptr, path.String());
        return;
    }
    if (event == 4)
    {
        Record2* record = RowRecord(row);
        if (record == nullptr || panel->m_target == nullptr)
            return;
        const PRect frame = row->Frame();
        UIWindowBase* window = list->Window();
        const float windowWidth = window != nullptr ? window->Bounds().Width() : frame.right;
        // Opens towards the side with more room. In a window 1000 wide, a row from 700 to 900 has
        // 700 on its left and 100 on its right, so the position is its left edge. Without a window
        // the room on the right counts as 0.
        const bool openLeft = frame.left > windowWidth - frame.right;
        PMessage message(kPropertiesCode);
        message.AddPointer("record", record);
        message.AddBool("openleft", openLeft);
        // Half the height is cut to a whole number, so a row 23 high gives an offset of 11.
        message.AddPoint("pos", PPoint(openLeft ? frame.left : frame.right,
                                       frame.top + static_cast<float>(static_cast<int>(
                                                       frame.Height() / 2))));
        panel->m_target->SendMessage(&message, false, 0);
    }
}

// ---- Installation ----

namespace
{

DatabaseUI* CreatePanelFor(Database2* db, EditorOptionsFlags options, unsigned value, Context* ctx)
{
    auto* panel = new (std::nothrow) DatabaseUI(db, options);
    if (panel == nullptr)
        return nullptr;
    // Shown by nothing yet: the panel deletes its list until a window's
    // tree takes it (Database2::ReleaseListPanelList).
    panel->SetListOwned(true);
    panel->SetTarget(value, ctx);
    // The rows come from m_filtered, which is empty until GroupBy2 has sorted and filtered, so
    // RegenerateList has to be last. The null keeps the panel's default grouping template.
    panel->GroupBy2(nullptr, true);
    panel->RegenerateList();
    return panel;
}

void RefreshPanel(DatabaseUI* panel)
{
    panel->GroupBy2(nullptr, true);
    panel->RegenerateList();
}

void DestroyPanel(DatabaseUI* panel)
{
    delete panel;
}

// Called when a window's tree takes the scroll group; from then on deleting the panel leaves the
// list alone.
void ReleaseList(DatabaseUI* panel)
{
    panel->SetListOwned(false);
}

// The "lua" database keeps the names of its expanded top-level rows.
void CollectExpanded(DatabaseUI* panel, Database2* db)
{
    UIList* list = panel->List();
    if (list == nullptr)
        return;
    // Adds names without emptying the list first, so names already there stay. A failed allocation
    // just leaves that name out.
    for (int i = 0; i < list->CountItems(); i++)
    {
        UIListItem* row = list->ItemAt(i);
        if (row->ParentItem() != nullptr || row->UserPath() == nullptr || !row->IsExpanded())
            continue;
        if (auto* name = new (std::nothrow) PString(row->UserPath()))
            db->ExpandedGroups().AddItem(name);
    }
}

// Filled by position, so the order here must follow the members of ListPanelHooks. The database is
// given the address, which stays valid because the table lives as long as the program.
const Database2::ListPanelHooks kHooks = {CreatePanelFor, RefreshPanel, DestroyPanel, ReleaseList,
                                          CollectExpanded};

} // namespace

void InstallDatabaseListPanel()
{
    Database2::SetListPanelHooks(&kHooks);
}
