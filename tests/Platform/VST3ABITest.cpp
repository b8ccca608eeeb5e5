// Our VST3 declarations against an independent Python reference: every
// interface identifier and the plug-in's class identifier byte for byte, and
// every record's size and field offsets as ctypes lays them out.
#include "VST3ABI.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <sstream>
#include <string>

namespace
{

using cantivo_test::RunPython;
using cantivo_test::SplitLines;

// Both tests run this one script; the word passed with it, "iids" or "layout", picks which table
// it prints.
const char* kScript = "Platform/data/vst3_iids.py";

// "NAME VALUE" lines into a map; an unreadable line fails the test.
std::map<std::string, std::string> ReadPairs(const std::string& output)
{
    // Keyed by name, so the order in which the script prints its lines does not matter to either
    // test.
    std::map<std::string, std::string> pairs;
    for (const std::string& line : SplitLines(output))
    {
        // An empty line carries no pair and has to be passed over here, or the check below would
        // report it as a bad line.
        if (line.empty())
            continue;
        // Extraction splits at white space, so neither a name nor a value may contain a blank, and
        // whatever follows the second word is ignored. A line with one word leaves value empty,
        // which is how the next check recognises it.
        std::istringstream in(line);
        std::string name, value;
        in >> name >> value;
        // The EXPECT form is needed in this function: the ASSERT macros return without a value and
        // do not compile where a map has to be returned. Reading goes on after a bad line, so one
        // run reports them all.
        EXPECT_FALSE(name.empty() || value.empty()) << "bad line: " << line;
        // This has to come before the assignment, after which the count would be 1 for every name.
        // On a repeated name the later value wins, but the test has failed by then.
        EXPECT_EQ(pairs.count(name), 0u) << "twice: " << name;
        pairs[name] = value;
    }
    return pairs;
}

// Turns exactly 16 bytes into 32 upper-case digits without dashes or braces, the form the script
// has to print. The input is not a C string: an identifier may hold zero bytes anywhere, so the
// length is fixed and no terminator is looked for.
std::string Hex(const char* bytes)
{
    static const char* digits = "0123456789ABCDEF";
    std::string out;
    for (int i = 0; i < 16; ++i)
    {
        // Plain char may be signed. Without the cast the byte 0xF2 would be -14 and its shifted
        // value a negative index; with it, 0xF2 gives digits[15] and digits[2], so "F2".
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

// Builds a table of our identifiers by name, asks the script for its own, and compares the two as
// hex text. A mismatch therefore prints both identifiers in readable form, and a host that
// compares raw bytes would see the same difference.
TEST(VST3ABITest, IdentifiersMatchTheirPublishedUuids)
{
    // The class identifier as the factory registers it: the four words
    // 0xF2AEE70D, 0x00DE4F4E, 'Orvl' and 'Zarn' (first letter highest).
    constexpr vst3::Uid kCantivoClass =
        vst3::MakeUid(0xF2AEE70D, 0x00DE4F4E, 0x4F72766C, 0x5A61726E);

    // The keys are the names the script prints and have to match them letter for letter. The
    // values point at the declared constants, so the bytes compared are those the plug-in itself
    // uses; only the class identifier is built locally, from its four words.
    const std::map<std::string, const vst3::Uid*> ours = {
        {"FUnknown", &vst3::kFUnknownIID},
        {"IPluginBase", &vst3::kIPluginBaseIID},
        {"IPluginFactory", &vst3::kIPluginFactoryIID},
        {"IPluginFactory2", &vst3::kIPluginFactory2IID},
        {"IPluginFactory3", &vst3::kIPluginFactory3IID},
        {"IComponent", &vst3::kIComponentIID},
        {"IAudioProcessor", &vst3::kIAudioProcessorIID},
        {"IEditController", &vst3::kIEditControllerIID},
        {"IMidiMapping", &vst3::kIMidiMappingIID},
        {"IUnitInfo", &vst3::kIUnitInfoIID},
        {"IConnectionPoint", &vst3::kIConnectionPointIID},
        {"IBStream", &vst3::kIBStreamIID},
        {"IEventList", &vst3::kIEventListIID},
        {"IParameterChanges", &vst3::kIParameterChangesIID},
        {"IParamValueQueue", &vst3::kIParamValueQueueIID},
        {"IProcessContextRequirements", &vst3::kIProcessContextRequirementsIID},
        {"IComponentHandler", &vst3::kIComponentHandlerIID},
        {"IPlugView", &vst3::kIPlugViewIID},
        {"IPlugFrame", &vst3::kIPlugFrameIID},
        {"IRunLoop", &vst3::kIRunLoopIID},
        {"IEventHandler", &vst3::kIEventHandlerIID},
        {"ITimerHandler", &vst3::kITimerHandlerIID},
        {"CantivoClass", &kCantivoClass},
    };

    // A script that could not run ends the test at the next line with its own output as the
    // message, instead of one failure for each name.
    const auto result = RunPython(kScript, {"iids"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto reference = ReadPairs(result.output);
    // The loop below walks our names only, so a name known to the script alone would go unnoticed
    // without this count.
    EXPECT_EQ(reference.size(), ours.size());
    for (const auto& [name, uid] : ours)
    {
        SCOPED_TRACE(name);
        const auto it = reference.find(name);
        // Has to be an ASSERT, since the end iterator must not be dereferenced two lines down. It
        // ends the test, so names later in the map are not compared in that run.
        ASSERT_NE(it, reference.end());
        EXPECT_EQ(Hex(uid->bytes), it->second);
    }
    // The comparison helper the factory and queryInterface rely on.
    EXPECT_TRUE(vst3::UidEqual(vst3::kIComponentIID.bytes, vst3::kIComponentIID.bytes));
    // The unequal pair matters as much as the equal one: a helper that answered true for
    // everything would pass the line above.
    EXPECT_FALSE(vst3::UidEqual(vst3::kIComponentIID.bytes, vst3::kIAudioProcessorIID.bytes));
}

// Expands to one map entry with the bare record name as its key: VST3_SIZE(Chord) becomes
// {"Chord", sizeof(vst3::Chord)}. The name is spelled once, so key and measured type cannot drift
// apart.
#define VST3_SIZE(R)                                                                               \
    {                                                                                              \
#R, sizeof(vst3::R)                                                                        \
    }
// The adjacent string literals join into one key with a dot: VST3_FIELD(Chord, keyNote) becomes
// {"Chord.keyNote", offsetof(vst3::Chord, keyNote)}. The script has to print its field names in
// this form.
#define VST3_FIELD(R, f)                                                                           \
    {                                                                                              \
#R "." #f, offsetof(vst3::R, f)                                                            \
    }

// Offsets and sizes are both needed. An offset shows a field that moved, or one before it that
// changed length; the size shows a change in the last field or in the padding after it, which no
// offset reveals.
TEST(VST3ABITest, RecordLayoutsMatchPublicFieldLists)
{
    // A record or field added here has to be added to the script too, and the other way round, or
    // the counts below differ. A key listed twice would be stored once, since the map keeps the
    // first entry for a name.
    const std::map<std::string, size_t> ours = {
        VST3_SIZE(PFactoryInfo),
        VST3_FIELD(PFactoryInfo, vendor),
        VST3_FIELD(PFactoryInfo, url),
        VST3_FIELD(PFactoryInfo, email),
        VST3_FIELD(PFactoryInfo, flags),
        VST3_SIZE(PClassInfo),
        VST3_FIELD(PClassInfo, cid),
        VST3_FIELD(PClassInfo, cardinality),
        VST3_FIELD(PClassInfo, category),
        VST3_FIELD(PClassInfo, name),
        VST3_SIZE(PClassInfo2),
        VST3_FIELD(PClassInfo2, cid),
        VST3_FIELD(PClassInfo2, cardinality),
        VST3_FIELD(PClassInfo2, category),
        VST3_FIELD(PClassInfo2, name),
        VST3_FIELD(PClassInfo2, classFlags),
        VST3_FIELD(PClassInfo2, subCategories),
        VST3_FIELD(PClassInfo2, vendor),
        VST3_FIELD(PClassInfo2, version),
        VST3_FIELD(PClassInfo2, sdkVersion),
        VST3_SIZE(PClassInfoW),
        VST3_FIELD(PClassInfoW, cid),
        VST3_FIELD(PClassInfoW, cardinality),
        VST3_FIELD(PClassInfoW, category),
        VST3_FIELD(PClassInfoW, name),
        VST3_FIELD(PClassInfoW, classFlags),
        VST3_FIELD(PClassInfoW, subCategories),
        VST3_FIELD(PClassInfoW, vendor),
        VST3_FIELD(PClassInfoW, version),
        VST3_FIELD(PClassInfoW, sdkVersion),
        VST3_SIZE(BusInfo),
        VST3_FIELD(BusInfo, mediaType),
        VST3_FIELD(BusInfo, direction),
        VST3_FIELD(BusInfo, channelCount),
        VST3_FIELD(BusInfo, name),
        VST3_FIELD(BusInfo, busType),
        VST3_FIELD(BusInfo, flags),
        VST3_SIZE(RoutingInfo),
        VST3_FIELD(RoutingInfo, mediaType),
        VST3_FIELD(RoutingInfo, busIndex),
        VST3_FIELD(RoutingInfo, channel),
        VST3_SIZE(ProcessSetup),
        VST3_FIELD(ProcessSetup, processMode),
        VST3_FIELD(ProcessSetup, symbolicSampleSize),
        VST3_FIELD(ProcessSetup, maxSamplesPerBlock),
        VST3_FIELD(ProcessSetup, sampleRate),
        VST3_SIZE(AudioBusBuffers),
        VST3_FIELD(AudioBusBuffers, numChannels),
        VST3_FIELD(AudioBusBuffers, silenceFlags),
        VST3_FIELD(AudioBusBuffers, channelBuffers32),
        VST3_SIZE(ProcessData),
        VST3_FIELD(ProcessData, processMode),
        VST3_FIELD(ProcessData, symbolicSampleSize),
        VST3_FIELD(ProcessData, numSamples),
        VST3_FIELD(ProcessData, numInputs),
        VST3_FIELD(ProcessData, numOutputs),
        VST3_FIELD(ProcessData, inputs),
        VST3_FIELD(ProcessData, outputs),
        VST3_FIELD(ProcessData, inputParameterChanges),
        VST3_FIELD(ProcessData, outputParameterChanges),
        VST3_FIELD(ProcessData, inputEvents),
        VST3_FIELD(ProcessData, outputEvents),
        VST3_FIELD(ProcessData, processContext),
        VST3_SIZE(Chord),
        VST3_FIELD(Chord, keyNote),
        VST3_FIELD(Chord, rootNote),
        VST3_FIELD(Chord, chordMask),
        VST3_SIZE(FrameRate),
        VST3_FIELD(FrameRate, framesPerSecond),
        VST3_FIELD(FrameRate, flags),
        VST3_SIZE(ProcessContext),
        VST3_FIELD(ProcessContext, state),
        VST3_FIELD(ProcessContext, sampleRate),
        VST3_FIELD(ProcessContext, projectTimeSamples),
        VST3_FIELD(ProcessContext, systemTime),
        VST3_FIELD(ProcessContext, continousTimeSamples),
        VST3_FIELD(ProcessContext, projectTimeMusic),
        VST3_FIELD(ProcessContext, barPositionMusic),
        VST3_FIELD(ProcessContext, cycleStartMusic),
        VST3_FIELD(ProcessContext, cycleEndMusic),
        VST3_FIELD(ProcessContext, tempo),
        VST3_FIELD(ProcessContext, timeSigNumerator),
        VST3_FIELD(ProcessContext, timeSigDenominator),
        VST3_FIELD(ProcessContext, chord),
        VST3_FIELD(ProcessContext, smpteOffsetSubframes),
        VST3_FIELD(ProcessContext, frameRate),
        VST3_FIELD(ProcessContext, samplesToNextClock),
        VST3_SIZE(NoteOnEvent),
        VST3_FIELD(NoteOnEvent, channel),
        VST3_FIELD(NoteOnEvent, pitch),
        VST3_FIELD(NoteOnEvent, tuning),
        VST3_FIELD(NoteOnEvent, velocity),
        VST3_FIELD(NoteOnEvent, length),
        VST3_FIELD(NoteOnEvent, noteId),
        VST3_SIZE(NoteOffEvent),
        VST3_FIELD(NoteOffEvent, channel),
        VST3_FIELD(NoteOffEvent, pitch),
        VST3_FIELD(NoteOffEvent, velocity),
        VST3_FIELD(NoteOffEvent, noteId),
        VST3_FIELD(NoteOffEvent, tuning),
        VST3_SIZE(DataEvent),
        VST3_FIELD(DataEvent, size),
        VST3_FIELD(DataEvent, type),
        VST3_FIELD(DataEvent, bytes),
        VST3_SIZE(PolyPressureEvent),
        VST3_FIELD(PolyPressureEvent, channel),
        VST3_FIELD(PolyPressureEvent, pitch),
        VST3_FIELD(PolyPressureEvent, pressure),
        VST3_FIELD(PolyPressureEvent, noteId),
        VST3_SIZE(NoteExpressionValueEvent),
        VST3_FIELD(NoteExpressionValueEvent, typeId),
        VST3_FIELD(NoteExpressionValueEvent, noteId),
        VST3_FIELD(NoteExpressionValueEvent, value),
        VST3_SIZE(NoteExpressionTextEvent),
        VST3_FIELD(NoteExpressionTextEvent, typeId),
        VST3_FIELD(NoteExpressionTextEvent, noteId),
        VST3_FIELD(NoteExpressionTextEvent, textLen),
        VST3_FIELD(NoteExpressionTextEvent, text),
        VST3_SIZE(ChordEvent),
        VST3_FIELD(ChordEvent, root),
        VST3_FIELD(ChordEvent, bassNote),
        VST3_FIELD(ChordEvent, mask),
        VST3_FIELD(ChordEvent, textLen),
        VST3_FIELD(ChordEvent, text),
        VST3_SIZE(ScaleEvent),
        VST3_FIELD(ScaleEvent, root),
        VST3_FIELD(ScaleEvent, mask),
        VST3_FIELD(ScaleEvent, textLen),
        VST3_FIELD(ScaleEvent, text),
        VST3_SIZE(LegacyMIDICCOutEvent),
        VST3_FIELD(LegacyMIDICCOutEvent, controlNumber),
        VST3_FIELD(LegacyMIDICCOutEvent, channel),
        VST3_FIELD(LegacyMIDICCOutEvent, value),
        VST3_FIELD(LegacyMIDICCOutEvent, value2),
        VST3_SIZE(Event),
        VST3_FIELD(Event, busIndex),
        VST3_FIELD(Event, sampleOffset),
        VST3_FIELD(Event, ppqPosition),
        VST3_FIELD(Event, flags),
        VST3_FIELD(Event, type),
        VST3_FIELD(Event, noteOn),
        VST3_FIELD(Event, noteOff),
        VST3_FIELD(Event, data),
        VST3_FIELD(Event, polyPressure),
        VST3_FIELD(Event, noteExpressionValue),
        VST3_FIELD(Event, noteExpressionText),
        VST3_FIELD(Event, chord),
        VST3_FIELD(Event, scale),
        VST3_FIELD(Event, midiCCOut),
        VST3_SIZE(ParameterInfo),
        VST3_FIELD(ParameterInfo, id),
        VST3_FIELD(ParameterInfo, title),
        VST3_FIELD(ParameterInfo, shortTitle),
        VST3_FIELD(ParameterInfo, units),
        VST3_FIELD(ParameterInfo, stepCount),
        VST3_FIELD(ParameterInfo, defaultNormalizedValue),
        VST3_FIELD(ParameterInfo, unitId),
        VST3_FIELD(ParameterInfo, flags),
        VST3_SIZE(UnitInfo),
        VST3_FIELD(UnitInfo, id),
        VST3_FIELD(UnitInfo, parentUnitId),
        VST3_FIELD(UnitInfo, name),
        VST3_FIELD(UnitInfo, programListId),
        VST3_SIZE(ProgramListInfo),
        VST3_FIELD(ProgramListInfo, id),
        VST3_FIELD(ProgramListInfo, name),
        VST3_FIELD(ProgramListInfo, programCount),
        VST3_SIZE(ViewRect),
        VST3_FIELD(ViewRect, left),
        VST3_FIELD(ViewRect, top),
        VST3_FIELD(ViewRect, right),
        VST3_FIELD(ViewRect, bottom),
    };

    // The same script and the same "NAME VALUE" form as for the identifiers; here each value is a
    // number of bytes.
    const auto result = RunPython(kScript, {"layout"});
    ASSERT_EQ(result.exitCode, 0) << result.output;
    const auto reference = ReadPairs(result.output);
    EXPECT_EQ(reference.size(), ours.size());
    // This loop walks the reference, not our table. With the counts equal and each reference name
    // found in ours, the two sets of names are the same, so nothing on either side stays
    // unchecked.
    for (const auto& [name, value] : reference)
    {
        SCOPED_TRACE(name);
        const auto it = ours.find(name);
        ASSERT_NE(it, ours.end()) << "not declared by us";
        // Compared as text, so the script has to print plain decimal: an offset of 16 matches "16"
        // but neither "0x10" nor "016".
        EXPECT_EQ(std::to_string(it->second), value);
    }
}

#undef VST3_SIZE
#undef VST3_FIELD

} // namespace
