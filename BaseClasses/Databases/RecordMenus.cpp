/*
 * Builds menus from database records: it first collects the records to show with their group text
 * and verdict, then turns these rows into entries and nested submenus. Both entry points prepare
 * one template message, collect the rows once and hand them to a Walk, whose recursion finds the
 * children of a group by comparing path prefixes. The Walk only refers to the options and the
 * template, so both must outlive it; they do, as it is a local of one call.
 */
#include "RecordMenus.h"

#include "Database2.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "Record2.h"

#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace
{

// Group paths grow by at least one character a level, so a path of the
// database's own length ends the recursion; the bound is for paths that
// are merely long.
constexpr int kMaxGroupDepth = 64;

struct Row
{
    Record2* record;
    // Empty for a record without group. Subgroups adds no entry for such a row; the menu modes
    // place it.
    std::string group;
    int verdict; // 1 shown, 2 shown with " (!)"
};

struct Walk
{
    const RecordMenuOptions& options;
    const PMessage& message;
    const char* current;
    std::vector<Row> rows;

    void AddEntry(MenuModel* menu, const Row& row, bool withMessage) const
    {
        std::string label = row.record->name.String();
        if (row.verdict == 2)
            label += " (!)";
        // The data form: a record named "-" is an entry, not a separator.
        MenuEntry* entry = menu->AddItem(new (std::nothrow) MenuEntry(label.c_str(), DataItem()));
        if (entry != nullptr && withMessage)
        {
            // Each entry starts from a fresh copy of the template, so the fields of one record
            // cannot carry over to the next.
            PMessage copy(message);
            copy.ReplaceString("name", row.record->name.String());
            copy.ReplacePointer("object",
                                options.objectOf ? options.objectOf(row.record) : nullptr);
            copy.ReplacePointer("record", row.record);
            entry->SetMessage(&copy);
        }
        if (entry != nullptr && current != nullptr && row.record->name == current)
            entry->SetMarked(true);
    }

    void Subgroups(MenuModel* menu, const std::string& path, int depth) const
    {
        if (depth > kMaxGroupDepth)
            return;
        std::vector<std::string> subgroups;
        for (const Row& row : rows)
        {
            const std::string& group = row.group;
            // A group no longer than path cannot lie below it. The test also keeps
            // group[path.size()] a real character in the check below.
            if (group.size() <= path.size())
                continue;
            size_t from = 0;
            if (!path.empty())
            {
                // The prefix must end at a separator: for path "Jazz" the group "Jazz\Blues"
                // passes, "JazzRock" does not.
                if (group.compare(0, path.size(), path) != 0 || group[path.size()] != '\\')
                    continue;
                from = path.size() + 1;
            }
            else
            {
                // A leading '\' belongs to the top-level group's text.
                from = group[0] == '\\' ? 1 : 0;
            }
            const size_t next = group.find('\\', from);
            // Keeps the path from the top, not just the level, so that it can serve as path of the
            // recursive call: with path "Jazz" and group "Jazz\Minor\Dorian", from is 5, next is
            // 10 and the result is "Jazz\Minor". Without a further separator next is npos and the
            // whole group is taken.
            std::string subgroup = group.substr(0, next);
            bool known = false;
            for (const std::string& seen : subgroups)
                known = known || seen == subgroup;
            if (!known)
                subgroups.push_back(std::move(subgroup));
        }
        for (const std::string& subgroup : subgroups)
        {
            auto* submenu = new (std::nothrow) MenuModel();
            // Without memory this level ends here, leaving out its remaining submenus and its
            // records.
            if (submenu == nullptr)
                return;
            Subgroups(submenu, subgroup, depth + 1);
            std::string label;
            if (!path.empty())
                label = subgroup.substr(subgroup.rfind('\\') + 1);
            else if (!options.keepLeadingBackslash && !subgroup.empty() && subgroup[0] == '\\')
                label = subgroup.substr(1);
            else
                label = subgroup;
            // A submenu the menu refuses still belongs to this method.
            if (menu->AddSubMenu(label.c_str(), submenu) == nullptr)
                delete submenu;
        }
        // At the top the records without group are left to the caller, which puts them before the
        // submenus, after them or nowhere.
        if (path.empty())
            return;
        for (const Row& row : rows)
        {
            if (row.group == path)
                AddEntry(menu, row, true);
        }
    }
};

PMessage PreparedMessage(const PMessage* message, uint32_t what)
{
    return message != nullptr ? PMessage(*message) : PMessage(what);
}

std::vector<Row> Rows(const Database2& db, const RecordMenuOptions& options)
{
    // The verdict is asked once per record, and record order is kept; it decides the order of
    // entries and submenus.
    std::vector<Row> rows;
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        Record2* record = db.PhysicalRecordAt(i);
        if (record == nullptr)
            continue;
        const int verdict = options.verdict ? options.verdict(record) : 1;
        if (verdict == 0)
            continue;
        const char* group = db.RecordPhysicalOrVirtualGroup(record);
        rows.push_back(Row{record, group != nullptr ? group : "", verdict});
    }
    return rows;
}

} // namespace

void PrepareRecordMenuItems(const Database2& db, MenuModel* menu, uint32_t what,
                            const char* current, int mode, const PMessage* message,
                            const RecordMenuOptions& options)
{
    if (menu == nullptr)
        return;
    const PMessage prepared = PreparedMessage(message, what);
    Walk walk{options, prepared, current, Rows(db, options)};
    switch (mode)
    {
    case 0:
    {
        // The menu may already hold entries. Looking only from here on keeps an older mark from
        // counting as the current record's.
        const int first = menu->CountItems();
        for (const Row& row : walk.rows)
            walk.AddEntry(menu, row, what != 0);
        if (walk.rows.empty())
            menu->AddItem(new (std::nothrow) MenuEntry("<no items found>"));
        bool marked = false;
        for (int i = first; i < menu->CountItems(); i++)
            marked = marked || menu->ItemAt(i)->IsMarked();
        if (!marked && menu->ItemAt(first) != nullptr)
            menu->ItemAt(first)->SetMarked(true);
        break;
    }
    case 1:
        for (const Row& row : walk.rows)
        {
            if (row.group.empty())
                walk.AddEntry(menu, row, true);
        }
        walk.Subgroups(menu, "", 0);
        break;
    case 2:
        walk.Subgroups(menu, "", 0);
        for (const Row& row : walk.rows)
        {
            if (row.group.empty())
                walk.AddEntry(menu, row, what != 0);
        }
        break;
    default:
        walk.Subgroups(menu, "", 0);
        break;
    }
}

void AddRecordSubgroupsToMenu(const Database2& db, MenuModel* menu, const char* groupPath,
                              const PMessage* message, const char* current,
                              const RecordMenuOptions& options)
{
    if (menu == nullptr)
        return;
    const PMessage prepared = PreparedMessage(message, 0);
    Walk walk{options, prepared, current, Rows(db, options)};
    walk.Subgroups(menu, groupPath != nullptr ? groupPath : "", 0);
}
