/*
 * Turns requests for a family, style and size into shared PFont objects, and measures and draws
 * UTF-8 text with them through FreeType. GetFont looks in the collection first; on a miss
 * LookUpFaceUnlocked picks a face, with function names such as "system" or "chord" standing for
 * families, and a new PFont is listed. MeasureRun and DrawRun size the font's face, ask
 * ResolveGlyph which face has each character, and reuse cached advances and glyph bitmaps. Faces
 * are shared by fonts of many sizes, so a face must be sized before its metrics or glyphs are
 * read. The engine lock covers faces, functions and caches, while the collection has its own lock.
 * Whoever receives a PFont owns one reference and must release it.
 */
#include "PFontEngine.h"

#include "ImageCopiers.h"
#include "PBufferWindow.h"
#include "PFile.h"
#include "PFont.h"
#include "PGlyphAdvances.h"
#include "PGlyphCache.h"
#include "PText2.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <fnmatch.h>

#include <cmath>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

// The faces assembled into the library (EmbeddedFonts.S).
extern "C"
{
    extern const unsigned char cantivo_font_roboto_regular[];
    extern const uint64_t cantivo_font_roboto_regular_size;
    extern const unsigned char cantivo_font_roboto_italic[];
    extern const uint64_t cantivo_font_roboto_italic_size;
    extern const unsigned char cantivo_font_roboto_bold[];
    extern const uint64_t cantivo_font_roboto_bold_size;
    extern const unsigned char cantivo_font_roboto_bold_italic[];
    extern const uint64_t cantivo_font_roboto_bold_italic_size;
    extern const unsigned char cantivo_font_roboto_medium[];
    extern const uint64_t cantivo_font_roboto_medium_size;
    extern const unsigned char cantivo_font_roboto_medium_italic[];
    extern const uint64_t cantivo_font_roboto_medium_italic_size;
    extern const unsigned char cantivo_font_roboto_light[];
    extern const uint64_t cantivo_font_roboto_light_size;
    extern const unsigned char cantivo_font_roboto_light_italic[];
    extern const uint64_t cantivo_font_roboto_light_italic_size;
    extern const unsigned char cantivo_font_display[];
    extern const uint64_t cantivo_font_display_size;
    extern const unsigned char cantivo_font_symbols[];
    extern const uint64_t cantivo_font_symbols_size;
}

// Atomic so that Default() can read it without the creation mutex once the engine exists.
std::atomic<PFontEngine*> PFontEngine::defaultEngine{nullptr};
// Counts Acquire calls, not users of Default(): an engine made by Default() alone leaves this at
// 0.
std::atomic<int> PFontEngine::pfontengine_reference_count{0};

namespace
{

// One font file linked into the program. The length is kept as an address because its value lives
// in another object file and is no compile-time constant here.
struct EmbeddedFace
{
    const unsigned char* data;
    const uint64_t* size;
    PFontStyle style;
};

// Registration order and the style each face is registered with.
const EmbeddedFace kEmbeddedFaces[] = {
    {cantivo_font_roboto_regular, &cantivo_font_roboto_regular_size, 0},
    {cantivo_font_roboto_italic, &cantivo_font_roboto_italic_size, 0x2},
    {cantivo_font_roboto_bold, &cantivo_font_roboto_bold_size, 0x1},
    {cantivo_font_roboto_bold_italic, &cantivo_font_roboto_bold_italic_size, 0x3},
    {cantivo_font_roboto_medium, &cantivo_font_roboto_medium_size, 0x100},
    {cantivo_font_roboto_medium_italic, &cantivo_font_roboto_medium_italic_size, 0x102},
    {cantivo_font_roboto_light, &cantivo_font_roboto_light_size, 0x200},
    {cantivo_font_roboto_light_italic, &cantivo_font_roboto_light_italic_size, 0x202},
    {cantivo_font_display, &cantivo_font_display_size, 0},
    {cantivo_font_symbols, &cantivo_font_symbols_size, 0},
};

// Guards creation and destruction of the one engine.
std::mutex& EngineCreationMutex()
{
    // A function-local static is built on first use, and by one thread only, so the mutex is ready
    // even for callers that run during static initialisation.
    static std::mutex mutex;
    return mutex;
}

// Bits that only shape a font made from a face.
constexpr PFontStyle kShapingBits = 0x4 | 0x8 | 0x10 | 0x20 | 0x40;
// Weights: black, medium, light, thin.
constexpr PFontStyle kWeightBits = 0x80 | 0x100 | 0x200 | 0x400;
// These repeat the values of kPFontBold and its siblings in PFont.h. Styles pass between fonts and
// engine unchanged, so the two sets have to stay equal.
constexpr PFontStyle kBold = 0x1;
constexpr PFontStyle kItalic = 0x2;
constexpr PFontStyle kCondensed = 0x20;
constexpr PFontStyle kHalfWidth = 0x40;
constexpr PFontStyle kNoAntiAliasing = 0x10;
constexpr PFontStyle kBlack = 0x80;
constexpr PFontStyle kMedium = 0x100;
constexpr PFontStyle kLight = 0x200;
constexpr PFontStyle kThin = 0x400;

// FreeType is never asked for more than this many pixels: bigger requests
// are drawn at this size, which keeps one glyph's bitmap near a megabyte.
constexpr float kMaxPixelSize = 1000.0f;
// The fitting searches grow no further than this.
constexpr int kMaxFittingSize = 1000;

// The code point of U+266D (music flat sign), drawn at normal width.
constexpr int kFlatSign = 0x266D;
constexpr int kReplacementCharacter = 0xFFFD;

struct AliasSize
{
    const char* name;
    int size;
};

// GetFont multiplies these sizes by the interface scale. The steps are not continuous: "system+9"
// is missing, so that name is no alias and gets looked up as a family.
const AliasSize kSizeAliases[] = {
    {"system-6", 6},   {"system-5", 7},   {"system-4", 8},   {"system-3", 9},   {"system-2", 10},
    {"system-1", 11},  {"system+0", 12},  {"system+1", 13},  {"system+2", 14},  {"system+3", 15},
    {"system+4", 16},  {"system+5", 17},  {"system+6", 18},  {"system+7", 19},  {"system+8", 20},
    {"system+10", 22}, {"system+12", 24}, {"system+16", 28}, {"system+20", 32}, {"system+24", 36},
    {"system+36", 48},
};

// Takes 64 bits so that scale * (delta + base) is computed in full before it is limited to
// ±100000. Computed in 32 bits, the product could overflow before the clamp saw it.
int32_t ClampDelta(int64_t value)
{
    constexpr int64_t kLimit = 100000;
    return static_cast<int32_t>(value < -kLimit ? -kLimit : (value > kLimit ? kLimit : value));
}

// Code points outside Unicode come only from malformed text; they share the
// replacement character's glyph instead of each filling the cache.
int GlyphCodePoint(int codePoint)
{
    // A tab is measured and drawn as one space; there are no tab stops at this level.
    if (codePoint == 9)
        return 32;
    if (codePoint < 0 || codePoint > 0x10FFFF)
        return kReplacementCharacter;
    return codePoint;
}

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would usually turn it
// into a negative offset or advance.
int16_t ClampToInt16(long value)
{
    return static_cast<int16_t>(value < INT16_MIN ? INT16_MIN
                                                  : (value > INT16_MAX ? INT16_MAX : value));
}

} // namespace

// ---- Lifetime ----

void PFontEngine::Acquire()
{
    // fetch_add returns the count before the addition, so the call that goes from 0 to 1 is the
    // one that makes the engine.
    if (pfontengine_reference_count.fetch_add(1) == 0)
        Default();
}

void PFontEngine::Release()
{
    // Never below zero: an unmatched Release is ignored.
    int count = pfontengine_reference_count.load();
    // A failed exchange reloads count, so the zero test is repeated on the fresh value before the
    // next try. A plain fetch_sub could not refuse to go below zero.
    do
    {
        if (count <= 0)
            return;
    } while (!pfontengine_reference_count.compare_exchange_weak(count, count - 1));
    // count still holds the value before the subtraction: 1 means that this call brought it to 0.
    if (count != 1)
        return;
    std::lock_guard<std::mutex> guard(EngineCreationMutex());
    if (pfontengine_reference_count.load() != 0)
        return; // acquired again meanwhile
    PFontEngine* engine = defaultEngine.load();
    // The pointer is cleared after the delete, not before. The destructor releases the held fonts,
    // and PFont::Release finds the engine through DefaultIfExists to take a dying font off the
    // list.
    delete engine;
    defaultEngine.store(nullptr);
}

PFontEngine* PFontEngine::Default()
{
    if (PFontEngine* engine = defaultEngine.load())
        return engine;
    std::lock_guard<std::mutex> guard(EngineCreationMutex());
    // Looked up again under the mutex: another thread may have made the engine after the first
    // look, and a second one would be leaked.
    PFontEngine* engine = defaultEngine.load();
    if (engine == nullptr)
    {
        engine = new PFontEngine();
        defaultEngine.store(engine);
    }
    return engine;
}

PFontEngine::PFontEngine()
{
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0)
        return; // no library: fonts can be made but nothing measures or draws
    m_library = library;
    // Both caches exist only once FreeType has started. MeasureRun and DrawRun use them without a
    // null test and depend on GetTextExtents and RenderTextUsingFont checking m_library first.
    m_glyphCache = new PSmallBitmapCache();
    m_advances = new PGlyphAdvances();
    m_fallbackFontPath = "";
}

// Tears down from users to owners: held fonts, then faces, then the library. FT_Done_FreeType
// destroys the faces still open in it, so an FT_Done_Face after it would touch freed memory.
PFontEngine::~PFontEngine()
{
    // Holds the addresses of the members, so the loop can clear each one as well as release its
    // font.
    PFont** held[] = {&m_systemFont,       &m_systemBoldFont,  &m_systemMediumFont,
                      &m_systemHeaderFont, &m_systemTitleFont, &m_systemSmallInfoFont};
    for (PFont** font : held)
    {
        if (*font != nullptr)
            (*font)->Release();
        *font = nullptr;
    }
    for (int i = 0; i < m_faces.CountItems(); i++)
    {
        FaceInfo* info = m_faces.ItemAtFast(i);
        if (info->face != nullptr)
            FT_Done_Face(info->face);
        delete info;
    }
    m_faces.MakeEmpty();
    for (int i = 0; i < m_functions.CountItems(); i++)
        delete m_functions.ItemAtFast(i);
    m_functions.MakeEmpty();
    if (m_symbolsFace != nullptr)
        FT_Done_Face(m_symbolsFace);
    if (m_fallbackFace != nullptr)
        FT_Done_Face(m_fallbackFace);
    delete m_glyphCache;
    delete m_advances;
    if (m_library != nullptr)
        FT_Done_FreeType(m_library);
}

const unsigned char* PFontEngine::EmbeddedFaceData(int index, long* size)
{
    // kSymbolsFaceIndex is itself a valid index. Anything outside the range answers null with a
    // size of 0.
    if (index < 0 || index > kSymbolsFaceIndex)
    {
        if (size != nullptr)
            *size = 0;
        return nullptr;
    }
    if (size != nullptr)
        *size = static_cast<long>(*kEmbeddedFaces[index].size);
    return kEmbeddedFaces[index].data;
}

// ---- Units and sizes ----

float PFontEngine::Unit(float x)
{
    PFontEngine* engine = DefaultIfExists();
    const int unit = kBaseUnit + (engine != nullptr ? engine->m_effectiveSizeDelta : 0);
    if (x == 1.0f)
        return static_cast<float>(unit);
    // Rounds to the nearest whole number, halves upwards: with a unit of 15, x = 0.5 gives 7.5 +
    // 0.5, which floors to 8.
    return std::floor(static_cast<float>(unit) * x + 0.5f);
}

float PFontEngine::UnitMultiplier()
{
    PFontEngine* engine = DefaultIfExists();
    if (engine == nullptr)
        return 1.0f;
    // The cast makes this a division of floats; between integers the fraction would be lost.
    return static_cast<float>(kBaseUnit + engine->m_effectiveSizeDelta) / kBaseUnit;
}

// Each argument has a range that means "leave as it is": a delta below -99, and a scale of 0 or
// less.
void PFontEngine::SetSystemFontDeltaSize(int delta, int scale)
{
    if (delta >= -99)
    {
        m_requestedSizeDelta = ClampDelta(delta);
        m_effectiveSizeDelta = m_requestedSizeDelta;
    }
    if (scale > 0)
        m_retinaScale = scale;
    // Chosen so that base + effective equals scale * (base + requested). For a base of 12, delta 2
    // and scale 2 this gives 2 * 14 - 12 = 16, and 12 + 16 is twice 14.
    if (m_retinaScale > 1)
        m_effectiveSizeDelta = ClampDelta(
            int64_t(m_retinaScale) * (int64_t(m_requestedSizeDelta) + kBaseUnit) - kBaseUnit);
}

void PFontEngine::SetRetinaScale(int scale)
{
    // A scale below 1 has no meaning; it would zero every size alias.
    m_retinaScale = scale < 1 ? 1 : scale;
    // Goes back to the unscaled delta first. At scale 1 that is the result, so a change from 2 to
    // 1 does not keep the doubled value; from 2 upwards the next step replaces it.
    if (m_requestedSizeDelta >= -99)
        m_effectiveSizeDelta = m_requestedSizeDelta;
    if (m_retinaScale >= 2)
        m_effectiveSizeDelta = ClampDelta(
            int64_t(m_retinaScale) * (int64_t(m_requestedSizeDelta) + kBaseUnit) - kBaseUnit);
}

void PFontEngine::SetDefaultFontSize(int screenWidth)
{
    if (m_retinaScale != 1)
        return;
    int delta = 0;
    // Both limits are exclusive: a width of 3500 gets 3, and one of 2400 or less leaves the deltas
    // untouched.
    if (screenWidth > 3500)
        delta = 6;
    else if (screenWidth > 2400)
        delta = 3;
    else
        return;
    m_requestedSizeDelta = delta;
    m_effectiveSizeDelta = delta;
}

void PFontEngine::ResetAndClearCaches(int scale, int delta)
{
    if (m_engineLock.IsReservedToOtherThread())
        return;
    AutoLock lock(&m_engineLock);
    // A scale of 0 or less keeps the current one; passed on unchanged it
    // would rescale every font to size 0.
    if (scale < 1)
        scale = m_retinaScale;
    // With the scale unchanged and a delta below -99 there is nothing to apply, so sizes and
    // cached metrics stay as they are.
    if ((delta >= -99 || scale != m_retinaScale) && !m_collectionLock.IsReservedToOtherThread())
    {
        AutoLock collection(&m_collectionLock);
        // Has to come before SetSystemFontDeltaSize, while m_retinaScale is still the old scale.
        // Going from 1 to 2 turns size 14 into 28; afterwards both scales would be equal and that
        // factor would be lost.
        for (int i = 0; i < m_fonts.CountItems(); i++)
            m_fonts.ItemAtFast(i)->ClearCachedValues(m_retinaScale, scale, delta);
    }
    SetSystemFontDeltaSize(delta, scale);
    // Zero marks the height as unknown, and GetStandardButtonHeight measures again when it finds
    // it.
    m_standardButtonHeight = 0;
    m_buttonTextOffset = 0;
    m_systemFontStamp = 0;
    m_systemBoldFontStamp = 0;
    m_systemMediumFontStamp = 0;
    m_systemHeaderFontStamp = 0;
    m_systemTitleFontStamp = 0;
    m_systemSmallInfoFontStamp = 0;
}

// ---- Faces and functions ----

FaceInfo* PFontEngine::RegisterFace(FT_FaceRec_* face, PFontStyle style, const PString& path)
{
    // Takes over the face: whenever null is returned the face has already been closed here, so a
    // caller must not close it again.
    auto* info = new (std::nothrow) FaceInfo;
    if (info == nullptr)
    {
        FT_Done_Face(face);
        return nullptr;
    }
    // FreeType leaves both names null when the font file has none.
    info->family = face->family_name != nullptr ? face->family_name : "";
    info->styleName = face->style_name != nullptr ? face->style_name : "";
    info->style = style;
    info->face = face;
    info->path = path;
    // Comparing the counts shows whether the list really took the record. If it did not, nobody
    // else would own the record and the face, so both are given up here.
    const int before = m_faces.CountItems();
    m_faces.AddItem(info);
    if (m_faces.CountItems() == before)
    {
        FT_Done_Face(face);
        delete info;
        return nullptr;
    }
    return info;
}

void PFontEngine::LoadAvailableFonts(const PString&)
{
    AutoLock lock(&m_engineLock);
    if (!lock.IsLocked() || m_facesRegistered || m_library == nullptr)
        return;
    for (int i = 0; i < kBuiltInFaceCount; i++)
    {
        const EmbeddedFace& embedded = kEmbeddedFaces[i];
        FT_Face face = nullptr;
        // FreeType reads from this memory for as long as the face is open and makes no copy. The
        // embedded arrays last as long as the program, so that holds.
        if (FT_New_Memory_Face(m_library, embedded.data, static_cast<FT_Long>(*embedded.size), 0,
                               &face) != 0)
            continue;
        // When nothing was registered earlier and the regular face loads, it becomes item 0, which
        // LookUpFaceUnlocked returns when all else fails.
        FaceInfo* info = RegisterFace(face, embedded.style, PString());
        if (i == 0 && info != nullptr)
            OpenFallbackFace();
    }
    // Set even when some faces failed to load, so a later call does not try them again or register
    // the good ones twice.
    m_facesRegistered = true;
}

FaceInfo* PFontEngine::LoadSingleFont(const PString& path)
{
    AutoLock lock(&m_engineLock);
    if (!lock.IsLocked() || m_library == nullptr || path.Length() == 0)
        return nullptr;
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, path.String(), 0, &face) != 0)
        return nullptr;
    // The style comes from two sources, FreeType's flags and words in the style name, because the
    // flags know nothing of weights other than bold. "Medium Italic" ends as 0x100 | 0x2 = 0x102,
    // the same bits as the embedded medium italic face.
    PFontStyle style = 0;
    if (face->style_flags & FT_STYLE_FLAG_BOLD)
        style |= kBold;
    if (face->style_flags & FT_STYLE_FLAG_ITALIC)
        style |= kItalic;
    struct Word
    {
        const char* upper;
        const char* lower;
        PFontStyle bit;
    };
    static const Word kWords[] = {{"Black", "black", kBlack},    {"Bold", "bold", kBold},
                                  {"Medium", "medium", kMedium}, {"Light", "light", kLight},
                                  {"Thin", "thin", kThin},       {"Italic", "italic", kItalic},
                                  {"Obliq", "obliq", kItalic}};
    const char* styleName = face->style_name != nullptr ? face->style_name : "";
    for (const Word& word : kWords)
    {
        // Matches parts of words, so "SemiBold" counts as bold and "ExtraLight" as light. Only the
        // two listed spellings are tried; "BOLD" in capitals sets nothing by itself.
        if (std::strstr(styleName, word.upper) != nullptr ||
            std::strstr(styleName, word.lower) != nullptr)
            style |= word.bit;
    }
    return RegisterFace(face, style, path);
}

FaceInfo* PFontEngine::LoadFontsFromFolder(const PString& folder, const PString& pattern)
{
    AutoLock lock(&m_engineLock);
    if (!lock.IsLocked() || m_library == nullptr || folder.Length() == 0)
        return nullptr;
    PFile directory(folder, 0);
    if (directory.InitCheck() != 0)
        return nullptr;
    std::vector<PString> paths;
    char name[PFile::kMaxListedName];
    bool isFolder = false;
    // The pattern is matched here, in process; it never reaches a shell.
    for (int32_t ret = directory.FindFirst(name, nullptr, &isFolder); ret == 0;
         ret = directory.FindNext(name, &isFolder))
    {
        // Folders and names that begin with a dot are passed over before the pattern is tried, so
        // even "*" does not pick them up.
        if (isFolder || name[0] == '.' || fnmatch(pattern.String(), name, 0) != 0)
            continue;
        PString path(folder);
        if (path.LastChar() != '/')
            path += "/";
        path += name;
        paths.push_back(path);
    }
    FaceInfo* first = nullptr;
    for (const PString& path : paths)
    {
        // A file registered before is not opened again, so assigning the same
        // wildcard over and over does not pile up faces.
        FaceInfo* info = nullptr;
        for (int i = 0; i < m_faces.CountItems() && info == nullptr; i++)
        {
            if (m_faces.ItemAtFast(i)->path == path)
                info = m_faces.ItemAtFast(i);
        }
        if (info == nullptr)
            info = LoadSingleFont(path);
        // The answer is the first face that could be used, in the order of the listing. Files that
        // do not open as fonts are passed over, and the remaining files are still loaded.
        if (first == nullptr)
            first = info;
    }
    return first;
}

// Records are separate heap objects listed by pointer, so a record returned here stays where it is
// when more functions are added.
FontByFunction* PFontEngine::FindFunction(const char* function) const
{
    if (function == nullptr)
        return nullptr;
    for (int i = 0; i < m_functions.CountItems(); i++)
    {
        FontByFunction* record = m_functions.ItemAtFast(i);
        if (record->function == function)
            return record;
    }
    return nullptr;
}

// Ties a function name to a family, either named directly or taken from a font file that is loaded
// when needed. A second call for the same function overwrites its record.
void PFontEngine::AssignFontForFunction(const char* function, const PString& font)
{
    AutoLock lock(&m_engineLock);
    if (!lock.IsLocked() || function == nullptr)
        return;
    // A name that passes one of these tests is handled as a file or a wildcard pattern; anything
    // else is taken as a family name without checking that such a family exists.
    const bool isFile = font / '/' || font / '*' || font >> ".ttf" || font >> ".TTF" ||
                        font >> ".otf" || font >> ".OTF";
    FontByFunction* record = FindFunction(function);
    if (record == nullptr)
    {
        record = new (std::nothrow) FontByFunction;
        if (record == nullptr)
            return;
        record->function = function;
        const int before = m_functions.CountItems();
        m_functions.AddItem(record);
        if (m_functions.CountItems() == before)
        {
            delete record;
            return;
        }
    }
    if (!isFile)
    {
        record->family = font;
        record->path = "";
        return;
    }
    record->path = font;
    record->family = "";
    const PString fileName = font.Filename();
    // Compares file names without their folders, so a registered /a/X.ttf also serves a request
    // for /b/X.ttf and nothing is loaded.
    for (int i = 0; i < m_faces.CountItems(); i++)
    {
        FaceInfo* info = m_faces.ItemAtFast(i);
        if (info->path.Length() > 0 && info->path.Filename() == fileName)
        {
            record->family = info->family;
            return;
        }
    }
    if (FaceInfo* loaded = LoadFontsFromFolder(font.Path(), fileName))
    {
        record->family = loaded->family;
        return;
    }
    // Copies the family that "system" has at this moment; a later change of "system" does not
    // reach this record.
    if (FontByFunction* system = FindFunction("system"))
        record->family = system->family;
}

void PFontEngine::SetFallbackFont(const char* path)
{
    AutoLock lock(&m_engineLock);
    if (!lock.IsLocked())
        return;
    // Null is the same as the empty path, which closes the present fallback and opens none.
    const PString text(path != nullptr ? path : "");
    // An unchanged path returns early even if it failed to open before, so repeating the call is
    // no way to retry.
    if (text == m_fallbackFontPath)
        return;
    m_fallbackFontPath = text;
    OpenFallbackFace();
}

void PFontEngine::OpenFallbackFace()
{
    if (m_fallbackFace != nullptr)
    {
        // The size record is keyed by the face's address, which FreeType may give to the next face
        // it opens. With a stale record SizeFace would believe the new face was already sized.
        ForgetFaceSize(m_fallbackFace);
        FT_Done_Face(m_fallbackFace);
    }
    m_fallbackFace = nullptr;
    // Glyphs that came from the old fallback face measure anew.
    if (m_advances != nullptr)
        m_advances->Clear();
    if (m_library == nullptr || m_fallbackFontPath.Length() == 0)
        return;
    FT_Face face = nullptr;
    if (FT_New_Face(m_library, m_fallbackFontPath.String(), 0, &face) == 0)
        m_fallbackFace = face;
}

FT_FaceRec_* PFontEngine::SymbolsFace()
{
    // The flag records the attempt, not its success. Without it a face that cannot be opened would
    // be tried again for each character the font lacks.
    if (m_symbolsFace == nullptr && !m_symbolsFaceTried && m_library != nullptr)
    {
        m_symbolsFaceTried = true;
        const EmbeddedFace& embedded = kEmbeddedFaces[kSymbolsFaceIndex];
        FT_Face face = nullptr;
        if (FT_New_Memory_Face(m_library, embedded.data, static_cast<FT_Long>(*embedded.size), 0,
                               &face) == 0)
            m_symbolsFace = face;
    }
    return m_symbolsFace;
}

FaceInfo* PFontEngine::FindFace(const PString& family, PFontStyle style) const
{
    for (int i = 0; i < m_faces.CountItems(); i++)
    {
        FaceInfo* info = m_faces.ItemAtFast(i);
        // The style must match exactly, not as a subset: asking for 0x1 does not find a bold
        // italic face registered as 0x3. The looser matches are made by LookUpFaceUnlocked.
        if (info->style == style && info->family == family)
            return info;
    }
    return nullptr;
}

FaceInfo* PFontEngine::LookUpFace(const char* family, PFontStyle style)
{
    AutoLock lock(&m_engineLock);
    return LookUpFaceUnlocked(family, style, 0);
}

// Finds the nearest face by trying ever plainer styles within the family, then the family of
// "system", then the first face registered. The embedded faces all have exact style values, so
// each step is another FindFace call with fewer or other bits.
FaceInfo* PFontEngine::LookUpFaceUnlocked(const char* family, PFontStyle style, int depth)
{
    PString name(family != nullptr ? family : "");
    // A function name is replaced once by its family; the result is not looked up as a function
    // again.
    if (FontByFunction* function = FindFunction(name.String()))
        name = function->family;
    FaceInfo* found = FindFace(name, style);
    if (found != nullptr)
        return found;
    // Underline, condensed, half width and no anti-aliasing are not properties of a face.
    // Condensed bold, 0x21, is therefore looked up as 0x1.
    PFontStyle s = style & ~kShapingBits;
    if ((found = FindFace(name, s)))
        return found;
    bool toStep6 = false;
    if (style & kBlack)
    {
        // Black falls back to bold, italic kept.
        s = (s & ~(kBold | 0x7FC)) | kBold;
        if ((found = FindFace(name, s)))
            return found;
        toStep6 = true;
    }
    else if (s & kBold)
    {
        toStep6 = true;
    }
    else if (s & kThin)
    {
        // Thin falls back to light.
        s = (s & ~(kBold | kWeightBits)) | kLight;
        if ((found = FindFace(name, s)))
            return found;
    }
    if (toStep6)
    {
        // Takes the weight away and keeps italic. Black italic, 0x82, was tried as 0x82 and as
        // bold italic 0x3, and is now tried as 0x2.
        s &= ~(kBold | kWeightBits);
        if ((found = FindFace(name, s)))
            return found;
    }
    // Thin also arrives here, since it was turned into light above: 0x402 is tried as 0x202 and
    // then as plain italic 0x2.
    if (s & kLight)
    {
        s &= ~(kBold | kWeightBits);
        if ((found = FindFace(name, s)))
            return found;
    }
    if (s & kMedium)
    {
        s &= ~(kBold | kWeightBits);
        if ((found = FindFace(name, s)))
            return found;
    }
    if ((found = FindFace(name, s & ~(kBold | kItalic))))
        return found;
    if ((found = FindFace(name, 0)))
        return found;
    // No plain face either, so the first face registered for the family is better than changing to
    // another family.
    for (int i = 0; i < m_faces.CountItems(); i++)
    {
        if (m_faces.ItemAtFast(i)->family == name)
            return m_faces.ItemAtFast(i);
    }
    FontByFunction* system = FindFunction("system");
    // Stops when the family just searched is already the one of "system". The nested call has
    // exactly that family, so it does not nest any deeper.
    if (system != nullptr && system->family != name && depth < 2)
    {
        found = LookUpFaceUnlocked("system", style, depth + 1);
        if (found == nullptr)
            found = LookUpFaceUnlocked("system", 0, depth + 1);
        if (found != nullptr)
            return found;
    }
    return m_faces.ItemAt(0);
}

// Compares addresses. The symbols and fallback faces are kept outside this list and therefore
// answer null.
FaceInfo* PFontEngine::LookUpFace(FT_FaceRec_* face)
{
    AutoLock lock(&m_engineLock);
    for (int i = 0; i < m_faces.CountItems(); i++)
    {
        if (m_faces.ItemAtFast(i)->face == face)
            return m_faces.ItemAtFast(i);
    }
    return nullptr;
}

const char* PFontEngine::GetChordFontName()
{
    AutoLock lock(&m_engineLock);
    if (FontByFunction* chord = FindFunction("chord"))
        return chord->family.String();
    if (FontByFunction* system = FindFunction("system"))
        return system->family.String();
    return nullptr;
}

// ---- Fonts ----

PFont* PFontEngine::GetFont(const char* family, PFontStyle style, float size, int rotation)
{
    // Goes on unguarded while the lock is reserved to another thread: it
    // touches neither FreeType nor the glyph cache.
    AutoLock lock(&m_engineLock);
    // On a hit and on a miss alike the caller receives one reference to release: TryAcquire adds
    // it to a listed font, and a new font starts with a count of 1.
    const char* requested = family != nullptr ? family : "system";
    // A size that is not a number would never match in the collection nor
    // size a face; it means the default size.
    if (!std::isfinite(size))
        size = 0;
    // Zero asks for the current interface size. Negative sizes pass through unchanged;
    // ApplyFaceSize reads them as a height in pixels.
    if (size == 0)
        size = static_cast<float>(kBaseUnit + m_effectiveSizeDelta);
    const char* resolved = requested;
    // Two styles are kept apart. faceStyle selects the face and the width, while fontStyle is
    // stored in the font and compared in the collection. "systembold" changes only the first, and
    // its name still tells the font from a plain one.
    PFontStyle faceStyle = style;
    PFontStyle fontStyle = style;
    // Plain "system" skips this block, as it is already a function name. Only longer names that
    // begin with it are taken apart.
    if (std::strncmp(requested, "system", 6) == 0 && requested[6] != 0)
    {
        const char* rest = requested + 6;
        bool matched = true;
        if (std::strcmp(rest, "cond") == 0)
            faceStyle |= kCondensed;
        else if (std::strcmp(rest, "nonaa") == 0)
        {
            faceStyle |= kNoAntiAliasing;
            fontStyle |= kNoAntiAliasing;
        }
        else if (std::strcmp(rest, "bold") == 0)
            faceStyle |= kBold;
        else if (std::strcmp(rest, "medium") == 0)
            faceStyle |= kMedium;
        else if (std::strcmp(rest, "fixed") == 0)
        {
        }
        else
        {
            matched = false;
            for (const AliasSize& alias : kSizeAliases)
            {
                if (std::strcmp(requested, alias.name) == 0)
                {
                    // The alias decides the size whatever the caller passed: "system+2" at scale 2
                    // gives 14 * 2 = 28. It happens before the width is derived and the collection
                    // searched, because both use the final size.
                    size = static_cast<float>(alias.size * m_retinaScale);
                    matched = true;
                    break;
                }
            }
        }
        if (matched)
            resolved = "system";
    }
    // Zero tells FreeType to use the size for both directions. Condensed at size 14 gives 10.5 +
    // 0.5 = 11; at -14 it gives -10, and ApplyFaceSize drops the sign.
    float width = 0;
    if (faceStyle & kCondensed)
        width = std::floor(0.75f * size + 0.5f);
    else if (faceStyle & kHalfWidth)
        width = std::floor(0.5f * size + 0.5f);

    // Asked once, so the search and the insertion agree. A font made while the collection cannot
    // be used works normally but is not listed.
    const bool collectionUsable = !m_collectionLock.IsReservedToOtherThread();
    if (collectionUsable)
    {
        AutoLock collection(&m_collectionLock);
        for (int i = 0; i < m_fonts.CountItems(); i++)
        {
            PFont* font = m_fonts.ItemAtFast(i);
            // The name compared is the requested one, since that is what the font stores.
            // TryAcquire stands last so that a reference is taken only when everything else
            // matches; a font that is just going away fails it and a new one is made.
            if (font->Style() == fontStyle && font->Size() == size && font->Width() == width &&
                font->Rotation() == rotation && font->EngineSizeDelta() == m_effectiveSizeDelta &&
                font->Family() == requested && font->TryAcquire())
                return font;
        }
    }
    FaceInfo* info = LookUpFaceUnlocked(resolved, faceStyle, 0);
    if (info == nullptr)
        return nullptr;
    auto* font = new (std::nothrow)
        PFont(requested, fontStyle, size, width, rotation, info->face, m_effectiveSizeDelta);
    if (font == nullptr)
        return nullptr;
    if (collectionUsable)
    {
        AutoLock collection(&m_collectionLock);
        // The list takes no reference of its own: the font's first reference goes to the caller.
        // Counting the list as a holder would keep fonts alive for good, because only the last
        // PFont::Release removes them.
        m_fonts.AddItem(font);
    }
    return font;
}

PFont* PFontEngine::GetFontForHeight(int height, const char* family, PFontStyle style)
{
    // The minus sign marks a pixel height, ascender to descender: 20 is requested as -20. A height
    // of 0 stays 0 and so gets the default size.
    return GetFont(family, style, static_cast<float>(-height), 0);
}

// Keeps one reference in held for the engine and adds another for the caller. The stamp is the
// size delta the font was made for; when that has changed, the font is replaced. If making it
// fails, held stays null and the next call tries again.
PFont* PFontEngine::HeldFont(PFont*& held, int& stamp, const char* family, PFontStyle style,
                             float size)
{
    AutoLock lock(&m_engineLock);
    if (held == nullptr || stamp != m_effectiveSizeDelta)
    {
        if (held != nullptr)
            held->Release();
        held = GetFont(family, style, size, 0);
        stamp = m_effectiveSizeDelta;
    }
    if (held != nullptr)
        held->Acquire();
    return held;
}

PFont* PFontEngine::GetSystemFont()
{
    return HeldFont(m_systemFont, m_systemFontStamp, nullptr, 0, 0);
}

PFont* PFontEngine::GetSystemBoldFont()
{
    // The weight comes from the name, which GetFont turns into the bold bit, so the style passed
    // here is 0.
    return HeldFont(m_systemBoldFont, m_systemBoldFontStamp, "systembold", 0, 0);
}

PFont* PFontEngine::GetSystemMediumFont()
{
    return HeldFont(m_systemMediumFont, m_systemMediumFontStamp, "systemmedium", 0, 0);
}

PFont* PFontEngine::GetSystemHeaderFont()
{
    AutoLock lock(&m_engineLock);
    // The font is to fill a standard button less 4 pixels: a button height of 30 gives 26,
    // requested as the pixel height -26.
    const int h = static_cast<int>(GetStandardButtonHeight(nullptr, nullptr) - 4);
    // Without measurements the height is meaningless: such a font is handed
    // out but never held.
    if (m_engineLock.IsReservedToOtherThread())
        return GetFont(nullptr, 0, static_cast<float>(-h), 0);
    return HeldFont(m_systemHeaderFont, m_systemHeaderFontStamp, nullptr, 0,
                    static_cast<float>(-h));
}

PFont* PFontEngine::GetSystemTitleFont()
{
    AutoLock lock(&m_engineLock);
    const int h = static_cast<int>(GetStandardButtonHeight(nullptr, nullptr) - 4);
    // Without measurements the height is meaningless: such a font is handed
    // out but never held.
    if (m_engineLock.IsReservedToOtherThread())
        return GetFont(nullptr, kMedium, static_cast<float>(-h), 0);
    // Differs from the header font only in its medium weight, which is passed as a style and not
    // through an alias name.
    return HeldFont(m_systemTitleFont, m_systemTitleFontStamp, nullptr, kMedium,
                    static_cast<float>(-h));
}

PFont* PFontEngine::GetSystemSmallInfoFont()
{
    // The cast cuts off the fraction: a unit of 14 gives 12.04 and so 12, and a unit of 12 gives
    // 10.
    const int size = static_cast<int>(static_cast<float>(kBaseUnit + m_effectiveSizeDelta) * 0.86f);
    return HeldFont(m_systemSmallInfoFont, m_systemSmallInfoFontStamp, nullptr, 0,
                    static_cast<float>(size));
}

void PFontEngine::RemoveAndDeleteFontFromCollection(PFont* font)
{
    if (m_collectionLock.IsReservedToOtherThread())
        return;
    AutoLock collection(&m_collectionLock);
    // Only unlists the font. PFont::Release, which calls this, deletes it right afterwards, so a
    // delete here would free it twice.
    m_fonts.RemoveItem(font);
}

int PFontEngine::CountFontsInCollection()
{
    AutoLock collection(&m_collectionLock);
    return m_fonts.CountItems();
}

// Changes the text's own font one size at a time until it fits the box, and returns that font with
// a reference for the caller. The text is left with the font that is returned.
PFont* PFontEngine::GetFontForWidthAndHeight(PText2* text, int width, int height)
{
    if (text == nullptr)
        return nullptr;
    int w = 0;
    int h = 0;
    text->GetExtents(&w, &h);
    const int startWidth = w;
    const int startHeight = h;
    PFont* start = text->Font();
    if (start == nullptr)
        return nullptr;
    // Family, style and rotation are copied before the first SetFont, since start may be gone once
    // the text uses another font.
    const PString family = start->Family();
    const PFontStyle style = start->Style();
    const int rotation = start->Rotation();
    int unchanged = 0;
    // Both sides must be strictly smaller to grow. Text that exactly fills one side, and is not
    // too big on the other, keeps its font.
    if (w < width && h < height)
    {
        // Grow while the text stays inside; the last font that fitted stays.
        PFont* fitted = text->Font()->Acquire();
        for (;;)
        {
            const float size = text->Font()->Size();
            if (size > 200 || (size < 0 && size < -200))
                break;
            // Growing moves away from zero on either side: 12 becomes 13, and the pixel height -12
            // becomes -13.
            PFont* next = GetFont(family.String(), style, size < 0 ? size - 1 : size + 1, rotation);
            if (next == nullptr)
                break;
            fitted->Release();
            // Before next is tried, fitted moves on to the font the text has now, which has
            // already passed the test. It needs its own reference because SetFont replaces that
            // font in the text.
            fitted = text->Font()->Acquire();
            text->SetFont(next);
            next->Release();
            text->GetExtents(&w, &h);
            // Extents that stay as they were at the start, as for empty text, would keep the loop
            // running up to the size limit; five such results end it.
            if (w == startWidth && h == startHeight && ++unchanged >= 5)
                break;
            if (!(w < width && h < height))
                break;
        }
        text->SetFont(fitted);
        fitted->Release();
    }
    else if (w > width || h > height)
    {
        for (;;)
        {
            const float size = text->Font()->Size();
            // The test comes before the step, so whole sizes go down to 3, or to -3 for pixel
            // heights. At that limit the text may still be larger than the box.
            if (size < 4 && size >= 0)
                break;
            if (size < 0 && size > -4)
                break;
            PFont* next = GetFont(family.String(), style, size < 0 ? size + 1 : size - 1, rotation);
            if (next == nullptr)
                break;
            text->SetFont(next);
            next->Release();
            text->GetExtents(&w, &h);
            if (w == startWidth && h == startHeight && ++unchanged >= 5)
                break;
            if (!(w > width || h > height))
                break;
        }
    }
    PFont* result = text->Font();
    return result != nullptr ? result->Acquire() : nullptr;
}

PFont* PFontEngine::GetFontForWidthAndHeight(const char* text, int width, int height,
                                             const char* family, PFontStyle style)
{
    if (text == nullptr)
        return nullptr;
    // Turns pixels into points as a first guess, 72 points to the inch: at 96 dots per inch a
    // height of 40 starts at size 30. The searches below correct it in single steps.
    int size = static_cast<int>(std::floor(static_cast<double>(height) * 72.0 / kResolution));
    if (size > kMaxFittingSize)
        size = kMaxFittingSize;
    PFont* font = GetFont(family, style, static_cast<float>(size), 0);
    if (font == nullptr)
        return nullptr;
    const int length = static_cast<int>(std::strlen(text));
    int w = 0;
    int h = 0;
    GetTextExtents(text, length, font, &w, &h);
    if (w < width && h < height)
    {
        for (;;)
        {
            if (size >= kMaxFittingSize)
                return font;
            // Here font is always one that fits and next is the candidate, each with its own
            // reference. If size 13 fits and 14 is too wide, 14 is released and 13 returned.
            PFont* next = GetFont(family, style, static_cast<float>(size + 1), 0);
            if (next == nullptr)
                return font;
            GetTextExtents(text, length, next, &w, &h);
            size++;
            if (!(w < width && h < height))
            {
                // Growth stops as soon as one side is no longer strictly smaller, but a candidate
                // that fills the box exactly still fits and is the one returned.
                if (w <= width && h <= height)
                {
                    font->Release();
                    return next;
                }
                next->Release();
                return font;
            }
            font->Release();
            font = next;
        }
    }
    if (w > width || h > height)
    {
        // Stops at size 1 even if the text is still too large, because size 0 would mean the
        // default size to GetFont.
        while (size > 1 && (w > width || h > height))
        {
            PFont* next = GetFont(family, style, static_cast<float>(size - 1), 0);
            if (next == nullptr)
                break;
            font->Release();
            font = next;
            size--;
            GetTextExtents(text, length, font, &w, &h);
        }
    }
    return font;
}

// ---- Standard heights ----

float PFontEngine::GetStandardButtonHeight(float* textOffset, PFont* font)
{
    AutoLock lock(&m_engineLock);
    if (font == nullptr && m_standardButtonHeight != 0)
    {
        if (textOffset != nullptr)
            *textOffset = m_buttonTextOffset;
        return m_standardButtonHeight;
    }
    // Only the font from GetSystemFont brings a reference that must be released here; a font
    // passed in still belongs to the caller.
    PFont* measured = font != nullptr ? font : GetSystemFont();
    float height = 0;
    float offset = 0;
    if (measured != nullptr)
    {
        int ascent = 0;
        int minusDescent = 0;
        int gap = 0;
        const int h = measured->GetHeight(&ascent, &minusDescent, &gap);
        // Line height plus about a third, in whole pixels. Ascent 12, descent 3 and gap 2 give 17
        // + floor(5.95) = 22 before the configured delta is added.
        height = static_cast<float>(h) + std::floor(0.35f * static_cast<float>(h)) +
                 static_cast<float>(m_standardButtonSizeDelta);
        // minusDescent is negative, so the subtraction gives ascent plus descent. In the same
        // example (22 - 15) / 2 = 3.5, so the text starts 3 pixels below the button's top.
        offset = std::floor((height - static_cast<float>(ascent - minusDescent)) * 0.5f);
        if (font == nullptr)
        {
            measured->Release();
            // An answer made while the font could not be measured is not kept.
            if (!m_engineLock.IsReservedToOtherThread() && ascent > 0)
            {
                m_standardButtonHeight = height;
                m_buttonTextOffset = offset;
            }
        }
    }
    if (textOffset != nullptr)
        *textOffset = offset;
    return height;
}

float PFontEngine::GetStandardIconHeight()
{
    return std::floor(1.5f * GetStandardButtonHeight(nullptr, nullptr));
}

float PFontEngine::GetStandardStringHeight(PFont* font)
{
    if (font == nullptr && m_standardStringHeight != 0)
        return m_standardStringHeight;
    int width = 0;
    int height = 0;
    // The height is the line height of the sized face and does not depend on the letters;
    // MeasureRun uses the text only for the width.
    GetTextExtents("TgMj", 4, font, &width, &height);
    const float result = static_cast<float>(height + 1);
    // A height of 0 means that nothing could be measured. It is not stored, so the next call
    // measures again.
    if (font == nullptr && height > 0)
        m_standardStringHeight = result;
    return result;
}

float PFontEngine::GetStandardStringHeightWithLeading(PFont* font)
{
    // The extra Acquire makes both cases own a reference, so a single Release below serves either.
    PFont* measured = font != nullptr ? font->Acquire() : GetSystemFont();
    int gap = 0;
    if (measured != nullptr)
    {
        measured->GetHeight(nullptr, nullptr, &gap);
        measured->Release();
    }
    return GetStandardStringHeight(font) + static_cast<float>(gap);
}

// ---- UTF-8 ----

int PFontEngine::GetNextUnicodeChar(const char** cursor, const char* end)
{
    // Decodes one code point and moves the cursor past it. At the terminator it returns 0 and
    // stays put, so callers have to test for zero themselves or they would loop for ever.
    const auto* p = reinterpret_cast<const unsigned char*>(*cursor);
    const unsigned lead = p[0];
    if (lead < 0x80)
    {
        // The terminator is never stepped over.
        if (lead != 0)
            *cursor += 1;
        return static_cast<int>(lead);
    }
    // Counts the one bits after the top one, which is the number of bytes still to come. 0xE2 is
    // 1110 0010, so two bytes follow.
    int following = 0;
    for (unsigned bit = 0x40; bit != 0 && (lead & bit) != 0; bit >>= 1)
        following++;
    // The mask keeps the payload of the lead byte: 0x3F >> 2 is 0x0F, which leaves 2 of 0xE2. The
    // bytes 0x99 and 0xAD then add six bits each and give 0x266D.
    uint32_t value = lead & (0x3Fu >> following);
    for (int i = 1; i <= following; i++)
    {
        const char* next = *cursor + i;
        // Without an end pointer the terminating zero alone stops the reading, so text passed
        // without one must be terminated.
        if ((end != nullptr && next >= end) || p[i] == 0)
        {
            // Announced bytes that are not there: one replacement character,
            // and the next code point starts where the run stopped.
            *cursor = next;
            return kReplacementCharacter;
        }
        value = (value << 6) | (p[i] & 0x3Fu);
    }
    *cursor += following + 1;
    // Clearing the top bit keeps the result from being negative. Values beyond Unicode that long
    // lead bytes can produce are replaced later by GlyphCodePoint.
    return static_cast<int>(value & 0x7FFFFFFFu);
}

int PFontEngine::UTF8_strlen(const char* text)
{
    if (text == nullptr)
        return 0;
    int count = 0;
    // Ends for malformed text too, because the cursor moves at least one byte for any byte that is
    // not zero. A sequence cut short counts as one character.
    while (*text != 0)
    {
        GetNextUnicodeChar(&text);
        count++;
    }
    return count;
}

// ---- Sizing faces ----

int PFontEngine::FT_Set_Pixel_Sizes_For_BB(FT_FaceRec_* face, unsigned width, unsigned height)
{
    if (face == nullptr)
        return -1;
    FT_Size_RequestRec request;
    // REAL_DIM scales the face so that ascender minus descender equals the height, where a nominal
    // request would fit the em square. With resolutions of 0 the values are pixels in 1/64 units,
    // so 20 becomes 1280; a width of 0 follows the height.
    request.type = FT_SIZE_REQUEST_TYPE_REAL_DIM;
    request.width = static_cast<FT_Long>(width) * 64;
    request.height = static_cast<FT_Long>(height) * 64;
    request.horiResolution = 0;
    request.vertResolution = 0;
    return FT_Request_Size(face, &request);
}

void PFontEngine::ForgetFaceSize(FT_FaceRec_* face)
{
    for (int i = 0; i < m_sizedFaces.CountItems(); i++)
    {
        // SizeFace keeps at most one record per face, so the search can end at the first match.
        if (m_sizedFaces.ItemAt(i).face == face)
        {
            m_sizedFaces.RemoveItem(i);
            return;
        }
    }
}

// All sizing of faces has to pass through here. A face sized directly would no longer agree with
// its record, and a later call could skip a change that is needed. Failures are remembered too and
// are not tried again for the same values.
bool PFontEngine::SizeFace(FT_FaceRec_* face, float width, float size)
{
    if (face == nullptr)
        return false;
    SizedFace* last = nullptr;
    for (SizedFace& record : m_sizedFaces)
    {
        if (record.face == face)
        {
            last = &record;
            break;
        }
    }
    // Resizing a hinted face runs its size program: skip it when nothing
    // changed (compared as given, NaN never equal).
    if (last != nullptr && last->width == width && last->size == size)
        return last->sized;
    // When there is no memory for a record the face is still sized below; the result is just not
    // remembered.
    if (last == nullptr)
    {
        last = m_sizedFaces.AddItemDirect();
        if (last != nullptr)
            last->face = face;
    }
    const bool sized = ApplyFaceSize(face, width, size);
    if (last != nullptr)
    {
        last->width = width;
        last->size = size;
        last->sized = sized;
    }
    return sized;
}

bool PFontEngine::ApplyFaceSize(FT_FaceRec_* face, float width, float size)
{
    // Sizes are not validated where fonts are made; here they must become
    // numbers FreeType accepts.
    if (!std::isfinite(size))
        size = 0;
    if (!std::isfinite(width))
        width = 0;
    // Limited before the conversion to integers, because casting a float that is out of range is
    // undefined in C++.
    size = std::fmax(-kMaxPixelSize, std::fmin(kMaxPixelSize, size));
    width = std::fmax(-kMaxPixelSize, std::fmin(kMaxPixelSize, width));
    if (size >= 0)
    {
        // FreeType takes sizes in 1/64 point, so 12 becomes 768. A width of 0 stays 0, which
        // FreeType reads as equal to the height.
        const auto charWidth = static_cast<FT_F26Dot6>(std::fabs(width) * 64.0f);
        const auto charHeight = static_cast<FT_F26Dot6>(size * 64.0f);
        return FT_Set_Char_Size(face, charWidth, charHeight, kResolution, kResolution) == 0;
    }
    // A negative size asks for ascender minus descender in whole pixels.
    unsigned h = static_cast<unsigned>(std::fabs(std::trunc(size)));
    // Sizes between -1 and 0 are cut to 0, a height that means nothing; they are drawn one pixel
    // high.
    if (h == 0)
        h = 1;
    const auto w = static_cast<unsigned>(std::fabs(std::trunc(width)));
    return FT_Set_Pixel_Sizes_For_BB(face, w, h) == 0;
}

// ---- Measuring and drawing ----

// Where a code point's glyph comes from: the font's face; else the symbols
// face (U+266D at normal width); else the fallback face; else a missing
// glyph. Measuring and drawing both ask here, so a run measures the same
// before and after it is drawn.
FT_FaceRec_* PFontEngine::ResolveGlyph(FT_FaceRec_* fontFace, float width, float size,
                                       int codePoint, unsigned* index)
{
    *index = FT_Get_Char_Index(fontFace, static_cast<FT_ULong>(codePoint));
    // FreeType returns index 0 for a character the face does not have, and glyph 0 is its
    // missing-glyph shape.
    if (*index != 0)
        return fontFace;
    const float otherWidth = codePoint == kFlatSign ? 0.0f : width;
    FT_Face symbols = SymbolsFace();
    if (symbols != nullptr)
    {
        const FT_UInt symbolIndex = FT_Get_Char_Index(symbols, static_cast<FT_ULong>(codePoint));
        // With no fallback face to ask, the symbols face is final: it supplies its missing-glyph
        // shape when it lacks the character too.
        if (symbolIndex != 0 || m_fallbackFace == nullptr)
        {
            // The symbols face serves fonts of all sizes, so it must be set to this font's size
            // before the caller loads the glyph. SizeFace makes that cheap when the size is
            // unchanged.
            SizeFace(symbols, otherWidth, size);
            *index = symbolIndex;
            return symbols;
        }
    }
    if (m_fallbackFace != nullptr)
    {
        SizeFace(m_fallbackFace, otherWidth, size);
        *index = FT_Get_Char_Index(m_fallbackFace, static_cast<FT_ULong>(codePoint));
        return m_fallbackFace;
    }
    // Neither extra face is open, so the font's own face answers with index 0, its missing-glyph
    // shape.
    return fontFace;
}

int PFontEngine::MeasureRun(const char* text, int length, PFont* font, int* height)
{
    FT_Face face = font->Face();
    const float fontWidth = font->Width();
    const float size = font->Size();
    // Must come before the metrics are read: another font may have left the shared face at a
    // different size.
    if (face == nullptr || !SizeFace(face, fontWidth, size))
        return 0;
    // FreeType's metrics are in 1/64 pixel, so 1200 becomes 18. Stored before the text is looked
    // at, so that empty text still has a line height.
    if (height != nullptr)
        *height = static_cast<int>(face->size->metrics.height >> 6);
    if (text == nullptr || length < 1)
        return 0;
    // Can be kept for the whole loop, since measuring reads the glyph cache but adds nothing to
    // it.
    const face_cache_item* entry = m_glyphCache->FindEntry(face, fontWidth, size);
    const char* p = text;
    const char* end = text + length;
    int width = 0;
    while (p < end && *p != 0)
    {
        const int codePoint = GlyphCodePoint(GetNextUnicodeChar(&p, end));
        if (entry != nullptr)
        {
            if (const glyph_cache_item* glyph = entry->glyphs->LookUp(codePoint))
            {
                width += glyph->advanceX;
                continue;
            }
        }
        int advance = 0;
        // Second of three sources: first a glyph already drawn, then an advance measured before,
        // and last FreeType, whose answer is added here for the next time.
        if (m_advances->Find(face, fontWidth, size, codePoint, &advance))
        {
            width += advance;
            continue;
        }
        unsigned index = 0;
        FT_Face source = ResolveGlyph(face, fontWidth, size, codePoint, &index);
        // A glyph that fails to load adds nothing, now and later.
        advance = FT_Load_Glyph(source, index, FT_LOAD_DEFAULT) == 0
                      ? static_cast<int>(source->glyph->advance.x >> 6)
                      : 0;
        m_advances->Add(face, fontWidth, size, codePoint, advance);
        width += advance;
    }
    return width;
}

int PFontEngine::GetTextExtents(const char* text, int length, PFont* font, int* width, int* height)
{
    // Cleared before anything can fail, so the early returns below leave 0 and not the caller's
    // old values.
    if (width != nullptr)
        *width = 0;
    if (height != nullptr)
        *height = 0;
    if (m_library == nullptr || m_engineLock.IsReservedToOtherThread())
        return 0;
    AutoLock lock(&m_engineLock);
    PFont* measured = font != nullptr ? font->Acquire() : GetSystemFont();
    if (measured == nullptr)
        return 0;
    const int result = MeasureRun(text, length, measured, height);
    measured->Release();
    if (width != nullptr)
        *width = result;
    return result;
}

int PFontEngine::GetTextSize(const char* text, int* width, int* height, PFont* font)
{
    // Null text has length 0, for which MeasureRun still reports the line height.
    const int length = text != nullptr ? static_cast<int>(std::strlen(text)) : 0;
    int w = 0;
    int h = 0;
    GetTextExtents(text, length, font, &w, &h);
    if (width != nullptr)
        *width = w;
    if (height != nullptr)
        *height = h;
    return w;
}

void PFontEngine::GetHeightInfo(PFont* font, int* ascent, int* descent, int* lineGap)
{
    int a = 0;
    int d = 0;
    int g = 0;
    if (font != nullptr && m_library != nullptr && !m_engineLock.IsReservedToOtherThread())
    {
        AutoLock lock(&m_engineLock);
        FT_Face face = font->Face();
        if (face != nullptr && SizeFace(face, font->Width(), font->Size()))
        {
            const FT_Size_Metrics& metrics = face->size->metrics;
            a = static_cast<int>(metrics.ascender >> 6);
            // FreeType's descender is negative below the baseline, and the shift rounds down: -230
            // becomes -4, not -3, so no part of the descent is cut off.
            const int descender = static_cast<int>(metrics.descender >> 6);
            d = -descender;
            // Adding the negative descender takes the descent off. Height 19, ascender 14 and
            // descender -4 give a gap of 19 - 14 - 4 = 1, which PFont::Measure then raises to 2.
            g = static_cast<int>(metrics.height >> 6) - a + descender;
            if (g < 0)
                g = 0;
        }
    }
    if (ascent != nullptr)
        *ascent = a;
    if (descent != nullptr)
        *descent = d;
    if (lineGap != nullptr)
        *lineGap = g;
}

void PFontEngine::RenderTextUsingFont(const char* text, int length, PFont* font, int runWidth,
                                      int runHeight, unsigned colour, PBufferWindow* bitmap, int x,
                                      int y)
{
    if (text == nullptr || length < 1 || bitmap == nullptr || m_library == nullptr)
        return;
    const PRect clip = bitmap->clip;
    const float left = static_cast<float>(x);
    const float top = static_cast<float>(y);
    // runWidth and runHeight serve only this test, which rejects runs wholly outside the clip; a
    // value that is too small would drop text that is partly visible. The sums are made in float,
    // so large coordinates cannot overflow an int.
    if (left + static_cast<float>(runWidth) <= clip.left || left >= clip.right ||
        top + static_cast<float>(runHeight) <= clip.top || top >= clip.bottom)
        return;
    if (m_engineLock.IsReservedToOtherThread())
        return;
    // The caller holds the lock; taking it again costs one comparison and
    // keeps a caller that forgot from racing another thread.
    AutoLock lock(&m_engineLock);
    if (font != nullptr)
    {
        DrawRun(text, length, font, colour, bitmap, x, y);
        return;
    }
    PFont* system = GetSystemFont();
    if (system == nullptr)
        return;
    DrawRun(text, length, system, colour, bitmap, x, y);
    system->Release();
}

void PFontEngine::DrawRun(const char* text, int length, PFont* font, unsigned colour,
                          PBufferWindow* bitmap, int x, int y)
{
    FT_Face face = font->Face();
    if (face == nullptr)
        return;
    const float fontWidth = font->Width();
    const float size = font->Size();
    const face_cache_item* entry = m_glyphCache->FindEntry(face, fontWidth, size);
    // The pointer to the glyph table is kept rather than the entry, because adding bitmaps may
    // move the array of entries.
    glyph_cache_info* glyphs = entry != nullptr ? entry->glyphs : nullptr;
    // A run whose glyphs are all cached never sizes the face or loads a glyph, so drawing it again
    // costs only lookups and copies.
    bool sized = false;
    long ascender = 0;
    int penX = 0;
    int penY = 0;
    const char* p = text;
    const char* end = text + length;
    while (p < end && *p != 0)
    {
        const int codePoint = GlyphCodePoint(GetNextUnicodeChar(&p, end));
        const glyph_cache_item* glyph = glyphs != nullptr ? glyphs->LookUp(codePoint) : nullptr;
        if (glyph == nullptr)
        {
            // The font's face is sized once per run, at its first new glyph.
            if (!sized)
            {
                if (!SizeFace(face, fontWidth, size))
                    return;
                // Taken from the font's own face and also used for glyphs from the symbols or
                // fallback face, so that they all stand on the same baseline.
                ascender = face->size->metrics.ascender >> 6;
                sized = true;
            }
            unsigned index = 0;
            FT_Face source = ResolveGlyph(face, fontWidth, size, codePoint, &index);
            if (FT_Load_Glyph(source, index, FT_LOAD_DEFAULT) != 0)
                continue;
            FT_GlyphSlot slot = source->glyph;
            // Bitmaps embedded in the font arrive ready and need no rendering; outlines are turned
            // into 8-bit coverage here.
            if (slot->format != FT_GLYPH_FORMAT_BITMAP &&
                FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0)
                continue;
            const FT_Bitmap& bits = slot->bitmap;
            const int widthPixels = static_cast<int>(bits.width);
            const int rows = static_cast<int>(bits.rows);
            std::vector<uint8_t> expanded;
            const void* pixels = bits.buffer;
            int pitch = bits.pitch;
            if (bits.pixel_mode == FT_PIXEL_MODE_MONO && widthPixels > 0 && rows > 0)
            {
                // One bit per pixel (embedded bitmaps): full or no coverage.
                expanded.resize(static_cast<size_t>(widthPixels) * rows);
                for (int r = 0; r < rows; r++)
                {
                    const uint8_t* line = bits.buffer + static_cast<ptrdiff_t>(r) * bits.pitch;
                    // The leftmost pixel is the highest bit: column 10 is in byte 1 under the mask
                    // 0x80 >> 2 = 0x20.
                    for (int c = 0; c < widthPixels; c++)
                        expanded[static_cast<size_t>(r) * widthPixels + c] =
                            (line[c >> 3] & (0x80 >> (c & 7))) ? 255 : 0;
                }
                pixels = expanded.data();
                pitch = widthPixels;
            }
            else if (bits.pixel_mode != FT_PIXEL_MODE_GRAY && widthPixels > 0 && rows > 0)
            {
                continue; // colour or LCD bitmaps have no 8-bit coverage
            }
            // Stored under the font's face even if another face supplied the glyph, because the
            // lookups here and in MeasureRun use that key. The top is measured down from the run's
            // upper edge: ascender 14 and bitmap_top 10 give 4.
            m_glyphCache->AddBitmap(
                face, fontWidth, size, codePoint, ClampToInt16(slot->bitmap_left),
                ClampToInt16(ascender - slot->bitmap_top), ClampToInt16(slot->advance.x >> 6),
                ClampToInt16(slot->advance.y >> 6), pixels, widthPixels, rows, pitch);
            // The entry may be new, and the entry array may have moved.
            if (glyphs == nullptr)
            {
                const face_cache_item* added = m_glyphCache->FindEntry(face, fontWidth, size);
                glyphs = added != nullptr ? added->glyphs : nullptr;
            }
            glyph = glyphs != nullptr ? glyphs->LookUp(codePoint) : nullptr;
            if (glyph == nullptr)
            {
                // Not stored (no memory): the pen still moves.
                penX += static_cast<int>(slot->advance.x >> 6);
                penY += static_cast<int>(slot->advance.y >> 6);
                continue;
            }
        }
        // A space has an advance but no pixels, so there is nothing to copy and only the pen
        // moves.
        if (glyph->width > 0 && glyph->rows > 0)
        {
            // x and y are the top left corner of the run, not the baseline, since the ascender is
            // already part of glyph->top.
            const float glyphLeft = static_cast<float>(x + penX + glyph->left);
            const float glyphTop = static_cast<float>(y + penY + glyph->top);
            p_copy_pixelmap(
                *bitmap, *m_glyphCache->ViewOf(*glyph),
                PRect(glyphLeft, glyphTop, glyphLeft + glyph->width, glyphTop + glyph->rows),
                colour, 1);
        }
        penX += glyph->advanceX;
        penY += glyph->advanceY;
    }
}
