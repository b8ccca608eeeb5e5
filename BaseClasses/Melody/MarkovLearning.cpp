// Learning of the Markov melody model: collecting notes from a MIDI file, a
// phrase definition or a note list, choosing the scale, converting pitches to
// scale steps and folding short ornament and chord notes into groups.
#include "MarkovState.h"

#include "BasicChord.h"
#include "PMIDIFileInfo.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "TickSnapping.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace
{
// Pitch classes in an octave. The weights array has one entry for each, and an entry other than
// zero means that the class belongs to the scale.
constexpr int kClasses = 12;
// Major/minor, harmonic, melodic and church modes.
constexpr scale_kind kLearnScaleKinds = 15;
// A last note longer than this (with at least four notes) is trimmed.
constexpr int32_t kLongestLastNote = 2048;
// Tracks a learning mask can select (bits 0..30).
constexpr int kMaxMaskTracks = 31;

// Holds a 64-bit difference or sum of ticks to the 32-bit range instead of letting it wrap, so an
// extreme gap between two notes stays large and keeps its sign.
int32_t Clamp32(int64_t value)
{
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// File ticks at 256 per quarter, truncating; times beyond the 32-bit range
// are held to it (a length times 256 alone overflows 32 bits).
int32_t FileTicksTo256(int64_t ticks, int64_t division)
{
    // The product is formed in 128 bits, so no 64-bit tick count can overflow it before the
    // division. With 480 ticks per quarter, 720 file ticks become 720 * 256 / 480 = 384.
    const __int128 scaled = static_cast<__int128>(ticks) * 256 / division;
    return static_cast<int32_t>(std::clamp<__int128>(scaled, INT32_MIN, INT32_MAX));
}

// Maps a pitch to 0..11. The remainder in C++ takes the sign of the dividend, so negative values
// need the correction: -1 gives 11, not -1, and can index the weights.
int PitchClass(int pitch)
{
    const int c = pitch % kClasses;
    return c < 0 ? c + kClasses : c;
}

// Turns the collected MIDI pitches into the learnt model. Learning that
// leaves no notes leaves no scale steps to interpret either: report it, so
// that callers and generation see an empty model.
void LearnCollectedNotes(MarkovState& model)
{
    // Both steps need notes, and their order matters: Preprocess picks the main note of a group by
    // the scale steps that the analysis has just written.
    if (!model.notes.IsEmpty())
    {
        model.AnalyzeAndConvertMarkovArray();
        model.Preprocess();
    }
    // Tested again after learning, because dropping notes outside the scale or trimming the end
    // can empty a list that had notes before.
    if (model.notes.IsEmpty())
        model.source_status = -1;
}
} // namespace

MarkovState::MarkovState(TArray<MarkovNote>& learnt) : MarkovState()
{
    // Reset clears the run state and leaves the notes alone, so the list can be taken over before
    // it. The default constructor has already run by delegation.
    notes = learnt;
    Reset();
    LearnCollectedNotes(*this);
}

MarkovState::MarkovState(const char* path, int track_mask) : MarkovState()
{
    SetTo(path, track_mask);
}

// Learns from a phrase by rendering it first, so the model sees the pitches that sound and not the
// written note values. Any earlier notes are discarded even when def is null; that case ends with
// an empty model and a status of -1.
void MarkovState::SetTo(PhraseDef* def)
{
    Reset();
    notes = TArray<MarkovNote>();
    source_tracks = -1;
    source_status = 0;
    if (def == nullptr)
    {
        source_name = PString("Phrase");
        source_status = -1;
        return;
    }
    source_name = PString(def->name.String());

    // The rendering works on a local instance with a placeholder chord and a major scale on root
    // 0. It covers the phrase from 0 to its length.
    PhraseInstance instance(def);
    instance.renderedNotes = def->noteList;
    BasicChord chord("tmp");
    Scale major("Major", 0, nullptr);
    instance.RenderV2(0, def->length, &chord, &major, false, false, false);

    const PhraseNoteList& rendered = instance.renderedNotes;
    const int count = rendered.CountEvents();
    // Reserves for every event at once. Events skipped below leave the list shorter than this.
    notes.check_if_resizing_is_needed_and_resize(count);
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& event = rendered.EventAt(i);
        if (event.renderedNote < 0)
            continue;
        // The distance runs to the start of the following event, and for the last event to the end
        // of the phrase. It is a 64-bit value, so the subtraction below cannot overflow before
        // Clamp32 holds it.
        const int64_t next = i + 1 < count ? rendered.EventAt(i + 1).start : def->length;
        MarkovNote* n = notes.AddItemDirect(-1);
        // When no place can be had, learning goes on with the notes collected so far.
        if (n == nullptr)
            break;
        n->note = event.renderedNote;
        n->learnt_pitch = event.renderedNote;
        n->velocity = event.velocityLevel;
        n->length = event.length;
        n->start = event.start;
        n->distance = Clamp32(next - event.start);
    }
    LearnCollectedNotes(*this);
}

// Learns from the written note values of a list without rendering them. A null list counts as an
// empty one, so LearnCollectedNotes sets the status to -1.
void MarkovState::SetTo(PhraseNoteList* list, const char* name)
{
    Reset();
    notes = TArray<MarkovNote>();
    source_name = PString(name != nullptr ? name : "Phrase");
    source_tracks = -1;
    source_status = 0;
    const int count = list != nullptr ? list->CountEvents() : 0;
    notes.check_if_resizing_is_needed_and_resize(count);
    for (int i = 0; i < count; i++)
    {
        const PhraseNoteEvent& event = list->EventAt(i);
        if (event.noteValue < 0)
            continue;
        const int64_t next = i + 1 < count ? list->EventAt(i + 1).start : list->phraseLength;
        MarkovNote* n = notes.AddItemDirect(-1);
        if (n == nullptr)
            break;
        // learnt_pitch is not filled here; the analysis copies it from note before converting note
        // to a scale step.
        n->note = event.noteValue;
        n->velocity = event.velocityLevel;
        n->length = event.length;
        n->distance = Clamp32(next - event.start);
    }
    LearnCollectedNotes(*this);
}

// Chooses the scale from the notes, drops or moves the notes outside it, and rewrites each note
// from a pitch to a scale step. It must run once per collected list: a second run would take the
// steps for pitches.
void MarkovState::AnalyzeAndConvertMarkovArray()
{
    // The pitch has to be saved first, since note is overwritten below. Grouping and the export to
    // a note list still need the original pitch.
    for (MarkovNote& n : notes)
        n.learnt_pitch = n.note;
    scale = TArray<int16_t>();

    int64_t weights[kClasses] = {};
    const auto countAllowed = [&weights]()
    {
        return static_cast<int>(
            std::count_if(weights, weights + kClasses, [](int64_t w) { return w != 0; }));
    };
    if (scale_option == 0)
    {
        // The chromatic choice allows all twelve classes, so no note is moved or dropped and a
        // step equals a semitone above the base note.
        std::fill(weights, weights + kClasses, 1000);
    }
    else
    {
        // Lengths of marked (negative) notes do not count.
        for (const MarkovNote& n : notes)
            weights[PitchClass(n.note)] += std::max<int32_t>(n.length, 0);
        // Fewer than seven classes cannot give a 7-degree scale, so option 1 also takes the
        // database path then. With exactly seven classes option 1 keeps them as they are.
        if (scale_option == 2 || countAllowed() < 7)
        {
            Scale best;
            if (scale_database != nullptr)
            {
                // The lookup takes long long values, which may be a different type from int64_t,
                // hence the copy.
                long long counts[kClasses];
                std::copy(weights, weights + kClasses, counts);
                scale_database->GetBestScaleForNoteList64(counts, &best, kLearnScaleKinds, nullptr);
            }
            // Without a database or a fitting record the notes' own classes
            // stay the scale.
            const int degrees = std::clamp<int>(best.noteCount, 0, Scale::kMaxNotes);
            if (degrees > 0)
            {
                std::fill(weights, weights + kClasses, 0);
                for (int d = 0; d < degrees; d++)
                    weights[PitchClass(best.baseNote + best.notes[d])] = 1000;
            }
        }
        else if (scale_option == 1)
        {
            // Removes the class with the shortest total length until seven are left. The
            // comparison is strict, so among equal totals the lowest class goes first.
            while (countAllowed() > 7)
            {
                int smallest = -1;
                for (int c = 0; c < kClasses; c++)
                {
                    if (weights[c] != 0 && (smallest < 0 || weights[c] < weights[smallest]))
                        smallest = c;
                }
                weights[smallest] = 0;
            }
        }
    }
    // Notes that all last no time still name their classes.
    if (countAllowed() == 0)
    {
        // Without this, notes whose lengths are all zero would leave no class allowed, and so no
        // scale to convert them with.
        for (const MarkovNote& n : notes)
            weights[PitchClass(n.note)] = 1;
    }

    const auto allowed = [&weights](int pitch) { return weights[PitchClass(pitch)] != 0; };
    if (drop_outside_notes != 0)
    {
        // Compacts in place: kept is the next free place and cannot pass i, so no unread note is
        // overwritten. The order of the notes stays the same.
        int kept = 0;
        const int count = notes.CountItems();
        for (int i = 0; i < count; i++)
        {
            if (!allowed(notes.ItemAt(i).note))
                continue;
            if (kept != i)
                notes.ItemAt(kept) = std::move(notes.ItemAt(i));
            kept++;
        }
        notes.SetSize(kept);
    }
    else
    {
        for (MarkovNote& n : notes)
        {
            // Moves a note to a scale pitch and stores the difference in adjust. The neighbour
            // below is tried first, then the one above, then up to 11 semitones each way. In C
            // major 61 becomes 60 with adjust 1. If classes 0 and 4 alone were allowed, 62 would
            // lie two semitones from both 60 and 64; the tie goes up, giving 64 with adjust -2.
            const int pitch = n.note;
            if (allowed(pitch))
                continue;
            int moved = 0; // pitch 0 with adjustment 0 when nothing lies near
            if (allowed(pitch - 1))
                moved = pitch - 1;
            else if (allowed(pitch + 1))
                moved = pitch + 1;
            else
            {
                int lower = -1;
                for (int p = pitch - 1; p >= std::max(pitch - 11, 0); p--)
                {
                    if (allowed(p))
                    {
                        lower = p;
                        break;
                    }
                }
                int upper = -1;
                for (int p = pitch + 1; p <= std::min(pitch + 11, 127); p++)
                {
                    if (allowed(p))
                    {
                        upper = p;
                        break;
                    }
                }
                if (lower >= 0 && (upper < 0 || pitch - lower < upper - pitch))
                    moved = lower;
                else if (upper >= 0)
                    moved = upper;
                else
                {
                    n.note = 0;
                    n.adjust = 0;
                    continue;
                }
            }
            n.note = static_cast<int16_t>(moved);
            n.adjust = static_cast<int8_t>(pitch - moved);
        }
    }

    // Degrees are stored as semitones above the lowest allowed class, which need not be the tonic.
    // The classes 1, 2, 4, 6, 7, 9, 11 of D major give the degrees 0, 1, 3, 5, 6, 8, 10 and a base
    // note of 49.
    int first = -1;
    for (int c = 0; c < kClasses; c++)
    {
        if (weights[c] == 0)
            continue;
        if (first < 0)
            first = c;
        scale.AddItem(static_cast<int16_t>(c - first));
    }
    if (first < 0)
        return;
    // The base note lies in 48..59. It and the scale must both be set before the loop below,
    // because the step conversion reads them.
    base_note = static_cast<int16_t>(first + 48);
    for (MarkovNote& n : notes)
        n.note = static_cast<int16_t>(GetScaleNoteFromAbsoluteNote(n.note));
}

// Trims an overlong ending, then folds each run of notes closer than the threshold into one main
// note with sub-notes. It expects scale steps in note and pitches in learnt_pitch, as the analysis
// leaves them.
void MarkovState::Preprocess()
{
    const int T = grouping_threshold;
    if (notes.IsEmpty())
        return;
    MarkovNote& last = notes.ItemAt(notes.CountItems() - 1);
    // A last note that starts right at the end of its source has no distance; its length stands
    // in, so that it is not taken for an ornament.
    if (last.distance == 0)
        last.distance = last.length;
    if (notes.CountItems() >= 4 && last.length > kLongestLastNote)
    {
        notes.RemoveLast();
        // Notes this close to the removed one would have been grouped with it, so they go too.
        // This can empty the list.
        while (!notes.IsEmpty() && notes.ItemAt(notes.CountItems() - 1).distance < T)
            notes.RemoveLast();
        if (notes.IsEmpty())
            return;
    }

    // One pass: each group's other notes go into its sub-note list and the
    // kept notes move down over the places they leave.
    const int count = notes.CountItems();
    MarkovNote* a = notes.Items();
    int kept = 0;
    int r = 0;
    while (r < count)
    {
        if (a[r].distance >= T)
        {
            if (kept != r)
                a[kept] = std::move(a[r]);
            kept++;
            r++;
            continue;
        }
        // A group reaches up to and including the first note whose distance meets the threshold,
        // or the last note. With a threshold of 60, distances of 0, 0 and 256 form one group of
        // three notes.
        int end = r;
        while (end < count - 1 && a[end].distance < T)
            end++;
        // The highest note leads the group; among equal steps the earliest one does.
        int main = r;
        for (int k = r + 1; k <= end; k++)
        {
            if (a[k].note > a[main].note)
                main = k;
        }
        // Exactly as many places as sub-notes: a growth step per group would
        // cost more than the learning itself on chordal files.
        auto* sub = new (std::nothrow) TArray<MarkovNote>(end - r);
        // If the list cannot be had in full, the group keeps its main note and loses the others,
        // while the timing below is still summed over the whole group.
        if (sub != nullptr && sub->CountItems() != end - r)
        {
            delete sub;
            sub = nullptr;
        }
        int placed = 0;
        const int16_t mainPitch = a[main].learnt_pitch;
        const int8_t mainVelocity = a[main].velocity;
        int64_t offset = 0;
        int64_t mainOffset = 0;
        int32_t groupLength = 0;
        for (int k = r; k <= end; k++)
        {
            const int64_t distance = a[k].distance;
            if (k > r)
                groupLength = std::max(groupLength, a[k].length);
            if (k == main)
                mainOffset = offset;
            else if (sub != nullptr)
            {
                // In a sub-note the fields change meaning: note is the interval in semitones from
                // the main pitch, velocity a difference from the main velocity, and distance the
                // offset from the start of the group. A chord of 60, 64, 67 gives the main note 67
                // with sub-notes -7 and -3.
                MarkovNote& n = a[k];
                n.note = static_cast<int16_t>(n.learnt_pitch - mainPitch);
                n.velocity = static_cast<int8_t>(n.velocity - mainVelocity);
                n.distance = Clamp32(offset);
                sub->ItemAt(placed++) = std::move(n);
            }
            offset += distance;
        }
        MarkovNote grouped = std::move(a[main]);
        // The group takes the summed distance of its members, so the notes after it keep their
        // place in time.
        grouped.distance = Clamp32(offset);
        grouped.group_length = groupLength;
        grouped.main_offset = Clamp32(mainOffset);
        // The main note may have come with a sub-note list of its own, which it owns; it must be
        // freed before the pointer is replaced.
        delete grouped.sub_notes;
        grouped.sub_notes = sub;
        a[kept] = std::move(grouped);
        kept++;
        r = end + 1;
    }
    notes.SetSize(kept);

    // There is at least one note here. The last distance is stretched to cover the sounding length
    // of the note and its group, so the sequence does not end while they still sound.
    MarkovNote& tail = notes.ItemAt(kept - 1);
    if (tail.distance < tail.length)
        tail.distance = tail.length;
    if (tail.distance < tail.group_length)
        tail.distance = tail.group_length;
}

// Writes the learnt sequence back as plain events, using learnt_pitch and not the steps. The
// running time is the sum of the distances.
void MarkovState::ConvertOriginalNotesToNoteList(PhraseNoteList& list)
{
    list.MakeEmpty();
    int64_t t = 0;
    for (const MarkovNote& n : notes)
    {
        const int32_t at = Clamp32(t);
        list.AddEvent(PhraseNoteEvent(at, n.length, n.learnt_pitch, n.velocity));
        if (n.sub_notes != nullptr)
        {
            for (const MarkovNote& s : *n.sub_notes)
            {
                // Undoes the folding: the offset is added to the start of the group and the
                // velocity difference to the main velocity. The sub-note's learnt_pitch is still
                // an absolute pitch.
                list.AddEvent(PhraseNoteEvent(Clamp32(t + s.distance), s.length, s.learnt_pitch,
                                              static_cast<signed char>(s.velocity + n.velocity)));
            }
        }
        t += n.distance;
    }
    // A sub-note can start later than the next main note is written, so the order is restored at
    // the end.
    list.SortEvents();
    list.phraseLength = SnapCeil(Clamp32(t), 256);
}

void MarkovState::SetTo(const char* path, int track_mask)
{
    Reset();
    // An empty mask selects the first track.
    if (track_mask == 0)
        track_mask = 1;
    source_name = PString(path != nullptr ? path : "");
    source_tracks = track_mask;
    // The status stays -1 until the file has been read, so the early return below reports a
    // failure.
    source_status = -1;

    PMIDIFileInfo info(path);
    if (!info.IsValid())
        return;
    info.PreAnalyze();
    notes = TArray<MarkovNote>();

    const int64_t division = info.division;
    int64_t total = 0;
    // Counts first, so that one reservation serves all selected tracks. The bound of 31 keeps the
    // shift below the sign bit of int.
    for (int i = 0; i < kMaxMaskTracks && i < info.CountTracks(); i++)
    {
        if ((track_mask & (1 << i)) != 0 && info.TrackAt(i) != nullptr)
            total += info.TrackAt(i)->notes.CountItems();
    }
    notes.check_if_resizing_is_needed_and_resize(
        static_cast<int>(std::min<int64_t>(total, INT32_MAX)));
    for (int i = 0; i < kMaxMaskTracks && i < info.CountTracks(); i++)
    {
        const PMIDITrackInfo* track = info.TrackAt(i);
        if ((track_mask & (1 << i)) == 0 || track == nullptr)
            continue;
        for (const PMIDINote& event : track->notes)
        {
            MarkovNote* n = notes.AddItemDirect(-1);
            if (n == nullptr)
                break;
            n->start = FileTicksTo256(event.time, division);
            n->length = FileTicksTo256(event.length, division);
            // A length that truncates to zero becomes one tick, so the note still adds weight to
            // its class when the scale is chosen.
            if (n->length == 0)
                n->length = 1;
            n->note = event.note;
            n->velocity = static_cast<int8_t>(event.velocity);
            n->track = static_cast<uint8_t>(i);
        }
    }
    // Must come before learning, which changes the status when no notes remain.
    source_status = 0;

    // Notes of equal start keep their file order (track, then event). One
    // track is already in order.
    const auto byStart = [](const MarkovNote& a, const MarkovNote& b) { return a.start < b.start; };
    // The distances below come from neighbours in the list, so the notes of all tracks must be in
    // time order first. The check spares the sort when they already are.
    if (!std::is_sorted(notes.begin(), notes.end(), byStart))
        std::stable_sort(notes.begin(), notes.end(), byStart);
    const int count = notes.CountItems();
    const int64_t fileEnd = FileTicksTo256(info.end_time, division);
    for (int i = 0; i < count; i++)
    {
        MarkovNote& n = notes.ItemAt(i);
        const int64_t next = i + 1 < count ? notes.ItemAt(i + 1).start : fileEnd;
        n.distance = Clamp32(next - n.start);
    }
    LearnCollectedNotes(*this);
}
