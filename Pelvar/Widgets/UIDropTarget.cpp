#include "UIDropTarget.h"
