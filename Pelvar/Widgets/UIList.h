#pragma once
#include "UIElement.h"

class UIListItem;

class UIList : public UIElement
{
public:
    // ==== model, rows, layout and drawing (lista) ====
    // ==== end lista ====

    // ==== selection, expansion and filtering (listb) ====
    // ==== end listb ====

    // ==== mouse, scrolling, drag and drop (listb-mouse) ====
    // ==== end listb-mouse ====

    // ==== what the rows' drawing and mouse handling need (rows) ====
    // ==== end rows ====

protected:
    // ==== model state (lista) ====
    // ==== end lista state ====

    // ==== selection and mouse state (listb) ====
    // ==== end listb state ====
};
