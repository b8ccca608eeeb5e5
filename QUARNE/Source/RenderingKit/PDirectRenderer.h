#pragma once
// PDirectRenderer: a small fixed scene (at most 31 pixels, lines,
// rectangles, gradient rectangles, texts, bitmaps and tab shapes) whose
// coordinates hang off a frame rectangle or off other objects through
// 16-bit anchor codes. The owner adds the objects once, sets the frame and
// renders whenever it repaints; a new frame moves every object. The tab bar
// keeps one per tab.
//
// Anchor code: bits 15-14 the edge (00 near, 01 centre, 10 far,
// 11 proportion), bits 13-7 the reference (0 the frame, 1 to 126 the object
// with index value - 1, 127 the object itself), bits 6-0 the proportion in
// percent. 0x4000 is the frame's centre, 0xC000 + 50 the point half way
// across it, 0x0080 the near edge of object 0, 0xBF80 the object's own far
// edge.
//
// Coordinates are computed when an object is added, when the frame or a text
// changes, never on a repaint. Adding and computing allocate nothing beyond
// the text objects and bitmap copies the scene owns; Render allocates
// nothing once the texts are laid out. A renderer is used by the thread
// that draws its window.
#include "PPoint.h"
#include "PRect.h"

#include <cstdint>

class PBufferWindow;
class PFont;
class PText2;

// Kinds of drawing object (7 is not used).
enum : int32_t
{
    kDirectPixel = 0,
    kDirectHLine = 1,
    kDirectVLine = 2,
    kDirectLine = 3,
    kDirectRect = 4,
    kDirectFilledRect = 5,
    kDirectText = 6,
    kDirectShadedRect = 8,
    kDirectRaster = 9,
    kDirectRectWithoutCorners = 10,
    kDirectRectCorners = 11,
    kDirectTab = 12,
};

// One drawing object; all bytes are zero in an unused slot.
struct PDirectRendererObject
{
    int32_t kind;
    uint16_t xAnchor;
    uint16_t yAnchor;
    uint16_t x2Anchor;
    uint16_t y2Anchor;
    float xOffset;
    float yOffset;
    float x2Offset;
    float y2Offset;
    // Computed pixel coordinates.
    float x;
    float y;
    float x2;
    float y2;
    // ARGB, or for a bitmap 1 when the renderer owns its copy. The other
    // colours serve gradients (end), rectangle edges and corners (right /
    // top-right, bottom, left) and tabs (bottom).
    uint32_t colour;
    uint32_t colour2;
    uint32_t colour3;
    uint32_t colour4;
    // Fill mode handed to the primitive.
    int32_t mode;
    // Gradient start (x, y) and end (x, y); for a tab the first offset keeps
    // the tab value, which drawing does not use.
    uint16_t gradientAnchors[4];
    float gradientOffsets[4];
    float gradientPoints[4];
    // The owned PText2 of a text, the PBufferWindow of a bitmap.
    void* object;
};

class PDirectRenderer
{
public:
    // Objects a renderer holds; one slot more exists and stays unused.
    static constexpr int kMaxObjects = 31;
    static constexpr int kSlots = 32;

    explicit PDirectRenderer(PRect frame);
    // Texts and owned bitmaps are copied deeply; bitmaps the source only
    // points at are shared.
    PDirectRenderer(PDirectRenderer const& other);
    PDirectRenderer& operator=(PDirectRenderer const&) = delete;
    virtual ~PDirectRenderer();

    PRect FrameRectangle() const { return m_frame; }
    // Recalculates every object when the frame differs from the current one.
    void SetFrameRectangle(PRect frame);
    int CountObjects() const { return m_count; }
    // The slot, or null outside 0 to 31.
    PDirectRendererObject const* ObjectAt(int index) const;

    // Each add returns the new object's index, or 0 without adding anything
    // when 31 objects are held.
    int AddPixel(float x, uint16_t xa, float y, uint16_t ya, uint32_t colour, int mode);
    // y2 is one below y, on y's anchor.
    int AddHLine(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                 uint32_t colour, int mode);
    // x2 is one right of x, on x's anchor.
    int AddVLine(float x, uint16_t xa, float y, uint16_t ya, float y2, uint16_t y2a,
                 uint32_t colour, int mode);
    int AddLine(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a, float y2,
                uint16_t y2a, uint32_t colour, int mode);
    int AddRect(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a, float y2,
                uint16_t y2a, uint32_t colour, int mode);
    int AddFilledRect(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a, float y2,
                      uint16_t y2a, uint32_t colour, int mode);
    // Edges in the order top, right, bottom, left.
    int AddRectWithoutCorners(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                              float y2, uint16_t y2a, uint32_t colour, uint32_t colour2,
                              uint32_t colour3, uint32_t colour4, int mode);
    // Corners in the order top-left, top-right, bottom-right, bottom-left.
    int AddRectCorners(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a, float y2,
                       uint16_t y2a, uint32_t colour, uint32_t colour2, uint32_t colour3,
                       uint32_t colour4, int mode);
    // A gradient from colour at (gx, gy) to colour2 at (gx2, gy2); the mode
    // is kept but the gradient fill does not take one.
    int AddShadedFilledRect(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a,
                            float y2, uint16_t y2a, uint32_t colour, uint32_t colour2, float gx,
                            uint16_t gxa, float gy, uint16_t gya, float gx2, uint16_t gx2a,
                            float gy2, uint16_t gy2a, int mode);
    int AddTab(float x, uint16_t xa, float y, uint16_t ya, float x2, uint16_t x2a, float y2,
               uint16_t y2a, uint32_t topColour, uint32_t bottomColour, float tabValue, int mode);
    // The renderer owns a new PText2 of the text (null = empty), font
    // (null = the system font) and colour. Allocates.
    int AddText(float x, uint16_t xa, float y, uint16_t ya, uint32_t colour, char const* text,
                PFont* font, int mode);
    // With copy the renderer keeps its own bitmap with a private copy of the
    // pixels (allocates); else the caller keeps the bitmap alive as long as
    // the renderer. A null bitmap draws nothing.
    int AddRaster(float x, uint16_t xa, float y, uint16_t ya, PBufferWindow* bitmap, bool copy,
                  int mode);

    // A negative index changes every text object, else the object at the
    // index when it is a text. SetText recalculates all coordinates;
    // SetFont leaves them until the next recalculation.
    void SetText(char const* text, int index);
    void SetFont(PFont* font, int index);
    // The PText2 or PBufferWindow of the n-th object of the kind (from 0, in
    // index order); null when there is none or the kind holds no pointer.
    void* GetRendererObject(int kind, int n) const;

    // One coordinate of the object at index from an offset and an anchor.
    // Nothing is written for a null out or, with a reference to the object
    // itself, an index outside the slots.
    void CalculateXCoord(int index, float offset, uint16_t anchor, float* out) const;
    void CalculateYCoord(int index, float offset, uint16_t anchor, float* out) const;
    void CalculateCoords();

    // Width and height of the scene laid out in the frame (0, 0, 0, 0);
    // -10000 each without objects. Either pointer may be null.
    void GetPhysicalExtents(float* width, float* height);

    // Draws every object in index order; returns the bitmap's clipping
    // rectangle (the invalid rectangle for a null bitmap).
    PRect Render(PBufferWindow* bitmap);

private:
    // The next free slot with its kind, anchors and offsets set, or null
    // when the renderer is full.
    PDirectRendererObject* NewObject(int32_t kind, float x, uint16_t xa, float y, uint16_t ya,
                                     float x2, uint16_t x2a, float y2, uint16_t y2a,
                                     uint32_t colour, int mode);
    // Index of the object just made by NewObject after its coordinates
    // were computed.
    int Commit();
    void CalculateObject(int index, bool forExtents);
    void Resolve(int index, float offset, uint16_t anchor, bool vertical, float* out) const;
    void RenderObject(PBufferWindow* bitmap, PDirectRendererObject& object);

    int32_t m_count = 0;
    PDirectRendererObject m_objects[kSlots];
    PRect m_frame;
};

// A tab from row y down for trunc(y2 - y) rows: a vertical gradient from
// topColour to bottomColour (alphas not used) with rounded top corners whose
// pixels are replaced, the rest filled in the mode. tabValue is not used.
// Rows outside the clipping rectangle are skipped, so a huge tab costs no
// more than a visible one; coordinates that are not finite draw nothing.
void render_tab(PBufferWindow* bitmap, float x, float y, float x2, float y2, unsigned topColour,
                unsigned bottomColour, float tabValue, int mode);
