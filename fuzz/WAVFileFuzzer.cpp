// WAV files as a user brings them: the input is the whole file, parsed by
// WAVFile, then every frame and every info text read. An accepted file is
// written again with our writer (same format, frames and texts) and must
// read back the same; opening a copy for update and closing it must leave
// every byte as it was.
#include "FuzzSupport.h"
#include "WAVFile.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr int kMaxBytes = 1 << 20;

struct Contents
{
    std::vector<unsigned char> frames;
    std::vector<std::pair<int, std::string>> texts;
};

Contents ReadAll(WAVFile& file)
{
    Contents out;
    const int frameSize = file.FrameSize();
    unsigned char block[4096];
    while (frameSize > 0 && frameSize <= int(sizeof block) && int(out.frames.size()) < kMaxBytes)
    {
        int count = int(sizeof block) / frameSize;
        if (file.ReadFrames(block, &count) != 0)
        {
            fuzz::Require(count == 0, "a failed read reported frames");
            break;
        }
        fuzz::Require(count > 0 && count <= int(sizeof block) / frameSize,
                      "a read gave a bad count");
        out.frames.insert(out.frames.end(), block, block + count * frameSize);
    }
    for (int i = 0;; i++)
    {
        int id = 0;
        const char* text = file.GetInfoAt(i, &id);
        if (text == nullptr)
            break;
        // Texts longer than an info chunk may hold are not written back.
        if (std::strlen(text) <= 65533)
            out.texts.emplace_back(id, std::string(text));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz::FreshFolder("wav");
    const std::string path = folder + "/in.wav";
    if (!fuzz::WriteFile(path, data, size))
        return 0;
    char line[64];
    WAVFile::GetInfo(path.c_str(), line);
    WAVFile::Identify(path.c_str());
    unsigned long long start = 0, end = 0;
    ReadLoopInfoFromWAV(path.c_str(), start, end);

    Contents original;
    AudioFormat format;
    {
        WAVFile in(path.c_str(), WAVFile::kModeRead);
        original = ReadAll(in);
        if (in.InitCheck() != 0 || in.Format() == nullptr || in.FrameSize() <= 0)
            return 0;
        format = *in.Format();
    }
    {
        WAVFile update(path.c_str(), WAVFile::kModeUpdate);
    }
    const fuzz::Bytes after(data, data + size);
    fuzz::Bytes now;
    {
        FILE* f = std::fopen(path.c_str(), "rb");
        fuzz::Require(f != nullptr, "the updated file is gone");
        int c;
        while ((c = std::fgetc(f)) != EOF)
            now.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
    }
    fuzz::Require(now == after, "opening for update and closing changed the file");

    const std::string outPath = folder + "/out.wav";
    {
        WAVFile out(outPath.c_str(), WAVFile::kModeWrite);
        fuzz::Require(out.Init(&format) == 0, "Init refused a format the reader accepted");
        for (const auto& [id, text] : original.texts)
            out.AddInfo(unsigned(id), text.c_str());
        const int frameSize = out.FrameSize();
        if (!original.frames.empty())
            fuzz::Require(out.WriteFrames(original.frames.data(),
                                          int(original.frames.size()) / frameSize) == 0,
                          "the frames cannot be written");
    }
    WAVFile again(outPath.c_str(), WAVFile::kModeRead);
    fuzz::Require(again.InitCheck() == 0, "our own file does not open");
    const Contents back = ReadAll(again);
    fuzz::Require(back.frames == original.frames, "the frames read back changed");
    fuzz::Require(back.texts.size() == original.texts.size(), "texts were lost");
    for (size_t i = 0; i < back.texts.size(); i++)
        fuzz::Require(back.texts[i] == original.texts[i], "a text read back changed");
    return 0;
}
