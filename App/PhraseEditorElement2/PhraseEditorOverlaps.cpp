// Overlapping notes: notes of one pitch that sound at the same time are
// gathered into groups, and every grouped note gets a lane (its index in
// the group, or its phrase's index outside mode 2) and the lane count in
// the overlap byte of its slot. The work runs only when the slot is dirty.
//
// Group merges re-point and append the absorbed group's own members and
// free it once, whatever lists the element shows: the Melody Editor's
// phrase list included.
#include "PhraseEditorElement2.h"
#include "PhraseEditorNoteGroup.h"

#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <vector>

namespace
{

// The byte holds the lane count in 4 bits: larger groups show 15 lanes and
// their later notes share the last lane.
constexpr int kMaxLaneCount = 15;
constexpr int kMaxLane = 14;

// Starts are summed in 64 bits and can leave the range of the 32-bit array; they stick at its ends
// instead of wrapping round.
int32_t SaturatedStart(int64_t ticks)
{
    return int32_t(std::clamp<int64_t>(ticks, INT32_MIN, INT32_MAX));
}

// Takes a note once. A pair is met from both sides when both phrases are covered, so the same note
// can be offered repeatedly. The order of joining matters, since lanes are dealt out in it.
void AddToGroup(notegroup* group, PhraseNoteEvent* note, int32_t start)
{
    for (int i = 0; i < group->count; i++)
        if (group->notes[i] == note)
            return;
    // The note is dropped silently. The caller still points its noteGroup here, so a later merge
    // can find it, but without membership it gets no marker.
    if (group->count >= notegroup::kMaxMembers)
        return;
    group->notes[group->count] = note;
    group->starts[group->count] = start;
    group->count++;
}

// Spans are half open: 0 to 256 and 256 to 512 do not meet, since max(0, 256) is not below
// min(256, 512). A note of length 0 meets nothing.
bool SpansIntersect(int64_t a, int64_t aEnd, int64_t b, int64_t bEnd)
{
    return std::max(a, b) < std::min(aEnd, bEnd);
}

} // namespace

// The phrase list wins over the track list, and just the first entry of either counts. On null the
// overlap pass has no candidates in mode 2.
PhraseInstance* PhraseEditorElement2::FindSingleEditedPhrase()
{
    if (phrase_list.CountItems() > 0 && phrase_list.ItemAt(0) != nullptr)
        return phrase_list.ItemAt(0);
    if (track_list.CountItems() > 0 && track_list.ItemAt(0) != nullptr)
        return track_list.ItemAt(0)->PhraseAt(0);
    return nullptr;
}

void PhraseEditorElement2::RecalcOverlappingNotesList()
{
    const int slot = (edit_flags & PE_ARRANGEMENT_VIEW) ? 1 : 0;
    // Display mode 0 returns with the dirty flag still set, so the work is caught up once another
    // mode is chosen.
    if (overlap_display_mode == 0 || !overlap_dirty[slot])
        return;

    // The phrases the analysis covers, in list order.
    std::vector<PhraseInstance*> phrases;
    if (edit_mode == 2)
    {
        for (int i = 0; i < phrase_list.CountItems(); i++)
            if (PhraseInstance* phrase = phrase_list.ItemAt(i))
                phrases.push_back(phrase);
    }
    else
    {
        for (int t = 0; t < track_list.CountItems(); t++)
        {
            Track* track = track_list.ItemAt(t);
            for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
                if (PhraseInstance* phrase = track->PhraseAt(i))
                    phrases.push_back(phrase);
        }
    }
    // Old markers must go first: the analysis writes bytes just for notes in a group and does not
    // visit a note that has stopped overlapping.
    for (PhraseInstance* phrase : phrases)
        if (PhraseNoteList* list = GetNoteList(phrase))
            list->ResetOverlapping(slot == 1);

    // One list serves the whole run, because a phrase may extend or merge groups that an earlier
    // phrase began.
    TList<notegroup*> groups;
    for (PhraseInstance* phrase : phrases)
        RecalcOverlappingNotesList(&groups, phrase);
    AnalyzeNoteGroupsAndAssignOverlapInfo(&groups);

    overlap_dirty[slot] = false;
    // Absorbed groups have already left the list, so none is deleted twice. The lanes must be
    // written before this point.
    for (int i = 0; i < groups.CountItems(); i++)
        delete groups.ItemAt(i);
    // No note keeps a pointer to a freed group.
    for (PhraseInstance* phrase : phrases)
        if (TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr))
            for (PhraseNoteEvent& note : *events)
                note.noteGroup = nullptr;
}

// Grouping is transitive: if A overlaps B and B overlaps C, the three share a group even when A
// and C do not sound together. The noteGroup pointers carry the groups from one call to the next.
void PhraseEditorElement2::RecalcOverlappingNotesList(TList<notegroup*>* groups,
                                                       PhraseInstance* phrase)
{
    if (groups == nullptr || phrase == nullptr)
        return;
    TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr);
    if (events == nullptr)
        return;

    const int64_t position = phrase->Position();
    std::vector<PhraseInstance*> candidates;
    // In mode 2 the sole candidate may be the phrase itself, so notes of one phrase can group with
    // each other. In other modes the phrase is left out and overlaps count between phrases.
    if (edit_mode == 2)
    {
        if (PhraseInstance* single = FindSingleEditedPhrase())
            candidates.push_back(single);
    }
    else
    {
        const int64_t end = position + phrase->Length();
        for (int t = 0; t < track_list.CountItems(); t++)
        {
            Track* track = track_list.ItemAt(t);
            for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
            {
                PhraseInstance* other = track->PhraseAt(i);
                if (other == nullptr)
                    continue;
                const int64_t otherPosition = other->Position();
                // The break relies on phrases lying in position order within a track. For a phrase
                // from 1024 to 1536, one starting at 1536 ends the walk and one ending at 1024 is
                // passed over.
                if (otherPosition >= end)
                    break;
                if (other == phrase || otherPosition + other->Length() <= position)
                    continue;
                candidates.push_back(other);
            }
        }
    }

    for (PhraseNoteEvent& n : *events)
    {
        if (n.renderedNote < 0)
            continue;
        // Outside mode 2 lanes are keyed by owner, so both notes of a pair need it set before the
        // analysis.
        n.owner = phrase;
        const int64_t e = position + n.start;
        const int64_t eEnd = e + n.length;
        for (PhraseInstance* other : candidates)
        {
            TArray<PhraseNoteEvent>* otherEvents = GetEvents(other, nullptr);
            if (otherEvents == nullptr)
                continue;
            const int64_t otherPosition = other->Position();
            for (PhraseNoteEvent& m : *otherEvents)
            {
                if (&m == &n || m.renderedNote < 0 || m.renderedNote != n.renderedNote)
                    continue;
                const int64_t v = otherPosition + m.start;
                if (!SpansIntersect(e, eEnd, v, v + m.length))
                    continue;
                auto* g = static_cast<notegroup*>(n.noteGroup);
                auto* h = static_cast<notegroup*>(m.noteGroup);
                if (g != nullptr)
                {
                    // This can free h, which must not be used afterwards; m takes its new group
                    // from n below.
                    if (h != nullptr && h != g)
                        ReplaceGroupInAllPhrases(h, g, groups);
                    AddToGroup(g, &m, SaturatedStart(v));
                }
                else if (h != nullptr)
                {
                    AddToGroup(h, &n, SaturatedStart(e));
                    AddToGroup(h, &m, SaturatedStart(v));
                    n.noteGroup = h;
                }
                else
                {
                    auto* group = new notegroup;
                    AddToGroup(group, &n, SaturatedStart(e));
                    AddToGroup(group, &m, SaturatedStart(v));
                    groups->AddItem(group);
                    n.noteGroup = group;
                }
                m.noteGroup = n.noteGroup;
                m.owner = other;
            }
        }
    }
}

void PhraseEditorElement2::AnalyzeNoteGroupsAndAssignOverlapInfo(TList<notegroup*>* groups)
{
    if (groups == nullptr)
        return;
    const bool tablatureSlot = (edit_flags & PE_ARRANGEMENT_VIEW) != 0;
    for (int g = 0; g < groups->CountItems(); g++)
    {
        notegroup* group = groups->ItemAt(g);
        if (group == nullptr || group->count < 2 || group->notes[0]->owner == nullptr ||
            group->notes[1]->owner == nullptr)
            continue;
        int lanes[32] = {};
        int laneCount = 0;
        if (edit_mode == 2)
        {
            for (int i = 0; i < group->count; i++)
                lanes[i] = i;
            laneCount = group->count;
        }
        else
        {
            // Lanes belong to phrases, in the order their notes joined.
            void* owners[32] = {};
            for (int i = 0; i < group->count; i++)
            {
                void* owner = group->notes[i]->owner;
                int lane = 0;
                // Finds the owner's lane or opens a new one: notes of phrases A, B, A get lanes 0,
                // 1, 0 and a lane count of 2.
                while (lane < laneCount && owners[lane] != owner)
                    lane++;
                if (lane == laneCount)
                    owners[laneCount++] = owner;
                lanes[i] = lane;
            }
        }
        const int count = std::min(laneCount, kMaxLaneCount);
        for (int i = 0; i < group->count; i++)
        {
            // The count fills the high four bits and the lane the low four: lane 1 of 3 gives
            // 0x31. With 20 lanes, lane 17 is cut to 14 and the count to 15, giving 0xFE.
            const uint8_t marker = uint8_t((count << 4) | std::min(lanes[i], kMaxLane));
            if (tablatureSlot)
                group->notes[i]->tabOverlapMarker = marker;
            else
                group->notes[i]->overlapMarker = marker;
        }
    }
}

void PhraseEditorElement2::ReplaceGroupInAllPhrases(notegroup* from, notegroup* to,
                                                     TList<notegroup*>* groups)
{
    if (from == nullptr || to == nullptr || from == to)
        return;
    // The absorbed group's members join the surviving group.
    for (int i = 0; i < from->count; i++)
    {
        // The pointer moves even when the surviving group is full and AddToGroup refuses the note,
        // so no member is left pointing at the freed group.
        from->notes[i]->noteGroup = to;
        AddToGroup(to, from->notes[i], from->starts[i]);
    }
    // Notes that point at the group without being members (it was full).
    auto repoint = [from, to, this](PhraseInstance* phrase)
    {
        if (TArray<PhraseNoteEvent>* events = GetEvents(phrase, nullptr))
            for (PhraseNoteEvent& note : *events)
                if (note.noteGroup == from)
                    note.noteGroup = to;
    };
    for (int t = 0; t < track_list.CountItems(); t++)
    {
        Track* track = track_list.ItemAt(t);
        for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
            repoint(track->PhraseAt(i));
    }
    for (int i = 0; i < phrase_list.CountItems(); i++)
        repoint(phrase_list.ItemAt(i));
    if (groups != nullptr)
    {
        // Removal goes before the delete, so that the final clean-up cannot free the group again.
        const int index = groups->IndexOf(from);
        if (index >= 0)
        {
            groups->RemoveItem(index);
            delete from;
        }
    }
}
