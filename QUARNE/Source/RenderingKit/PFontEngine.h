#pragma once
// PFontEngine: the one process-wide font service. It owns the FreeType
// library, the registered faces (the nine built into the program and font
// files the user chose), the assignment of faces to font functions ("system",
// "chord"), the collection of live PFont objects, the interface's length
// unit and standard heights, and the glyph cache behind text measuring and
// drawing.
//
// Threads: faces, functions, the FreeType size of faces, the glyph cache and
// all measuring and drawing are guarded by the engine lock (EngineLock());
// the font collection by a second lock, always taken after the engine lock.
// While the engine lock is reserved to another thread (a tear-down), nothing
// here touches FreeType, a face's size or the glyph cache: measuring answers
// 0, drawing draws nothing, assigning and cache resets do nothing.
//
// needs of PFont: the constructor (family, style, size, width, rotation,
// face, size delta), Acquire/TryAcquire/Release, Family(), Style(), Size(),
// Width(), Rotation(), Face(), EngineSizeDelta(), GetHeight() and
// ClearCachedValues(); Release calls RemoveAndDeleteFontFromCollection.
#include "PLocker.h"
#include "PString.h"
#include "TArray.h"
#include "TList.h"

#include <atomic>
#include <cstdint>

struct FT_FaceRec_;
struct FT_LibraryRec_;
class PBufferWindow;
class PFont;
class PGlyphAdvances;
class PSmallBitmapCache;
class PText2;

// Style bits of a font; the same alias as PFont.h declares.
using PFontStyle = int32_t;

// One registered face. Built-in faces have an empty path.
struct FaceInfo
{
    PString family;    // FreeType's family name of the face
    PString styleName; // FreeType's style name
    PFontStyle style = 0;
    FT_FaceRec_* face = nullptr;
    PString path;
};

// One font function ("system", "chord"): a family name or a font file.
struct FontByFunction
{
    PString function;
    PString family; // empty while a file's family is not resolved
    PString path;   // empty when the function was given a family name
};

class PFontEngine
{
public:
    // Lengths on screen are multiples of this many pixels at delta 0.
    static constexpr int kBaseUnit = 12;
    // Dots per inch handed to FreeType; never changed.
    static constexpr int kResolution = 72;

    // The engine, or null; written only by Default() and Release().
    static std::atomic<PFontEngine*> defaultEngine;
    // Users counted by Acquire() and Release().
    static std::atomic<int> pfontengine_reference_count;

    // Counts one user; the first one creates the engine unless Default()
    // already did.
    static void Acquire();
    // Drops one user; the last one destroys the engine.
    static void Release();
    // The engine, created on first use without counting a user.
    static PFontEngine* Default();
    // The engine when one exists, else null; never creates one.
    static PFontEngine* DefaultIfExists() { return defaultEngine.load(); }

    // The length unit (12 + effective size delta, 12 without an engine)
    // times x; any x but 1 is rounded to whole pixels.
    static float Unit(float x = 1.0f);
    // Unit / 12 (1 without an engine).
    static float UnitMultiplier();

    PFontEngine();
    ~PFontEngine();
    PFontEngine(const PFontEngine&) = delete;
    PFontEngine& operator=(const PFontEngine&) = delete;

    // Whether FreeType came up (and the glyph cache exists).
    bool IsUsable() const { return m_library != nullptr; }

    // Sizes and deltas.
    int GetSystemFontHeight() const { return kBaseUnit + m_effectiveSizeDelta; }
    int EffectiveSizeDelta() const { return m_effectiveSizeDelta; }
    int RequestedSizeDelta() const { return m_requestedSizeDelta; }
    int RetinaScale() const { return m_retinaScale; }
    void SetSystemFontDeltaSize(int delta, int scale);
    void SetRetinaScale(int scale);
    // Only at scale 1: a screen wider than 3500 points gives delta 6, one of
    // 2401 to 3500 points delta 3.
    void SetDefaultFontSize(int screenWidth);
    void SetStandardButtonSizeDelta(int delta) { m_standardButtonSizeDelta = delta; }
    // Rescales every live font and applies scale and delta; forgets the
    // standard button height and the held fonts' stamps.
    void ResetAndClearCaches(int scale, int delta);

    // Faces and functions.
    // Registers the built-in faces (once); the folder is not scanned.
    void LoadAvailableFonts(const PString& folder);
    // Opens face 0 of a font file and registers it; null when it does not open.
    FaceInfo* LoadSingleFont(const PString& path);
    // Registers every file of the folder whose name matches the wildcard
    // pattern; the first one that loaded, or null.
    FaceInfo* LoadFontsFromFolder(const PString& folder, const PString& pattern);
    // A family name, or a font file (contains '/' or '*', or ends in .ttf/.otf).
    void AssignFontForFunction(const char* function, const PString& font);
    void SetFallbackFont(const char* path);
    // The face for a family or function name and a style, with fallbacks;
    // null only when no face is registered.
    FaceInfo* LookUpFace(const char* family, PFontStyle style);
    FaceInfo* LookUpFace(FT_FaceRec_* face);
    // The family of "chord", else of "system", else null.
    const char* GetChordFontName();
    int CountFaces() const { return m_faces.CountItems(); }
    FaceInfo* FaceAt(int index) const { return m_faces.ItemAt(index); }
    FontByFunction* FindFunction(const char* function) const;

    // Fonts; every font returned carries one reference for the caller.
    // Null family = "system"; size 0 = 12 + effective delta; a negative size
    // -h asks for an ascender-to-descender height of h pixels.
    PFont* GetFont(const char* family, PFontStyle style, float size, int rotation = 0);
    PFont* GetFontForHeight(int height, const char* family, PFontStyle style);
    PFont* GetSystemFont();
    PFont* GetSystemBoldFont();
    PFont* GetSystemMediumFont();
    PFont* GetSystemHeaderFont();
    PFont* GetSystemTitleFont();
    PFont* GetSystemSmallInfoFont();
    // Called by PFont::Release when its last reference goes.
    void RemoveAndDeleteFontFromCollection(PFont* font);
    int CountFontsInCollection();
    // Fitting searches: the largest font in which the text fits the box.
    PFont* GetFontForWidthAndHeight(PText2* text, int width, int height);
    PFont* GetFontForWidthAndHeight(const char* text, int width, int height, const char* family,
                                    PFontStyle style);
    float GetPointSizeForHeight(int height) const
    {
        return static_cast<float>(height) * 72.0f / static_cast<float>(kResolution);
    }

    // Standard heights in pixels. A null font is the system font (cached).
    float GetStandardButtonHeight(float* textOffset = nullptr, PFont* font = nullptr);
    float GetStandardIconHeight();
    float GetStandardStringHeight(PFont* font = nullptr);
    float GetStandardStringHeightWithLeading(PFont* font = nullptr);

    // Measuring and drawing (text is UTF-8). Measuring takes the engine lock
    // and never fills the glyph cache.
    // Width of the first `length` bytes (up to a zero byte) and the font's
    // line height; returns the width. A null font is the system font.
    int GetTextExtents(const char* text, int length, PFont* font, int* width, int* height);
    // GetTextExtents over the whole C string; either output may be null.
    int GetTextSize(const char* text, int* width, int* height, PFont* font = nullptr);
    // Ascent, descent (positive) and line gap in whole pixels; 0s when the
    // font cannot be measured now.
    void GetHeightInfo(PFont* font, int* ascent, int* descent, int* lineGap);
    // Draws a run with the top-left of its line box at (x, y); runWidth and
    // runHeight are its measured extents. The caller holds the engine lock.
    void RenderTextUsingFont(const char* text, int length, PFont* font, int runWidth, int runHeight,
                             unsigned colour, PBufferWindow* bitmap, int x, int y);

    // The engine lock: re-entrant, may be reserved to one thread.
    PLocker* EngineLock() { return &m_engineLock; }
    bool IsEngineLockReservedToOtherThread() const
    {
        return m_engineLock.IsReservedToOtherThread();
    }
    PSmallBitmapCache* GlyphCache() const { return m_glyphCache; }

    // Decodes one code point and moves the cursor behind it. A lead byte that
    // announces more bytes than remain before `end` (null = no end) or
    // before a zero byte stops there and yields U+FFFD.
    static int GetNextUnicodeChar(const char** cursor, const char* end = nullptr);
    // Number of code points up to the terminator.
    static int UTF8_strlen(const char* text);
    // Sizes a face to a real-dimension box of whole pixels.
    static int FT_Set_Pixel_Sizes_For_BB(FT_FaceRec_* face, unsigned width, unsigned height);

    // The built-in faces compiled into the program: 0 to 8 in registration
    // order, kSymbolsFaceIndex the symbols face; null outside that range.
    static constexpr int kBuiltInFaceCount = 9;
    static constexpr int kSymbolsFaceIndex = 9;
    static const unsigned char* EmbeddedFaceData(int index, long* size);

private:
    PFont* HeldFont(PFont*& held, int& stamp, const char* family, PFontStyle style, float size);
    FaceInfo* FindFace(const PString& family, PFontStyle style) const;
    FaceInfo* LookUpFaceUnlocked(const char* family, PFontStyle style, int depth);
    FaceInfo* RegisterFace(FT_FaceRec_* face, PFontStyle style, const PString& path);
    void OpenFallbackFace();
    FT_FaceRec_* SymbolsFace();
    // Sets a face to a font's size; false when FreeType refuses. Remembers
    // the last size of each face, so asking again costs no FreeType call.
    bool SizeFace(FT_FaceRec_* face, float width, float size);
    void ForgetFaceSize(FT_FaceRec_* face);
    static bool ApplyFaceSize(FT_FaceRec_* face, float width, float size);
    // The face and glyph index that draw a code point (index 0 = the face's
    // missing glyph); sizes any face it picks other than the font's own.
    FT_FaceRec_* ResolveGlyph(FT_FaceRec_* fontFace, float width, float size, int codePoint,
                              unsigned* index);
    int MeasureRun(const char* text, int length, PFont* font, int* height);
    void DrawRun(const char* text, int length, PFont* font, unsigned colour, PBufferWindow* bitmap,
                 int x, int y);

    bool m_facesRegistered = false;
    int32_t m_requestedSizeDelta = 0;
    int32_t m_retinaScale = 1;
    int32_t m_effectiveSizeDelta = 0;
    int32_t m_standardButtonSizeDelta = 0;
    int32_t m_systemFontStamp = 0;
    int32_t m_systemBoldFontStamp = 0;
    int32_t m_systemMediumFontStamp = 0;
    int32_t m_systemHeaderFontStamp = 0;
    int32_t m_systemTitleFontStamp = 0;
    int32_t m_systemSmallInfoFontStamp = 0;
    float m_standardStringHeight = 0;
    float m_standardButtonHeight = 0;
    float m_buttonTextOffset = 0;
    PString m_fallbackFontPath;
    PFont* m_systemFont = nullptr;
    PFont* m_systemBoldFont = nullptr;
    PFont* m_systemMediumFont = nullptr;
    PFont* m_systemHeaderFont = nullptr;
    PFont* m_systemTitleFont = nullptr;
    PFont* m_systemSmallInfoFont = nullptr;
    PLocker m_engineLock;
    TList<PFont*> m_fonts;
    PLocker m_collectionLock;
    FT_LibraryRec_* m_library = nullptr;
    PSmallBitmapCache* m_glyphCache = nullptr;
    PGlyphAdvances* m_advances = nullptr;
    FT_FaceRec_* m_symbolsFace = nullptr;
    bool m_symbolsFaceTried = false;
    FT_FaceRec_* m_fallbackFace = nullptr;
    TList<FaceInfo*> m_faces;
    TList<FontByFunction*> m_functions;
    struct SizedFace
    {
        FT_FaceRec_* face;
        float width;
        float size;
        bool sized;
    };
    TArray<SizedFace> m_sizedFaces;
};
