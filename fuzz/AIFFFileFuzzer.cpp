// AIFF and AIFF-C files as a user brings them: the input is the whole file,
// parsed by AIFFFile, every frame the 'COMM' chunk counts read as 16-bit
// samples and every text read. An accepted file is written again as 16-bit
// AIFF with its texts and must read back the same samples and texts.
#include "AIFFFile.h"
#include "FuzzSupport.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxSamples = 1 << 19;
constexpr int kMaxChannels = 64;

struct Contents
{
    std::vector<short> samples;
    std::vector<std::pair<int, std::string>> texts;
};

Contents ReadAll(AIFFFile& file, int channels)
{
    Contents out;
    std::vector<short> block(size_t(channels) * 256);
    // Reads are not cut at the end of 'SSND': callers bound them by the
    // 'COMM' frame count.
    int64_t left = file.GetFrameCount();
    while (channels > 0 && left > 0 && int(out.samples.size()) < kMaxSamples)
    {
        int count = int(std::min<int64_t>(256, left));
        if (file.ReadFrames_s16(block.data(), &count) != 0 || count == 0)
            break;
        fuzz::Require(count > 0 && count <= 256, "a read gave a bad count");
        left -= count;
        out.samples.insert(out.samples.end(), block.begin(),
                           block.begin() + long(count) * channels);
    }
    for (int i = 0;; i++)
    {
        int id = 0;
        const char* text = file.GetInfoAt(i, &id, nullptr);
        if (text == nullptr)
            break;
        // Texts longer than an info chunk may hold are not written back.
        if (std::strlen(text) <= 65533)
            out.texts.emplace_back(id, std::string(text));
    }
    return out;
}

// 'NAME', 'AUTH', 'ANNO', '(c) ' back to the ids AddInfo takes; 'COMT' has none.
unsigned InfoId(int chunk)
{
    switch (unsigned(chunk))
    {
    case 0x4E414D45:
        return 0x494E414D;
    case 0x41555448:
        return 0x49415254;
    case 0x414E4E4F:
        return 0x49434D54;
    case 0x28632920:
        return 0x49434F50;
    default:
        return 0;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz::FreshFolder("aiff");
    const std::string path = folder + "/in.aiff";
    if (!fuzz::WriteFile(path, data, size))
        return 0;
    char line[64];
    AIFFFile::GetInfo(path.c_str(), line);
    AIFFFile::Identify(path.c_str());

    AIFFFile in(path.c_str(), AIFFFile::kModeRead);
    AudioFormat* format = in.Format();
    const int channels =
        format != nullptr && format->channels > 0 && format->channels <= kMaxChannels
            ? format->channels
            : 0;
    const Contents original = ReadAll(in, channels);
    if (in.InitCheck() != 0 || channels == 0)
        return 0;
    const int bits = format->bits;
    if (bits < 1 || bits > 32)
        return 0;

    const std::string outPath = folder + "/out.aiff";
    {
        AIFFFile out(outPath.c_str(), AIFFFile::kModeWrite);
        AudioFormat sixteen{kAudioKindPCM, int16_t(channels), 16, format->sampleRate};
        fuzz::Require(out.Init(&sixteen, 0) == 0, "Init refused 16-bit PCM");
        for (const auto& [id, text] : original.texts)
            out.AddInfo(InfoId(id), text.c_str());
        if (!original.samples.empty())
            fuzz::Require(out.WriteFrames(original.samples.data(),
                                          int(original.samples.size()) / channels) == 0,
                          "the samples cannot be written");
    }
    AIFFFile again(outPath.c_str(), AIFFFile::kModeRead);
    fuzz::Require(again.InitCheck() == 0, "our own file does not open");
    const Contents back = ReadAll(again, channels);
    fuzz::Require(back.samples == original.samples, "the samples read back changed");
    size_t kept = 0;
    for (const auto& text : original.texts)
        kept += InfoId(text.first) != 0;
    fuzz::Require(back.texts.size() == kept, "texts were lost");
    return 0;
}
