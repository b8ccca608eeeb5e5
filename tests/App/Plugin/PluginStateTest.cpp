// The state chunk through a real plug-in object (HOME in a temporary folder
// with the data folder in place): the two chunk forms, cut-short and foreign
// chunks, the frame defaults, the payload kept without an editor and written
// back unchanged, the payload handed to and taken from the test editor, the
// last payload standing in when the editor does not answer, hostile chunks,
// states that load back as saved whatever one instance loaded before, and a
// reference reader and writer in Python (struct) on both sides.
#include "CantivoPlugin.h"

#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "IPlugVST3.h"
#include "MelodyEditorContext.h"
#include "VST3Instance.h"
#include "PBuffer.h"
#include "PSimpleAlert.h"
#include "PluginBridge.h"
#include "TestEditor.h"
#include "TestSupport.h"
#include "UIWindowBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

using cantivo_test::TestEditorRegistration;

namespace
{
using Bytes = std::vector<uint8_t>;

class StateHome
{
public:
    StateHome()
    {
        std::filesystem::create_directories(m_home.Path() + "/Documents/Cantivo/Settings");
        m_previousAlert = PSetAlertHandler([](const char*, const char*) {});
    }
    ~StateHome() { PSetAlertHandler(m_previousAlert); }

private:
    cantivo_test::TempHome m_home;
    PAlertHandler m_previousAlert;
};

void Put32(Bytes& out, int32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(static_cast<uint32_t>(v) >> (8 * i)));
}

// Little-endian magic of the four characters (the stream shows them reversed).
int32_t Magic(const char* code)
{
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint8_t>(code[0])) << 24 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[1])) << 16 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[2])) << 8 |
                                static_cast<uint32_t>(static_cast<uint8_t>(code[3])));
}

Bytes Cnt2(int32_t w, int32_t h, int32_t l, int32_t t, const Bytes& payload)
{
    Bytes out;
    Put32(out, Magic("Cnt2"));
    for (int32_t v : {w, h, l, t, static_cast<int32_t>(payload.size())})
        Put32(out, v);
    out.insert(out.end(), payload.begin(), payload.end());
    return out;
}

plug::IByteChunk Chunk(const Bytes& bytes)
{
    plug::IByteChunk chunk;
    if (!bytes.empty())
        chunk.PutBytes(bytes.data(), static_cast<int>(bytes.size()));
    return chunk;
}

Bytes Serialized(const CantivoPlugin& plug)
{
    plug::IByteChunk chunk;
    EXPECT_TRUE(plug.SerializeState(chunk));
    return Bytes(chunk.Data(), chunk.Data() + chunk.Size());
}

struct Frame
{
    float w, h, l, t;
    bool operator==(const Frame& o) const { return w == o.w && h == o.h && l == o.l && t == o.t; }
};

Frame FrameOf(const CantivoPlugin& plug)
{
    Frame f{};
    plug.Unit()->GetEditorFrame(&f.w, &f.h, &f.l, &f.t);
    return f;
}

Bytes KeptPayload(CantivoPlugin& plug)
{
    PBuffer buffer;
    plug.Unit()->Flatten(buffer);
    return Bytes(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

const Bytes kMelody = {'M', 'e', 'l', 'X', 0, 0, 0, 3, 0xAA, 0xBB, 0xCC};

class PluginState : public ::testing::Test
{
protected:
    StateHome home;
};

// The bundle's component, initialized, with its editor open on the headless
// window; editor null when any step fails.
struct OpenEditor
{
    plug::VST3Instance* instance = nullptr;
    vst3::IComponent* component = nullptr;
    CantivoPlugin* plug = nullptr;
    CantivoEditor* editor = nullptr;
};

OpenEditor OpenWithEditor()
{
    OpenEditor open;
    open.instance = new plug::VST3Instance(CreateCantivoPlugin());
    open.component = open.instance->AsComponent();
    if (open.component->initialize(nullptr) != vst3::kResultOk)
        return open;
    open.plug = static_cast<CantivoPlugin*>(open.instance->Plug());
    open.plug->OpenWindow(nullptr);
    open.editor = dynamic_cast<CantivoEditor*>(open.plug->Unit()->Editor());
    return open;
}

TEST_F(PluginState, ChunkFormsAndResults)
{
    Bytes cntv;
    Put32(cntv, Magic("Cntv"));
    Put32(cntv, 0);
    Bytes cut10 = Cnt2(900, 700, 5, 6, {});
    cut10.resize(10);
    Bytes shortPayload = Cnt2(800, 500, 1, 2, kMelody);
    shortPayload.pop_back();
    Bytes negative = Cnt2(800, 500, 1, 2, {});
    negative[20] = 0xFE; // length -2
    negative[23] = 0xFF;
    Bytes cntvNoLength(cntv.begin(), cntv.begin() + 6);
    Bytes foreign = Cnt2(800, 500, 1, 2, {});
    std::memcpy(foreign.data(), "Cnt3", 4);
    Bytes prefixed = {1, 2, 3, 4, 5, 6};
    const Bytes tail = Cnt2(810, 510, 11, 12, kMelody);
    prefixed.insert(prefixed.end(), tail.begin(), tail.end());

    const Frame unchanged{1200, 600, 30, 30};
    struct Row
    {
        const char* name;
        Bytes bytes;
        int start;
        int result;
        Frame frame;
        bool applied;
    } rows[] = {
        {"Cnt2 empty", Cnt2(800, 500, -40, 20, {}), 0, 24, {800, 500, -40, 20}, false},
        {"Cnt2 cut at 10", cut10, 0, -1, {900, 400, 0, 0}, false},
        {"Cntv empty", cntv, 0, 8, unchanged, false},
        {"Cntv without length", cntvNoLength, 0, -1, unchanged, false},
        {"foreign magic", foreign, 0, 0, unchanged, false},
        {"three bytes", Bytes{'2', 't', 'n'}, 0, 0, unchanged, false},
        {"negative start", Cnt2(800, 500, 1, 2, {}), -1, 0, unchanged, false},
        {"start past end", Cnt2(800, 500, 1, 2, {}), 25, 0, unchanged, false},
        {"payload cut short", shortPayload, 0, -1, {800, 500, 1, 2}, false},
        {"negative length", negative, 0, -1, {800, 500, 1, 2}, false},
        {"at offset 6", prefixed, 6, 6 + 24 + 11, {810, 510, 11, 12}, true},
    };
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        CantivoPlugin plug;
        plug.Unit()->SetEditorFrame(1200, 600, 30, 30);
        EXPECT_EQ(row.result, plug.UnserializeState(Chunk(row.bytes), row.start));
        EXPECT_EQ(row.frame, FrameOf(plug));
        EXPECT_EQ(row.applied, plug.Unit()->HasKeptChunk());
        EXPECT_EQ(row.applied ? kMelody : Bytes{}, KeptPayload(plug));
    }
}

// Frame fields are truncated toward zero; a negative left (a screen left of
// the main one) comes back as the same value.
TEST_F(PluginState, FrameRoundTripsNegativeLeft)
{
    Bytes saved;
    {
        CantivoPlugin plug;
        plug.Unit()->SetEditorFrame(1300.9f, 700.2f, -1500.7f, 25.9f);
        saved = Serialized(plug);
    }
    EXPECT_EQ(Cnt2(1300, 700, -1500, 25, {}), saved);
    CantivoPlugin plug;
    EXPECT_EQ(24, plug.UnserializeState(Chunk(saved), 0));
    EXPECT_EQ((Frame{1300, 700, -1500, 25}), FrameOf(plug));
}

// Loaded and saved without ever opening the editor: the same payload goes
// back; a later load replaces it.
TEST_F(PluginState, PayloadKeptWithoutEditorWrittenBack)
{
    CantivoPlugin plug;
    const Bytes loaded = Cnt2(1400, 800, 10, 20, kMelody);
    ASSERT_EQ(static_cast<int>(loaded.size()), plug.UnserializeState(Chunk(loaded), 0));
    EXPECT_EQ(loaded, Serialized(plug));
    EXPECT_EQ(loaded, Serialized(plug));

    const Bytes other = {'M', 'e', 'l', 'X', 1};
    Bytes old;
    Put32(old, Magic("Cntv"));
    Put32(old, static_cast<int32_t>(other.size()));
    old.insert(old.end(), other.begin(), other.end());
    ASSERT_EQ(13, plug.UnserializeState(Chunk(old), 0));
    EXPECT_EQ(Cnt2(1400, 800, 10, 20, other), Serialized(plug));
}

int g_waits = 0;
void CountWait(int)
{
    ++g_waits;
}

// With the editor: a payload kept before it existed reaches it when it is
// built; later loads go straight to it; saves write what it flattens; and a
// save that finds it not answering writes the last payload in or out.
TEST_F(PluginState, EditorTakesAndGivesPayload)
{
    PluginBridgeWaitFunc previous = SetPluginBridgeWait(&CountWait);
    TestEditorRegistration registration;
    registration.Script().flattenBytes = {'M', 'e', 'l', 'X', 7, 7};
    CantivoPlugin plug;
    ASSERT_EQ(35, plug.UnserializeState(Chunk(Cnt2(1300, 700, 0, 0, kMelody)), 0));
    plug.OpenWindow(nullptr);
    cantivo_test::TestEditor* editor = registration.LastEditor();
    ASSERT_NE(nullptr, editor);
    ASSERT_TRUE(editor->HasStarted());
    EXPECT_EQ(kMelody, editor->LastMelodyBytes());

    const Bytes flattened = registration.Script().flattenBytes;
    Bytes saved = Serialized(plug);
    EXPECT_EQ(Bytes(saved.begin() + 24, saved.end()), flattened);

    // The editor stops answering: the payload it gave last is written.
    editor->SetStarted(false);
    g_waits = 0;
    saved = Serialized(plug);
    EXPECT_EQ(10, g_waits);
    EXPECT_EQ(Bytes(saved.begin() + 24, saved.end()), flattened);

    // A load goes to the editor at once, and is what a later silent save
    // writes.
    editor->SetStarted(true);
    const Bytes next = {'M', 'e', 'l', 'X', 9, 9, 9};
    ASSERT_EQ(31, plug.UnserializeState(Chunk(Cnt2(1300, 700, 0, 0, next)), 0));
    EXPECT_EQ(next, editor->LastMelodyBytes());
    editor->SetStarted(false);
    saved = Serialized(plug);
    EXPECT_EQ(Bytes(saved.begin() + 24, saved.end()), next);
    editor->SetStarted(true);
    // A started editor without a Melody Editor context writes nothing.
    editor->Script().hasMelodyContext = false;
    EXPECT_EQ(Cnt2(1300, 700, 0, 0, {}), Serialized(plug));
    editor->Script().hasMelodyContext = true;
    SetPluginBridgeWait(previous);
}

// Every truncation and every byte flip of a valid chunk, and lengths from
// the edges of the int32 range: results stay 0, -1 or within the chunk, no
// payload from a broken chunk is applied, and nothing reads past the end.
TEST_F(PluginState, HostileChunksStayBounded)
{
    const Bytes valid = Cnt2(1300, 700, -20, 40, kMelody);
    CantivoPlugin plug;
    for (size_t size = 0; size < valid.size(); ++size)
    {
        SCOPED_TRACE(size);
        const Bytes cut(valid.begin(), valid.begin() + static_cast<long>(size));
        const int result = plug.UnserializeState(Chunk(cut), 0);
        EXPECT_TRUE(result == 0 || result == -1 || (size == 24 && result == 24)) << result;
        EXPECT_FALSE(plug.Unit()->HasKeptChunk());
    }
    for (size_t at = 0; at < valid.size(); ++at)
    {
        Bytes flipped = valid;
        flipped[at] ^= 0xFF;
        const int result = plug.UnserializeState(Chunk(flipped), 0);
        EXPECT_LE(result, static_cast<int>(flipped.size()));
        EXPECT_GE(result, -1);
    }
    for (int32_t length : {INT32_MAX, INT32_MIN, 0x7fff0000, -1, 12})
    {
        SCOPED_TRACE(length);
        Bytes bytes = valid;
        for (int i = 0; i < 4; ++i)
            bytes[20 + i] = static_cast<uint8_t>(static_cast<uint32_t>(length) >> (8 * i));
        const int result = plug.UnserializeState(Chunk(bytes), 0);
        EXPECT_EQ(-1, result);
        for (int start : {INT32_MAX, INT32_MIN, 1, static_cast<int>(bytes.size()) - 3})
            EXPECT_EQ(0, plug.UnserializeState(Chunk(bytes), start));
    }
}

// A host's stream handed out from memory, as setState reads it.
class ByteStream : public vst3::IBStream
{
public:
    explicit ByteStream(Bytes bytes) : m_bytes(std::move(bytes)) {}
    vst3::tresult queryInterface(const vst3::TUID, void** obj) override
    {
        *obj = nullptr;
        return vst3::kNoInterface;
    }
    vst3::uint32 addRef() override { return 2; }
    vst3::uint32 release() override { return 1; }
    vst3::tresult read(void* buffer, vst3::int32 n, vst3::int32* got) override
    {
        const int64_t take = std::max<int64_t>(
            0, std::min<int64_t>(n, static_cast<int64_t>(m_bytes.size()) - m_pos));
        if (take > 0)
            std::memcpy(buffer, m_bytes.data() + m_pos, static_cast<size_t>(take));
        m_pos += take;
        if (got != nullptr)
            *got = static_cast<vst3::int32>(take);
        return vst3::kResultOk;
    }
    vst3::tresult write(void* buffer, vst3::int32 n, vst3::int32* put) override
    {
        const auto* b = static_cast<const uint8_t*>(buffer);
        m_bytes.insert(m_bytes.end(), b, b + std::max(n, 0));
        if (put != nullptr)
            *put = std::max(n, 0);
        return vst3::kResultOk;
    }
    const Bytes& Written() const { return m_bytes; }
    vst3::tresult seek(vst3::int64 pos, vst3::int32, vst3::int64* result) override
    {
        m_pos = pos;
        if (result != nullptr)
            *result = m_pos;
        return vst3::kResultOk;
    }
    vst3::tresult tell(vst3::int64* pos) override
    {
        *pos = m_pos;
        return vst3::kResultOk;
    }

private:
    Bytes m_bytes;
    int64_t m_pos = 0;
};

// Host states that hung the editor or reached undefined behaviour, through
// the bundle's component with the editor open on its headless window: each
// loads at once with the section's values held to the editor's ranges.
TEST_F(PluginState, OutsideStatesLoadIntoTheOpenEditorBounded)
{
    RegisterCantivoEditor();
    const auto files = cantivo_test::DataFiles("App/Plugin/data/outside-bytes/plugin_state");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
    {
        const std::string name = std::filesystem::path(file).filename();
        SCOPED_TRACE(name);
        const OpenEditor open = OpenWithEditor();
        vst3::IComponent* component = open.component;
        CantivoPlugin* plug = open.plug;
        CantivoEditor* editor = open.editor;
        ASSERT_NE(editor, nullptr);
        ASSERT_NE(editor->MelodyEditor(), nullptr);

        ByteStream in(cantivo_test::ReadFileBytes(file));
        EXPECT_EQ(component->setState(&in), vst3::kResultOk);
        MelodyEditorSettings* model = editor->MelodyEditor()->Model();
        ASSERT_EQ(model->CountSections(), 1);
        const MelodyEditorSettings::MelodySegment* section = model->sections.ItemAt(0);
        if (name == "contour-out-of-range")
            EXPECT_EQ(section->contour, MelodyEditorSettings::MelodySegment::MaxContour);
        else
            EXPECT_EQ(section->variations.ItemAt(0).param1,
                      MelodyEditorSettings::MelodySegment::kMaxVariationCount);
        EXPECT_EQ(editor->Window()->CountAnimatedMessages(), 0);

        plug->CloseWindow();
        EXPECT_EQ(component->terminate(), vst3::kResultOk);
        component->release();
    }
    RegisterPluginEditorFactory(nullptr);
}

// Equal bytes, or where they first differ.
testing::AssertionResult SameBytes(const Bytes& got, const Bytes& want)
{
    if (got == want)
        return testing::AssertionSuccess();
    size_t at = 0;
    while (at < got.size() && at < want.size() && got[at] == want[at])
        ++at;
    return testing::AssertionFailure() << got.size() << " bytes where " << want.size()
                                       << " were expected, first difference at " << at;
}

// getState of the open editor's component; empty when it fails.
Bytes Saved(vst3::IComponent* component)
{
    ByteStream out({});
    if (component->getState(&out) != vst3::kResultOk)
        return {};
    return out.Written();
}

// One instance serves every project a host opens. A state loads back as
// it was saved, and what it saves loads back unchanged, whatever loaded
// before it: here a melody whose note length and velocities were set
// (each section works with copies of them that no record holds), and a
// state whose melody record does not read, which leaves the melody that
// was there.
TEST_F(PluginState, StatesLoadBackAsSavedWhateverLoadedBefore)
{
    RegisterCantivoEditor();
    const OpenEditor open = OpenWithEditor();
    vst3::IComponent* component = open.component;
    CantivoPlugin* plug = open.plug;
    CantivoEditor* editor = open.editor;
    ASSERT_NE(editor, nullptr);
    MelodyEditorContext* context = editor->MelodyEditor();
    ASSERT_NE(context, nullptr);

    const Bytes fresh = Saved(component);
    {
        const bool locked = editor->LockViewHierarchy();
        MelodyEditorSettings* model = context->Model();
        model->SetGlobalNoteLength(71);
        model->SetGlobalVelocity(0.5f);
        model->SetGlobalVelocityRandomness(0.25f);
        context->UpdateUIForNewMelody(true, true);
        if (locked)
            editor->UnlockViewHierarchy();
    }
    const Bytes edited = Saved(component);
    ASSERT_NE(edited, fresh);
    const Bytes unreadMelody = cantivo_test::ReadFileBytes(cantivo_test::DataPath(
        "App/Plugin/data/outside-bytes/plugin_state_round_trip/"
        "saved-state-loads-back-changed-flaky"));
    ASSERT_FALSE(unreadMelody.empty());
    // Another state the fuzz target's shared instance saved back changed.
    const Bytes second = cantivo_test::ReadFileBytes(cantivo_test::DataPath(
        "App/Plugin/data/outside-bytes/plugin_state_round_trip/"
        "saved-state-loads-back-changed-second"));
    ASSERT_FALSE(second.empty());

    const struct
    {
        const char* name;
        const Bytes& bytes;
        bool ours;
    } sequence[] = {{"edited", edited, true},
                    {"unread melody", unreadMelody, false},
                    {"fresh", fresh, true},
                    {"unread melody", unreadMelody, false},
                    {"second", second, false},
                    {"edited", edited, true},
                    {"second", second, false}};
    for (int round = 0; round < 2; ++round)
    {
        for (const auto& state : sequence)
        {
            SCOPED_TRACE(testing::Message() << "round " << round << ", " << state.name);
            ByteStream in(state.bytes);
            ASSERT_EQ(component->setState(&in), vst3::kResultOk);
            const Bytes once = Saved(component);
            if (state.ours)
            {
                EXPECT_TRUE(SameBytes(once, state.bytes)) << "the state loads back changed";
            }
            ByteStream again(once);
            ASSERT_EQ(component->setState(&again), vst3::kResultOk);
            EXPECT_TRUE(SameBytes(Saved(component), once)) << "its save loads back changed";
        }
    }
    plug->CloseWindow();
    EXPECT_EQ(component->terminate(), vst3::kResultOk);
    component->release();
    RegisterPluginEditorFactory(nullptr);
}

// A reference reader and writer built from the chunk table alone.
TEST_F(PluginState, PythonReferenceBuildsAndReads)
{
    cantivo_test::TempDir dir;
    const std::string built = dir / "built.chunk";
    auto made = cantivo_test::RunPython(
        "App/Plugin/data/plugin_chunk.py",
        {"build", built, "Cnt2", "1500", "750", "-300", "-12", "4d656c5801020304", "01000000"});
    ASSERT_EQ(0, made.exitCode) << made.output;
    const Bytes bytes = cantivo_test::ReadFileBytes(built);
    CantivoPlugin plug;
    // The trailing bypass integer is not part of the chunk.
    EXPECT_EQ(24 + 8, plug.UnserializeState(Chunk(bytes), 0));
    EXPECT_EQ((Frame{1500, 750, -300, -12}), FrameOf(plug));
    EXPECT_EQ((Bytes{'M', 'e', 'l', 'X', 1, 2, 3, 4}), KeptPayload(plug));

    made = cantivo_test::RunPython("App/Plugin/data/plugin_chunk.py",
                                   {"build", built, "Cntv", "0", "0", "0", "0", "aabbcc"});
    ASSERT_EQ(0, made.exitCode) << made.output;
    EXPECT_EQ(11, plug.UnserializeState(Chunk(cantivo_test::ReadFileBytes(built)), 0));
    EXPECT_EQ((Bytes{0xAA, 0xBB, 0xCC}), KeptPayload(plug));

    plug.Unit()->SetEditorFrame(1234.5f, 678.9f, -2000.0f, 5.0f);
    const std::string ours = dir / "ours.chunk";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(ours, Serialized(plug)));
    auto read = cantivo_test::RunPython("App/Plugin/data/plugin_chunk.py", {"read", ours});
    ASSERT_EQ(0, read.exitCode) << read.output;
    EXPECT_EQ("magic=Cnt2 width=1234 height=678 left=-2000 top=5 length=3 payload=aabbcc rest=\n",
              read.output);
}

} // namespace
