#include "TemplateDBs.h"

#include "DatabaseErrors.h"
#include "Instrument.h"
#include "PBuffer.h"
#include "PFile.h"
#include "PLocker.h"
#include "Song.h"
#include "TagList.h"
#include "Track.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>

namespace
{
constexpr char kContainerMarker[] = "TACD";
constexpr char kRecordMarker[] = "TABN";
constexpr char kRecordMarkerReversed[] = "NBAT";

// The name a file gives its record: the last path component (after the last
// '\', else the last '/') cut before its last '.'.
PString RecordNameOfPath(const char* path)
{
    const char* backslash = std::strrchr(path, '\\');
    const char* slash = std::strrchr(path, '/');
    const char* name = backslash != nullptr ? backslash + 1 : slash != nullptr ? slash + 1 : path;
    const char* dot = std::strrchr(name, '.');
    return dot != nullptr ? PString(name, static_cast<int>(dot - name)) : PString(name);
}

// The shared reader of the song-template and idea databases: the record's
// object becomes a copy of its file's path. The file itself is not read.
int ReadPathRecord(Database2& db, Record2* record)
{
    if (record == nullptr)
        return DB_SKIP_RECORD;
    delete record->tags;
    record->tags = nullptr;
    const char* path = db.FindFileOrFolder(record->fil);
    if (path == nullptr || path[0] == '\0')
        return DB_SKIP_RECORD;
    char* copy = strdup(path);
    if (copy == nullptr)
        return DB_SKIP_RECORD;
    db.DeleteRecordObject(record);
    record->object = copy;
    record->name = RecordNameOfPath(path);
    return 0;
}

void FreePathRecord(Record2* record)
{
    if (record == nullptr)
        return;
    std::free(record->object);
    record->object = nullptr;
}

bool MarkerAt(const PBuffer& buffer, const char* marker)
{
    const int at = buffer.Cursor();
    return at >= 0 && buffer.Data() != nullptr && buffer.Capacity() - at >= 4 &&
           std::memcmp(buffer.Data() + at, marker, 4) == 0;
}
} // namespace

// ---- SongTemplateDB ----

SongTemplateDB::SongTemplateDB(const char* folder) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder, false);
    SetDefaultFileExtensionForNewRecords(kExtension);
    if (folder != nullptr && folder[0] != '\0')
        ScanDBFiles(folder, "*.taCOMP", kFlags);
}

SongTemplateDB::~SongTemplateDB()
{
    RemoveAllRecords();
    if (song_template_database == this)
        song_template_database = nullptr;
}

int SongTemplateDB::ReadRecord(Record2* record, PropertyList*)
{
    return ReadPathRecord(*this, record);
}

void SongTemplateDB::DeleteRecordObject(Record2* record)
{
    FreePathRecord(record);
}

const char* SongTemplateDB::GetRecordObject(Record2* record) const
{
    if (!HoldsRecord(record) || record->object == nullptr)
        return "Not found";
    return static_cast<const char*>(record->object);
}

int SongTemplateDB::LoadSong(const char* path)
{
    // The song file is not read: the record only names it, as a scan does.
    const char* base = TemplatePath();
    return AddDBFile_SingleRecord(base[0] != '\0' ? base : nullptr, path, kFlags) == 0 ? 0 : -1;
}

// ---- IdeaDB ----

IdeaDB::IdeaDB(const char* folder) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder, false);
    SetDefaultFileExtensionForNewRecords(kExtension);
    if (folder != nullptr && folder[0] != '\0')
        ScanDBFiles(folder, "*.taIDEA", kFlags);
}

IdeaDB::~IdeaDB()
{
    RemoveAllRecords();
    if (idea_database == this)
        idea_database = nullptr;
}

int IdeaDB::ReadRecord(Record2* record, PropertyList*)
{
    const int result = ReadPathRecord(*this, record);
    if (result != 0)
        return result;
    record->tags = new (std::nothrow) TagList();
    return 0;
}

void IdeaDB::DeleteRecordObject(Record2* record)
{
    FreePathRecord(record);
}

Record2* IdeaDB::AddIdea(PBuffer* data, const char* name)
{
    // A name that could lead out of the idea folder is refused, as are
    // names beginning with a dot, which no scan reads back.
    const char* base = IdeaPath();
    if (name == nullptr || name[0] == '.' || !PFile::IsValidEntryName(name) || base[0] == '\0')
        return nullptr;
    PString path(base);
    while (path.Length() > 1 && path.LastChar() == '/')
        path -= 1;
    path += "/";
    path += name;
    path += ".";
    path += kExtension;

    PBuffer empty;
    const PBuffer& bytes = data != nullptr ? *data : empty;
    if (CreateDirectoriesForPath(path.String()) != 0 || bytes.Save(path.String()) != 0)
        return nullptr;

    // Saving an idea again under its name replaces the file; its record
    // stays the one record of that file.
    TList<Record2*> same;
    CollectRecordsInTheSameFile(&same, path.String());
    if (same.CountItems() > 0)
        return same.ItemAt(0);

    auto* record = new (std::nothrow) Record2();
    char* copy = strdup(path.String());
    if (record == nullptr || copy == nullptr)
    {
        delete record;
        std::free(copy);
        return nullptr;
    }
    record->object = copy;
    record->name = RecordNameOfPath(copy);
    record->fil = AddFileOrFolder(copy);
    record->position = -1;
    AddRecord(record);
    return record;
}

// ---- TrackTemplateDB ----

TrackTemplateDB::TrackTemplateDB(const char* folder, const char* fileName) : Database2(kFlags)
{
    const bool hasFolder = folder != nullptr && folder[0] != '\0';
    if (hasFolder)
        SetDefaultBasePathForNewRecords(folder, false);
    const char* dot = fileName != nullptr ? std::strchr(fileName, '.') : nullptr;
    SetDefaultFileExtensionForNewRecords(dot != nullptr ? dot + 1 : "");
    // The file must lie in the folder itself.
    if (hasFolder && fileName != nullptr && PFile::IsValidEntryName(fileName))
    {
        PString path(folder);
        path += "/";
        path += fileName;
        AddDBFile_SingleRecord(folder, path.String(), kFlags);
    }
}

TrackTemplateDB::~TrackTemplateDB()
{
    WriteDatabase();
    RemoveAllRecords();
    if (track_template_database == this)
        track_template_database = nullptr;
}

int TrackTemplateDB::ReadBinaryRecord(Record2*, PBuffer*)
{
    return 0;
}

void TrackTemplateDB::WriteBinaryRecord(Record2* record, PBuffer* buffer)
{
    if (record == nullptr || buffer == nullptr || record->object == nullptr)
        return;
    if (record->flags & kRecordHoldsBuffer)
        *buffer += *static_cast<const PBuffer*>(record->object);
    else
        static_cast<const Track*>(record->object)->FlattenBinaryWithVSTPlugin(buffer);
}

void TrackTemplateDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr || record->object == nullptr)
        return;
    if (record->flags & kRecordHoldsBuffer)
        delete static_cast<PBuffer*>(record->object);
    else
        delete static_cast<Track*>(record->object);
    record->object = nullptr;
}

bool TrackTemplateDB::SynthesizeToken(Record2*, const char*, char*, int)
{
    return false;
}

Track* TrackTemplateDB::InstantiateTrackObject(Record2* record, Song* song)
{
    if (!HoldsRecord(record))
        return nullptr;
    const char* path = FindFileOrFolder(record->fil);
    long long size = 0;
    int isFolder = 0;
    if (path == nullptr || !PFile::GetFileInfo(path, &isFolder, &size, nullptr, nullptr) ||
        isFolder != 0 || size <= 0 || size > PBuffer::kMaxUnpackedSize)
        return nullptr;
    PBuffer data;
    if (data.Load(path) != 0 || data.Capacity() < 4)
        return nullptr;

    PBuffer unpacked;
    PBuffer* content = &data;
    if (MarkerAt(data, kContainerMarker))
    {
        data.SetCursor(4);
        if (unpacked.Unzip(data, true) != 0)
            return nullptr;
        content = &unpacked;
    }
    if (!MarkerAt(*content, kRecordMarker) && !MarkerAt(*content, kRecordMarkerReversed))
        return nullptr;
    content->SetCursor(content->Cursor() + 4);

    auto* track = new (std::nothrow) Track(kTrackInstrument, 0, nullptr, nullptr, false);
    if (track == nullptr)
        return nullptr;
    // A record that cannot be read gives no half-made track.
    if (track->UnflattenBinaryWithVSTPlugin(content, song) != 0)
    {
        delete track;
        return nullptr;
    }
    track->SetSong(song);
    // Applying the stored instrument again sets it up for this song. The
    // copy is a view of the slot's resources: it must not give back the
    // slot's SoundFont when it goes.
    Instrument copy;
    copy.CopyAllSettings(*track->GetInstrument());
    track->SetInstrument(&copy, track->MIDIChannel());
    copy.soundFontId = -1;
    return track;
}

Track* TrackTemplateDB::InstantiateTrackObjectReplaceMode(Record2* record, Song* song, Track* old,
                                                          PLocker* lock)
{
    // While another thread holds the reservation it may be tearing the
    // song down: nothing is read or replaced.
    if (song == nullptr || song->IsReservedToOtherThread() ||
        (lock != nullptr && lock->IsReservedToOtherThread()))
        return nullptr;
    Track* track = InstantiateTrackObject(record, song);
    if (track == nullptr)
        return nullptr;
    AutoLock guard(lock);
    if ((lock != nullptr && !guard.IsLocked()) || !song->Lock())
    {
        delete track;
        return nullptr;
    }
    song->ReplaceTrack(old, track);
    if (old != nullptr && old != track)
        delete old;
    song->Unlock();
    return track;
}

int TrackTemplateDB::FindTrack(const char* name, const char* group, Track** out, Song* song)
{
    Record2* record = FindRecordByNameAndGroup(name, group, nullptr);
    if (record == nullptr)
        return -1;
    Track* track = InstantiateTrackObject(record, song);
    if (track == nullptr)
        return -1;
    if (out != nullptr)
        *out = track;
    else
        delete track; // nobody would own it
    return 0;
}

int32_t TrackTemplateDB::AddTrack(Track* track, const char* name, const char* group)
{
    if (track == nullptr)
        return P_BAD_VALUE;
    const PString recordName(name != nullptr ? name : track->Name());
    const char* groupText = group != nullptr ? group : "";
    while (*groupText == '/')
        groupText++;

    // Flattened first: a track that cannot be stored changes nothing.
    auto buffer = std::unique_ptr<PBuffer>(new (std::nothrow) PBuffer());
    if (buffer == nullptr)
        return DB_NO_MEMORY;
    if (track->FlattenBinaryWithVSTPlugin(buffer.get()) != 0)
        return P_ERROR;

    Record2* record = FindRecordByNameAndGroup(recordName.String(), groupText, nullptr);
    if (record != nullptr)
    {
        DeleteRecordObject(record);
        record->object = buffer.release();
        record->flags |= kRecordChanged | kRecordHoldsBuffer;
        return WriteDatabase();
    }

    record = new (std::nothrow) Record2();
    if (record == nullptr)
        return DB_NO_MEMORY;
    record->tags = new (std::nothrow) TagList();
    record->name = recordName;
    record->phgrp = AddPhysicalOrVirtualGroup(groupText);
    record->flags = kRecordChanged | kRecordHoldsBuffer;
    record->object = buffer.release();
    // The database gives the record its own file below the folder, or
    // refuses a name or group that would lead out of it.
    const int32_t status = AddNewRecord(record, groupText, nullptr, false, true);
    if (status != 0 && !HoldsRecord(record))
    {
        DeleteRecordObject(record);
        delete record;
        return status;
    }
    const int32_t written = WriteDatabase();
    return status != 0 ? status : written;
}

void TrackTemplateDB::LoadCustomTracks(const char* folder)
{
    if (folder == nullptr || folder[0] == '\0')
        return;
    PFile file(folder, PFile::kReadOnly);
    m_customTracksFolder = file.Path();
    // Records know their folder without a trailing '/': with one, saving
    // would find none of them.
    while (m_customTracksFolder.Length() > 1 && m_customTracksFolder.LastChar() == '/')
        m_customTracksFolder -= 1;
    SetDefaultBasePathForNewRecords(m_customTracksFolder.String(), false);
    ScanDBFiles(m_customTracksFolder.String(), "*.taTRAK", kFlags);
}

void TrackTemplateDB::SaveAndRemoveCustomTracks()
{
    if (m_customTracksFolder.Length() == 0)
        return;
    TList<Record2*> records;
    CollectRecordsWithBasePath(&records, m_customTracksFolder.String());
    WriteRecordsAndDeleteFromDB(&records);
}
