// Allowed-note texts: reading, labels and write-back, pruning to a chord,
// rendering and sorting, and tick positions as fractions.
#include "AllowedNotes.h"

#include "BasicChord.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace
{

// Checks the allowed-note text format in both directions, then the operations that work on the
// entries it yields. Text goes through InitializeAllowedNotes into an array of PhraseNoteEvent,
// and the helpers reduce that array either to comparable Entry rows or back to text, so most
// expectations are plain literals. Pruning and sorting are judged the same way, by writing the
// surviving entries back out. Sorting also needs a chord and a scale, which two small builders
// supply. Tick formatting at the end stands apart and shares nothing with the rest.
struct Entry
{
    NoteFlag flags;
    int index;
    int steps;
    int semitones;
    int octave;

    bool operator==(const Entry& o) const
    {
        return flags == o.flags && index == o.index && steps == o.steps &&
               semitones == o.semitones && octave == o.octave;
    }
};

// GoogleTest finds this by argument-dependent lookup, so a failed comparison prints the fields
// instead of raw bytes. The stream is put back to decimal after the flags, otherwise the numbers
// that follow would print in hex too.
void PrintTo(const Entry& e, std::ostream* os)
{
    *os << "{0x" << std::hex << e.flags << std::dec << ", " << e.index << ", " << e.steps << ", "
        << e.semitones << ", " << e.octave << "}";
}

// The EXPECT_TRUE runs on every read, so each text passed here, even one made only of stray
// characters, must also be reported as a success.
std::vector<Entry> Read(const char* text)
{
    TArray<PhraseNoteEvent> entries;
    EXPECT_TRUE(InitializeAllowedNotes(entries, PString(text)));
    std::vector<Entry> out;
    for (const PhraseNoteEvent& e : entries)
        out.push_back({e.flags, e.noteValue, e.scaleSteps, e.semitoneOffset, e.octave});
    return out;
}

// The reader's result is ignored here; a failed read shows up as a difference in the text.
std::string WrittenBack(const char* text)
{
    TArray<PhraseNoteEvent> entries;
    InitializeAllowedNotes(entries, PString(text));
    return AllowedNotesAsString(entries).String();
}

constexpr NoteFlag kChord = kAllowedChordNote;
constexpr NoteFlag kOptional = kAllowedOptionalChordNote;
constexpr NoteFlag kDegree = kAllowedScaleDegree;
constexpr NoteFlag kBass = kAllowedBassNote;
constexpr NoteFlag kAbsolute = kAllowedAbsoluteNote;

TEST(AllowedNotesTest, ReadsEachKindAndModifiers)
{
    struct Case
    {
        const char* text;
        std::vector<Entry> expected;
    };
    // Chord notes count from 1 in the text and from 0 in the entry, so "#5" gives 4, while
    // negative ones count from the end and stay as written. Degrees shift likewise (V gives 4),
    // but a numeral used as a modifier is a distance: "+II" gives 2 steps. Absolute notes are MIDI
    // numbers with C4 at 60, so "Bb-1" is 10. "G#9" would be 128 and "Cb-1" would be -1; they are
    // held to 127 and 0.
    const Case cases[] = {
        {"", {{kChord, 0, 0, 0, 0}}},
        {"#1,#3,#5", {{kChord, 0, 0, 0, 0}, {kChord, 2, 0, 0, 0}, {kChord, 4, 0, 0, 0}}},
        {"#0", {{kChord, -1, 0, 0, 0}}},
        {"#-1", {{kChord, -1, 0, 0, 0}}},
        {"#-3)", {{kChord, -3, 0, 0, 0}}},
        {"#+2", {{kChord, 1, 0, 0, 0}}},
        {"(#4)", {{kOptional, 3, 0, 0, 0}}},
        {"(#4", {{kOptional, 3, 0, 0, 0}}},
        {"V+1oct", {{kDegree, 4, 0, 0, 1}}},
        {"v+1OCT", {{kDegree, 4, 0, 0, 1}}},
        {"I+1oct+II-1", {{kDegree, 0, 2, -1, 1}}},
        {"I-II+3", {{kDegree, 0, -2, 3, 0}}},
        {"I+3", {{kDegree, 0, 0, 3, 0}}},
        {"IIII", {{kDegree, 0, 0, 0, 0}}}, // not in the numeral table
        {"B-1oct", {{kBass, -1, 0, 0, -1}}},
        {"b", {{kBass, -1, 0, 0, 0}}},
        {"C4", {{kAbsolute, 60, 0, 0, 0}}},
        {"c#4,", {{kAbsolute, 61, 0, 0, 0}}},
        {"b3", {{kAbsolute, 59, 0, 0, 0}}},
        {"H", {{kAbsolute, 60, 0, 0, 0}}},
        // An accidental and an octave after "B" make a note name; "B" before
        // any other letter is the bass.
        {"Bb3", {{kAbsolute, 58, 0, 0, 0}}},
        {"b#3,Bb-1", {{kAbsolute, 60, 0, 0, 0}, {kAbsolute, 10, 0, 0, 0}}},
        {"Bb", {{kBass, -1, 0, 0, 0}, {kBass, -1, 0, 0, 0}}},
        // Both separators after a modifier are taken; the next item follows.
        {"#1+1,,V", {{kChord, 0, 0, 1, 0}, {kDegree, 4, 0, 0, 0}}},
        {"#1+1oct-2,V", {{kChord, 0, 0, -2, 1}, {kDegree, 4, 0, 0, 0}}},
        // Numbers saturate instead of wrapping.
        {"#999,I+999oct", {{kChord, 127, 0, 0, 0}, {kDegree, 0, 0, 0, 127}}},
        {"G9,G#9,Cb-1", {{kAbsolute, 127, 0, 0, 0}, {kAbsolute, 127, 0, 0, 0}, {kAbsolute, 0, 0, 0, 0}}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(c.expected, Read(c.text));
    }
}

TEST(AllowedNotesTest, EntriesAreOtherwiseFreshEvents)
{
    TArray<PhraseNoteEvent> entries;
    // A second read replaces what the array held.
    InitializeAllowedNotes(entries, PString("#1,#2,#3,#4"));
    InitializeAllowedNotes(entries, PString("V+1oct"));
    // One entry, not five: the four chord notes of the first read are gone. ASSERT stops here on a
    // wrong count, before the element is accessed.
    ASSERT_EQ(1, entries.CountItems());
    const PhraseNoteEvent& e = entries.ItemAt(0);
    EXPECT_EQ(0, e.start);
    EXPECT_EQ(0, e.length);
    EXPECT_EQ(1.0f, e.expression);
    EXPECT_EQ(0, e.renderedNote);
}

TEST(AllowedNotesTest, LabelsReadBackToTheSameText)
{
    // These texts are already in the form the writer produces: capital numerals, lower-case "oct",
    // and modifiers in the order octave, scale steps, semitones. Other spellings of the same entry
    // read equally well but come back changed.
    for (const char* text : {"#1,#3,#5", "(#4)", "V+1oct", "I+1oct+II-1", "B-1oct", "C4",
                             "#-2-1oct-III+12", "B,(#-1),VII-7", "C-1", "G9"})
    {
        SCOPED_TRACE(text);
        EXPECT_EQ(text, WrittenBack(text));
    }
    // Normalised forms.
    EXPECT_EQ("#-1,#-1", WrittenBack("#0,#-1"));
    EXPECT_EQ("I+1oct", WrittenBack("i+1OCT"));
    // Empty text reads as a single entry for the first chord note, so it comes back as "#1" and
    // not as an empty string.
    EXPECT_EQ("#1", WrittenBack(""));
}

TEST(AllowedNotesTest, LabelsOfEntriesTheReaderDoesNotWrite)
{
    PhraseNoteEvent e;
    // A negative degree is labelled by its distance with a minus sign in front: -1 has magnitude
    // 1, which is the second numeral, II.
    e.flags = kDegree;
    e.noteValue = -1;
    EXPECT_EQ("-II", std::string(GetAllowedNoteLabel(e).String()));
    e.noteValue = 60; // clamped to the last numeral
    EXPECT_EQ("XXIV", std::string(GetAllowedNoteLabel(e).String()));
    e.noteValue = 0;
    e.scaleSteps = 100;
    EXPECT_EQ("I+XXIV", std::string(GetAllowedNoteLabel(e).String()));
    // -128 has no positive counterpart in a signed 8-bit value, so the magnitude must be taken in
    // a wider type before it is limited to the last numeral.
    e.scaleSteps = -128;
    EXPECT_EQ("I-XXIV", std::string(GetAllowedNoteLabel(e).String()));
    // An entry of none of the labelled kinds gives an empty label, even though its scale steps are
    // still set from the step before.
    e.flags = kNoteSemitone;
    EXPECT_EQ("", std::string(GetAllowedNoteLabel(e).String()));
    // The chord bit wins over the others.
    e.flags = kNoteChord | kNoteScale | kNoteBass;
    e.scaleSteps = 0;
    EXPECT_EQ("#1", std::string(GetAllowedNoteLabel(e).String()));
}

TEST(AllowedNotesTest, CharactersThatBeginNoItemAreSkipped)
{
    // Every character that begins nothing is passed over; the items around
    // it still read.
    EXPECT_EQ((std::vector<Entry>{{kChord, 0, 0, 0, 0}, {kDegree, 4, 0, 0, 0}}),
              Read(" #1 ; 7 zz V ?"));
    // Text that holds characters but no item yields an empty array, unlike the empty text, which
    // yields "#1".
    EXPECT_EQ((std::vector<Entry>{}), Read("+-,,,)( # #z (#+ 123 ooo"));
    // A modifier out of order ends the item; its leftovers read as they can.
    EXPECT_EQ((std::vector<Entry>{{kDegree, 0, 2, 0, 0}, {kAbsolute, 12, 0, 0, 0}}),
              Read("I+II+1oct"));
    // Text ending inside an item.
    const std::pair<const char*, int> cut[] = {
        {"#", 0},  {"#-", 0},   {"(#", 0},    {"(", 0},
        {"I+", 1}, {"I+1o", 1}, {"I+1oc", 2}, // the "c" is a note of its own
        {"C#", 1}, {"Cb", 1},   {"C-", 1},    {"B-", 1},
    };
    for (const auto& [text, count] : cut)
    {
        SCOPED_TRACE(text);
        TArray<PhraseNoteEvent> entries;
        InitializeAllowedNotes(entries, PString(text));
        EXPECT_EQ(count, entries.CountItems());
    }
    // Every byte value, alone and around items.
    for (int c = 1; c < 256; c++)
    {
        // The loop starts at 1 because a zero byte would end the C string early. Values from 128
        // up become negative where char is signed, so they also exercise character tests made on
        // negative values.
        const char ch = static_cast<char>(c);
        for (const std::string& text : {std::string(1, ch), "#1" + std::string(3, ch) + "V",
                                        std::string("I+") + ch + "oct", std::string("C") + ch})
        {
            TArray<PhraseNoteEvent> entries;
            InitializeAllowedNotes(entries, PString(text.c_str()));
            // An item takes at least one character, so there can never be more entries than
            // characters. The bound holds whatever the byte means, which is why no exact result is
            // expected here.
            ASSERT_LE(entries.CountItems(), static_cast<int>(text.size())) << c;
        }
    }
}

TEST(AllowedNotesTest, LongTextsReadOneEntryPerItem)
{
    std::string text;
    for (int i = 0; i < 1000; i++)
        text += "#2+1oct-III+1,";
    TArray<PhraseNoteEvent> entries;
    ASSERT_TRUE(InitializeAllowedNotes(entries, PString(text.c_str())));
    // The text ends with a comma, which must not add an entry after the thousandth.
    ASSERT_EQ(1000, entries.CountItems());
    EXPECT_EQ(-3, entries.ItemAt(999).scaleSteps);
}

TEST(AllowedNotesTest, RemoveUnusedChordNotesKeepsWhatTheChordHas)
{
    TArray<PhraseNoteEvent> entries;
    InitializeAllowedNotes(entries, PString("#1,#4,V,#-3,#3,(#4),#-4,B,#2,#-1,C4"));
    // With three chord notes, the entries kept are #1 to #3 and #-1 to #-3. #4, (#4) and #-4 point
    // outside the chord and go; degrees, bass and absolute notes do not depend on the count and
    // stay.
    RemoveUnusedChordNotes(entries, 3);
    EXPECT_EQ("#1,V,#-3,#3,B,#2,#-1,C4", std::string(AllowedNotesAsString(entries).String()));
    // With no chord notes at all, every entry that refers to one is dropped, counted from either
    // end.
    RemoveUnusedChordNotes(entries, 0);
    EXPECT_EQ("V,B,C4", std::string(AllowedNotesAsString(entries).String()));
}

BasicChord CMajorTriad()
{
    BasicChord chord;
    chord.name = "Test";
    chord.shortNames = "t";
    chord.root = 0;
    chord.octave = -1;
    // The notes are semitones above the root. Appending through noteCount relies on a new chord
    // starting with a count of zero.
    for (short n : {0, 4, 7})
        chord.notes[chord.noteCount++] = n;
    return chord;
}

Scale CMajor()
{
    const short offsets[7] = {0, 2, 4, 5, 7, 9, 11};
    return Scale("Major", 7, offsets);
}

TEST(AllowedNotesTest, SortRendersOnChordAndScale)
{
    TArray<PhraseNoteEvent> entries;
    InitializeAllowedNotes(entries, PString("(#4),V-1oct,#-1,#1,III,#2"));
    // Entry 5 is "#2". Sorting removes entries carrying this mark, so five of the six remain.
    entries.ItemAt(5).flags |= kNoteMarkedForDeletion;
    BasicChord chord = CMajorTriad();
    Scale scale = CMajor();
    SortAllowedNotes(entries, &chord, &scale);
    EXPECT_EQ("V-1oct,#1,III,#-1,(#4)", std::string(AllowedNotesAsString(entries).String()));
    std::vector<int> rendered;
    // By hand: V is 67 and an octave lower 55, #1 is 60, III is 64, and #-1 is the chord's last
    // note, 67. The order of the array is the order of these pitches.
    for (const PhraseNoteEvent& e : entries)
        rendered.push_back(e.renderedNote);
    // The optional fourth note counts as present: the octave above the root.
    EXPECT_EQ((std::vector<int>{55, 60, 64, 67, 72}), rendered);
    // Kind flags come back untouched, with no extension mark.
    EXPECT_EQ(kOptional, entries.ItemAt(4).flags);
    EXPECT_EQ(kChord, entries.ItemAt(3).flags);
}

TEST(AllowedNotesTest, SortWithoutChordOrScaleRendersNothing)
{
    BasicChord chord = CMajorTriad();
    Scale scale = CMajor();
    BasicChord empty;
    struct Case
    {
        const char* what;
        BasicChord* chord;
        Scale* scale;
    };
    for (const Case& c : {Case{"no chord", nullptr, &scale}, Case{"no scale", &chord, nullptr},
                          Case{"empty chord", &empty, &scale}})
    {
        SCOPED_TRACE(c.what);
        TArray<PhraseNoteEvent> entries;
        InitializeAllowedNotes(entries, PString("#1,V,B"));
        SortAllowedNotes(entries, c.chord, c.scale);
        ASSERT_EQ(3, entries.CountItems());
        // -1000 stands for "not rendered". The entries themselves stay, so a caller can tell them
        // from real pitches, which are never that low.
        for (const PhraseNoteEvent& e : entries)
            EXPECT_EQ(-1000, e.renderedNote);
    }
    TArray<PhraseNoteEvent> none;
    SortAllowedNotes(none, &chord, &scale);
    EXPECT_EQ(0, none.CountItems());
}

TEST(AllowedNotesTest, BeatToString)
{
    const std::pair<int, const char*> cases[] = {
        {256, "1/4"},        {384, "3/8"},         {448, "7/16"},        {288, "1/4+1/32"},
        {257, "1/4+1/1024"}, {0, "0/4"},           {1024, "4/4"},        {128, "1/8"},
        {64, "1/16"},        {32, "0/4+1/32"},     {16, "0/4+1/64"},     {8, "0/4+1/128"},
        {4, "0/4+1/256"},    {2, "0/4+1/512"},     {510, "1/4+127/512"}, {336, "1/4+5/64"},
        {-256, "-1/4"},      {-288, "-1/4+-1/32"},
    };
    // A quarter is 256 ticks. A position that fits quarters, eighths or sixteenths is written as
    // one fraction, so 448 is 7/16. Anything finer is split into quarters and a reduced remainder
    // of 1024: 336 is 256 + 80, giving 1/4+5/64. Negative ticks divide towards zero, so both parts
    // of -288 carry the sign.
    for (const auto& [ticks, text] : cases)
        EXPECT_EQ(text, std::string(BeatToString(ticks).String())) << ticks;
    // The extremes format without overflow.
    EXPECT_EQ("8388607/4+63/256", std::string(BeatToString(INT32_MAX - 3).String()));
    // The lowest value is an exact multiple of 256, so no remainder is printed. Its magnitude does
    // not fit in 32 bits, which rules out negating it first.
    EXPECT_EQ("-8388608/4", std::string(BeatToString(INT32_MIN).String()));
}

} // namespace
