// The chord control: SetChord with its label rebuild (goal: under 50 us) and
// the chord-type selector built with its interval builder (goal: under
// 5 ms), on the factory chord and scale libraries copied into a temporary
// folder, in a headless window.
#include "ChordDB.h"
#include "PFontEngine.h"
#include "PString.h"
#include "ScaleDB.h"
#include "UIChordController2.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace
{

// Sets up the surroundings of a chord control in the order they depend on each other: databases,
// fonts, colours, then the window; the destructor takes the window down first. chord_database and
// scale_database are globals that the constructor sets and the destructor nulls, so only one
// ChordBench may be alive at a time.
struct ChordBench
{
    std::filesystem::path folder;
    UIHeadlessBackend* backend = nullptr;
    UIWindowVisage* window = nullptr;
    UIChordController2* control = nullptr;
    Scale scale;

    ChordBench()
    {
        namespace fs = std::filesystem;
        // The process id keeps parallel runs apart, but two objects in one process would share the
        // folder.
        folder = fs::temp_directory_path() / ("cantivo-chordbench-" + std::to_string(getpid()));
        fs::create_directories(folder);
        std::error_code error;
        const fs::path factory = fs::path(CANTIVO_SOURCE_DIR) / "App/Resources/DB";
        for (const char* name : {"Chords.taCHRD", "Scales.taSCAL"})
            fs::copy_file(factory / name, folder / name, fs::copy_options::overwrite_existing,
                          error);
        chord_database = new ChordDB(folder.c_str());
        scale_database = new ScaleDB(folder.c_str());
        PFontEngine::Acquire();
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Acquire(nullptr, nullptr);
        backend = new UIHeadlessBackend;
        window = new UIWindowVisage(PRect(0, 0, 600, 200), "bench", "Bench", 1, 0, nullptr, nullptr,
                                    backend);
        auto* root = new UIElement(VERTICAL, "root", 1, 0);
        control = new UIChordController2(0x19B);
        scale.SetToCMajor();
        // The control gets the address of a member, which stays valid until the window is gone:
        // members are destroyed only after the destructor's body.
        control->SetScale(&scale, false);
        root->AddElement(control);
        window->SetRootElement(root, false, true, false);
    }
    ~ChordBench()
    {
        // The window goes before the colours, fonts and databases that its elements were built on.
        delete window;
        UIColorManager::Release(nullptr);
        PFontEngine::Release();
        delete chord_database;
        delete scale_database;
        chord_database = nullptr;
        scale_database = nullptr;
        std::error_code error;
        std::filesystem::remove_all(folder, error);
    }
};

// Needs a live ChordBench, because it looks the name up in the global chord_database. The bass is
// put four semitones above the root, wrapped to an octave: root 2 gives 6, root 7 gives 11. Root,
// bass and octave are set before RenderNotes so that the notes are made from them.
BasicChord Named(const char* name, int root)
{
    BasicChord chord;
    chord_database->FindChord(name, &chord);
    chord.root = static_cast<int16_t>(root);
    chord.bass = static_cast<int16_t>((root + 4) % 12);
    chord.octave = 5;
    chord.RenderNotes(nullptr);
    return chord;
}

void BM_ChordControlSetChord(benchmark::State& state)
{
    ChordBench bench;
    BasicChord chords[2] = {Named("Minor 7th", 2), Named("Dominant 7th", 7)};
    chords[1].SetUniversalVoicing("Drop 2@0;0;-1$0;0;-1;0");
    int i = 0;
    for (auto _ : state)
    {
        bench.control->SetChord(&chords[i], false);
        // Flips between 0 and 1, so each call brings a chord other than the one already shown.
        i ^= 1;
    }
}
BENCHMARK(BM_ChordControlSetChord)->Unit(benchmark::kMicrosecond);

void BM_ChordTypeSelectorWithBuilder(benchmark::State& state)
{
    ChordBench bench;
    BasicChord chord = Named("Major", 2);
    bench.control->SetChord(&chord, false);
    for (auto _ : state)
    {
        UIElement* selector = bench.control->PrepareChordSelector();
        benchmark::DoNotOptimize(selector);
        // Inside the timed loop, so the measured time covers destroying the selector as well as
        // building it.
        delete selector;
    }
}
BENCHMARK(BM_ChordTypeSelectorWithBuilder)->Unit(benchmark::kMillisecond);

} // namespace
