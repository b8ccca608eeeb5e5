// Hit testing: the note, phrase or rhythm note under a point. Linear over the
// visible phrases; every rectangle is computed afresh.
#include "PhraseEditorElement2.h"

#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Finds the note or phrase under a point, walking the tracks when track_list has entries and
// phrase_list otherwise. Note rectangles come from NotePosition and phrase areas from the
// Phrase...Position functions, so a hit follows the layout in force at the call. FindPhraseNote
// wants the point in a note's box, while FindNearestPhrase tries a phrase's small control areas
// first, then its body, and settles overlaps by the closest note. FindRhythmNote looks only at the
// horizontal distance to note starts and falls back to an exact tick match, for which it must have
// stored the snapped tick first.
bool Inside(float x0, float y0, float x1, float y1, PPoint p)
{
    // Half-open on both axes: a box from 10 to 20 takes 10 but not 20, so where two notes abut at
    // 20 only the later one is hit.
    return x0 <= p.x && p.x < x1 && y0 <= p.y && p.y < y1;
}

// Dereferences phrase unchecked, so a null has to be ruled out first, as PointIsInsidePhraseNote
// does.
bool IsAudio(const PhraseInstance* phrase) { return (phrase->def.flags & kPDefAudioClip) != 0; }
} // namespace

namespace
{
// Track branch: strictly inside the view; list branch: edges included.
bool TrackPhraseVisible(const PhraseEditorElement2& e, PhraseInstance* p)
{
    // Held in long long so that adding the length cannot wrap at the 32-bit limit.
    const long long pos = p->Position();
    return pos < e.view_end && pos + p->Length() > e.view_start;
}

bool ListPhraseVisible(const PhraseEditorElement2& e, PhraseInstance* p)
{
    const long long pos = p->Position();
    // With view_start at 1024, a phrase from 0 to 1024 still counts here, whereas
    // TrackPhraseVisible drops it.
    return pos <= e.view_end && pos + p->Length() >= e.view_start;
}

int Lane(const PhraseEditorElement2& e, const PhraseNoteEvent& note)
{
    // The arrangement view keeps its own overlap marker, so the same note can lie in different
    // lanes in the two views.
    const uint8_t marker =
        (e.edit_flags & PE_ARRANGEMENT_VIEW) ? note.tabOverlapMarker : note.overlapMarker;
    // The lane is the low four bits, 0 to 15; a marker of 0x23 gives lane 3.
    return marker & 0x0F;
}
} // namespace

// Tests in two stages: a cheap row lookup, then the exact box from NotePosition. With tracks the
// first note hit wins; with a phrase list the highest lane within the first phrase hit wins. Each
// output pointer may be null, and none is written when the result is false.
bool PhraseEditorElement2::FindPhraseNote(PPoint point, PhraseInstance** phrase, int* index,
                                          bool* at_end)
{
    const float frameTop = Frame().top;
    const bool drum = (edit_flags & PE_DRUM_MAP) != 0;
    // The four coordinates are filled in even when the test fails. In the drum map the box grows
    // to the left by its own width, so 100 to 110 becomes 90 to 110. A note whose top lies above
    // the frame's top is not hit.
    auto hitRect = [&](PhraseInstance* p, PhraseNoteEvent* n, float& x0, float& y0, float& x1,
                       float& y1) {
        NotePosition(p, n, &x0, &y0, &x1, &y1);
        if (drum)
            x0 -= x1 - x0;
        return y0 >= frameTop && Inside(x0, y0, x1, y1, point);
    };
    // A note's box never leaves its row (lanes only narrow it), so the rows
    // the point lies in rule out most notes before their geometry is worked
    // out. The single-row layout puts every note in one band.
    const bool byRow = (edit_flags & PE_SINGLE_ROW) == 0;
    // Indexed by rendered note. It stays all false in the single-row layout, where mayHit does not
    // read it.
    bool rowMayHit[128] = {};
    if (byRow)
    {
        for (int n = 0; n < 128; ++n)
        {
            // The top of row n is the edge of row n + 1, since higher notes lie higher on the
            // screen.
            const float y0 = std::floor(RowEdge(n + 1));
            float y1 = y0 + std::floor(one_note_height);
            // Rows under one point high floor to zero height and could not contain any point; a
            // height of 0.6 is therefore treated as 1.
            if (y1 == y0)
                y1 = y0 + 1;
            rowMayHit[n] = y0 <= point.y && point.y < y1;
        }
    }
    auto mayHit = [&](const PhraseNoteEvent& n) {
        // The validity check comes before the array access because rowMayHit has only 128 entries.
        // Notes without a valid rendered note go on to the exact test instead of being ruled out.
        return !byRow || !n.HasValidRenderedNote() || rowMayHit[n.renderedNote];
    };
    auto report = [&](PhraseInstance* p, int i, float x0, float y0, float x1, float y1) {
        if (phrase != nullptr)
            *phrase = p;
        if (index != nullptr)
            *index = i;
        if (at_end != nullptr)
        {
            // The end zone is three quarters of the note's height, at least two units, but at most
            // half its width. With a unit of 1, a note 100 wide and 12 high has a zone of 9; one
            // only 10 wide gets 5, which leaves its front half outside the zone.
            const float zone =
                std::min((x1 - x0) * 0.5f, std::max((y1 - y0) * 0.75f, 2.0f * UIElement::Unit(1)));
            *at_end = !drum && point.x > x1 - zone;
        }
        return true;
    };

    if (!track_list.IsEmpty())
    {
        for (Track* track : track_list)
        {
            if (track == nullptr)
                continue;
            if ((edit_flags & PE_ARRANGEMENT_VIEW) && track->IsHiddenInEditor() != 0)
                continue;
            for (int k = 0; k < track->CountPhrases(); ++k)
            {
                PhraseInstance* p = track->PhraseAt(k);
                PhraseNoteList* list = GetNoteList(p);
                if (list == nullptr || !TrackPhraseVisible(*this, p))
                    continue;
                for (int i = 0; i < list->CountEvents(); ++i)
                {
                    float x0, y0, x1, y1;
                    // The row test runs first to spare the geometry call. Lanes are not compared
                    // here: the earliest track, phrase and event wins.
                    if (mayHit(list->EventAt(i)) && hitRect(p, &list->EventAt(i), x0, y0, x1, y1))
                        return report(p, i, x0, y0, x1, y1);
                }
            }
        }
        // Once there are tracks, phrase_list is not consulted, even if nothing was hit.
        return false;
    }
    for (PhraseInstance* p : phrase_list)
    {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr || !ListPhraseVisible(*this, p))
            continue;
        // Starting at -1 lets a note in lane 0 win, and the strict comparison below keeps the
        // earlier event when lanes are equal.
        int best = -1, bestLane = -1;
        float bx0 = 0, by0 = 0, bx1 = 0, by1 = 0;
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            PhraseNoteEvent& note = list->EventAt(i);
            // Notes carrying this flag cannot be hit in the list branch unless the editor asks for
            // them.
            if ((note.flags & 0x800) && !(edit_flags & PE_HIT_FLAGGED_NOTES))
                continue;
            float x0, y0, x1, y1;
            if (!mayHit(note) || !hitRect(p, &note, x0, y0, x1, y1))
                continue;
            const int lane = Lane(*this, note);
            if (lane > bestLane)
            {
                best = i, bestLane = lane;
                bx0 = x0, by0 = y0, bx1 = x1, by1 = y1;
            }
        }
        // Lanes compete only within one phrase; a hit in an earlier phrase ends the search before
        // later ones are looked at.
        if (best >= 0)
            return report(p, best, bx0, by0, bx1, by1);
    }
    return false;
}

// A hit on a control area returns at once, even if bodies of earlier phrases were already
// collected. Otherwise the phrases whose body holds the point become candidates: a single one is
// returned as it is, several are ranked by their nearest note.
bool PhraseEditorElement2::FindNearestPhrase(PPoint point, PhraseInstance** phrase, bool,
                                             PhraseInstance* excluded)
{
    TList<PhraseInstance*> candidates;
    auto found = [&](PhraseInstance* p) {
        if (phrase != nullptr)
            *phrase = p;
        return true;
    };

    if (!track_list.IsEmpty())
    {
        for (Track* track : track_list)
        {
            if (track == nullptr || track->IsHiddenInEditor() > 0)
                continue;
            Song* song = track->GetSong();
            // A track without a song is still searched; only a song in this mode takes its tracks
            // out.
            if (song != nullptr && song->CounterpointEnvelopeMode() > 0)
                continue;
            for (int k = 0; k < track->CountPhrases(); ++k)
            {
                PhraseInstance* p = track->PhraseAt(k);
                if (p == excluded || !TrackPhraseVisible(*this, p))
                    continue;
                if ((edit_flags & PE_PHRASE_HANDLES) && PhraseHandlePosition(p).Contains(point))
                    return found(p);
                if (PhraseMagnetPosition(p).Contains(point) ||
                    PhraseMutePosition(p).Contains(point) ||
                    PhraseLockPosition(p).Contains(point) ||
                    PhraseAutoGeneratePosition(p).Contains(point) ||
                    PhraseHistoryRectangle(p).Contains(point) ||
                    PhraseNameRectangle(p).Contains(point))
                    return found(p);
                // The resize handle counts only where resizing is on for all phrases, or for
                // selected ones and this one is selected. Otherwise the point is judged by the
                // phrase's body.
                const bool resizable =
                    (edit_flags & PE_PHRASE_RESIZE) &&
                    ((edit_flags & PE_RESIZE_ALL_PHRASES) ||
                     ((edit_flags & PE_RESIZE_SELECTED_PHRASES) && p->selected));
                if (resizable && PhraseResizeHandlePosition(p).Contains(point))
                    return found(p);
                if (PhrasePosition(p).Contains(point))
                    candidates.AddItem(p);
            }
        }
    }
    else
    {
        for (PhraseInstance* p : phrase_list)
        {
            if (p == nullptr || p == excluded || !ListPhraseVisible(*this, p))
                continue;
            // Here the handle counts whatever PE_PHRASE_HANDLES says, and the lock, auto-generate
            // and resize areas are not asked.
            if (PhraseHandlePosition(p).Contains(point) || PhraseMagnetPosition(p).Contains(point) ||
                PhraseMutePosition(p).Contains(point) ||
                PhraseHistoryRectangle(p).Contains(point) ||
                PhraseNameRectangle(p).Contains(point))
                return found(p);
            if (PhrasePosition(p).Contains(point))
                candidates.AddItem(p);
        }
    }

    if (candidates.IsEmpty())
        return false;
    // A lone candidate needs no score, so a phrase without notes can still be found this way.
    if (candidates.CountItems() == 1)
        return found(candidates.FirstItem());

    const float frameTop = Frame().top;
    float bestScore = 100000.0f;
    PhraseInstance* best = nullptr;
    for (PhraseInstance* p : candidates)
    {
        bool scored = false;
        float score = 0.0f;
        if (IsAudio(p))
        {
            // An audio clip is scored by its left edge alone, as it is not searched for notes.
            score = std::fabs(PhrasePosition(p).left - point.x);
            scored = true;
        }
        else if (PhraseNoteList* list = GetNoteList(p))
        {
            for (int i = 0; i < list->CountEvents(); ++i)
            {
                PhraseNoteEvent& note = list->EventAt(i);
                float x0, y0, x1, y1;
                NotePosition(p, &note, &x0, &y0, &x1, &y1);
                if (y1 < frameTop)
                    continue;
                float s;
                // Beside a note the score is the horizontal gap plus the vertical distance to its
                // top; above or below it, the vertical distance alone. On a note it is the negated
                // lane, so a note in lane 2 scores -2 and beats a neighbour 5 points away.
                if (point.x < x0)
                    s = std::fabs(x0 - point.x) + std::fabs(y0 - point.y);
                else if (point.x >= x1)
                    s = std::fabs(x1 - point.x) + std::fabs(y0 - point.y);
                else if (y0 <= point.y && point.y < y1)
                    s = -float(Lane(*this, note));
                else
                    s = std::fabs(y0 - point.y);
                if (!scored || s < score)
                    score = s;
                scored = true;
            }
        }
        // Equal scores keep the earlier candidate. A candidate with no scored note cannot win, so
        // overlapping empty phrases give false.
        if (scored && score < bestScore)
        {
            bestScore = score;
            best = p;
        }
    }
    return best != nullptr && found(best);
}

// Checks one given phrase, without asking whether it is in view. A note cut by the frame's top
// still counts, because its bottom edge is compared.
bool PhraseEditorElement2::PointIsInsidePhraseNote(PPoint point, PhraseInstance* phrase)
{
    if (phrase == nullptr || IsAudio(phrase))
        return false;
    PhraseNoteList* list = GetNoteList(phrase);
    if (list == nullptr)
        return false;
    const float frameTop = Frame().top;
    for (int i = 0; i < list->CountEvents(); ++i)
    {
        float x0, y0, x1, y1;
        NotePosition(phrase, &list->EventAt(i), &x0, &y0, &x1, &y1);
        if (y1 >= frameTop && Inside(x0, y0, x1, y1, point))
            return true;
    }
    return false;
}

bool PhraseEditorElement2::FindRhythmNote(PPoint point, PhraseInstance** phrase, int* index,
                                          int* position)
{
    // Stored before any search, because FindRhythmNoteAtPosition reads its target from here. The
    // caller gets the snapped tick even when no note is found.
    if (position != nullptr)
    {
        *position = GetPositionForX(point.x, GetSnap(), false, nullptr);
    }
    if (track_list.IsEmpty() && phrase_list.IsEmpty())
        return FindRhythmNoteAtPosition(phrase, index, position);

    const float frameTop = Frame().top;
    const bool tracks = !track_list.IsEmpty();
    int bestDistance = 10000000;
    PhraseInstance* bestPhrase = nullptr;
    int bestIndex = -1;
    auto scan = [&](PhraseInstance* p) {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr)
            return;
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            float x0, y0, x1, y1;
            NotePosition(p, &list->EventAt(i), &x0, &y0, &x1, &y1);
            // Only the note's top is held against the frame; the point's own height plays no part
            // in the match.
            if (y0 < frameTop)
                continue;
            // A quarter of the note's height, rounded down: a note 18 high is caught within 4
            // points either side of its start.
            const float tolerance = std::floor((y1 - y0) * 0.25f);
            const bool near = x0 - tolerance <= point.x &&
                              (tracks ? point.x <= x0 + tolerance : point.x < x0 + tolerance);
            if (!near)
                continue;
            const float distance = std::fabs(point.x - x0);
            // Compared with the truncated best: after a note at 2.7 is stored as 2, one at 2.3
            // does not replace it, but one at 1.9 does.
            if (distance < float(bestDistance))
            {
                bestDistance = int(distance); // truncated, as stored
                bestPhrase = p;
                bestIndex = i;
            }
        }
    };
    if (tracks)
    {
        for (Track* track : track_list)
            if (track != nullptr)
                for (int k = 0; k < track->CountPhrases(); ++k)
                    if (TrackPhraseVisible(*this, track->PhraseAt(k)))
                        scan(track->PhraseAt(k));
    }
    else
    {
        for (PhraseInstance* p : phrase_list)
            if (p != nullptr && ListPhraseVisible(*this, p))
                scan(p);
    }
    if (bestPhrase != nullptr)
    {
        if (phrase != nullptr)
            *phrase = bestPhrase;
        if (index != nullptr)
            *index = bestIndex;
        return true;
    }
    return FindRhythmNoteAtPosition(phrase, index, position);
}

// The position is an absolute tick (the snapped tick FindRhythmNote hands
// over), so view_start is not added again.
bool PhraseEditorElement2::FindRhythmNoteAtPosition(PhraseInstance** phrase, int* index,
                                                    int* position)
{
    // All three pointers are required here, so a FindRhythmNote call that leaves one out gets no
    // fallback.
    if (phrase == nullptr || index == nullptr || position == nullptr)
        return false;
    const long long target = *position;
    auto scan = [&](PhraseInstance* p) {
        PhraseNoteList* list = GetNoteList(p);
        if (list == nullptr)
            return false;
        // Note starts are relative to their phrase: a phrase at 1024 with a note at 256 matches a
        // target of 1280. The first match wins.
        for (int i = 0; i < list->CountEvents(); ++i)
            if ((long long)p->Position() + list->EventAt(i).start == target)
            {
                *phrase = p;
                *index = i;
                return true;
            }
        return false;
    };
    if (!track_list.IsEmpty())
    {
        for (Track* track : track_list)
            if (track != nullptr)
                for (int k = 0; k < track->CountPhrases(); ++k)
                    if (TrackPhraseVisible(*this, track->PhraseAt(k)) && scan(track->PhraseAt(k)))
                        return true;
        return false;
    }
    for (PhraseInstance* p : phrase_list)
        if (p != nullptr && ListPhraseVisible(*this, p) && scan(p))
            return true;
    return false;
}
