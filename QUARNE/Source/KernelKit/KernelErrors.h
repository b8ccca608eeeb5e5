#pragma once
// Status codes of the KernelKit (threads and locks). 0 is success.
#include "UtilityErrors.h"

enum : int32_t
{
    // An operation on a thread object whose construction failed.
    P_THREAD_FAILED = static_cast<int32_t>(0x80000011u),
    // The thread was killed.
    P_THREAD_KILLED = static_cast<int32_t>(0x80000012u),
};
