// The Melody Editor's state record 'MelX': its bytes, the round trip between
// two contexts, the older versions built by an independent Python writer,
// and damaged records (cut, flipped, foreign, with bad nested records) that
// must leave the context as it was.
#include "MelodyEditorContext.h"

#include "BasicChord.h"
#include "BufferSupport.h"
#include "CantivoEditor.h"
#include "CantivoPluginUnit.h"
#include "Context.h"
#include "PApplication.h"
#include "PBuffer.h"
#include "PluginBridge.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RTSongRenderer.h"
#include "RTSongRendererHandler.h"
#include "RecordingPort.h"
#include "TestSupport.h"
#include "UIWindowBase.h"

#include "UIString.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{

using cantivo_test::Bytes;
using cantivo_test::BytesOf;
using cantivo_test::RunPython;

constexpr const char* kScript = "App/MelodyEditorPanel/data/melx_record.py";

// The scale selector of a panel: the scale the record is written from.
class ScalePort : public RecordingPort
{
public:
    const Scale* SelectedScale() override { return selected.get(); }
    void SetSelectedScale(const Scale& scale) override
    {
        RecordingPort::SetSelectedScale(scale);
        selected = std::make_unique<Scale>(scale);
    }
    std::unique_ptr<Scale> selected;
};

Bytes Record(MelodyEditorContext& context)
{
    PBuffer buffer;
    context.FlattenMelody(buffer);
    return BytesOf(buffer);
}

int Read(MelodyEditorContext& context, const Bytes& bytes)
{
    PBuffer buffer(bytes.data(), static_cast<int>(bytes.size()));
    return context.UnflattenMelody(buffer);
}

// Everything of the context a record may touch, including what the record
// itself does not write back (the scale to restore, a chord track while the
// switch is off, the phrase's length, the notes the refresh left).
Bytes Snapshot(MelodyEditorContext& context)
{
    PBuffer buffer;
    context.FlattenMelody(buffer);
    context.scaleToRestore.Flatten(buffer);
    buffer += static_cast<int32_t>(context.scaleToRestore.valid ? 1 : 0);
    context.chordTrack.FlattenBinary(&buffer);
    buffer += static_cast<int32_t>(context.MelodyPhrase()->length);
    context.MelodyInstance()->renderedNotes.FlattenBinary(buffer);
    buffer += context.melodyInstrumentChoice;
    return BytesOf(buffer);
}

BasicChord ChordOf(const char* name, int length)
{
    BasicChord chord(name);
    chord.length = length;
    return chord;
}

int32_t Int32At(const Bytes& bytes, size_t at)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + at, sizeof value);
    return value;
}

class MelodyEditorRecordTest : public ::testing::Test
{
protected:
    std::unique_ptr<MelodyEditorContext> Make()
    {
        return std::make_unique<MelodyEditorContext>(&root, &players);
    }

    // A generated melody with a chord track and playback values that differ
    // from a fresh context's.
    std::unique_ptr<MelodyEditorContext> MakeFull()
    {
        auto context = Make();
        context->GenerateNewMelody();
        context->chordsTrackOn = 1;
        context->chordTrack.name = "Track";
        BasicChord first = ChordOf("Dm", 512);
        BasicChord second = ChordOf("G7", 1536);
        context->chordTrack.AddChord(&first, -1);
        context->chordTrack.AddChord(&second, -1);
        context->tempo.store(133.5f);
        context->playChords = 1;
        context->chordsInRootPosition = 1;
        context->chordVelocity = 77;
        context->reserved = 9;
        context->chordInstrumentChoice = 4;
        context->melodyInstrumentChoice = 3;
        return context;
    }

    Context root{nullptr, "app"};
    RTSongRendererHandler players;
    cantivo_test::TempDir dir;
};

TEST_F(MelodyEditorRecordTest, WritesTheFieldsInOrderAndPythonReadsThem)
{
    auto context = MakeFull();
    ScalePort port;
    port.selected = std::make_unique<Scale>("Minor", 0, nullptr);
    port.selected->SetBaseNote(9);
    context->SetPanelPort(&port);
    const Bytes bytes = Record(*context);
    context->SetPanelPort(nullptr);

    const Bytes head = {0x58, 0x6C, 0x65, 0x4D, 0x04, 0x00, 0x00, 0x00};
    ASSERT_GE(bytes.size(), 28u);
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + 8), head);
    EXPECT_EQ(Int32At(bytes, 8), context->melodyLength);
    EXPECT_EQ(Int32At(bytes, 12), context->melodyVariety);
    EXPECT_EQ(Int32At(bytes, 16), context->rhythmVariety);
    EXPECT_EQ(Int32At(bytes, 20), context->rhythmStyle);
    float tempo = 0.0f;
    std::memcpy(&tempo, bytes.data() + 24, sizeof tempo);
    EXPECT_EQ(tempo, 133.5f);

    // The independent reader takes the whole record, nested records and
    // all, and finds our values in it.
    std::string notes;
    const PhraseNoteList& list = context->MelodyInstance()->editingNotes;
    ASSERT_GT(list.CountEvents(), 0);
    for (int i = 0; i < list.CountEvents(); ++i)
    {
        const PhraseNoteEvent& note = list.events.ItemAt(i);
        notes += (i > 0 ? "," : "") + std::string("{\"start\":") + std::to_string(note.start) +
                 ",\"length\":" + std::to_string(note.length) +
                 ",\"rendered\":" + std::to_string(note.renderedNote) + "}";
    }
    std::string sections;
    MelodyEditorSettings* model = context->Model();
    for (int i = 0; i < model->CountSections(); ++i)
        sections += (i > 0 ? "," : "") + std::string("{\"length\":") +
                    std::to_string(model->sections.ItemAt(i)->length) + "}";
    const std::string expected =
        "{\"version\":4,\"melody_length\":" + std::to_string(context->melodyLength) +
        ",\"tempo\":133.5,\"model\":{\"version\":6,\"sections\":[" + sections +
        "]},\"scale\":{\"name\":\"Minor\",\"base\":9,\"valid\":1},\"chords_on\":1,"
        "\"chords\":{\"name\":\"Track\",\"chords\":[{\"length\":512},{\"length\":1536}]},"
        "\"play_chords\":1,\"root_position\":1,\"chord_velocity\":77,\"reserved\":9,"
        "\"chord_instrument\":4,\"notes\":{\"length\":" +
        std::to_string(list.phraseLength) + ",\"notes\":[" + notes + "]}}";
    const std::string file = dir / "ours.melx";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(file, bytes));
    auto result = RunPython(kScript, {"expect", file, expected});
    EXPECT_EQ(result.exitCode, 0) << result.output;

    // Without the chord track the atom is left out.
    context->chordsTrackOn = 0;
    ASSERT_TRUE(cantivo_test::WriteFileBytes(file, Record(*context)));
    result = RunPython(kScript, {"expect", file, "{\"chords_on\":0,\"chord_velocity\":77}"});
    EXPECT_EQ(result.exitCode, 0) << result.output;
    result = RunPython(kScript, {"dump", file});
    EXPECT_EQ(result.output.find("\"chords\""), std::string::npos) << result.output;
}

// A saved state reloaded into a fresh context gives the same record byte for
// byte, and after the refresh the same melody; the melody instrument choice
// is not part of it.
TEST_F(MelodyEditorRecordTest, Version4RoundTripsBetweenTwoContexts)
{
    auto saved = MakeFull();
    const Bytes bytes = Record(*saved);

    auto loaded = Make();
    loaded->melodyInstrumentChoice = 7;
    ASSERT_EQ(Read(*loaded, bytes), 0);
    EXPECT_EQ(Record(*loaded), bytes);
    EXPECT_EQ(loaded->tempo.load(), 133.5f);
    EXPECT_EQ(loaded->melodyLength, saved->melodyLength);
    EXPECT_EQ(loaded->MelodyPhrase()->length, saved->melodyLength * 256);
    EXPECT_TRUE(loaded->chordTrack == saved->chordTrack);
    EXPECT_STREQ(loaded->chordTrack.name.String(), "Track");
    EXPECT_EQ(loaded->chordsTrackOn, 1);
    EXPECT_EQ(loaded->playChords, 1);
    EXPECT_EQ(loaded->chordsInRootPosition, 1);
    EXPECT_EQ(loaded->chordVelocity, 77);
    EXPECT_EQ(loaded->reserved, 9);
    EXPECT_EQ(loaded->chordInstrumentChoice, 4);
    EXPECT_EQ(loaded->melodyInstrumentChoice, 7);
    EXPECT_EQ(loaded->Model()->CountSections(), saved->Model()->CountSections());
    EXPECT_EQ(loaded->Model()->CountLetters(), saved->Model()->CountLetters());
    EXPECT_EQ(loaded->Model()->active_section, nullptr);
    // The rendered notes are a copy of the editing notes read.
    PBuffer editing;
    PBuffer rendered;
    loaded->MelodyInstance()->editingNotes.FlattenBinary(editing);
    loaded->MelodyInstance()->renderedNotes.FlattenBinary(rendered);
    EXPECT_EQ(BytesOf(rendered), BytesOf(editing));
    EXPECT_STREQ(loaded->scaleToRestore.name.String(), "Major");
    EXPECT_TRUE(loaded->scaleToRestore.valid);

    // The refresh the caller runs renders the same melody again.
    loaded->UpdateUIForNewMelody(true, true);
    EXPECT_EQ(Record(*loaded), bytes);
    EXPECT_EQ(loaded->HistoryCount(), 1);
}

// Records of versions 1 to 4 built by the independent writer: each version
// takes what it holds and leaves the rest of the context as it was.
TEST_F(MelodyEditorRecordTest, OlderVersionsFromThePythonWriterKeepWhatTheyLack)
{
    const std::string common =
        "\"melody_length\":8,\"melody_variety\":3,\"rhythm_variety\":1,\"rhythm_style\":2,"
        "\"tempo\":133.5,"
        "\"model\":{\"rhythm_style\":2,\"signature\":[3,4],"
        "\"letters\":[{\"notes\":{\"version\":2,\"length\":1024,"
        "\"notes\":[[0,256,0,1.0,0,0,0,0],[256,512,2,1.0,1,0,0,0]]}}],"
        "\"sections\":[{\"length\":1024},{\"length\":1024,\"transpose\":2}]},"
        "\"scale\":{\"name\":\"Dorian\",\"base\":2,\"notes\":[0,2,3,5,7,9,10]},"
        "\"chords_on\":1,\"chords\":{\"name\":\"Read\",\"chords\":"
        "[{\"root\":2,\"length\":1024,\"notes\":[0,3,7]},{\"root\":7,\"length\":1024}]},"
        "\"play_chords\":1,\"root_position\":1,\"chord_velocity\":64,\"reserved\":5,"
        "\"chord_instrument\":6,"
        "\"notes\":{\"length\":2048,\"notes\":[{\"start\":0,\"length\":256,\"rendered\":62"
        "LAYOUT},{\"start\":512,\"length\":256,\"rendered\":65LAYOUT}]}";
    for (int version = 1; version <= 4; ++version)
    {
        SCOPED_TRACE("version " + std::to_string(version));
        const std::string file = dir / ("v" + std::to_string(version) + ".melx");
        // Version 1 carries its notes in the layout before notes had a tag.
        std::string fields = common;
        for (size_t at; (at = fields.find("LAYOUT")) != std::string::npos;)
            fields.replace(at, 6, version == 1 ? ",\"layout\":\"old\"" : "");
        auto made = RunPython(kScript, {"encode",
                                        "{\"version\":" + std::to_string(version) + "," +
                                            fields + "}",
                                        file});
        ASSERT_EQ(made.exitCode, 0) << made.output;

        auto context = Make();
        context->scaleToRestore = Scale("Minor", 0, nullptr);
        context->chordsTrackOn = 1;
        BasicChord kept = ChordOf("C", 4096);
        context->chordTrack.AddChord(&kept, -1);
        context->chordVelocity = 90;
        context->reserved = 1;
        context->chordInstrumentChoice = 2;
        const Bytes record = cantivo_test::ReadFileBytes(file);
        // Cut anywhere, also inside notes of the older layout, it is refused.
        for (size_t size = 0; size < record.size(); ++size)
            ASSERT_EQ(Read(*context, cantivo_test::Cut(record, size)), -1) << "cut to " << size;
        ASSERT_EQ(context->chordVelocity, 90);
        ASSERT_EQ(Read(*context, record), 0);

        EXPECT_EQ(context->melodyLength, 8);
        EXPECT_EQ(context->melodyVariety, 3);
        EXPECT_EQ(context->rhythmVariety, 1);
        EXPECT_EQ(context->rhythmStyle, 2);
        EXPECT_EQ(context->tempo.load(), 133.5f);
        MelodyEditorSettings* model = context->Model();
        ASSERT_EQ(model->CountSections(), 2);
        EXPECT_EQ(model->sections.ItemAt(1)->transpose, 2);
        ASSERT_EQ(model->CountLetters(), 1);
        EXPECT_EQ(model->GetLetter(1)->CountNotes(), 2);
        EXPECT_EQ(context->MelodyPhrase()->length, 2048);
        const PhraseNoteList& notes = context->MelodyInstance()->editingNotes;
        ASSERT_EQ(notes.CountEvents(), 2);
        EXPECT_EQ(notes.events.ItemAt(1).start, 512);
        EXPECT_EQ(notes.events.ItemAt(1).renderedNote, 65);
        EXPECT_EQ(context->MelodyInstance()->renderedNotes.CountEvents(), 2);

        // The scale to restore from version 2 on.
        EXPECT_STREQ(context->scaleToRestore.name.String(), version >= 2 ? "Dorian" : "Minor");
        if (version >= 2)
        {
            EXPECT_EQ(context->scaleToRestore.BaseNote(), 2);
        }
        // The chord track from version 3 on; older versions switch it off.
        EXPECT_EQ(context->chordsTrackOn, version >= 3 ? 1 : 0);
        ASSERT_EQ(context->chordTrack.chords.CountItems(), version >= 3 ? 2 : 1);
        EXPECT_EQ(context->chordTrack.chords.ItemAt(0)->length, version >= 3 ? 1024 : 4096);
        // The playback values only in version 4.
        EXPECT_EQ(context->playChords, version >= 4 ? 1 : 0);
        EXPECT_EQ(context->chordsInRootPosition, version >= 4 ? 1 : 0);
        EXPECT_EQ(context->chordVelocity, version >= 4 ? 64 : 90);
        EXPECT_EQ(context->reserved, version >= 4 ? 5 : 1);
        EXPECT_EQ(context->chordInstrumentChoice, version >= 4 ? 6 : 2);

        // The refresh shows it and applies the scale read, once.
        ScalePort port;
        context->SetPanelPort(&port);
        context->UpdateUIForNewMelody(true, true);
        EXPECT_EQ(context->melodyLength, 8);
        if (version >= 2)
        {
            ASSERT_NE(port.selected, nullptr);
            EXPECT_STREQ(port.selected->name.String(), "Dorian");
        }
        context->SetPanelPort(nullptr);
    }
}

// Foreign tags, unknown versions, values no player can use and damaged
// nested records: -1, and the context is exactly as before.
TEST_F(MelodyEditorRecordTest, RejectedRecordsChangeNothing)
{
    auto source = MakeFull();
    const Bytes good = Record(*source);

    // Where the nested records start, from their own writers.
    PBuffer part;
    source->Model()->Flatten(part);
    const size_t scaleAt = 28 + static_cast<size_t>(part.WrittenSize());
    PBuffer scale;
    source->CurrentScale().FlattenBinary(&scale);
    const size_t switchAt = scaleAt + static_cast<size_t>(scale.WrittenSize());
    const size_t atomAt = (switchAt + 4 + 3) & ~size_t{3};
    const size_t playAt = atomAt + static_cast<size_t>(Int32At(good, atomAt));
    const size_t notesAt = playAt + 20;
    ASSERT_EQ(Int32At(good, notesAt), 0x6E6C7374); // 'nlst'

    auto withInt = [&](size_t at, int32_t value)
    {
        Bytes bytes = good;
        cantivo_test::Set32(bytes, at, static_cast<uint32_t>(value));
        return bytes;
    };
    auto withFloat = [&](size_t at, float value)
    { return withInt(at, static_cast<int32_t>(cantivo_test::FloatBits(value))); };
    struct Row
    {
        const char* name;
        Bytes bytes;
    };
    const Row rows[] = {
        {"empty", {}},
        {"foreign tag", withInt(0, 0x4D656C59)},
        {"version 0", withInt(4, 0)},
        {"version 5", withInt(4, 5)},
        {"negative version", withInt(4, -1)},
        {"negative melody length", withInt(8, -4)},
        {"melody length past the song end", withInt(8, 0x7fffffff)},
        {"tempo NaN", withFloat(24, std::numeric_limits<float>::quiet_NaN())},
        {"tempo 0", withFloat(24, 0.0f)},
        {"model tag", withInt(28, 0x12345678)},
        {"model version 7", withInt(32, 7)},
        {"scale tag", withInt(scaleAt, 0x7363616D)},
        {"scale version", cantivo_test::Patched(good, scaleAt + 4, {2})},
        // The chord reader's refusal fails the record: what follows it
        // cannot be found.
        {"chord atom tag", withInt(atomAt + 4, 0x67727064)},
        {"chord atom version", withInt(atomAt + 8, 2)},
        {"chord atom longer than the data", withInt(atomAt, 0x7ffffff0)},
        {"chord count above 256", withInt(atomAt + 12 + 6, 257)},
        {"chord atom zeroed", cantivo_test::Patched(good, atomAt, Bytes(8, 0))},
        {"chord velocity 128", withInt(playAt + 8, 128)},
        {"notes tag", withInt(notesAt, 0x6E6C7375)},
        {"note count past the end", withInt(notesAt + 9, 1000)},
    };
    ASSERT_EQ(Int32At(good, atomAt + 12 + 6), 2); // after version and "Track\0"

    auto target = MakeFull();
    target->UpdateUIForNewMelody(true, true);
    target->scaleToRestore = Scale("Minor", 0, nullptr);
    const Bytes before = Snapshot(*target);
    const Bytes recordBefore = Record(*target);
    const int historyBefore = target->HistoryCount();
    for (const Row& row : rows)
    {
        SCOPED_TRACE(row.name);
        PBuffer buffer(row.bytes.data(), static_cast<int>(row.bytes.size()));
        EXPECT_EQ(target->UnflattenMelody(buffer), -1);
        EXPECT_EQ(buffer.Cursor(), 0);
        EXPECT_EQ(Snapshot(*target), before);
    }
    // Section lengths that no song can hold, from the independent writer.
    const char* sectionRows[] = {
        "[{\"length\":-256}]",
        "[{\"length\":2147418112},{\"length\":1024}]",
    };
    for (const char* sections : sectionRows)
    {
        SCOPED_TRACE(sections);
        const std::string file = dir / "sections.melx";
        auto made = RunPython(kScript, {"encode",
                                        std::string("{\"model\":{\"letters\":[{}],\"sections\":") +
                                            sections + "}}",
                                        file});
        ASSERT_EQ(made.exitCode, 0) << made.output;
        EXPECT_EQ(Read(*target, cantivo_test::ReadFileBytes(file)), -1);
        EXPECT_EQ(Snapshot(*target), before);
    }
    // The caller's refresh then shows the unchanged melody.
    target->UpdateUIForNewMelody(true, true);
    EXPECT_EQ(Record(*target), recordBefore);
    EXPECT_EQ(target->HistoryCount(), historyBefore + 1);
    EXPECT_STREQ(target->scaleToRestore.name.String(), "Minor");
    // The good record itself reads.
    EXPECT_EQ(Read(*target, good), 0);
}

// Every cut of a whole record, down to its last byte (the note list's end
// mark included), is refused without a change.
TEST_F(MelodyEditorRecordTest, EveryTruncationIsRefused)
{
    auto source = MakeFull();
    const Bytes good = Record(*source);
    auto target = Make();
    target->UpdateUIForNewMelody(true, true);
    const Bytes before = Snapshot(*target);
    for (size_t size = 0; size < good.size(); ++size)
    {
        const Bytes cut = cantivo_test::Cut(good, size);
        // Read from a block of exactly the cut's size, so that a read past
        // its end shows in the sanitizer.
        std::unique_ptr<unsigned char[]> block(new unsigned char[size + 1]);
        if (size > 0)
            std::memcpy(block.get(), cut.data(), size);
        PBuffer buffer(block.get(), static_cast<int>(size));
        ASSERT_EQ(target->UnflattenMelody(buffer), -1) << "cut to " << size;
        ASSERT_EQ(Snapshot(*target), before) << "cut to " << size;
    }
    target->UpdateUIForNewMelody(true, true);
    EXPECT_EQ(Read(*target, good), 0);
}

// Seeded byte flips: a flipped record either loads whole, after which the
// refresh and the next record run cleanly, or changes nothing.
TEST_F(MelodyEditorRecordTest, ByteFlipsLoadWholeOrChangeNothing)
{
    auto source = MakeFull();
    const Bytes good = Record(*source);
    auto target = Make();
    std::mt19937 random(20261215);
    std::uniform_int_distribution<size_t> place(0, good.size() - 1);
    std::uniform_int_distribution<int> bits(1, 255);
    int loaded = 0;
    int refused = 0;
    for (int i = 0; i < 600; ++i)
    {
        Bytes flipped = good;
        const size_t at = place(random);
        flipped[at] = static_cast<unsigned char>(flipped[at] ^ bits(random));
        const Bytes before = Snapshot(*target);
        const int result = Read(*target, flipped);
        ASSERT_TRUE(result == 0 || result == -1) << "flip at " << at;
        if (result != 0)
        {
            ++refused;
            ASSERT_EQ(Snapshot(*target), before) << "flip at " << at;
        }
        else
        {
            ++loaded;
        }
        target->UpdateUIForNewMelody(true, true);
        PBuffer again;
        target->FlattenMelody(again);
        // Back to a sound melody now and then, so that later flips meet the
        // usual state.
        if (i % 50 == 49)
        {
            ASSERT_EQ(Read(*target, good), 0);
        }
    }
    EXPECT_GT(loaded, 0);
    EXPECT_GT(refused, 0);
}

// A buffer used before holds old bytes where the chord atom's alignment skips
// some: the record is the same as in a fresh buffer, whatever the skip (the
// scale's name length moves the atom).
TEST_F(MelodyEditorRecordTest, ReusedBufferGivesTheSameRecord)
{
    auto context = MakeFull();
    ScalePort port;
    context->SetPanelPort(&port);
    const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    for (const char* name : {"S", "Sc", "Sca", "Scal"})
    {
        SCOPED_TRACE(name);
        port.selected = std::make_unique<Scale>(name, 7, offsets);
        const Bytes fresh = Record(*context);
        PBuffer reused;
        for (int i = 0; i < 8192; ++i)
            reused += static_cast<uint8_t>(0xA5);
        reused.SetCursor(0);
        context->FlattenMelody(reused);
        EXPECT_EQ(BytesOf(reused), fresh);

        auto loaded = Make();
        ASSERT_EQ(Read(*loaded, fresh), 0);
        EXPECT_STREQ(loaded->scaleToRestore.name.String(), name);
        EXPECT_TRUE(loaded->chordTrack == context->chordTrack);
    }
    context->SetPanelPort(nullptr);
}

// Records that hung the editor or reached undefined behaviour: each loads
// with its section held to the editor's ranges, renders at once and gives
// the host player its song.
TEST_F(MelodyEditorRecordTest, OutsideRecordsLoadBoundedAndRender)
{
    const auto files =
        cantivo_test::DataFiles("App/MelodyEditorPanel/data/outside-bytes/melx_state");
    ASSERT_EQ(files.size(), 2u);
    for (const std::string& file : files)
    {
        const std::string name = std::filesystem::path(file).filename();
        SCOPED_TRACE(name);
        auto context = Make();
        ASSERT_EQ(Read(*context, cantivo_test::ReadFileBytes(file)), 0);
        context->UpdateUIForNewMelody(true, true);
        MelodyEditorSettings* model = context->Model();
        ASSERT_EQ(model->CountSections(), 1);
        ASSERT_EQ(model->rendered_sections.CountItems(), 1);
        const MelodyEditorSettings::MelodySegment* section = model->sections.ItemAt(0);
        const NoteList& rendered = *model->rendered_sections.ItemAt(0);
        const NoteList& motive = *model->GetLetter(section->motive);
        if (name == "contour-out-of-range")
        {
            // A contour of 3e9 is the editor's highest, 4: each pitch moves
            // four times its distance from the first.
            EXPECT_EQ(section->contour, 4.0f);
            ASSERT_EQ(rendered.CountNotes(), motive.CountNotes());
            const int first = motive.notes.ItemAt(0).note;
            for (int i = 0; i < rendered.CountNotes(); ++i)
                EXPECT_EQ(rendered.notes.ItemAt(i).note,
                          first + 4 * (motive.notes.ItemAt(i).note - first));
        }
        else
        {
            // 100,000 splits of a note of 2^29 ticks: 20, the editor's most.
            EXPECT_EQ(section->variations.ItemAt(0).param1, 20);
            EXPECT_EQ(rendered.CountNotes(), motive.CountNotes() + 20);
        }
        ASSERT_NE(context->HostPlayer(), nullptr);
        EXPECT_NE(context->HostPlayer()->GetSong(), nullptr);
    }
}

// The shell's side: the chunk the bridge takes from one editor, handed to a
// fresh editor of another plug-in instance, gives the same melody; a damaged
// chunk shows the message, changes nothing and still refreshes.
TEST_F(MelodyEditorRecordTest, ShellChunkReloadsIntoAFreshEditor)
{
    cantivo_test::TempHome home;
    std::filesystem::create_directories(home.Path() + "/Documents/Cantivo/Settings");
    auto* app = new PApplication(PApplication::kSignature, false);
    CantivoPluginUnit* units[2] = {new CantivoPluginUnit(app), new CantivoPluginUnit(app)};
    CantivoEditor* editors[2] = {};
    for (int i = 0; i < 2; ++i)
    {
        editors[i] = new CantivoEditor(units[i], units[i]->SongPlayerOwner(), nullptr, nullptr);
        ASSERT_TRUE(editors[i]->BuildEditorWindow());
        editors[i]->SetStarted(true);
        ASSERT_NE(editors[i]->MelodyEditor(), nullptr);
    }
    MelodyEditorContext& saved = *editors[0]->MelodyEditor();
    MelodyEditorContext& loaded = *editors[1]->MelodyEditor();
    saved.GenerateNewMelody();
    saved.tempo.store(133.5f);
    saved.chordVelocity = 55;

    PBuffer chunk;
    ASSERT_TRUE(vst_bridge_get_chunk_new(editors[0], &chunk));
    const Bytes bytes = BytesOf(chunk);
    EXPECT_EQ(bytes, Record(saved));

    const int history = loaded.HistoryCount();
    vst_bridge_set_chunk(editors[1], bytes.data(), static_cast<int>(bytes.size()));
    EXPECT_EQ(Record(loaded), bytes);
    EXPECT_EQ(loaded.tempo.load(), 133.5f);
    EXPECT_EQ(loaded.chordVelocity, 55);
    EXPECT_EQ(loaded.HistoryCount(), history + 1);
    EXPECT_EQ(editors[1]->NoticeLayer(), 0);

    // Cut short: refused, the message shown, the melody refreshed unchanged.
    vst_bridge_set_chunk(editors[1], bytes.data(), static_cast<int>(bytes.size() / 2));
    EXPECT_EQ(Record(loaded), bytes);
    EXPECT_EQ(loaded.HistoryCount(), history + 2);
    ASSERT_NE(editors[1]->NoticeLine1(), nullptr);
    EXPECT_STREQ(editors[1]->NoticeLine1()->Text(), "Melody could not be loaded.");

    for (int i = 0; i < 2; ++i)
    {
        delete editors[i];
        units[i]->Release();
    }
    delete app;
}

} // namespace
