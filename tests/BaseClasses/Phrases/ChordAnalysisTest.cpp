// The chord candidate search, the window and fragment analyses, the chord
// analysis of absolute phrases (measures, division, merges) and the
// reharmonisation of a structure fragment. The factory chord library is the
// database unless a test needs a small one of its own.
#include "ChordAnalysis.h"

#include "../Song/SongCoreFixtures.h"
#include "../Theory/ChordTestSupport.h"
#include "ChordDB.h"
#include "PMIDIFileInfo.h"
#include "PhraseInstance.h"
#include "Signature.h"
#include "Song.h"
#include "SongFragment.h"
#include "TList.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

using songcore_test::Note;

// The process-wide seventh preference, restored afterwards.
class SeventhPreference
{
public:
    explicit SeventhPreference(int32_t value) : m_saved(seventh_chord_has_higher_priority)
    {
        seventh_chord_has_higher_priority = value;
    }
    ~SeventhPreference() { seventh_chord_has_higher_priority = m_saved; }

private:
    int32_t m_saved;
};

// A chord library of the given lines ("name=...; shortname=...; notes=...;")
// in a temporary folder.
class SmallChordDB
{
public:
    explicit SmallChordDB(const std::vector<std::string>& lines)
    {
        std::ofstream out(m_dir / "Small.taCHRD");
        out << "#Chord Database\n";
        for (const std::string& line : lines)
            out << line << "\n";
        out.close();
        m_db = std::make_unique<ChordDB>(m_dir.Path().c_str());
    }
    ChordDB* DB() const { return m_db.get(); }

private:
    cantivo_test::TempDir m_dir;
    std::unique_ptr<ChordDB> m_db;
};

std::string Line(const char* name, const char* notes)
{
    return std::string("name=\"") + name + "\"; shortname=\"" + name + "\"; notes=" + notes + ";";
}

int Search(std::initializer_list<int> notes, uint32_t flags, short bass, ChordDB* db,
           chdinfo* record, int32_t* out = nullptr)
{
    int32_t local[128] = {};
    int32_t* f = out != nullptr ? out : local;
    std::fill(f, f + 128, 0);
    for (int n : notes)
        f[n] = 1;
    return PhraseInstance::AnalyzeNotesForChord(f, flags, bass, db, record);
}

// An instance (no track) of absolute notes at position.
std::unique_ptr<PhraseInstance> Phrase(int position, int length, std::initializer_list<Note> notes)
{
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->position = position;
    phrase->length = length;
    phrase->def.length = length;
    for (const Note& n : notes)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(n.start, n.length, n.pitch, 100));
    return phrase;
}

// Block chords of three notes: root, third and fifth above pitch.
void AddTriad(std::vector<Note>& notes, int start, int length, short root, bool minor = false)
{
    notes.push_back({start, length, root});
    notes.push_back({start, length, static_cast<short>(root + (minor ? 3 : 4))});
    notes.push_back({start, length, static_cast<short>(root + 7)});
}

std::unique_ptr<PhraseInstance> Phrase(int position, int length, const std::vector<Note>& notes)
{
    auto phrase = Phrase(position, length, {});
    for (const Note& n : notes)
        phrase->def.noteList.AddEvent(PhraseNoteEvent(n.start, n.length, n.pitch, 100));
    return phrase;
}

struct Found
{
    std::string name;
    int root;
    int position;
    int length;
    bool operator==(const Found& o) const
    {
        return name == o.name && root == o.root && position == o.position && length == o.length;
    }
};

std::ostream& operator<<(std::ostream& out, const Found& f)
{
    return out << "{" << f.name << " " << f.root << " @" << f.position << " +" << f.length << "}";
}

std::vector<Found> Analyse(PhraseInstance& phrase, Signature signature, int pickup, ChordDB* db,
                           bool mergeEqual = false, short bass = 0)
{
    TObjectList<BasicChord*> list;
    phrase.AnalyzeAbsolutePhraseForChordsAndFragment(signature, pickup, db, &list, mergeEqual,
                                                     bass);
    std::vector<Found> out;
    for (int i = 0; i < list.CountItems(); i++)
    {
        BasicChord* c = list.ItemAt(i);
        out.push_back({c->name.String(), c->root, c->position, c->length});
    }
    return out;
}

class CandidateSearch : public chord_test::FactoryChordsTest
{
};

} // namespace

// ---- Candidate search ----

TEST_F(CandidateSearch, TriadBeatsEveryFourNoteChord)
{
    chdinfo record;
    int32_t flags[128];
    EXPECT_EQ(3, Search({64, 60, 67}, 0, 0, DB(), &record, flags));
    // The analysed pitch classes overwrite the first flags, ascending.
    EXPECT_EQ(0, flags[0]);
    EXPECT_EQ(4, flags[1]);
    EXPECT_EQ(7, flags[2]);
    EXPECT_EQ(3u, record.note_count);
    ASSERT_GE(record.chord_count, 1);
    EXPECT_EQ(0, record.unused);
    EXPECT_STREQ("Major", record.chords.ItemAt(0).name.String());
    EXPECT_EQ(0, record.chords.ItemAt(0).root);
    EXPECT_EQ(BasicChord::kMagnetOff, record.chords.ItemAt(0).savedOctave);
    EXPECT_EQ(-1, record.chords.ItemAt(0).bass);
    for (int i = 0; i < record.chord_count; i++)
        EXPECT_EQ(3, record.chords.ItemAt(i).noteCount) << i;
    EXPECT_GT(record.candidate_count, record.chord_count);

    // Sorted: the same winner, then the larger chords by unused notes.
    chdinfo sorted;
    Search({60, 64, 67}, 1, 0, DB(), &sorted);
    EXPECT_EQ(13, sorted.unused);
    EXPECT_EQ(record.candidate_count, sorted.candidate_count);
    EXPECT_STREQ("Major", sorted.chords.ItemAt(0).name.String());
    for (int i = 1; i < sorted.chord_count; i++)
        EXPECT_LE(sorted.chords.ItemAt(i - 1).noteCount - 3, sorted.chords.ItemAt(i).noteCount - 3);
    // Subchords of C E G: the fifth and two-note chords inside it, fewest
    // left-out classes first, their count kept in the saved octave.
    ASSERT_GT(sorted.subchord_count, 0u);
    for (uint32_t i = 0; i < sorted.subchord_count; i++)
    {
        const BasicChord& sub = sorted.subchords.ItemAt(static_cast<int>(i));
        EXPECT_EQ(3 - sub.noteCount, sub.savedOctave) << sub.name.String();
        if (i > 0)
        {
            EXPECT_LE(sorted.subchords.ItemAt(static_cast<int>(i) - 1).savedOctave,
                      sub.savedOctave);
        }
    }
}

TEST_F(CandidateSearch, SixthAgainstMinorSeventhFollowsThePreference)
{
    struct Case
    {
        int32_t preference;
        const char* name;
        int root;
    };
    for (const Case& c : {Case{0, "6th", 0}, Case{1, "Minor 7th", 9}})
    {
        SCOPED_TRACE(c.preference);
        SeventhPreference preference(c.preference);
        chdinfo record;
        EXPECT_EQ(4, Search({57, 60, 64, 67}, 0, 0, DB(), &record));
        EXPECT_EQ(0, record.unused);
        EXPECT_STREQ(c.name, record.chords.ItemAt(0).name.String());
        EXPECT_EQ(c.root, record.chords.ItemAt(0).root);
        EXPECT_GE(record.chord_count, 2);
    }
}

TEST_F(CandidateSearch, BassThresholdSplitsOffALonelyLowestNote)
{
    struct Case
    {
        std::initializer_list<int> notes;
        short threshold;
        int n;
        int bass;
    };
    const Case cases[] = {
        {{43, 60, 64}, 48, 2, 7},      // G below 48, alone: split off
        {{43, 60, 64}, 0, 3, -1},      // threshold 0 never splits
        {{48, 64, 67}, 48, 3, -1},     // not below the threshold
        {{43, 60, 64, 67}, 48, 3, -1}, // G sounds above too: stays
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(*c.notes.begin() * 100 + c.threshold);
        chdinfo record;
        EXPECT_EQ(c.n, Search(c.notes, 0, c.threshold, DB(), &record));
        EXPECT_EQ(static_cast<uint32_t>(c.n), record.note_count);
        ASSERT_GT(record.chord_count, 0);
        EXPECT_EQ(c.bass, record.chords.ItemAt(0).bass);
        EXPECT_EQ(c.bass, possible_chords[0].bass);
    }
}

TEST_F(CandidateSearch, SinglePitchClassStopsAt128Candidates)
{
    chdinfo record;
    EXPECT_EQ(1, Search({60}, 0, 0, DB(), &record));
    EXPECT_EQ(128, record.candidate_count);
    EXPECT_EQ(128, possible_chords_count);
    // The smallest chords holding C among the first 128 found: the fifths
    // on C and on F, in that order.
    ASSERT_EQ(2, record.chord_count);
    EXPECT_STREQ("5th", record.chords.ItemAt(0).name.String());
    EXPECT_EQ(0, record.chords.ItemAt(0).root);
    EXPECT_EQ(5, record.chords.ItemAt(1).root);
    EXPECT_EQ(1, record.unused);

    chdinfo sorted;
    Search({60}, 1, 0, DB(), &sorted);
    EXPECT_EQ(20, sorted.chord_count);
    EXPECT_EQ(20, sorted.chords.CountItems());
}

TEST(CandidateSearchSmall, CapsAndSubchords)
{
    // 25 identical triads: 25 candidates, 20 reported.
    std::vector<std::string> lines;
    for (int i = 0; i < 25; i++)
        lines.push_back(Line(("T" + std::to_string(i)).c_str(), "0,4,7"));
    lines.push_back(Line("Fifth", "0,7"));
    SmallChordDB small(lines);
    chdinfo record;
    Search({60, 64, 67}, 0, 0, small.DB(), &record);
    EXPECT_EQ(25, record.candidate_count);
    EXPECT_EQ(20, record.chord_count);
    EXPECT_STREQ("T0", record.chords.ItemAt(0).name.String());
    EXPECT_STREQ("T19", record.chords.ItemAt(19).name.String());

    // C E G Bb: no full candidate, so no subchords either, though the
    // triad and the fifth on C lie inside.
    chdinfo none;
    EXPECT_EQ(4, Search({60, 64, 67, 70}, 1, 0, small.DB(), &none));
    EXPECT_EQ(0, none.chord_count);
    EXPECT_EQ(0u, none.subchord_count);
    EXPECT_GT(possible_subchords_count, 0);
}

TEST(CandidateSearchSmall, SortedSearchOrdersByUnusedThenSize)
{
    SmallChordDB small({Line("Nine", "0,4,7,10,14"), Line("Seven", "0,4,7,10"),
                        Line("Triad", "0,4,7"), Line("Fifth", "0,7")});
    chdinfo record;
    Search({60, 64}, 1, 0, small.DB(), &record);
    // C E: triads on C (1 unused), sevenths (2), ninths (3); subchords the
    // chords of fewer notes inside C E (none here: a fifth needs G).
    ASSERT_GE(record.chord_count, 3);
    EXPECT_STREQ("Triad", record.chords.ItemAt(0).name.String());
    EXPECT_EQ(BasicChord::kMagnetOff, record.chords.ItemAt(0).savedOctave);
    EXPECT_STREQ("Seven", record.chords.ItemAt(1).name.String());
    EXPECT_STREQ("Nine", record.chords.ItemAt(2).name.String());

    chdinfo withSub;
    Search({60, 64, 67, 70}, 1, 0, small.DB(), &withSub);
    EXPECT_STREQ("Seven", withSub.chords.ItemAt(0).name.String());
    ASSERT_EQ(2u, withSub.subchord_count);
    EXPECT_STREQ("Triad", withSub.subchords.ItemAt(0).name.String());
    EXPECT_EQ(1, withSub.subchords.ItemAt(0).savedOctave);
    EXPECT_STREQ("Fifth", withSub.subchords.ItemAt(1).name.String());
    EXPECT_EQ(2, withSub.subchords.ItemAt(1).savedOctave);
}

TEST_F(CandidateSearch, WindowCollectionRules)
{
    struct Case
    {
        Note note;
        bool counts;
    };
    const Case cases[] = {
        {{256, 16, 62}, true},  // starts inside, 16 ticks
        {{256, 15, 62}, false}, // starts inside, too short
        {{0, 448, 62}, true},   // reaches exactly 192 ticks in
        {{0, 447, 62}, false},  // one tick short of that
        {{511, 100, 62}, true}, // last tick of the window
        {{512, 100, 62}, false} // the end is excluded
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.note.start * 1000 + c.note.length);
        auto phrase = Phrase(0, 1024, {{256, 256, 60}, {256, 256, 67}, c.note});
        chdinfo record;
        BasicChord out;
        const bool found = phrase->AnalyzePhraseForChord(256, 512, 0, DB(), &out, &record);
        EXPECT_TRUE(found);
        EXPECT_EQ(c.counts ? 3u : 2u, record.note_count);
        EXPECT_STREQ(c.counts ? "Sus 2" : "5th", out.name.String());
        EXPECT_EQ(BasicChord::kMagnetOff, out.savedOctave);
    }
}

TEST_F(CandidateSearch, WindowFailuresAndTheNewChord)
{
    // An unrendered note starting inside fails the collection, even when
    // too short to count; one ending before the window does not matter.
    for (int length : {8, 256})
    {
        auto phrase = Phrase(0, 1024, {{256, 256, 60}, {300, length, 60}});
        phrase->def.noteList.EventAt(1).noteValue = -1;
        chdinfo record;
        record.chord_count = 5;
        EXPECT_FALSE(phrase->AnalyzePhraseForChord(256, 512, 0, DB(), nullptr, &record));
        EXPECT_EQ(0u, record.note_count);
        EXPECT_EQ(0, record.chord_count);
        EXPECT_TRUE(phrase->AnalyzePhraseForChord(512, 768, 0, DB(), nullptr, &record) ||
                    record.note_count == 0);
    }
    auto phrase = Phrase(0, 1024, {{0, 256, 60}, {0, 256, 61}, {0, 256, 62}});
    EXPECT_FALSE(phrase->AnalyzePhraseForChord(0, 256, 0, DB(), nullptr, nullptr));
    chdinfo record;
    SmallChordDB small({Line("Triad", "0,4,7")});
    EXPECT_FALSE(phrase->AnalyzePhraseForChord(0, 256, 0, small.DB(), nullptr, &record));
    const BasicChord& own = record.chords.ItemAt(0);
    EXPECT_STREQ("New", own.name.String());
    EXPECT_STREQ("new", own.shortNames.String());
    EXPECT_EQ(5, own.octave);
    EXPECT_EQ(-1, own.bass);
    ASSERT_EQ(3, own.noteCount);
    EXPECT_EQ(0, own.notes[0]);
    EXPECT_EQ(1, own.notes[1]);
    EXPECT_EQ(2, own.notes[2]);

    // An empty window: a "New" chord without notes.
    EXPECT_FALSE(phrase->AnalyzePhraseForChord(512, 768, 0, DB(), nullptr, &record));
    EXPECT_EQ(0, record.chords.ItemAt(0).noteCount);
    EXPECT_STREQ("New", record.chords.ItemAt(0).name.String());
}

TEST_F(CandidateSearch, FragmentAnalysisReadsEveryPlayingTrack)
{
    Song song;
    songcore_test::BuildLine(song, {1024, 1024});
    Track* keys = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    Track* drums = songcore_test::AddKindTrack(song, kInstrumentMIDI, kTrackDrum);
    PhraseInstance* a = songcore_test::AddPhrase(keys, 1024, {{0, 256, 57}, {0, 256, 60}});
    PhraseInstance* b = songcore_test::AddPhrase(keys, 1024, {{512, 256, 64}});
    PhraseInstance* d = songcore_test::AddPhrase(drums, 1024, {{0, 256, 61}});
    // A note before the fragment, sounding into it, is not taken.
    PhraseInstance* early = songcore_test::AddPhrase(keys, 0, {{768, 1024, 71}});
    for (PhraseInstance* p : {a, b, d, early})
        p->renderedNotes = p->def.noteList;
    b->editingNotes = b->def.noteList;
    b->editingNotes.EventAt(0).renderedNote = 65;

    SongFragment fragment;
    fragment.song = &song;
    fragment.position = 1024;
    fragment.length = 1024;
    chdinfo record;
    EXPECT_EQ(3, PhraseInstance::AnalyzeFragmentForChord(&fragment, false, 0, DB(), &record));
    EXPECT_STREQ("Minor", record.chords.ItemAt(0).name.String());
    EXPECT_EQ(9, record.chords.ItemAt(0).root);
    EXPECT_EQ(13, record.unused);
    // The working notes: only b has any, F alone.
    EXPECT_EQ(1, PhraseInstance::AnalyzeFragmentForChord(&fragment, true, 0, DB(), &record));
    EXPECT_EQ(20, record.chord_count);
    EXPECT_EQ(0, PhraseInstance::AnalyzeFragmentForChord(nullptr, false, 0, DB(), &record));
    EXPECT_EQ(0, record.chord_count);
}

// ---- Phrase analysis ----

class PhraseAnalysis : public chord_test::FactoryChordsTest
{
};

TEST_F(PhraseAnalysis, MeasuresDivisionAndOffsets)
{
    const Signature common(4, 4);
    {
        auto empty = Phrase(0, 4096, {});
        EXPECT_TRUE(Analyse(*empty, common, 0, DB()).empty());
    }
    {
        // C E G on beats 1-2, F A C on beats 3-4: five classes, divided.
        std::vector<Note> notes;
        AddTriad(notes, 0, 512, 60);
        AddTriad(notes, 512, 512, 65);
        auto phrase = Phrase(0, 1024, notes);
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 512}, {"Major", 5, 512, 512}}),
                  Analyse(*phrase, common, 0, DB()));
    }
    {
        // C, E and G one after another: three classes, one chord.
        auto phrase = Phrase(0, 1024, {{0, 256, 60}, {256, 256, 64}, {512, 512, 67}});
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 1024}}), Analyse(*phrase, common, 0, DB()));
    }
    {
        // A pickup of one beat: the first measure holds three beats.
        std::vector<Note> notes;
        AddTriad(notes, 0, 768, 60);
        AddTriad(notes, 768, 1024, 65);
        auto phrase = Phrase(0, 1792, notes);
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 768}, {"Major", 5, 768, 1024}}),
                  Analyse(*phrase, common, 1, DB()));
    }
    {
        // 160 ticks past a beat: the first chord starts 128 ticks later.
        std::vector<Note> notes;
        AddTriad(notes, 96, 512, 60);
        AddTriad(notes, 864, 1024, 65);
        auto phrase = Phrase(160, 1888, notes);
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 128, 896}, {"Major", 5, 1024, 1024}}),
                  Analyse(*phrase, common, 0, DB()));
    }
}

TEST_F(PhraseAnalysis, StartQuantisationChangesOffsetsForGood)
{
    // A note 20 ticks before the second beat counts as starting on it and
    // keeps its offset; one 30 ticks before does not.
    auto phrase = Phrase(0, 1024, {{236, 300, 60}, {482, 300, 62}, {1000, 24, 64}});
    Analyse(*phrase, Signature(4, 4), 0, DB());
    EXPECT_EQ(-20, phrase->def.noteList.EventAt(0).startOffset);
    EXPECT_EQ(0, phrase->def.noteList.EventAt(1).startOffset);
    // Exactly 24 ticks before is not "less than 24".
    EXPECT_EQ(0, phrase->def.noteList.EventAt(2).startOffset);

    // Positions count: at 20 ticks, the note at 216 is the one moved.
    auto shifted = Phrase(20, 1024, {{216, 300, 60}, {236, 300, 62}});
    Analyse(*shifted, Signature(4, 4), 0, DB());
    EXPECT_EQ(-20, shifted->def.noteList.EventAt(0).startOffset);
    EXPECT_EQ(0, shifted->def.noteList.EventAt(1).startOffset);
}

TEST_F(PhraseAnalysis, MergeEqualFlagJoinsRepeatedChords)
{
    std::vector<Note> notes;
    AddTriad(notes, 0, 1024, 60);
    AddTriad(notes, 1024, 1024, 60);
    auto phrase = Phrase(0, 2048, notes);
    EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 1024}, {"Major", 0, 1024, 1024}}),
              Analyse(*phrase, Signature(4, 4), 0, DB(), false));
    EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 2048}}),
              Analyse(*phrase, Signature(4, 4), 0, DB(), true));
}

TEST_F(PhraseAnalysis, SixteenBeatMeasureKeepsEveryPieceWithFewSearches)
{
    // C and F triads alternating on every beat of one 16/4 measure: the
    // finest division wins and all 16 pieces survive; each piece of the
    // measure is searched once (16 x 17 / 2 = 136), not once per division.
    std::vector<Note> notes;
    for (int b = 0; b < 16; b++)
        AddTriad(notes, b * 256, 256, b % 2 == 0 ? 60 : 65);
    auto phrase = Phrase(0, 4096, notes);
    const int64_t before = chord_candidate_search_count;
    const std::vector<Found> found = Analyse(*phrase, Signature(16, 4), 0, DB());
    const int64_t searches = chord_candidate_search_count - before;
    ASSERT_EQ(16u, found.size());
    for (int b = 0; b < 16; b++)
        EXPECT_EQ((Found{"Major", b % 2 == 0 ? 0 : 5, b * 256, 256}),
                  found[static_cast<size_t>(b)]);
    EXPECT_LE(searches, 1 + 136);
}

TEST_F(PhraseAnalysis, DivideMeasureWithoutNoteStartsLeavesTablesEmpty)
{
    // A long note from before the measure: five classes, no note start.
    std::vector<Note> notes;
    AddTriad(notes, 0, 2048, 60);
    notes.push_back({0, 2048, 62});
    notes.push_back({0, 2048, 69});
    auto phrase = Phrase(0, 2048, notes);
    TArray<chdinfo> clean;
    TArray<chdinfo> failed;
    int32_t path[128] = {};
    phrase->DivideMeasure(4, 4, 0, DB(), &clean, &failed, 0, path, 0);
    EXPECT_EQ(32767, clean.ItemAt(0).total_unused);
    EXPECT_EQ(32767, failed.ItemAt(0).failed_pieces);
    // Out-of-range requests change nothing.
    phrase->DivideMeasure(0, 40, 0, DB(), &clean, &failed, 0, path, 0);
    phrase->DivideMeasure(0, 4, 0, DB(), &clean, &failed, 0, nullptr, 0);
    phrase->DivideMeasure(0, 4, 0, DB(), &clean, &failed, 127, path, 0);
    EXPECT_EQ(32767, clean.ItemAt(0).total_unused);
}

TEST_F(PhraseAnalysis, BadInputEndsBounded)
{
    std::vector<Note> notes;
    AddTriad(notes, 0, 1024, 60);
    {
        // Negative positions: the grid starts at the beat at or before.
        auto phrase = Phrase(-1000, 2048, notes);
        const std::vector<Found> found = Analyse(*phrase, Signature(4, 4), 0, DB());
        ASSERT_FALSE(found.empty());
        EXPECT_STREQ("Major", found[0].name.c_str());
    }
    {
        // A million ticks with one chord at the start and one far on.
        std::vector<Note> far = notes;
        AddTriad(far, 901120, 1024, 65);
        auto phrase = Phrase(0, 1000000, far);
        const std::vector<Found> found = Analyse(*phrase, Signature(4, 4), 0, DB());
        ASSERT_EQ(2u, found.size());
        EXPECT_EQ(5, found[1].root);
    }
    for (Signature signature : {Signature(0, 4), Signature(4, 3), Signature(255, 255)})
    {
        for (int pickup : {-3, 0, 7, 1000})
        {
            SCOPED_TRACE(signature.numerator * 10000 + pickup);
            auto phrase = Phrase(0, 2048, notes);
            const std::vector<Found> found = Analyse(*phrase, signature, pickup, DB());
            ASSERT_FALSE(found.empty());
            EXPECT_STREQ("Major", found[0].name.c_str());
        }
    }
    {
        // Unrendered pitches: the measure holding one has no chord.
        auto phrase = Phrase(0, 2048, notes);
        phrase->def.noteList.AddEvent(PhraseNoteEvent(1024, 256, 60, 100));
        phrase->def.noteList.EventAt(3).noteValue = -56;
        const std::vector<Found> found = Analyse(*phrase, Signature(4, 4), 0, DB());
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 1024}}), found);
    }
    auto phrase = Phrase(0, 1024, notes);
    phrase->AnalyzeAbsolutePhraseForChordsAndFragment(Signature(4, 4), 0, DB(), nullptr, false, 0);
}

namespace
{

// Bars of "root minor" pairs, as the tune below spells them.
struct Bar
{
    const char* name;
    int root;
};

} // namespace

TEST_F(PhraseAnalysis, AbcTuneGivesItsChordSymbolsBarByBar)
{
    const char* const tune = "X:1\nT:Chords\nM:4/4\nL:1/4\nQ:1/4=120\nK:C\n"
                             "%%MIDI gchord c4\n"
                             "\"C\"C E G E|\"F\"F A c A|\"G\"G B d B|\"Am\"A c e c|\n"
                             "\"Dm\"D F A F|\"G7\"G B d f|\"C\"c G E C|\"F\"F A c A|\n"
                             "\"Bb\"_B, D F D|\"Em\"E G B G|\"A7\"A ^c e g|\"Dm\"d A F D|\n"
                             "\"G\"G2 B2|\"C\"C4|]\n";
    const Bar bars[] = {{"Major", 0},  {"Major", 5},        {"Major", 7},        {"Minor", 9},
                        {"Minor", 2},  {"Dominant 7th", 7}, {"Major", 0},        {"Major", 5},
                        {"Major", 10}, {"Minor", 4},        {"Dominant 7th", 9}, {"Minor", 2},
                        {"Major", 7},  {"Major", 0}};
    cantivo_test::TempDir dir;
    const std::string abc = dir / "chords.abc";
    const std::string mid = dir / "chords.mid";
    {
        std::ofstream out(abc);
        out << tune;
    }
    const auto result = cantivo_test::RunProgram("abc2midi", {abc, "-o", mid});
    ASSERT_EQ(0, result.exitCode) << result.output;
    PMIDIFileInfo info(mid.c_str());
    ASSERT_TRUE(info.IsValid());
    ASSERT_GT(info.division, 0);

    // Every note of every group, in ticks of 256 per quarter.
    std::vector<Note> notes;
    for (int t = 0; t < info.CountTracks(); t++)
    {
        for (const PMIDINote& n : info.TrackAt(t)->notes)
        {
            const int start = static_cast<int>(n.time * 256 / info.division);
            const int length = static_cast<int>(int64_t{n.length} * 256 / info.division);
            notes.push_back({start, length, n.note});
        }
    }
    std::sort(notes.begin(), notes.end(),
              [](const Note& a, const Note& b) { return a.start < b.start; });
    const int bars_count = static_cast<int>(std::size(bars));
    auto phrase = Phrase(0, bars_count * 1024, notes);
    const std::vector<Found> found = Analyse(*phrase, Signature(4, 4), 0, DB(), true);
    ASSERT_EQ(static_cast<size_t>(bars_count), found.size()) << ::testing::PrintToString(found);
    for (int b = 0; b < bars_count; b++)
    {
        SCOPED_TRACE(b);
        EXPECT_EQ((Found{bars[b].name, bars[b].root, b * 1024, 1024}),
                  found[static_cast<size_t>(b)]);
    }
}

// ---- Reharmonisation ----

class Reharmonize : public chord_test::FactoryChordsTest
{
};

TEST_F(Reharmonize, NewChordKeepsEverySoundingPitch)
{
    Song song;
    songcore_test::BuildLine(song, {1024, 1024});
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* phrase = songcore_test::AddPhrase(track, 0,
                                                      {{0, 256, 64},
                                                       {256, 256, 67},
                                                       {512, 256, 69},
                                                       {768, 256, 71},
                                                       {1024, 256, 62},
                                                       {1280, 512, 48}},
                                                      2048);
    track->ConvertPhraseToRelative(static_cast<RelativeMode>(phrase->relativeMode), phrase);
    auto sounding = [&]()
    {
        std::vector<int> out;
        for (int i = 0; i < phrase->def.noteList.CountEvents(); i++)
            out.push_back(phrase->RenderSingleEvent(&phrase->def.noteList.EventAt(i), false));
        return out;
    };
    const std::vector<int> before = sounding();
    ASSERT_EQ((std::vector<int>{64, 67, 69, 71, 62, 48}), before);

    SongFragment* first = song.LocateFragmentByTime(0, -1);
    ASSERT_NE(nullptr, first);
    BasicChord minor;
    minor.SetTo(9, true);
    PhraseInstance::ReharmonizeFragment(first, false, &minor);
    EXPECT_EQ(9, first->chord.root);
    EXPECT_EQ(first->position, first->chord.position);
    EXPECT_EQ(first->length, first->chord.length);
    EXPECT_EQ(before, sounding());
    EXPECT_EQ(0, phrase->Transpose());
    // The notes are relative again (to A minor in the first fragment).
    for (const PhraseNoteEvent& note : phrase->def.noteList.events)
        EXPECT_EQ(0u, note.flags & kNoteAbsolute);

    // A null chord keeps the fragment's chord and the pitches.
    PhraseInstance::ReharmonizeFragment(first, true, nullptr);
    EXPECT_EQ(9, first->chord.root);
    EXPECT_EQ(before, sounding());
    PhraseInstance::ReharmonizeFragment(nullptr, false, &minor);
}

TEST_F(Reharmonize, NotesWithoutChordToRenderAgainstStayAsTheyAre)
{
    Song song;
    songcore_test::BuildLine(song, {1024});
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* phrase = songcore_test::AddPhrase(track, 0, {{0, 256, 64}, {256, 256, 67}});
    ASSERT_EQ(1, track->CountPhrases());
    PhraseNoteEvent& relative = phrase->def.noteList.EventAt(0);
    relative.InitAsChordNote(0, 256, 1, 0, 0, 0);
    const PhraseNoteEvent kept = relative;
    // A track that has lost its song: the renderer has nothing to render
    // the relative note against and answers 0.
    track->SetSong(nullptr);
    ASSERT_EQ(0, phrase->RenderSingleEvent(&relative, false));
    PhraseInstance::ReharmonizeFragment(song.LocateFragmentByTime(0, -1), false, nullptr);
    track->SetSong(&song);
    ASSERT_EQ(2, phrase->def.noteList.CountEvents());
    const PhraseNoteEvent& after = phrase->def.noteList.EventAt(0);
    EXPECT_EQ(kept.flags, after.flags);
    EXPECT_EQ(kept.noteValue, after.noteValue);
    EXPECT_EQ(kept.renderedNote, after.renderedNote);
    // The absolute note stays at its pitch.
    EXPECT_EQ(67, phrase->RenderSingleEvent(&phrase->def.noteList.EventAt(1), false));
    EXPECT_EQ(64, phrase->RenderSingleEvent(&phrase->def.noteList.EventAt(0), false));
}

TEST_F(Reharmonize, UnplayablePitchesAreRemoved)
{
    Song song;
    songcore_test::BuildLine(song, {1024});
    Track* track = songcore_test::AddKindTrack(song, kInstrumentMIDI);
    PhraseInstance* phrase =
        songcore_test::AddPhrase(track, 0, {{0, 256, 64}, {256, 256, 67}, {512, 256, 60}});
    // An absolute pitch of 200 and one of -5 (read as 16 bits unsigned).
    phrase->def.noteList.EventAt(0).flags |= kNoteOriginalKept;
    phrase->def.noteList.EventAt(0).originalNote = 200;
    phrase->def.noteList.EventAt(1).flags |= kNoteOriginalKept;
    phrase->def.noteList.EventAt(1).originalNote = -5;
    PhraseInstance::ReharmonizeFragment(song.LocateFragmentByTime(0, -1), false, nullptr);
    ASSERT_EQ(1, phrase->def.noteList.CountEvents());
    EXPECT_EQ(60, phrase->RenderSingleEvent(&phrase->def.noteList.EventAt(0), false));
}

TEST_F(PhraseAnalysis, MergePassesJoinSpansOneChordExplains)
{
    const Signature common(4, 4);
    {
        // Pass A: E alone after C E G is explained by the C major before it.
        std::vector<Note> notes;
        AddTriad(notes, 0, 1024, 60);
        notes.push_back({1024, 1024, 64});
        auto phrase = Phrase(0, 2048, notes);
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 2048}}), Analyse(*phrase, common, 0, DB()));
    }
    {
        // Pass A, forwards: C alone before C E G.
        std::vector<Note> notes;
        notes.push_back({0, 1024, 60});
        AddTriad(notes, 1024, 1024, 60);
        auto phrase = Phrase(0, 2048, notes);
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 2048}}), Analyse(*phrase, common, 0, DB()));
    }
    {
        // Pass B: C alone, then E alone; C E fits a triad no worse than
        // either alone.
        auto phrase = Phrase(0, 2048, {{0, 1024, 60}, {1024, 1024, 64}});
        EXPECT_EQ((std::vector<Found>{{"Major", 0, 0, 2048}}), Analyse(*phrase, common, 0, DB()));
    }
    {
        // No merge across a window whose notes cannot be collected.
        auto phrase = Phrase(0, 2048, {{0, 1024, 60}, {1024, 1024, 64}, {1100, 100, 62}});
        phrase->def.noteList.EventAt(2).noteValue = -1;
        EXPECT_EQ((std::vector<Found>{{"5th", 0, 0, 1024}}), Analyse(*phrase, common, 0, DB()));
    }
}
