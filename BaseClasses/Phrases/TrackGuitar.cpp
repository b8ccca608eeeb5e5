// Track: guitar conversion. Every note of the track becomes a start and a
// release node in one time-ordered list; the list is cleaned so that no pitch
// starts twice before its release, notes are shortened where more would sound
// than the guitar has strings, and the fingering search picks a string and a
// fret per note, which go back into the notes.
#include "TrackGuitar.h"

#include "Track.h"

#include <algorithm>
#include <climits>

namespace
{

// Rendered notes at or above this (and unrendered ones, whose negative marks
// read as large unsigned values) are not played on the guitar.
constexpr uint16_t kFirstUnfingeredNote = 121;

const char* const kShortenedMessage =
    "Some notes were shortened because the\npolyphony was bigger than the number of strings";

// Time ascending; at equal time releases before starts, so that a note ending
// where the next of the same pitch starts frees the pitch first; then pitch.
bool NodeBefore(const guitar_decision_tree_node& a, const guitar_decision_tree_node& b)
{
    if (a.cached_position != b.cached_position)
        return a.cached_position < b.cached_position;
    if (a.is_release != b.is_release)
        return a.is_release > b.is_release;
    return a.pitch < b.pitch;
}

void SortNodes(TArray<guitar_decision_tree_node>& nodes)
{
    std::stable_sort(nodes.begin(), nodes.end(), NodeBefore);
}

int32_t ClampTick(int64_t tick)
{
    return static_cast<int32_t>(std::clamp<int64_t>(tick, INT32_MIN, INT32_MAX));
}

// Drops a start whose pitch already sounds and a release whose pitch does not,
// so that every remaining start has its release and no pitch overlaps itself.
void RemoveUnpairedNodes(TArray<guitar_decision_tree_node>& nodes)
{
    bool sounding[128] = {};
    int i = 0;
    while (i < nodes.CountItems())
    {
        guitar_decision_tree_node& node = nodes.ItemAt(i);
        bool& flag = sounding[node.pitch & 0x7F];
        if (node.is_release == 0 ? flag : !flag)
        {
            nodes.RemoveItem(i);
            continue;
        }
        flag = node.is_release == 0;
        i++;
    }
}

// A start that finds every string taken moves the next release (of whatever
// pitch) to its own time and shortens that note to match. True when a note
// was shortened.
bool LimitPolyphony(TArray<guitar_decision_tree_node>& nodes, int stringCount)
{
    bool changed = false;
    int sounding = 0;
    const int count = nodes.CountItems();
    for (int i = 0; i < count; i++)
    {
        guitar_decision_tree_node& node = nodes.ItemAt(i);
        if (node.is_release != 0)
        {
            sounding--;
            continue;
        }
        if (sounding >= stringCount)
        {
            for (int j = i + 1; j < count; j++)
            {
                guitar_decision_tree_node& release = nodes.ItemAt(j);
                if (release.is_release == 0)
                    continue;
                if (release.pne != nullptr)
                    release.pne->length = ClampTick(static_cast<int64_t>(release.pne->length) +
                                                    node.cached_position - release.cached_position);
                release.cached_position = node.cached_position;
                changed = true;
                break;
            }
        }
        sounding++;
    }
    return changed;
}

} // namespace

int PrepareGuitarNodes(Track& track, bool editing, TArray<guitar_decision_tree_node>& nodes)
{
    nodes.MakeEmpty();
    int64_t noteCount = 0;
    for (int i = 0; i < track.phrases.CountItems(); i++)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase != nullptr)
            noteCount += (editing ? phrase->editingNotes : phrase->renderedNotes).CountEvents();
    }
    if (noteCount * 2 > INT_MAX ||
        !nodes.check_if_resizing_is_needed_and_resize(static_cast<int>(noteCount * 2)))
        return -1;

    for (int i = 0; i < track.phrases.CountItems(); i++)
    {
        PhraseInstance* phrase = track.phrases.ItemAt(i);
        if (phrase == nullptr)
            continue;
        PhraseNoteList& list = editing ? phrase->editingNotes : phrase->renderedNotes;
        for (PhraseNoteEvent& note : list.events)
        {
            if (static_cast<uint16_t>(note.renderedNote) >= kFirstUnfingeredNote ||
                (note.flags & kNoteFixedPitch) != 0)
                continue;
            const int64_t start = static_cast<int64_t>(phrase->Position()) + note.start;
            guitar_decision_tree_node* on = nodes.AddItemDirect();
            guitar_decision_tree_node* off = on != nullptr ? nodes.AddItemDirect() : nullptr;
            if (off == nullptr)
            {
                nodes.MakeEmpty();
                return -1;
            }
            on->pne = &note;
            on->pitch = note.renderedNote;
            on->is_release = 0;
            on->cached_position = ClampTick(start);
            off->pne = &note;
            off->pitch = note.renderedNote;
            off->is_release = 1;
            off->cached_position = ClampTick(start + note.length);
        }
    }

    SortNodes(nodes);
    RemoveUnpairedNodes(nodes);
    const bool shortened = LimitPolyphony(nodes, track.guitarSetup.string_count);
    if (shortened)
        SortNodes(nodes);
    return shortened ? 1 : 0;
}

PString Track::ConvertPhrasesToGuitar(bool editing)
{
    if (dirty)
    {
        if (editing)
        {
            RenderForEditing(0, kWholeTrackEnd, false);
        }
        else
        {
            RenderPhrasesV5();
            // The nested pass fingers the fresh rendering; the one below then
            // runs again on its result. A render that could not take the lock
            // leaves the track dirty and must not recurse.
            if (trackType == kTrackGuitar && !dirty)
                ConvertPhrasesToGuitar(false);
        }
    }

    TArray<guitar_decision_tree_node> nodes;
    const int prepared = PrepareGuitarNodes(*this, editing, nodes);
    if (prepared < 0)
        return GetGuitarErrorString(-1);

    for (guitar_decision_tree_node& node : nodes)
        node.chosen = guitar_note{-1, -1, -1, 0};
    InitGuitarFingeringData(guitarSetup);
    const guitar_error_t result = ProcessPhraseNotesV3(nodes);
    PString message = GetGuitarErrorString(result);
    if (prepared > 0 && result == 0)
        message = kShortenedMessage;

    for (guitar_decision_tree_node& node : nodes)
    {
        if (node.is_release == 0 && node.pne != nullptr)
            node.pne->guitarPosition = node.chosen;
    }
    return message;
}
