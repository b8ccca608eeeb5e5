/*
 * Keeps copies of glyph bitmaps, grouped in one entry per face, font width and size. AddBitmap
 * finds or creates the entry, has Reserve hand out bytes from its blocks, copies the rows there
 * and files the glyph in the ASCII slots or the sorted list. GetBitmap follows the same path to
 * look a glyph up and points the one shared view at the stored bytes, without copying them. The
 * memory is given back in the destructor, through FreeEntry.
 */
#include "PGlyphCache.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>

namespace
{

// The usable bytes of a block: everything but its trailer.
constexpr int32_t kUsableBytes = face_cache_item::kBlockSize - face_cache_item::kTrailerSize;

// A zeroed block; its trailer (next-block link and 8 spare bytes) starts 0.
uint8_t* NewBlock(size_t bytes)
{
    return static_cast<uint8_t*>(std::calloc(1, bytes));
}

uint8_t*& NextLink(uint8_t* block, size_t blockSize)
{
    // With 32768-byte blocks the link sits at offset 32752, right after the usable bytes.
    return *reinterpret_cast<uint8_t**>(block + blockSize - face_cache_item::kTrailerSize);
}

// Large bitmaps carry their link in a 16-byte header instead of a trailer.
uint8_t*& LargeLink(uint8_t* block)
{
    return *reinterpret_cast<uint8_t**>(block);
}

// Walks both chains until a null link, which the newest small block has from its zeroed trailer
// and the oldest large one from the empty list it was pushed onto.
void FreeEntry(face_cache_item& entry)
{
    for (uint8_t* block = entry.firstBlock; block != nullptr;)
    {
        // The link lies inside the block, so it is read before the block is freed.
        uint8_t* next = NextLink(block, static_cast<size_t>(entry.blockSize));
        std::free(block);
        block = next;
    }
    for (uint8_t* block = entry.largeBlocks; block != nullptr;)
    {
        uint8_t* next = LargeLink(block);
        std::free(block);
        block = next;
    }
    delete entry.glyphs;
    // Leaves no pointer to freed memory in the entry.
    entry = face_cache_item();
}

} // namespace

// The list grows by TList's default step of 128.
glyph_cache_info::glyph_cache_info() = default;

const glyph_cache_item* glyph_cache_info::LookUp(int codePoint) const
{
    if (codePoint >= 0 && codePoint < 128)
        return ascii[codePoint].codePoint > 0 ? &ascii[codePoint] : nullptr;
    // The list is kept in ascending order, so a binary search finds what a
    // linear one would.
    int low = 0;
    int high = unicode.CountItems() - 1;
    // Both bounds are inclusive. An empty list starts with high at -1, so the loop does not run
    // and the result is null.
    while (low <= high)
    {
        const int middle = (low + high) / 2;
        const glyph_cache_item* item = unicode.ItemAtFast(middle);
        if (item->codePoint == codePoint)
            return item;
        if (item->codePoint < codePoint)
            low = middle + 1;
        else
            high = middle - 1;
    }
    return nullptr;
}

int glyph_cache_info::CountASCIIGlyphs() const
{
    int count = 0;
    for (const glyph_cache_item& item : ascii)
    {
        // The same test for a filled slot as in LookUp.
        if (item.codePoint > 0)
            count++;
    }
    return count;
}

PSmallBitmapCache::PSmallBitmapCache() = default;

PSmallBitmapCache::~PSmallBitmapCache()
{
    for (face_cache_item& entry : m_entries)
        FreeEntry(entry);
    // The view never owns what it points at.
    m_view.pixels = nullptr;
    // m_view is destroyed after this body has run, when the blocks it may have pointed into are
    // already freed.
    m_view.ownsPixels = false;
}

face_cache_item* PSmallBitmapCache::FindEntry(FT_FaceRec_* face, float fontWidth, float size)
{
    for (face_cache_item& entry : m_entries)
    {
        if (entry.face == face && entry.fontWidth == fontWidth && entry.size == size)
            return &entry;
    }
    return nullptr;
}

face_cache_item* PSmallBitmapCache::FindOrAddEntry(FT_FaceRec_* face, float fontWidth, float size)
{
    if (face_cache_item* entry = FindEntry(face, fontWidth, size))
        return entry;
    // Allocated before the entry is added, because GetBitmap uses entry->glyphs without a null
    // check: an entry must not exist without its glyph tables.
    auto* glyphs = new (std::nothrow) glyph_cache_info;
    if (glyphs == nullptr)
        return nullptr;
    const int before = m_entries.CountItems();
    face_cache_item* entry = m_entries.AddItemDirect();
    // An unchanged count also means the array did not grow, whatever pointer came back.
    if (entry == nullptr || m_entries.CountItems() == before)
    {
        delete glyphs;
        return nullptr;
    }
    entry->face = face;
    entry->fontWidth = fontWidth;
    entry->size = size;
    entry->glyphs = glyphs;
    return entry;
}

PBufferWindow* PSmallBitmapCache::ViewOf(const glyph_cache_item& glyph)
{
    // Stored rows have no padding, so the glyph's width is also the distance between rows.
    const PRect frame(0, 0, glyph.width, glyph.rows);
    m_view.SetTo(frame, frame, 1, glyph.bitmap);
    return &m_view;
}

PBufferWindow* PSmallBitmapCache::GetBitmap(FT_FaceRec_* face, float fontWidth, float size,
                                            int codePoint, int16_t* left, int16_t* top,
                                            int16_t* advanceX, int16_t* advanceY)
{
    face_cache_item* entry = FindEntry(face, fontWidth, size);
    if (entry == nullptr)
        return nullptr;
    const glyph_cache_item* glyph = entry->glyphs->LookUp(codePoint);
    if (glyph == nullptr)
        return nullptr;
    // Each output pointer may be null when the caller does not need that value.
    if (left != nullptr)
        *left = glyph->left;
    if (top != nullptr)
        *top = glyph->top;
    if (advanceX != nullptr)
        *advanceX = glyph->advanceX;
    if (advanceY != nullptr)
        *advanceY = glyph->advanceY;
    return ViewOf(*glyph);
}

// Hands out space by moving writePosition forward. bytesLeft counts to the end of the block,
// trailer included: after 1000 bytes in a fresh block it is 31768. A request for 0 bytes still
// returns an address, so a blank glyph is not taken for a failed allocation.
uint8_t* PSmallBitmapCache::Reserve(face_cache_item& entry, int32_t bytes)
{
    if (bytes > kUsableBytes)
    {
        // Too big for the packing scheme: an allocation of its own.
        uint8_t* block = NewBlock(static_cast<size_t>(bytes) + face_cache_item::kTrailerSize);
        if (block == nullptr)
            return nullptr;
        // Pushed at the head of the chain. The small block being filled keeps its position and
        // goes on serving later glyphs.
        LargeLink(block) = entry.largeBlocks;
        entry.largeBlocks = block;
        return block + face_cache_item::kTrailerSize;
    }
    // The 16 trailer bytes must stay free. A bitmap of 32752 bytes just fits an empty block, as
    // 32752 + 16 equals 32768; what is left of the old block is not used again.
    if (entry.firstBlock == nullptr || bytes + face_cache_item::kTrailerSize > entry.bytesLeft)
    {
        uint8_t* block = NewBlock(static_cast<size_t>(entry.blockSize));
        if (block == nullptr)
            return nullptr;
        // writePosition + bytesLeft is the end of the current block, so subtracting blockSize
        // gives its start: 1000 + 31768 - 32768 = 0. This has to happen before writePosition moves
        // to the new block, or the old one could not be linked.
        if (entry.firstBlock == nullptr)
            entry.firstBlock = block;
        else
            NextLink(entry.writePosition + entry.bytesLeft - entry.blockSize, entry.blockSize) =
                block;
        entry.writePosition = block;
        entry.bytesLeft = entry.blockSize;
    }
    uint8_t* place = entry.writePosition;
    entry.writePosition += bytes;
    entry.bytesLeft -= bytes;
    return place;
}

uint8_t* PSmallBitmapCache::AddBitmap(FT_FaceRec_* face, float fontWidth, float size, int codePoint,
                                      int16_t left, int16_t top, int16_t advanceX, int16_t advanceY,
                                      const void* pixels, int width, int rows, int pitch)
{
    // Width and rows are stored in 16 bits, hence the upper limit. Null pixels are accepted for a
    // glyph without area, such as a space.
    if (width < 0 || rows < 0 || width > INT16_MAX || rows > INT16_MAX ||
        (pixels == nullptr && width > 0 && rows > 0))
        return nullptr;
    // The entry remains if a later step fails; lookups in it then simply find no glyph.
    face_cache_item* entry = FindOrAddEntry(face, fontWidth, size);
    if (entry == nullptr)
        return nullptr;
    const int64_t needed = static_cast<int64_t>(width) * rows;
    if (needed > INT32_MAX - face_cache_item::kTrailerSize)
        return nullptr;
    auto* item = new (std::nothrow) glyph_cache_item;
    if (item == nullptr)
        return nullptr;
    uint8_t* copy = Reserve(*entry, static_cast<int32_t>(needed));
    if (copy == nullptr)
    {
        delete item;
        return nullptr;
    }
    const auto* source = static_cast<const uint8_t*>(pixels);
    if (needed > 0)
    {
        // Rows without padding can be copied in one go. Otherwise each row is copied alone, which
        // drops the padding.
        if (pitch == width)
        {
            std::memcpy(copy, source, static_cast<size_t>(needed));
        }
        else
        {
            // FreeType's pitch may be wider than the row, or negative for
            // bitmaps stored bottom row first.
            for (int row = 0; row < rows; row++)
                std::memcpy(copy + static_cast<ptrdiff_t>(row) * width,
                            source + static_cast<ptrdiff_t>(row) * pitch,
                            static_cast<size_t>(width));
        }
    }
    item->codePoint = codePoint;
    item->advanceX = advanceX;
    item->advanceY = advanceY;
    item->left = left;
    item->top = top;
    item->bitmap = copy;
    item->width = static_cast<int16_t>(width);
    item->rows = static_cast<int16_t>(rows);
    glyph_cache_info& glyphs = *entry->glyphs;
    if (codePoint >= 0 && codePoint < 128)
    {
        // The slot holds the glyph by value, so the heap item is no longer needed. Adding a code
        // point again replaces the slot, while the earlier bitmap's bytes stay in their block.
        // Code point 0 leaves the slot reading as empty.
        glyphs.ascii[codePoint] = *item;
        delete item;
        return copy;
    }
    // Before the first item with a larger code point, so the list stays sorted.
    int low = 0;
    // Here high is exclusive, and low ends at the insertion index. Adding 400 to 200, 300, 500:
    // middle 1 holds 300, so low becomes 2; middle 2 holds 500, so high becomes 2, and the item
    // goes in at index 2.
    int high = glyphs.unicode.CountItems();
    while (low < high)
    {
        const int middle = (low + high) / 2;
        if (glyphs.unicode.ItemAtFast(middle)->codePoint > codePoint)
            high = middle;
        else
            low = middle + 1;
    }
    const int before = glyphs.unicode.CountItems();
    // On success the list owns the item, so it must not be deleted here.
    glyphs.unicode.AddItem(item, low);
    if (glyphs.unicode.CountItems() == before)
        delete item; // the list could not grow; the copy stays in its block
    return copy;
}
