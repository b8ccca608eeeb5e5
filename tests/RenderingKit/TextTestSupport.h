#pragma once
// Fixtures shared by the text tests: fonts released on scope exit, the
// default engine with the built-in faces, and a reservation of the engine
// lock to a live thread that is not the test's.
#include "PFont.h"
#include "PFontEngine.h"
#include "PLocker.h"
#include "ThreadSupport.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace cantivo_test
{

struct FontReleaser
{
    void operator()(PFont* font) const
    {
        if (font != nullptr)
            font->Release();
    }
};
using FontPtr = std::unique_ptr<PFont, FontReleaser>;

// Acquires the default engine with the built-in faces and "system" set to
// Roboto; the caller releases it with PFontEngine::Release().
inline PFontEngine* AcquireTextEngine()
{
    PFontEngine::Acquire();
    PFontEngine* engine = PFontEngine::Default();
    engine->LoadAvailableFonts(PString(""));
    engine->AssignFontForFunction("system", PString("Roboto"));
    return engine;
}

inline int MeasureWidth(PFontEngine* engine, const std::string& text, PFont* font)
{
    int width = 0;
    engine->GetTextExtents(text.data(), static_cast<int>(text.size()), font, &width, nullptr);
    return width;
}

// Reserves the engine lock to another thread for its scope.
class ReservedEngine
{
public:
    explicit ReservedEngine(PFontEngine* engine) : m_engine(engine)
    {
        m_engine->EngineLock()->AllowLockingForOneThread(m_other.Id());
    }
    ~ReservedEngine() { m_engine->EngineLock()->AllowLockingForOneThread(0); }
    ReservedEngine(const ReservedEngine&) = delete;
    ReservedEngine& operator=(const ReservedEngine&) = delete;

private:
    PFontEngine* m_engine;
    OtherThread m_other;
};

} // namespace cantivo_test
