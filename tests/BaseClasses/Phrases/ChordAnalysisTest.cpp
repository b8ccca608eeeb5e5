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

#include <fstream>
#include <initializer_list>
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
