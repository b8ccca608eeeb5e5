// make_fuzz_seeds <folder>: writes the seed corpus of every fuzz target into
// <folder>/<target>/, each seed made by our own writers (the record writers,
// the property-list, CSV and tag writers, the databases' library writers and
// the chord namers), so that the seeds follow the formats as we write them.
// The 'mctr' records, which nothing writes any more, are spelled out field by
// field. Seeds are rewritten on every run; nothing here is committed.
#include "AudioBufferFloat.h"
#include "BasicChord.h"
#include "BeatTiming.h"
#include "CSVFile.h"
#include "ChordDB.h"
#include "ChordProgression.h"
#include "ChordVoicingDB.h"
#include "CurvePresetDB.h"
#include "DataItem.h"
#include "FuzzSupport.h"
#include "GuitarFingering.h"
#include "HistoryHandler.h"
#include "MIDICCCurve.h"
#include "MIDI.h"
#include "PMIDIFileInfo.h"
#include "MIDICCCurveList.h"
#include "MarkovState.h"
#include "MelodyEditorSettings.h"
#include "Context.h"
#include "MelodyEditorContext.h"
#include "RTSongRendererHandler.h"
#include "ModernRandomRhythm.h"
#include "NewRhythmProcessing.h"
#include "NoteList.h"
#include "ObjectReference.h"
#include "PColorSpace.h"
#include "PMessage.h"
#include "PRect.h"
#include "PhraseNoteEvent.h"
#include "PhraseController.h"
#include "PhraseEditorSongs.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "ProbabilisticRhythm.h"
#include "PropertyList.h"
#include "UIColorManager.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "Signature.h"
#include "SmallGenerators.h"
#include "SubdivisionRhythm.h"
#include "TagList.h"
#include "Time.h"
#include "Track.h"
#include "midifile.h"
#include "AIFFFile.h"
#include "WAVFile.h"
#include "MenuUsage.h"
#include "rnd_context.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace
{

using fuzz::Bytes;

std::string g_out;
int g_written = 0;

void Seed(const char* target, const std::string& name, const void* data, size_t size)
{
    const std::string folder = g_out + "/" + target;
    std::error_code error;
    fs::create_directories(folder, error);
    if (!fuzz::WriteFile(folder + "/" + name, data, size))
    {
        std::fprintf(stderr, "cannot write %s/%s\n", folder.c_str(), name.c_str());
        std::exit(1);
    }
    g_written++;
}

void Seed(const char* target, const std::string& name, const Bytes& bytes)
{
    Seed(target, name, bytes.data(), bytes.size());
}

void Seed(const char* target, const std::string& name, const std::string& text)
{
    Seed(target, name, text.data(), text.size());
}

void Seed(const char* target, const std::string& name, const PBuffer& buffer)
{
    Seed(target, name, fuzz::WrittenBytes(buffer));
}

Bytes FileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text inside a packed library file, as its database wrote it.
std::string Unpacked(const std::string& path)
{
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        return std::string();
    PBuffer text;
    if (text.Unzip(file) != 0)
        return std::string(reinterpret_cast<const char*>(file.Data()),
                           static_cast<size_t>(file.Capacity()));
    return std::string(reinterpret_cast<const char*>(text.Data()),
                       strnlen(reinterpret_cast<const char*>(text.Data()),
                               static_cast<size_t>(text.Capacity())));
}

// The first lines of a text (the header comments and a few records).
std::string FirstLines(const std::string& text, int lines)
{
    size_t at = 0;
    for (int i = 0; i < lines && at != std::string::npos; i++)
    {
        at = text.find('\n', at);
        if (at != std::string::npos)
            at++;
    }
    return at == std::string::npos ? text : text.substr(0, at);
}

Bytes Flattened(const PMessage& message)
{
    Bytes bytes(message.FlattenedSize());
    message.Flatten(bytes.data(), static_cast<unsigned>(bytes.size()));
    return bytes;
}

// ---- Messages and settings ----

void MessageSeeds()
{
    PMessage empty('NONE');
    Seed("message", "empty", Flattened(empty));

    PMessage all('TEST');
    all.AddInt8("int8", -5).AddUInt8("uint8", 250).AddInt16("int16", -1234);
    all.AddInt32("int32", 123456).AddInt32("int32", -7).AddInt64("int64", 1LL << 40);
    all.AddBool("bool", true).AddFloat("float", 0.75f).AddDouble("double", 1.0 / 3.0);
    all.AddString("text", "a text").AddString("long", "a text longer than sixteen bytes");
    all.AddPoint("point", PPoint(3, 4)).AddRect("rect", PRect(1, 2, 30, 40));
    all.AddColor("colour", 0xFF336699u);
    const unsigned char raw[] = {0, 1, 2, 3, 250, 251, 252, 253, 254, 255, 9, 8, 7, 6, 5, 4, 3};
    all.AddData("raw", kTypeRaw, raw, sizeof(raw));
    PBuffer buffer;
    buffer += 42;
    buffer.AddString("in a buffer");
    all.AddBuffer("buffer", buffer);
    PMessage inner('INNR');
    inner.AddString("name", "nested").AddInt32("depth", 1);
    PMessage middle('MIDL');
    middle.AddMessage("inner", &inner);
    all.AddMessage("nested", &middle);
    Seed("message", "all-types", Flattened(all));

    // The variables of the preferences target, each of its own type, and a
    // few of another type.
    PMessage settings('PREF');
    settings.AddInt8("i8", 7).AddUInt8("u8", 8).AddInt16("i16", 9).AddInt32("i32", 10);
    settings.AddInt32("u32", -1).AddInt64("i64", 12).AddFloat("f", 1.5f).AddDouble("d", 2.5);
    settings.AddString("cstr", "heap").AddString("carr", "an array text that is too long");
    settings.AddString("pstr", "a string").AddRect("rect", PRect(5, 6, 7, 8));
    settings.AddPoint("point", PPoint(9, 10));
    settings.AddBuffer("buf", buffer);
    settings.AddBuffer("obj", buffer);
    Seed("preferences", "matching-types", Flattened(settings));
    PMessage mixed('PREF');
    mixed.AddString("i32", "12").AddFloat("i8", 3.0f).AddInt32("pstr", 4).AddDouble("f", 0.1);
    mixed.AddMessage("rect", &inner);
    Seed("preferences", "other-types", Flattened(mixed));
    Seed("preferences", "all-types", Flattened(all));
}

// ---- Buffers, property lists, CSV ----

void BufferSeeds()
{
    PBuffer data;
    data += 1;
    data += 2.5f;
    data.AddString("some text to pack, some text to pack, some text to pack");
    PBuffer flat;
    data.Flatten(flat);
    Seed("buffer", "flattened", flat);
    PBuffer packed;
    data.Zip(packed);
    Seed("buffer", "packed", packed);
    PBuffer library;
    data.Zip(library, static_cast<unsigned>(PBuffer::kZipMagicLibrary));
    Seed("buffer", "packed-library", library);
    PBuffer nothing;
    PBuffer packedNothing;
    nothing.Zip(packedNothing);
    Seed("buffer", "packed-empty", packedNothing);
}

std::string ListText(PropertyList& list)
{
    return list.Text() != nullptr ? std::string(list.Text()) : std::string();
}

void PropertyListSeeds()
{
    PropertyList list;
    list.AddComment("written by the seed maker");
    list.AddString("name", "Quoted \"name\"; with semicolon");
    list.AddString("name", "second value");
    list.AddInt32("notes", 0);
    list.AddInt32("notes", 4);
    list.AddInt32("notes", -7);
    list.AddFloat("level", 0.625f);
    const unsigned char bytes[] = {0x00, 0x7F, 0x80, 0xFF, 0x10};
    list.AddData("data", bytes, static_cast<int>(sizeof(bytes)));
    list.AddStringWithEscapeSequenceConversion("escaped", "line\r\nbreak \\ and \"quote\"");
    PropertyList sub;
    sub.AddString("inner", "value");
    sub.AddInt32("count", 3);
    list.AddSubList("sub", &sub);
    list.AddNewline();
    list.AddString("name", "Second line");
    list.AddInt32("_hidden", 1);
    list.AddNewline();
    std::string text = ListText(list);
    Seed("property_list", "all-kinds", text);
    std::string scrambled = text;
    PropertyList cypher(scrambled.data(), nullptr);
    Seed("property_list", "plain-view", scrambled);
    PropertyList toScramble;
    toScramble.AddRawText(text.c_str());
    toScramble.Cypher();
    Seed("property_list", "scrambled", ListText(toScramble));
}

void CSVSeeds()
{
    const std::string folder = fuzz::FreshFolder("seed-csv");
    const std::string path = folder + "/out.csv";
    {
        CSVFile csv(path.c_str(), true);
        csv.WriteLine("name,count,level");
        csv.AddString("plain");
        csv.AddInt32(12);
        csv.AddFloat(0.5f);
        csv.AddNewline();
        csv.AddString("with \"quotes\", and comma");
        csv.AddInt32(-3);
        csv.AddFloat(1e6f);
        csv.AddNewline();
        csv.AddString("");
        csv.AddInt32(2147483647);
        csv.AddFloat(-0.001f);
        csv.AddNewline();
        csv.Close();
    }
    Seed("csv", "written", FileBytes(path));
}

// ---- Library files ----

// Every record of the database marked changed and written back; the file
// of the given name then holds what our writer makes of it.
template <class DB> void Rewrite(DB& db)
{
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
        db.PhysicalRecordAt(i)->flags |= kRecordChanged;
    db.WriteDatabase();
}

void LibrarySeeds()
{
    fuzz::UseFactoryDatabases();
    {
        const std::string folder = fuzz::FreshFolder("seed-chords");
        fs::copy_file(fuzz::FactoryFile("Chords.taCHRD"), folder + "/Chords.taCHRD");
        {
            ChordDB db(folder.c_str());
            Rewrite(db);
            auto* chord = new BasicChord();
            chord->SetTo("Stacked Fourths", 0, 5, 10);
            chord->shortNames = "q4,quartal";
            chord->kind = 1;
            db.AddChord(chord, "My Chords", false);
        }
        const std::string text = Unpacked(folder + "/Chords.taCHRD");
        Seed("chord_library", "factory-head", FirstLines(text, 24));
        Seed("chord_library", "factory-packed", FileBytes(folder + "/Chords.taCHRD"));
        Seed("chord_library", "user", Unpacked(folder + "/UserChords.taCHRD"));
    }
    {
        const std::string folder = fuzz::FreshFolder("seed-scales");
        fs::copy_file(fuzz::FactoryFile("Scales.taSCAL"), folder + "/Scales.taSCAL");
        {
            ScaleDB db(folder.c_str());
            Rewrite(db);
        }
        const std::string text = Unpacked(folder + "/Scales.taSCAL");
        Seed("scale_library", "factory-head", FirstLines(text, 24));
        Seed("scale_library", "factory-packed", FileBytes(folder + "/Scales.taSCAL"));
    }
    {
        const std::string folder = fuzz::FreshFolder("seed-voicings");
        fs::copy_file(fuzz::FactoryFile("Voicings.taVOIC"), folder + "/Voicings.taVOIC");
        std::vector<std::string> texts;
        {
            ChordVoicingDB db(folder.c_str());
            Rewrite(db);
            for (int i = 0; i < db.CountPhysicalRecords(); i++)
                texts.push_back(db.ChordVoicingAt(i)->String());
            db.AddVoicing(new PString("Spread@0;1;1$0;1;1;2"), "Mine");
        }
        const std::string text = Unpacked(folder + "/Voicings.taVOIC");
        Seed("voicing_library", "factory-head", FirstLines(text, 16));
        for (const auto& entry : fs::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file() && entry.path().filename() != "Voicings.taVOIC")
                Seed("voicing_library", "own-file", Unpacked(entry.path().string()));
        }
        for (size_t i = 0; i < texts.size() && i < 12; i++)
            Seed("voicing_text", "factory-" + std::to_string(i), texts[i]);
        // The editor's texts: "Show:" value, three keys (C4 root, E4 third,
        // G3 fifth), then a factory voicing.
        const std::string keys("\x01\x03\x3C\x01\x40\x03\x37\x05", 8);
        for (size_t i = 0; i < texts.size() && i < 4; i++)
            Seed("voicing_editor_text", "factory-" + std::to_string(i), keys + texts[i]);
    }
    // The generators' allowed-notes defaults and every kind with offsets.
    Seed("allowed_notes_text", "bass", std::string("B,B+IV,B+VI,B+1oct"));
    Seed("allowed_notes_text", "chord", std::string("#1,#2,#3,(#4),(#5),(#6),(#7)"));
    Seed("allowed_notes_text", "scale", std::string("I,II,III,IV,V,VI,VII"));
    Seed("allowed_notes_text", "offsets", std::string("#-2-1oct-III+12,B-3,Bb3,C-1,G9,#3+XXIV"));
    {
        const std::string folder = fuzz::FreshFolder("seed-curves");
        {
            CurvePresetDB db(folder.c_str());
            auto* preset = new MIDICCCurvePreset(7);
            preset->curve.AddPoint(0, 0.0f, 1.0f, kCurveExponential, false);
            preset->curve.AddPoint(512, 1.0f, 2.0f, kCurveSincRise, false);
            preset->curve.AddPoint(1024, 0.25f, 1.0f, kCurveHold, false);
            preset->first = 0.1f;
            preset->second = 0.9f;
            db.AddItem(preset, "Swells", "Slow Swell");
        }
        for (const auto& entry : fs::recursive_directory_iterator(folder))
        {
            if (entry.is_regular_file())
                Seed("curve_preset_library", "preset", FileBytes(entry.path().string()));
        }
    }
}

// ---- Tags, templates, references, texts ----

void TagSeeds()
{
    TagList tags;
    tags.AddTag("name", "Lead");
    tags.AddTag("group", "Pads/Warm");
    tags.AddTag("@mood", "dark, slow");
    tags.AddTag("notes", "0,4,7");
    tags.AddTag("quoted", "a \"quoted\"; value");
    tags.AddTag("flag", nullptr);
    tags.AddInt32("_count", 12);
    const std::string text = tags.TagsToText().String();
    Seed("tag_list", "written", text);
    Seed("token_template", "tags", "{name} ({group}) {@mood} {count}\n" + text);
    Seed("token_template", "filter",
         "({notes} = 0,4,7) & ({count} > 3) | ({name} != Lead)\n" + text);
    Seed("token_template", "nested", "{label} {label} (010 < 9) ({missing} = )\n" + text);
    Seed("token_template", "unclosed", "(1 = 1) (2 < \n" + text);
}

void TextSeeds()
{
    Seed("token_handler", "tokens", std::string("part=Verse;n=3;loop={n}\nTrack {name} {part}-{n} {loop} {x"));

    char url[256];
    for (int kind = 0; kind < 4; kind++)
    {
        BuildURL(url, kind, kind == 0 ? 0 : 4 - kind, "Pads/Warm: slow", static_cast<int>(sizeof(url)));
        Seed("object_reference", "kind-" + std::to_string(kind), std::string(url));
    }

    Seed("string_tokens", "numbers", std::string("0x1F -42 3.25e2 \"a \\\"quoted\\\" text\" rest"));
    Seed("string_tokens", "brackets", std::string("a{b}c{d{e}} [x] (y, z); path/to/file.ext"));
    Seed("url", "http", std::string("http://user:secret@example.org:8080/a/b/c.html?x=1#top"));
    Seed("url", "file", std::string("file:///home/user/Documents/Cantivo/x.taCHRD"));
    Seed("preset_name", "lookalikes", std::string("Intro A/B \\*:\"|?<>` end"));
    Seed("preset_name", "half", std::string("A\xE2\xA7 B\xEF\xBC"));

    Time time(3723456789LL);
    char code[Time::kSMPTEStringSize];
    time.GetSMPTEString(code, kTimeCode30, 30.0f);
    Seed("time_code", "smpte", std::string(code));
    time.GetSMPTEString(code, kTimeCodeHundredths, 30.0f);
    Seed("time_code", "hundredths", std::string(code));
}

// ---- Chords, scales, progressions ----

void ChordSeeds()
{
    Scale major("Major", 0, nullptr);
    int n = 0;
    for (int i = 0; i < chord_database->CountPhysicalRecords() && n < 24; i += 7, n++)
    {
        BasicChord chord(*chord_database->ChordAt(i));
        chord.root = static_cast<int16_t>((i * 5) % 12);
        if (n % 3 == 1)
            chord.bass = static_cast<int16_t>((chord.root + 4) % 12);
        Seed("chord_text", "chord-" + std::to_string(n),
             std::string(chord.GetShortName(kChordNamingNoteName, nullptr, true, false).String()));
        PBuffer record;
        chord.FlattenBinary(&record);
        if (n % 4 == 0)
            Seed("chord_record", "chord-" + std::to_string(n), record);
    }
    BasicChord degree("V7");
    Seed("chord_text", "degree", std::string(degree.GetShortName(kChordNamingAnalysis, &major, true, false).String()));
    Seed("chord_text", "octave-voicing", std::string("Am7/G4"));

    BasicChord voiced;
    voiced.SetTo("Major 7th", 0, 4, 7, 11);
    voiced.SetUniversalVoicing(PString("Drop 2@0;0;-1;0"));
    voiced.ApplyInversion();
    // A C major 7th on the first four strings: x32000.
    const signed char frets[][2] = {{1, 3}, {2, 2}, {3, 0}, {4, 0}};
    for (int i = 0; i < 4; i++)
    {
        voiced.fingering.positions[i].string = frets[i][0];
        voiced.fingering.positions[i].fret = frets[i][1];
        voiced.fingering.positions[i].note = static_cast<signed char>(voiced.notes[i]);
    }
    voiced.fingering.count = 4;
    voiced.fingering.fingers = 2;
    PBuffer record;
    voiced.FlattenBinary(&record);
    Seed("chord_record", "voiced", record);
    PBuffer fingering;
    voiced.fingering.Flatten(fingering);
    Seed("guitar_fingering", "found", fingering);
    char inversion[128];
    BasicChord::ConvertInversionToText(voiced.inversion, inversion);
    Seed("voicing_text", "inversion", std::string(inversion));

    ChordProgression progression;
    const char* names[] = {"Am7", "D7", "Gmaj7", "Cmaj7/E", "F#m7b5", "B7"};
    for (const char* name : names)
    {
        BasicChord chord(name);
        chord.length = 1024;
        progression.AddChord(&chord, -1);
    }
    progression.SetName("Two-Five");
    PBuffer atom;
    progression.FlattenBinary(&atom);
    Seed("chord_progression", "six-chords", atom);
    chord_list_separator = 1;
    Seed("chord_progression_text", "six-chords",
         std::string(progression.GetChordNameList(kChordNamingNoteName, nullptr).String()));

    for (int i = 0; i < scale_database->CountPhysicalRecords() && i < 40; i += 8)
    {
        Scale scale(*scale_database->ScaleAt(i));
        scale.SetBaseNote(static_cast<short>(i % 12));
        PBuffer buffer;
        scale.Flatten(buffer);
        Seed("scale_record", "scale-" + std::to_string(i), buffer);
    }
}

// ---- Notes and curves ----

MIDICCCurve* MakeCurve(midicc controller)
{
    auto* curve = new MIDICCCurve(controller);
    curve->AddPoint(0, 0.0f, 1.0f, kCurveExponential, false);
    curve->AddPoint(256, 0.5f, 0.5f, kCurveExponentialConnected, true);
    curve->AddPoint(512, 1.0f, 1.0f, kCurveSincFall, false);
    curve->AddPoint(2048, 0.25f, 3.0f, kCurveReverseExponential, false);
    return curve;
}

void CurveSeeds()
{
    MIDICCCurve* curve = MakeCurve(7);
    PBuffer buffer;
    curve->Flatten(buffer);
    Seed("curve", "automatic", buffer);
    curve->SetDensity(3);
    PBuffer grid;
    curve->Flatten(grid);
    Seed("curve", "grid", grid);
    curve->ConvertToEventMode();
    PBuffer events;
    curve->Flatten(events);
    Seed("curve", "events", events);
    curve->Release();

    MIDICCCurveList list;
    MIDICCCurve* modulation = list.AddCC(1, 255, false, -1);
    modulation->AddPoint(0, 0.2f, 1.0f, kCurveJump, false);
    modulation->AddPoint(768, 0.8f, 1.0f, kCurveSincRise, false);
    MIDICCCurve* bend = list.AddCC(kCCPitchBend, 255, false, -1);
    bend->SetFlags(MIDICCCurve::kConstant);
    bend->SetConstantValue(0.5f);
    PBuffer listBuffer;
    list.Flatten(listBuffer);
    Seed("curve_list", "two-curves", listBuffer);

    MIDICCCurvePreset preset(11);
    preset.name = "Swell";
    preset.group = "Dynamics";
    preset.curve.AddPoint(0, 0.0f, 2.0f, kCurveExponential, false);
    preset.curve.AddPoint(1024, 1.0f, 1.0f, kCurveHold, false);
    PBuffer presetBuffer;
    preset.Flatten(presetBuffer);
    Seed("curve_preset", "swell", presetBuffer);

    PhraseNoteEvent note(256, 512, 64, 100);
    auto* noteCurves = new MIDICCCurveList();
    MIDICCCurve* expression = noteCurves->AddCC(11, 255, false, -1);
    expression->AddPoint(0, 1.0f, 1.0f, kCurveExponential, false);
    expression->AddPoint(256, 0.3f, 1.0f, kCurveExponential, false);
    note.SetCurves(noteCurves);
    note.GenerateNoteOnVelocityCurve(0);
    PBuffer noteBuffer;
    note.Flatten(noteBuffer);
    Seed("note_event", "with-curves", noteBuffer);

    PhraseNoteList phrase(4096, 256);
    phrase.EventAt(2).SetCurves(new MIDICCCurveList(list));
    PBuffer phraseBuffer;
    phrase.FlattenBinary(phraseBuffer);
    Seed("phrase_note_list", "sixteen-notes", phraseBuffer);
    PhraseNoteList small(1024, 512);
    PBuffer smallBuffer;
    small.FlattenBinary(smallBuffer);
    Seed("phrase_note_list", "two-notes", smallBuffer);

    NoteList plain = phrase.AsNoteList();
    PBuffer plainBuffer;
    plain.Flatten(plainBuffer);
    Seed("note_list", "sixteen-notes", plainBuffer);

    BeatTiming timing;
    timing.SetSignature(Signature(3, 4));
    timing.positions[1] += 40;
    timing.positions[2] -= 20;
    PBuffer timingBuffer;
    timing.Flatten(timingBuffer);
    Seed("beat_timing", "three-four", timingBuffer);

    // The three small values, each alone.
    PBuffer signature;
    Signature(7, 8).Flatten(signature);
    Seed("small_records", "signature", signature);
    rnd_context random;
    random.s0 = 0x0123456789ABCDEFULL;
    random.s1 = 0xFEDCBA9876543210ULL;
    PBuffer randomBuffer;
    random.Flatten(randomBuffer);
    Seed("small_records", "random", randomBuffer);
    ui_hcl_color colour;
    colour.hue = 120.0f;
    colour.chroma = 0.1f;
    colour.luminance = 0.7f;
    PBuffer colourBuffer;
    colour.Flatten(colourBuffer);
    Seed("small_records", "colour", colourBuffer);

    for (auto [name, item] : {std::pair<const char*, DataItem>{"int", DataItem(-12345)},
                              {"float", DataItem(0.25f)},
                              {"int64", DataItem(1LL << 50)},
                              {"uint8", DataItem(static_cast<unsigned char>(200))}})
    {
        PBuffer itemBuffer;
        item.Flatten(itemBuffer);
        Seed("data_item", name, itemBuffer);
    }
    DataItem text;
    text.SetString("a stored text");
    PBuffer textBuffer;
    text.Flatten(textBuffer);
    Seed("data_item", "text", textBuffer);
}

// 'mctr': nothing writes these any more, so the fields are spelled out.
template <class T> void Put(Bytes& out, T value)
{
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    out.insert(out.end(), bytes, bytes + sizeof(value));
}

void ControllerSeeds()
{
    Bytes record = {0x72, 0x74, 0x63, 0x6D}; // 'mctr', reversed in the file
    Put<uint8_t>(record, 1);                 // version
    Put<int32_t>(record, 7);                 // controller number
    Put<int32_t>(record, 0xB0);              // MIDI status kind
    Put<int32_t>(record, 0);                 // skipped
    Put<int32_t>(record, 0);                 // flags: bit 0 constant, bit 1 extended
    Put<int32_t>(record, 100);               // reserved value
    Put<int32_t>(record, 3);                 // point count
    for (auto [value, time] : {std::pair<float, int32_t>{0.0f, 0}, {64.0f, 512}, {127.0f, 1024}})
    {
        Put<float>(record, value); // raw MIDI scale
        Put<int32_t>(record, time);
    }
    Put<uint16_t>(record, 1); // a constant follows
    Put<float>(record, 90.0f);
    Seed("controller_record", "three-points", record);
}

// Controllers as the generators set them up, one with an envelope row, and
// rhythm post-processing blocks with the defaults and with every step on.
void GeneratorSeeds()
{
    for (auto init : {InitializeSubdivisionGenerator, InitializeProbabilisticRhythmGenerator,
                      InitializeModernRandomRhythmGenerator})
    {
        PhraseDef def;
        init(&def);
        PhraseController* c = def.rhythmGenerator != nullptr ? def.rhythmGenerator : def.controller;
        if (c == nullptr)
            continue;
        PBuffer record;
        if (c->FlattenBinary(&record) == 0)
            Seed("phrase_controller", c->name.String(), record);
        if (c->rows.CountItems() > 0)
        {
            c->rows.ItemAt(0).EnableEnvelope(true);
            PBuffer withEnvelope;
            if (c->FlattenBinary(&withEnvelope) == 0)
                Seed("phrase_controller", std::string(c->name.String()) + "-envelope", withEnvelope);
        }
    }
    NewRhythmProcessing defaults;
    PBuffer block;
    defaults.Flatten(block);
    Seed("rhythm_processing", "defaults", block);

    // A Markov model with a group of notes, a structure and a scale.
    MarkovState markov;
    markov.SetStructure("A:2 B:4 A:2 C:4");
    markov.source_name = "Phrase";
    MarkovState::MarkovNote group;
    group.note = 3;
    group.length = 200;
    group.sub_notes = new TArray<MarkovState::MarkovNote>();
    group.sub_notes->AddItem(MarkovState::MarkovNote{});
    markov.notes.AddItem(group);
    markov.notes.AddItem(MarkovState::MarkovNote{});
    for (int16_t degree : {0, 2, 4, 5, 7, 9, 11})
        markov.scale.AddItem(degree);
    PBuffer model;
    markov.Flatten(model);
    Seed("markov_state", "learnt", model);

    // A two-track file to learn from (96 ticks per quarter): a melody with a
    // grace note and a chord, and a bass on channel 2.
    const Bytes melody = {0x00, 0x90, 67, 100, 0x60, 0x80, 67, 0,    0x00, 0x90, 74, 90,
                          0x08, 0x80, 74, 0,   0x00, 0x90, 72, 90,   0x58, 0x80, 72, 0,
                          0x00, 0x90, 60, 80,  0x00, 0x90, 64, 80,   0x00, 0x90, 67, 80,
                          0x83, 0x00, 0x80, 60, 0, 0x00, 0x80, 64, 0, 0x00, 0x80, 67, 0,
                          0x00, 0xFF, 0x2F, 0x00};
    const Bytes bass = {0x00, 0x91, 43, 100, 0x81, 0x40, 0x81, 43, 0,
                        0x00, 0x91, 48, 100, 0x81, 0x40, 0x81, 48, 0, 0x00, 0xFF, 0x2F, 0x00};
    Bytes smf = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1, 0, 2, 0, 96};
    for (const Bytes* track : {&melody, &bass})
    {
        const auto n = static_cast<uint32_t>(track->size());
        smf.insert(smf.end(), {'M', 'T', 'r', 'k', static_cast<unsigned char>(n >> 24),
                               static_cast<unsigned char>(n >> 16),
                               static_cast<unsigned char>(n >> 8), static_cast<unsigned char>(n)});
        smf.insert(smf.end(), track->begin(), track->end());
    }
    Seed("markov_learn", "two-tracks", smf);
}

// Phrase definitions of each body layout: plain notes with curves, generated
// with a rhythm generator or with stored rhythm notes, and an audio clip.
void PhraseDefSeeds()
{
    PhraseDef plain;
    plain.name = "Intro";
    plain.length = 1024;
    plain.noteList.phraseLength = 1024;
    plain.noteList.AddEvent(PhraseNoteEvent(0, 256, 60, -2));
    plain.tagsText = "mood=calm; ";
    plain.ccCurves = new MIDICCCurveList();
    plain.ccCurves->AddCC(7, 0, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
    PBuffer plainRecord;
    if (plain.FlattenBinary(&plainRecord) == 0)
        Seed("phrase_def", "plain", plainRecord);

    for (bool withController : {true, false})
    {
        PhraseDef generated;
        InitializeRandomNoteGenerator(&generated);
        generated.name = "Random Note Generator";
        generated.length = 2048;
        generated.flags = kPDefGenerated | kPDefWithRhythmGenerator;
        generated.noteList.AddEvent(PhraseNoteEvent(0, 256, 62, -1));
        generated.rhythmList.AddEvent(PhraseNoteEvent(0, 128, 60, -2));
        if (withController)
        {
            PhraseDef rhythm;
            InitializeSubdivisionGenerator(&rhythm);
            generated.rhythmGenerator = new PhraseController(*rhythm.controller);
        }
        PBuffer record;
        if (generated.FlattenBinary(&record) == 0)
            Seed("phrase_def", withController ? "generated-rhythm-generator" : "generated-rhythm-notes",
                 record);
    }

    PhraseDef audio;
    audio.name = "Loop";
    audio.flags = kPDefAudioClip;
    audio.audioFilePath = "/clips/loop.wav";
    PBuffer audioRecord;
    if (audio.FlattenBinary(&audioRecord) == 0)
        Seed("phrase_def", "audio", audioRecord);
}

// Phrase instances: a plain one with its own chord, a ghost (no definition,
// its name in the trailer) and a generated one with a local history.
void PhraseInstanceSeeds()
{
    PhraseDef plainDef;
    plainDef.name = "Bass";
    plainDef.length = 1024;
    plainDef.noteList.phraseLength = 1024;
    plainDef.noteList.AddEvent(PhraseNoteEvent(0, 256, 40, -2));
    PhraseInstance plain(&plainDef);
    plain.useOwnChord = 1;
    plain.voicingText = "D@0,1;0;0";
    PBuffer plainRecord;
    if (plain.FlattenBinary(&plainRecord) == 0)
        Seed("phrase_instance", "plain", plainRecord);

    PhraseInstance ghost(&plainDef);
    ghost.ghostSourceId = 3;
    PBuffer ghostRecord;
    if (ghost.FlattenBinary(&ghostRecord) == 0)
        Seed("phrase_instance", "ghost", ghostRecord);

    PhraseDef generatedDef;
    generatedDef.name = "Dummy";
    generatedDef.length = 1024;
    generatedDef.flags = kPDefGenerated;
    generatedDef.controller = new PhraseController();
    InitializeDummyGenerator(generatedDef.controller);
    generatedDef.noteList = PhraseNoteList(1024, 256);
    PhraseInstance generated(&generatedDef);
    generated.localHistory.AddItem(new PhraseDef(generatedDef));
    PBuffer generatedRecord;
    if (generated.FlattenBinary(&generatedRecord) == 0)
        Seed("phrase_instance", "generated-history", generatedRecord);
}

// Tracks: an instrument track with a phrase, a curve and a routing rule, a
// drum track with its map, an audio track and a ghost track.
void TrackSeeds()
{
    Track plain(kTrackInstrument, 1, nullptr, nullptr, false);
    plain.SetName("{ch} Lead");
    auto* phrase = new PhraseInstance(nullptr);
    phrase->id = 3;
    phrase->def.length = 1024;
    phrase->def.noteList.phraseLength = 1024;
    phrase->def.noteList.AddEvent(PhraseNoteEvent(0, 256, 60, 100));
    plain.phrases.AddItem(phrase);
    plain.curves = new MIDICCCurveList();
    plain.curves->AddCC(7, 1, false, -1)->AddPoint(0, 0.5f, 1.0f, 0, false);
    routing_condition rule;
    rule.type = routing_condition::kForwardRange;
    rule.value1 = 60;
    rule.value2 = 64;
    rule.targetTrackID = 2;
    plain.routingConditions.AddItem(rule);
    PBuffer plainRecord;
    if (plain.FlattenBinary(&plainRecord) == 0)
        Seed("track_record", "instrument", plainRecord);

    Track drums(kTrackDrum, 2, nullptr, nullptr, false);
    drums.drumMap.SetName("Kit");
    drums.drumMap.AddEntry("Kick", 36, 1);
    PBuffer drumRecord;
    if (drums.FlattenBinary(&drumRecord) == 0)
        Seed("track_record", "drums", drumRecord);

    Track audio(kTrackAudio, 3, nullptr, nullptr, false);
    PBuffer audioRecord;
    if (audio.FlattenBinary(&audioRecord) == 0)
        Seed("track_record", "audio", audioRecord);

    Track ghost(kTrackInstrument, 4, nullptr, nullptr, false);
    ghost.ghostSource = &plain;
    PBuffer ghostRecord;
    if (ghost.FlattenBinary(&ghostRecord) == 0)
        Seed("track_record", "ghost", ghostRecord);
}

// The phrase editor drawing a track: a track record followed by the mode,
// flags and settings the target reads after it (see PhraseEditorDrawFuzzer).
void AppendDrawSettings(Bytes& bytes, uint8_t mode, uint64_t flags, int32_t start, int32_t end,
                        float beatWidth, float noteHeight)
{
    auto put = [&bytes](const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        bytes.insert(bytes.end(), p, p + size);
    };
    const float keyboard = 48.0f;
    const int8_t overlap = 1;
    const int16_t grid = 64;
    const int8_t shading = 2;
    const int8_t coloring = 1;
    const int8_t labels = 1;
    const uint8_t envelope = 1;
    const int32_t pointer = 512;
    put(&mode, 1);
    put(&flags, 8);
    put(&start, 4);
    put(&end, 4);
    put(&beatWidth, 4);
    put(&noteHeight, 4);
    put(&keyboard, 4);
    put(&overlap, 1);
    put(&grid, 2);
    put(&shading, 1);
    put(&coloring, 1);
    put(&labels, 1);
    put(&envelope, 1);
    put(&pointer, 4);
}

void PhraseEditorDrawSeeds()
{
    Song song;
    cantivo_test::BuildFourTrackSong(song, 4);
    static const uint64_t flags[4] = {0x2033A, 0x2016030074393ull & ~0x20ull, 0x100020082ull,
                                      0x200000180C2ull};
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        PBuffer record;
        if (song.TrackAt(t)->FlattenBinary(&record) != 0)
            continue;
        Bytes bytes(record.Data(), record.Data() + record.Cursor());
        AppendDrawSettings(bytes, uint8_t(t), flags[t], 0, 4096, 20.0f, 6.0f);
        Seed("phrase_editor_draw", "gallery-track-" + std::to_string(t), bytes);
    }
}

// Gesture scripts for the phrase editor (the byte layout its target reads):
// a drawn note dragged on, moves and resizes, control and option clicks, the
// wheel with animation ticks, rhythm drags and a dropped message, so that
// fuzzing starts inside the gestures rather than at their first byte.
class GestureScript
{
public:
    GestureScript(uint8_t mode, uint64_t flags, int8_t snap, bool tracks)
    {
        Put(mode);
        Put(flags);
        Put(snap);
        if (mode % 4 == 1) // editing mode 2 asks whether to show tracks
            Put(uint8_t(tracks ? 1 : 0));
    }
    GestureScript& Press(float x, float y, int buttons, int clicks, uint8_t modifiers,
                         std::initializer_list<std::pair<float, float>> moves)
    {
        Put(uint8_t(0));
        Point(x, y);
        Put(uint8_t(buttons));
        Put(int8_t(clicks));
        Put(modifiers);
        Put(uint8_t(modifiers & 7));
        Put(uint8_t(moves.size()));
        for (const auto& m : moves)
            Point(m.first, m.second);
        return *this;
    }
    GestureScript& Wheel(float x, float y, float delta, uint8_t modifiers)
    {
        Put(uint8_t(2));
        Point(x, y);
        Put(delta);
        Put(modifiers);
        Put(uint8_t(100));
        return *this;
    }
    GestureScript& Ticks(uint8_t count)
    {
        Put(uint8_t(4));
        Put(count);
        return *this;
    }
    GestureScript& Rhythm(int16_t index, float x0, float y0, float x1, float y1, uint8_t kind)
    {
        Put(uint8_t(5));
        Put(index);
        Point(x0, y0);
        Point(x1, y1);
        Put(kind);
        return *this;
    }
    GestureScript& Drop()
    {
        Put(uint8_t(6));
        Put(uint32_t(1)); // the phrase-drag kind
        Put(uint8_t(2));
        Put(uint8_t(2)); // "point"
        Put(uint8_t(1));
        Point(200, 100);
        Put(uint8_t(0)); // "phrase"
        Put(uint8_t(0));
        Put(int32_t(0));
        return *this;
    }
    const Bytes& Data() const { return m_bytes; }

private:
    template <class T> void Put(T value)
    {
        const auto* p = reinterpret_cast<const unsigned char*>(&value);
        m_bytes.insert(m_bytes.end(), p, p + sizeof(T));
    }
    // Inside the element's usual range: the kind byte, then x + 30, y + 30.
    void Point(float x, float y)
    {
        Put(uint8_t(16));
        Put(uint16_t(x + 30));
        Put(uint16_t(y + 30));
    }
    Bytes m_bytes;
};

void PhraseEditorGestureSeeds()
{
    const uint64_t melodyEditor = 0x2016030074393ull & ~0x20000000000ull;
    const uint64_t song = 0x2033Aull | 0x10000000ull;
    // Mode 2 over its own phrase: draw, move, resize, duplicate, split, delete.
    GestureScript draw(1, melodyEditor, 64, false);
    draw.Press(120, 60, 1, 1, 0, {{140, 60}, {190, 60}})
        .Press(125, 60, 1, 1, 0, {{165, 40}, {205, 40}})
        .Press(200, 40, 1, 1, 0, {{240, 40}})
        .Press(170, 40, 1, 1, 2, {{170, 80}, {180, 90}})
        .Press(180, 40, 1, 1, 4, {})
        .Press(150, 40, 1, 2, 0, {})
        .Press(60, 150, 1, 1, 2, {{120, 120}, {300, 30}});
    Seed("phrase_editor_gestures", "mode2-note-edits", draw.Data());
    // Mode 1 over tracks: the rubber box, control toggles, the keyboard column.
    GestureScript tracks(0, song, 16, true);
    tracks.Press(50, 20, 1, 1, 0, {{390, 190}})
        .Press(200, 100, 1, 1, 2, {{260, 120}})
        .Press(10, 100, 1, 1, 0, {{10, 140}, {10, 60}})
        .Press(10, 100, 2, 1, 0, {})
        .Drop();
    Seed("phrase_editor_gestures", "mode1-tracks-box", tracks.Data());
    // The wheel, zoom and the animated scroll.
    GestureScript wheel(1, melodyEditor, 0, false);
    wheel.Wheel(200, 100, 1, 0).Ticks(7).Wheel(200, 100, -1, 0).Ticks(7).Wheel(200, 100, 1, 2).Ticks(3)
        .Wheel(200, 100, -1, 1).Ticks(7);
    Seed("phrase_editor_gestures", "wheel-zoom", wheel.Data());
    // Rhythm drags of mode 4 over tracks.
    GestureScript rhythm(2, 0x100000ull, 64, true);
    rhythm.Rhythm(0, 60, 10, 120, 10, 0).Rhythm(1, 100, 10, 60, 10, 1).Rhythm(2, 140, 10, 300, 10, 2)
        .Press(100, 10, 1, 1, 0, {{150, 10}});
    Seed("phrase_editor_gestures", "mode4-rhythm", rhythm.Data());
}

// The record as the Melody Editor writes a preset or a host state: fresh
// melodies of a headless context, with and without the chord track, in 4/4
// and 3/4.
void MelodyContextSeeds()
{
    Context root(nullptr, "app");
    RTSongRendererHandler players;
    for (int i = 0; i < 3; i++)
    {
        MelodyEditorContext context(&root, &players);
        context.EditNewMelody(true);
        if (i >= 1)
        {
            context.chordsTrackOn = 1;
            BasicChord chord("Am");
            context.chordTrack.AddChordAt(&chord, 0, 2048);
        }
        if (i == 2 && context.Model() != nullptr)
        {
            context.Model()->signature = Signature(3, 4);
            context.Model()->octave_offset = -1;
            context.UpdateUIForNewMelody(true, true);
        }
        PBuffer written;
        context.FlattenMelody(written);
        Seed("melody_state", "context-" + std::to_string(i), written);
    }
}

// A generated melody model with one variation of each type, alone, inside
// the Melody Editor's record 'MelX' (its header and playback values spelled
// out, its nested records ours) and inside the host's state chunk ('Cnt2'
// with the editor frame, then the bypass word), as the shell writes them.
void MelodySeeds()
{
    MelodyEditorSettings model;
    model.signature = Signature(4, 4);
    model.generation = {0x2545F4914F6CDD1Dull, 0x9E3779B97F4A7C15ull};
    Scale major;
    major.SetToCMajor();
    model.RecalculateNoteRange(&major);
    model.GenerateRandomSegments(4096, 3, 2, &major);
    const int32_t types[][4] = {{100, 1, 0, 128}, {400, 2, 2, 2}, {500, 1, 0, 0},
                                {600, 3, 0, 0},   {700, 2, 1, 64}, {800, 2, 128, 0}};
    for (int i = 0; i < model.CountSections(); i++)
    {
        const int32_t* t = types[i % 6];
        MelodyEditorSettings::MelodySegment* section = model.sections.ItemAt(i);
        section->AddNewVariation(t[0], t[1], t[2], t[3], 0.0f, 0.0f);
        section->contour = i % 2 == 0 ? -1.5f : 2.0f;
        section->shift = 64 * i;
        section->caesura_start = section->length / 2;
        section->caesura_kind = 1 + i % 2;
    }
    model.rhythm_style = 2;
    PBuffer melo;
    model.Flatten(melo);
    Seed("melody_record", "generated", melo);

    TArray<PhraseNoteEvent> events;
    const int length = model.GenerateMelody(events, -1);
    PhraseNoteList notes(length);
    for (const PhraseNoteEvent& event : events)
        notes.AddEvent(event);
    ChordProgression chords;
    BasicChord first("Dm");
    first.length = 2048;
    BasicChord second("G7");
    second.length = 2048;
    chords.AddChord(&first, -1);
    chords.AddChord(&second, -1);

    PBuffer melx;
    melx += static_cast<int32_t>(0x4D656C58); // 'MelX'
    melx += static_cast<int32_t>(4);
    melx += static_cast<int32_t>(length / 256);
    melx += static_cast<int32_t>(3);
    melx += static_cast<int32_t>(2);
    melx += static_cast<int32_t>(2);
    melx += 120.0f;
    model.Flatten(melx);
    major.FlattenBinary(&melx);
    melx += static_cast<int32_t>(1); // chords track on: the atom, 4-aligned
    while ((melx.Cursor() & 3) != 0)
        melx += static_cast<uint8_t>(0);
    chords.FlattenBinary(&melx);
    for (int32_t value : {1, 0, 100, 0, 0}) // playback values
        melx += value;
    notes.FlattenBinary(melx);
    Seed("melody_state", "generated", melx);

    const Bytes payload = fuzz::WrittenBytes(melx);
    PBuffer chunk;
    chunk += static_cast<int32_t>(0x436E7432); // 'Cnt2'
    for (int32_t value : {900, 600, 10, 20, static_cast<int32_t>(payload.size())})
        chunk += value;
    for (unsigned char byte : payload)
        chunk += static_cast<uint8_t>(byte);
    chunk += static_cast<int32_t>(0); // not bypassed
    Seed("plugin_state", "generated", chunk);
}

// ---- Standard MIDI Files ----

// Each caller track: a program, a name, three notes and a drum hit on
// channel 9 that is never closed.
int SeedMIDITrack(int index, void*)
{
    char program[1] = {static_cast<char>(index * 8)};
    mf_write_midi_event(0, 0xC0, index, program, 1);
    mf_write_meta_event(0, 0x03, "Lead", 4);
    for (int i = 0; i < 3; i++)
    {
        char on[2] = {static_cast<char>(60 + 2 * i), 100};
        char off[2] = {static_cast<char>(60 + 2 * i), 0};
        mf_write_midi_event(i == 2 ? 48 : 0, 0x90, index, on, 2);
        mf_write_midi_event(96, 0x80, index, off, 2);
    }
    char drum[2] = {36, 120};
    mf_write_midi_event(0, 0x90, 9, drum, 2);
    return 96;
}

void MIDIFileSeeds()
{
    const std::string folder = fuzz::FreshFolder("seed-midi");
    const std::string path = folder + "/song.mid";
    if (savemidi(path.c_str(), 1, 2, 100, SeedMIDITrack, nullptr, nullptr, "Seed", "", 6, 8, 0,
                 nullptr) == 0)
    {
        const Bytes bytes = FileBytes(path);
        Seed("midi_file_info", "written", bytes);
        Seed("midi_reader", "written", bytes);
        Seed("midi_import", "written", bytes);
        // The record seeds: the first byte picks 'MIDf' (odd) or 'MIDt' (even).
        PMIDIFileInfo info(path.c_str());
        PBuffer record;
        info.Flatten(record);
        Bytes file = {1};
        const Bytes flat = fuzz::WrittenBytes(record);
        file.insert(file.end(), flat.begin(), flat.end());
        Seed("midi_file_record", "file", file);
        if (info.CountTracks() > 0)
        {
            PBuffer group;
            info.TrackAt(0)->Flatten(group);
            Bytes track = {0};
            const Bytes groupBytes = fuzz::WrittenBytes(group);
            track.insert(track.end(), groupBytes.begin(), groupBytes.end());
            Seed("midi_file_record", "group", track);
        }
    }
}

// WAV and AIFF files of every width our writers make, with a title.
void AudioFileSeeds()
{
    const std::string folder = fuzz::FreshFolder("seed-audio");
    short frames[64];
    for (int i = 0; i < 64; i++)
        frames[i] = static_cast<short>(i * 1000 - 32000);
    const AudioFormat formats[] = {
        {kAudioKindPCM, 1, 8, 8000}, {kAudioKindPCM, 2, 16, 44100}, {kAudioKindPCM, 2, 24, 48000},
        {kAudioKindPCM, 1, 32, 96000}, {kAudioKindFloat, 2, 32, 44100},
    };
    int n = 0;
    for (const AudioFormat& format : formats)
    {
        const std::string wav = folder + "/seed.wav";
        {
            WAVFile file(wav.c_str(), WAVFile::kModeWrite);
            file.Init(&format);
            file.AddInfo(0x494E414D, "Seed"); // 'INAM'
            file.WriteFrames(frames, 128 / file.FrameSize());
        }
        Seed("wav_file", "written-" + std::to_string(n), FileBytes(wav));
        const std::string aiff = folder + "/seed.aiff";
        {
            AIFFFile file(aiff.c_str(), AIFFFile::kModeWrite);
            file.Init(&format, format.kind == kAudioKindPCM && n % 2 == 0 ? 0 : AIFFFile::kFlagAIFC);
            file.AddInfo(0x494E414D, "Seed");
            file.WriteFrames(frames, 128 / (format.channels * format.bits / 8));
        }
        Seed("aiff_file", "written-" + std::to_string(n), FileBytes(aiff));
        n++;
    }
}

// Clips saved by the clip itself: float WAV, mono and stereo.
void AudioClipSeeds()
{
    const std::string folder = fuzz::FreshFolder("seed-audio-clip");
    for (int channels : {1, 2})
    {
        AudioBufferFloat clip(64, channels, 22050, nullptr);
        clip.SetupSine(1000.0f, 0.5f);
        const std::string path = folder + "/clip.wav";
        if (clip.Save(path.c_str()) == 0)
            Seed("audio_clip", channels == 1 ? "float-mono" : "float-stereo", FileBytes(path));
    }
}

// History indexes written by the handler: one line, and one with a branch.
void HistoryIndexSeeds()
{
    const std::string folder = fuzz::FreshFolder("seed-history");
    for (int branch : {0, 1})
    {
        const std::string song = folder + "/song" + std::to_string(branch) + ".taCOMP";
        HistoryHandler history;
        history.LoadHistory(song.c_str(), false);
        PBuffer data;
        data += "song";
        history.Do("one", data, false);
        history.Do("two", data, true);
        history.Do("three", data, false);
        if (branch != 0)
        {
            history.Undo();
            history.MakeBranch(history.CurrentID(), "branch", data, false);
        }
        history.SaveEverything(true);
        Seed("history_index", branch != 0 ? "branched" : "line",
             FileBytes(song + ".history/index"));
    }
}

// A small SoundFont form: an info list and a preset header chunk with a
// named, a nameless and the terminal record.
void SF2Seeds()
{
    using Raw = std::vector<unsigned char>;
    const auto put32 = [](Raw& b, size_t v)
    {
        for (int i = 0; i < 4; ++i)
            b.push_back(static_cast<unsigned char>(v >> (8 * i)));
    };
    const auto chunk = [&](const char* id, const Raw& body)
    {
        Raw b(id, id + 4);
        put32(b, body.size());
        b.insert(b.end(), body.begin(), body.end());
        return b;
    };
    const auto list = [&](const char* type, const Raw& body)
    {
        Raw inner(type, type + 4);
        inner.insert(inner.end(), body.begin(), body.end());
        return chunk("LIST", inner);
    };
    Raw phdr;
    for (const char* name : {"Piano", "", "EOP"})
    {
        Raw record(38, 0);
        std::memcpy(record.data(), name, std::strlen(name));
        record[20] = static_cast<unsigned char>(phdr.size() / 38);
        phdr.insert(phdr.end(), record.begin(), record.end());
    }
    Raw form = {'s', 'f', 'b', 'k'};
    for (const Raw& part : {list("INFO", chunk("ifil", Raw{2, 0, 1, 0})),
                            list("sdta", chunk("smpl", Raw(16, 0))), list("pdta", chunk("phdr", phdr))})
        form.insert(form.end(), part.begin(), part.end());
    const Raw riff = chunk("RIFF", form);
    Seed("sf2_preset_headers", "small", riff.data(), riff.size());
}

} // namespace

// The instrument menus' statistics: empty, and with items of every kind.
void MenuUsageSeeds()
{
    MenuUsage usage;
    PBuffer empty;
    usage.Flatten(empty);
    Seed("menu_usage", "empty", empty);
    for (const char* name : {"GeneralMIDI", "General GS.sf2", "Synth", "GeneralMIDI"})
        for (int kind : {0, 1, 2, 4})
            usage.ItemSelected(name, kind);
    PBuffer full;
    usage.Flatten(full);
    Seed("menu_usage", "items", full);
}

// version check: replies of the update server
void VersionReplySeeds()
{
    Seed("version_reply", "newer", std::string("Latest version: 1.7\n"));
    Seed("version_reply", "html", std::string("<p>Latest version: 1.6.0.2</p>"));
    Seed("version_reply", "beta", std::string("Latest version: 2.0 Beta 12"));
    Seed("version_reply", "address", std::string("http://127.0.0.1:8080/check"));
}

// Colour themes as our Export writes them: the built-in "Dark", one with
// added tokens, references and a reference cycle, a cut copy and the older
// 12-byte records.
void ThemeFileSeeds()
{
    const std::string path = fuzz::FreshFolder("theme_seeds") + "/seed.zarnTHEME";
    auto exported = [&](const UIColorManager& manager) {
        if (manager.Export(path.c_str()) != 0)
        {
            std::fprintf(stderr, "cannot export a theme to %s\n", path.c_str());
            std::exit(1);
        }
        return FileBytes(path);
    };
    UIColorManager dark(nullptr, "Dark");
    const Bytes plain = exported(dark);
    Seed("theme_file", "dark", plain);
    Seed("theme_file", "cut", Bytes(plain.begin(), plain.begin() + plain.size() / 2 + 3));

    UIColorManager added(nullptr, "Dark");
    added.RegisterRGBColor(0x7A0000, 0x7B0000, "a");
    added.RegisterRGBColor(0x7B0000, 0x7A0134, "b");
    added.RegisterRGBColor(0x7CFFFF, 12, "number");
    added.RegisterRGBColor(0x7D0000, 0x80FF0000, "half");
    Seed("theme_file", "added", exported(added));

    Bytes records;
    for (uint32_t word : {0x200000u, 0u, 0xFF102030u, 0x7AFFFFu, 0u, 7u})
        for (int shift = 0; shift < 32; shift += 8)
            records.push_back(static_cast<unsigned char>(word >> shift));
    Seed("theme_file", "records", records);
}

int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
        return 2;
    }
    g_out = argv[1];
    MessageSeeds();
    BufferSeeds();
    PropertyListSeeds();
    CSVSeeds();
    LibrarySeeds();
    TagSeeds();
    TextSeeds();
    ChordSeeds();
    CurveSeeds();
    ControllerSeeds();
    GeneratorSeeds();
    PhraseDefSeeds();
    PhraseInstanceSeeds();
    TrackSeeds();
    PhraseEditorDrawSeeds();
    PhraseEditorGestureSeeds();
    MelodySeeds();
    MelodyContextSeeds();
    MIDIFileSeeds();
    AudioFileSeeds();
    AudioClipSeeds();
    HistoryIndexSeeds();
    MenuUsageSeeds();
    VersionReplySeeds();
    SF2Seeds();
    ThemeFileSeeds();
    std::printf("%d seeds written to %s\n", g_written, g_out.c_str());
    return 0;
}
