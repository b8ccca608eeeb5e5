#include "RecentItems.h"
