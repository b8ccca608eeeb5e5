#pragma once
// PInlineObject: something that styled text places inside its lines, such as
// an interface element named in the markup by [ui…] or [uc…]. The text asks
// for its size when it lays out the line and moves it while it draws; the
// object draws itself as part of its window. The element tree implements it
// for its elements. Called on the thread that lays out and renders the text.
#include "PPoint.h"
#include "PRect.h"

class PInlineObject
{
public:
    virtual ~PInlineObject() = default;
    // The object's frame; the text uses its width and height (truncated).
    virtual PRect InlineFrame() const = 0;
    // Moves the object's top-left corner to the point (bitmap coordinates).
    virtual void InlineMoveTo(PPoint topLeft) = 0;
};
