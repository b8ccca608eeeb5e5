// The note preview end to end: an editor element in a real editor object's
// window scrubbed step by step, the notes read back out of the players'
// owner's host blocks (mute controllers first, each note once per step,
// lengths and velocities from the notes), nothing without the owner's
// instrument callback, and the recorded notes written as a Standard MIDI
// File that mido reads back the same.
#include "AudioEngine.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "Instrument.h"
#include "MIDI.h"
#include "PApplication.h"
#include "PhraseEditorElement2.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "RTSongRendererHandler.h"
#include "TestSupport.h"
#include "UIWindowBase.h"
#include "midifile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace
{
constexpr int kBlock = 480;

struct Midi
{
    int64_t sample;
    int status, data1, data2;
    bool operator==(const Midi& o) const
    {
        return sample == o.sample && status == o.status && data1 == o.data1 && data2 == o.data2;
    }
};

std::ostream& operator<<(std::ostream& os, const Midi& m)
{
    return os << "{" << m.sample << ", 0x" << std::hex << m.status << std::dec << ", " << m.data1
              << ", " << m.data2 << "}";
}

// A plug-in unit's editor object with its window; the element shows one
// phrase (no tracks, editing mode 2) of absolute notes at 0, 300, 512, 899, 900 and 1200.
class PreviewRig
{
public:
    PreviewRig()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        app = new PApplication(PApplication::kSignature, false);
        unit = new CantivoPluginUnit(app);
        editor = new CantivoEditor(unit, unit->SongPlayerOwner(), nullptr, nullptr);
        editor->BuildEditorWindow();
        UIWindowBase* window = editor->Window();
        if (window->RootElement() == nullptr)
            window->SetRootElement(new UIElement(VERTICAL, nullptr, 0.0f, 0.0f), false, true,
                                   false);
        element = new PhraseEditorElement2(nullptr, 0, 2);
        element->SetStartEndTime(0, 2048);
        window->RootElement()->AddElement(element);
        phrase.length = 2048;
        phrase.def.length = 2048;
        // The list the note-editing mode shows.
        phrase.editingNotes.MakeEmpty(2048);
        const struct
        {
            int start, length, pitch, level;
        } kNotes[] = {{0, 256, 60, 100},   {300, 128, 62, 40},  {512, 64, 64, 127},
                      {899, 32, 65, 80},   {900, 256, 67, 100}, {1200, 96, 69, 100}};
        for (const auto& n : kNotes)
        {
            PhraseNoteEvent note;
            note.InitAsAbsoluteNote(n.start, n.length, short(n.pitch), (signed char)n.level);
            phrase.editingNotes.AddEvent(note);
        }
        element->phrase_list.AddItem(&phrase);
        // The element's own chord (C major, never rendered) and scale.
        element->current_scale.SetToCMajor();
        slot.kind = kInstrumentMIDI;
        slot.channel = &m_channel;
        slot.port = &m_port;
        element->preview_instrument_callback = [this](Instrument*& i, int& channel, float& tempo)
        {
            asked++;
            i = &slot;
            channel = 3;
            tempo = 120.0f;
        };
    }
    ~PreviewRig()
    {
        element->phrase_list.MakeEmpty(); // the phrase is the rig's
        editor->Window()->RootElement()->RemoveElement(element);
        delete editor;
        unit->Release();
        delete app;
    }

    // Host blocks (not playing) for frames frames: every record with its
    // sample counted from the first block of this call.
    std::vector<Midi> Run(int64_t frames)
    {
        std::vector<Midi> out;
        std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
        for (int64_t done = 0; done < frames; done += kBlock)
        {
            int count = 0;
            unit->SongPlayerOwner()->RenderAllRenderersMIDI(false, 0, 0, kBlock, &count,
                                                            events.data());
            for (int i = 0; i < count; i++)
                out.push_back({done + events[i].deltaFrames, events[i].midiData[0] & 0xFF,
                               events[i].midiData[1], events[i].midiData[2]});
        }
        return out;
    }

    PApplication* app = nullptr;
    CantivoPluginUnit* unit = nullptr;
    CantivoEditor* editor = nullptr;
    PhraseEditorElement2* element = nullptr;
    PhraseInstance phrase{nullptr};
    Instrument slot;
    int asked = 0;

private:
    int32_t m_channel = 3;
    int32_t m_port = 0;
    cantivo_test::TempHome m_home;
};

// 48 kHz, 120 BPM: rate x ticks x 15 / (tempo x 64) samples.
int64_t Samples(int ticks)
{
    return int64_t(48000) * ticks * 15 / (120 * 64);
}

int Velocity(int level)
{
    return GuessVelocityFromLevel((signed char)level);
}

// The note-ons and note-offs of a run, the note-offs as (pitch, length).
struct Heard
{
    std::vector<int> pitches;
    std::vector<std::pair<int, int64_t>> lengths;
    std::vector<int> velocities;
};

Heard Notes(const std::vector<Midi>& run)
{
    Heard h;
    for (const Midi& on : run)
    {
        if ((on.status & 0xF0) != 0x90 || on.data2 == 0)
            continue;
        h.pitches.push_back(on.data1);
        h.velocities.push_back(on.data2);
        for (const Midi& off : run)
            if (off.sample >= on.sample && off.data1 == on.data1 &&
                ((off.status & 0xF0) == 0x80 || ((off.status & 0xF0) == 0x90 && off.data2 == 0)))
            {
                h.lengths.push_back({on.data1, off.sample - on.sample});
                break;
            }
    }
    return h;
}

// The file the preview run becomes: one track, 96 ticks a quarter
// (250 samples at 120 BPM and 48 kHz).
std::vector<Midi>* g_recorded = nullptr;
int WriteRecorded(int, void*)
{
    int64_t last = 0;
    for (const Midi& m : *g_recorded)
    {
        char data[2] = {char(m.data1), char(m.data2)};
        const int64_t at = m.sample / 250;
        mf_write_midi_event(long(at - last), m.status & 0xF0, m.status & 0x0F, data, 2);
        last = at;
    }
    return 0;
}
} // namespace

// The steps of a drag over the notes: each note once in [lo, hi), the same
// either way, none at hi and none for a step that does not move; the mute
// controllers come first, on the callback's channel.
TEST(UITimelinePreview, ScrubbedStepsPlayEachNoteOnceOutOfTheHostBlocks)
{
    PreviewRig rig;
    ASSERT_NE(rig.editor->AudioEngine(), nullptr);
    rig.Run(2 * kBlock);
    rig.element->InitializeNotePreview();
    const std::vector<Midi> mute = rig.Run(kBlock);
    EXPECT_EQ(mute, (std::vector<Midi>{{0, 0xB3, 123, 0}, {0, 0xB3, 120, 0}}));

    const struct
    {
        int from, to;
        std::vector<int> pitches;
    } kSteps[] = {
        {0, 300, {60}},           {300, 300, {}},  {900, 300, {62, 64, 65}},
        {300, 900, {62, 64, 65}}, {900, 1199, {67}}, {1300, 1201, {}},
    };
    for (const auto& step : kSteps)
    {
        SCOPED_TRACE(testing::Message() << step.from << " -> " << step.to);
        rig.element->PreviewNotesBetween(step.from, step.to);
        const Heard heard = Notes(rig.Run(Samples(512)));
        EXPECT_EQ(heard.pitches, step.pitches);
    }

    rig.element->PreviewNotesBetween(300, 900);
    const std::vector<Midi> run = rig.Run(Samples(512));
    const Heard heard = Notes(run);
    EXPECT_EQ(heard.velocities, (std::vector<int>{Velocity(40), Velocity(127), Velocity(80)}));
    EXPECT_NE(heard.velocities[0], heard.velocities[1]);
    EXPECT_EQ(heard.lengths, (std::vector<std::pair<int, int64_t>>{
                                 {62, Samples(128)}, {64, Samples(64)}, {65, Samples(32)}}));
    for (const Midi& m : run)
        EXPECT_EQ(m.status & 0x0F, 3);

    // The recorded run as a file, read back by mido.
    cantivo_test::TempDir dir;
    const std::string path = dir / "preview.mid";
    std::vector<Midi> recorded = run;
    g_recorded = &recorded;
    unsigned char mask[1] = {1};
    ASSERT_EQ(savemidi(path.c_str(), 0, 1, 120, WriteRecorded, nullptr, nullptr, "Preview", nullptr,
                       4, 4, 1, mask),
              0);
    g_recorded = nullptr;
    const cantivo_test::ProcessResult r =
        cantivo_test::RunPython("BaseClasses/MIDIFiles/data/smf_mido.py", {path});
    if (r.exitCode == 77)
        GTEST_SKIP() << "mido is not installed";
    ASSERT_EQ(r.exitCode, 0) << r.output;
    std::vector<std::string> want;
    int64_t last = 0;
    for (const Midi& m : run)
    {
        const int64_t at = m.sample / 250;
        const bool on = (m.status & 0xF0) == 0x90 && m.data2 > 0;
        want.push_back(std::to_string(at - last) + (on ? " note_on" : " note_off") +
                       " channel=3 note=" + std::to_string(m.data1) +
                       " velocity=" + std::to_string(m.data2));
        last = at;
    }
    EXPECT_EQ(cantivo_test::MidoTrackLines(r.output, 1), want) << r.output;
}

// Without the owner's callback (or with one naming no instrument) nothing
// is queued, not even the mutes; without an editor object nothing fails.
TEST(UITimelinePreview, NothingWithoutAnInstrument)
{
    PreviewRig rig;
    rig.element->preview_instrument_callback = nullptr;
    rig.element->InitializeNotePreview();
    rig.element->PreviewNotesBetween(0, 2048);
    EXPECT_TRUE(rig.Run(Samples(1024)).empty());

    rig.element->preview_instrument_callback = [](Instrument*&, int&, float&) {};
    rig.element->InitializeNotePreview();
    rig.element->PreviewNotesBetween(0, 2048);
    EXPECT_TRUE(rig.Run(Samples(1024)).empty());

    PhraseEditorElement2 loose(nullptr, 0, 2);
    loose.phrase_list.AddItem(&rig.phrase);
    int asked = 0;
    loose.preview_instrument_callback = [&](Instrument*&, int&, float&) { asked++; };
    loose.InitializeNotePreview();
    loose.PreviewNotesBetween(0, 2048);
    EXPECT_EQ(asked, 0);
    loose.phrase_list.MakeEmpty();
}
