#pragma once
// Status codes of the record databases and their tag lists. 0 is success.
// The record hooks keep their own small values (-1 stop reading, -2 skip the
// record, -100 no record writer); the codes below are failures of the
// database itself, in a range no other library uses.
#include "UtilityErrors.h"

#include <cstdint>

enum : int32_t
{
    // Results of the record hooks, shared by the readers and writers.
    DB_STOP_READING = -1,
    DB_SKIP_RECORD = -2,
    DB_NO_RECORD_WRITER = -100,

    // The database lock is reserved to another thread (it is being torn down).
    DB_LOCK_RESERVED = static_cast<int32_t>(0x8000D101u),
    // A record or group name that cannot become part of a path: empty, "."
    // or "..", beginning with a dot (never read back) or holding a backslash.
    DB_BAD_NAME = static_cast<int32_t>(0x8000D102u),
    // A built path would leave the database's folder, or there is no folder.
    DB_PATH_OUTSIDE = static_cast<int32_t>(0x8000D103u),
    // A library file could not be written; the old file is unchanged.
    DB_WRITE_FAILED = static_cast<int32_t>(0x8000D104u),
    // A tag text would outgrow the 16-bit offsets of a tag list.
    DB_TAGS_TOO_LONG = static_cast<int32_t>(0x8000D105u),
    // Memory for a record, a table entry or a buffer could not be had.
    DB_NO_MEMORY = static_cast<int32_t>(0x8000D106u),
    // A group's folder could not be renamed on disk; the tables are unchanged.
    DB_RENAME_FAILED = static_cast<int32_t>(0x8000D107u),
    // No display group has the given name.
    DB_NO_SUCH_GROUP = static_cast<int32_t>(0x8000D108u),
};
