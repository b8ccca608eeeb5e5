// The gallery's instrument selector and level meter scenes.
#include "GalleryScenes.h"

#include "Instrument.h"
#include "InstrumentDB.h"
#include "PBufferWindow.h"
#include "UIAudioPeakView.h"
#include "UIInstrumentController.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{

UIElement* Group(UIGroupKind kind, float spacing)
{
    UIElement* group = new UIElement(kind, "group", 0, 0);
    group->SetMinimumViewDistance(spacing);
    return group;
}

bool WriteText(const std::filesystem::path& path, const char* text)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr)
        return false;
    const bool ok = std::fputs(text, file) >= 0;
    return std::fclose(file) == 0 && ok;
}

// The two level strips of the free painter, one full-scale with the clip
// mark, one at -9 dB.
class LevelStrips : public UIElement
{
public:
    LevelStrips() : UIElement(PRect(0, 0, 400, 20), "strips", UI_WILL_DRAW, 400, 400, 44, 44, 0, 0) {}
    void Render(PBufferWindow* bitmap) override
    {
        const PRect f = Frame();
        UIAudioLevelDisplay_Render(bitmap, PRect(f.left, f.top, f.right, f.top + 20), true, -40, 0,
                                   1.0f, 0.5f);
        UIAudioLevelDisplay_Render(bitmap, PRect(f.left, f.top + 24, f.right, f.top + 44), false,
                                   -40, 0, 0.35f, 0.12f);
    }
};

} // namespace

// An instrument selector on a database of its own (a General MIDI group and
// a SoundFont group as library files in a temporary data folder), showing a
// slot of its own; one-row and two-row layouts.
UIElement* InstrumentSelectorScene(MusicGalleryContext& context)
{
    char pattern[] = "/tmp/cantivo-gallery-instruments-XXXXXX";
    if (mkdtemp(pattern) == nullptr)
        return nullptr;
    const std::filesystem::path dir = pattern;
    WriteText(dir / "GeneralMIDI.taINST", "name=\"Acoustic Piano\"; kind=MIDI; _program=0;\n"
                                          "name=\"Bright Piano\"; kind=MIDI; _program=1;\n"
                                          "name=\"Strings\"; kind=MIDI; _program=48;\n");
    WriteText(dir / "Font.sf2.taINST", "name=\"Grand\"; kind=SF2; _file=\"Font.sf2\"; _program=0;\n"
                                       "name=\"Pad\"; kind=SF2; _file=\"Font.sf2\"; _program=88;\n");
    auto* db = new InstrumentDB(dir.c_str());
    db->LoadInstrument((dir / "GeneralMIDI.taINST").c_str());
    db->LoadInstrument((dir / "Font.sf2.taINST").c_str());
    InstrumentDB* saved = instrument_database;
    instrument_database = db;
    // The controls unsubscribe when the window deletes them, before this.
    context.cleanups.push_back(
        [db, saved, dir]
        {
            instrument_database = saved;
            delete db;
            std::error_code ignored;
            std::filesystem::remove_all(dir, ignored);
        });

    UIElement* column = Group(VERTICAL, 8);
    auto* twoRows = new UIInstrumentController(PRect(0, 0, 300, 64), "instrument", "Instrument:", 0, 1,
                                               nullptr);
    twoRows->SetInternalInstrument(db->FindInstrumentInGroup("GeneralMIDI", "Bright Piano"));
    column->AddElement(twoRows);
    context.elements["instrument.selector"] = twoRows;
    auto* oneRow = new UIInstrumentController(PRect(0, 0, 300, 32), "instrument-row", "Sound:", 0x18, 1,
                                              nullptr);
    oneRow->SetInternalInstrument(db->FindInstrumentInGroup("Font.sf2", "Pad"));
    column->AddElement(oneRow);
    return column;
}

// A segment meter fed with a loud left and a quieter right channel, and the
// free level strips.
UIElement* LevelMeterScene(MusicGalleryContext& context)
{
    UIElement* column = Group(VERTICAL, 8);
    auto* meter = new UIAudioPeakView(300, 0);
    meter->SetMax(0.9f, 0.3f);
    column->AddElement(meter);
    context.elements["meter"] = meter;
    column->AddElement(new LevelStrips);
    return column;
}
