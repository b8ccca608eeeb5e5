#pragma once
// PFont: one font instance (family, style bits, size, width, rotation) bound
// to a FreeType face that the font engine owns. Only PFontEngine makes fonts;
// everybody else holds them by reference count (Acquire / Release) and
// measures and draws through the engine. The font stores its values, caches
// its vertical metrics and is rescaled in place by the engine when the
// interface scale or the size delta changes.
//
// Threads: the reference count is atomic, so a font may be released on any
// thread. Metrics and ClearCachedValues run on the interface threads, the
// latter under the engine lock.
//
// What the font relies on in PFontEngine: DefaultIfExists() (a release never
// creates an engine), IsEngineLockReservedToOtherThread() (nothing measured
// then is cached), and collection hits taken with TryAcquire, so a font
// whose last reference is being dropped is never handed out again.

#include "PString.h"

#include <atomic>
#include <cstdint>

struct FT_FaceRec_;

// Style bits of a font (a 32-bit set).
using PFontStyle = int32_t;
inline constexpr PFontStyle kPFontBold = 0x1;
inline constexpr PFontStyle kPFontItalic = 0x2;
inline constexpr PFontStyle kPFontUnderline = 0x4;
inline constexpr PFontStyle kPFontNoAntiAliasing = 0x10;
inline constexpr PFontStyle kPFontCondensed = 0x20;
inline constexpr PFontStyle kPFontHalfWidth = 0x40;
inline constexpr PFontStyle kPFontBlack = 0x80;
inline constexpr PFontStyle kPFontMedium = 0x100;
inline constexpr PFontStyle kPFontLight = 0x200;
inline constexpr PFontStyle kPFontThin = 0x400;

class PFont
{
public:
    // Reference count 1, metrics not measured. Only the font engine makes
    // fonts; a null family is the empty name.
    PFont(char const* family, PFontStyle style, float size, float width, int rotation,
          FT_FaceRec_* face, int engineSizeDelta);
    // Only the last Release deletes a font (it is public so that the engine
    // may hold fonts in plain containers).
    ~PFont();
    PFont(const PFont&) = delete;
    PFont& operator=(const PFont&) = delete;

    // Adds a reference and returns the font.
    PFont* Acquire();
    // Adds a reference only while the font is still alive (count above 0);
    // the engine uses it on collection hits so that a font another thread is
    // just deleting is never handed out. Returns whether it took one.
    bool TryAcquire();
    // Drops a reference; the last one takes the font out of the engine's
    // collection and deletes it.
    void Release();
    int ReferenceCount() const { return m_referenceCount.load(std::memory_order_relaxed); }

    const PString& Family() const { return m_family; }
    PFontStyle Style() const { return m_style; }
    int Rotation() const { return m_rotation; }
    float Size() const { return m_size; }
    // Horizontal size handed to FreeType; 0 means the same as the size.
    float Width() const { return m_width; }
    int EngineSizeDelta() const { return m_engineSizeDelta; }
    FT_FaceRec_* Face() const { return m_face; }

    // Cached vertical metrics, measured on first use. While the engine lock
    // is reserved to another thread they answer 0 and nothing is cached.
    int Ascent();
    // A positive distance below the baseline.
    int Descent();
    // Writes ascent, -descent and the line gap (at least 2) to the pointers
    // that are not null; returns ascent + descent + gap.
    int GetHeight(int* ascent, int* descent, int* gap);

    // Called by the engine for every cached font when the interface scale or
    // the size delta changes: rescales size and width and forgets metrics.
    void ClearCachedValues(int oldScale, int newScale, int sizeDelta);

    // The markup codes of a style bit set (opening and closing codes in the
    // same order).
    static void GetCodesForStyle(int style, PString& opening, PString& closing);

    PString Dump() const;

private:
    // Fills the metrics when they are not cached; false when they could not
    // be measured now.
    bool Measure();

    FT_FaceRec_* m_face = nullptr;
    std::atomic<int32_t> m_referenceCount{1};
    PString m_family;
    PFontStyle m_style = 0;
    int32_t m_rotation = 0;
    int32_t m_engineSizeDelta = 0;
    float m_width = 0;
    float m_size = 0;
    int32_t m_ascent = -1;
    int32_t m_descent = -1;
    int32_t m_gap = -1;
};
