/*
 * Turns MIDI files into entries of the phrase, rhythm and chord progression databases, for one
 * file or a whole folder tree. A file converter lets ReadSong build a temporary Song, takes what
 * it needs into a new object, names it and hands it to the database under a group. The folder
 * versions pass such a converter to ConvertTree, which walks the subfolders, extends the group by
 * their names and adds up the results. The databases are reached through global pointers; while
 * one is null, nothing is stored and nothing is counted.
 */
#include "MIDIBatchConversion.h"

#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "PFile.h"
#include "PMIDIFileInfo.h"
#include "PString.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmDB.h"
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

namespace
{

// Ends the recursion of ConvertTree even if folders form a cycle. The start folder has depth 0 and
// depth 64 is still read.
constexpr int kMaxFolderDepth = 64;
// Four quarter notes of 256 ticks, so bar limits count 4/4 bars whatever the file's time
// signature.
constexpr int kTicksPerBar = 1024;

PString GroupOrDefault(const char* group)
{
    return group != nullptr && *group ? PString(group) : PString("Converted");
}

// The file name after the last "/", up to its last ".".
PString BaseName(const char* path)
{
    const char* slash = strrchr(path, '/');
    const char* name = slash != nullptr ? slash + 1 : path;
    // Searches from the file name on, so a dot in a folder name is not taken for the extension:
    // "/a.b/song.v2.mid" gives "song.v2" and "/a.b/song" gives "song".
    const char* dot = strrchr(name, '.');
    return dot != nullptr ? PString(name, static_cast<int>(dot - name)) : PString(name);
}

// "_" and the number, or "_Track " and the number.
PString Suffix(const char* format, int number)
{
    char text[32];
    snprintf(text, sizeof text, format, number);
    return PString(text);
}

// Converts bars to ticks, with 0 for no limit: 8 bars give 8192. Beyond 2097151 bars the product
// would overflow 32 bits, so the result stays at INT_MAX.
int32_t BarLimit(int maxBars)
{
    if (maxBars <= 0)
        return 0;
    return maxBars > INT_MAX / kTicksPerBar ? INT_MAX : maxBars * kTicksPerBar;
}

// The file read and built into a song, or null when it is not a valid file.
// harmonic (when given) tells whether any note reached the chord detection.
std::unique_ptr<Song> ReadSong(const char* path, int relative, int trim, bool* harmonic = nullptr)
{
    if (path == nullptr)
        return nullptr;
    PMIDIFileInfo info(nullptr);
    info.SetTo(path);
    // What SetTo made of the file is judged by these two fields: without a positive tempo and
    // division it counts as unreadable.
    if (info.tempo <= 0 || info.division <= 0)
        return nullptr;
    if (harmonic != nullptr)
    {
        *harmonic = false;
        for (int i = 0; i < info.CountTracks(); ++i)
        {
            // Channel 9, counted from 0, is the General MIDI drum channel; its notes name drums,
            // not pitches, so they say nothing about harmony.
            const PMIDITrackInfo* group = info.TrackAt(i);
            *harmonic = *harmonic || (group->channel != 9 && group->notes.CountItems() > 0);
        }
    }
    return std::unique_ptr<Song>(info.CreateSong(relative, trim));
}

// Cuts the notes at the limit and keeps the lengths within it.
void LimitTo(PhraseDef* def, int32_t limit)
{
    if (limit <= 0)
        return;
    def->noteList.TruncateNotes(limit);
    def->noteList.RemoveNotesAfter(limit);
    def->length = std::min(def->length, limit);
    def->noteList.phraseLength = std::min(def->noteList.phraseLength, limit);
}

bool HasNotes(PhraseInstance* phrase)
{
    return phrase != nullptr && phrase->def.noteList.CountEvents() > 0;
}

bool Contains(const TArray<int>& ids, int id)
{
    for (int value : ids)
    {
        if (value == id)
            return true;
    }
    return false;
}

bool NameTaken(const TArray<PString>& names, const PString& name)
{
    for (const PString& taken : names)
    {
        if (taken == name)
            return true;
    }
    return false;
}

// Every subfolder (in name order) with group + "\" + its name, then every
// file with the group; the results summed.
int ConvertTree(const char* folder, const PString& group, int depth,
                const std::function<int(const char*, const char*)>& convertFile)
{
    if (folder == nullptr || depth > kMaxFolderDepth)
        return 0;
    PFile dir(folder, PFile::kReadOnly);
    int sum = 0;
    TObjectList<PString*> folders = dir.GetFolders(false);
    for (int i = 0; i < folders.CountItems(); ++i)
    {
        const PString sub = PString(folder) + "/" + *folders.ItemAt(i);
        const PString subGroup = group + "\\" + *folders.ItemAt(i);
        sum += ConvertTree(sub.String(), subGroup, depth + 1, convertFile);
    }
    // The pattern lets through files of every type; those that are not MIDI are left for
    // convertFile to turn down.
    TObjectList<PString*> files = dir.GetFiles(PString("*"), false);
    for (int i = 0; i < files.CountItems(); ++i)
    {
        const PString path = PString(folder) + "/" + *files.ItemAt(i);
        sum += convertFile(path.String(), group.String());
    }
    return sum;
}

} // namespace

// Adds one phrase for each track that has notes and returns how many the database accepted. A null
// trackIds takes all tracks; otherwise the list holds track IDs, not positions.
int ConvertMIDIFileToPhrase(const char* path, const char* group, int relative, int trim,
                            int maxBars, const TArray<int>* trackIds)
{
    std::unique_ptr<Song> song = ReadSong(path, relative, trim);
    if (!song)
        return 0;
    const PString base = BaseName(path);
    const PString target = GroupOrDefault(group);
    const int32_t limit = BarLimit(maxBars);
    TArray<PString> given;
    int added = 0;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        Track* track = song->TrackAt(i);
        if (trackIds != nullptr && !Contains(*trackIds, track->ID()))
            continue;
        PhraseInstance* phrase = track->PhraseAt(0);
        if (!HasNotes(phrase))
            continue;
        // The song and its phrases are destroyed on return, so the database gets an object of its
        // own, which can also be cut without touching the song.
        auto* def = new PhraseDef();
        def->SetTo(&phrase->def, true);
        LimitTo(def, limit);
        PString name = base;
        const char* shown = track->Name();
        if (shown != nullptr && *shown)
        {
            name += "_";
            name += PString(shown).RemoveInvalidFileSystemCharacters();
            // Compared after the invalid characters are removed, since two different track names
            // may become equal only then. In "song.mid", tracks 1 and 3 both named "Piano" become
            // "song_Piano" and "song_Piano_3".
            if (NameTaken(given, name))
                name += Suffix("_%d", i + 1);
            given.AddItem(name);
        }
        else
        {
            name += Suffix("_Track %d", i + 1);
        }
        def->name = name.String();
        if (phrase_database == nullptr)
        {
            delete def;
            continue;
        }
        // A result of 0 means the phrase was added; def is not used again after this call.
        if (phrase_database->AddPhrase(false, def, target.String(), false) == 0)
            ++added;
    }
    return added;
}

// Like the phrase conversion, but each track's notes are reduced to their rhythm first, and there
// is no choice of tracks.
int ConvertMIDIFileToRhythm(const char* path, const char* group, int trim, int maxBars)
{
    std::unique_ptr<Song> song = ReadSong(path, 0, trim);
    if (!song)
        return 0;
    const PString base = BaseName(path);
    const PString target = GroupOrDefault(group);
    const int32_t limit = BarLimit(maxBars);
    int added = 0;
    for (int i = 0; i < song->CountTracks(); ++i)
    {
        PhraseInstance* phrase = song->TrackAt(i)->PhraseAt(0);
        if (!HasNotes(phrase))
            continue;
        auto* def = new PhraseDef();
        def->SetTo(&phrase->def, true);
        PhraseNoteList rhythm;
        phrase->def.noteList.ExtractRhythm(&rhythm, 16, false, -1);
        def->noteList = rhythm;
        // Must follow the assignment above, which replaces the note list together with its
        // phraseLength; a cut made earlier would be lost.
        LimitTo(def, limit);
        PString name = base;
        // The number is the track's position, not a running count: if the first track has no
        // notes, the second still becomes "song_2".
        if (i > 0)
            name += Suffix("_%d", i + 1);
        def->name = name.String();
        if (rhythm_database == nullptr)
        {
            delete def;
            continue;
        }
        if (rhythm_database->AddPhrase(false, def, target.String(), false) == 0)
            ++added;
    }
    return added;
}

// Fills the caller's progression and stores nothing. Returns 1 when it holds chords, 0 when there
// are none or no progression was given, and -1 when the file can't be read.
int ConvertMIDIFileToProgression(const char* path, int keepLengths, int useFileName,
                                 ChordProgression* progression)
{
    bool harmonic = false;
    std::unique_ptr<Song> song = ReadSong(path, 0, 0, &harmonic);
    if (!song)
        return -1;
    // Without notes no chord was detected: the structure's only chord would
    // be the one its line inherits from the root.
    if (progression == nullptr || !harmonic)
        return 0;
    song->GetAllChords(*progression);
    if (progression->CountChords() == 0)
        return 0;
    if (!keepLengths)
        progression->ResetChordLengths();
    if (useFileName)
        progression->SetName(BaseName(path).String());
    else
        progression->SetName(progression->GetChordNameList(15, nullptr).String());
    return 1;
}

// Storing version of the function above. An unreadable file still gives -1, while a missing
// database gives 0 even if chords were found.
int ConvertMIDIFileToProgression(const char* path, const char* group, int keepLengths,
                                 int useFileName)
{
    auto* progression = new ChordProgression();
    const int result = ConvertMIDIFileToProgression(path, keepLengths, useFileName, progression);
    if (result > 0 && chord_progression_database != nullptr)
    {
        // The database owns the progression from here, also when it refuses it.
        chord_progression_database->AddProgression(progression, group);
        return result;
    }
    // Reached only when the database did not take the progression, so it is still owned here.
    delete progression;
    return result > 0 ? 0 : result;
}

int ConvertMIDIFolderToPhrase(const char* folder, const char* group, int relative, int trim,
                              int maxBars)
{
    // The lambda may capture by reference because ConvertTree makes all its calls before it
    // returns.
    return ConvertTree(
        folder, GroupOrDefault(group), 0,
        [&](const char* path, const char* g)
        { return ConvertMIDIFileToPhrase(path, g, relative, trim, maxBars, nullptr); });
}

int ConvertMIDIFolderToRhythm(const char* folder, const char* group, int trim, int maxBars)
{
    return ConvertTree(folder, GroupOrDefault(group), 0,
                       [&](const char* path, const char* g)
                       { return ConvertMIDIFileToRhythm(path, g, trim, maxBars); });
}

int ConvertMIDIFolderToProgression(const char* folder, const char* group, int keepLengths,
                                   int useFileName)
{
    return ConvertTree(folder, GroupOrDefault(group), 0,
                       [&](const char* path, const char* g)
                       {
                           const int r =
                               ConvertMIDIFileToProgression(path, g, keepLengths, useFileName);
                           // Unreadable files return -1, which must not lower the sum: three
                           // converted files beside two text files count as 3, not 1.
                           return r > 0 ? r : 0;
                       });
}
