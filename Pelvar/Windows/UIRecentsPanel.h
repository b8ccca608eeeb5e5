#pragma once
// The recents panel: a modal bubble listing recently opened items (newest
// first) next to an anchor rectangle. The caller owns the list and hands it
// over as a PMessage with the repeated fields "info", "date", "info2",
// "info3" and "path"; chosen and removed items are reported by their path.
// Call with the window's events (its looper or main thread).
#include "PRect.h"
#include "PString.h"
#include "TList.h"

#include <cstdint>
#include <functional>

class Context;
class PMessage;
class UIWindowBase;

// One item while the panel is built.
struct recent_item
{
    int64_t date = 0;
    PString info;
    PString path;
    PString info2;
    PString info3;
};

// qsort comparison of recent_item pointers: the larger date compared as
// unsigned 64-bit numbers first; equal dates compare equal.
int uiwindow_sort_recent_item(const void* a, const void* b);

// The items of the message in panel order: read until the first index
// without "info", sorted newest first, cut to maxItems (none below 1).
// Also fills the process-wide item list (emptied first).
void ReadRecentItems(PMessage* items, int maxItems, TObjectList<recent_item*>* out);

// "Last opened YYYY-MM-DD hh:mm:ss" in local time.
PString RecentItemDateLine(int64_t date);

// The panel itself is UIWindowBase::OpenRecentsPanel (see UIWindowBase.h).
