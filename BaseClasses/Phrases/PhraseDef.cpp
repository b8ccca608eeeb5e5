#include "PhraseDef.h"

#include "MIDICCCurve.h"
#include "MIDICCCurveList.h"
#include "MelodyEditorSettings.h"
#include "PhraseController.h"

#include <cstring>
#include <new>

namespace
{
// The generator whose regeneration also draws a new melody.
constexpr const char* kMotiveGeneratorName = "Motive Generator";
} // namespace

PhraseDef::PhraseDef() = default;

PhraseDef::PhraseDef(const PhraseDef& other)
{
    SetTo(&other, true);
}

PhraseDef::~PhraseDef()
{
    DeleteControllers();
    delete ccCurves;
    delete velocityCurve;
    DeleteAudioCaches();
}

PhraseDef& PhraseDef::operator=(const PhraseDef& other)
{
    SetTo(&other, true);
    return *this;
}

void PhraseDef::DeleteControllers()
{
    delete controller;
    controller = nullptr;
    delete rhythmGenerator;
    rhythmGenerator = nullptr;
}

void PhraseDef::DeleteAudioCaches()
{
    delete[] audioDisplayCache;
    audioDisplayCache = nullptr;
    delete[] audioSampleCache;
    audioSampleCache = nullptr;
}

void PhraseDef::SetTo(const PhraseDef* source, bool withControllers)
{
    if (source == nullptr || source == this)
        return;
    length = source->length;
    name = source->name;
    group = source->group;
    flags = source->flags;
    rhythmList = source->rhythmList;
    noteList = source->noteList;

    DeleteControllers();
    if (withControllers)
    {
        if (source->controller != nullptr)
        {
            controller = new PhraseController();
            *controller = *source->controller;
        }
        if (source->rhythmGenerator != nullptr)
        {
            rhythmGenerator = new PhraseController();
            *rhythmGenerator = *source->rhythmGenerator;
        }
    }

    // A fresh list, never the previous one, and only for a non-empty source.
    delete ccCurves;
    ccCurves = nullptr;
    if (source->ccCurves != nullptr && !source->ccCurves->IsEmpty())
        ccCurves = new MIDICCCurveList(*source->ccCurves);

    rhythmProcessing = source->rhythmProcessing;
    audioFilePath = source->audioFilePath;

    // Fresh audio buffers sized by the source's counts; a size that cannot
    // be allocated leaves that cache empty rather than failing the copy.
    DeleteAudioCaches();
    audioChannelCount = source->audioChannelCount;
    audioValuesPerChannel = source->audioValuesPerChannel;
    audioSampleCount = source->audioSampleCount;
    if (source->audioDisplayCache != nullptr && audioChannelCount > 0 && audioValuesPerChannel > 0)
    {
        const size_t count =
            static_cast<size_t>(audioChannelCount) * static_cast<size_t>(audioValuesPerChannel);
        audioDisplayCache = new (std::nothrow) float[count];
        if (audioDisplayCache != nullptr)
            std::memcpy(audioDisplayCache, source->audioDisplayCache, count * sizeof(float));
    }
    if (source->audioSampleCache != nullptr && audioSampleCount > 0)
    {
        // Eight bytes of room past the samples, as readers of the cache expect.
        const size_t count = static_cast<size_t>(audioSampleCount) + 2;
        audioSampleCache = new (std::nothrow) int32_t[count];
        if (audioSampleCache != nullptr)
        {
            std::memcpy(audioSampleCache, source->audioSampleCache,
                        static_cast<size_t>(audioSampleCount) * sizeof(int32_t));
            audioSampleCache[count - 2] = 0;
            audioSampleCache[count - 1] = 0;
        }
    }
}

void PhraseDef::ForceRegeneration2(bool newRhythmSeed, bool newSeed, bool randomize)
{
    flags |= kPDefRegenerate;
    if (newSeed && controller != nullptr)
        controller->ResetRandomSeed();
    if (newRhythmSeed && rhythmGenerator != nullptr && (flags & kPDefWithRhythmGenerator) != 0)
        rhythmGenerator->ResetRandomSeed();
    if (randomize && controller != nullptr)
        controller->RandomizeParameters();
    if (controller != nullptr && controller->melody != nullptr &&
        controller->name == kMotiveGeneratorName)
        controller->melody->GenerateRandomSegments(length, -1, -1, nullptr);
}

void PhraseDef::ApplyRhythmPostProcessing()
{
    rhythmProcessing.Apply(rhythmList);
}

int PhraseDef::FlattenBinary(PBuffer* /*buffer*/) const
{
    return -1;
}

int PhraseDef::UnflattenBinary(PBuffer* /*buffer*/)
{
    return -1;
}
