// Section transforms and variations: how a section turns a copy of its
// motive into the section's notes, the inverse mapping of one edited note,
// the variation list, and the six variations.
#include "MelodyEditorSettings.h"

#include "TickSnapping.h"
#include "rnd_context.h"

#include <algorithm>
#include <cmath>

namespace
{
using Segment = MelodyEditorSettings::MelodySegment;
using Variation = MelodyEditorSettings::MelodyVariation;

constexpr int kMaxTransposeMoves = 4096;

// One group of notes with a common start, on a sorted list.
struct Event
{
    int start = 0;
    int duration = 0;  // to the next start, or to the list length
    bool live = false; // holds a note not marked with the removed pitch
};

TArray<Event> EventsOf(NoteList& list)
{
    list.Sort();
    TArray<Event> events;
    const int count = list.CountNotes();
    for (int i = 0; i < count;)
    {
        Event event;
        event.start = list.notes.ItemAt(i).position;
        int j = i;
        while (j < count && list.notes.ItemAt(j).position == event.start)
        {
            if (list.notes.ItemAt(j).note != BasicNote::kRemovedNote)
                event.live = true;
            j++;
        }
        const int64_t next = j < count ? list.notes.ItemAt(j).position : list.length;
        event.duration =
            static_cast<int>(std::clamp<int64_t>(next - event.start, INT32_MIN, INT32_MAX));
        events.AddItem(event);
        i = j;
    }
    return events;
}

// An index in 0..n-1: the integer draw can return its bound, held to the
// last entry.
int DrawIndex(rnd_context* ctx, int n)
{
    const int k = rnd_resolve(ctx)->GetRandomValueBetween(0, n);
    return k < 0 ? 0 : (k >= n ? n - 1 : k);
}

void CutToEnd(BasicNote& note, int end)
{
    note.length = end - note.position;
}

// Note length: legato to the next distinct start, capped at m when m > 0.
void ApplyNoteLength(NoteList& notes, int m)
{
    if (m != -1 && m <= 0)
        return;
    notes.Sort();
    const int count = notes.CountNotes();
    for (int i = 0; i < count; i++)
    {
        BasicNote& note = notes.notes.ItemAt(i);
        int j = i + 1;
        while (j < count && notes.notes.ItemAt(j).position == note.position)
            j++;
        const int next = j < count ? notes.notes.ItemAt(j).position : notes.length;
        note.length = next - note.position;
        if (m > 0 && note.length > m)
            note.length = m;
    }
}

void ApplyVelocity(NoteList& notes, const Segment& section)
{
    rnd_context ctx = section.velocity_seed;
    for (BasicNote& note : notes.notes)
        note.velocity =
            ctx.MutateValueBetween(section.velocity, section.velocity_randomness, 0.0f, 1.0f);
}

void ApplyCaesura(NoteList& notes, const Segment& section)
{
    const int o = section.caesura_start;
    const int t = section.caesura_end < 0 ? section.length : section.caesura_end;
    const bool rest = (section.caesura_kind & 1) != 0;
    const bool held = !rest && (section.caesura_kind & 2) != 0;
    if (rest || held)
    {
        for (BasicNote& note : notes.notes)
        {
            if (note.position >= o && note.position < t)
                note.length = -1;
            else if (note.position < o && rest && note.End() > o)
                CutToEnd(note, o);
            else if (note.position < o && held && note.End() >= o)
                CutToEnd(note, t);
        }
    }
    notes.RemoveInvalidNotes();
}

// Importance of a degree when simplifying: chord tones of the scale matter
// most.
float Importance(int pitch, int count)
{
    static const float kSeven[12] = {1.0f, 0.3f, 0.8f, 0.3f, 1.0f, 0.3f,
                                     0.6f, 0.1f, 0.3f, 0.3f, 0.1f, 0.0f};
    static const float kOther[12] = {1.0f, 0.1f, 0.3f, 0.1f, 0.8f, 0.3f,
                                     0.1f, 1.0f, 0.1f, 0.3f, 0.1f, 0.2f};
    // A stored count outside 1..12 would divide by zero or index past the
    // tables.
    const int held = std::clamp(count, 1, 12);
    int degree = pitch % held;
    if (degree < 0)
        degree += held;
    return count == 7 ? kSeven[degree] : kOther[degree];
}

float MeanImportance(const NoteList& notes, int start, int count)
{
    float sum = 0.0f;
    int n = 0;
    for (const BasicNote& note : notes.notes)
    {
        if (note.position == start)
        {
            sum += Importance(note.note, count);
            n++;
        }
    }
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}

float MeanPitch(const NoteList& notes, int start)
{
    float sum = 0.0f;
    int n = 0;
    for (const BasicNote& note : notes.notes)
    {
        if (note.position == start)
        {
            sum += static_cast<float>(note.note);
            n++;
        }
    }
    return n == 0 ? 0.0f : sum / static_cast<float>(n);
}
} // namespace

void MelodyEditorSettings::MelodySegment::ResetVariations()
{
    shift = 0;
    transpose = 0;
    mirror = 0;
    contour = 1.0f;
    variations.MakeEmpty();
}

void MelodyEditorSettings::MelodySegment::SortVariations()
{
    std::stable_sort(variations.begin(), variations.end(),
                     [](const Variation& a, const Variation& b) { return a.type < b.type; });
}

bool MelodyEditorSettings::MelodySegment::HasEnabledVariations() const
{
    for (const Variation& variation : variations)
    {
        if (variation.enabled != 0)
            return true;
    }
    return false;
}

void MelodyEditorSettings::MelodySegment::DisableAllVariations()
{
    for (Variation& variation : variations)
        variation.enabled = 0;
}

void MelodyEditorSettings::MelodySegment::ResetRandomSeedForVariations()
{
    for (Variation& variation : variations)
    {
        variation.seed.s0 = rnd64bit();
        variation.seed.s1 = rnd64bit();
    }
}

void MelodyEditorSettings::MelodySegment::CalculateTransformation(NoteList& notes,
                                                                  NoteList* previous, bool full,
                                                                  bool intoPrevious)
{
    variations_applied = full;
    if (full)
        ApplyVariations(notes, previous);

    const int listLength = notes.length;
    if (notes.CountNotes() == 0)
    {
        first_pitch = 0;
        lowest_pitch = -1;
        highest_pitch = -1;
    }
    else
    {
        for (BasicNote& note : notes.notes)
        {
            note.note += transpose;
            const int s = note.position + shift;
            if (s < 0)
            {
                if (s + note.length <= 0)
                    note.length = -1;
                else
                {
                    note.length = s + note.length;
                    note.position = 0;
                }
            }
            else
            {
                note.position = s;
                if (s > listLength)
                    note.length = -1;
            }
        }
        const int p = notes.notes.ItemAt(0).note;
        for (BasicNote& note : notes.notes)
        {
            const float moved = static_cast<float>(note.note - p) * contour + 0.5f;
            note.note = static_cast<int>(std::floor(moved)) + p;
        }
        first_pitch = p;
        if ((mirror & 1) != 0)
        {
            for (BasicNote& note : notes.notes)
                note.position = listLength - note.position - note.length;
            notes.Sort();
        }
        // The range is kept whatever the flag: the inverse mapping reads it.
        const int hi = notes.HighestNote();
        const int lo = notes.LowestNote();
        if ((mirror & 2) != 0)
        {
            for (BasicNote& note : notes.notes)
            {
                note.note = hi + lo - note.note;
                note.semitone = -note.semitone;
                note.octave = -note.octave;
            }
        }
        highest_pitch = hi;
        lowest_pitch = lo;
    }

    if (intoPrevious)
    {
        ApplyVariationsForPreviousSectionAfterRendering(notes, previous);
        if (previous != nullptr)
        {
            ApplyNoteLength(*previous, note_length);
            ApplyVelocity(*previous, *this);
        }
    }
    if (full)
    {
        if (caesura_start >= 0)
            ApplyCaesura(notes, *this);
        ApplyNoteLength(notes, note_length);
        ApplyVelocity(notes, *this);
    }
}

void MelodyEditorSettings::MelodySegment::ApplyVariations(NoteList& notes, NoteList* /*unused*/)
{
    for (const Variation& variation : variations)
    {
        if (variation.enabled == 0)
            continue;
        rnd_context ctx = variation.seed;
        switch (variation.type)
        {
        case kRhythmDisplacement:
            DoRhythmDisplacement(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        case kTransposeNotes:
            DoTransposeNotes(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        case kSimplify:
            DoSimplify(notes, variation.param1, &ctx);
            break;
        case kSplitLongNotes:
            DoSplitLongNotes(notes, variation.param1, &ctx);
            break;
        case kConnectingNotes:
            DoConnectNotes(notes, variation.param1, variation.param2, variation.param3, &ctx);
            break;
        default:
            break;
        }
    }
}

void MelodyEditorSettings::MelodySegment::ApplyVariationsForPreviousSectionAfterRendering(
    NoteList& notes, NoteList* previous)
{
    if (notes.CountNotes() == 0 || previous == nullptr)
        return;
    const int target = notes.notes.ItemAt(0).note;
    for (const Variation& variation : variations)
    {
        if (variation.enabled != 0 && variation.type == kLeadInNotes)
            DoLeadInNotes(*previous, target, variation.param1, variation.param2, nullptr);
    }
}

void MelodyEditorSettings::MelodySegment::CalculateInverseTransformation(
    int start, int length_, int pitch, int octave, int offset, int& outStart, int& outLength,
    int& outPitch, int& outOctave, int& outOffset)
{
    if ((mirror & 2) != 0)
    {
        pitch = highest_pitch + lowest_pitch - pitch;
        offset = -offset;
        octave = -octave;
    }
    if ((mirror & 1) != 0)
        start = length - (start + length_);
    if (contour != 0.0f)
    {
        const int p = first_pitch == -1000 ? pitch : first_pitch;
        const float moved = static_cast<float>(pitch - p) * (1.0f / contour) + 0.5f;
        pitch = static_cast<int>(std::floor(moved)) + p;
    }
    start -= shift;
    if (start < 0)
    {
        if (start + length_ <= 0)
            length_ = -1;
        else
        {
            length_ = start + length_;
            start = 0;
        }
    }
    else if (start > length)
        length_ = -1;
    pitch -= transpose;
    outStart = start;
    outLength = length_;
    outPitch = pitch;
    outOctave = octave;
    outOffset = offset;
}

void MelodyEditorSettings::MelodySegment::DoLeadInNotes(NoteList& previous, int target, int count,
                                                        int noteLength, rnd_context* /*unused*/)
{
    if (previous.CountNotes() == 0)
        return;
    const int listLength = previous.length;
    // Counts and lengths come from stored records: keep the arithmetic wide.
    const int span = static_cast<int>(
        std::clamp<int64_t>(int64_t{count} * noteLength, -(int64_t{1} << 30), int64_t{1} << 30));
    const int cut = listLength - span;
    for (BasicNote& note : previous.notes)
    {
        if (note.position < listLength)
        {
            if (note.position >= cut)
                note.length = -1;
            else if (note.End() > listLength)
                note.length -= span;
            else if (note.End() > cut)
                CutToEnd(note, cut);
        }
        else
            note.position -= span;
    }
    previous.RemoveInvalidNotes();

    int last = -10000;
    for (const BasicNote& note : previous.notes)
    {
        if (note.End() == cut && note.note > last)
            last = note.note;
    }
    int pitches[2] = {0, 0};
    if (last > target)
        pitches[0] = target + 2, pitches[1] = target + 1;
    else if (last == target)
        pitches[0] = target + 2, pitches[1] = count == 2 ? target + 1 : target - 1;
    else
        pitches[0] = target - 2, pitches[1] = target - 1;
    for (int i = 0; i < count && (count == 1 || count == 2); i++)
    {
        BasicNote added;
        added.position = static_cast<int>(std::clamp<int64_t>(
            int64_t{listLength} - int64_t{count - i} * noteLength, INT32_MIN, INT32_MAX));
        added.length = noteLength;
        added.note = pitches[count == 1 ? 1 : i];
        added.velocity = 1.0f;
        previous.notes.AddItem(added);
    }
    previous.Sort();
}

void MelodyEditorSettings::MelodySegment::DoTransposeNotes(NoteList& notes, int count,
                                                           int direction, int steps,
                                                           rnd_context* context)
{
    const int n = notes.CountNotes();
    if (n == 0 || count <= 0)
        return;
    const int a = std::max(steps, 1);
    // Counts come from stored records: a damaged one must not stall rendering.
    const int moves = std::min(count, kMaxTransposeMoves);
    for (int i = 0; i < moves; i++)
    {
        BasicNote& note = notes.notes.ItemAt(DrawIndex(context, n));
        if (direction <= 0)
            note.note += a;
        else if (direction == 1)
            note.note -= a;
        else
            note.note += rnd_resolve(context)->GetRandomValueBetween(0, 2) == 1 ? -a : a;
    }
}

void MelodyEditorSettings::MelodySegment::DoRhythmDisplacement(NoteList& notes, int direction,
                                                               int mode, int shift_,
                                                               rnd_context* context)
{
    if (notes.CountNotes() == 0)
        return;
    const TArray<Event> all = EventsOf(notes);
    const bool left = direction == 0;
    const bool range = mode == 0;
    if (left && range)
    {
        TArray<Event> long_;
        for (const Event& event : all)
        {
            if (event.duration >= 256)
                long_.AddItem(event);
        }
        if (long_.IsEmpty())
            return;
        const Event event = long_.ItemAt(DrawIndex(context, long_.CountItems()));
        const int d = event.duration;
        const int a = shift_ > 0 ? shift_ : (d >= 1024 ? 512 : (d >= 512 ? 256 : 128));
        notes.RemoveTime(event.start + a, a, true);
        return;
    }
    const Event event = all.ItemAt(DrawIndex(context, all.CountItems()));
    const int s = event.start;
    const int d = event.duration;
    if (d <= 0)
        return;
    int a = shift_;
    if (a <= 0)
    {
        if (!left && range)
            a = d >= 256 ? 256 : (d >= 128 ? 128 : (d >= 64 ? 64 : (d >= 32 ? 32 : 0)));
        else
            a = d >= 512 ? 256 : (d >= 256 ? 128 : (d >= 128 ? 64 : (d >= 64 ? 32 : 0)));
        if (a == 0)
            return;
    }
    if (left)
        notes.MoveEventPosition(s + d, -a);
    else if (range)
        notes.InsertTime(s, a, false, false);
    else
        notes.MoveEventPosition(s, a);
}

void MelodyEditorSettings::MelodySegment::DoSimplify(NoteList& notes, int steps,
                                                     rnd_context* context)
{
    if (notes.CountNotes() == 0 || steps <= 0)
        return;
    for (int step = 0; step < steps; step++)
    {
        const TArray<Event> events = EventsOf(notes);
        if (notes.CountNotes() < 2 || events.CountItems() < 2)
            return;
        int64_t best = INT64_MAX;
        int reaching = 0;
        for (int j = 0; j + 1 < events.CountItems(); j++)
        {
            const int64_t sum = int64_t{events.ItemAt(j).duration} + events.ItemAt(j + 1).duration;
            if (sum < best)
                best = sum, reaching = 1;
            else if (sum == best)
                reaching++;
        }
        int r = DrawIndex(context, reaching);
        int j = 0;
        for (;; j++)
        {
            const int64_t sum = int64_t{events.ItemAt(j).duration} + events.ItemAt(j + 1).duration;
            if (sum == best && r-- == 0)
                break;
        }
        if (scale_note_count == 0)
            scale_note_count = 7;
        const Event a = events.ItemAt(j);
        const Event b = events.ItemAt(j + 1);
        const float avgA = MeanImportance(notes, a.start, scale_note_count);
        const float avgB = MeanImportance(notes, b.start, scale_note_count);
        if (avgA > avgB)
        {
            notes.RemoveTime(b.start, b.duration, false);
            notes.RemoveInvalidNotes();
            notes.InsertTime(b.start, b.duration, true, false);
        }
        else
        {
            notes.RemoveTime(a.start, a.duration, false);
            notes.RemoveInvalidNotes();
            notes.InsertTime(a.start + b.duration, a.duration, true, false);
        }
        notes.RemoveInvalidNotes();
    }
}

void MelodyEditorSettings::MelodySegment::DoSplitLongNotes(NoteList& notes, int count,
                                                           rnd_context* context)
{
    if (notes.CountNotes() == 0)
        return;
    for (int i = 0; i < count; i++)
    {
        const TArray<Event> events = EventsOf(notes);
        int longest = 0;
        for (const Event& event : events)
            longest = std::max(longest, event.duration);
        if (longest == 0)
            return;
        TArray<Event> candidates;
        for (const Event& event : events)
        {
            if (event.duration >= longest)
                candidates.AddItem(event);
        }
        if (candidates.IsEmpty())
            return;
        const Event event = candidates.ItemAt(DrawIndex(context, candidates.CountItems()));
        const int grid = longest >= 1024 ? 256 : (longest >= 512 ? 128 : 64);
        const int offset = SnapFloor(longest / 2, grid);
        // The longest duration cannot change any more, so later repetitions
        // would split nothing either.
        if (offset <= 0)
            return;
        const int p = event.start + offset;
        const int n = notes.CountNotes();
        for (int k = 0; k < n; k++)
        {
            BasicNote& note = notes.notes.ItemAt(k);
            if (note.position < p && p < note.End())
            {
                BasicNote rest = note;
                rest.position = p;
                rest.length = note.End() - p;
                CutToEnd(note, p);
                notes.notes.AddItem(rest);
            }
        }
        notes.Sort();
    }
}

void MelodyEditorSettings::MelodySegment::DoConnectNotes(NoteList& notes, int count, int position,
                                                         int noteLength, rnd_context* context)
{
    if (notes.CountNotes() == 0 || count <= 0)
        return;
    NoteList snapshot = notes;
    const int len = noteLength;
    for (int i = 0; i < count; i++)
    {
        const TArray<Event> events = EventsOf(snapshot);
        TArray<Event> candidates;
        for (const Event& event : events)
        {
            if (event.live && event.duration >= len + 64)
                candidates.AddItem(event);
        }
        const int n = candidates.CountItems();
        if (n < 2)
            return;
        const Event chosen = candidates.ItemAt(DrawIndex(context, n - 1));
        const int s = chosen.start;
        const int d = chosen.duration;
        notes.Sort();
        for (BasicNote& note : notes.notes)
        {
            if (note.position == s && note.length > d - len)
                note.length = d - len;
        }
        const float avgA = MeanPitch(notes, s);
        const float avgB = MeanPitch(notes, s + d);
        int dir = 0;
        switch (position)
        {
        case 0:
            dir = avgB <= avgA ? 1 : -1;
            break;
        case 1:
            dir = avgB > avgA ? 1 : -1;
            break;
        case 2:
            dir = 1;
            break;
        case 3:
            dir = -1;
            break;
        default:
            break;
        }
        const int existing = notes.CountNotes();
        for (int k = 0; k < existing; k++)
        {
            const BasicNote b = notes.notes.ItemAt(k);
            if (b.position != s + d)
                continue;
            BasicNote added = b;
            added.position = b.position - len;
            added.length = len;
            added.note = b.note + dir;
            notes.notes.AddItem(added);
        }
        notes.Sort();
        for (BasicNote& note : snapshot.notes)
        {
            if (note.position == s)
                note.note = BasicNote::kRemovedNote;
        }
    }
}
