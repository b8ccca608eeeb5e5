#pragma once
// Record2: one record of a content database: its name, its value object, its
// tags, the group and file it belongs to and its flags. Records are created
// with new and owned by their database from AddRecord on; the database's
// concrete class creates and destroys the value object.
#include "PString.h"

#include <cstdint>

class Database2;
class TagList;

// Display group id of the list panel.
using grp_id = int16_t;
// Index into a database's group-name table; -1 = no group.
using phgrp_id = int16_t;
// Index into a database's path table; -1 = no file.
using fil_id = int32_t;

// Record flags. 0x01 and 0x02 belong to the concrete database (an object
// still in stored form); the base class never reads them.
inline constexpr uint8_t kRecordOwnFlag1 = 0x01;
inline constexpr uint8_t kRecordOwnFlag2 = 0x02;
inline constexpr uint8_t kRecordHidden = 0x04;   // left out of the list panel
inline constexpr uint8_t kRecordBuiltIn = 0x08;  // never written to any file
inline constexpr uint8_t kRecordSelected = 0x10; // selected in the list panel
inline constexpr uint8_t kRecordChanged = 0x20;  // to be written

// The largest position a record may have inside a library file; records
// beyond it share it rather than wrap into the own-file mark -1.
inline constexpr int kMaxRecordPosition = 0x7FFF;

class Record2
{
public:
    Record2() = default;
    // Deletes the tags, never the object: whoever deletes a record first
    // calls its database's DeleteRecordObject.
    ~Record2();
    Record2(const Record2&) = delete;
    Record2& operator=(const Record2&) = delete;

    bool IsChanged() const { return (flags & kRecordChanged) != 0; }
    bool IsBuiltIn() const { return (flags & kRecordBuiltIn) != 0; }
    bool IsSelected() const { return (flags & kRecordSelected) != 0; }
    bool IsHidden() const { return (flags & kRecordHidden) != 0; }

    PString name;
    void* object = nullptr;
    Database2* db = nullptr;
    TagList* tags = nullptr;
    grp_id grp = 0;
    phgrp_id phgrp = -1;
    fil_id fil = -1;
    // Index inside its library file in reading order; -1 for a file of its own.
    int16_t position = -1;
    uint8_t flags = 0;
};
