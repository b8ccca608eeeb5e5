#include "UISignatureController.h"
