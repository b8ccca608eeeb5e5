#pragma once
// Status codes of the UtilityKit. 0 is success; failures are negative.
// Plain look-ups and record readers return -1 instead of one of these.
#include <cstdint>

enum : int32_t
{
    P_OK = 0,
    P_ERROR = -1,
    // A missing argument or a foreign record tag.
    P_BAD_VALUE = static_cast<int32_t>(0x80000006u),
    // File handles: a path that cannot be opened, or a handle that is not open.
    P_FILE_NOT_OPEN = static_cast<int32_t>(0x80006002u),
    // A file operation on a handle that is not a file.
    P_FILE_NOT_A_FILE = static_cast<int32_t>(0x80006004u),
    // A creation inside a handle that is not a folder.
    P_FILE_NOT_A_FOLDER = static_cast<int32_t>(0x80006005u),
};
