/*
 * Keeps a small list of drawing objects whose corners are given as offsets from anchors, turns
 * them into pixel coordinates and paints them into a 32-bit bitmap. An Add method fills a slot
 * through NewObject and then calls Commit, which counts the object and places it with
 * CalculateObject; that has Resolve turn each anchor into a number. Objects can hang off one
 * another, so the coordinates in one slot may be the input for the next and index order matters. A
 * new frame or text recalculates the whole list, while Render works from the stored coordinates.
 * Texts and copied bitmaps belong to their slots, so copying and destruction must agree on which
 * pointers are owned.
 */
#include "PDirectRenderer.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PGradientFill.h"
#include "PRasterFill.h"
#include "PRasterLines.h"
#include "PText2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Alpha of the four outermost pixels of the tab's top four rows, outer pixel
// first.
constexpr uint8_t kRoundedEdgeAlpha4x4[4][4] = {
    {0, 40, 178, 255},
    {40, 240, 255, 255},
    {176, 255, 255, 255},
    {242, 255, 255, 255},
};

// These three match the top two bits of an anchor code. The fourth value, 3, has no constant and
// is handled by the default branch in Resolve.
constexpr int kEdgeNear = 0;
constexpr int kEdgeCentre = 1;
constexpr int kEdgeFar = 2;
// The largest value the seven reference bits can hold, so it cannot clash with the codes 1 to 126
// that name other objects.
constexpr uint16_t kReferenceSelf = 127;

int AnchorEdge(uint16_t anchor)
{
    // The operand is unsigned and 16 bits wide, so the result is 0 to 3 with no mask needed:
    // 0xBF80 gives 2, the far edge.
    return anchor >> 14;
}

int AnchorReference(uint16_t anchor)
{
    // Dropping the seven percent bits and masking off the edge leaves 0 to 127: 0x0080 gives 1,
    // which Resolve reads as object 0.
    return (anchor >> 7) & 0x7F;
}

// The far edge of the object itself: the other end of the axis has to be
// known first.
bool HangsOffOwnFarEdge(uint16_t anchor)
{
    // The mask ignores the percent bits, which mean nothing for a far edge. What is left must be
    // edge 2 with reference 127; a centre or proportion of the object itself does not match.
    return (anchor & 0xFF80) == 0xBF80;
}

bool IsColourBitmap(PBufferWindow const* bitmap)
{
    // Serves both for the bitmap drawn into and for the source of a copy, so the pointer is tested
    // first and null is simply refused.
    return bitmap != nullptr && bitmap->pixels != nullptr && bitmap->bytesPerPixel == 4;
}

void Fill(PBufferWindow* bitmap, float left, float top, float right, float bottom, int mode,
          uint32_t colour)
{
    p_bufferfill_rectangle(bitmap, PRect(left, top, right, bottom), mode, colour);
}

} // namespace

PDirectRenderer::PDirectRenderer(PRect frame) : m_frame(frame)
{
    // Unused slots have to read as zero, because Resolve may look at a slot beyond the current
    // count and ObjectAt hands such slots out.
    std::memset(static_cast<void*>(m_objects), 0, sizeof(m_objects));
}

PDirectRenderer::PDirectRenderer(PDirectRenderer const& other)
    : m_count(other.m_count), m_frame(other.m_frame)
{
    // Brings over every field, computed coordinates included, so nothing has to be laid out again.
    // It also brings over the source's pointers, and the loop below must replace the owned ones or
    // both renderers would delete the same text or bitmap.
    std::memcpy(static_cast<void*>(m_objects), static_cast<void const*>(other.m_objects),
                sizeof(m_objects));
    for (int i = 0; i < m_count; i++)
    {
        PDirectRendererObject& object = m_objects[i];
        // Nothing to clone; the object keeps its null pointer, which layout and drawing both check
        // for.
        if (object.object == nullptr)
            continue;
        if (object.kind == kDirectText)
        {
            object.object = new PText2(*static_cast<PText2*>(object.object));
        }
        else if (object.kind == kDirectRaster && object.colour != 0)
        {
            // Owned bitmaps are cloned with their pixels; a copy that could not
            // get its pixels stays owned and draws nothing.
            object.object = static_cast<PBufferWindow*>(object.object)->CloneWithImageData();
        }
    }
}

PDirectRenderer::~PDirectRenderer()
{
    for (int i = 0; i < m_count; i++)
    {
        // The ownership test must stay the same as in the copy constructor: a text is always
        // owned, a bitmap only when its colour field is not zero. A bitmap added without a copy is
        // left to the caller.
        PDirectRendererObject& object = m_objects[i];
        if (object.kind == kDirectText)
            delete static_cast<PText2*>(object.object);
        else if (object.kind == kDirectRaster && object.colour != 0)
            delete static_cast<PBufferWindow*>(object.object);
        object.object = nullptr;
    }
}

void PDirectRenderer::SetFrameRectangle(PRect frame)
{
    // Field by field: PRect's equality takes any two invalid rectangles as
    // equal, and the scene would then keep the old coordinates.
    if (frame.left == m_frame.left && frame.top == m_frame.top && frame.right == m_frame.right &&
        frame.bottom == m_frame.bottom)
        return;
    // Has to come before the recalculation, since Resolve reads the frame from this member.
    m_frame = frame;
    CalculateCoords();
}

PDirectRendererObject const* PDirectRenderer::ObjectAt(int index) const
{
    // The limit is the number of slots, not the number of objects, so an index past the last
    // object gives an empty slot rather than null.
    if (index < 0 || index >= kSlots)
        return nullptr;
    return &m_objects[index];
}

PDirectRendererObject* PDirectRenderer::NewObject(int32_t kind, float x, uint16_t xa, float y,
                                                  uint16_t ya, float x2, uint16_t x2a, float y2,
                                                  uint16_t y2a, uint32_t colour, int mode)
{
    // Stops at 31, so slot 31 is never filled. The callers test for null before they allocate a
    // text or a bitmap copy, so a full scene leaks nothing.
    if (m_count >= kMaxObjects)
        return nullptr;
    PDirectRendererObject& object = m_objects[m_count];
    // The fields that have no parameter here, such as the extra colours, the gradient values and
    // the object pointer, start at zero. The count is not raised yet: until Commit runs, the next
    // call would hand out this same slot.
    std::memset(static_cast<void*>(&object), 0, sizeof(object));
    object.kind = kind;
    object.xAnchor = xa;
    object.yAnchor = ya;
    object.x2Anchor = x2a;
    object.y2Anchor = y2a;
    object.xOffset = x;
    object.yOffset = y;
    object.x2Offset = x2;
    object.y2Offset = y2;
    object.colour = colour;
    object.mode = mode;
    return &object;
}

int PDirectRenderer::Commit()
{
    // The new object is placed at once, so a scene drawn before the frame
    // changes (or after it was set to the same frame again) is not empty.
    const int index = m_count++;
    // Reads the slot at once, so gradient anchors, the text and the bitmap must already be stored
    // in it. Anchors to objects with a lower index find finished coordinates.
    CalculateObject(index, false);
    return index;
}

int PDirectRenderer::AddPixel(float x, uint16_t xa, float y, uint16_t ya, uint32_t colour, int mode)
{
    // The second corner is passed as zeros because CalculateObject sets it equal to the first.
    if (NewObject(kDirectPixel, x, xa, y, ya, 0, 0, 0, 0, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddHLine(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                              uint32_t colour, int mode)
{
    // The second y is there for the extents and for objects that hang off this line's far edge.
    // RenderObject draws from y to y + 1 and does not read it.
    if (NewObject(kDirectHLine, x, xa, y, ya, x2, x2a, y + 1, ya, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddVLine(float x, uint16_t xa, float y, uint16_t ya, float y2, uint16_t y2a,
                              uint32_t colour, int mode)
{
    // As with the horizontal line, the second x only serves layout; the drawn width is fixed at
    // one pixel in RenderObject.
    if (NewObject(kDirectVLine, x, xa, y, ya, x + 1, xa, y2, y2a, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddLine(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                             float y2, uint16_t y2a, uint32_t colour, int mode)
{
    if (NewObject(kDirectLine, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddRect(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                             float y2, uint16_t y2a, uint32_t colour, int mode)
{
    if (NewObject(kDirectRect, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddFilledRect(float x, uint16_t xa, float y, uint16_t ya, float x2,
                                   uint16_t x2a, float y2, uint16_t y2a, uint32_t colour, int mode)
{
    if (NewObject(kDirectFilledRect, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode) == nullptr)
        return 0;
    return Commit();
}

int PDirectRenderer::AddRectWithoutCorners(float x, uint16_t xa, float y, uint16_t ya, float x2,
                                           uint16_t x2a, float y2, uint16_t y2a, uint32_t colour,
                                           uint32_t colour2, uint32_t colour3, uint32_t colour4,
                                           int mode)
{
    PDirectRendererObject* object =
        NewObject(kDirectRectWithoutCorners, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode);
    if (object == nullptr)
        return 0;
    object->colour2 = colour2;
    object->colour3 = colour3;
    object->colour4 = colour4;
    return Commit();
}

int PDirectRenderer::AddRectCorners(float x, uint16_t xa, float y, uint16_t ya, float x2,
                                    uint16_t x2a, float y2, uint16_t y2a, uint32_t colour,
                                    uint32_t colour2, uint32_t colour3, uint32_t colour4, int mode)
{
    PDirectRendererObject* object =
        NewObject(kDirectRectCorners, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode);
    if (object == nullptr)
        return 0;
    object->colour2 = colour2;
    object->colour3 = colour3;
    object->colour4 = colour4;
    return Commit();
}

int PDirectRenderer::AddShadedFilledRect(float x, uint16_t xa, float y, uint16_t ya, float x2,
                                         uint16_t x2a, float y2, uint16_t y2a, uint32_t colour,
                                         uint32_t colour2, float gx, uint16_t gxa, float gy,
                                         uint16_t gya, float gx2, uint16_t gx2a, float gy2,
                                         uint16_t gy2a, int mode)
{
    PDirectRendererObject* object =
        NewObject(kDirectShadedRect, x, xa, y, ya, x2, x2a, y2, y2a, colour, mode);
    if (object == nullptr)
        return 0;
    object->colour2 = colour2;
    // All four anchors and offsets, in the order x, y, x2, y2, must be stored before Commit, which
    // resolves them into gradientPoints. They may refer to the rectangle itself, whose corners are
    // computed first.
    object->gradientAnchors[0] = gxa;
    object->gradientAnchors[1] = gya;
    object->gradientAnchors[2] = gx2a;
    object->gradientAnchors[3] = gy2a;
    object->gradientOffsets[0] = gx;
    object->gradientOffsets[1] = gy;
    object->gradientOffsets[2] = gx2;
    object->gradientOffsets[3] = gy2;
    return Commit();
}

int PDirectRenderer::AddTab(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                            float y2, uint16_t y2a, uint32_t topColour, uint32_t bottomColour,
                            float tabValue, int mode)
{
    PDirectRendererObject* object =
        NewObject(kDirectTab, x, xa, y, ya, x2, x2a, y2, y2a, topColour, mode);
    if (object == nullptr)
        return 0;
    object->colour2 = bottomColour;
    // Only borrows the first gradient offset as storage. A tab has no gradient anchors, and
    // CalculateObject resolves gradient values for shaded rectangles alone.
    object->gradientOffsets[0] = tabValue;
    return Commit();
}

int PDirectRenderer::AddText(float x, uint16_t xa, float y, uint16_t ya, uint32_t colour,
                             char const* text, PFont* font, int mode)
{
    PDirectRendererObject* object = NewObject(kDirectText, x, xa, y, ya, 0, 0, 0, 0, colour, mode);
    if (object == nullptr)
        return 0;
    // The second corner was passed as zeros; Commit measures this text and derives the corner from
    // its size, so the text has to exist by then.
    object->object = new PText2(text, font, colour);
    return Commit();
}

int PDirectRenderer::AddRaster(float x, uint16_t xa, float y, uint16_t ya, PBufferWindow* bitmap,
                               bool copy, int mode)
{
    PDirectRendererObject* object = NewObject(kDirectRaster, x, xa, y, ya, 0, 0, 0, 0, 0, mode);
    if (object == nullptr)
        return 0;
    if (copy && bitmap != nullptr)
    {
        object->object = bitmap->CloneWithImageData();
        // A bitmap has no colour of its own, so the field serves as the ownership flag that the
        // destructor and the copy constructor test. It stays 0 for a shared or null bitmap.
        object->colour = 1;
    }
    else
    {
        object->object = bitmap;
    }
    return Commit();
}

void PDirectRenderer::SetText(char const* text, int index)
{
    for (int i = 0; i < m_count; i++)
    {
        PDirectRendererObject& object = m_objects[i];
        if ((index < 0 || i == index) && object.kind == kDirectText && object.object != nullptr)
            static_cast<PText2*>(object.object)->SetText(text);
    }
    // Every object is laid out again, not just the text, because a text of a new width also moves
    // whatever is anchored to its centre, far edge or a proportion of it.
    CalculateCoords();
}

void PDirectRenderer::SetFont(PFont* font, int index)
{
    for (int i = 0; i < m_count; i++)
    {
        PDirectRendererObject& object = m_objects[i];
        if ((index < 0 || i == index) && object.kind == kDirectText && object.object != nullptr)
            static_cast<PText2*>(object.object)->SetFont(font);
    }
}

void* PDirectRenderer::GetRendererObject(int kind, int n) const
{
    // Other kinds never store a pointer, so there is no need to search for them.
    if (kind != kDirectText && kind != kDirectRaster)
        return nullptr;
    for (int i = 0; i < m_count; i++)
    {
        if (m_objects[i].kind != kind)
            continue;
        // n counts down over the matching objects only: with objects text, line, text, an n of 1
        // skips the first text and returns the one at index 2. Ownership stays as it was, so the
        // caller must not delete the result.
        if (n == 0)
            return m_objects[i].object;
        n--;
    }
    return nullptr;
}

void PDirectRenderer::Resolve(int index, float offset, uint16_t anchor, bool vertical,
                              float* out) const
{
    if (out == nullptr)
        return;
    // First finds the two edges of whatever the anchor refers to, on the axis asked for, then
    // picks a point between or on them and adds the offset.
    const int reference = AnchorReference(anchor);
    float nearEdge = 0;
    float farEdge = 0;
    if (reference == 0)
    {
        nearEdge = vertical ? m_frame.top : m_frame.left;
        farEdge = vertical ? m_frame.bottom : m_frame.right;
    }
    else
    {
        // Reference 1 means index 0, hence the subtraction. Other references give 0 to 125, so a
        // negative target can only come from the index passed in by the caller.
        const int target = reference == kReferenceSelf ? index : reference - 1;
        if (target < 0 || target >= kSlots)
        {
            if (reference == kReferenceSelf)
                return;
            // Codes reach object 125 but the scene has 32 slots: anything
            // past them is an empty slot, all zero.
        }
        else
        {
            // Takes the coordinates the target holds at this moment. Objects are computed in index
            // order, so an anchor should point to a lower index to see values of the current pass.
            PDirectRendererObject const& object = m_objects[target];
            nearEdge = vertical ? object.y : object.x;
            farEdge = vertical ? object.y2 : object.x2;
        }
    }
    switch (AnchorEdge(anchor))
    {
    case kEdgeNear:
        *out = nearEdge + offset;
        break;
    // The floor keeps the centre of an odd span on a whole pixel: edges 0 and 25 give 12. The
    // offset is added afterwards, so its fraction is kept.
    case kEdgeCentre:
        *out = std::floor((nearEdge + farEdge) * 0.5f) + offset;
        break;
    case kEdgeFar:
        *out = farEdge + offset;
        break;
    default:
    {
        // In double, so that whole percentages of whole spans land exactly
        // on whole pixels before the floor.
        const double percent = anchor & 0x7F;
        // Multiplying by the percentage before the 0.01 keeps the product whole for whole spans.
        // Edges 10 and 210 at 25 percent give 10 + 5000 * 0.01 = 60. Seven bits reach 127, so a
        // proportion may lie beyond the far edge.
        const double at = static_cast<double>(nearEdge) +
                          (static_cast<double>(farEdge) - nearEdge) * percent * 0.01;
        *out = static_cast<float>(std::floor(at)) + offset;
        break;
    }
    }
}

void PDirectRenderer::CalculateXCoord(int index, float offset, uint16_t anchor, float* out) const
{
    Resolve(index, offset, anchor, false, out);
}

void PDirectRenderer::CalculateYCoord(int index, float offset, uint16_t anchor, float* out) const
{
    Resolve(index, offset, anchor, true, out);
}

void PDirectRenderer::CalculateObject(int index, bool forExtents)
{
    PDirectRendererObject& object = m_objects[index];
    // An x tied to the object's own far edge needs x2 first: with x2 at 300 and an x offset of
    // -20, x becomes 280. In all other cases x goes first, so that x2 can hang off the object's
    // own near edge, as in x2 = x + 50.
    if (HangsOffOwnFarEdge(object.xAnchor))
    {
        CalculateXCoord(index, object.x2Offset, object.x2Anchor, &object.x2);
        CalculateXCoord(index, object.xOffset, object.xAnchor, &object.x);
    }
    else
    {
        CalculateXCoord(index, object.xOffset, object.xAnchor, &object.x);
        CalculateXCoord(index, object.x2Offset, object.x2Anchor, &object.x2);
    }
    if (HangsOffOwnFarEdge(object.yAnchor))
    {
        CalculateYCoord(index, object.y2Offset, object.y2Anchor, &object.y2);
        CalculateYCoord(index, object.yOffset, object.yAnchor, &object.y);
    }
    else
    {
        CalculateYCoord(index, object.yOffset, object.yAnchor, &object.y);
        CalculateYCoord(index, object.y2Offset, object.y2Anchor, &object.y2);
    }

    float width = 0;
    float height = 0;
    bool sized = false;
    switch (object.kind)
    {
    case kDirectPixel:
        // Replaces the value just resolved from the zero anchor. Layout treats a pixel as a point
        // with no size; the one-pixel area is added when drawing.
        object.x2 = object.x;
        object.y2 = object.y;
        break;
    case kDirectText:
        if (object.object != nullptr)
        {
            int w = 0;
            int h = 0;
            static_cast<PText2*>(object.object)->GetTransformedExtents(&w, &h);
            width = static_cast<float>(w);
            height = static_cast<float>(h);
        }
        // Set even without a text, so that the second corner falls on the first instead of keeping
        // the value of the zero anchor.
        sized = true;
        break;
    case kDirectRaster:
        // The extents count a bitmap by its anchored corners only.
        if (!forExtents)
        {
            if (PBufferWindow const* bitmap = static_cast<PBufferWindow const*>(object.object))
            {
                width = bitmap->clip.Width();
                height = bitmap->clip.Height();
            }
            sized = true;
        }
        break;
    case kDirectShadedRect:
        // The rectangle's own corners are complete by now, so a gradient point may use the self
        // reference, for example to end at the rectangle's far edge.
        CalculateXCoord(index, object.gradientOffsets[0], object.gradientAnchors[0],
                        &object.gradientPoints[0]);
        CalculateYCoord(index, object.gradientOffsets[1], object.gradientAnchors[1],
                        &object.gradientPoints[1]);
        CalculateXCoord(index, object.gradientOffsets[2], object.gradientAnchors[2],
                        &object.gradientPoints[2]);
        CalculateYCoord(index, object.gradientOffsets[3], object.gradientAnchors[3],
                        &object.gradientPoints[3]);
        break;
    default:
        break;
    }
    if (sized)
    {
        // A centre anchor has put x in the middle of the reference, so half the size is taken off.
        // In a frame from 0 to 200, a text 51 wide gets x = 100 - 25 = 75 and x2 = 126. For every
        // other edge, x is simply the left side.
        if (AnchorEdge(object.xAnchor) == kEdgeCentre)
            object.x -= std::floor(width * 0.5f);
        if (AnchorEdge(object.yAnchor) == kEdgeCentre)
            object.y -= std::floor(height * 0.5f);
        // Must follow the centring, as the second corner is measured from the shifted first one.
        object.x2 = object.x + width;
        object.y2 = object.y + height;
    }
}

void PDirectRenderer::CalculateCoords()
{
    // Runs from the lowest index up, because later objects may read the coordinates of earlier
    // ones.
    for (int i = 0; i < m_count; i++)
        CalculateObject(i, false);
}

void PDirectRenderer::GetPhysicalExtents(float* width, float* height)
{
    const PRect saved = m_frame;
    // With an empty frame at the origin, everything anchored to the frame collapses to its bare
    // offset. A rectangle with near anchors from x 5 to x2 45 then measures 40, whatever the real
    // frame is.
    m_frame = PRect(0, 0, 0, 0);
    for (int i = 0; i < m_count; i++)
        CalculateObject(i, true);

    // The maximum starts at 0, so a scene lying wholly at negative coordinates is measured up to
    // the origin: -30 to -10 gives a width of 30.
    float maxX = 0;
    float maxY = 0;
    float minX = 10000;
    float minY = 10000;
    // Written as comparisons so that coordinates that are not numbers drop out.
    auto widen = [](float value, float& low, float& high)
    {
        // Both tests run for each value, since the first coordinate usually has to set the upper
        // and the lower bound at once.
        if (value > high)
            high = value;
        if (value < low)
            low = value;
    };
    for (int i = 0; i < m_count; i++)
    {
        PDirectRendererObject const& object = m_objects[i];
        // Both corners go through the full test, because nothing forces x2 to be right of x or y2
        // to be below y.
        widen(object.x, minX, maxX);
        widen(object.x2, minX, maxX);
        widen(object.y, minY, maxY);
        widen(object.y2, minY, maxY);
    }
    if (width != nullptr)
        *width = maxX - minX;
    if (height != nullptr)
        *height = maxY - minY;

    // Recalculated for a zero frame too: the pass above left bitmaps
    // unsized, and Render places them from their sized corners.
    m_frame = saved;
    CalculateCoords();
}

PRect PDirectRenderer::Render(PBufferWindow* bitmap)
{
    if (bitmap == nullptr)
        return PRect();
    // The primitives write 32-bit words; a coverage map or a bitmap without
    // memory gets nothing.
    if (IsColourBitmap(bitmap))
    {
        // Later objects paint over earlier ones, so the order in which they were added is also the
        // stacking order.
        for (int i = 0; i < m_count; i++)
            RenderObject(bitmap, m_objects[i]);
    }
    return bitmap->ClippingRectangle();
}

void PDirectRenderer::RenderObject(PBufferWindow* bitmap, PDirectRendererObject& object)
{
    const float x = object.x;
    const float y = object.y;
    const float x2 = object.x2;
    const float y2 = object.y2;
    const int mode = object.mode;
    const uint32_t colour = object.colour;
    switch (object.kind)
    {
    case kDirectPixel:
        Fill(bitmap, x, y, x + 1, y + 1, mode, colour);
        break;
    case kDirectHLine:
        Fill(bitmap, x, y, x2, y + 1, mode, colour);
        break;
    case kDirectVLine:
        Fill(bitmap, x, y, x + 1, y2, mode, colour);
        break;
    case kDirectLine:
        p_stroke_line(*bitmap, bitmap->ClippingRectangle(), PPoint(x, y), PPoint(x2, y2), mode,
                      colour);
        break;
    case kDirectRect:
        // The second corner is exclusive, so the bottom and right edges sit one pixel inside it. A
        // rectangle 10, 10, 20, 15 fills rows 10 and 14 and columns 10 and 19. Each corner pixel
        // is covered by two of the fills.
        Fill(bitmap, x, y, x2, y + 1, mode, colour);
        Fill(bitmap, x, y2 - 1, x2, y2, mode, colour);
        Fill(bitmap, x, y, x + 1, y2, mode, colour);
        Fill(bitmap, x2 - 1, y, x2, y2, mode, colour);
        break;
    case kDirectFilledRect:
        Fill(bitmap, x, y, x2, y2, mode, colour);
        break;
    case kDirectText:
        if (PText2* text = static_cast<PText2*>(object.object))
        {
            // The slot's colour is applied on each draw and so overrides any colour set directly
            // on the text obtained through GetRendererObject.
            text->SetColor(colour);
            text->Render(bitmap, PPoint(x, y));
        }
        break;
    case kDirectShadedRect:
        p_fill_gradient_rectangle_all_channels(
            *bitmap, PRect(x, y, x2, y2),
            PPoint(object.gradientPoints[0], object.gradientPoints[1]), colour,
            PPoint(object.gradientPoints[2], object.gradientPoints[3]), object.colour2);
        break;
    case kDirectRaster:
    {
        PBufferWindow* source = static_cast<PBufferWindow*>(object.object);
        // The copier reads whole pixels; a coverage map would be read past
        // its end.
        if (IsColourBitmap(source))
            p_copy_image_fast(*bitmap, *source,
                              PRect(x, y, x + source->clip.Width(), y + source->clip.Height()),
                              mode);
        break;
    }
    case kDirectRectWithoutCorners:
        // Each edge stops one pixel short at both ends. For 10, 10, 20, 15 the top covers columns
        // 11 to 18 of row 10, and the right edge covers rows 11 to 13 of column 19.
        Fill(bitmap, x + 1, y, x2 - 1, y + 1, mode, colour);
        Fill(bitmap, x2 - 1, y + 1, x2, y2 - 1, mode, object.colour2);
        Fill(bitmap, x + 1, y2 - 1, x2 - 1, y2, mode, object.colour3);
        Fill(bitmap, x, y + 1, x + 1, y2 - 1, mode, object.colour4);
        break;
    case kDirectRectCorners:
        // Paints just the four pixels that the kind above leaves out. Given the same whole
        // coordinates, the two kinds together close the outline without covering a pixel twice, if
        // it is at least two pixels wide and high.
        Fill(bitmap, x, y, x + 1, y + 1, mode, colour);
        Fill(bitmap, x2 - 1, y, x2, y + 1, mode, object.colour2);
        Fill(bitmap, x2 - 1, y2 - 1, x2, y2, mode, object.colour3);
        Fill(bitmap, x, y2 - 1, x + 1, y2, mode, object.colour4);
        break;
    case kDirectTab:
        render_tab(bitmap, x, y, x2, y2, colour, object.colour2, object.gradientOffsets[0], mode);
        break;
    default:
        break;
    }
}

void render_tab(PBufferWindow* bitmap, float x, float y, float x2, float y2, unsigned topColour,
                unsigned bottomColour, float, int mode)
{
    // This function can also be called directly, without the check in Render, and the corner loops
    // below write four bytes per pixel straight into memory.
    if (!IsColourBitmap(bitmap))
        return;
    // Must precede the conversions to integers further down, which are undefined for infinities
    // and for values that are not numbers.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(x2) || !std::isfinite(y2))
        return;
    // Doubles throughout: y2 - y of two large floats may not fit a float
    // or an int.
    const double span = std::trunc(static_cast<double>(y2) - static_cast<double>(y));
    // Guarantees at least one row, and so a divisor that is not zero when the colour steps are
    // computed.
    if (!(span >= 1))
        return;
    // The limit is applied before the conversion, as a span of huge floats can exceed even 64
    // bits.
    const int64_t rows = span > 2147483647.0 ? int64_t(2147483647) : static_cast<int64_t>(span);

    // Channels in 16.16 fixed point; the division truncates toward zero.
    const int64_t top[3] = {(topColour >> 16) & 0xFF, (topColour >> 8) & 0xFF, topColour & 0xFF};
    const int64_t bottom[3] = {(bottomColour >> 16) & 0xFF, (bottomColour >> 8) & 0xFF,
                               bottomColour & 0xFF};
    int64_t step[3];
    // From 200 to 100 over 40 rows the step is -100 * 65536 / 40 = -163840, that is -2.5 per row.
    // With more than 16711680 rows every step truncates to 0 and the tab keeps its top colour.
    for (int c = 0; c < 3; c++)
        step[c] = (bottom[c] - top[c]) * 65536 / rows;

    // Only the rows that can be seen are visited; each row's colour is
    // computed from its index, which is what stepping row by row gives.
    const PRect clip = bitmap->ClippingRectangle();
    const PRect frame = bitmap->FrameRectangle();
    const double firstRow = std::floor(static_cast<double>(y));
    // Takes the overlap of clip and bitmap, widened outward to whole rows so that a partly visible
    // row is still drawn.
    const double visibleTop = std::floor(std::max(clip.top, frame.top));
    const double visibleBottom = std::ceil(std::min(clip.bottom, frame.bottom));
    if (!(visibleTop < visibleBottom))
        return;
    // Row numbers count from the top of the tab, not of the clip. With y at -5 and the visible
    // area starting at 0, the loop starts at row 5, so the gradient continues correctly and the
    // rounded rows stay out of sight.
    const double start = std::max(0.0, visibleTop - firstRow);
    const double end = std::min(static_cast<double>(rows), visibleBottom - firstRow);
    if (!(start < end))
        return;

    const float left = std::floor(x);
    const float right = std::floor(x2);
    for (int64_t r = static_cast<int64_t>(start); r < static_cast<int64_t>(end); r++)
    {
        const float row = static_cast<float>(firstRow + static_cast<double>(r));
        uint32_t rgb = 0;
        // For the example above, row 10 gives 200 - 25 = 175. As r stays below rows, the sum lies
        // between the two end colours, so it never turns negative or spills into the next channel.
        for (int c = 0; c < 3; c++)
            rgb = (rgb << 8) | static_cast<uint32_t>(((top[c] << 16) + r * step[c]) >> 16);
        const uint32_t opaque = 0xFF000000u | rgb;
        // The alpha table has four rows, and r is the distance from the tab's real top, so a
        // clipped tab does not get rounded corners at the clip's edge.
        if (r < 4)
        {
            // The corner pixels are replaced, alpha and all; the right
            // corner is written after the left one, so it wins where a
            // narrow tab makes them overlap.
            for (int k = 0; k < 4; k++)
            {
                const uint32_t word = (uint32_t(kRoundedEdgeAlpha4x4[r][k]) << 24) | rgb;
                // A point for which no address is returned is skipped, which handles corners that
                // reach outside the bitmap.
                if (void* p = bitmap->PointerForPoint(left + static_cast<float>(k), row))
                    std::memcpy(p, &word, sizeof(word));
            }
            for (int k = 0; k < 4; k++)
            {
                // Reads the table mirrored, so that its first entry lands on the outermost pixel:
                // with x2 at 50, k = 3 writes column 49 with entry 0.
                const uint32_t word = (uint32_t(kRoundedEdgeAlpha4x4[r][3 - k]) << 24) | rgb;
                if (void* p = bitmap->PointerForPoint(right - 4 + static_cast<float>(k), row))
                    std::memcpy(p, &word, sizeof(word));
            }
            // Fills what lies between the corners, so the replaced pixels are not painted over.
            // With x 10 and x2 50 the corners take columns 10 to 13 and 46 to 49, and the fill
            // runs from 14 up to 46.
            Fill(bitmap, std::floor(x + 4), row, std::ceil(x2 - 4), row + 1, mode, opaque);
        }
        else
        {
            // Below the rounded rows the whole width is filled. The left side is rounded down and
            // the right side up, so partly covered columns are painted in full.
            Fill(bitmap, left, row, std::ceil(x2), row + 1, mode, opaque);
        }
    }
}
