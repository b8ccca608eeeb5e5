#pragma once
// The font engine's glyph bitmap cache: 8-bit coverage of every glyph drawn,
// keyed by (face, font width, size, code point). Bitmaps are packed into
// 32 KB blocks instead of one allocation each; there is no eviction, all of
// it lives until the engine goes.
//
// Threads: used only under the font engine's lock; GetBitmap's single view
// is shared, so nothing here may run on two threads at once.
#include "PBufferWindow.h"
#include "TArray.h"
#include "TList.h"

#include <cstdint>

struct FT_FaceRec_;

// One cached glyph. Offsets are 16 bits wide: at large sizes a glyph's top
// lies more than 127 pixels below the line's top.
struct glyph_cache_item
{
    int32_t codePoint = 0;
    int16_t advanceX = 0;
    int16_t advanceY = 0;
    int16_t left = 0; // bitmap's offset from the pen
    int16_t top = 0;  // first row below the line's top (ascender - top bearing)
    uint8_t* bitmap = nullptr;
    int16_t width = 0;
    int16_t rows = 0;
};

// The glyphs of one face at one size: direct slots for ASCII (a slot whose
// code point is 0 is empty, so code point 0 is never cached) and an owned
// list for every other code point, in ascending order.
struct glyph_cache_info
{
    glyph_cache_item ascii[128];
    TObjectList<glyph_cache_item*> unicode;

    glyph_cache_info();
    const glyph_cache_item* LookUp(int codePoint) const;
    int CountASCIIGlyphs() const;
    int CountUnicodeGlyphs() const { return unicode.CountItems(); }
};

// One face at one size. Blocks of kBlockSize bytes end in a 16-byte trailer
// whose first 8 bytes link the next block. Bitmaps too big for a block's
// usable space get an allocation of their own, chained the same way from
// largeBlocks.
struct face_cache_item
{
    static constexpr int32_t kBlockSize = 32768;
    static constexpr int32_t kTrailerSize = 16;

    FT_FaceRec_* face = nullptr;
    float fontWidth = 0;
    float size = 0;
    glyph_cache_info* glyphs = nullptr;
    uint8_t* firstBlock = nullptr;
    uint8_t* writePosition = nullptr;
    int32_t blockSize = kBlockSize;
    int32_t bytesLeft = 0;
    uint8_t* largeBlocks = nullptr;
};

class PSmallBitmapCache
{
public:
    PSmallBitmapCache();
    ~PSmallBitmapCache();
    PSmallBitmapCache(const PSmallBitmapCache&) = delete;
    PSmallBitmapCache& operator=(const PSmallBitmapCache&) = delete;

    // The cached glyph as a one-byte-per-pixel view (valid until the next
    // call) with its offsets and advances; null when not cached, outputs
    // untouched.
    PBufferWindow* GetBitmap(FT_FaceRec_* face, float fontWidth, float size, int codePoint,
                             int16_t* left, int16_t* top, int16_t* advanceX, int16_t* advanceY);
    // Stores a copy of a glyph (rows `pitch` bytes apart) and returns the
    // copy's address; null when memory runs out or the size is negative.
    uint8_t* AddBitmap(FT_FaceRec_* face, float fontWidth, float size, int codePoint, int16_t left,
                       int16_t top, int16_t advanceX, int16_t advanceY, const void* pixels,
                       int width, int rows, int pitch);

    // The entry of a face at a size (exact comparison), or null.
    face_cache_item* FindEntry(FT_FaceRec_* face, float fontWidth, float size);
    int CountEntries() const { return m_entries.CountItems(); }
    // Points the view at a cached glyph and returns it.
    PBufferWindow* ViewOf(const glyph_cache_item& glyph);

private:
    face_cache_item* FindOrAddEntry(FT_FaceRec_* face, float fontWidth, float size);
    uint8_t* Reserve(face_cache_item& entry, int32_t bytes);

    TArray<face_cache_item> m_entries;
    PBufferWindow m_view;
};
