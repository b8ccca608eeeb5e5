#include "UIFilePanel.h"
