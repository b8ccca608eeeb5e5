/*
 * Remembers measured glyph advances in one table for each combination of face, font width and
 * size. Find and Add both go through TableFor, which tries the table used last before it searches
 * the list. Add creates a missing table, Find leaves the list as it is. After Clear, advances are
 * unknown until they are added again.
 */
#include "PGlyphAdvances.h"

#include <bit>

PGlyphAdvances::Table* PGlyphAdvances::TableFor(FT_FaceRec_* face, float fontWidth, float size,
                                                bool add)
{
    // Compared by bits: a NaN size finds its own table instead of adding
    // one per call.
    const uint32_t widthBits = std::bit_cast<uint32_t>(fontWidth);
    const uint32_t sizeBits = std::bit_cast<uint32_t>(size);
    auto matches = [&](const Table* t)
    { return t->face == face && t->fontWidthBits == widthBits && t->sizeBits == sizeBits; };
    if (m_last != nullptr && matches(m_last))
        return m_last;
    for (const std::unique_ptr<Table>& table : m_tables)
    {
        if (matches(table.get()))
        {
            m_last = table.get();
            return m_last;
        }
    }
    if (!add)
        return nullptr;
    auto table = std::make_unique<Table>();
    table->face = face;
    table->fontWidthBits = widthBits;
    table->sizeBits = sizeBits;
    for (int32_t& slot : table->ascii)
        slot = kUnknown;
    // Taken before the move empties the local pointer. The table keeps its address when m_tables
    // grows, since the vector holds pointers, so m_last stays valid.
    m_last = table.get();
    m_tables.push_back(std::move(table));
    return m_last;
}

bool PGlyphAdvances::Find(FT_FaceRec_* face, float fontWidth, float size, int codePoint,
                          int* advance)
{
    const Table* table = TableFor(face, fontWidth, size, false);
    if (table == nullptr)
        return false;
    // The range check keeps negative code points from indexing the array; they live in the map, as
    // in Add.
    if (codePoint >= 0 && codePoint < 128)
    {
        if (table->ascii[codePoint] == kUnknown)
            return false;
        *advance = table->ascii[codePoint];
        return true;
    }
    const auto found = table->others.find(codePoint);
    if (found == table->others.end())
        return false;
    *advance = found->second;
    return true;
}

void PGlyphAdvances::Add(FT_FaceRec_* face, float fontWidth, float size, int codePoint,
                         int advance)
{
    Table* table = TableFor(face, fontWidth, size, true);
    if (codePoint >= 0 && codePoint < 128)
        table->ascii[codePoint] = advance;
    else
        table->others[codePoint] = advance;
}

void PGlyphAdvances::Clear()
{
    m_tables.clear();
    // The next TableFor call would otherwise read a freed table.
    m_last = nullptr;
}
