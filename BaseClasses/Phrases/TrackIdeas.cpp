// Idea generation: a track fills a part of the song by itself from the idea
// material it stores (idea phrases, rhythms and variations), laid out after a
// built-in arrangement or a letter pattern. Control side only; every random
// draw comes from the process-wide generator, so a stored seed replays the
// same choices.
#include "GeneratorHelpers.h"
#include "PhraseDef.h"
#include "SmallGenerators.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <new>

namespace
{
// Turns stored idea material into placed phrases, and lets the song harmonize what a track plays.
// GenerateIdeas picks definitions, rhythms and variations into fixed arrays of kMaxItems entries
// and hands them to one of two AssignPhraseArrangementV3 forms. These break the fragment into
// spans, fill a SpanTables for each and place instances from left to right until the span is full.
// With fewer than one phrase, the pattern form passes on to the selector form, which gives new
// variations to the phrases already there. Adding, dropping or moving a random draw changes what a
// stored seed replays.
constexpr int kMaxItems = Track::kMaxIdeaItems;
// Must not be smaller than kMaxItems, since firstPlacement is indexed by phrase indexes up to that
// cap.
constexpr int kMaxIndexes = Track::kMaxIdeaPhraseIndexes;
// Four empty bytes; 0xFF marks a byte without a variation.
constexpr uint32_t kNoCombination = 0xFFFFFFFFu;
constexpr int kRestIndex = 17; // the letter R
// A pattern's number of beats is capped so that number x 256 stays inside
// the track's time range.
constexpr int kMaxPatternBeats = Track::kWholeTrackEnd / 256;

// ---- Built-in arrangements ----

// Letters per phrase count; A is phrase 0. Each list ends with a null.
constexpr int kArrangementPhraseCounts = 8;
// The rows for three and four phrases use all 11 places. A twelfth list needs a higher number, or
// there is no room for the closing null.
constexpr int kMaxArrangementsPerCount = 11;
// Set by ABCDEFGHGFEDCBA with 15 letters; a longer list would be written past its byte string.
constexpr int kMaxArrangementSlots = 15;
// The place within a row is what a non-negative idea_arrangement selects, so new lists belong at
// the end of a row if stored settings are to keep their meaning.
const char* const kArrangementLetters[kArrangementPhraseCounts][kMaxArrangementsPerCount + 1] = {
    {"A", nullptr},
    {"AB", "AAAB", "AABA", "AABB", "ABAA", "ABBA", "ABBB", "AAB", "ABA", "ABB", nullptr},
    {"ABCA", "ABCB", "ABCC", "ABAC", "ABBC", "AABC", "ABC", "AABACA", "ABACAB", "ABCCBA", "ABCBAB",
     nullptr},
    {"ABCD", "ABACAD", "ABABCD", "AABBCD", "AABBCCDD", "AABACADA", "ABCDCB", "ABCDCBA", "ABCDDCBA",
     "ABBACCADD", "AABAACAAD", nullptr},
    {"ABCDE", "ABACADAE", "ABACDCED", "ABCDED", "ABCDEDCBA", nullptr},
    {"ABCDEF", "ABACADAEAF", "ABACDCEFE", "ABCDEFEDCBA", nullptr},
    {"ABCDEFG", "ABACADAEAFAG", "ABACDCEFEFGF", "ABCDEFGFEDCBA", nullptr},
    {"ABCDEFGH", "ABACADAEAFAGAH", "ABACDCEFEGHG", "ABCDEFGHGFEDCBA", nullptr},
};

// The byte strings (slot count, then a phrase index per slot), built once.
struct ArrangementTables
{
    uint8_t bytes[kArrangementPhraseCounts][kMaxArrangementsPerCount][kMaxArrangementSlots + 1] =
        {};
    // Points into bytes of the same object, so a copied table would still refer to the original.
    const uint8_t* lists[kArrangementPhraseCounts][kMaxArrangementsPerCount + 1] = {};
    int counts[kArrangementPhraseCounts] = {};

    // Turns letters into indexes behind a slot count: ABA becomes 3, 0, 1, 0.
    ArrangementTables()
    {
        for (int c = 0; c < kArrangementPhraseCounts; ++c)
        {
            int n = 0;
            for (; kArrangementLetters[c][n] != nullptr; ++n)
            {
                const char* letters = kArrangementLetters[c][n];
                uint8_t* out = bytes[c][n];
                int slots = 0;
                for (; letters[slots] != 0; ++slots)
                    out[slots + 1] = static_cast<uint8_t>(letters[slots] - 'A');
                out[0] = static_cast<uint8_t>(slots);
                lists[c][n] = out;
            }
            lists[c][n] = nullptr;
            counts[c] = n;
        }
    }
};

const ArrangementTables& Arrangements()
{
    // Built on the first call and kept until the program ends, so pointers handed out by
    // GetPhraseArrangements stay valid.
    static const ArrangementTables tables;
    return tables;
}

// ---- Random draws ----

// 15 bits of the global generator, in [0, 1).
float UnitDraw()
{
    // The largest result is 32767 / 32768, so a small count times this draw, cut to an integer,
    // stays below the count.
    return static_cast<float>(rnd32bit() & 0x7FFFu) / 32768.0f;
}

// k distinct indexes out of n in the order drawn (at most kMaxItems); the
// number written. Every candidate draws its weight, whatever k is.
int DrawSample(int n, int k, int* out)
{
    if (n <= 0)
        return 0;
    // When memory runs out, the caller gets 0, the same as for an empty sample.
    std::unique_ptr<float[]> weights(new (std::nothrow) float[n]);
    if (weights == nullptr)
        return 0;
    init_fltarray(n, weights.get(), 0.0f, 1.0f, nullptr);
    // Cut only after the weights are drawn, and to kMaxItems because that is the size of the
    // callers' arrays.
    k = std::min({k, n, kMaxItems});
    if (k <= 0)
        return 0;
    // Taking the largest weights gives distinct indexes: of 0.2, 0.9 and 0.5 with k = 2, indexes 1
    // and 2 are chosen.
    return find_n_biggest_random_value_from_fltarray(n, weights.get(), k, out);
}

// In-place shuffle: every entry swapped once with another place.
void Shuffle(int* order, int n)
{
    if (n <= 1)
        return;
    // The loop below would swap two entries twice and so restore the old order; a single swap is
    // made instead, without a draw.
    if (n == 2)
    {
        std::swap(order[0], order[1]);
        return;
    }
    for (int j = 0; j < n; ++j)
    {
        const float u = UnitDraw();
        int r = u > 0.999f ? n - 1 : static_cast<int>(static_cast<float>(n) * u);
        // A place drawn for itself is replaced by its neighbour, the one before for the last
        // entry, so that each step really swaps.
        if (r == j)
            r = j == n - 1 ? j - 1 : j + 1;
        std::swap(order[j], order[r]);
    }
}

// 0 .. n - 1, shuffled unless the order is kept; n <= kMaxItems.
void MakeOrder(int* order, int n, bool shuffle)
{
    for (int i = 0; i < n; ++i)
        order[i] = i;
    if (shuffle)
        Shuffle(order, n);
}

// ---- Variation combinations: up to four indexes, one per byte ----

uint32_t StartingCombination(int variationCount)
{
    // Bytes fill from the lowest up: two variations give 0xFFFF0100, four or more give 0x03020100.
    uint32_t combination = kNoCombination;
    for (int b = 0; b < std::min(variationCount, 4); ++b)
        combination = (combination & ~(0xFFu << (8 * b))) | (static_cast<uint32_t>(b) << (8 * b));
    return combination;
}

// Empties the bytes from k on: 0x03020100 with k = 2 becomes 0xFFFF0100.
uint32_t FirstBytes(uint32_t combination, int k)
{
    for (int b = k; b < 4; ++b)
        combination |= 0xFFu << (8 * b);
    return combination;
}

int CombinationByte(uint32_t combination, int b)
{
    const uint32_t value = (combination >> (8 * b)) & 0xFFu;
    return value == 0xFFu ? -1 : static_cast<int>(value);
}

// Variations a running value allows: 4, 3, 2 or 1.
int VariationsFor(float running)
{
    // Values below 1 also give 1, so callers test for at least 1 first. 2.7 gives 2, and the
    // caller carries 0.7 on.
    return running >= 4.0f ? 4 : running >= 3.0f ? 3 : running >= 2.0f ? 2 : 1;
}

// ---- Rhythm attachment ----

const char* RhythmVariationName(int rhythmMode)
{
    // Modes other than 1 and 2 give null, on which AttachRhythm does nothing.
    return rhythmMode == 1 ? "Apply Rhythm" : rhythmMode == 2 ? "Rhythm Mapper" : nullptr;
}

// Every variation of the instance with the mode's name takes the rhythm's
// notes; its first row shows the rhythm's name. A missing rhythm (an index
// with nothing behind it) attaches nothing.
void AttachRhythm(PhraseInstance* instance, int rhythmMode, PhraseDef* rhythm)
{
    const char* name = RhythmVariationName(rhythmMode);
    if (name == nullptr || rhythm == nullptr)
        return;
    // Searches the variations the instance already has, so they must be added before the rhythm is
    // attached.
    for (int v = 0; v < instance->CountVariations(); ++v)
    {
        PhraseController* variation = instance->VariationAt(v);
        if (variation == nullptr || variation->name != name)
            continue;
        variation->ConvertPhraseToRhythm(&rhythm->noteList, 0);
        if (variation->rows.CountItems() > 0)
            variation->rows.ItemAt(0).low_text = rhythm->name.String();
    }
}

PhraseDef* RhythmAt(PhraseDef** rhythms, int available, int index)
{
    // Indexes can be -1 when none was drawn, or lie past the available rhythms, because the draws
    // may use a larger count than there are definitions.
    if (rhythms == nullptr || index < 0 || index >= available)
        return nullptr;
    return rhythms[index];
}

// ---- Shared placement pieces ----

bool IsGeneratorPhrase(const PhraseDef* def)
{
    // The flag alone is not enough: without a controller there is nothing to generate from.
    return def != nullptr && (def->flags & kPDefGenerated) != 0 && def->controller != nullptr;
}

bool HasRhythmGenerator(const PhraseDef* def)
{
    return IsGeneratorPhrase(def) && (def->flags & kPDefWithRhythmGenerator) != 0 &&
           def->rhythmGenerator != nullptr;
}

// A new manual rhythm generator holding the rhythm's notes at length.
PhraseController* NewManualRhythmGenerator(PhraseDef* rhythm, int length)
{
    // The caller owns the result and puts it into a definition's rhythmGenerator; null means out
    // of memory.
    auto* generator = new (std::nothrow) PhraseController();
    if (generator == nullptr)
        return nullptr;
    InitializeManualRhythmGenerator(generator, nullptr);
    generator->ConvertPhraseToRhythm(&rhythm->noteList, length);
    return generator;
}

bool IsMagnetMode(int mode)
{
    // 0 is not among them; the re-variation reads it as a request to switch the magnet off, and
    // ignores other unlisted values.
    return mode == 1 || mode == 2 || mode == 128 || mode == 129 || mode == 130;
}

void ApplyModes(PhraseInstance* instance, int magnetMode, int lockMode)
{
    if (IsMagnetMode(magnetMode))
    {
        instance->magnetMode = magnetMode;
        // Remembers the transposition at this moment, to which the re-variation returns when the
        // magnet is switched off.
        instance->magnetBaseTransposition = instance->transposition;
    }
    // Zero and negative values leave the instance's own lock mode as it is.
    if (lockMode > 0)
        instance->lockToScaleMode = lockMode;
}

// Variations dealt by the running density value, cycling from v; the
// combinations-off rule of the selector form and of the re-variation.
void DealVariations(PhraseInstance* instance, float density, float& running, int& v,
                    int variationCount, PhraseController** variations)
{
    // The remainder carries over from phrase to phrase: with density 0.5 and a start of 0.3, the
    // values are 0.8, 1.3, 0.8 and 1.3, so every second phrase gets one variation.
    running += density;
    if (variationCount <= 0 || running < 1.0f)
        return;
    const int k = VariationsFor(running);
    for (int n = 0; n < k; ++n)
    {
        // When all variations are used at once, they go in list order and the cycle position stays
        // where it was.
        if (variationCount == k)
            instance->AddVariation(variations[n], -1);
        else
        {
            instance->AddVariation(variations[v], -1);
            // With three variations and two per phrase, the first phrase gets 0 and 1, the next 2
            // and 0.
            v = (v + 1) % variationCount;
        }
    }
    running -= static_cast<float>(k);
}

// The variations of a combination in byte order, at most limit of them,
// stopping at an empty byte.
void AddCombination(PhraseInstance* instance, uint32_t combination, int limit, int variationCount,
                    PhraseController** variations)
{
    // For 0xFFFF0100, a limit of 4 adds variations 0 and 1 and stops at the empty third byte,
    // while a limit of 1 adds only variation 0.
    for (int b = 0; b < std::min(limit, 4); ++b)
    {
        const int index = CombinationByte(combination, b);
        if (index < 0)
            break;
        if (index < variationCount)
            instance->AddVariation(variations[index], -1);
    }
}

// Everything a span's placement works with, filled per span.
struct SpanTables
{
    // By phrase index: the variations that each placement of the phrase receives while
    // combinations are on.
    uint32_t combinations[kMaxItems];
    // By phrase index when placing, but by place in the track's list, wrapped at kMaxItems, in the
    // re-variation. -1 means no rhythm.
    int rhythmIndexes[kMaxItems];
    // The first instance of each phrase placed in this span, used as the ghost source of later
    // ones. The track owns it.
    PhraseInstance* firstPlacement[kMaxIndexes];
};

void FillCombinations(Track& track, SpanTables& tables, int phraseCount, int variationCount,
                      int keepOrder, bool patternForm)
{
    // The table then stays at kNoCombination, and variations are dealt out per placement instead.
    if (track.idea_combine_variations == 0)
        return;
    const uint32_t start = StartingCombination(variationCount);
    // The random start shifts which phrases get variations. The pattern form makes no draw here.
    float running = patternForm ? 0.0f : UnitDraw();
    for (int p = 0; p < phraseCount; ++p)
    {
        // Every phrase gets the full combination, since the apostrophes in the pattern later limit
        // how much of it is used.
        if (patternForm)
            tables.combinations[p] = start;
        else
        {
            // With density 0.5 and a start of 0.7, phrase 0 reaches 1.2 and gets one variation,
            // phrase 1 has 0.7 and gets none, and phrase 2 gets one again.
            running += track.idea_variation_density;
            if (variationCount > 0 && running >= 1.0f)
            {
                const int k = VariationsFor(running);
                tables.combinations[p] = FirstBytes(start, k);
                running -= static_cast<float>(k);
            }
            else
                tables.combinations[p] = kNoCombination;
        }
    }
    if (keepOrder != 0)
        return;
    for (int p = 0; p < phraseCount; ++p)
    {
        int order[kMaxItems];
        const int n = std::min(std::max(variationCount, 0), kMaxItems);
        // Shuffles for each phrase, even one with an empty combination, so the number of draws
        // does not depend on the combinations.
        MakeOrder(order, n, true);
        uint32_t& combination = tables.combinations[p];
        for (int b = 0; b < 4; ++b)
        {
            if (CombinationByte(combination, b) < 0 || n == 0)
                continue;
            const uint32_t entry = static_cast<uint32_t>(order[std::min(b, n - 1)]);
            // Only filled bytes are replaced, so the number of variations stays: 0xFFFF0100 with
            // the order 2, 0, 1 becomes 0xFFFF0002.
            combination = (combination & ~(0xFFu << (8 * b))) | (entry << (8 * b));
        }
    }
}

void FillRhythmIndexes(Track& track, SpanTables& tables, int count, int rhythmCount)
{
    if (track.idea_rhythm_mode < 1)
        return;
    for (int p = 0; p < count; ++p)
    {
        int index = static_cast<int>(static_cast<float>(rhythmCount) * rndflt());
        // Covers a draw that reaches the count, and turns a count of 0 into -1, which means no
        // rhythm.
        if (index > rhythmCount - 1)
            index = rhythmCount - 1;
        tables.rhythmIndexes[p] = index;
    }
}

void InitTables(SpanTables& tables)
{
    // Needed before the fill functions, which may return early and leave entries untouched.
    std::fill(std::begin(tables.combinations), std::end(tables.combinations), kNoCombination);
    std::fill(std::begin(tables.rhythmIndexes), std::end(tables.rhythmIndexes), -1);
    std::fill(std::begin(tables.firstPlacement), std::end(tables.firstPlacement), nullptr);
}

// The spans an arrangement works on: the lines below a root or part, a chord
// fragment's line, or the fragment itself. Depth-bounded for damaged trees.
void CollectSpans(SongFragment* fragment, TList<SongFragment*>& spans, int depth)
{
    if (fragment == nullptr || depth > SongFragment::kMaxDepth)
        return;
    if (fragment->level == SongFragment::kLevelRoot || fragment->level == SongFragment::kLevelPart)
    {
        // A root or part without children adds no span, so the placement then does nothing.
        for (int c = 0; c < fragment->CountChildren(); ++c)
            CollectSpans(fragment->ChildAt(c), spans, depth + 1);
        return;
    }
    if (fragment->level == SongFragment::kLevelChord && fragment->parent != nullptr)
        fragment = fragment->parent;
    spans.AddItem(fragment);
}

// Takes the instance on the track; a refused one is deleted. True when placed.
bool Place(Track& track, PhraseInstance* instance, int position)
{
    if (track.AddPhrase(instance, position))
        return true;
    // The pointer is dead after a false result; callers use the instance only when this returns
    // true.
    delete instance;
    return false;
}

bool PatternHasLetter(const PString& pattern)
{
    // Has to succeed before a PatternReader runs: after one round without a letter, Next would
    // take whatever character it stands on for one.
    for (int c = 0; c < pattern.Length(); ++c)
    {
        const char ch = pattern[c];
        if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
            return true;
    }
    return false;
}

// One item of a cyclic pattern: a letter, its apostrophes, an optional number
// of beats. The pattern holds at least one letter.
struct PatternReader
{
    // A reference, so the pattern string has to outlive the reader.
    const PString& text;
    int length;
    int cursor = 0;

    explicit PatternReader(const PString& pattern) : text(pattern), length(pattern.Length()) {}

    char At() const { return text[cursor]; }
    // Wraps to the start of the pattern; the length must not be 0, as it is the divisor.
    void Advance() { cursor = (cursor + 1) % length; }

    // index of the letter, q apostrophes, beats (-1 when no number).
    void Next(int& index, int& q, int& beats)
    {
        // Reading "A'4 B" yields index 0, one apostrophe and 4 beats, and leaves the cursor on B
        // for the next call. Characters before a letter that fit nothing are skipped.
        for (int n = 0; n < length; ++n)
        {
            const char ch = At();
            if ((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'))
                break;
            Advance();
        }
        const char letter = At();
        // Case makes no difference: c and C both give 2.
        index = letter >= 'a' ? letter - 'a' : letter - 'A';
        Advance();
        q = 0;
        for (int n = 0; n < length && At() == '\''; ++n)
        {
            ++q;
            Advance();
        }
        beats = -1;
        for (int n = 0; n < length && At() >= '0' && At() <= '9'; ++n)
        {
            // The first digit turns -1 into a number: for 12, beats goes from -1 to 1 to 12. The
            // cap applies at each digit, so long numbers cannot overflow.
            beats = std::min(std::max(beats, 0) * 10 + (At() - '0'), kMaxPatternBeats);
            Advance();
        }
        for (int n = 0; n < length && At() == ' '; ++n)
            Advance();
    }
};

// The re-variation's rhythm index of the track's phrase at list index j.
int TrackRhythmIndex(const SpanTables& tables, int j)
{
    // The track may hold more phrases than the table has entries, so the indexes repeat after
    // kMaxItems.
    return tables.rhythmIndexes[j % kMaxItems];
}
} // namespace

const uint8_t* const* Track::GetPhraseArrangements(int phraseCount, int* count)
{
    // No arrangement exists beyond eight phrases; count is then left unwritten.
    if (phraseCount > kArrangementPhraseCounts)
        return nullptr;
    // Counts of 0 and below are served by the row for one phrase.
    const int c = std::max(phraseCount, 1) - 1;
    const ArrangementTables& tables = Arrangements();
    if (count != nullptr)
        *count = tables.counts[c];
    return tables.lists[c];
}

void Track::ResetIdeaParameters()
{
    // Not only the settings go back to their defaults: the stored idea phrases, rhythms and
    // variations are emptied at the end as well.
    idea_flag = 1;
    idea_phrase_count = 2;
    idea_arrangement = 0;
    idea_rhythm_count = 1;
    idea_variation_count = 1;
    // On average one variation for every two phrases.
    idea_variation_density = 0.5f;
    idea_magnet_mode = 0;
    idea_lock_mode = 0;
    idea_combine_variations = 1;
    idea_rhythm_mode = 0;
    idea_keep_variation_order = 1;
    idea_random_variation_order = 0;
    idea_random_phrase_choice = 1;
    idea_consume_phrases = 0;
    idea_harmonize_method = 0;
    idea_harmonize_rule_set = "";
    idea_harmonize_simplify = 0;
    idea_harmonize_weight = 3;
    idea_harmonize_weight_18th = 0;
    idea_harmonize_weight_rules = 3;
    idea_harmonize_option = 0;
    idea_harmonize_flags_a = 1;
    idea_harmonize_flags_b = 128;
    savedHeight = 10;
    idea_phrases.MakeEmpty();
    idea_rhythms.MakeEmpty();
    idea_variations.MakeEmpty();
}

// Glues the track's phrases in the section into one melody, replaces the children of chordParent
// by a single new fragment and lets the song write the harmony into it. Each return of -1 comes
// before the old children are detached, so the chords are then unchanged. 0 means that the
// harmonizer was run; its messages are in errors.
int Track::HarmonizeTrack(SongFragment* section, SongFragment* chordParent, PString& errors)
{
    if (section == nullptr || chordParent == nullptr)
        return -1;
    TList<PhraseInstance*> phrases;
    GetListOfPhrases(&phrases, section->position, section->position + section->length, true);
    if (phrases.IsEmpty())
    {
        errors += PStringF("No phrases found to harmonize in track '%s'!\n", Name());
        return -1;
    }
    Song* owner = GetSong();
    // A chord parent of no length would give a new child of no length, which
    // consolidation removes while the harmonizer still writes into it.
    if (owner == nullptr || chordParent->length <= 0)
        return -1;
    // The glue reads what the phrases render.
    RenderPhrases();
    // The glued melody is a separate object owned here; the phrases in the list remain the
    // track's.
    std::unique_ptr<PhraseInstance> melody(PhraseInstance::GluePhraseList(&phrases));
    if (melody == nullptr)
        return -1;
    // The section may lie under the chord parent: its scale is taken before
    // the former children go.
    Scale scale = *section->FindScale(SongFragment::kMasterTrackDefault);
    auto* target = new (std::nothrow) SongFragment();
    if (target == nullptr)
        return -1;
    {
        SongLockHolder guard(owner);
        if (!guard.Held())
        {
            // Not yet part of the tree, so nothing else would free it.
            delete target;
            return -1;
        }
        TList<SongFragment*> former;
        while (chordParent->CountChildren() > 0)
        {
            SongFragment* child = chordParent->ChildAt(chordParent->CountChildren() - 1);
            chordParent->DetachChild(child);
            // Detached children are only gathered here, and deleted once the song's own pointers
            // to them are cleared.
            former.AddItem(child);
        }
        // The new fragment covers the whole span of its parent, in place of all former children.
        target->length = chordParent->length;
        target->position = chordParent->position;
        chordParent->AddChild(target);
        // The song's chord cache and current fragment may point into the
        // former children: both go before the children are deleted.
        owner->chordList.MakeEmpty();
        owner->chordListStale = true;
        owner->MakeStructureDirty();
        for (SongFragment* child : former)
            delete child;
    }
    // The second weight depends on the method: 0 takes the 18th weight, 1 the rules weight, and
    // any other method the adaptive one.
    int secondWeight = idea_harmonize_weight_adaptive;
    if (idea_harmonize_method == 0)
        secondWeight = idea_harmonize_weight_18th;
    else if (idea_harmonize_method == 1)
        secondWeight = idea_harmonize_weight_rules;
    owner->HarmonizeMelody(idea_harmonize_method, &scale, idea_harmonize_rule_set.String(),
                           melody.get(), idea_harmonize_flags_a | idea_harmonize_flags_b,
                           idea_harmonize_simplify, 0, idea_harmonize_weight, secondWeight,
                           idea_harmonize_option, target, errors);
    // The harmonizer has changed the structure again, so it is marked and consolidated before the
    // chords are rendered from it.
    owner->MakeStructureDirty();
    owner->Consolidate();
    owner->RenderAllChords();
    return 0;
}

void Track::GenerateIdeas(SongFragment* part, PString& errors)
{
    const int have = idea_phrases.CountItems();
    // A phrase count below 1 passes without stored phrases, because it only re-varies what is
    // already on the track.
    if (have == 0 && idea_phrase_count >= 1)
    {
        errors += PStringF("Track '%s' cannot be generated due to lack of phrases!\n", Name());
        return;
    }
    if (part == nullptr || part->CountChildren() == 0)
    {
        errors += "Internal Error! Part has no line!\n";
        return;
    }
    // Only the part's first line is filled, and its signature gives the bar length below.
    SongFragment* line = part->ChildAt(0);

    // Chosen definitions; copies are owned here until the generation ends.
    PhraseDef* chosen[kMaxItems] = {};
    std::unique_ptr<PhraseDef> copies[kMaxItems];
    TArray<int> usedIndexes;
    const int want = idea_phrase_count;
    int n = 0;
    if (want <= have)
    {
        int picked[kMaxItems];
        if (idea_random_phrase_choice != 0)
            n = DrawSample(have, want, picked);
        else
        {
            n = std::min(std::max(want, 0), kMaxItems);
            for (int i = 0; i < n; ++i)
                picked[i] = i;
        }
        for (int i = 0; i < n; ++i)
        {
            chosen[i] = &idea_phrases.ItemAt(picked[i])->def;
            usedIndexes.AddItem(picked[i]);
        }
    }
    else
    {
        // Too few phrases: all are taken, up to kMaxItems, and the generator phrases among them
        // supply the rest.
        n = std::min(have, kMaxItems);
        TArray<int> generators;
        for (int i = 0; i < have; ++i)
        {
            if (i < n)
            {
                chosen[i] = &idea_phrases.ItemAt(i)->def;
                usedIndexes.AddItem(i);
            }
            if (IsGeneratorPhrase(&idea_phrases.ItemAt(i)->def))
                generators.AddItem(i);
        }
        const int g = generators.CountItems();
        // Goes round the generators: with 3 phrases, 6 wanted and generators at 0 and 2, slots 3
        // to 5 copy 0, 2 and 0. Without a generator n stays at 3.
        for (int e = 0; g > 0 && n < std::min(want, kMaxItems); ++e)
        {
            const int source = generators.ItemAt(e % g);
            auto copy = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
            if (copy == nullptr)
                break;
            // A copy and not the same pointer again, since the regeneration below works on each
            // definition separately.
            copy->SetTo(&idea_phrases.ItemAt(source)->def, true);
            chosen[n] = copy.get();
            copies[n] = std::move(copy);
            usedIndexes.AddItem(source);
            ++n;
        }
    }

    int lengths[kMaxItems] = {};
    const Signature signature = line->FindSignature(SongFragment::kMasterTrackDefault);
    // A 3/4 and a 6/8 signature both give 768 ticks. This stands in only for phrases that have no
    // length of their own.
    const int bar =
        signature.IsValid() ? signature.numerator * (1024 / signature.denominator) : 256;
    for (int i = 0; i < n; ++i)
        lengths[i] = chosen[i]->length != 0 ? chosen[i]->length : bar;

    // Consumed idea phrases leave the list but stay alive: the chosen
    // definitions are theirs, and callers may still point at them. Those of
    // the previous generation go now.
    consumedIdeaPhrases.MakeEmpty();
    if (idea_consume_phrases != 0)
    {
        // Runs over list indexes from the end, so detaching does not shift the ones left, and a
        // phrase that was used several times is still detached just once.
        for (int index = have - 1; index >= 0; --index)
        {
            if (std::find(usedIndexes.begin(), usedIndexes.end(), index) != usedIndexes.end())
                consumedIdeaPhrases.AddItem(idea_phrases.DetachItem(index));
        }
    }

    // Where no copy was made, this changes the stored idea phrase's own definition.
    for (int i = 0; i < n; ++i)
        chosen[i]->ForceRegeneration2(true, true, false);

    // Rhythms: generator phrases with a rhythm generator get a manual one.
    PhraseDef* rhythms[kMaxItems] = {};
    int rhythmCount = idea_rhythm_count;
    if (idea_rhythm_count >= 1 && !idea_rhythms.IsEmpty())
    {
        int picked[kMaxItems];
        const int k = DrawSample(idea_rhythms.CountItems(), idea_rhythm_count, picked);
        for (int r = 0; r < k; ++r)
            rhythms[r] = idea_rhythms.ItemAt(picked[r]);
        // The number really drawn, which may be less than asked for.
        rhythmCount = k;
        for (int i = 0, next = 0; k > 0 && i < n; ++i)
        {
            if (!HasRhythmGenerator(chosen[i]))
                continue;
            auto copy = std::unique_ptr<PhraseDef>(new (std::nothrow) PhraseDef());
            if (copy == nullptr)
                continue;
            // Works on a copy, so that the stored idea phrase keeps its own rhythm generator.
            copy->SetTo(chosen[i], true);
            PhraseController* generator = NewManualRhythmGenerator(rhythms[next % k], copy->length);
            if (generator == nullptr)
                continue;
            // Counts only phrases that got a rhythm, so two rhythms over three such phrases go 0,
            // 1, 0.
            ++next;
            delete copy->rhythmGenerator;
            copy->rhythmGenerator = generator;
            chosen[i] = copy.get();
            // May delete an earlier copy in this slot, so chosen is pointed at the new one first.
            copies[i] = std::move(copy);
        }
    }
    // Without rhythms behind it the count only feeds the index draws; the
    // working table has kMaxItems entries.
    rhythmCount = std::min(rhythmCount, kMaxItems);

    // Rounds to tenths and stores the result back: 0.47 becomes 0.5.
    idea_variation_density = std::floor(idea_variation_density * 10.0f + 0.5f) / 10.0f;
    int picked[kMaxItems];
    const int m = DrawSample(idea_variations.CountItems(), idea_variation_count, picked);
    // The sample comes in drawn order; sorting restores the order of the idea list unless a random
    // one is wanted.
    if (idea_random_variation_order == 0)
        std::sort(picked, picked + m);
    PhraseController* variations[kMaxItems] = {};
    for (int v = 0; v < m; ++v)
        variations[v] = idea_variations.ItemAt(picked[v]);

    // -3 selects the letter pattern; other values go to the selector form as they are.
    if (idea_arrangement == -3)
    {
        // Stored in the setting itself, so the track keeps the pattern A from then on.
        if (idea_arrangement_pattern.Length() == 0)
            idea_arrangement_pattern = "A";
        AssignPhraseArrangementV3(line, 0, true, PString(idea_arrangement_pattern), n, chosen,
                                  lengths, m, variations, rhythmCount, rhythms, idea_magnet_mode,
                                  idea_lock_mode, idea_keep_variation_order);
    }
    else
        AssignPhraseArrangementV3(line, 0, true, idea_arrangement, n, chosen, lengths, m,
                                  variations, rhythmCount, rhythms, idea_magnet_mode,
                                  idea_lock_mode, idea_keep_variation_order);
}

// Fills each span by selector: 0 and up names a built-in arrangement, clamped to the last one, -1
// draws an arrangement per span, and -2 draws a phrase for each slot. With a phrase count below 1
// nothing is placed; the phrases already in the span get new variations, rhythms and modes.
void Track::AssignPhraseArrangementV3(SongFragment* fragment, int offset, bool linkRepeats,
                                      int arrangement, int phraseCount, PhraseDef** phrases,
                                      int* lengths, int variationCount,
                                      PhraseController** variations, int rhythmCount,
                                      PhraseDef** rhythms, int magnetMode, int lockMode,
                                      int keepOrder)
{
    TList<SongFragment*> spans;
    CollectSpans(fragment, spans, 0);
    phraseCount = std::min(phraseCount, kMaxItems);
    variationCount = variations != nullptr ? std::clamp(variationCount, 0, kMaxItems) : 0;
    // Limits reads from rhythms, while the index draws go on using the count as passed in.
    const int rhythmsAvailable = std::clamp(rhythmCount, 0, kMaxItems);

    for (SongFragment* span : spans)
    {
        const int start = span->position;
        const int end = static_cast<int>(
            std::min<int64_t>(static_cast<int64_t>(span->position) + span->length, INT32_MAX));
        SpanTables tables;
        InitTables(tables);

        if (phraseCount < 1)
        {
            // Re-variation of the phrases already in the span.
            if (Lock())
            {
                TList<PhraseInstance*> inSpan;
                TArray<int> listIndexes;
                for (int j = 0; j < this->phrases.CountItems(); ++j)
                {
                    PhraseInstance* instance = this->phrases.ItemAt(j);
                    const int64_t s = instance->position;
                    const int64_t e = s + instance->Length();
                    // A phrase belongs to the span when its start or its end falls inside: for
                    // 1024 to 2048, one from 512 to 1536 counts and one ending at 1024 does not.
                    if ((s >= start && s < end) || (e > start && e <= end))
                    {
                        inSpan.AddItem(instance);
                        // The place in the track's list is kept because the rhythm table is read
                        // by it, not by the place within the span.
                        listIndexes.AddItem(j);
                    }
                }
                // Old variations go only when there are new ones to deal.
                if (variationCount > 0)
                {
                    for (PhraseInstance* instance : inSpan)
                        instance->RemoveAllVariations();
                }
                PhraseDef* drawn[kMaxItems] = {};
                int k = 0;
                // Draws from the stored idea rhythms; the rhythms passed in serve only the
                // placement further down.
                if (idea_rhythm_count >= 1 && !idea_rhythms.IsEmpty())
                {
                    int picked[kMaxItems];
                    k = DrawSample(idea_rhythms.CountItems(), idea_rhythm_count, picked);
                    for (int r = 0; r < k; ++r)
                        drawn[r] = idea_rhythms.ItemAt(picked[r]);
                }
                FillRhythmIndexes(*this, tables, std::min(this->phrases.CountItems(), kMaxItems),
                                  rhythmCount);
                float running = UnitDraw();
                int v = 0;
                for (int p = 0, next = 0; p < inSpan.CountItems(); ++p)
                {
                    PhraseInstance* instance = inSpan.ItemAt(p);
                    if (k >= 1 && HasRhythmGenerator(&instance->def))
                    {
                        PhraseController* generator =
                            NewManualRhythmGenerator(drawn[next % k], instance->def.length);
                        if (generator != nullptr)
                        {
                            ++next;
                            // The instance's definition owns its generator, so the old one is
                            // deleted before it is replaced.
                            delete instance->def.rhythmGenerator;
                            instance->def.rhythmGenerator = generator;
                        }
                    }
                    DealVariations(instance, idea_variation_density, running, v, variationCount,
                                   variations);
                    AttachRhythm(
                        instance, idea_rhythm_mode,
                        RhythmAt(drawn, k, TrackRhythmIndex(tables, listIndexes.ItemAt(p))));
                    if (IsMagnetMode(magnetMode))
                        ApplyModes(instance, magnetMode, 0);
                    else if (magnetMode == 0)
                    {
                        // Undoes the magnet by going back to the base transposition that
                        // ApplyModes stored.
                        instance->SetTranspose(instance->magnetBaseTransposition,
                                               static_cast<TransposeMode>(-1), true);
                        instance->magnetMode = 0;
                    }
                    instance->lockToScaleMode = lockMode < 0 ? 0 : lockMode;
                }
                Unlock();
            }
            MakePhraseListDirty(true, false);
            CheckPhraseConsistency();
            InvalidatePhrases(0, kWholeTrackEnd, true);
            continue;
        }

        if (phrases == nullptr || lengths == nullptr)
            return;
        // Beyond 8 phrases only the random-slot selector has something to
        // follow; the span is then left as it is.
        const uint8_t* entry = nullptr;
        // entry stays null for -2, which the placement loop takes as the sign to draw a phrase for
        // each slot.
        if (arrangement != -2)
        {
            int count = 0;
            const uint8_t* const* list = GetPhraseArrangements(phraseCount, &count);
            if (list == nullptr || count < 1)
                continue;
            const int index = arrangement == -1
                                  ? static_cast<int>(static_cast<float>(count) * UnitDraw())
                                  : std::clamp(arrangement, 0, count - 1);
            entry = list[std::min(index, count - 1)];
        }
        // Cuts at both edges before the removal, so that phrases reaching over an edge are divided
        // there first.
        SplitPhrases(start);
        SplitPhrases(end);
        RemoveAllPhrases(start, end, true);

        // Combinations draw before rhythms, and both before the running density; replaying a seed
        // depends on this order.
        FillCombinations(*this, tables, phraseCount, variationCount, keepOrder, false);
        FillRhythmIndexes(*this, tables, phraseCount, rhythmCount);

        float running = UnitDraw();
        int v = 0;
        int slot = 0;
        int64_t pos = start;
        while (pos < end)
        {
            int i = 0;
            if (entry != nullptr)
            {
                // Byte 0 holds the slot count, so slots start at 1. ABA runs 0, 1, 0 and begins
                // again until the span is full.
                i = entry[1 + slot];
                slot = (slot + 1) % entry[0];
            }
            else
                i = static_cast<int>(static_cast<float>(phraseCount) * UnitDraw());
            i = std::min(i, phraseCount - 1);

            auto* instance = new (std::nothrow) PhraseInstance(phrases[i]);
            if (instance == nullptr)
                break;
            if (linkRepeats && tables.firstPlacement[i] != nullptr)
            {
                // A repeat refers to the first placement of the same phrase in this span, not to
                // one in another span.
                instance->ghostSource = tables.firstPlacement[i];
                instance->ghostFollowsDefinition = 1;
            }
            if (idea_combine_variations == 0)
                DealVariations(instance, idea_variation_density, running, v, variationCount,
                               variations);
            else
                AddCombination(instance, tables.combinations[i], 4, variationCount, variations);
            // Has to come after the variations are added, as it looks for them on the instance.
            AttachRhythm(instance, idea_rhythm_mode,
                         RhythmAt(rhythms, rhythmsAvailable, tables.rhythmIndexes[i]));
            ApplyModes(instance, magnetMode, lockMode);
            if (Place(*this, instance, static_cast<int>(pos)))
            {
                // A phrase that reaches past the end is the last one of its span.
                if (pos + instance->Length() > end)
                    break;
                // Recorded only after a successful placement, since a refused instance has already
                // been deleted.
                if (tables.firstPlacement[i] == nullptr)
                    tables.firstPlacement[i] = instance;
            }
            // An offset makes neighbours overlap: length 1024 with offset 256 steps by 768.
            const int step = lengths[i] - offset;
            // A step that does not advance would never fill the span.
            if (step <= 0)
                break;
            pos += step;
        }
    }
}

// Fills each span from a letter pattern that repeats until the end. In "A4B'2", A lasts 4 x 256 =
// 1024 ticks, and B lasts 512 and gets one variation. The pattern is passed by value and read anew
// for each span.
void Track::AssignPhraseArrangementV3(SongFragment* fragment, int offset, bool linkRepeats,
                                      PString pattern, int phraseCount, PhraseDef** phrases,
                                      int* lengths, int variationCount,
                                      PhraseController** variations, int rhythmCount,
                                      PhraseDef** rhythms, int magnetMode, int lockMode,
                                      int keepOrder)
{
    if (phraseCount < 1)
    {
        // The arrangement number has no effect here, because a phrase count of 0 leads to the
        // re-variation.
        AssignPhraseArrangementV3(fragment, offset, linkRepeats, 0, 0, phrases, lengths,
                                  variationCount, variations, rhythmCount, rhythms, magnetMode,
                                  lockMode, keepOrder);
        return;
    }
    if (phrases == nullptr || lengths == nullptr)
        return;
    TList<SongFragment*> spans;
    CollectSpans(fragment, spans, 0);
    phraseCount = std::min(phraseCount, kMaxItems);
    variationCount = variations != nullptr ? std::clamp(variationCount, 0, kMaxItems) : 0;
    const int rhythmsAvailable = std::clamp(rhythmCount, 0, kMaxItems);

    for (SongFragment* span : spans)
    {
        // Each line reads its own copy of the pattern.
        PString text(pattern);
        if (text.Length() == 0)
            text = "A";
        // A pattern without a letter names nothing to place: the line stays.
        if (!PatternHasLetter(text))
            continue;
        bool hasLengths = false;
        // Looks for digits from 1 to 9, so a pattern whose only digit is 0 does not count as
        // having lengths.
        for (int c = 0; c < text.Length(); ++c)
            hasLengths = hasLengths || (text[c] >= '1' && text[c] <= '9');
        // Lengths in the pattern switch linking off, as the same letter may then last differently
        // at each place.
        const bool link = linkRepeats && !hasLengths;

        const int start = span->position;
        const int end = static_cast<int>(
            std::min<int64_t>(static_cast<int64_t>(span->position) + span->length, INT32_MAX));
        RemoveAllPhrases(start, end, true);

        SpanTables tables;
        InitTables(tables);
        FillCombinations(*this, tables, phraseCount, variationCount, keepOrder, true);
        FillRhythmIndexes(*this, tables, phraseCount, rhythmCount);

        PatternReader reader(text);
        int64_t pos = start;
        // Holds until the pattern gives another number: in "A B2 C", A lasts 1024 ticks, B and C
        // 512 each.
        int currentLength = 1024;
        while (pos < end)
        {
            int index = 0;
            int q = 0;
            int beats = -1;
            reader.Next(index, q, beats);
            if (beats >= 0)
                currentLength = beats * 256;
            // R always means a rest, so it can never name an eighteenth phrase.
            if (index == kRestIndex)
            {
                // A rest of no length would not move the position, and the loop would not end.
                if (currentLength <= 0)
                    break;
                pos += currentLength;
                continue;
            }
            // Letters past the last phrase use the last one: with three phrases, F has index 5 and
            // places phrase 2.
            const int i = std::min(index, phraseCount - 1);
            auto* instance = new (std::nothrow) PhraseInstance(phrases[i]);
            if (instance == nullptr)
                break;
            if (hasLengths && instance->Length() != currentLength)
                instance->SetLength(currentLength);
            if (link && tables.firstPlacement[i] != nullptr)
            {
                instance->ghostSource = tables.firstPlacement[i];
                instance->ghostFollowsDefinition = 1;
            }
            // A letter without an apostrophe stays plain and takes neither variations nor a
            // rhythm.
            if (q > 0)
            {
                if (idea_combine_variations != 0)
                    AddCombination(instance, tables.combinations[i], q, variationCount, variations);
                else if (variationCount > 0)
                {
                    int order[kMaxItems];
                    MakeOrder(order, variationCount, keepOrder == 0);
                    // Once the variations run out the last one in the order repeats: two
                    // variations and three apostrophes add 0, 1, 1 in kept order.
                    for (int n = 0; n < q; ++n)
                        instance->AddVariation(variations[order[std::min(n, variationCount - 1)]],
                                               -1);
                }
                AttachRhythm(instance, idea_rhythm_mode,
                             RhythmAt(rhythms, rhythmsAvailable, tables.rhythmIndexes[i]));
            }
            ApplyModes(instance, magnetMode, lockMode);
            // Read before Place, which deletes an instance that the track refuses.
            int step = instance->Length();
            if (Place(*this, instance, static_cast<int>(pos)))
            {
                // Read again because adding the phrase to the track may have changed its length.
                step = instance->Length();
                if (pos + step > end)
                    break;
                if (tables.firstPlacement[i] == nullptr)
                    tables.firstPlacement[i] = instance;
            }
            // Without lengths in the pattern, the table and the offset set the step; with them,
            // the instance's own length does and the offset plays no part.
            if (!hasLengths)
                step = lengths[i] - offset;
            if (step <= 0)
                break;
            pos += step;
        }
    }
}
