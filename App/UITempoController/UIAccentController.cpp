#include "UIAccentController.h"
