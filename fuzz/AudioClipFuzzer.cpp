// Audio clips: the input is loaded as a .wav and as an .aiff file (the
// decoders then fall back to the other types), saved as a float WAV and
// loaded again. A saved clip must reload to the same samples: they were
// 16-bit values, which a float file carries exactly.
#include "AudioBufferFloat.h"
#include "FuzzSupport.h"

#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz::FreshFolder("audio-clip");
    for (const char* name : {"/in.wav", "/in.aiff"})
    {
        const std::string path = folder + name;
        if (!fuzz::WriteFile(path, data, size))
            return 0;
        AudioBufferFloat clip(path.c_str(), 0, 0, 0);
        if (clip.Status() != 0)
            continue;
        fuzz::Require(clip.ChannelCount() >= 1 && clip.ChannelCount() <= 2, "channels");
        fuzz::Require(clip.FrameCount() >= 0, "frame count");
        const std::string saved = folder + "/saved.wav";
        if (clip.Save(saved.c_str()) != 0)
            continue;
        AudioBufferFloat back(saved.c_str(), 0, 0, 0);
        fuzz::Require(back.Status() == 0, "saved clip does not load");
        fuzz::Require(back.FileType() == AudioBufferFloat::kAudioFileWAV, "saved type");
        fuzz::Require(back.SampleRate() == clip.SampleRate(), "saved rate");
        fuzz::Require(back.FrameCount() == clip.FrameCount(), "saved frames");
        fuzz::Require(back.FrameCount() == 0 || back.IsSameAs(clip), "saved samples");
    }
    return 0;
}
