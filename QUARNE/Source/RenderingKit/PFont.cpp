#include "PFont.h"

#include "PFontEngine.h"
#include "PTextStyleCodes.h"

PFont::PFont(char const* family, PFontStyle style, float size, float width, int rotation,
             FT_FaceRec_* face, int engineSizeDelta)
    : m_face(face), m_family(family), m_style(style), m_rotation(rotation),
      m_engineSizeDelta(engineSizeDelta), m_width(width), m_size(size)
{
}

PFont::~PFont() = default;

PFont* PFont::Acquire()
{
    m_referenceCount.fetch_add(1, std::memory_order_relaxed);
    return this;
}

bool PFont::TryAcquire()
{
    int32_t count = m_referenceCount.load(std::memory_order_relaxed);
    while (count > 0)
    {
        if (m_referenceCount.compare_exchange_weak(count, count + 1, std::memory_order_acquire,
                                                   std::memory_order_relaxed))
            return true;
    }
    return false;
}

void PFont::Release()
{
    if (m_referenceCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
        return;
    // The collection only lists fonts; a font made without an engine (or
    // after it went) has nothing to be taken out of.
    if (PFontEngine* engine = PFontEngine::DefaultIfExists())
        engine->RemoveAndDeleteFontFromCollection(this);
    delete this;
}

bool PFont::Measure()
{
    if (m_ascent >= 0)
        return true;
    PFontEngine* engine = PFontEngine::DefaultIfExists();
    if (engine == nullptr || engine->IsEngineLockReservedToOtherThread())
        return false;
    int ascent = 0;
    int descent = 0;
    int gap = 0;
    engine->GetHeightInfo(this, &ascent, &descent, &gap);
    // An engine that could not size the face answers all zeros; that is not
    // a measurement to keep.
    if (ascent <= 0 && descent <= 0 && gap <= 0)
        return false;
    m_ascent = ascent < 0 ? 0 : ascent;
    m_descent = descent < 0 ? 0 : descent;
    // Faces without leading would set lines flush; two pixels keep them apart.
    m_gap = gap <= 1 ? 2 : gap;
    return true;
}

int PFont::Ascent()
{
    return Measure() ? m_ascent : 0;
}

int PFont::Descent()
{
    return Measure() ? m_descent : 0;
}

int PFont::GetHeight(int* ascent, int* descent, int* gap)
{
    const bool measured = Measure();
    const int a = measured ? m_ascent : 0;
    const int d = measured ? m_descent : 0;
    const int g = measured ? m_gap : 0;
    if (ascent != nullptr)
        *ascent = a;
    if (descent != nullptr)
        *descent = -d;
    if (gap != nullptr)
        *gap = g;
    return a + d + g;
}

void PFont::ClearCachedValues(int oldScale, int newScale, int sizeDelta)
{
    if (oldScale != newScale)
    {
        float factor;
        if (oldScale == 1 && newScale == 2)
            factor = 2.0f;
        else if (oldScale == 2 && newScale == 1)
            factor = 0.5f;
        else if (oldScale != 0)
            factor = static_cast<float>(newScale) / static_cast<float>(oldScale);
        else
            factor = 1.0f; // no scale to go from: keep the size
        m_width *= factor;
        m_size *= factor;
    }
    else if (sizeDelta >= -99)
    {
        // Read before the engine stores the new delta: every font gets the
        // same size, the new interface size.
        PFontEngine* engine = PFontEngine::DefaultIfExists();
        const int systemHeight =
            engine != nullptr ? engine->GetSystemFontHeight() : PFontEngine::kBaseUnit;
        const float newSize =
            static_cast<float>(oldScale) * static_cast<float>(sizeDelta + systemHeight);
        if (m_size != 0.0f)
            m_width = m_width * newSize / m_size;
        m_size = newSize;
    }
    m_ascent = -1;
    m_descent = -1;
    m_gap = -1;
}

void PFont::GetCodesForStyle(int style, PString& opening, PString& closing)
{
    ::GetCodesForStyle(style, opening, closing);
}

PString PFont::Dump() const
{
    return PString();
}
