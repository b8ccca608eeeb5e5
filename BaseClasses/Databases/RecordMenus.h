#pragma once
// Database records as menu entries, grouped into submenus by their group
// paths (levels separated by '\'). The chord and scale databases fill their
// menus through these; a record's entry carries a message with "name",
// "object" and "record" and is marked when its name is the current one.
#include <cstdint>
#include <functional>

class Database2;
class MenuModel;
class PMessage;
class Record2;

struct RecordMenuOptions
{
    // The "object" pointer of a record's message.
    std::function<void*(Record2*)> objectOf;
    // Which records count: 0 left out, 1 shown, 2 shown with " (!)" after
    // the label. Empty: every record is shown plainly.
    std::function<int(Record2*)> verdict;
    // Keep a leading '\' in the labels of top-level group submenus.
    bool keepLeadingBackslash = false;
};

// mode 0: a flat list of every record ("<no items found>" when there is
// none; the first entry marked when none is current), messages only when
// what is not 0. mode 1: the records without group, then the group
// submenus. mode 2: the submenus, then the records without group (messages
// only when what is not 0). Other modes: the submenus alone. The message of
// an entry is a copy of message, or one of code what when that is null.
void PrepareRecordMenuItems(const Database2& db, MenuModel* menu, uint32_t what,
                            const char* current, int mode, const PMessage* message,
                            const RecordMenuOptions& options);
// The submenus of the direct sub-groups of groupPath ("" for the top), in
// the order their records come, each filled recursively; then, below the
// top, the records whose group is exactly groupPath.
void AddRecordSubgroupsToMenu(const Database2& db, MenuModel* menu, const char* groupPath,
                              const PMessage* message, const char* current,
                              const RecordMenuOptions& options);

// The submenu of menu for a group path, made level by level (titled with
// the level) where missing; menu itself for a null or empty group.
MenuModel* PrepareGroupSubmenus(const char* group, MenuModel* menu);
