// The phrase editor drawing a track read from outside bytes: a 'trak'
// record (phrases, notes, envelope and the stored zoom) through the track
// reader, then a mode, flags and settings from the bytes after it. The
// track is attached, the pass runs into a 320 x 200 bitmap, and nothing may
// be written outside it or loop without end.
#include "FuzzSupport.h"
#include "InstrumentDB.h"
#include "PBufferWindow.h"
#include "PFontEngine.h"
#include "PhraseEditorElement2.h"
#include "Track.h"
#include "UIColorManager.h"
#include "VariationDB.h"

#include <cstring>
#include <memory>

namespace
{

void UseCatalogues()
{
    static const bool ready = [] {
        static VariationDB variations(fuzz::FreshFolder("variations").c_str());
        variation_database = &variations;
        static InstrumentDB instruments(fuzz::FreshFolder("instruments").c_str());
        instrument_database = &instruments;
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Default();
        return true;
    }();
    (void)ready;
}

// Reads the next bytes after the record; zeros once they run out.
class Settings
{
public:
    Settings(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    template <class T> T Next()
    {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && m_at < m_size; ++i)
            bytes[i] = m_data[m_at++];
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UseCatalogues();
    auto track = std::make_unique<Track>(kTrackInstrument, 0, nullptr, nullptr, false);
    PBuffer input(data, static_cast<int>(size));
    if (track->UnflattenBinary(&input) != 0)
        return 0;
    const size_t used = size_t(std::max(0, input.Cursor()));
    Settings settings(data + std::min(used, size), size - std::min(used, size));

    static const EditingMode2 modes[] = {1, 2, 3, 4, 5, 6, 10, 11};
    const EditingMode2 mode = modes[settings.Next<uint8_t>() % 8];
    const EditingFlags2 flags = settings.Next<uint64_t>() & ~EditingFlags2(PE_OWNS_PHRASES);
    PhraseEditorElement2 editor(nullptr, flags, mode);
    editor.SetFrame(PRect(0, 0, 320, 200));
    editor.AddTrack(track.get());
    editor.SetStartEndTime(settings.Next<int32_t>(), settings.Next<int32_t>());
    editor.SetOneBeatWidth2(settings.Next<float>());
    editor.SetOneNoteHeight(settings.Next<float>());
    editor.SetKeyboardWidth(settings.Next<float>());
    editor.SetOverlappingMode(settings.Next<int8_t>());
    editor.SetGrid(settings.Next<int16_t>());
    editor.SetScaleNoteShading(settings.Next<int8_t>() % 3);
    editor.SetChordNoteColoring(settings.Next<int8_t>() % 2);
    editor.ShowNoteParameters(settings.Next<int8_t>());
    editor.ShowCounterPointEnvelope(settings.Next<uint8_t>() & 1);
    editor.time_pointer_pos = settings.Next<int32_t>();

    PBufferWindow bitmap(PRect(0, 0, 320, 200), 4);
    editor.Render(&bitmap);
    editor.Render(&bitmap);
    fuzz::Require(bitmap.clip == PRect(0, 0, 320, 200), "the pass left the clip changed");
    return 0;
}
