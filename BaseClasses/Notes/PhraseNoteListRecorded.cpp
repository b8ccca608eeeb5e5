// Post-processing of recorded or imported absolute phrases: scoring note
// starts against the beat grid, aligning the notes to it and fitting the
// recording's tempo so that its dominant onset distance becomes one beat.
#include "IntegerMath.h"
#include "PhraseNoteList.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr int kTicksPerBeat = 256;
constexpr float kNoNotesCounted = 10000000.0f;
constexpr int kMaxOnsets = 16;
// Notes closer than this to the previous note (grace notes, chords) are not
// onsets of their own.
constexpr int kOnsetGap = 64;
constexpr int kClusterReach = 32;

// Whole beats cost nothing and half beats a quarter of the band edges, so
// notes on beats win and notes on half beats are still accepted.
int BeatPlaceCost(int place)
{
    if (place < 64)
        return place * place;
    if (place < 192)
        return 1024 + ((3 * (place - 128) * (place - 128)) >> 2);
    return (256 - place) * (256 - place);
}

bool Counted(const PhraseNoteEvent& note, bool onlySelected)
{
    return !onlySelected || note.IsSelected();
}
} // namespace

float PhraseNoteList::GetDistanceFromWholeBeats(int shift, bool onlySelected) const
{
    int64_t sum = 0;
    int counted = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (!Counted(note, onlySelected))
            continue;
        // The place within the beat is the low byte, also for negative starts.
        const int place = static_cast<int>(
            (static_cast<uint32_t>(note.start) + static_cast<uint32_t>(shift)) & 255u);
        sum += BeatPlaceCost(place);
        counted++;
    }
    if (counted == 0)
        return kNoNotesCounted;
    return static_cast<float>(sum) / static_cast<float>(counted);
}

int PhraseNoteList::PostProcessAbsolutePhrase_AdjustNotePositions(bool onlySelected)
{
    // The score of a shift depends only on where in the beat each note
    // starts: counting the notes per place once makes each of the 256 trials
    // a pass over the places instead of over the notes, with the same sums.
    int64_t perPlace[kTicksPerBeat] = {};
    int counted = 0;
    for (const PhraseNoteEvent& note : events)
    {
        if (!Counted(note, onlySelected))
            continue;
        perPlace[static_cast<uint32_t>(note.start) & 255u]++;
        counted++;
    }
    auto distanceFor = [&](int shift)
    {
        if (counted == 0)
            return kNoNotesCounted;
        int64_t sum = 0;
        for (int place = 0; place < kTicksPerBeat; place++)
        {
            if (perPlace[place] != 0)
                sum += perPlace[place] *
                       BeatPlaceCost(static_cast<int>(
                           (static_cast<uint32_t>(place) + static_cast<uint32_t>(shift)) & 255u));
        }
        return static_cast<float>(sum) / static_cast<float>(counted);
    };
    int bestShift = -127;
    int bestDistance = TruncToInt(distanceFor(bestShift));
    for (int shift = -126; shift <= 128; shift++)
    {
        const int distance = TruncToInt(distanceFor(shift));
        if (distance < bestDistance)
        {
            bestDistance = distance;
            bestShift = shift;
        }
    }
    if (events.IsEmpty())
        return onlySelected ? 0 : kTicksPerBeat;

    for (PhraseNoteEvent& note : events)
    {
        if (Counted(note, onlySelected))
            note.start = ClampToInt(static_cast<int64_t>(note.start) + bestShift);
    }
    if (onlySelected)
        return 0;

    // Keep the first note within the phrase's first beat; the owner moves by
    // the returned beat so the notes keep their place in the song.
    int first = events.ItemAt(0).start;
    for (const PhraseNoteEvent& note : events)
        first = std::min(first, note.start);
    int correction = 0;
    int move = 0;
    if (first < 0)
    {
        move = kTicksPerBeat;
        correction = -kTicksPerBeat;
    }
    else if (first >= kTicksPerBeat)
    {
        move = -kTicksPerBeat;
        correction = kTicksPerBeat;
    }
    if (move != 0)
    {
        for (PhraseNoteEvent& note : events)
            note.start = ClampToInt(static_cast<int64_t>(note.start) + move);
    }
    return correction;
}

void PhraseNoteList::PostProcessAbsolutePhrase_ConvertBPM(bool onlySelected)
{
    const int count = events.CountItems();
    int selected = 0;
    if (onlySelected)
    {
        for (const PhraseNoteEvent& note : events)
            selected += note.IsSelected() ? 1 : 0;
        if (selected < 3)
            return;
    }
    else if (count < 2)
    {
        return;
    }

    int onsets[kMaxOnsets];
    int onsetCount = 0;
    bool havePrevious = false;
    int64_t previousStart = 0;
    for (int i = 0; i < count && onsetCount < kMaxOnsets; i++)
    {
        const PhraseNoteEvent& note = events.ItemAt(i);
        if (!Counted(note, onlySelected))
            continue;
        if (!havePrevious || note.start - previousStart > kOnsetGap)
            onsets[onsetCount++] = note.start;
        havePrevious = true;
        previousStart = note.start;
    }
    if (onsetCount < 2)
        return;

    // Interval clusters in order of creation; a distance joins the first
    // cluster whose mean lies within the reach.
    int64_t clusterSum[kMaxOnsets];
    int clusterCount[kMaxOnsets];
    int clusters = 0;
    for (int i = 1; i < onsetCount; i++)
    {
        const int64_t distance = static_cast<int64_t>(onsets[i]) - onsets[i - 1];
        int c = 0;
        for (; c < clusters; c++)
        {
            const int64_t mean = clusterSum[c] / clusterCount[c];
            if (mean - kClusterReach < distance && distance < mean + kClusterReach)
                break;
        }
        if (c == clusters)
        {
            clusterSum[clusters] = 0;
            clusterCount[clusters] = 0;
            clusters++;
        }
        clusterSum[c] += distance;
        clusterCount[c]++;
    }
    int winner = 0;
    for (int c = 1; c < clusters; c++)
    {
        if (clusterCount[c] > clusterCount[winner])
            winner = c;
    }
    // Two intervals must agree before the tempo is trusted.
    if (clusterCount[winner] < 2)
        return;

    int64_t beat = clusterSum[winner] / clusterCount[winner];
    // Only an unsorted list gives a distance of 0 or less; doubling it would
    // never reach a beat.
    if (beat <= 0)
        return;
    while (beat > 512)
        beat >>= 1;
    while (beat < 128)
        beat <<= 1;
    const float factor = 256.0f / static_cast<float>(beat);

    int anchor = 0;
    bool haveAnchor = false;
    for (PhraseNoteEvent& note : events)
    {
        if (!Counted(note, onlySelected))
            continue;
        if (!haveAnchor)
        {
            anchor = note.start;
            haveAnchor = true;
        }
        else
        {
            const float offset = static_cast<float>(static_cast<int64_t>(note.start) - anchor);
            note.start = ClampToInt(static_cast<int64_t>(anchor) + TruncToInt(offset * factor));
        }
        note.startOffset = TruncToInt(static_cast<float>(note.startOffset) * factor);
        note.length = TruncToInt(static_cast<float>(note.length) * factor);
    }
}
