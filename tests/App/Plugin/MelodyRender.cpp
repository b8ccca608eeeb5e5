// cantivo-melody-render: loads a saved plug-in state (or a bare 'MelX'
// record) into a Melody Editor context without a panel, as the plug-in's
// state load does, and prints the MIDI its host player sends while a host
// plays from quarter 0 at 120 BPM and 48 kHz in blocks of 128 frames:
//   event sample=S kind=NoteOn|NoteOff channel=C pitch=P velocity=V
// (S counted from the first played sample). The host run's printout is
// compared with it.
//
// Usage: cantivo-melody-render STATE FRAMES
// Exit 0 when the state loaded, 1 when it did not, 2 on bad arguments.
#include "Context.h"
#include "InstrumentDB.h"
#include "MelodyEditorContext.h"
#include "PBuffer.h"
#include "RTSongRendererHandler.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

constexpr int kBlockFrames = 128;
constexpr int32_t kMagicCnt2 = 0x436E7432; // 'Cnt2'
constexpr int32_t kMagicCntv = 0x436E7476; // 'Cntv'

int32_t ReadInt32(const std::vector<unsigned char>& data, size_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | data[at + static_cast<size_t>(i)];
    return static_cast<int32_t>(v);
}

// The 'MelX' payload of a state chunk; a file that starts with 'MelX' is
// the record itself. False when the chunk is cut or foreign.
bool Payload(const std::vector<unsigned char>& file, std::vector<unsigned char>* payload)
{
    if (file.size() >= 4 && std::memcmp(file.data(), "MelX", 4) == 0)
    {
        *payload = file;
        return true;
    }
    if (file.size() < 8)
        return false;
    const int32_t magic = ReadInt32(file, 0);
    size_t lengthAt = 0;
    if (magic == kMagicCnt2)
        lengthAt = 20;
    else if (magic == kMagicCntv)
        lengthAt = 4;
    else
        return false;
    if (file.size() < lengthAt + 4)
        return false;
    const int32_t length = ReadInt32(file, lengthAt);
    const size_t start = lengthAt + 4;
    if (length <= 0 || static_cast<size_t>(length) > file.size() - start)
        return false;
    payload->assign(file.begin() + static_cast<long>(start),
                    file.begin() + static_cast<long>(start) + length);
    return true;
}

// A folder of its own for the instrument list, removed at the end.
struct ScratchFolder
{
    ScratchFolder()
    {
        char pattern[] = "/tmp/cantivo-melody-render-XXXXXX";
        if (mkdtemp(pattern) != nullptr)
            path = pattern;
    }
    ~ScratchFolder()
    {
        if (!path.empty())
            std::system(("rm -rf '" + path + "'").c_str());
    }
    std::string path;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf(stderr, "usage: cantivo-melody-render STATE FRAMES\n");
        return 2;
    }
    char* end = nullptr;
    const long long frames = std::strtoll(argv[2], &end, 10);
    if (end == argv[2] || *end != 0 || frames < 0 || frames > 48000LL * 3600)
    {
        std::fprintf(stderr, "FRAMES: a count from 0 to 172800000\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in)
    {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    const std::vector<unsigned char> file((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    std::vector<unsigned char> payload;
    if (!Payload(file, &payload))
    {
        std::fprintf(stderr, "%s holds no melody state\n", argv[1]);
        return 1;
    }

    // As inside the plug-in: plug-in mode, an instrument list of its own.
    ScratchFolder folder;
    vst_mode = true;
    auto database = std::make_unique<InstrumentDB>(folder.path.c_str());
    instrument_database = database.get();
    int result = 0;
    {
        Context root(nullptr, "app");
        RTSongRendererHandler players;
        auto context = std::make_unique<MelodyEditorContext>(&root, &players);
        PBuffer buffer(payload.data(), static_cast<int>(payload.size()));
        if (context->UnflattenMelody(buffer) != 0)
        {
            std::fprintf(stderr, "the melody state did not load\n");
            result = 1;
        }
        else
        {
            // The state load's refresh builds the host player's song.
            context->UpdateUIForNewMelody(true, true);
            context->ExternalHostPlayback(true);
            std::vector<TAVstMidiEvent> events(kTAVstMidiEventCapacity);
            int notes = 0;
            for (int64_t done = 0; done < frames; done += kBlockFrames)
            {
                int count = 0;
                players.RenderAllRenderersMIDI(true, done, 0, kBlockFrames, &count,
                                               events.data());
                for (int i = 0; i < count; ++i)
                {
                    const TAVstMidiEvent& e = events[static_cast<size_t>(i)];
                    const int kind = e.midiData[0] & 0xF0;
                    if (kind != 0x90 && kind != 0x80)
                        continue;
                    const bool on = kind == 0x90 && e.midiData[2] > 0;
                    std::printf("event sample=%lld kind=%s channel=%d pitch=%d velocity=%d\n",
                                static_cast<long long>(done + e.deltaFrames),
                                on ? "NoteOn" : "NoteOff",
                                (e.midiData[0] & 0x0F) + 16 * e.bus, e.midiData[1],
                                on ? e.midiData[2] : 0);
                    notes += on ? 1 : 0;
                }
            }
            std::printf("notes: %d\n", notes);
        }
        context.reset();
    }
    instrument_database = nullptr;
    return result;
}
