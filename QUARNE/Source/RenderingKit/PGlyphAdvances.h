#pragma once

// Advances of measured glyphs, keyed like the glyph cache by face, font
// width, size and code point. Measuring may not fill the glyph cache, and
// asking FreeType again for every measured character made long lists slow
// to fill. Used under the font engine's lock.

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

struct FT_FaceRec_;

class PGlyphAdvances
{
public:
    // True with the advance in *advance when it is known.
    bool Find(FT_FaceRec_* face, float fontWidth, float size, int codePoint, int* advance);
    void Add(FT_FaceRec_* face, float fontWidth, float size, int codePoint, int advance);
    // For when a glyph may come from another face (a new fallback font).
    void Clear();

private:
    static constexpr int32_t kUnknown = INT32_MIN;
    struct Table
    {
        FT_FaceRec_* face = nullptr;
        uint32_t fontWidthBits = 0;
        uint32_t sizeBits = 0;
        int32_t ascii[128];
        std::unordered_map<int, int> others;
    };
    Table* TableFor(FT_FaceRec_* face, float fontWidth, float size, bool add);

    std::vector<std::unique_ptr<Table>> m_tables;
    Table* m_last = nullptr;
};
