#include "MenuModel.h"
