// Database2: the tag-name and record menus, group tests and the renaming of
// a group in the tables and on disk.
#include "Database2.h"

#include "DataItem.h"
#include "DatabaseErrors.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "RecordMenus.h"
#include "TagList.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <stdio.h>
#include <cstring>
#include <string>
#include <strings.h>
#include <sys/stat.h>
#include <vector>

namespace
{

// Whether text begins with prefix and the next character is the end or sep.
bool BeginsWithLevel(const char* text, const char* prefix, size_t length, char sep)
{
    // Equality over length characters proves text is at least that long, so text[length] can be
    // read. The check on that character keeps sibling names apart: "Rock\Slow" lies under "Rock",
    // "Rocky" does not. length must be the length of prefix. An empty prefix matches only an empty
    // text or one that starts with sep.
    return text != nullptr && std::strncmp(text, prefix, length) == 0 &&
           (text[length] == 0 || text[length] == sep);
}

std::string FileForm(const std::string& group)
{
    // The conversion works in place inside the string's own buffer, so it has to keep the length;
    // ReplaceGroup relies on this when it uses the group's length for the converted form too.
    std::string out = group;
    Database2::ConvertGroupSlashesToFileSlashes(out.data());
    return out;
}

// group with its last level replaced by newName.
std::string RenamedGroup(const char* group, const char* newName)
{
    const char* last = std::strrchr(group, '\\');
    if (last == nullptr)
        return newName;
    // The + 1 keeps the separator: for "Jazz\Blues" and "Soul" the last backslash is at 4, five
    // characters are kept and the result is "Jazz\Soul". A group of one level is replaced whole.
    return std::string(group, static_cast<size_t>(last - group) + 1) + newName;
}

// Swaps the leading group of text and keeps the rest, which is empty or starts with the separator.
// With group "Jazz\Blues" renamed to "Soul", the path "Jazz/Blues/a.x" becomes "Jazz/Soul/a.x".
// out is written only when the result is true.
bool ReplaceGroup(bool isGroup, const char* text, const char* group, const char* newName,
                  std::string& out)
{
    if (text == nullptr || group == nullptr || newName == nullptr)
        return false;
    const size_t length = std::strlen(group);
    const std::string renamed = RenamedGroup(group, newName);
    if (isGroup)
    {
        if (!BeginsWithLevel(text, group, length, '\\'))
            return false;
        out = renamed + (text + length);
        return true;
    }
    const std::string fileGroup = FileForm(group);
    if (!BeginsWithLevel(text, fileGroup.c_str(), length, '/'))
        return false;
    out = FileForm(renamed) + (text + length);
    return true;
}

bool IsEntryDirectory(const std::string& path)
{
    // lstat does not follow links, so a symbolic link to a folder does not count as a folder here.
    struct stat info{};
    return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool EntryExists(const std::string& path)
{
    // With lstat a symbolic link whose target is gone still counts as an entry that occupies the
    // name.
    struct stat info{};
    return lstat(path.c_str(), &info) == 0;
}

// Never over an entry of that name, also one made after the test above;
// file systems without the flag get the plain rename.
bool RenameWithoutReplacing(const std::string& from, const std::string& to)
{
    if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // errno is tested first, before EntryExists can overwrite it. Errors other than EINVAL are
    // real failures and do not lead to the plain rename.
    return errno == EINVAL && !EntryExists(to) && std::rename(from.c_str(), to.c_str()) == 0;
}

} // namespace

bool Database2::IsValidGroupLevelName(const char* newName)
{
    // Refusing a leading dot covers "." and ".." as well as hidden names.
    if (newName == nullptr || newName[0] == 0 || newName[0] == '.')
        return false;
    // Read as unsigned, the bytes of UTF-8 letters are 128 or more and pass; as signed values they
    // would be negative and fail the test against 32.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(newName); *p != 0; p++)
    {
        if (*p < 32 || *p == 127 || *p == '/' || *p == '\\')
            return false;
    }
    return true;
}

bool Database2::ReplaceGroupInGroupOrPathName(bool isGroup, const char* text, const char* group,
                                              const char* newName, char* out, int outSize)
{
    std::string result;
    // The + 1 is for the terminator: 1023 characters just fit the default 1024. The result is
    // complete before anything is copied, so out is unchanged on failure.
    if (out == nullptr || outSize <= 0 || !ReplaceGroup(isGroup, text, group, newName, result) ||
        result.size() + 1 > static_cast<size_t>(outSize))
        return false;
    std::memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

void Database2::PrepareAllTagsMenuItems(void* context, MenuModel* menu, unsigned code,
                                        const char* current, bool addNone, bool addAny,
                                        bool includeName, bool addFile) const
{
    if (menu == nullptr)
        return;
    PMessage message(code);
    message.AddPointer("context", context);
    auto add = [&](const char* label)
    {
        // Each entry starts from a copy of the shared message, so its "name" field holds its own
        // label only.
        PMessage copy(message);
        copy.AddString("name", label);
        auto* entry = new MenuEntry(label, code != 0 ? &copy : nullptr, 0, 4);
        entry->SetMarked(current != nullptr && std::strcmp(current, label) == 0);
        menu->AddItem(entry);
    };
    if (addNone)
    {
        add("None");
        menu->AddSeparatorItem();
    }
    if (addAny)
    {
        add("Any");
        menu->AddSeparatorItem();
    }
    bool groupSeen = false;
    bool fileAdded = false;
    for (int i = 0; i < m_tagNames.CountItems(); i++)
    {
        const char* name = m_tagNames.ItemAt(i);
        if (!includeName && strcasecmp(name, "name") == 0)
            continue;
        // "group" and "group2" share one entry: whichever comes first in the list is shown and the
        // other is passed over.
        if (strcasecmp(name, "group") == 0 || strcasecmp(name, "group2") == 0)
        {
            if (groupSeen)
                continue;
            groupSeen = true;
        }
        // Puts "file" ahead of the first shown name that sorts after it: with "chord" and "key" it
        // lands between them.
        if (addFile && !fileAdded && std::strcmp(name, "file") > 0)
        {
            add("file");
            fileAdded = true;
        }
        add(name);
    }
    if (addFile && !fileAdded)
        add("file");
    // The placeholder also guarantees that ItemAt(0) below has an entry to mark.
    if (menu->CountItems() == 0)
        menu->AddItem(new MenuEntry("<no items found>", nullptr, 0, 4));
    if (menu->FindMarked() == nullptr)
        menu->ItemAt(0)->SetMarked(true);
}

// Walks the group level by level, reusing or creating a submenu for each, and returns the
// innermost one. "A\B" gives the submenu "B" inside "A"; an empty or null group gives menu itself.
MenuModel* PrepareGroupSubmenus(const char* group, MenuModel* menu)
{
    if (group == nullptr || group[0] == 0 || menu == nullptr)
        return menu;
    const char* level = group;
    for (;;)
    {
        const char* end = std::strchr(level, '\\');
        const std::string name =
            end != nullptr ? std::string(level, static_cast<size_t>(end - level)) : level;
        MenuModel* next = nullptr;
        for (int i = 0; i < menu->CountItems(); i++)
        {
            MenuEntry* entry = menu->ItemAt(i);
            // Only entries with a submenu qualify, so a record that has the same name as a group
            // level is not taken for it.
            if (entry->SubMenu() != nullptr && !entry->IsSeparator() && entry->Label() == name.c_str())
            {
                next = entry->SubMenu();
                break;
            }
        }
        if (next == nullptr)
        {
            next = new MenuModel();
            // When the submenu is not accepted it is still owned here and is deleted; the caller
            // then gets the deepest level reached, so its record is still listed.
            if (menu->AddSubMenu(name.c_str(), next) == nullptr)
            {
                delete next;
                return menu;
            }
        }
        menu = next;
        if (end == nullptr)
            return menu;
        level = end + 1;
    }
}

void Database2::BuildMenuOfRecords(MenuModel* menu) const
{
    if (menu == nullptr)
        return;
    menu->RemoveAllItems();
    for (int i = 0; i < m_records.CountItems(); i++)
    {
        Record2* record = m_records.ItemAt(i);
        const char* group = RecordPhysicalOrVirtualGroup(record);
        MenuModel* target = PrepareGroupSubmenus(group, menu);
        // The entry carries the bare record pointer, so the menu must not be used for a record
        // that has since been deleted.
        target->AddItem(new MenuEntry(record->name.String(), DataItem(static_cast<void*>(record))));
    }
}

bool Database2::RecordIsUnderGroup(const Record2* record, const char* group) const
{
    const char* name = RecordPhysicalOrVirtualGroup(record);
    if (record == nullptr || name == nullptr || group == nullptr)
        return false;
    return BeginsWithLevel(name, group, std::strlen(group), '\\');
}

int32_t Database2::RenameGroup(const char* group, const char* newName)
{
    if (!IsValidGroupLevelName(newName))
        return DB_BAD_NAME;
    if (group == nullptr)
        return DB_NO_SUCH_GROUP;
    group_desc* desc = nullptr;
    for (group_desc* candidate : m_groupDescs)
    {
        if (candidate->name == group)
        {
            desc = candidate;
            break;
        }
    }
    if (desc == nullptr)
        return DB_NO_SUCH_GROUP;
    const size_t length = std::strlen(group);

    // Every record under the group, collected before any table entry
    // changes: records share entries, so a walk that rewrites as it goes
    // would miss the later records of an entry already rewritten.
    std::vector<Record2*> matching;
    for (int i = 0; i < m_records.CountItems(); i++)
    {
        Record2* record = m_records.ItemAt(i);
        if (BeginsWithLevel(RecordPhysicalOrVirtualGroup(record), group, length, '\\'))
            matching.push_back(record);
    }
    // A display group without any record under it is reported as missing too.
    if (matching.empty())
        return DB_NO_SUCH_GROUP;

    // The first matching record decides for all of them: position -1 means the folder and the
    // tables are renamed, otherwise each record is regrouped and tagged.
    const bool ownFiles = matching.front()->position == -1;
    std::vector<std::pair<int, std::string>> newPaths;
    if (ownFiles)
    {
        std::string base = m_defaultBasePath.String();
        // Trailing slashes go because the code below adds its own; a lone "/" is kept.
        while (base.size() > 1 && base.back() == '/')
            base.pop_back();
        for (int i = 0; i < m_paths.CountItems(); i++)
        {
            const char* path = m_paths.ItemAt(i);
            std::string rewritten;
            // Only paths strictly below the base folder count: with base "/lib", "/lib/Rock/a.x"
            // is tested as "Rock/a.x", while "/library/a.x" is skipped.
            if (base.empty() || std::strncmp(path, base.c_str(), base.size()) != 0 ||
                path[base.size()] != '/' ||
                !ReplaceGroup(false, path + base.size() + 1, group, newName, rewritten))
                continue;
            newPaths.emplace_back(i, base + "/" + rewritten);
        }
        // The folder moves first: when it cannot, nothing is renamed, so the
        // tables never name files that did not move.
        if (!newPaths.empty())
        {
            const std::string folder = base + "/" + FileForm(group);
            const std::string target = base + "/" + FileForm(RenamedGroup(group, newName));
            // An existing target is refused, so two groups are never merged; renaming a group to
            // its present name fails here for the same reason.
            if (!IsEntryDirectory(folder) || EntryExists(target))
                return DB_RENAME_FAILED;
            if (!RenameWithoutReplacing(folder, target))
                return DB_RENAME_FAILED;
        }
    }

    desc->name = RenamedGroup(group, newName).c_str();
    if (ownFiles)
    {
        for (int i = 0; i < m_groupNames.CountItems(); i++)
        {
            std::string rewritten;
            if (!ReplaceGroup(true, m_groupNames.ItemAt(i), group, newName, rewritten))
                continue;
            // The copy is made before the old entry is freed, so without memory the old text
            // stays. Putting it back at the same index leaves the other entries where they were.
            char* copy = strdup(rewritten.c_str());
            if (copy == nullptr)
                continue;
            std::free(m_groupNames.RemoveItem(i));
            m_groupNames.AddItem(copy, i);
        }
        // The indexes gathered earlier still fit, as each path is replaced in its own place.
        for (auto& [index, path] : newPaths)
        {
            char* copy = strdup(path.c_str());
            if (copy == nullptr)
                continue;
            std::free(m_paths.RemoveItem(index));
            m_paths.AddItem(copy, index);
        }
        return 0;
    }
    // Here the old table entry is left alone and each record is moved to the id of its new name; a
    // negative id leaves the record's old one.
    for (Record2* record : matching)
    {
        std::string rewritten;
        if (ReplaceGroup(true, RecordPhysicalOrVirtualGroup(record), group, newName, rewritten))
        {
            const phgrp_id id = AddPhysicalOrVirtualGroup(rewritten.c_str());
            if (id >= 0)
                record->phgrp = id;
            // A library file keeps a record's group in its group tags (or its
            // folder): the tag carries the new group into the written file.
            if (record->tags == nullptr)
                record->tags = new TagList();
            // "group2" wins over "group" when the file is read again.
            record->tags->AddTag("group2", rewritten.c_str());
        }
        // The changed flag makes a later WriteDatabase write the record's file; nothing is written
        // here.
        record->flags |= kRecordChanged;
    }
    return 0;
}
