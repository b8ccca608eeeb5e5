#include "RowWidgets.h"
