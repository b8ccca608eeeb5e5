/*
 * Fixes the shapes that a host and a plug-in module, built separately, must agree on byte for
 * byte. The host gets a factory from the module's exported entry point, asks it for an object by
 * class and interface identifier, and reaches further interfaces through queryInterface. For audio
 * it passes a ProcessSetup, activates the component, switches processing on, then hands over one
 * ProcessData per block, which points to buffers, parameter queues, events and transport data.
 * Field order, field types, function order and signatures are the contract, so one side cannot
 * change them alone.
 */
#pragma once
// The VST3 binary interface as a Linux x86-64 host and plug-in exchange it:
// interface identifiers, the abstract interface classes (their virtual
// functions in table order, GCC's C++ ABI gives the slot layout), and every
// record the interfaces pass, each pinned to its size. Shared by the plug-in
// framework and the test host; no other headers of ours.
#include <cstddef>
#include <cstdint>

namespace vst3
{

// ---- Basic types ----
using int8 = int8_t;
using uint8 = uint8_t;
using int16 = int16_t;
using uint16 = uint16_t;
using int32 = int32_t;
using uint32 = uint32_t;
using int64 = int64_t;
using uint64 = uint64_t;
using char8 = char;
using char16 = char16_t;
using TChar = char16_t;
using TBool = uint8_t;
using tresult = int32_t;
using FIDString = const char8*;
using CString = const char8*;
using String128 = char16_t[128];

using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using ParamID = uint32;
using ParamValue = double;
using CtrlNumber = int16;
using TQuarterNotes = double;
using TSamples = int64;
using Sample32 = float;
using Sample64 = double;
using SampleRate = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;

// Result codes (Linux values).
enum : tresult
{
    // Zero is success and the failures lie on both sides of it. Compare with kResultOk: a plain
    // truth test reads success as false, and a test for negative values catches only kNoInterface.
    kNoInterface = -1,
    kResultOk = 0,
    // Shares the value 0 with kResultOk, so a yes/no call answers 0 for yes and 1 for no.
    // kResultFalse can therefore be an ordinary answer and not an error.
    kResultTrue = kResultOk,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// ---- Identifiers ----
// A TUID holds the identifier's four 32-bit words, each big-endian (the
// non-COM form used on Linux).
using TUID = char[16];

// Wraps the array in a struct because a bare array such as TUID cannot be returned from a function
// or copied by assignment, and MakeUid needs to do the former.
struct Uid
{
    char bytes[16];
};

// Takes the identifier as four words, most significant byte first, and gives the same bytes
// whatever the byte order of the machine, since it shifts values and never reinterprets memory.
constexpr Uid MakeUid(uint32 l1, uint32 l2, uint32 l3, uint32 l4)
{
    // The braces zero the array; C++17 does not allow a constexpr function to leave a local
    // variable uninitialised.
    Uid u{};
    const uint32 words[4] = {l1, l2, l3, l4};
    // For the first word 0x22888DDB the shifts are 24, 16, 8 and 0, which store 0x22, 0x88, 0x8D,
    // 0xDB in bytes 0 to 3; word w starts at byte 4 * w.
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 4; ++b)
            u.bytes[w * 4 + b] = static_cast<char>((words[w] >> (24 - 8 * b)) & 0xFF);
    return u;
}

// The caller must supply 16 writable bytes at dst. A TUID argument decays to the pointer taken
// here, so the compiler does not check its length.
inline void CopyUid(char* dst, const Uid& src)
{
    for (int i = 0; i < 16; ++i)
        dst[i] = src.bytes[i];
}

// Reads up to 16 bytes from both pointers and stops at the first difference, so neither may be
// null or shorter. Taking raw pointers lets it compare a TUID with the bytes of a Uid.
constexpr bool UidEqual(const char* a, const char* b)
{
    for (int i = 0; i < 16; ++i)
        if (a[i] != b[i])
            return false;
    return true;
}

// Begins with eight zero bytes, which is why identifiers must be compared over their full 16
// bytes: a string comparison would see this one as empty.
inline constexpr Uid kFUnknownIID = MakeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
inline constexpr Uid kIPluginBaseIID = MakeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
inline constexpr Uid kIPluginFactoryIID = MakeUid(0x7A4D811C, 0x52114A1F, 0xAED9D2EE, 0x0B43BF9F);
inline constexpr Uid kIPluginFactory2IID = MakeUid(0x0007B650, 0xF24B4C0B, 0xA464EDB9, 0xF00B2ABB);
inline constexpr Uid kIPluginFactory3IID = MakeUid(0x4555A2AB, 0xC1234E57, 0x9B122910, 0x36878931);
inline constexpr Uid kIComponentIID = MakeUid(0xE831FF31, 0xF2D54301, 0x928EBBEE, 0x25697802);
inline constexpr Uid kIAudioProcessorIID = MakeUid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);
inline constexpr Uid kIEditControllerIID = MakeUid(0xDCD7BBE3, 0x7742448D, 0xA874AACC, 0x979C759E);
inline constexpr Uid kIMidiMappingIID = MakeUid(0xDF0FF9F7, 0x49B74669, 0xB63AB732, 0x7ADBF5E5);
inline constexpr Uid kIUnitInfoIID = MakeUid(0x3D4BD6B5, 0x913A4FD2, 0xA886E768, 0xA5EB92C1);
inline constexpr Uid kIConnectionPointIID = MakeUid(0x70A4156F, 0x6E6E4026, 0x989148BF, 0xAA60D8D1);
inline constexpr Uid kIBStreamIID = MakeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
inline constexpr Uid kIEventListIID = MakeUid(0x3A2C4214, 0x346349FE, 0xB2C4F397, 0xB9695A44);
inline constexpr Uid kIParameterChangesIID =
    MakeUid(0xA4779663, 0x0BB64A56, 0xB44384A8, 0x466FEB9D);
inline constexpr Uid kIParamValueQueueIID = MakeUid(0x01263A18, 0xED074F6F, 0x98C9D356, 0x4686F9BA);
inline constexpr Uid kIProcessContextRequirementsIID =
    MakeUid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);
inline constexpr Uid kIComponentHandlerIID =
    MakeUid(0x93A0BEA3, 0x0BD045DB, 0x8E890B0C, 0xC1E46AC6);
inline constexpr Uid kIPlugViewIID = MakeUid(0x5BC32507, 0xD06049EA, 0xA6151B52, 0x2B755B29);
inline constexpr Uid kIPlugFrameIID = MakeUid(0x367FAF01, 0xAFA94693, 0x8D4DA2A0, 0xED0882A3);
inline constexpr Uid kIRunLoopIID = MakeUid(0x18C35366, 0x97764F1A, 0x9C5B8385, 0x7A871389);
inline constexpr Uid kIEventHandlerIID = MakeUid(0x561E65C9, 0x13A0496F, 0x813A2C35, 0x654D7983);
inline constexpr Uid kITimerHandlerIID = MakeUid(0x10BDD94F, 0x41424774, 0x821FAD8F, 0xECA72CA9);

// ---- Platform and view constants ----
inline constexpr const char* kPlatformTypeX11EmbedWindowID = "X11EmbedWindowID";
// Names like this arrive as pointers from another module, so compare the characters; equal text
// does not imply equal addresses.
inline constexpr const char* kViewTypeEditor = "editor";
inline constexpr const char* kVstAudioEffectClass = "Audio Module Class";

// ---- Media, buses, modes ----
enum MediaTypes : int32
{
    // These enumerations have int32 as their fixed type, so their values convert without a cast to
    // the int32 aliases in the interface signatures. They are unscoped, so a name used here cannot
    // be used again at namespace level.
    kAudio = 0,
    kEvent = 1,
    // The number of media types, usable as an array size or loop bound, not a type a bus can have.
    kNumMediaTypes = 2,
};

enum BusDirections : int32
{
    kInput = 0,
    kOutput = 1,
};

enum BusTypes : int32
{
    kMain = 0,
    kAux = 1,
};

enum IoModes : int32
{
    kSimple = 0,
    kAdvanced = 1,
    kOfflineProcessing = 2,
};

enum SymbolicSampleSizes : int32
{
    // Selects the member of the AudioBusBuffers union that may be read: channelBuffers32 for this
    // value, channelBuffers64 for the next.
    kSample32 = 0,
    kSample64 = 1,
};

enum ProcessModes : int32
{
    kRealtime = 0,
    kPrefetch = 1,
    kOffline = 2,
};

enum ComponentFlags : uint32
{
    kDistributable = 1u << 0,
    kSimpleModeSupported = 1u << 1,
};

inline constexpr uint32 kNoTail = 0;
// The largest uint32 stands for a tail without end. Test for it before any arithmetic, because
// adding even 1 in 32 bits wraps to 0.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Speakers and arrangements.
inline constexpr Speaker kSpeakerL = 1ull << 0;
inline constexpr Speaker kSpeakerR = 1ull << 1;
inline constexpr Speaker kSpeakerM = 1ull << 19;
inline constexpr SpeakerArrangement kSpeakerArrEmpty = 0;
// An arrangement is a set of speaker bits, and its channel count is the number of bits set. Mono
// is the one bit 19 (0x80000), not the left speaker; stereo is bits 0 and 1, value 3, for two
// channels.
inline constexpr SpeakerArrangement kSpeakerArrMono = kSpeakerM;
inline constexpr SpeakerArrangement kSpeakerArrStereo = kSpeakerL | kSpeakerR;

// Seek modes of IBStream::seek.
enum IStreamSeekMode : int32
{
    kIBSeekSet = 0,
    kIBSeekCur = 1,
    kIBSeekEnd = 2,
};

// Flags of IComponentHandler::restartComponent.
enum RestartFlags : int32
{
    // The flags combine with bitwise or in a single call: changed values and changed latency
    // together give 4 | 8 = 12.
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
    kMidiCCAssignmentChanged = 1 << 5,
    kNoteExpressionChanged = 1 << 6,
    kIoTitlesChanged = 1 << 7,
    kPrefetchableSupportChanged = 1 << 8,
    kRoutingInfoChanged = 1 << 9,
    kKeyswitchChanged = 1 << 10,
    kParamIDMappingChanged = 1 << 11,
};

// Controller numbers beyond the 128 MIDI controllers (IMidiMapping and
// LegacyMIDICCOutEvent::controlNumber).
enum ControllerNumbers : int16
{
    kCtrlModWheel = 1,
    kCtrlVolume = 7,
    kCtrlAllSoundsOff = 120,
    kCtrlResetAllCtrlers = 121,
    kCtrlAllNotesOff = 123,
    // The first number past the MIDI controllers 0 to 127. A table indexed by controller number
    // needs kCountCtrlNumber entries to take this and kPitchBend as well.
    kAfterTouch = 128,
    kPitchBend = 129,
    kCountCtrlNumber = 130,
    // Equals kCountCtrlNumber on purpose of range: a table of 130 entries covers 0 to 129, so this
    // number and the two after it lie outside such a table.
    kCtrlProgramChange = 130,
    kCtrlPolyPressure = 131,
    kCtrlQuarterFrame = 132,
};

// ParamID is unsigned, so the "none" value is all ones, while the unit and program list
// identifiers are signed and use -1.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr UnitID kRootUnitId = 0;
// Marks the top of the unit tree: the root unit has identifier 0, so 0 cannot also mean "no
// parent".
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;

// ---- Records ----
struct PFactoryInfo
{
    // Nested in the record, so that kNoFlags can exist here and in ParameterInfo too. Bit 2 is not
    // used by the values listed; the numbers are not consecutive and must not be closed up.
    enum FactoryFlags : int32
    {
        kNoFlags = 0,
        kClassesDiscardable = 1 << 0,
        kLicenseCheck = 1 << 1,
        kComponentNonDiscardable = 1 << 3,
        kUnicode = 1 << 4,
    };
    static constexpr int kURLSize = 256;
    static constexpr int kEmailSize = 128;
    static constexpr int kNameSize = 64;

    // Fixed arrays with room for the terminating zero included: a vendor name of 63 characters is
    // the longest that still fits with its terminator.
    char8 vendor[kNameSize];
    char8 url[kURLSize];
    char8 email[kEmailSize];
    int32 flags;
};

struct PClassInfo
{
    // The largest int32, used as a cardinality to mean any number of instances.
    static constexpr int32 kManyInstances = 0x7FFFFFFF;
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
};

struct PClassInfo2
{
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;
    static constexpr int kSubCategoriesSize = 128;
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char8 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char8 vendor[kVendorSize];
    char8 version[kVersionSize];
    char8 sdkVersion[kVersionSize];
};

// Carries the fields of PClassInfo2 with name, vendor and both versions in UTF-16. The category
// and subcategories stay 8-bit, so they cannot be filled through the same conversion as the
// others.
struct PClassInfoW
{
    static constexpr int kCategorySize = 32;
    static constexpr int kNameSize = 64;
    static constexpr int kSubCategoriesSize = 128;
    static constexpr int kVendorSize = 64;
    static constexpr int kVersionSize = 64;

    TUID cid;
    int32 cardinality;
    char8 category[kCategorySize];
    char16 name[kNameSize];
    uint32 classFlags;
    char8 subCategories[kSubCategoriesSize];
    char16 vendor[kVendorSize];
    char16 version[kVersionSize];
    char16 sdkVersion[kVersionSize];
};

struct BusInfo
{
    enum BusFlags : uint32
    {
        kDefaultActive = 1u << 0,
        kIsControlVoltage = 1u << 1,
    };

    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
};

struct RoutingInfo
{
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
};

struct ProcessSetup
{
    int32 processMode;
    int32 symbolicSampleSize;
    // The upper limit for ProcessData::numSamples in later blocks, hence the size to allocate
    // buffers for before processing starts; a block may be shorter.
    int32 maxSamplesPerBlock;
    SampleRate sampleRate;
};

struct AudioBusBuffers
{
    int32 numChannels;
    // One bit per channel, bit 0 for the first: a stereo bus with both channels silent has the
    // value 3.
    uint64 silenceFlags;
    // Both members share the same pointer slot. Nothing in this record says which is meant; the
    // symbolicSampleSize of the surrounding ProcessData does, and reading floats as doubles would
    // run past each buffer's end.
    union
    {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};

struct FrameRate
{
    // The rate is a whole number, so fractional video rates need a flag: 30 with kPullDownRate is
    // 29.97 frames per second.
    enum FrameRateFlags : uint32
    {
        kPullDownRate = 1u << 0,
        kDropRate = 1u << 1,
    };
    uint32 framesPerSecond;
    uint32 flags;
};

struct Chord
{
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
};

struct ProcessContext
{
    // Tells which fields below hold data; a field whose bit is clear must not be used. The cycle
    // bit covers both start and end, and the SMPTE bit covers both offset and frame rate.
    // sampleRate and projectTimeSamples have no bit. While playing with a valid tempo, state
    // contains 0x2 | 0x400 = 0x402.
    enum StatesAndFlags : uint32
    {
        kPlaying = 1u << 1,
        // Says that looping is on, while kCycleValid says that the cycle positions are filled in;
        // the two are independent.
        kCycleActive = 1u << 2,
        kRecording = 1u << 3,
        kSystemTimeValid = 1u << 8,
        kProjectTimeMusicValid = 1u << 9,
        kTempoValid = 1u << 10,
        kBarPositionValid = 1u << 11,
        kCycleValid = 1u << 12,
        kTimeSigValid = 1u << 13,
        kSmpteValid = 1u << 14,
        kClockValid = 1u << 15,
        kContTimeValid = 1u << 17,
        kChordValid = 1u << 18,
    };

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
};

// ProcessData holds only pointers to these interfaces, so their names suffice here and the full
// classes can follow later.
class IParameterChanges;
class IEventList;

struct ProcessData
{
    // Repeated with every block alongside the sample size, although ProcessSetup carries both too.
    // The two counts numInputs and numOutputs are buses, the lengths of the arrays below, not
    // channels.
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
};

// Event payloads.
struct NoteOnEvent
{
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
};

// Not a shorter NoteOnEvent: velocity is at byte 4 here but at byte 8 there, and noteId at byte 8
// against byte 16. Reading one record through the other's type gives wrong values.
struct NoteOffEvent
{
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
};

struct DataEvent
{
    enum DataTypes : uint32
    {
        kMidiSysEx = 0,
    };
    uint32 size;
    uint32 type;
    // Copying the event copies this pointer, not the data behind it, so the bytes must be used or
    // copied while the sender still keeps them.
    const uint8* bytes;
};

struct PolyPressureEvent
{
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
};

struct NoteExpressionValueEvent
{
    uint32 typeId;
    int32 noteId;
    double value;
};

struct NoteExpressionTextEvent
{
    uint32 typeId;
    int32 noteId;
    uint32 textLen;
    const TChar* text;
};

struct ChordEvent
{
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct ScaleEvent
{
    int16 root;
    int16 mask;
    uint16 textLen;
    const TChar* text;
};

struct LegacyMIDICCOutEvent
{
    // Unsigned, unlike the fields after it, because the special controller numbers run to 132 and
    // an int8 ends at 127.
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
};

struct Event
{
    enum EventFlags : uint16
    {
        kIsLive = 1u << 0,
        kUserReserved1 = 1u << 14,
        kUserReserved2 = 1u << 15,
    };
    enum EventTypes : uint16
    {
        kNoteOnEvent = 0,
        kNoteOffEvent = 1,
        kDataEvent = 2,
        kPolyPressureEvent = 3,
        kNoteExpressionValueEvent = 4,
        kNoteExpressionTextEvent = 5,
        kChordEvent = 6,
        kScaleEvent = 7,
        // The largest uint16, far from the consecutive values above, so an array indexed by event
        // type would not suit; use a switch with a default.
        kLegacyMIDICCOutEvent = 65535,
    };

    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // The type field alone decides which member is valid. The pointers and the double inside give
    // the union 8-byte alignment, which puts it at offset 24 although the fields before it end at
    // 20.
    union
    {
        NoteOnEvent noteOn;
        NoteOffEvent noteOff;
        DataEvent data;
        PolyPressureEvent polyPressure;
        NoteExpressionValueEvent noteExpressionValue;
        NoteExpressionTextEvent noteExpressionText;
        ChordEvent chord;
        ScaleEvent scale;
        LegacyMIDICCOutEvent midiCCOut;
    };
};

struct ParameterInfo
{
    enum ParameterFlags : int32
    {
        kNoFlags = 0,
        kCanAutomate = 1 << 0,
        kIsReadOnly = 1 << 1,
        kIsWrapAround = 1 << 2,
        kIsList = 1 << 3,
        kIsHidden = 1 << 4,
        kIsProgramChange = 1 << 15,
        // Bit 16 does not fit a 16-bit integer, so code that stores or narrows the flags must keep
        // all 32 bits.
        kIsBypass = 1 << 16,
    };

    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // The number of steps between states, not of states: 0 is continuous, 1 is a switch, and 3
    // means four states at normalised values 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
};

struct UnitInfo
{
    UnitID id;
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
};

struct ProgramListInfo
{
    ProgramListID id;
    String128 name;
    int32 programCount;
};

struct ViewRect
{
    int32 left;
    int32 top;
    int32 right;
    int32 bottom;

    // The right and bottom edges lie just outside the area: left 10 and right 110 give a width of
    // 100. Nothing is clamped, so swapped edges give a negative result. Being non-virtual, these
    // helpers add nothing to the record's size.
    int32 getWidth() const { return right - left; }
    int32 getHeight() const { return bottom - top; }
};

// ---- Interfaces ----
class FUnknown
{
public:
    // The first three slots of each interface's table. An object with several interface bases has
    // a table pointer for each base, so the pointer stored in obj must first be cast to the base
    // that iid names. The array parameter is really a pointer: sizeof(iid) is 8, not 16.
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;

protected:
    // Protected, so an object cannot be deleted through an interface pointer; it ends through
    // release(). It is not virtual either, because a virtual destructor would add slots to the
    // table and shift the functions of derived interfaces.
    ~FUnknown() = default;
};

class IBStream : public FUnknown
{
public:
    // A call may deliver fewer bytes than asked for, so a reader should look at numBytesRead as
    // well as the result. As the first function after the inherited three, it has slot 3.
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;

protected:
    ~IBStream() = default;
};

class IPluginBase : public FUnknown
{
public:
    // IComponent and IEditController each inherit this pair, so an object that is both, like
    // VST3Instance, has two IPluginBase parts and one override that can be reached through either.
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;

protected:
    ~IPluginBase() = default;
};

class IPluginFactory : public FUnknown
{
public:
    virtual tresult getFactoryInfo(PFactoryInfo* info) = 0;
    virtual int32 countClasses() = 0;
    virtual tresult getClassInfo(int32 index, PClassInfo* info) = 0;
    // Both identifiers are typed as strings but carry 16 raw bytes that may include zeros. Compare
    // them with UidEqual, not with string functions.
    virtual tresult createInstance(FIDString cid, FIDString iid, void** obj) = 0;

protected:
    ~IPluginFactory() = default;
};

// The later factories extend the earlier in a single line of inheritance, so slots 0 to 6 stay the
// same and one object pointer serves a host that knows only the oldest. New functions can
// therefore go only at the end.
class IPluginFactory2 : public IPluginFactory
{
public:
    virtual tresult getClassInfo2(int32 index, PClassInfo2* info) = 0;

protected:
    ~IPluginFactory2() = default;
};

class IPluginFactory3 : public IPluginFactory2
{
public:
    virtual tresult getClassInfoUnicode(int32 index, PClassInfoW* info) = 0;
    virtual tresult setHostContext(FUnknown* context) = 0;

protected:
    ~IPluginFactory3() = default;
};

class IComponent : public IPluginBase
{
public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo& inInfo, RoutingInfo& outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    virtual tresult setActive(TBool state) = 0;
    // Slot 12 here, but slot 6 in IEditController, although name and signature match. A call
    // through the wrong interface type would land in a different function.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;

protected:
    ~IComponent() = default;
};

class IAudioProcessor : public FUnknown
{
public:
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                       SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    virtual tresult process(ProcessData& data) = 0;
    virtual uint32 getTailSamples() = 0;

protected:
    ~IAudioProcessor() = default;
};

class IProcessContextRequirements : public FUnknown
{
public:
    // These bits are a request and are numbered differently from ProcessContext::state: tempo is
    // bit 6 here and bit 10 there, so one mask cannot be used for the other.
    enum Flags : uint32
    {
        kNeedSystemTime = 1u << 0,
        kNeedContinousTimeSamples = 1u << 1,
        kNeedProjectTimeMusic = 1u << 2,
        kNeedBarPositionMusic = 1u << 3,
        kNeedCycleMusic = 1u << 4,
        kNeedSamplesToNextClock = 1u << 5,
        kNeedTempo = 1u << 6,
        kNeedTimeSignature = 1u << 7,
        kNeedChord = 1u << 8,
        kNeedFrameRate = 1u << 9,
        kNeedTransportState = 1u << 10,
    };
    virtual uint32 getProcessContextRequirements() = 0;

protected:
    ~IProcessContextRequirements() = default;
};

class IComponentHandler : public FUnknown
{
public:
    virtual tresult beginEdit(ParamID id) = 0;
    // Belongs between beginEdit and endEdit for the same parameter, so that the host can treat a
    // whole drag as one gesture. The value is normalised, 0 to 1.
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;

protected:
    ~IComponentHandler() = default;
};

class IPlugView;

class IEditController : public IPluginBase
{
public:
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo& info) = 0;
    // The String128 parameter decays to a pointer, so sizeof does not give the buffer's size. An
    // implementation must limit itself to 128 UTF-16 units, terminator included.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized,
                                          String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string,
                                          ParamValue& valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;

protected:
    ~IEditController() = default;
};

class IMidiMapping : public FUnknown
{
public:
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel,
                                                CtrlNumber midiControllerNumber, ParamID& id) = 0;

protected:
    ~IMidiMapping() = default;
};

class IUnitInfo : public FUnknown
{
public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo& info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo& info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID& unitId) = 0;
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;

protected:
    ~IUnitInfo() = default;
};

// Messages travel between connection points; we never look inside one.
class IMessage;

class IConnectionPoint : public FUnknown
{
public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;

protected:
    ~IConnectionPoint() = default;
};

class IEventList : public FUnknown
{
public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;

protected:
    ~IEventList() = default;
};

class IParamValueQueue : public FUnknown
{
public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    // The offset counts frames from the start of the current block and, like the value, comes back
    // through a reference, which the ABI passes as a pointer.
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;

protected:
    ~IParamValueQueue() = default;
};

class IParameterChanges : public FUnknown
{
public:
    virtual int32 getParameterCount() = 0;
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    // The identifier is taken by reference and so travels as an address. Passing it by value would
    // look the same to callers in source, but would break the binary call.
    virtual IParamValueQueue* addParameterData(const ParamID& id, int32& index) = 0;

protected:
    ~IParameterChanges() = default;
};

// View and frame refer to each other in their signatures, so one of them has to be declared ahead.
class IPlugFrame;

class IPlugView : public FUnknown
{
public:
    virtual tresult isPlatformTypeSupported(FIDString type) = 0;
    virtual tresult attached(void* parent, FIDString type) = 0;
    virtual tresult removed() = 0;
    virtual tresult onWheel(float distance) = 0;
    virtual tresult onKeyDown(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult onKeyUp(char16 key, int16 keyCode, int16 modifiers) = 0;
    virtual tresult getSize(ViewRect* size) = 0;
    virtual tresult onSize(ViewRect* newSize) = 0;
    virtual tresult onFocus(TBool state) = 0;
    virtual tresult setFrame(IPlugFrame* frame) = 0;
    virtual tresult canResize() = 0;
    virtual tresult checkSizeConstraint(ViewRect* rect) = 0;

protected:
    ~IPlugView() = default;
};

class IPlugFrame : public FUnknown
{
public:
    virtual tresult resizeView(IPlugView* view, ViewRect* newSize) = 0;

protected:
    ~IPlugFrame() = default;
};

// Linux run loop: the host's frame offers it through queryInterface.
using TimerInterval = uint64;
using FileDescriptor = int;

class IEventHandler : public FUnknown
{
public:
    // The descriptor is passed back, so one handler can serve several descriptors and tell them
    // apart. ITimerHandler::onTimer passes nothing, so telling timers apart takes separate
    // handlers.
    virtual void onFDIsSet(FileDescriptor fd) = 0;

protected:
    ~IEventHandler() = default;
};

class ITimerHandler : public FUnknown
{
public:
    virtual void onTimer() = 0;

protected:
    ~ITimerHandler() = default;
};

class IRunLoop : public FUnknown
{
public:
    virtual tresult registerEventHandler(IEventHandler* handler, FileDescriptor fd) = 0;
    // Takes only the handler, with no way to name a single descriptor, so keep the registered
    // handler's pointer until this call.
    virtual tresult unregisterEventHandler(IEventHandler* handler) = 0;
    virtual tresult registerTimer(ITimerHandler* handler, TimerInterval milliseconds) = 0;
    virtual tresult unregisterTimer(ITimerHandler* handler) = 0;

protected:
    ~IRunLoop() = default;
};

// ---- Exported entry points of a module ----
using GetFactoryProc = IPluginFactory* (*)();
using ModuleEntryProc = bool (*)(void* sharedLibraryHandle);
using ModuleExitProc = bool (*)();

// ---- Layout pins (x86-64, natural alignment) ----
static_assert(sizeof(TUID) == 16);
static_assert(sizeof(Uid) == 16);
static_assert(sizeof(String128) == 256);
static_assert(sizeof(PFactoryInfo) == 452);
static_assert(sizeof(PClassInfo) == 116);
static_assert(sizeof(PClassInfo2) == 440);
static_assert(sizeof(PClassInfoW) == 696);
static_assert(sizeof(BusInfo) == 276);
static_assert(sizeof(RoutingInfo) == 12);
static_assert(sizeof(ProcessSetup) == 24);
static_assert(sizeof(AudioBusBuffers) == 24);
static_assert(sizeof(FrameRate) == 8);
static_assert(sizeof(Chord) == 4);
// The first field is followed by 4 bytes of padding so that sampleRate can start at byte 8;
// samplesToNextClock ends at 108, and 4 more bytes round the record up to 112.
static_assert(sizeof(ProcessContext) == 112);
// Five int32 fields take 20 bytes, padding brings that to 24, and seven pointers add 56, which
// makes 80.
static_assert(sizeof(ProcessData) == 80);
static_assert(sizeof(NoteOnEvent) == 20);
static_assert(sizeof(NoteOffEvent) == 16);
static_assert(sizeof(DataEvent) == 16);
static_assert(sizeof(PolyPressureEvent) == 12);
static_assert(sizeof(NoteExpressionValueEvent) == 16);
static_assert(sizeof(NoteExpressionTextEvent) == 24);
static_assert(sizeof(ChordEvent) == 16);
// Three 16-bit fields and a 16-bit gap precede the 8-byte pointer. ChordEvent has the same size,
// but uses that gap for a fourth field, so size alone does not tell them apart.
static_assert(sizeof(ScaleEvent) == 16);
static_assert(sizeof(LegacyMIDICCOutEvent) == 4);
static_assert(sizeof(Event) == 48);
static_assert(offsetof(Event, noteOn) == 24);
// 4 + 3 * 256 + 4 = 776 is already a multiple of 8, so the double follows without padding and the
// last two fields end at 792.
static_assert(sizeof(ParameterInfo) == 792);
static_assert(sizeof(UnitInfo) == 268);
static_assert(sizeof(ProgramListInfo) == 264);
static_assert(sizeof(ViewRect) == 16);
// Holds only while the class has a table pointer and no data. Adding a member to an interface base
// would shift the layout of objects that derive from it.
static_assert(sizeof(FUnknown) == sizeof(void*));

} // namespace vst3
