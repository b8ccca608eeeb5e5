#include "UIFilePanelWindow.h"
