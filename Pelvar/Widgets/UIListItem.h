#pragma once
#include "UIElement.h"

class UIList;

class UIListItem : public UIElement
{
public:
    // ==== row data, accessors, state and filter test (lista) ====
    // ==== end lista ====

    // ==== drawing, mouse-down and drag start (rows) ====
    // ==== end rows ====

protected:
    // ==== row state (lista) ====
    // ==== end lista state ====

    // ==== drawing and drag state (rows) ====
    // ==== end rows state ====
};
