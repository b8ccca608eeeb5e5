#include "GeneratorHelpers.h"
#include "IntegerMath.h"
#include "PhraseNoteList.h"
#include "TickSnapping.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace
{

int64_t Distance(int64_t a, int64_t b)
{
    return a > b ? a - b : b - a;
}

// The nearest line of the coarsest of the 256, 128 and 64 grids that lies
// within tolerance; the start itself when none does.
int SnapSectionStart(int start, int tolerance)
{
    static constexpr int kGrids[] = {256, 128, 64};
    for (int grid : kGrids)
    {
        const int line = Snap(start, grid);
        if (Distance(line, start) < tolerance)
            return line;
    }
    return start;
}

using Sections = TArray<PhraseNoteList::note_start>;

void RecomputeLengths(Sections& sections, int phraseLength)
{
    const int count = sections.CountItems();
    for (int i = 0; i < count; i++)
    {
        const int64_t next = i + 1 < count ? sections.ItemAt(i + 1).start : phraseLength;
        sections.ItemAt(i).length = ClampToInt(next - sections.ItemAt(i).start);
    }
}

// The grid onto which boundaries move: about half the mean section length,
// as a power of two from 16 up to 4096. Single precision, as stored seeds
// were made with it.
int RhythmizeGrid(int phraseLength, int sectionCount)
{
    const float mean =
        (static_cast<float>(phraseLength) / 256.0f) / static_cast<float>(sectionCount);
    int v = rnd_context::TruncateToInt32(mean * 0.5f * 256.0f);
    if (v < 2)
        v = 1;
    int grid = 1;
    while (grid <= v / 2)
        grid *= 2;
    if (grid < 16)
        grid = 16;
    if (grid >= 8192)
        grid = 4096;
    return grid;
}

// The sections of the greatest length, in index order, then (while fewer
// than three) those of the next greatest length, at most twice.
void CollectCandidates(const Sections& sections, TArray<int>& candidates)
{
    candidates.MakeEmpty();
    const int count = sections.CountItems();
    TArray<bool> taken(count);
    for (int round = 0; round < 3; round++)
    {
        if (round > 0 && candidates.CountItems() >= 3)
            break;
        int best = -1;
        for (int i = 0; i < count; i++)
        {
            if (!taken.ItemAt(i) &&
                (best < 0 || sections.ItemAt(i).length > sections.ItemAt(best).length))
                best = i;
        }
        if (best < 0)
            break;
        const int longest = sections.ItemAt(best).length;
        for (int i = 0; i < count; i++)
        {
            if (!taken.ItemAt(i) && sections.ItemAt(i).length == longest)
            {
                taken.ItemAt(i) = true;
                candidates.AddItem(i);
            }
        }
    }
}

// The first and last grid lines strictly inside [start, start + length).
bool InnerGridLines(const PhraseNoteList::note_start& section, int grid, int64_t& lo, int64_t& hi)
{
    const int64_t end = static_cast<int64_t>(section.start) + section.length;
    lo = static_cast<int64_t>(SnapFloor(section.start, grid)) + grid;
    hi = static_cast<int64_t>(SnapCeil(ClampToInt(end), grid)) - grid;
    return hi >= lo;
}

// One boundary move; false when no section can take one.
bool ChangeRhythm(Sections& sections, int grid, int phraseLength, rnd_context* ctx)
{
    TArray<int> candidates;
    CollectCandidates(sections, candidates);
    TArray<int> usable;
    for (int index : candidates)
    {
        int64_t lo = 0;
        int64_t hi = 0;
        if (InnerGridLines(sections.ItemAt(index), grid, lo, hi))
            usable.AddItem(index);
    }
    if (usable.IsEmpty())
        return false;

    const int count = sections.CountItems();
    // Without a context the candidate draw takes 15 bits of the global
    // generator, the later draws its float.
    const int c = usable.ItemAt(TArray<int>::RandomIndex(usable.CountItems(), ctx));
    int64_t lo = 0;
    int64_t hi = 0;
    InnerGridLines(sections.ItemAt(c), grid, lo, hi);
    const int64_t lines = (hi - lo) / grid + 1;
    int64_t pos = lo;
    if (lines >= 2)
        pos = lo +
              static_cast<int64_t>(index_by_percent(ClampToInt(lines), rndflt_local(ctx))) * grid;

    bool forward;
    if (c == 0)
        forward = true;
    else if (c == count - 1)
        forward = false;
    else
        forward = rndflt_local(ctx) > 0.5f;

    const int block = forward ? count - 1 - c : c + 1;
    const int moved = index_by_percent(block, rndflt_local(ctx));
    if (moved >= 0)
    {
        // Backward the block ends with c and c starts at pos; forward it
        // starts after c and c ends at pos. A single section is moved itself.
        const int first = forward ? std::min(c + 1, count - 1) : c - moved;
        const int last = forward ? std::min(c + 1 + moved, count - 1) : c;
        const int anchor = forward ? first : c;
        const int64_t shift = pos - sections.ItemAt(anchor).start;
        for (int i = std::max(first, 0); i <= last; i++)
            sections.ItemAt(i).start = ClampToInt(sections.ItemAt(i).start + shift);
    }
    RecomputeLengths(sections, phraseLength);
    return true;
}

} // namespace

void PhraseNoteList::GetRhythmSections(TArray<note_start>& out, int tolerance, bool snap) const
{
    out.MakeEmpty();
    for (int j = 0; j < events.CountItems(); j++)
    {
        const int start = events.ItemAt(j).start;
        if (!out.IsEmpty() && Distance(out.ItemAt(out.CountItems() - 1).start, start) < tolerance)
        {
            out.ItemAt(out.CountItems() - 1).notes.AddItem(j);
            continue;
        }
        note_start* section = out.AddItemDirect();
        if (section == nullptr)
            return;
        section->start = snap ? SnapSectionStart(start, tolerance) : start;
        section->notes.AddItem(j);
    }
    // Stable, so sections snapped to one start keep the order they were found in.
    std::stable_sort(out.begin(), out.end(),
                     [](const note_start& a, const note_start& b) { return a.start < b.start; });
    RecomputeLengths(out, phraseLength);
}

void PhraseNoteList::RhythmizeEvents(PhraseNoteList& out, int changes, rnd_context* ctx) const
{
    // A phrase without length has no grid to move boundaries on: the notes
    // come back as they are, and nothing is drawn.
    if (phraseLength <= 0)
    {
        if (&out != this)
            out = *this;
        return;
    }
    TArray<note_start> sections;
    GetRhythmSections(sections, 16, false);
    const int count = sections.CountItems();
    // Kept apart from sections so that out may be this very list.
    const int length = phraseLength;
    TArray<PhraseNoteEvent> mapped;
    if (count > 0)
    {
        TArray<int> oldStarts(count);
        TArray<int> oldLengths(count);
        for (int i = 0; i < count; i++)
        {
            oldStarts.ItemAt(i) = sections.ItemAt(i).start;
            oldLengths.ItemAt(i) = sections.ItemAt(i).length;
        }

        const int grid = RhythmizeGrid(length, count);
        for (int step = 0; step < changes; step++)
        {
            if (!ChangeRhythm(sections, grid, length, ctx))
                break;
        }

        for (int k = 0; k < count; k++)
        {
            const note_start& section = sections.ItemAt(k);
            const int64_t sectionEnd = static_cast<int64_t>(section.start) + section.length;
            for (int index : section.notes)
            {
                PhraseNoteEvent note(events.ItemAt(index));
                const int64_t offset = static_cast<int64_t>(note.start) - oldStarts.ItemAt(k);
                // A section of no length (a note at the phrase end) cannot be
                // scaled: its notes keep their offset.
                int64_t moved = offset;
                if (oldLengths.ItemAt(k) != 0)
                {
                    const float ratio =
                        static_cast<float>(offset) / static_cast<float>(oldLengths.ItemAt(k));
                    moved =
                        rnd_context::TruncateToInt32(static_cast<float>(section.length) * ratio);
                }
                const int64_t start = section.start + moved;
                note.start = ClampToInt(start);
                if (static_cast<int64_t>(note.start) + note.length > sectionEnd)
                {
                    // Never below 0: a negative length would mark the note
                    // for removal.
                    note.length = ClampToInt(std::max<int64_t>(sectionEnd - note.start, 0));
                }
                mapped.AddItem(std::move(note));
            }
        }
    }
    out.MakeEmpty();
    out.phraseLength = length;
    out.events = std::move(mapped);
}
