// Version-history index files: the input becomes the "index" of a song's
// history folder, with data files for a few IDs. Loading, the queries, the
// moves and the removals must end and stay inside what was loaded, and what
// loaded must save and load again with the same versions.
#include "FuzzSupport.h"
#include "HistoryHandler.h"
#include "PBuffer.h"

#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>

namespace
{

// tm_year counts from 1900 and tm_mon from 0, so 11 is December. The pinned time keeps a run from
// depending on when it happens.
void FixedClock(struct tm* out)
{
    out->tm_year = 126;
    out->tm_mon = 11;
    out->tm_mday = 16;
    out->tm_hour = 12;
}

// Runs after loading and again after the edits, so its checks must hold for every state reached,
// an empty history included: with no versions, the loop and the last check are both skipped.
void Walk(HistoryHandler& history)
{
    const int count = history.CountVersions();
    for (int i = 0; i < count; i++)
    {
        char* explanation = nullptr;
        int id = 0, origin = 0;
        fuzz::Require(history.VersionAt(i, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                        &explanation, &id, &origin) == 0,
                      "a loaded version is not reachable");
        fuzz::Require(std::strlen(explanation) <= HistoryHandler::kExplanationLimit,
                      "an explanation runs past its field");
        fuzz::Require(id >= 1 && id <= history.LatestID(), "an ID at or above the next ID");
        history.FindPreviousID(id);
        history.FindNextID(id);
        history.IsAncestor(id, origin);
        // The check above keeps IDs at 1 or more, so -1 names no version here and the query has to
        // cope with an unknown ID.
        history.IsAncestor(-1, id);
        history.FlagsForID(id);
    }
    if (count > 0)
        fuzz::Require(history.IndexFromID(history.CurrentID()) > 0,
                      "the current ID names no version");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string folder = fuzz::FreshFolder("history");
    const std::string song = folder + "/song.taCOMP";
    const std::string history = song + ".history";
    mkdir(history.c_str(), 0755);
    if (!fuzz::WriteFile(history + "/index", data, size))
        return 0;
    // The two bytes are the letter and its terminating zero. An index may also name IDs above 3,
    // which get no data file here.
    for (int id = 1; id <= 3; id++)
        fuzz::WriteFile(history + "/" + std::to_string(id), "v", 2);

    HistoryHandler handler;
    handler.SetClock(FixedClock);
    handler.LoadHistory(song.c_str(), false);
    Walk(handler);
    const int loaded = handler.CountVersions();
    // Saved before any edit, so the second handler reads back just what was loaded; its scope
    // closes before the edits start.
    handler.SaveIndexFile();
    {
        HistoryHandler again;
        again.LoadHistory(song.c_str(), false);
        fuzz::Require(again.CountVersions() == loaded, "a saved index loads other versions");
    }

    handler.Undo();
    handler.Redo();
    handler.Undo();
    if (loaded > 0)
    {
        int id = 0;
        // Takes the middle version, for example index 2 of 5 or index 0 of 1, so the index stays
        // in range. The edits below work around its ID, with versions on both sides when three or
        // more were loaded.
        handler.VersionAt(loaded / 2, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                          nullptr, &id, nullptr);
        handler.Jump(id);
        handler.RemoveAllChangesBefore(id, 0);
        Walk(handler);
        PBuffer change;
        change += "change";
        handler.Do("*change", change, true);
        handler.MakeBranch(id, "branch", change, false);
        handler.RemoveAllChangesAfter(id, 0);
        handler.Remove(id);
        Walk(handler);
    }
    handler.SaveEverything(false);
    return 0;
}
