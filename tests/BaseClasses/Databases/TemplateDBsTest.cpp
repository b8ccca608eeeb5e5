// Song templates, ideas and track templates: records named after their
// files, ideas saved inside their folder, track templates stored, found,
// rebuilt into songs (plain, packed or damaged files) and swapped in under
// the song's lock.
#include "TemplateDBs.h"

#include "../Phrases/TrackRecordFixtures.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PLocker.h"
#include "Record2.h"
#include "Song.h"
#include "TagList.h"
#include "TestSupport.h"
#include "Track.h"

#include <gtest/gtest.h>

#include <iterator>
#include <memory>
#include <pthread.h>
#include <string>
#include <thread>
#include <vector>

using cantivo_test::ReadFileBytes;
using cantivo_test::TempDir;
using trackrecord_test::Bytes;
using trackrecord_test::Catalogues;

namespace
{
// A failed ASSERT returns from this helper only, not from the test that called it, so the test
// goes on without the file and fails at a later check.
void WriteBytes(const std::string& path, const Bytes& bytes)
{
    ASSERT_TRUE(cantivo_test::WriteFileBytes(path, bytes));
}

// The bytes are copied without a terminating null, so an empty text makes a file of length zero.
void WriteText(const std::string& path, const std::string& text)
{
    WriteBytes(path, Bytes(text.begin(), text.end()));
}

// Scans the physical records in order and returns the first with this name, or null. The database
// keeps the record, so callers must not delete it.
Record2* Named(const Database2& db, const char* name)
{
    for (int i = 0; i < db.CountPhysicalRecords(); i++)
    {
        if (db.PhysicalRecordAt(i)->name == name)
            return db.PhysicalRecordAt(i);
    }
    return nullptr;
}

bool FileExists(const std::string& path)
{
    return PFile::FileExists(path.c_str());
}
} // namespace

TEST(SongTemplateDB, RecordsAreTheSongFilesOfTheFolder)
{
    TempDir dir;
    WriteText(dir / "Pop Ballad.taCOMP", "song");
    // Only the last extension is cut off, so this record is named "a.b". The file is empty and
    // still gets a record, since the scan goes by file name.
    WriteText(dir / "a.b.taCOMP", "");
    WriteText(dir / "notes.txt", "not a template");
    ASSERT_EQ(PFile::CreateFullPath((dir / "Rock").c_str()), 0);
    WriteText(dir / "Rock/Anthem.taCOMP", "song");
    SongTemplateDB db(dir.Path().c_str());
    // Four files were written. The .txt file gives no record, and the song in the subfolder counts
    // like those at the top.
    ASSERT_EQ(db.CountPhysicalRecords(), 3);
    EXPECT_STREQ(db.TemplatePath(), dir.Path().c_str());

    const struct
    {
        const char* name;
        std::string path;
    } rows[] = {{"Pop Ballad", dir / "Pop Ballad.taCOMP"},
                {"a.b", dir / "a.b.taCOMP"},
                {"Anthem", dir / "Rock/Anthem.taCOMP"}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Record2* record = Named(db, row.name);
        ASSERT_NE(record, nullptr);
        EXPECT_STREQ(db.GetRecordObject(record), row.path.c_str());
        EXPECT_EQ(record->tags, nullptr);
    }
    // A record the database does not hold, or a null one, gives the text "Not found" rather than
    // null.
    Record2 stranger;
    EXPECT_STREQ(db.GetRecordObject(&stranger), "Not found");
    EXPECT_STREQ(db.GetRecordObject(nullptr), "Not found");

    TempDir elsewhere;
    WriteText(elsewhere / "Extra.taCOMP", "song");
    // A song from outside the template folder is added under its own full path. The missing file
    // returns -1 and adds no record, so the count below goes from 3 to 4.
    EXPECT_EQ(db.LoadSong((elsewhere / "Extra.taCOMP").c_str()), 0);
    EXPECT_EQ(db.LoadSong((elsewhere / "Missing.taCOMP").c_str()), -1);
    ASSERT_NE(Named(db, "Extra"), nullptr);
    EXPECT_STREQ(db.GetRecordObject(Named(db, "Extra")), (elsewhere / "Extra.taCOMP").c_str());
    EXPECT_EQ(db.CountPhysicalRecords(), 4);

    SongTemplateDB none(nullptr);
    EXPECT_EQ(none.CountPhysicalRecords(), 0);
}

TEST(IdeaDB, ScannedIdeasAndAddIdea)
{
    TempDir dir;
    WriteText(dir / "Old.taIDEA", "old");
    IdeaDB db(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* old = Named(db, "Old");
    ASSERT_NE(old, nullptr);
    // A scanned idea has a tag list, though an empty one. A record fresh from AddIdea has null
    // tags, so code that handles both kinds must test the pointer first.
    ASSERT_NE(old->tags, nullptr);
    EXPECT_EQ(old->tags->CountTags(), 0);
    EXPECT_STREQ(static_cast<const char*>(old->object), (dir / "Old.taIDEA").c_str());

    PBuffer data;
    // Appending a C string also appends its terminating null, so the file read back below has six
    // bytes. Appending a single char, as for the second save, adds just that one byte.
    data += "first";
    Record2* sketch = db.AddIdea(&data, "Sketch");
    ASSERT_NE(sketch, nullptr);
    EXPECT_STREQ(sketch->name.String(), "Sketch");
    EXPECT_EQ(sketch->tags, nullptr);
    EXPECT_STREQ(static_cast<const char*>(sketch->object), (dir / "Sketch.taIDEA").c_str());
    EXPECT_EQ(ReadFileBytes(dir / "Sketch.taIDEA"), Bytes({'f', 'i', 'r', 's', 't', 0}));

    // Saved again under its name: the file is replaced, the record stays one.
    PBuffer second;
    second += 'x';
    // The same pointer comes back, so a Record2 the caller already holds stays valid after the
    // second save. The count of 2 is "Old" and "Sketch".
    EXPECT_EQ(db.AddIdea(&second, "Sketch"), sketch);
    EXPECT_EQ(ReadFileBytes(dir / "Sketch.taIDEA"), Bytes({'x'}));
    EXPECT_EQ(db.CountPhysicalRecords(), 2);

    // Names never leave the idea folder.
    for (const char* bad : {"../Escape", "a/b", "a\\b", "..", ".", "", ".hidden"})
    {
        SCOPED_TRACE(bad);
        EXPECT_EQ(db.AddIdea(&data, bad), nullptr);
    }
    EXPECT_EQ(db.AddIdea(&data, nullptr), nullptr);
    // This is where "../Escape" would have ended up had the name been joined to the folder
    // unchecked.
    EXPECT_FALSE(FileExists(dir.Path() + "/../Escape.taIDEA"));
    EXPECT_EQ(db.CountPhysicalRecords(), 2);

    IdeaDB noFolder(nullptr);
    EXPECT_EQ(noFolder.AddIdea(&data, "Sketch"), nullptr);
}

namespace
{
// A temporary template folder, the catalogues a track record needs and a
// song with one chord line.
class TrackTemplates : public ::testing::Test
{
protected:
    // The track is tied to the song but not put into its track list, so the caller owns it. Tests
    // hold it in a unique_ptr unless they pass it on to song.AddTrack.
    Track* NewTrack(const char* name, const char* preset)
    {
        auto* track = new Track(kTrackInstrument, 0, nullptr, &song, false);
        track->SetInstrumentButDontInstantiate(
            catalogues.Instruments().FindInstrumentInGroup("GeneralMIDI", preset));
        track->SetName(name);
        return track;
    }

    // The unpacked 'trak' record of a track, as a template file holds it.
    Bytes TrackBytes(const char* name, const char* preset)
    {
        // The track is needed only while it is flattened. The bytes are copied out of the buffer
        // before both are destroyed.
        std::unique_ptr<Track> track(NewTrack(name, preset));
        PBuffer out;
        EXPECT_EQ(track->FlattenBinaryWithVSTPlugin(&out), 0);
        return Bytes(out.Data(), out.Data() + out.WrittenSize());
    }

    // Packs a payload into the container that compressed template files use. Bytes are appended
    // one at a time because a payload may contain zeros, which would end a C string early.
    static Bytes Packed(const Bytes& payload)
    {
        PBuffer plain;
        for (unsigned char c : payload)
            plain += c;
        PBuffer packed;
        // This must be an EXPECT: the ASSERT macros return without a value and do not compile in a
        // function that returns one.
        EXPECT_EQ(plain.Zip(packed, static_cast<unsigned>(PBuffer::kZipMagicLibrary)), 0);
        return Bytes(packed.Data(), packed.Data() + packed.WrittenSize());
    }

    // Puts exactly four marker bytes, without a terminating null, before the payload. The marker
    // must therefore be at least four characters long.
    static Bytes With(const char* marker, const Bytes& payload)
    {
        Bytes bytes(marker, marker + 4);
        bytes.insert(bytes.end(), payload.begin(), payload.end());
        return bytes;
    }

    // Members are destroyed in reverse order, so the song goes first, while the catalogues its
    // tracks took their instruments from still exist. Keep the catalogues declared before the
    // song.
    Catalogues catalogues;
    TempDir dir;
    Song song;
};
} // namespace

// Two AddTrack calls under one name and group leave one record, whose file
// (a 'TACD' container around "TABN" and the track) holds the second track.
TEST_F(TrackTemplates, AddTrackTwiceKeepsOneRecordWithTheSecondTrack)
{
    TrackTemplateDB db(dir.Path().c_str(), "Default.taTRAK");
    EXPECT_STREQ(db.DefaultFileExtensionForNewRecords(), "taTRAK");
    std::unique_ptr<Track> first(NewTrack("First", "Acoustic Piano"));
    std::unique_ptr<Track> second(NewTrack("Second", "Bright Piano"));
    // AddTrack stores a copy in the file and leaves the track with the caller, so the unique_ptr
    // still has to free it.
    ASSERT_EQ(db.AddTrack(first.get(), "Keys", "Mine"), 0);
    // The leading slash is ignored: "/Mine" and "Mine" are one group, so this call overwrites the
    // first template instead of adding a second record.
    ASSERT_EQ(db.AddTrack(second.get(), "Keys", "/Mine"), 0);
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* record = db.PhysicalRecordAt(0);
    EXPECT_STREQ(db.RecordPhysicalOrVirtualGroup(record), "Mine");
    EXPECT_FALSE(record->IsChanged());

    // The group becomes a subfolder and the record name the file name. No save call comes before
    // the read, so AddTrack itself has written the file, which fits the record not being marked as
    // changed.
    const std::string path = dir / "Mine/Keys.taTRAK";
    const Bytes bytes = ReadFileBytes(path);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "TACD");

    // A second database reads the file only when a track is asked for.
    TrackTemplateDB reread(nullptr, "x.taTRAK");
    reread.LoadCustomTracks(dir.Path().c_str());
    ASSERT_EQ(reread.CountPhysicalRecords(), 1);
    EXPECT_EQ(reread.PhysicalRecordAt(0)->object, nullptr);
    Track* found = nullptr;
    ASSERT_EQ(reread.FindTrack("Keys", "Mine", &found, &song), 0);
    // FindTrack hands the new track to the caller. It is wrapped before the null check so that a
    // failing ASSERT cannot leak it.
    std::unique_ptr<Track> owned(found);
    ASSERT_NE(found, nullptr);
    EXPECT_STREQ(found->NameOriginal()->String(), "Second");
    EXPECT_STREQ(found->GetInstrument()->name.String(), "Bright Piano");
    EXPECT_EQ(found->GetInstrument()->program, 1);
    EXPECT_EQ(found->GetSong(), &song);
    // A track that is not in the song's list has ID 0. Compare the replace mode test, where the
    // track placed in the song gets an ID of its own.
    EXPECT_EQ(found->ID(), 0);
    EXPECT_EQ(song.CountTracks(), 0);

    // Not there: -1 and the out value untouched. A null out takes no track.
    Track* untouched = reinterpret_cast<Track*>(0x1);
    EXPECT_EQ(reread.FindTrack("Nothing", "Mine", &untouched, &song), -1);
    EXPECT_EQ(untouched, reinterpret_cast<Track*>(0x1));
    EXPECT_EQ(reread.FindTrack("Keys", "Other", &untouched, &song), -1);
    EXPECT_EQ(reread.FindTrack("Keys", "Mine", nullptr, &song), 0);
}

TEST_F(TrackTemplates, TemplateNamesStayInsideTheFolder)
{
    // The template folder is a subfolder of the temporary one, so a file that got out of it would
    // land in the parent, where the test can look for it.
    TempDir parent;
    const std::string folder = parent / "T";
    ASSERT_EQ(PFile::CreateFullPath(folder.c_str()), 0);
    TrackTemplateDB db(folder.c_str(), "Default.taTRAK");
    std::unique_ptr<Track> track(NewTrack("T", "Acoustic Piano"));
    // Backslashes count as separators too. The group "a\..\.." steps into "a", back to the
    // template folder and then to its parent, so it leaves the folder although it begins inside
    // it.
    const struct
    {
        const char* name;
        const char* group;
    } rows[] = {{"../Escape", ""}, {"Escape", ".."}, {"Escape", "a\\..\\.."},
                {"..", ""},        {"a\\b", ""},     {"", ""}};
    for (const auto& row : rows)
    {
        SCOPED_TRACE(testing::Message() << row.name << " in " << row.group);
        EXPECT_NE(db.AddTrack(track.get(), row.name, row.group), 0);
    }
    EXPECT_EQ(db.CountPhysicalRecords(), 0);
    EXPECT_FALSE(FileExists(parent / "Escape.taTRAK"));
    EXPECT_NE(db.AddTrack(nullptr, "x", ""), 0);

    // Without a folder there is nowhere to store a template.
    TrackTemplateDB noFolder(nullptr, "Default.taTRAK");
    EXPECT_NE(noFolder.AddTrack(track.get(), "x", ""), 0);
    EXPECT_EQ(noFolder.CountPhysicalRecords(), 0);
}

// The file forms a template may have: plain "TABN" or "NBAT", packed, and
// the ones that give no track.
TEST_F(TrackTemplates, InstantiatesEveryFileForm)
{
    const Bytes record = TrackBytes("Lead", "Bright Piano");
    Bytes unreadable = With("TABN", record);
    unreadable[4 + 4] = 0xEE; // the 'trak' version byte
    Bytes overClaiming = Packed(With("TABN", record));
    // Bytes 4 to 7 hold the unpacked size. Read as little-endian, these two changes make it at
    // least 0x7F0000FF, about 2.1 billion and still positive in a signed 32-bit integer, so a
    // check for negative sizes alone would let it through.
    overClaiming[4] = 0xFF; // an unpacked size beyond any template
    overClaiming[7] = 0x7F;
    // The last field tells whether a track must come out. Packing does not replace the marker: the
    // same record packed without "TABN" in front gives none.
    const struct
    {
        const char* name;
        Bytes bytes;
        bool gives;
    } rows[] = {
        {"Plain", With("TABN", record), true},
        {"Reversed", With("NBAT", record), true},
        {"Packed", Packed(With("TABN", record)), true},
        {"PackedNoMarker", Packed(record), false},
        {"PackedEmpty", Packed({}), false},
        {"Foreign", With("RIFF", record), false},
        {"Empty", {}, false},
        {"MarkerOnly", With("TABN", {}), false},
        {"Short", {'T', 'A'}, false},
        {"Unreadable", unreadable, false},
        {"OverClaiming", overClaiming, false},
    };
    for (const auto& row : rows)
        WriteBytes(dir / (std::string(row.name) + ".taTRAK"), row.bytes);

    TrackTemplateDB db(nullptr, "x.taTRAK");
    db.LoadCustomTracks(dir.Path().c_str());
    EXPECT_STREQ(db.CustomTracksFolder(), dir.Path().c_str());
    // Damaged and empty files get a record as well, because loading the folder does not judge
    // contents. Whether a file holds a track shows only when one is instantiated.
    ASSERT_EQ(db.CountPhysicalRecords(), static_cast<int>(std::size(rows)));
    for (const auto& row : rows)
    {
        SCOPED_TRACE(row.name);
        Record2* found = Named(db, row.name);
        ASSERT_NE(found, nullptr);
        std::unique_ptr<Track> track(db.InstantiateTrackObject(found, &song));
        EXPECT_EQ(track != nullptr, row.gives);
        if (track != nullptr)
        {
            EXPECT_STREQ(track->NameOriginal()->String(), "Lead");
            EXPECT_STREQ(track->GetInstrument()->name.String(), "Bright Piano");
        }
    }
    Record2 stranger;
    EXPECT_EQ(db.InstantiateTrackObject(&stranger, &song), nullptr);
    EXPECT_EQ(db.InstantiateTrackObject(nullptr, &song), nullptr);
}

// Cut and damaged plain and packed templates: a track or null, never a read
// outside the file.
TEST_F(TrackTemplates, DamagedTemplatesAreSafe)
{
    const Bytes plain = With("TABN", TrackBytes("Lead", "Bright Piano"));
    const Bytes packed = Packed(plain);
    TrackTemplateDB db(nullptr, "x.taTRAK");
    WriteBytes(dir / "T.taTRAK", plain);
    db.LoadCustomTracks(dir.Path().c_str());
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    Record2* record = db.PhysicalRecordAt(0);

    // Rewrites the one template file and instantiates through the same record, which relies on the
    // database reading the file on each call. Null is an accepted result here; a track that does
    // come back must belong to the song and is freed at once.
    auto attempt = [&](const Bytes& bytes)
    {
        WriteBytes(dir / "T.taTRAK", bytes);
        std::unique_ptr<Track> track(db.InstantiateTrackObject(record, &song));
        if (track != nullptr)
        {
            EXPECT_EQ(track->GetSong(), &song);
        }
    };
    // The bytes of the 'trak' record itself are the track reader's to
    // check; here the markers, the container header and every cut matter.
    // Past its 12-byte header a packed file fails as a whole in zlib.
    const struct
    {
        const Bytes* bytes;
        size_t truncated;
    } sources[] = {{&plain, plain.size()}, {&packed, 16}};
    for (const auto& source : sources)
    {
        const Bytes& bytes = *source.bytes;
        for (size_t n = 0; n < source.truncated && n < bytes.size(); n++)
        {
            SCOPED_TRACE(testing::Message() << "truncated to " << n);
            attempt(Bytes(bytes.begin(), bytes.begin() + static_cast<long>(n)));
        }
        // For the plain file the first 16 bytes are the marker and 12 bytes of the record, for the
        // packed one the header and 4 bytes of data. A byte may already hold the value written,
        // which leaves the file intact, so a track can rightly come back.
        for (size_t at = 0; at < 16 && at < bytes.size(); at++)
        {
            for (unsigned char value : {0x00, 0xFF})
            {
                // Starts from the intact bytes each time, so that exactly one position is altered
                // per attempt.
                Bytes changed = bytes;
                changed[at] = value;
                SCOPED_TRACE(testing::Message() << "byte " << at << " = " << int(value));
                attempt(changed);
            }
        }
    }
}

TEST_F(TrackTemplates, ReplaceModeSwapsUnderTheSongsLock)
{
    TrackTemplateDB db(dir.Path().c_str(), "Default.taTRAK");
    std::unique_ptr<Track> stored(NewTrack("Stored", "Bright Piano"));
    ASSERT_EQ(db.AddTrack(stored.get(), "Stored", ""), 0);
    Record2* record = Named(db, "Stored");
    ASSERT_NE(record, nullptr);

    Track* a = NewTrack("A", "Acoustic Piano");
    Track* b = NewTrack("B", "Acoustic Piano");
    // From here the tracks are in the song's list, so they are not held in a unique_ptr as
    // elsewhere.
    song.AddTrack(a);
    song.AddTrack(b);

    // While another thread holds the reservation nothing changes.
    pthread_t other{};
    // The thread only hands over its ID and has ended when join returns. The lock is then reserved
    // for an ID other than this thread's, so the refusal below does not depend on timing.
    std::thread([&other] { other = pthread_self(); }).join();
    song.Locker()->AllowLockingForOneThread(other);
    // A lock that cannot be had gives null instead of waiting for it.
    EXPECT_EQ(db.InstantiateTrackObjectReplaceMode(record, &song, a, song.Locker()), nullptr);
    EXPECT_EQ(db.InstantiateTrackObjectReplaceMode(record, &song, a, nullptr), nullptr);
    // Zero lifts the reservation. This must come before the checks below: the stranger would
    // otherwise give null because of the lock, not because of the record, and the real replacement
    // would fail.
    song.Locker()->AllowLockingForOneThread(0);
    ASSERT_EQ(song.CountTracks(), 2);
    EXPECT_EQ(song.TrackAt(0), a);
    EXPECT_STREQ(a->NameOriginal()->String(), "A"); // not deleted

    // An unreadable record replaces nothing.
    Record2 stranger;
    EXPECT_EQ(db.InstantiateTrackObjectReplaceMode(&stranger, &song, a, song.Locker()), nullptr);
    EXPECT_EQ(song.TrackAt(0), a);

    // Do not use a after this call, as the song no longer holds it.
    Track* replaced = db.InstantiateTrackObjectReplaceMode(record, &song, a, song.Locker());
    ASSERT_NE(replaced, nullptr);
    ASSERT_EQ(song.CountTracks(), 2);
    // The new track takes the place of the old one, at index 0, and its neighbour stays at index
    // 1. It also gets a nonzero ID that differs from the neighbour's.
    EXPECT_EQ(song.TrackAt(0), replaced);
    EXPECT_EQ(song.TrackAt(1), b);
    EXPECT_STREQ(replaced->NameOriginal()->String(), "Stored");
    EXPECT_NE(replaced->ID(), 0);
    EXPECT_NE(replaced->ID(), b->ID());
}

TEST_F(TrackTemplates, CustomFoldersComeAndGo)
{
    TempDir custom;
    std::unique_ptr<Track> track(NewTrack("T", "Acoustic Piano"));
    TrackTemplateDB db(dir.Path().c_str(), "Default.taTRAK");
    ASSERT_EQ(db.AddTrack(track.get(), "Own", ""), 0);

    // An empty path and a null one both mean no custom folder. The getter then returns an empty
    // string, never null, and new records go to the database's own folder.
    for (const char* nothing : {"", static_cast<const char*>(nullptr)})
    {
        db.LoadCustomTracks(nothing);
        EXPECT_STREQ(db.CustomTracksFolder(), "");
        EXPECT_STREQ(db.DefaultBasePathForNewRecords(), dir.Path().c_str());
        EXPECT_EQ(db.CountPhysicalRecords(), 1);
    }
    db.SaveAndRemoveCustomTracks(); // no custom folder: nothing goes
    EXPECT_EQ(db.CountPhysicalRecords(), 1);

    WriteBytes(custom / "Given.taTRAK", With("TABN", TrackBytes("Given", "Acoustic Piano")));
    // The trailing slash is dropped, as the next check shows. The folder's records are added to
    // those already there, making two with "Own".
    db.LoadCustomTracks((custom.Path() + "/").c_str());
    EXPECT_STREQ(db.CustomTracksFolder(), custom.Path().c_str());
    EXPECT_EQ(db.CountPhysicalRecords(), 2);
    // New templates now go into the custom folder.
    ASSERT_EQ(db.AddTrack(track.get(), "Made", "Sub"), 0);
    EXPECT_TRUE(FileExists(custom / "Sub/Made.taTRAK"));
    // Drops the records of the custom folder, both the loaded "Given" and the new "Made", so three
    // become one. Only the records go: the file stays on disk.
    db.SaveAndRemoveCustomTracks();
    ASSERT_EQ(db.CountPhysicalRecords(), 1);
    EXPECT_STREQ(db.PhysicalRecordAt(0)->name.String(), "Own");
    EXPECT_TRUE(FileExists(custom / "Given.taTRAK"));
}
