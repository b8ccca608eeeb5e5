// Fitting phrases to their notes after an edit: shown phrases grow or cut
// their notes; phrases on tracks span their notes in whole beats while every
// note keeps its song position.
#include "PhraseEditorElement2.h"

#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"
#include "Track.h"

#include <algorithm>

namespace
{
// Outside input (notes of any start and length) never carries a length or
// position past int32: results are held within about four million beats.
constexpr long long kMaxTicks = 0x3FFFFFFF;

// The clamp comes before the narrowing, so sums must be formed in 64 bits by the caller for it to
// be of use.
int32_t Ticks(long long value) { return int32_t(std::clamp(value, -kMaxTicks, kMaxTicks)); }

// The phrase-list case over one list per phrase (working notes or the
// definition's notes); setLength writes a new length where it belongs.
template <class ListOf, class SetLength>
bool FitShownPhrases(PhraseEditorElement2& e, ListOf listOf, SetLength setLength)
{
    bool changed = false;
    // These hold the largest overhang found over all phrases, not a sum, so one growth at each end
    // covers every note.
    long long frontExcess = 0, endExcess = 0;
    for (PhraseInstance* p : e.phrase_list)
    {
        if (p == nullptr)
            continue;
        PhraseNoteList& list = listOf(p);
        const long long length = p->Length();
        // The index moves on only at the bottom of the loop: after a removal the next event has
        // slid into slot i and must be looked at too.
        for (int i = 0; i < list.CountEvents();)
        {
            PhraseNoteEvent& n = list.EventAt(i);
            if (n.start < 0)
            {
                changed = true;
                if (e.auto_extend_mode)
                    frontExcess = std::max(frontExcess, -(long long)n.start);
                else
                {
                    // What remains of the note after its part before zero is cut off. A start of
                    // -100 with length 240 becomes start 0 with length 140; with length 100 or
                    // less nothing remains and the note is removed.
                    const long long cut = (long long)n.length + n.start;
                    n.start = 0;
                    if (cut <= 0)
                    {
                        list.RemoveEvent(i);
                        continue;
                    }
                    n.length = int32_t(cut);
                }
            }
            // Tested after the front cut, so a note hanging over both ends is trimmed at both.
            // With phrase length 1024, a note at 900 of length 200 is cut to 124.
            if ((long long)n.start + n.length > length)
            {
                changed = true;
                if (n.start >= length)
                {
                    list.RemoveEvent(i);
                    continue;
                }
                if (e.auto_extend_mode)
                    endExcess = std::max(endExcess, (long long)n.start + n.length - length);
                else
                    n.length = int32_t(length - n.start);
            }
            ++i;
        }
    }
    if (!e.auto_extend_mode || e.phrase_list.IsEmpty())
        return changed;
    PhraseInstance* last = e.phrase_list.LastItem();
    // Lengthens the last phrase and the view's end by the same step, and returns the step so that
    // the front case can move the notes by it.
    auto grow = [&](long long excess) {
        const int g = Snap(Ticks(excess) + 255, 256);
        setLength(last, Ticks((long long)last->Length() + g));
        e.view_end = Ticks((long long)e.view_end + g);
        return g;
    };
    if (endExcess > 0)
        grow(endExcess);
    // Room at the front is made by growing at the end and then moving the notes right. The notes
    // of all listed phrases move by the same g, which keeps their spacing to one another.
    if (frontExcess > 0)
    {
        const int g = grow(frontExcess);
        for (PhraseInstance* p : e.phrase_list)
            if (p != nullptr)
            {
                PhraseNoteList& list = listOf(p);
                for (int i = 0; i < list.CountEvents(); ++i)
                    list.EventAt(i).start += g;
            }
    }
    if (changed)
        e.last_frame = PRect(0, 0, 0, 0);
    return changed;
}

// The track case for one phrase: locate in `located`, shift `shifted`.
bool FitTrackPhrase(PhraseInstance* p, PhraseNoteList* located, PhraseNoteList& shifted,
                    bool onDefinition)
{
    // An empty list has no extent to fit to, so the phrase keeps its length and position.
    if (located == nullptr || located->IsEmpty())
        return false;
    int first = -1, last = -1;
    located->LocateFirstAndLastNote(first, last);
    if (first < 0 || last < 0)
        return false;
    const int firstStart = located->EventAt(first).start;
    const long long lastEnd = located->EventAt(last).End();
    // The definition's length follows only when its own notes are being fitted; otherwise just the
    // instance changes.
    auto setLength = [&](int length) {
        p->SetLength(length);
        if (onDefinition)
            p->def.length = length;
    };
    bool changed = false;
    const long long length = p->Length();
    // Two separate thresholds keep a phrase with less than a beat of slack unchanged. Length 1024
    // with the last note ending at 1100 grows by 256 to 1280; ending at 700 it shrinks by 256 to
    // 768; ending at 800 it stays.
    if (length < lastEnd)
    {
        setLength(Ticks(length + SnapCeil(Ticks(lastEnd - length), 256)));
        changed = true;
    }
    else if (length - 256 >= lastEnd)
    {
        setLength(Ticks(length - SnapFloor(Ticks(length - lastEnd), 256)));
        changed = true;
    }
    // g is the shift in whole beats that brings the first note into the phrase's first beat. A
    // first start of -100 gives 256 and lands on 156; a start of 600 gives -512 and lands on 88.
    long long g = 0;
    if (firstStart < 0)
        g = SnapCeil(Ticks(-(long long)firstStart), 256);
    else if (firstStart >= 256)
        g = -(long long)SnapFloor(firstStart, 256);
    if (g != 0)
    {
        // Length and position move by opposite amounts and the starts by g, so position plus
        // start, the note's place in the song, stays the same, as does the phrase's end.
        setLength(Ticks(p->Length() + g));
        p->SetPosition(Ticks(p->Position() - g));
        auto shift = [g](PhraseNoteList& list) {
            for (int i = 0; i < list.CountEvents(); ++i)
                list.EventAt(i).start = Ticks(list.EventAt(i).start + g);
        };
        shift(shifted);
        // When both names refer to one list, a second shift would move its notes twice.
        if (located != &shifted)
            shift(*located);
        changed = true;
    }
    return changed;
}
} // namespace

bool PhraseEditorElement2::ExtendPhraseOrCutNotes()
{
    if (edit_flags & PE_NO_EXTEND_OR_CUT)
        return false;
    if (track_list.IsEmpty())
        return FitShownPhrases(
            *this, [](PhraseInstance* p) -> PhraseNoteList& { return p->editingNotes; },
            [](PhraseInstance* p, int length) { p->SetLength(length); });
    for (Track* track : track_list)
    {
        // A track that can't be locked is passed over and its phrases stay as they are.
        if (track == nullptr || !LockForEditing(track))
            continue;
        for (int k = 0; k < track->CountPhrases(); ++k)
        {
            PhraseInstance* p = track->PhraseAt(k);
            // The notes are measured in the list the edit mode shows, but the working notes are
            // shifted along even when that is a different list.
            FitTrackPhrase(p, GetNoteList(p), p->editingNotes, false);
        }
        UnlockForEditing(track);
    }
    return false;
}

bool PhraseEditorElement2::PhraseEditing_ExtendPhraseOrCutNotesOnDef()
{
    // The same fitting as ExtendPhraseOrCutNotes, applied to the definition's notes; the length is
    // therefore written to the instance and the definition together.
    if (track_list.IsEmpty())
        return FitShownPhrases(
            *this, [](PhraseInstance* p) -> PhraseNoteList& { return p->def.noteList; },
            [](PhraseInstance* p, int length) {
                p->SetLength(length);
                p->def.length = length;
            });
    bool changed = false;
    for (Track* track : track_list)
    {
        if (track == nullptr || !LockForEditing(track))
            continue;
        for (int k = 0; k < track->CountPhrases(); ++k)
        {
            PhraseInstance* p = track->PhraseAt(k);
            changed |= FitTrackPhrase(p, &p->def.noteList, p->def.noteList, true);
        }
        UnlockForEditing(track);
    }
    return changed;
}

void PhraseEditorElement2::PhraseEditor_SetPhraseLengthExternally(int length, bool cut_notes)
{
    PhraseInstance* p = phrase_list.FirstItem();
    if (p == nullptr)
        return;
    // The instance, its definition and the working note list each store a length, and all three
    // must agree before the notes are cut against it.
    p->SetLength(length);
    p->def.length = length;
    p->editingNotes.phraseLength = length;
    if (cut_notes)
    {
        const int saved = auto_extend_mode;
        // With extending switched off, FitShownPhrases trims the notes to the new length instead
        // of growing the phrase back around them. The user's setting is put back straight
        // afterwards.
        auto_extend_mode = 0;
        ExtendPhraseOrCutNotes();
        auto_extend_mode = saved;
    }
    // Comes after the cut, since removing notes can change the pitch range.
    CalculateHighestLowestNote();
    view_start = 0;
    view_end = length;
    last_frame = PRect(0, 0, 0, 0);
    Invalidate();
}

void PhraseEditorElement2::IncrementPianoRollLowestNote(int delta)
{
    // A negative zoom_lowest_note means that none has been set, so the step starts from
    // lowest_note instead.
    const long long base = zoom_lowest_note >= 0 ? zoom_lowest_note : lowest_note;
    long long next = base + delta;
    if (next < 0)
    {
        // Running past the bottom also clears the offset within the note area; landing exactly on
        // 0 leaves it alone.
        next = 0;
        note_area_offset = 0;
    }
    else if (next > 96)
        next = 96;
    // The limits 0 to 96 make the narrowing lossless. The row height is stored with the note, so
    // the two describe one zoom state.
    zoom_lowest_note = int16_t(next);
    zoom_note_height = one_note_height;
}
