/*
 * Turns weighted rhythm rows into the notes of one motive. The setup methods fill each row of base
 * notes from a preset, a note list or a time signature, repeated cyclically up to the current
 * length. GenerateCombinedRhythm then joins the rows from the first onwards with set operators
 * that compare note starts, and Generate draws notes from the result by weight until the note
 * limit is spent. The constructor only chooses presets; rows get their notes from a setup call or
 * from SetLength. Flatten and Unflatten must keep the same field order, because together they
 * define the stored record.
 */
#include "SuperRhythm.h"

#include "MenuModel.h"
#include "PBuffer.h"

#include <algorithm>
#include <cstring>
#include <vector>

// Weights in percent, levels as velocities; the triplet rows place their
// notes at truncated thirds of the cycle, the "n in" rows at i x cycle / n.
const SuperRhythmPreset super_rhythm_presets[] = {
    {"1/4", 256, 1, {{0, 80.0f, 120}}},
    {"1/4 accented in 4/4",
     1024,
     4,
     {{0, 80.0f, 120}, {256, 80.0f, 100}, {512, 80.0f, 100}, {768, 80.0f, 100}}},
    {"1/4 accented in 3/4", 768, 3, {{0, 80.0f, 120}, {256, 80.0f, 100}, {512, 80.0f, 100}}},
    {"1/4 and 1/8", 256, 2, {{0, 80.0f, 120}, {128, 50.0f, 100}}},
    {"1/4 and 1/8 accented in 4/4",
     1024,
     8,
     {{0, 80.0f, 120},
      {128, 50.0f, 90},
      {256, 80.0f, 100},
      {384, 50.0f, 90},
      {512, 80.0f, 100},
      {640, 50.0f, 90},
      {768, 80.0f, 100},
      {896, 50.0f, 90}}},
    {"1/4 and 1/8 accented in 3/4",
     768,
     6,
     {{0, 80.0f, 120},
      {128, 50.0f, 90},
      {256, 80.0f, 100},
      {384, 50.0f, 90},
      {512, 80.0f, 100},
      {640, 50.0f, 90}}},
    {"1/4 and 1/8 accented in 2/4",
     512,
     4,
     {{0, 80.0f, 120}, {128, 50.0f, 100}, {256, 80.0f, 100}, {384, 50.0f, 100}}},
    {"1/4 and 1/8 and 1/16",
     256,
     4,
     {{0, 80.0f, 120}, {64, 20.0f, 90}, {128, 50.0f, 100}, {192, 20.0f, 90}}},
    {"1/4 and 1/8 and 1/16 accented in 4/4",
     1024,
     16,
     {{0, 80.0f, 120},
      {64, 20.0f, 80},
      {128, 50.0f, 90},
      {192, 20.0f, 80},
      {256, 80.0f, 100},
      {320, 20.0f, 80},
      {384, 50.0f, 90},
      {448, 20.0f, 80},
      {512, 80.0f, 100},
      {576, 20.0f, 80},
      {640, 50.0f, 90},
      {704, 20.0f, 80},
      {768, 80.0f, 100},
      {832, 20.0f, 80},
      {896, 50.0f, 90},
      {960, 20.0f, 80}}},
    {"1/4 and 1/8 and 1/16 accented in 3/4",
     768,
     12,
     {{0, 80.0f, 120},
      {64, 20.0f, 80},
      {128, 50.0f, 90},
      {192, 20.0f, 80},
      {256, 80.0f, 100},
      {320, 20.0f, 80},
      {384, 50.0f, 90},
      {448, 20.0f, 80},
      {512, 80.0f, 100},
      {576, 20.0f, 80},
      {640, 50.0f, 90},
      {704, 20.0f, 80}}},
    {"1/8", 128, 1, {{0, 80.0f, 120}}},
    {"1/8 and 1/16", 128, 2, {{0, 80.0f, 120}, {64, 50.0f, 100}}},
    {"1/8 accented in 4/8",
     512,
     4,
     {{0, 80.0f, 120}, {128, 50.0f, 100}, {256, 50.0f, 100}, {384, 50.0f, 100}}},
    {"1/8 accented in 3/8", 384, 3, {{0, 80.0f, 120}, {128, 50.0f, 100}, {256, 50.0f, 100}}},
    {"1/16", 64, 1, {{0, 80.0f, 120}}},
    {"1/16 accented in 4/16",
     256,
     4,
     {{0, 80.0f, 120}, {64, 50.0f, 100}, {128, 50.0f, 100}, {192, 50.0f, 100}}},
    {"1/16 accented in 3/16", 192, 3, {{0, 80.0f, 120}, {64, 50.0f, 100}, {128, 50.0f, 100}}},
    {"1/4T", 512, 3, {{0, 80.0f, 120}, {170, 80.0f, 120}, {340, 80.0f, 120}}},
    {"1/4T accented in 2/4", 512, 3, {{0, 80.0f, 120}, {170, 80.0f, 100}, {340, 80.0f, 100}}},
    {"1/8T", 256, 3, {{0, 80.0f, 120}, {85, 80.0f, 120}, {170, 80.0f, 120}}},
    {"1/8T accented in 1/4", 256, 3, {{0, 80.0f, 120}, {85, 80.0f, 100}, {170, 80.0f, 100}}},
    {"1/16T", 128, 3, {{0, 80.0f, 120}, {42, 80.0f, 120}, {84, 80.0f, 120}}},
    {"1/16T accented in 1/8", 128, 3, {{0, 80.0f, 120}, {42, 80.0f, 100}, {84, 80.0f, 100}}},
    {"4 in 3/4",
     768,
     4,
     {{0, 80.0f, 120}, {192, 80.0f, 120}, {384, 80.0f, 120}, {576, 80.0f, 120}}},
    {"5 in 3/4",
     768,
     5,
     {{0, 80.0f, 120}, {153, 80.0f, 120}, {307, 80.0f, 120}, {460, 80.0f, 120}, {614, 80.0f, 120}}},
    {"7 in 3/4",
     768,
     7,
     {{0, 80.0f, 120},
      {109, 80.0f, 120},
      {219, 80.0f, 120},
      {329, 80.0f, 120},
      {438, 80.0f, 120},
      {548, 80.0f, 120},
      {658, 80.0f, 120}}},
    {"8 in 3/4",
     768,
     8,
     {{0, 80.0f, 120},
      {96, 80.0f, 120},
      {192, 80.0f, 120},
      {288, 80.0f, 120},
      {384, 80.0f, 120},
      {480, 80.0f, 120},
      {576, 80.0f, 120},
      {672, 80.0f, 120}}},
    {"3 in 4/4", 1024, 3, {{0, 80.0f, 120}, {341, 80.0f, 120}, {682, 80.0f, 120}}},
    {"5 in 4/4",
     1024,
     5,
     {{0, 80.0f, 120}, {204, 80.0f, 120}, {409, 80.0f, 120}, {614, 80.0f, 120}, {819, 80.0f, 120}}},
    {"7 in 4/4",
     1024,
     7,
     {{0, 80.0f, 120},
      {146, 80.0f, 120},
      {292, 80.0f, 120},
      {438, 80.0f, 120},
      {585, 80.0f, 120},
      {731, 80.0f, 120},
      {877, 80.0f, 120}}},
    {"9 in 4/4",
     1024,
     9,
     {{0, 80.0f, 120},
      {113, 80.0f, 120},
      {227, 80.0f, 120},
      {341, 80.0f, 120},
      {455, 80.0f, 120},
      {568, 80.0f, 120},
      {682, 80.0f, 120},
      {796, 80.0f, 120},
      {910, 80.0f, 120}}},
    {"10 in 4/4",
     1024,
     10,
     {{0, 80.0f, 120},
      {102, 80.0f, 120},
      {204, 80.0f, 120},
      {307, 80.0f, 120},
      {409, 80.0f, 120},
      {512, 80.0f, 120},
      {614, 80.0f, 120},
      {716, 80.0f, 120},
      {819, 80.0f, 120},
      {921, 80.0f, 120}}},
    {"11 in 4/4",
     1024,
     11,
     {{0, 80.0f, 120},
      {93, 80.0f, 120},
      {186, 80.0f, 120},
      {279, 80.0f, 120},
      {372, 80.0f, 120},
      {465, 80.0f, 120},
      {558, 80.0f, 120},
      {651, 80.0f, 120},
      {744, 80.0f, 120},
      {837, 80.0f, 120},
      {930, 80.0f, 120}}},
    {"", 0, 0, {}},
};

namespace
{

// A row holds at most this many notes: a length from an envelope or a
// damaged record (1e9 ticks of 1/16) must not fill the memory. 65536
// sixteenths are 4096 bars of 4/4.
constexpr int kMaxRowNotes = 1 << 16;

// The off-beat weight of signature rows: 20 % in single precision, one
// float step below the float nearest to 0.2.
constexpr float kOffBeatWeight = 20.0f * 0.01f;

// One step of a cyclic walk: a preset step or a note of a source list.
struct WalkStep
{
    // Ticks from the start of the cycle; 64 bits wide because multiples of the cycle are added to
    // it before the comparison with the row length.
    int64_t position;
    float weight; // 0..1
    signed char level;
};

// Saturates instead of wrapping, so a difference of two extreme tick values stays at the end of
// the int range and does not change sign.
int ClampTicks(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Walks the steps cyclically (cycle ticks per pass) and appends a note for
// each start from previousLength up to length, the last note of the list
// always stretched to the next start and finally to length. Passes that
// lie wholly before previousLength add nothing and only stretch the last
// note to starts that a later step overwrites, so they are skipped.
void WalkSteps(PhraseNoteList& base, const std::vector<WalkStep>& steps, int64_t cycle,
               int previousLength, int length)
{
    // A cycle of zero would divide by zero below, and the offset would never advance past
    // previousLength.
    if (steps.empty() || cycle <= 0)
        return;
    // The largest position is searched for because the steps of a source list need not end with
    // their latest note.
    int64_t highest = steps.front().position;
    for (const WalkStep& step : steps)
        highest = std::max(highest, step.position);
    int64_t offset = 0;
    // Example: previousLength 1000, cycle 256 and highest step 128 give 872 / 256 = 3 cycles, so
    // the walk begins at 768. The last skipped pass starts at 512 and ends its steps at 640, well
    // before 1000.
    if (previousLength > highest)
        offset = (static_cast<int64_t>(previousLength) - highest) / cycle * cycle;

    TArray<PhraseNoteEvent>& events = base.events;
    for (;;)
    {
        bool stopped = false;
        for (const WalkStep& step : steps)
        {
            const int64_t start = step.position + offset;
            // One step at or past length ends the whole walk, not just this pass. Nothing is lost
            // by that as long as the steps ascend within their cycle.
            if (start >= length || events.CountItems() >= kMaxRowNotes)
            {
                stopped = true;
                break;
            }
            // This comes before the previousLength test so that the last note kept from the old
            // row also gets closed. Growing the "1/4" row from 512 to 1024, the walk starts at
            // 512, sets the note at 256 to length 256, then adds notes at 512 and 768.
            if (!events.IsEmpty())
            {
                PhraseNoteEvent& last = events.ItemAt(events.CountItems() - 1);
                last.length = ClampTicks(start - last.start);
            }
            // Notes before previousLength are in the row already; adding them again would double
            // them.
            if (start < previousLength)
                continue;
            PhraseNoteEvent note;
            note.Init(0, 0);
            note.start = static_cast<int>(start);
            note.velocityLevel = step.level;
            // A note on tick 0 gets full weight whatever its step says. Generate takes a leading
            // note of full weight without a draw, so the motive starts on its first tick unless
            // the expectedness mapping lowers that weight.
            note.expression = start == 0 ? 1.0f : step.weight;
            const int before = events.CountItems();
            events.AddItem(std::move(note));
            if (events.CountItems() == before)
            {
                stopped = true; // no memory: keep what we have
                break;
            }
        }
        if (stopped)
            break;
        offset += cycle;
    }
    // Reached after every kind of stop, so the final note fills the row to length even when this
    // walk added nothing.
    if (!events.IsEmpty())
    {
        PhraseNoteEvent& last = events.ItemAt(events.CountItems() - 1);
        last.length = ClampTicks(static_cast<int64_t>(length) - last.start);
    }
}

// Index of the first note of list (in list order) starting at start, for
// every note of probe; -1 when none. Sorting the starts once keeps this
// linear-logarithmic where a search from the list's start per note would be
// quadratic.
std::vector<int> FirstCoinciding(const PhraseNoteList& probe, const PhraseNoteList& list)
{
    // Pairs of start and list index. The sort has to be stable: among equal starts the lowest
    // index stays in front, and lower_bound then lands on it. Starts 256, 0, 256 sort to indexes
    // 1, 0, 2, so a probe at 256 finds index 0.
    std::vector<std::pair<int32_t, int>> starts;
    starts.reserve(static_cast<size_t>(list.CountEvents()));
    for (int i = 0; i < list.CountEvents(); i++)
        starts.emplace_back(list.events.ItemAt(i).start, i);
    std::stable_sort(starts.begin(), starts.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<int> found(static_cast<size_t>(probe.CountEvents()), -1);
    for (int i = 0; i < probe.CountEvents(); i++)
    {
        const int32_t start = probe.events.ItemAt(i).start;
        auto it = std::lower_bound(starts.begin(), starts.end(), start,
                                   [](const auto& a, int32_t s) { return a.first < s; });
        if (it != starts.end() && it->first == start)
            found[static_cast<size_t>(i)] = it->second;
    }
    return found;
}

// Velocity for two notes that share a start: 0 takes the louder, 1 the mean rounded down, 2 the
// softer, and other values keep the level already in the result. Levels 100 and 91 with operator 1
// give 191 >> 1 = 95.
signed char CombineLevels(signed char result, signed char row, SuperRhythm::AccentOperator accent)
{
    switch (accent)
    {
    case 0:
        return std::max(result, row);
    case 1:
        return static_cast<signed char>((static_cast<int32_t>(result) + row) >> 1);
    case 2:
        return std::min(result, row);
    default:
        return result;
    }
}

// Inserts the notes as PhraseNoteList::AddNotesFromArray (offset 0, no
// limit) would: each after the notes starting at or before it. For a valid
// list in start order that is a stable merge by start, done in one pass.
void InsertByStart(PhraseNoteList& result, TArray<PhraseNoteEvent>& added)
{
    if (added.IsEmpty())
        return;
    // The fast merge equals repeated insertion only if all notes are valid and the result is
    // already ascending; one exception sends the whole job to AddNotesFromArray.
    bool merge = true;
    for (int i = 0; i < result.CountEvents() && merge; i++)
    {
        const PhraseNoteEvent& note = result.events.ItemAt(i);
        merge = note.IsValid() && (i == 0 || result.events.ItemAt(i - 1).start <= note.start);
    }
    for (int i = 0; i < added.CountItems() && merge; i++)
        merge = added.ItemAt(i).IsValid();
    if (!merge)
    {
        result.AddNotesFromArray(added, 0, -1);
        return;
    }
    std::stable_sort(added.begin(), added.end(),
                     [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                     { return a.start < b.start; });
    TArray<PhraseNoteEvent> merged;
    const int total = result.CountEvents() + added.CountItems();
    merged.resize(total, false);
    // Tested before the first note is moved out of either list, so the slower insertion still
    // finds both of them complete.
    if (merged.Capacity() < total)
    {
        result.AddNotesFromArray(added, 0, -1);
        return;
    }
    PhraseNoteEvent* old = result.events.begin();
    PhraseNoteEvent* extra = added.begin();
    while (old != result.events.end() || extra != added.end())
    {
        // At equal starts the note already in the result goes first. The end tests stand before
        // the comparison so that neither pointer is read once its list is used up.
        if (extra == added.end() || (old != result.events.end() && old->start <= extra->start))
            merged.AddItem(std::move(*old++));
        else
            merged.AddItem(std::move(*extra++));
    }
    result.events = std::move(merged);
}

// Removes the marked notes in one pass and keeps the order of the rest. The drop vector needs one
// entry per note. With marks 0, 1, 0 the third note moves into slot 1 and one note is removed from
// the end.
void DropWhere(PhraseNoteList& list, const std::vector<char>& drop)
{
    TArray<PhraseNoteEvent>& events = list.events;
    const int count = events.CountItems();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        if (drop[static_cast<size_t>(i)] != 0)
            continue;
        // Avoids moving a note onto itself while nothing has been dropped yet.
        if (kept != i)
            events.ItemAt(kept) = std::move(events.ItemAt(i));
        kept++;
    }
    while (events.CountItems() > kept)
        events.RemoveLast();
}

} // namespace

// Finds a preset by exact name; the closing row with cycle 0 ends the search. It never returns
// null: a null or unknown name yields the first row, "1/4", which is also what a stored record
// with an unknown name turns into.
const SuperRhythmPreset* GetRhythmPreset(const char* name)
{
    if (name != nullptr)
    {
        for (const SuperRhythmPreset* preset = super_rhythm_presets; preset->cycle > 0; preset++)
        {
            if (std::strcmp(preset->name, name) == 0)
                return preset;
        }
    }
    return &super_rhythm_presets[0];
}

// Unlike the look-up by name, an index out of range gives null here, so callers have to test the
// result.
const SuperRhythmPreset* GetRhythmPreset(int index)
{
    if (index < 0 || index >= kSuperRhythmPresetCount)
        return nullptr;
    return &super_rhythm_presets[index];
}

// Compares addresses, not contents: a copy of a table row, or null, gives -1.
int RhythmPresetIndex(const SuperRhythmPreset* preset)
{
    for (int i = 0; i < kSuperRhythmPresetCount; i++)
    {
        if (preset == &super_rhythm_presets[i])
            return i;
    }
    return -1;
}

// True for the row just before "1/4T" and the one just before "4 in 3/4", where the triplet and
// the "n in" groups begin. The group starts are recognised by name, so renaming those rows moves
// or loses the menu separators.
bool RhythmPresetEndsGroup(int index)
{
    if (index < 0 || index + 1 >= kSuperRhythmPresetCount)
        return false;
    const char* next = super_rhythm_presets[index + 1].name;
    return std::strcmp(next, "1/4T") == 0 || std::strcmp(next, "4 in 3/4") == 0;
}

// Reshapes a weight x around the mean weight m according to the expectedness e. At 0.5 weights
// stay as they are, above it the contrast grows, from 0.5 down to 0.25 they close in on the mean,
// and below 0.25 the ranking is reversed. The branches meet at 0.25, where every weight equals m.
float map_expectedness(float x, float e, float m)
{
    if (e == 0.5f)
        return x;
    float y;
    if (e > 0.5f)
    {
        // With e = 0.75 and m = 0.65, a weight of 0.8 rises to 0.8 + 0.5 * 0.2 = 0.9 and one of
        // 0.5 falls to 0.25. At e = 1 the upper weights reach 1 and the lower ones drop to the
        // floor below.
        const float d = e - 0.5f;
        y = x >= m ? x + 2.0f * d * (1.0f - x) : x * (1.0f - 2.0f * d);
    }
    else if (e >= 0.25f)
    {
        // With e = 0.375 the distance to the mean is halved: for m = 0.65 a weight of 0.8 becomes
        // 0.725. The full weight of a note on tick 0 shrinks too, so that note has to be drawn
        // like the others.
        y = m + (x - m) * 4.0f * (e - 0.25f);
    }
    else
    {
        // At e = 0 the notes at or above the mean get 0 and the rest get 1, which makes the
        // unlikely notes the certain ones in Generate.
        y = x >= m ? 4.0f * e * m : 1.0f - 4.0f * e * (1.0f - m);
    }
    // The floor keeps every candidate drawable; Generate uses weight 0 as its mark for a note
    // already taken.
    return y < 0.01f ? 0.01f : y;
}

SuperRhythm::SuperRhythm()
    : presets{::GetRhythmPreset("1/4 and 1/8 accented in 4/4"),
              ::GetRhythmPreset("1/4T accented in 2/4"), ::GetRhythmPreset("4 in 3/4")}
{
}

void SuperRhythm::ResetRandomSeed()
{
    rnd.SetRandomSeed();
}

// Resizes every row and keeps the notes that still fit. The new length must be stored before the
// setup calls, since they read it, while the old one tells them whether to cut or to extend. From
// an old length of 0 the rows are built anew.
void SuperRhythm::SetLength(int newLength)
{
    if (newLength == length)
        return;
    const int previous = length;
    length = newLength;
    for (PhraseNoteList& base : baseRhythms)
        base.phraseLength = newLength;
    for (int row = 0; row < kRows; row++)
    {
        if (presets[row] != nullptr)
            SetupRhythmFromPreset(row, presets[row], previous);
        else
            SetupRhythmFromNoteList(row, &sourceRhythms[row], previous);
    }
}

void SuperRhythm::CutRow(int row)
{
    baseRhythms[row].TruncateNotes(length);
    baseRhythms[row].phraseLength = length;
}

// The previousLength argument selects the work: 0 rebuilds the row, a value above the current
// length cuts it, and a smaller one keeps the notes and appends from there on. A null preset means
// the first table row, and a row index out of range is ignored.
void SuperRhythm::SetupRhythmFromPreset(int row, const SuperRhythmPreset* preset,
                                        int previousLength)
{
    if (row < 0 || row >= kRows)
        return;
    if (preset == nullptr)
        preset = &super_rhythm_presets[0];
    presets[row] = preset;
    // A row has either a preset or a source list; SetLength looks at the preset pointer to decide
    // which of them to repeat.
    sourceRhythms[row].MakeEmpty(0);
    PhraseNoteList& base = baseRhythms[row];
    if (previousLength != 0 && length < previousLength)
    {
        CutRow(row);
        return;
    }
    if (previousLength == 0)
    {
        base.MakeEmpty();
        base.phraseLength = length;
    }
    std::vector<WalkStep> steps;
    // The clamp keeps the loop inside the fixed steps array whatever count the preset carries.
    const int count = std::clamp(preset->stepCount, 0, SuperRhythmPreset::kMaxSteps);
    for (int i = 0; i < count; i++)
    {
        const SuperRhythmPreset::Step& step = preset->steps[i];
        // Preset weights are percentages, and the walk expects fractions: 80 becomes 0.8.
        steps.push_back({step.position, step.weight * 0.01f, step.level});
    }
    WalkSteps(base, steps, preset->cycle, previousLength, length);
}

void SuperRhythm::SetupRhythmFromPreset(int row, const char* name, int previousLength)
{
    SetupRhythmFromPreset(row, ::GetRhythmPreset(name), previousLength);
}

void SuperRhythm::SetupRhythmFromNoteList(int row, const PhraseNoteList* list, int previousLength)
{
    if (row < 0 || row >= kRows)
        return;
    // A null preset marks the row as driven by its source list, both for SetLength and in the
    // stored record.
    presets[row] = nullptr;
    PhraseNoteList& source = sourceRhythms[row];
    // SetLength passes the row's own source list, which must be neither cleared nor copied onto
    // itself; a null list empties the source.
    if (list == nullptr)
        source.MakeEmpty(0);
    else if (list != &source)
        source = *list;
    PhraseNoteList& base = baseRhythms[row];
    if (previousLength != 0 && length < previousLength)
    {
        CutRow(row);
        return;
    }
    if (previousLength == 0)
    {
        base.MakeEmpty();
        base.phraseLength = length;
        if (source.IsEmpty())
            return;
        // The first cycle is copied as it is, and repetition is needed only if the source is
        // shorter than the row. A source without a period is placed once.
        base.AddNotesFromArray(source.events, 0, length);
        const int period = source.phraseLength;
        if (period > 0 && period < length && !base.IsEmpty())
        {
            // Repeat no further than the note bound allows; the rest of the
            // row stays silent.
            const int64_t perCycle = std::max(base.CountEvents(), 1);
            // Four notes per cycle allow 65536 / 4 = 16384 cycles; with a period of 1024 the row
            // is filled up to tick 16777216 at most. The product with the period can exceed 32
            // bits, hence the 64-bit types.
            const int64_t cycles = std::max<int64_t>(kMaxRowNotes / perCycle, 1);
            const int64_t reach = std::min<int64_t>(length, cycles * period);
            // The phrase length is lowered only for the RepeatBeginning call, to bound how far it
            // repeats, and is set back to the row length right after.
            base.phraseLength = static_cast<int>(reach);
            base.RepeatBeginning(period);
            base.phraseLength = length;
        }
        return;
    }
    // Growing: a list without notes or without a cycle cannot be walked,
    // so the row keeps the notes it has.
    if (source.IsEmpty() || source.phraseLength <= 0)
        return;
    std::vector<WalkStep> steps;
    steps.reserve(static_cast<size_t>(source.CountEvents()));
    for (const PhraseNoteEvent& note : source.events)
        steps.push_back({note.start, note.expression, note.velocityLevel});
    WalkSteps(base, steps, source.phraseLength, previousLength, length);
}

// Builds one group of beats as a source list and lets SetupRhythmFromNoteList repeat it. It also
// sets noteLimit to the group size, and that limit belongs to the whole object, so it affects what
// Generate draws from all rows together.
void SuperRhythm::SetupRhythmFromSignature(int row, Signature signature, bool accents,
                                           int previousLength)
{
    const int numerator = signature.numerator;
    const int denominator = signature.denominator;
    const bool regular = numerator >= 1 && numerator <= 16 &&
                         (denominator == 1 || denominator == 2 || denominator == 4 ||
                          denominator == 8 || denominator == 16);
    // The beat is the denominator's share of a 1024-tick whole note: 128 for 6/8, 256 for 3/4.
    // Signatures outside the accepted range fall back to 256, and accents with off-beat notes are
    // kept only for that beat length.
    const int beat = regular ? 1024 / denominator : 256;
    accents = accents && beat == 256;
    int group = numerator;
    // Long bars are split into a shorter repeating group, and the order of the tests decides: 12
    // becomes 4 and not 3, 9 becomes 3, 10 becomes 5, 14 becomes 7. A numerator such as 11 stays
    // one group, as do those below 6.
    if (numerator >= 6)
    {
        if (numerator % 4 == 0)
            group = 4;
        else if (numerator % 3 == 0)
            group = 3;
        else if (numerator % 5 == 0)
            group = 5;
        else if (numerator % 7 == 0)
            group = 7;
    }

    PhraseNoteList list(0);
    auto add = [&list](int start, int noteLength, signed char level, float weight)
    {
        PhraseNoteEvent note;
        note.InitAsAbsoluteNote(start, noteLength, 60, level);
        note.expression = weight;
        list.events.AddItem(std::move(note));
    };
    for (int k = 0; k < group; k++)
    {
        if (accents)
        {
            // In 4/4 with accents this gives eight notes, 128 ticks apart. The first has full
            // weight, the other beats half, and the off-beats 0.2.
            add(256 * k, 128, k == 0 ? 120 : 100, k == 0 ? 1.0f : 0.5f);
            add(256 * k + 128, 128, 90, kOffBeatWeight);
        }
        else
        {
            add(k * beat, beat, k == 0 ? 120 : 100, k == 0 ? 1.0f : 0.5f);
        }
    }
    list.phraseLength = group * (accents ? 256 : beat);
    // With accents there are two notes per beat, and half of them are kept.
    noteLimit = group;
    SetupRhythmFromNoteList(row, &list, previousLength);
}

// Combines a row into the result, matching notes by start alone. With result starts 0, 256 and row
// starts 0, 128, union gives 0, 128, 256, difference 256, intersection 0, and symmetric difference
// 128, 256. Other operator values leave the set of notes alone. The accent operator matters only
// for union.
void SuperRhythm::ApplyOperator(PhraseNoteList& result, const PhraseNoteList& row,
                                RhythmOperator op, AccentOperator accent)
{
    if (op >= 1 && op <= 4)
    {
        // Both directions are decided on the lists as they stand before the
        // operation.
        const std::vector<int> inResult = FirstCoinciding(row, result);
        const std::vector<int> inRow = FirstCoinciding(result, row);
        std::vector<char> drop(static_cast<size_t>(result.CountEvents()), 0);
        TArray<PhraseNoteEvent> added;
        switch (op)
        {
        case 1: // union
            for (int i = 0; i < row.CountEvents(); i++)
            {
                const int partner = inResult[static_cast<size_t>(i)];
                const PhraseNoteEvent& note = row.events.ItemAt(i);
                if (partner < 0)
                {
                    // Set aside and not inserted at once, because an insertion would shift the
                    // result indexes that inResult still refers to.
                    added.AddItem(note);
                    continue;
                }
                // A shared start changes only the velocity; weight, length and the other values
                // stay those of the note already in the result.
                PhraseNoteEvent& target = result.events.ItemAt(partner);
                target.velocityLevel =
                    CombineLevels(target.velocityLevel, note.velocityLevel, accent);
            }
            break;
        case 2: // difference
            for (size_t i = 0; i < drop.size(); i++)
                drop[i] = inRow[i] >= 0 ? 1 : 0;
            break;
        case 3: // intersection
            for (size_t i = 0; i < drop.size(); i++)
                drop[i] = inRow[i] < 0 ? 1 : 0;
            break;
        case 4: // symmetric difference
            for (size_t i = 0; i < drop.size(); i++)
                drop[i] = inRow[i] >= 0 ? 1 : 0;
            for (int i = 0; i < row.CountEvents(); i++)
            {
                if (inResult[static_cast<size_t>(i)] < 0)
                    added.AddItem(row.events.ItemAt(i));
            }
            break;
        }
        // Dropping must precede inserting: the marks are indexed by the result as it was before
        // any new note came in.
        DropWhere(result, drop);
        if (!added.IsEmpty())
        {
            InsertByStart(result, added);
            result.SortEvents();
        }
    }
    result.CheckOverlappingNotesAndSetLengths();
}

void SuperRhythm::GenerateCombinedRhythm(PhraseNoteList& out, bool applyExpectedness)
{
    // Done before the rows are copied and combined, so that the notes taken from them carry what
    // this call sets.
    for (PhraseNoteList& base : baseRhythms)
        base.SetAllNoteClassDegreeToPhraseNoteEventIndex();
    out = baseRhythms[0];
    out.phraseLength = length;
    // Evaluated from left to right: the second row is applied to the first, then the third to that
    // outcome. Operator 0 leaves its row out.
    for (int k = 0; k < 2; k++)
    {
        if (rhythmOperators[k] != 0)
            ApplyOperator(out, baseRhythms[k + 1], rhythmOperators[k], accentOperators[k]);
    }
    for (PhraseNoteEvent& note : out.events)
    {
        // Offsets are folded in only now, so the operators above matched unshifted starts. A start
        // of 256 with offset 12 becomes 268, and one that would fall before the motive is held at
        // 0. Shifts can reorder notes or push them past the end, hence the sort and the removal
        // that follow.
        note.start =
            ClampTicks(std::max<int64_t>(static_cast<int64_t>(note.start) + note.startOffset, 0));
        note.startOffset = 0;
    }
    out.SortEvents();
    out.RemoveNotesAfter(length);
    out.CheckOverlappingNotesAndSetLengths();

    const int count = out.CountEvents();
    if (!applyExpectedness || expectedness == 0.5f || count == 0)
        return;
    float sum = 0.0f;
    for (const PhraseNoteEvent& note : out.events)
        sum += note.expression;
    // The mean covers only the notes that survived the operators and the cut, so the same base
    // note can be mapped differently when another row changes.
    const float mean = sum / static_cast<float>(count);
    for (PhraseNoteEvent& note : out.events)
        note.expression = map_expectedness(note.expression, expectedness, mean);
}

void SuperRhythm::Generate(PhraseNoteList& out)
{
    // An all-zero generator state counts as unseeded. The new seed is stored in the object, so
    // later calls reuse it.
    if (rnd.s0 == 0 && rnd.s1 == 0)
        rnd.SetRandomSeed();
    // Draws advance a copy and leave the stored state alone: repeated calls with unchanged
    // settings give the same notes until ResetRandomSeed is called.
    rnd_context ctx = rnd;

    PhraseNoteList combined;
    GenerateCombinedRhythm(combined, true);
    TArray<PhraseNoteEvent>& c = combined.events;
    const int count = c.CountItems();
    int budget = noteLimit;
    // A limit of 0 means no limit. With a budget equal to the number of candidates the draws can
    // take them all, so the weights shape the choice mainly when the limit is lower.
    if (budget >= count || budget == 0)
        budget = count;

    out.MakeEmpty();
    out.phraseLength = length;
    // With no candidates the result still gets one note, on tick 0, so the motive is not left
    // empty.
    if (count == 0)
    {
        PhraseNoteEvent note;
        note.InitAsAbsoluteNote(0, 256, 60, 100);
        out.events.AddItem(std::move(note));
        out.SetDefaultNoteLengths();
        return;
    }
    // A leading note of full weight uses one unit of the budget but no random number. Its weight
    // is then zeroed so that neither sum below counts it.
    if (c.ItemAt(0).expression >= 1.0f && budget > 0)
    {
        out.AddEvent(c.ItemAt(0));
        c.ItemAt(0).expression = 0.0f;
        budget--;
    }

    // Two separate totals, because notes of full weight are drawn first and the others compete
    // only for the budget that is left.
    float certain = 0.0f;
    float weighted = 0.0f;
    for (const PhraseNoteEvent& note : c)
    {
        if (note.expression >= 1.0f)
            certain += note.expression;
        else
            weighted += note.expression;
    }

    // Pick one note: the first at which the running sum of the eligible
    // weights exceeds the draw. Returns its index, -1 when none does.
    auto pick = [&c](float r, bool certainOnly)
    {
        float sum = 0.0f;
        for (int i = 0; i < c.CountItems(); i++)
        {
            const float w = c.ItemAt(i).expression;
            if (certainOnly && !(w >= 1.0f))
                continue;
            // Notes already taken have weight 0 and cannot lift the sum over the draw. With
            // weights 0.5, 0, 0.2 and a draw of 0.6 the sums run 0.5, 0.5, 0.7, and index 2 is
            // picked.
            sum += w;
            if (sum > r)
                return i;
        }
        return -1;
    };

    bool stopped = false;
    // If there are more full-weight notes than budget, chance decides among them and the second
    // loop adds nothing.
    while (certain > 0.0f)
    {
        if (budget <= 0)
            break;
        const float r = ctx.GetRandomValueBetween(0.0f, certain);
        budget--;
        const int i = pick(r, true);
        if (i < 0)
        {
            stopped = true;
            break;
        }
        out.AddEvent(c.ItemAt(i));
        certain -= c.ItemAt(i).expression;
        c.ItemAt(i).expression = 0.0f;
    }
    while (!stopped)
    {
        if (budget <= 0)
            break;
        const float r = ctx.GetRandomValueBetween(0.0f, weighted);
        budget--;
        const int i = pick(r, false);
        // The normal end when the candidates run out before the budget: with all weights at 0 no
        // sum exceeds the draw.
        if (i < 0)
            break;
        out.AddEvent(c.ItemAt(i));
        weighted -= c.ItemAt(i).expression;
        c.ItemAt(i).expression = 0.0f;
        // Repeated subtraction can round the total slightly below zero, which would turn the range
        // of the next draw around.
        if (weighted < 0.0f)
            break;
    }
    // Notes were added in the order drawn, so they need sorting before lengths can follow from
    // their neighbours.
    out.SortEvents();
    out.SetDefaultNoteLengths();
}

int SuperRhythm::Flatten(PBuffer& buffer) const
{
    buffer += kRecordTag;
    buffer += kRecordVersion;
    buffer += length;
    buffer += noteLimit;
    buffer += expectedness;
    rnd.Flatten(buffer);
    buffer += static_cast<uint8_t>(kRows);
    for (int k = 0; k < 2; k++)
    {
        buffer += rhythmOperators[k];
        buffer += accentOperators[k];
    }
    for (const PhraseNoteList& base : baseRhythms)
        base.FlattenBinary(buffer);
    // Presets are stored by name, not by index, so the table may be reordered without harming
    // stored records, but a renamed preset no longer matches.
    for (const SuperRhythmPreset* preset : presets)
        buffer += preset != nullptr ? preset->name : "";
    for (const PhraseNoteList& source : sourceRhythms)
        source.FlattenBinary(buffer);
    return 0;
}

// Returns 0 on success and -1 on failure. A failed call does not put the buffer's cursor back, so
// a caller who wants to try another format has to remember the position.
int SuperRhythm::Unflatten(PBuffer& buffer)
{
    if (buffer.cursor < 0 || buffer.cursor >= buffer.capacity)
        return -1;
    int32_t tag = 0;
    buffer -= tag;
    if (tag != kRecordTag)
        return -1;
    uint8_t version = 0;
    buffer -= version;
    if (version != kRecordVersion)
        return -1;

    // Read over a copy: the object takes the record only when all of it
    // read, so a damaged record leaves it as it was.
    SuperRhythm read(*this);
    buffer -= read.length;
    buffer -= read.noteLimit;
    buffer -= read.expectedness;
    read.rnd.Unflatten(buffer);
    // A record may end here, without any row data; it is accepted, and the rows, operators and
    // presets keep their present values.
    if (buffer.cursor >= buffer.capacity)
    {
        *this = std::move(read);
        return 0;
    }
    int8_t rows = 0;
    buffer -= rows;
    // More rows than the object has cannot be placed anywhere.
    if (rows > kRows)
        return -1;
    // There is one operator pair fewer than rows, since each pair joins a row to the ones before
    // it. A record with fewer rows leaves the remaining settings as they were.
    for (int k = 0; k < rows - 1; k++)
    {
        uint8_t op = 0;
        uint8_t accent = 0;
        buffer -= op;
        buffer -= accent;
        // Stored values are taken as they come: ApplyOperator leaves the notes alone for an
        // operator outside 1 to 4, and CombineLevels keeps the level for an unknown accent.
        read.rhythmOperators[k] = op;
        read.accentOperators[k] = accent;
    }
    for (int row = 0; row < rows; row++)
    {
        if (read.baseRhythms[row].UnflattenBinary(buffer) != 0)
            return -1;
    }
    for (int row = 0; row < rows; row++)
    {
        PString name;
        buffer -= name;
        read.presets[row] = name.Length() > 0 ? ::GetRhythmPreset(name.String()) : nullptr;
    }
    for (int row = 0; row < rows; row++)
        read.sourceRhythms[row].UnflattenBinary(buffer);
    *this = std::move(read);
    return 0;
}

// ---- Preset menu ----

void SuperRhythm::PrepareRhythmPresetMenu(MenuModel* menu)
{
    if (menu == nullptr)
        return;
    // Clearing first lets the same menu be prepared repeatedly without doubling its entries.
    menu->RemoveAllItems();
    for (int i = 0; i < kSuperRhythmPresetCount; i++)
    {
        // The entry carries the table index as its data, the value that GetRhythmPreset(int) turns
        // back into a preset. Separators carry none, so menu positions and preset indexes differ
        // after the first group.
        menu->AddItem(new MenuEntry(super_rhythm_presets[i].name, DataItem(i)));
        if (RhythmPresetEndsGroup(i))
            menu->AddSeparatorItem();
    }
}

// ---- End of preset menu ----
