// Scale and chord detection: marker chords, detected chords and scales with
// the factory libraries, the verdicts, the monophony notice in a headless
// window, the file summary and the panel controls.
#include "ImportFiles.h"

#include "BasicChord.h"
#include "PFontEngine.h"
#include "Scale.h"
#include "ScaleTestSupport.h"
#include "Song.h"
#include "SongDescription.h"
#include "TList.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "WindowTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace import_test;
using smf_test::Cat;
using smf_test::Header;

namespace
{

// Feeds MIDI files through load, PreAnalyze and chord detection, then checks the chords, scales,
// message and panel controls the context ends up with. Most files are built as bytes: each event
// carries its delta from the previous one, and Cat, Header and Trk wrap the events into a file
// that Detect::Run writes to its own temporary directory and loads. Tests whose file is already on
// disk repeat the steps of Run by hand. Times in the file are ticks of its division, while the
// context and the songs count 256 units a quarter, so a 4/4 bar is 1024. The last two tests go on
// to import songs and compare them as text.
struct Detect
{
    // Members are built in this order and destroyed in reverse, so the databases exist before the
    // context and outlive it.
    scale_test::FactoryDatabases databases;
    cantivo_test::TempDir dir;
    MidiImportContext context{nullptr};

    // Can be called again on the same Detect, which loads the next file into the same context. The
    // assertion returns from Run only: after a failed load the calling test goes on with a context
    // that was not analysed.
    void Run(const Bytes& bytes)
    {
        ASSERT_STREQ("", Load(context, dir, bytes).result.String());
        context.file_info.PreAnalyze();
        context.RunScaleAndChordDetection();
    }

    std::vector<std::string> ChordNames()
    {
        std::vector<std::string> names;
        for (BasicChord* chord : context.chords)
            names.push_back(chord->GetRootPlusStepsName(false).String());
        return names;
    }
};

// A marker event (meta 0x06) after a delta.
void Marker(Bytes& out, uint32_t delta, const char* text)
{
    smf_test::AppendDelta(out, delta);
    // The length is written as a single byte, which a MIDI variable-length number allows only up
    // to 127, so the text must stay shorter than 128 bytes. "Am" gives FF 06 02 and its two
    // letters.
    out.insert(out.end(), {0xFF, 0x06, static_cast<unsigned char>(std::strlen(text))});
    out.insert(out.end(), text, text + std::strlen(text));
}

// A chord of notes held for `length` ticks, starting `delta` after the
// previous event.
void Chord(Bytes& out, uint32_t delta, uint32_t length, std::initializer_list<int> notes)
{
    // Only the first note-on carries the delta. The others follow with delta 0, so all notes start
    // on the same tick.
    bool first = true;
    for (int n : notes)
    {
        Event(out, first ? delta : 0, {0x90, static_cast<unsigned char>(n), 90});
        first = false;
    }
    // The note-offs work the same way: the first one waits for the whole length, the rest fall on
    // the same tick. A following Chord with delta 0 therefore starts exactly where this one ends.
    first = true;
    for (int n : notes)
    {
        Event(out, first ? length : 0, {0x80, static_cast<unsigned char>(n), 0});
        first = false;
    }
}

// Four bars of D major triads at division 96: what the detection would find.
Bytes DChords()
{
    Bytes ev;
    // The triads start at ticks 0, 384, 768 and 1152 and the last one ends at 1536, which is four
    // bars of 4 * 96 ticks without a gap.
    for (int bar = 0; bar < 4; ++bar)
        Chord(ev, 0, 384, {62, 66, 69});
    return ev;
}

} // namespace

TEST(MidiDetection, MarkerChordsReplaceDetection)
{
    // The notes are D major (root 2) throughout, so the roots 0, 9, 5 and 7 expected below can
    // come from the markers only.
    Detect d;
    Bytes markers;
    Marker(markers, 0, "C");
    Marker(markers, 384, "Am");
    Marker(markers, 384, "F");
    Marker(markers, 384, "G");
    d.Run(Cat({Header(1, 2, 96), Trk(markers), Trk(DChords())}));
    ASSERT_EQ(4, d.context.chords.CountItems());
    for (int i = 0; i < 4; ++i)
    {
        // A marker every 384 ticks at division 96 is one every 384 * 256 / 96 = 1024 units, so the
        // chords sit at 0, 1024, 2048 and 3072. The last marker has no follower. The notes end 384
        // ticks after it, and its chord is one bar long like the others.
        EXPECT_EQ(1024 * i, d.context.chords.ItemAt(i)->position);
        EXPECT_EQ(1024, d.context.chords.ItemAt(i)->length);
    }
    EXPECT_EQ(0, d.context.chords.ItemAt(0)->root);
    EXPECT_EQ(9, d.context.chords.ItemAt(1)->root);
    EXPECT_EQ(5, d.context.chords.ItemAt(2)->root);
    EXPECT_EQ(7, d.context.chords.ItemAt(3)->root);
    // Markers that are all plain triads draw neither of the two verdicts.
    EXPECT_STREQ("", d.context.analysis_message.String());
}

TEST(MidiDetection, WordMarkerRejectsEveryMarkerChord)
{
    Detect d;
    Bytes markers;
    // "Intro" is no chord name, while the "C" a bar later would be one. A single marker of the
    // first kind is enough to discard them all, so no chord with root 0 may appear.
    Marker(markers, 0, "Intro");
    Marker(markers, 384, "C");
    d.Run(Cat({Header(1, 2, 96), Trk(markers), Trk(DChords())}));
    // The loop below would pass on an empty list, so there must be at least one chord. How many
    // the detection makes of the four equal bars is left open.
    ASSERT_GT(d.context.chords.CountItems(), 0);
    for (BasicChord* chord : d.context.chords)
        EXPECT_EQ(2, chord->root) << "detected from the D major notes";
}

TEST(MidiDetection, VerdictsByAverageChordSize)
{
    struct Case
    {
        std::vector<const char*> markers;
        const char* verdict;
    };
    // Both chords of a row have the same number of notes, so the average is that number: two for
    // C5 and G5, four for C7 and Am7, five for Cmaj9 and G9. Two is too few, five too many, and
    // four passes without a message.
    const Case cases[] = {
        {{"C5", "G5"}, "['warn'] Chords are too simple. Add additional tracks for analysis."},
        {{"C7", "Am7"}, ""},
        {{"Cmaj9", "G9"},
         "['warn'] Chords are too complex. Remove tracks from analysis or change chord options."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.markers[0]);
        Detect d;
        Bytes markers;
        // The first marker stands at tick 0 and the second one bar later, at 384.
        uint32_t delta = 0;
        for (const char* m : c.markers)
        {
            Marker(markers, delta, m);
            delta = 384;
        }
        d.Run(Cat({Header(1, 2, 96), Trk(markers), Trk(DChords())}));
        // If the markers were rejected, the verdict would be about chords detected from the D
        // major triads instead. The count makes sure that it is the markers that are judged.
        ASSERT_EQ(static_cast<int>(c.markers.size()), d.context.chords.CountItems());
        EXPECT_STREQ(c.verdict, d.context.analysis_message.String());
    }
}

TEST(MidiDetection, FirstChordMovesItsScaleToTheFront)
{
    // Both rounds use the same notes and differ only in the marker, so a different scale at the
    // front is due to the first chord alone.
    for (const char* first : {"C", "Am"})
    {
        SCOPED_TRACE(first);
        Detect d;
        Bytes markers;
        Marker(markers, 0, first);
        // The white keys, evenly: C major and A minor fit alike.
        Bytes melody;
        for (int n : {60, 62, 64, 65, 67, 69, 71})
            Note(melody, 0, 96, 0, n);
        d.Run(Cat({Header(1, 2, 96), Trk(markers), Trk(melody)}));
        // With a single scale in the list it would be at the front anyway, and the test would show
        // nothing about the order.
        ASSERT_GT(d.context.scales.CountItems(), 1);
        BasicChord base;
        d.context.scales.ItemAt(0)->GetBaseChord(&base);
        // The scale itself is not named here. It is enough that the first chord contains the base
        // chord of whichever scale stands at index 0, and the name is printed if it does not.
        EXPECT_TRUE(d.context.chords.ItemAt(0)->Contains(&base, d.context.scales.ItemAt(0)))
            << d.context.scales.ItemAt(0)->GetLongName().String();
        // The selection is an index into the list, so it has to point at the scale that was moved
        // to the front.
        EXPECT_EQ(0, d.context.selected_scale);
    }
}

TEST(MidiDetection, MonophonyNoticeInAHeadlessWindow)
{
    const std::string notice = "['blb2'] For importing monophonic MIDI the best solution is\n"
                               "importing as absolute notes (no analysis and conversion),\n"
                               "and harmonize the resulting phrase in the Phrase Inspector.\n\n"
                               "MIDI chord detection works with existing chord notes only,\n"
                               "but harmonization will find the best chords for a melody.";
    PFontEngine::Default()->LoadAvailableFonts(PString(""));
    Bytes melody;
    // Four quarters one after the other fill ticks 0 to 384, so the bass, with its delta of 4 *
    // 96, begins on the tick where the melody ends.
    for (int n : {60, 62, 64, 65})
        Note(melody, 0, 96, 0, n);
    Bytes bass;
    Note(bass, 96 * 4, 96 * 4, 1, 36); // after the melody: still one voice
    Bytes chords;
    // Three notes at once at tick 0 already break the single voice, whatever the melody in the
    // other chunk does.
    Chord(chords, 0, 96, {60, 64, 67});
    // At 256 ticks a quarter: the second note starts on the first one's last
    // tick, which still counts as one voice.
    Bytes touching;
    Event(touching, 0, {0x90, 60, 100});
    Event(touching, 256, {0x90, 62, 100});
    // Deltas add up: the first note ends at 256 + 1 = 257, one tick after the second began, and
    // the second ends at 257 + 255 = 512.
    Event(touching, 1, {0x80, 60, 0});
    Event(touching, 255, {0x80, 62, 0});
    Bytes lateBass;
    // Starts at tick 1024, well after the touching notes have ended at 512, so the only overlap in
    // this file is the single tick above.
    Note(lateBass, 1024, 256, 1, 36);
    struct Case
    {
        const char* what;
        Bytes file;
        int messages;
    };
    const Case cases[] = {
        {"one monophonic group", Cat({Header(0, 1, 96), Trk(melody)}), 1},
        {"two groups, never together", Cat({Header(1, 2, 96), Trk(melody), Trk(bass)}), 1},
        {"chords", Cat({Header(1, 2, 96), Trk(melody), Trk(chords)}), 0},
        {"a note from the last tick of the one before", Cat({Header(1, 2, 256), Trk(touching), Trk(lateBass)}), 1},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a new window, so the message count starts from zero. The window is
        // declared before the Detect and thus outlives the context that points to its host
        // element.
        windowtest::HeadlessWindow w(400, 300);
        auto* host = new UIElement(PRect(0, 0, 400, 300), "host", 0, 0, 0, 0, 0, 0, 0);
        w.window->SetRootElement(host, false, true, false);
        Detect d;
        // Has to be set before Run, because the notice is raised while Run is working.
        d.context.message_host = host;
        d.Run(c.file);
        ASSERT_EQ(c.messages, w.window->CountAnimatedMessages());
        // Without a message there is none at index 0 to read, so the text is compared only in the
        // cases that expect one.
        if (c.messages > 0)
        {
            UIAnimatedMessage message;
            ASSERT_TRUE(w.window->AnimatedMessageAt(0, &message));
            EXPECT_EQ(notice, message.text.String());
        }
    }
}

TEST(MidiDetection, SummaryLineSelectorAndTrimControl)
{
    Detect d;
    UIString summary("", false);
    UIUniversalController selector(UNI_SINGLE, UNI_MENU);
    UIElement trim(PRect(0, 0, 10, 10), "trim", 0, 0, 0, 0, 0, 0, 0);
    // The context fills in whichever panel controls it has been given. They are attached before
    // the first Run and stay attached for the later ones, which refresh the same three elements.
    d.context.summary_text = &summary;
    d.context.scale_selector = &selector;
    d.context.trim_control = &trim;
    // Ten quarters at 120 BPM in 4/4, starting on beat 0.
    Bytes ev = {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8};
    // The pitches go round 60, 64, 68 and each quarter follows the last, so the file is 960 ticks
    // long.
    for (int i = 0; i < 10; ++i)
        Note(ev, 0, 96, 0, 60 + (i % 3) * 4);
    d.Run(Cat({Header(0, 1, 96), Trk(ev)}));
    // Ten quarters are two bars of four and two beats, and at 120 BPM a quarter takes half a
    // second, hence 0:05.00. The file has one group and it is selected, so both halves of the line
    // agree.
    EXPECT_STREQ("File: 1 track, 120.0 BPM, 4/4, length: 2 bars 2 beats (0:05.00)   "
                 "Selection: 1 track, length: 2 bars 2 beats (0:05.00)",
                 summary.Text());
    ASSERT_GT(d.context.scales.CountItems(), 0);
    // The selector's values are indexes into the scale list: entry i must show the long name of
    // scale i, in the same order.
    for (int i = 0; i < d.context.scales.CountItems(); ++i)
        EXPECT_STREQ(d.context.scales.ItemAt(i)->GetLongName().String(),
                     selector.StringForValue(i));
    EXPECT_EQ(0, selector.GetValue());
    EXPECT_FALSE(trim.IsEnabled()); // nothing to trim

    // A late start: trimming has something to do.
    Bytes late = {0x00, 0xFF, 0x58, 0x04, 4, 2, 24, 8};
    // The only note starts at tick 192, two quarters in. That is less than a bar, yet it is enough
    // to enable the control, which the first file left disabled.
    Note(late, 96 * 2, 96, 0, 60);
    d.Run(Cat({Header(0, 1, 96), Trk(late)}));
    EXPECT_TRUE(trim.IsEnabled());

    // Several signatures: the short form. Numerator 0 alone: bars of 4.
    Bytes several = {0x00, 0xFF, 0x58, 0x04, 3, 2, 24, 8};
    Note(several, 0, 96 * 3, 0, 60);
    // The new signature comes at tick 288, exactly after one full 3/4 bar.
    Event(several, 0, {0xFF, 0x58, 0x04, 4, 2, 24, 8});
    Note(several, 0, 96, 0, 62);
    d.Run(Cat({Header(0, 1, 96), Trk(several)}));
    // With more than one signature there is no single bar length to count in, and the line ends
    // without any length or selection part.
    EXPECT_STREQ("File: 1 track, 120.0 BPM, multiple time signatures", summary.Text());
    Bytes zero = {0x00, 0xFF, 0x58, 0x04, 0, 2, 24, 8};
    // Five quarters in bars of 4 are one bar and one beat, and 5 * 0.5 s = 2.50 s. Taken
    // literally, a numerator of 0 would leave nothing to divide the beats by.
    Note(zero, 0, 96 * 5, 0, 60);
    d.Run(Cat({Header(0, 1, 96), Trk(zero)}));
    // Looks for the length only, so the way the signature itself is printed is not fixed here.
    EXPECT_NE(nullptr, std::strstr(summary.Text(), "length: 1 bars 1 beats (0:02.50)"))
        << summary.Text();
}

TEST(MidiDetection, ConvertToTimeMMSSHH)
{
    struct Case
    {
        int quarters;
        float tempo;
        const char* text;
    };
    // Seconds are quarters * 60 / tempo: 3 * 60 / 90 = 2, and 240 * 60 / 120 = 120, which carries
    // over into 2 minutes. 60 / 7 = 8.571 shows the two decimals. Minutes have no leading zero,
    // seconds have one.
    const Case cases[] = {
        {3, 90, "0:02.00"},    {10, 120, "0:05.00"}, {0, 120, "0:00.00"},
        {240, 120, "2:00.00"}, {1, 7, "0:08.57"},
    };
    for (const Case& c : cases)
        EXPECT_STREQ(c.text, MidiImportContext::ConvertToTimeMMSSHH(c.quarters, c.tempo).String())
            << c.quarters << " at " << c.tempo;
}

TEST(MidiDetection, AbcTuneHarmonisedDetectsItsChordsAndScale)
{
    Detect d;
    const std::string abc = d.dir / "tune.abc";
    const std::string mid = d.dir / "tune.mid";
    // One bar of four quarters for each chord symbol. The quoted symbols make abc2midi add an
    // accompaniment, so the detection sees chords as well as the melody.
    const std::string tune = "X:1\nT:Cadence\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
                             "\"C\"cegc'|\"Am\"aec'a|\"F\"fac'f|\"G\"gbd'g|\n";
    ASSERT_TRUE(cantivo_test::WriteFileBytes(abc, {tune.begin(), tune.end()}));
    // Needs abc2midi on the machine that runs the tests. If it cannot do its work the test fails
    // and prints the program's output, it does not skip.
    const auto made = cantivo_test::RunProgram("abc2midi", {abc, "-o", mid});
    ASSERT_EQ(0, made.exitCode) << made.output;
    PString warnings;
    ASSERT_STREQ("", d.context.LoadMIDIFile(mid.c_str(), warnings).String());
    d.context.file_info.PreAnalyze();
    d.context.RunScaleAndChordDetection();
    std::vector<int> roots;
    // Neighbours with the same root are merged, so it does not matter whether a bar is detected as
    // one chord or as several: 0 0 9 5 5 7 becomes 0 9 5 7.
    for (BasicChord* chord : d.context.chords)
        if (roots.empty() || roots.back() != chord->root)
            roots.push_back(chord->root);
    EXPECT_EQ((std::vector<int>{0, 9, 5, 7}), roots);
    ASSERT_GT(d.context.scales.CountItems(), 0);
    // A minor has the same notes as C major, so the base note is checked as well as the word in
    // the name.
    EXPECT_EQ(0, d.context.scales.ItemAt(0)->baseNote);
    EXPECT_NE(nullptr, std::strstr(d.context.scales.ItemAt(0)->GetLongName().String(), "Major"))
        << d.context.scales.ItemAt(0)->GetLongName().String();
}

namespace
{

// A song's chords, equal neighbours counted: "root name xN" per stretch.
std::string ChordStretches(Song* song)
{
    TObjectList<BasicChord*> chords;
    song->GetAllChords(chords);
    std::string text;
    // Counts the chords of the current stretch, including the one being looked at.
    int same = 0;
    for (int i = 0; i < chords.CountItems(); ++i)
    {
        BasicChord* chord = chords.ItemAt(i);
        ++same;
        // The last chord has no neighbour, so the comparison below is skipped and its stretch is
        // always written.
        BasicChord* next = i + 1 < chords.CountItems() ? chords.ItemAt(i + 1) : nullptr;
        // A change of length ends a stretch too. Two C major chords of 1024 followed by one of
        // 2048 give "0 Major 1024 x2" and "0 Major 2048 x1" on separate lines.
        if (next != nullptr && next->root == chord->root && next->name == chord->name &&
            next->length == chord->length)
            continue;
        text += std::to_string(chord->root) + " " + chord->name.String() + " " +
                std::to_string(chord->length) + " x" + std::to_string(same) + "\n";
        same = 0;
    }
    return text;
}

} // namespace

// A note at tick 0 and one 2^24 quarters on (division 1), and a C major
// triad held 2^21 quarters: the analysis keeps one chord for each run of
// equal bars, not one for each of the 65,536 bars, while the quick and the
// structured import still write one chord per bar as before.
TEST(MidiDetection, NotesFarApartKeepOneChordPerRunOfEqualBars)
{
    struct Case
    {
        const char* file;
        const char* quick;
        const char* structured;
    };
    // The numbers add up to the song lengths. Far note, quick: 4096 * 1024 + 2143288832 =
    // 2147483136, just below the limit of a 32-bit int. Long triad, quick: 2^21 quarters * 256 =
    // 536870912. Both structured songs stop at 16777216, once as 16384 chords of one bar and once
    // as 4096 chords of four bars.
    const Case cases[] = {
        {"chord-detection-far-note.mid", "0 Major 1024 x4096\n0 Major 2143288832 x1\n",
         "0 Major 1024 x16384\n"},
        {"chord-detection-long-triad.mid", "0 Major 536870912 x1\n", "0 Major 4096 x4096\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        Detect d;
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + c.file);
        PString warnings;
        ASSERT_STREQ("", d.context.LoadMIDIFile(path.c_str(), warnings).String());
        d.context.file_info.PreAnalyze();
        d.context.RunScaleAndChordDetection();
        // An upper bound and not an exact count: it fails as soon as the analysis stores chords
        // bar by bar.
        EXPECT_LE(d.context.chords.CountItems(), 16);

        // Both imports run on the same analysed context, the quick one first, and each hands over
        // a song of its own that the test has to delete.
        std::unique_ptr<Song> quick(d.context.ImportMIDIToSong(1));
        ASSERT_NE(nullptr, quick);
        EXPECT_EQ(c.quick, ChordStretches(quick.get()));
        // ImportMIDI returns the song through this pointer. Starting from null lets the assertion
        // below notice an import that made none.
        Song* made = nullptr;
        d.context.ImportMIDI(false, &made);
        std::unique_ptr<Song> structured(made);
        ASSERT_NE(nullptr, structured);
        EXPECT_EQ(c.structured, ChordStretches(structured.get()));
    }
}

// The same two files as whole songs, the quick import of a dropped file and
// the import panel's analysis and structured import, each from a fresh load:
// what these imports build, pinned in full.
TEST(MidiDetection, NotesFarApartImportAsRecorded)
{
    struct Case
    {
        const char* file;
        const char* quick;
        const char* structured;
    };
    // An "xN" line stands for N equal siblings in a row, so 4096 chords and one long one give
    // children=4097. In the structured triad 1023 phrases of 16384 end at 16760832, and the last
    // phrase takes the other 520110080, together the full 536870912. The far note would be at 2^24
    // * 256 = 2^32, beyond a 32-bit int, and the quick import has it at 1073741823.
    const Case cases[] = {
        {"chord-detection-far-note.mid",
         R"(chord-detection-far-note.mid
L0 len=2147483136 chord=1 Major [0 0] sig=4/4 tempo=120.000000 scale=Major@1 children=1
  L1 len=2147483136 children=1
    L2 len=2147483136 children=4097
      L3 len=1024 chord=0 Major [0 1024] tempo=-1.000000 children=0
      x4096 (A .. A4070)
      L3 len=2143288832 chord=0 Major [0 2143288832] children=0
      (Line 1A)
    (Line 1)
  (Part 1)
track Channel 1 ch=0 type=0
  @0
  phrase len=2147483136 def=2147483136
    def 2 len=2147483136
      0+256 off=0 note=60 v=0 s=0/0/0 lvl=64 flags=32833
      1073741823+256 off=-1 note=64 v=1 s=0/0/0 lvl=64 flags=32785
    rendered 2 len=2147483136
      0+256 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=49152
      1073741823+256 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=49152
  (chord-detection-far-note.mid)
)",
         R"(chord-detection-far-note.mid
L0 len=16777216 chord=1 Major [0 0] sig=4/4 tempo=120.000000 scale=Major@1 rules=Default Major Scale Rules children=1024
  L1 len=16384 children=4
    L2 len=4096 children=4
      L3 len=1024 chord=0 Major [0 1024] tempo=-1.000000 children=0
      x4 (A .. D)
    x4 (Line 1 .. Line 4)
  x1024 (Part 1 .. Part 0)
track Channel 1 ch=0 type=0
  @0
  phrase len=256 def=256
    def 1 len=256
      0+256 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=16384
    rendered 0 len=0
  (Channel 1 1)
)",
        },
        {"chord-detection-long-triad.mid",
         R"(chord-detection-long-triad.mid
L0 len=536870912 chord=0 Major [0 0] sig=4/4 tempo=120.000000 scale=Harmonic Major@0 children=1
  L1 len=536870912 children=1
    L2 len=536870912 children=1
      L3 len=536870912 chord=0 Major [0 536870912] tempo=-1.000000 children=0
      (A)
    (Line 1)
  (Part 1)
track Channel 1 ch=0 type=0
  @0
  phrase len=536870912 def=536870912
    def 3 len=536870912
      0+536870912 off=0 note=60 v=0 s=0/0/0 lvl=64 flags=32833
      0+536870912 off=0 note=64 v=1 s=0/0/0 lvl=64 flags=32833
      0+536870912 off=0 note=67 v=2 s=0/0/0 lvl=64 flags=32833
    rendered 3 len=536870912
      0+536870912 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=49152
      0+536870912 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=49152
      0+536870912 off=0 note=67 v=67 s=0/0/0 lvl=64 flags=49152
  (chord-detection-long-triad.mid)
)",
         R"(chord-detection-long-triad.mid
L0 len=16777216 chord=0 Major [0 0] sig=4/4 tempo=120.000000 scale=Harmonic Major@0 rules=Default Major Scale Rules children=1024
  L1 len=16384 children=4
    L2 len=4096 children=1
      L3 len=4096 chord=0 Major [0 4096] tempo=-1.000000 children=0
      (A)
    x4 (Line 1 .. Line 4)
  x1024 (Part 1 .. Part 0)
track Channel 1 ch=0 type=0
  @0
  phrase len=16384 def=16384
    def 3 len=16384
      0+16384 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=16384
      0+16384 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=16384
      0+16384 off=0 note=67 v=67 s=0/0/0 lvl=64 flags=16384
    rendered 0 len=0
  x1023 (Channel 1 1 .. Channel 1 1023)
  @16760832
  phrase len=520110080 def=520110080
    def 3 len=520110080
      0+520110080 off=0 note=60 v=60 s=0/0/0 lvl=64 flags=16384
      0+520110080 off=0 note=64 v=64 s=0/0/0 lvl=64 flags=16384
      0+520110080 off=0 note=67 v=67 s=0/0/0 lvl=64 flags=16384
    rendered 0 len=0
  (Channel 1 1024)
)",
        },
    };
    // Created once, ahead of the contexts of both files, and alive until the last of them is gone.
    scale_test::FactoryDatabases databases;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.file);
        const std::string path =
            cantivo_test::DataPath(std::string("BaseClasses/MIDIFiles/data/fuzz/") + c.file);
        PString warnings;
        {
            // The block ends this context before the next one is made, so nothing the quick import
            // leaves behind can reach the structured one.
            MidiImportContext context(nullptr);
            ASSERT_STREQ("", context.LoadMIDIFile(path.c_str(), warnings).String());
            std::unique_ptr<Song> song(context.ImportMIDIToSong(1));
            ASSERT_NE(nullptr, song);
            EXPECT_EQ(c.quick, song_text::Describe(song.get()));
        }
        {
            MidiImportContext context(nullptr);
            ASSERT_STREQ("", context.LoadMIDIFile(path.c_str(), warnings).String());
            // Runs straight after the load, without the explicit PreAnalyze call that the tests
            // above make first.
            context.RunScaleAndChordDetection();
            Song* made = nullptr;
            context.ImportMIDI(false, &made);
            std::unique_ptr<Song> song(made);
            ASSERT_NE(nullptr, song);
            EXPECT_EQ(c.structured, song_text::Describe(song.get()));
        }
    }
}
