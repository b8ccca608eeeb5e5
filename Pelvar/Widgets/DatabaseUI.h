#pragma once
// DatabaseUI: the list panel of one Database2. Groups the records into a
// tree of group rows (backslash-separated levels of each record's group
// text), sorts and filters them, shows them in an outline list inside a
// scroll group and reports selection, invocation and context clicks to a
// target Context. Made through Database2::CreateUI once
// InstallDatabaseListPanel has run (UIWindowBase's constructor runs it).
//
// Threads: grouping, sorting, filtering and rebuilding hold the database's
// (re-entrant) lock; rebuilding also holds the window's view-hierarchy lock.
#include "Database2.h"
#include "PString.h"
#include "TList.h"

#include <cstdint>

class Context;
class PFont;
class PMessage;
class UIElement;
class UIList;
class UIListItem;
class UIScrollGroup;
class UIStringItem;

// Written by the value controls of the "Generators" group rows.
extern int default_generator_length_bar;
extern int default_generator_length_beat;

class DatabaseUI
{
public:
    DatabaseUI(Database2* database, EditorOptionsFlags options);
    ~DatabaseUI();
    DatabaseUI(const DatabaseUI&) = delete;
    DatabaseUI& operator=(const DatabaseUI&) = delete;

    void CreatePanel();

    int CountFilteredRecords() const { return m_filtered.CountItems(); }
    Record2* FilteredRecordAt(int index) const;
    void SetListItemSetupHook(void (*hook)(UIStringItem*, Record2*)) { m_itemSetupHook = hook; }

    // Null keeps the stored template or filter.
    void GroupBy2(const char* tmpl, bool sort);
    void SortBy2(const char* tmpl, bool refilter);
    void FilterBy2(const char* nameFilter, const char* expression);
    void DisplayWith(const char* tmpl, bool regenerate);
    void RegenerateList();
    // Swaps the list built off screen (build offline) into the visible one.
    void SetOfflinelist();

    void Select(Record2* record, bool reveal);
    // A null name selects every filtered record of group and its subgroups.
    void Select(const char* name, const char* group);
    void Deselect(Record2* record);
    void Deselect(const char* name, const char* group);
    void SelectAndScrollTo(Record2* record) { Select(record, true); }
    void SelectAndScrollTo(const char* name, const char* group);
    Record2* GetCurrentSelection(int n) const;
    TList<Record2*> SelectedRecords() const;
    void DeselectAll();

    void ExpandAll();
    void CollapseAll();
    void ExpandGroup(const char* path);
    void ScrollToGroup(const char* path);
    // The record is not used: the whole list is regrouped and rebuilt.
    void RecordRemoved(Record2* record);

    // 'ExpA' and 'ColA'; true for these two codes.
    static bool dbeditordbwindow_message_handler_v28(void* panel, PMessage* message);

    // Message code and target of the selection messages (0 = none).
    void SetTarget(uint32_t messageCode, Context* target)
    {
        m_messageCode = messageCode;
        m_target = target;
    }
    uint32_t MessageCode() const { return m_messageCode; }
    Context* Target() const { return m_target; }

    Database2* GetDatabase() const { return m_database; }
    UIList* List() const { return m_list; }
    UIList* OfflineList() const { return m_offlineList; }
    UIScrollGroup* ScrollGroup() const { return m_scrollGroup; }
    // The element an owner places into its window.
    UIElement* Panel() const;
    void SetBuildOffline(bool offline) { m_buildOffline = offline; }
    bool BuildsOffline() const { return m_buildOffline; }
    // With the flag set the destructor deletes the list (a panel shown by
    // nothing); the window tree deletes a list it holds otherwise.
    void SetListOwned(bool owned) { m_listOwned = owned; }
    bool ListOwned() const { return m_listOwned; }
    EditorOptionsFlags Options() const { return m_options; }
    const PString& GroupingTemplate() const { return m_groupingTemplate; }
    const PString& SortTemplate() const { return m_sortTemplate; }
    const PString& DisplayTemplate() const { return m_displayTemplate; }
    const PString& NameFilter() const { return m_nameFilter; }
    const PString& FilterExpression() const { return m_filterExpression; }

    // The group row being renamed in place (tests; null when none).
    void RenameGroupRow(UIStringItem* row, const char* newText);

private:
    friend void databaseui_item_hook_function(UIList*, int, int);

    // The record row's group row chain for a record; returns the parent.
    UIListItem* GroupRowFor(UIList* list, Record2* record);
    void AddGeneratorControls(UIStringItem* row);
    void StartRenaming(UIStringItem* row);

    Database2* m_database;
    TList<Record2*> m_filtered;
    UIList* m_list = nullptr;
    UIList* m_offlineList = nullptr;
    bool m_buildOffline = false;
    UIScrollGroup* m_scrollGroup = nullptr;
    bool m_listOwned = false;
    EditorOptionsFlags m_options;
    uint32_t m_messageCode = 0;
    Context* m_target = nullptr;
    void (*m_itemSetupHook)(UIStringItem*, Record2*) = nullptr;
    PString m_displayTemplate;
    PString m_groupingTemplate;
    PString m_sortTemplate;
    PString m_filterExpression;
    PString m_nameFilter;
    PFont* m_normalFont = nullptr;
    PFont* m_boldFont = nullptr;
};

// The panel whose sort template database_sort_fn uses during a sort.
extern DatabaseUI* global_databaseui_for_sort_function;

// Record comparison of SortBy2 (pointers to Record2* as qsort passes them).
int database_sort_fn(const void* a, const void* b);
// Case-insensitive search of part in text; null when not found.
const char* p_strcasestr(const char* text, const char* part);
// The row whose user path equals path (exact = 1), else the one with the
// longest user path that is a group prefix of path (exact = 0), else null.
UIListItem* LocateItemWithUserPathLongestMatch(UIList* list, const char* path, int* exact);
void databaseui_item_hook_function(UIList* list, int event, int index);
// Adds "databaseui" (the row's record) for record rows; group rows are not
// dragged.
void prepare_databaseui_drag_message(UIList* list, UIListItem* row, PMessage* message);
// The record a drop's "databaseui" field names when it is still one of
// database's records; null otherwise (a record removed since the drag began
// is never touched).
Record2* databaseui_dropped_record(const PMessage* message, const Database2* database);

// Cuts a template result that filled its buffer back to the last whole
// UTF-8 character.
void databaseui_trim_to_character(char* text);

// Makes Database2::CreateUI build this panel.
void InstallDatabaseListPanel();
// Builds the two controls of a "Generators" group row; null leaves the row's
// group empty. The controls live above the widget library, which installs
// them (InstallGeneratorLengthControls).
using DatabaseUIGeneratorControlsBuilder = void (*)(UIElement* group);
void SetDatabaseUIGeneratorControlsBuilder(DatabaseUIGeneratorControlsBuilder builder);
