// The note-list transforms on generated lists, each result pinned as a
// digest of every field of every note, in list order. The digests were taken
// from the straightforward (quadratic) forms of these transforms, so the
// faster forms must repeat their results to the last tie and random draw.
// The lists hold what trips order-dependent code: chords, repeated notes of
// one pitch at one start, overlaps, chains of touching notes, notes of no or
// negative length, unplayable rendered notes, unsorted input. A failure
// prints the digest the transform gives now.
#include "NoteList.h"
#include "PhraseNoteList.h"
#include "rnd_context.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace
{

// splitmix64: the same numbers with every compiler and library.
class Numbers
{
public:
    // Any seed will do, 0 included, because Next adds the increment before it mixes. The generator
    // holds a single word of state, so one seed fixes the whole sequence of numbers.
    explicit Numbers(uint64_t seed) : m_state(seed) {}
    // Steps the state by an odd constant and returns a scrambled copy of it. The additions and
    // multiplications wrap modulo 2^64, which is defined for unsigned types, so the sequence does
    // not depend on the platform. Changing a constant or a shift changes the lists that Generate
    // makes and with them the pinned digests.
    uint64_t Next()
    {
        uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
        // The scrambling works on z and leaves m_state alone. Both steps can be undone (a xor with
        // a right shift, a multiplication by an odd number), so two different states cannot give
        // the same output.
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // Gives 0 to n - 1. For n of 0 or less it returns 0 without drawing, while Below(1) also
    // returns 0 but uses up a number, so the two leave the sequence in different places.
    int Below(int n) { return n <= 0 ? 0 : static_cast<int>(Next() % static_cast<uint64_t>(n)); }
    // Takes one draw whatever the percentage is. Chance(30) holds for the draws 0 to 29 out of 0
    // to 99, so 0 can't succeed and 100 can't fail.
    bool Chance(int percent) { return Below(100) < percent; }

private:
    uint64_t m_state;
};

// The recipe Generate follows. The kinds below fill it by position, so a new or moved field has to
// be matched in each initializer, and two of the leading ints can be swapped without the compiler
// objecting.
struct ListKind
{
    int count;
    // Ticks per slot. It scales the starts, the lengths and the phrase length, and some cases
    // derive their arguments from it, such as grid * 5 for RepeatBeginning.
    int grid;
    // How many different pitches occur, two apart from 48 upwards: 4 gives 48, 50, 52 and 54. A
    // small number makes repeated pitches within a chord frequent.
    int pitches;
    int chordPercent;  // a note starts with the one before
    int jitterPercent; // a start a few ticks off the grid
    // When false, the notes stay in the order they were generated. Slots only go up, so it is
    // mainly a chord note jittered downwards that starts before its predecessor, by up to 4 ticks.
    bool sorted;
    bool odd;    // lengths of 0 and below, unplayable rendered notes, other note kinds
    bool legato; // each note lasts to the next grid step, so same pitches touch
};

// Positive lengths up to three grid steps on slots one or two steps apart, so neighbouring notes
// often overlap.
const ListKind kDense = {60, 64, 4, 30, 20, true, false, false};
const ListKind kOdd = {60, 64, 3, 30, 30, true, true, false};
const ListKind kUnsorted = {50, 96, 5, 20, 10, false, true, false};
// Two pitches and a new slot for each note outside a chord, so about half of the neighbours share
// a pitch and meet end to start, give or take the jitter.
const ListKind kLegato = {70, 64, 2, 20, 30, true, false, true};
const ListKind kLarge = {400, 32, 6, 25, 15, true, false, false};
// Not among kKinds. It serves as the second list, the rhythm, melody or source of inserted notes,
// and its grid of 128 differs from the grids of the other kinds.
const ListKind kSparse = {20, 128, 4, 20, 10, true, false, false};

// Builds a list that depends on the seed and the kind alone. The random draws happen in a fixed
// order, one after another, so adding, removing or moving a draw shifts the ones that follow and
// changes nearly every digest. A new property is best drawn under a condition that the existing
// kinds don't meet.
PhraseNoteList Generate(uint64_t seed, const ListKind& kind)
{
    Numbers r(seed);
    PhraseNoteList list;
    int slot = 0;
    int previousStart = 0;
    for (int i = 0; i < kind.count; i++)
    {
        // The test on i comes first and cuts the expression short, so the first note makes no
        // chord draw. It has no predecessor whose start it could take.
        const bool chord = i > 0 && r.Chance(kind.chordPercent);
        if (!chord)
            slot += kind.legato ? 1 : 1 + r.Below(2);
        // A chord note takes the previous start as it was after jitter. Others stand on their
        // slot: the third slot with a grid of 64 gives 192. The slot was advanced beforehand, so
        // the first note stands on slot 1 or 2 and no start comes near 0.
        int start = chord ? previousStart : slot * kind.grid;
        // Moves the start by -4 to 4 ticks. Chord notes are jittered again from the already moved
        // start, so a chord can spread: 192, then 195, then 191.
        if (r.Chance(kind.jitterPercent))
            start += r.Below(9) - 4;
        // Stored after the jitter, so that an unjittered chord note falls on exactly the same tick
        // as the note before it.
        previousStart = start;

        int length = 0;
        if (kind.legato)
        {
            // A length of one grid step ends where the next slot begins: start 128 and length 64
            // end at 192. The 30 percent that are off by up to 4 ticks leave small gaps and
            // overlaps, which is what the join tolerances work on.
            length = kind.grid + (r.Chance(30) ? r.Below(9) - 4 : 0);
        }
        else
        {
            // The whole array is built before an entry is picked, so the fifth entry draws a
            // number for each note on this path, even when another length is chosen. With a grid
            // of 64 the entries are 64, 32, 128, 192, 64 to 127, 0 and -16.
            const int lengths[] = {kind.grid,
                                   kind.grid / 2,
                                   2 * kind.grid,
                                   3 * kind.grid,
                                   kind.grid + r.Below(kind.grid),
                                   0,
                                   -kind.grid / 4};
            // The last two entries, zero and negative length, can be reached only by kinds with
            // odd set. The others pick from the first five, which are positive for the grids used
            // here.
            length = lengths[r.Below(kind.odd ? 7 : 5)];
        }
        // Drawn in a statement of its own. Two draws among the arguments of one constructor call
        // would have no fixed order, and compilers could then generate different lists.
        const short pitch = static_cast<short>(48 + r.Below(kind.pitches) * 2);
        // The last argument runs from -3 to 127, so a few notes get a value below zero.
        PhraseNoteEvent note(start, length, pitch, static_cast<signed char>(r.Below(131) - 3));
        note.renderedNote = pitch;
        // The kind is tested before the draw, so kinds without odd spend no number here. The same
        // holds for the note kinds below.
        if (kind.odd && r.Chance(15))
        {
            // One value at the lower end, one below it, one above the MIDI range of 0 to 127, and
            // the named constant. They replace the rendered note only; the pitch given to the
            // constructor stays as it was.
            const int16_t odd[] = {0, -1, 200, kRenderedNoteNone};
            note.renderedNote = odd[r.Below(4)];
        }
        if (kind.odd && r.Chance(20))
        {
            // This assigns the whole flags field, so it has to come before the selected and locked
            // bits are or-ed in below. Placed after them, it would wipe them out.
            note.flags = r.Chance(50) ? kNoteScale : kNoteChord;
            note.scaleSteps = static_cast<signed char>(r.Below(3) - 1);
            note.octave = static_cast<signed char>(r.Below(3) - 1);
        }
        // About 40 percent of the notes are selected, which gives the cases that work on the
        // selection both notes to change and notes to leave alone.
        if (r.Chance(40))
            note.flags |= kNoteSelected;
        if (r.Chance(10))
            note.flags |= kNoteLocked;
        // Kept apart from start and also hashed, so a transform that moves this amount into the
        // start, or drops it, shows up in the digest.
        if (r.Chance(20))
            note.startOffset = r.Below(9) - 4;
        // Unique within one list, but two generated lists both count from 0, so after a merge the
        // number alone does not tell which list a note came from.
        note.articulationId = static_cast<uint32_t>(i); // follows the note through edits
        list.AddEvent(note);
    }
    if (kind.sorted)
    {
        // The sort must be stable. Notes of a chord often have equal starts, and std::sort may
        // leave those in an order that differs between libraries, which would change the digests.
        // Here ties keep the order of generation, so their articulationId values rise.
        std::stable_sort(list.events.begin(), list.events.end(),
                         [](const PhraseNoteEvent& a, const PhraseNoteEvent& b)
                         { return a.start < b.start; });
    }
    // Two grid steps past the last slot. With last slot 90 and grid 64 this is 92 * 64 = 5888. A
    // note on that slot starts at 5760, and with three grid steps of length it ends at 5952,
    // beyond the phrase end, so the transforms also meet notes that stick out.
    list.phraseLength = (slot + 2) * kind.grid;
    return list;
}

// Folds values into one 64-bit number, byte by byte. The order of the Add calls counts as much as
// the values, so reordering fields here or calls in a case changes the digests.
class Digest
{
public:
    // Feeds eight bytes, lowest first, whatever the type of the caller's value. Taking them by
    // shifting gives the same result on machines of either byte order. A negative value goes
    // through its unsigned form, so -1 feeds eight bytes of 0xFF.
    void Add(int64_t value)
    {
        for (int i = 0; i < 8; i++)
        {
            // The xor comes before the multiplication, so each byte is spread over the higher bits
            // before the next one arrives. That is what makes the sequence 1, 2 differ from 2, 1.
            m_hash ^= static_cast<uint8_t>(static_cast<uint64_t>(value) >> (8 * i));
            m_hash *= 0x100000001B3ull;
        }
    }
    // Hashes the bit pattern and not the number, so the comparison is exact: a result off by one
    // rounding step fails, and 0.0 and -0.0 count as different. A faster transform therefore has
    // to do its float arithmetic in the same order.
    void AddBits(float value)
    {
        uint32_t bits = 0;
        // Copying the bytes is the defined way to read a float's bits; reading it through a
        // uint32_t pointer would break the aliasing rules.
        std::memcpy(&bits, &value, sizeof(bits));
        Add(static_cast<int64_t>(bits));
    }
    // Length and count go in ahead of the notes, so a case that adds several lists in a row keeps
    // them apart, and an empty list still contributes two values.
    void Add(const PhraseNoteList& list)
    {
        Add(list.phraseLength);
        Add(list.CountEvents());
        for (const PhraseNoteEvent& n : list.events)
        {
            // The braces in int64_t{...} reject a narrowing conversion, so a field widened to a
            // type that int64_t can't hold stops compiling here instead of being cut off. A new
            // note field is not covered until it is added to this list, and adding it changes the
            // digests of the cases that hash a PhraseNoteList.
            for (int64_t v :
                 {int64_t{n.start}, int64_t{n.startOffset}, int64_t{n.length}, int64_t{n.flags},
                  int64_t{n.renderedNote}, int64_t{n.originalNote}, int64_t{n.noteValue},
                  int64_t{n.scaleSteps}, int64_t{n.semitoneOffset}, int64_t{n.octave},
                  int64_t{n.velocityLevel}, int64_t{n.noteClass}, int64_t{n.articulationId},
                  int64_t{n.overlapMarker}})
                Add(v);
            AddBits(n.expression);
        }
    }
    // The same scheme for the plain list. These notes have fewer fields, so a phrase list and its
    // plain form don't give the same digest.
    void Add(const NoteList& list)
    {
        Add(list.length);
        Add(list.CountNotes());
        for (const BasicNote& n : list.notes)
        {
            for (int64_t v :
                 {int64_t{n.position}, int64_t{n.length}, int64_t{n.note}, int64_t{n.semitone},
                  int64_t{n.octave}, int64_t{n.id}, int64_t{n.flags}})
                Add(v);
            AddBits(n.velocity);
        }
    }
    void Add(const TArray<int>& values)
    {
        Add(values.CountItems());
        for (int v : values)
            Add(v);
    }
    // Adding the generator after a transform pins how far it was advanced. A version that gives
    // the same notes but makes one draw more or less still fails.
    void Add(const rnd_context& ctx)
    {
        Add(static_cast<int64_t>(ctx.s0));
        Add(static_cast<int64_t>(ctx.s1));
    }
    uint64_t Value() const { return m_hash; }

private:
    // Starts from a nonzero value. From 0, leading zero bytes would leave the hash at 0, and lists
    // that differ only in the number of leading zeros would look alike.
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

// Makes a generator state from a small number: 0 gives the two constants as they are, 1 flips the
// lowest bit of the first and adds 1 to the second. Cases with different numbers thus start from
// different states, and the same number repeats the same draws.
rnd_context Seed(uint64_t n)
{
    return rnd_context{0x1969FEB6C001DA7Eull ^ n, 0x758305720785445Aull + n};
}

// Runs with the process-wide generator seeded, and puts it back after.
template <class Work> void WithGlobalSeed(uint64_t n, Work work)
{
    // A full copy of the state, taken before seeding, so that other tests in the process continue
    // with the generator as they left it.
    const rnd_context saved = global_rnd_context;
    rnd_context seed = Seed(n);
    rnd_setseed_global(&seed);
    work();
    global_rnd_context = saved;
}

using Case = std::pair<std::string, std::function<uint64_t()>>;

// A case whose value is the digest its body fills.
void AddCase(std::vector<Case>& cases, std::string name, std::function<void(Digest&)> body)
{
    // The body is captured by value because the parameter is gone once AddCase returns, while the
    // case runs later, when Check calls it.
    cases.emplace_back(std::move(name),
                       [body]
                       {
                           // A fresh digest for each run, so a case's value depends neither on the
                           // cases before it nor on how often it runs.
                           Digest d;
                           body(d);
                           return d.Value();
                       });
}

// Runs parallel to kKindNames: one index k picks the kind and its name, and k is also added to the
// seeds. Reordering the two tables would give the kinds other seeds and so other digests. The
// loops below use the count 5 and some fixed indices, which have to follow a change here.
const ListKind* const kKinds[] = {&kDense, &kOdd, &kUnsorted, &kLegato, &kLarge};
const char* const kKindNames[] = {"dense", "odd", "unsorted", "legato", "large"};

// Collects the cases without running a transform. Each body generates its own input, since many
// transforms change the list in place, and captures by value, since the loop variables are gone
// when it runs. The seeds start from a different base per group of cases, such as 11 for the joins
// and 21 for the overlaps, with the kind's index added.
std::vector<Case> PhraseCases()
{
    std::vector<Case> cases;
    auto add = [&cases](std::string name, std::function<void(Digest&)> body)
    { AddCase(cases, std::move(name), std::move(body)); };

    for (int k = 0; k < 5; k++)
    {
        const ListKind kind = *kKinds[k];
        const std::string on = std::string("/") + kKindNames[k];
        for (bool selected : {false, true})
        {
            // Exact touching, two small gaps and a negative tolerance. For each kind the pinned
            // digests of /all/-1 and /selected/-1 are equal, so with -1 the selection makes no
            // difference on these lists.
            for (int tolerance : {0, 8, 40, -1})
            {
                add("JoinAllNotes" + on + (selected ? "/selected/" : "/all/") +
                        std::to_string(tolerance),
                    [=](Digest& d)
                    {
                        // The seed does not depend on selected or tolerance, so the eight cases of
                        // a kind start from the same list and their digests can be compared with
                        // each other.
                        PhraseNoteList list = Generate(11 + k, kind);
                        list.JoinAllNotes(selected, tolerance);
                        d.Add(list);
                    });
            }
        }
        add("CheckOverlapping" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(21 + k, kind);
                list.CheckOverlappingNotesAndSetLengths();
                d.Add(list);
            });
        // Uses the same seed as the case above, so both variants see the same input. The pinned
        // digests agree for dense, legato and large and differ for odd and unsorted, so the two
        // methods can't be replaced by one another.
        add("CheckOverlapping2" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(21 + k, kind);
                list.CheckOverlappingNotesAndSetLengths2();
                d.Add(list);
            });
        add("DuplicateSelected" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(31 + k, kind);
                list.DuplicateSelectedEvents();
                d.Add(list);
            });
        for (bool selected : {false, true})
        {
            add("AdjustNotePositions" + on + (selected ? "/selected" : "/all"),
                [=](Digest& d)
                {
                    PhraseNoteList list = Generate(41 + k, kind);
                    // The call has to finish before the list is hashed below, since it changes the
                    // list and also returns a value. Both are pinned, the returned value first.
                    d.Add(list.PostProcessAbsolutePhrase_AdjustNotePositions(selected));
                    d.Add(list);
                });
        }
        add("RepeatBeginning" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(51 + k, kind);
                // Five grid steps, so the repeated part scales with the kind: 320 ticks for dense,
                // 480 for unsorted, 160 for large.
                list.RepeatBeginning(kind.grid * 5);
                d.Add(list);
            });
        for (int variant = 0; variant < 4; variant++)
        {
            // The body indexes this array and the next with variant, so the lambda copies both
            // whole. They are locals of the loop and no longer exist when the case runs.
            const unsigned variations[] = {0x4C1D0302u, 0xFFFFFFFFu, 0x00000040u, 0x3C0C0301u};
            const unsigned sequences[] = {0x2132u, 0x54321u, 0x11u, 0x9F2u};
            add("RepeatBeginningVaried" + on + "/" + std::to_string(variant),
                [=](Digest& d)
                {
                    PhraseNoteList list = Generate(61 + k, kind);
                    rnd_context ctx = Seed(variant);
                    // The first argument grows with the variant, 256, 320, 384 and 448 ticks for a
                    // grid of 64, and the second asks for twice the generated phrase length, so
                    // the beginning has to be repeated beyond the old end.
                    list.RepeatBeginning(kind.grid * (4 + variant), list.phraseLength * 2,
                                         variations[variant], sequences[variant], &ctx);
                    d.Add(list);
                    d.Add(ctx);
                });
        }
        // The flag is set for mode 1 only, while the number passed is the mode itself: false with
        // 0, true with 1, false with 2. The mode also seeds the generator, so a difference between
        // two of these digests does not come from the arguments alone.
        for (int mode = 0; mode < 3; mode++)
        {
            add("RandomEventPositions" + on + "/" + std::to_string(mode),
                [=](Digest& d)
                {
                    PhraseNoteList list = Generate(71 + k, kind);
                    rnd_context ctx = Seed(mode);
                    list.ApplyRandomEventPositions(mode == 1, static_cast<int16_t>(mode), 40.0f, 8,
                                                   &ctx);
                    d.Add(list);
                    d.Add(ctx);
                });
        }
        for (int maximum : {0, 5, 30})
        {
            for (int mode : {0, 1})
            {
                add("RandomPitchOffset" + on + "/" + std::to_string(maximum) + "/" +
                        std::to_string(mode),
                    [=](Digest& d)
                    {
                        PhraseNoteList list = Generate(81 + k, kind);
                        // The sums 0, 1, 5, 6, 30 and 31 are all different, so no two of the six
                        // combinations share a random sequence.
                        rnd_context ctx = Seed(maximum + mode);
                        list.ApplyRandomPitchOffset(mode == 1, static_cast<int16_t>(maximum),
                                                    static_cast<int16_t>(mode), 0x15, 0x0A, &ctx);
                        d.Add(list);
                        d.Add(ctx);
                    });
            }
        }
        add("RandomPitchOffset" + on + "/global",
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(85 + k, kind);
                // No context is passed, so draws from the process-wide generator have to start
                // from a known state. The inner lambda may capture by reference because
                // WithGlobalSeed runs it before returning.
                WithGlobalSeed(5, [&]
                               { list.ApplyRandomPitchOffset(false, 7, 1, 0x7, 0x7, nullptr); });
                d.Add(list);
            });
        for (bool selected : {false, true})
        {
            add("FormNewChords" + on + (selected ? "/selected" : "/all"),
                [=](Digest& d)
                {
                    PhraseNoteList list = Generate(91 + k, kind);
                    // Repeat each chord once, so that there are chords to change.
                    PhraseNoteList doubled = list;
                    // The shift is worked out from the untouched list and applied to its copy, so
                    // the half and the full phrase length don't depend on what ShiftEvents does to
                    // the copy it is changing.
                    doubled.ShiftEvents(list.phraseLength / 2, list.phraseLength, 1);
                    // Seeds 9 and 8 keep the random sequences of the two cases apart.
                    // FormNewChords is given no context here, hence the seeded process-wide
                    // generator.
                    WithGlobalSeed(selected ? 9 : 8,
                                   [&] { doubled.FormNewChords(selected, 12, 8); });
                    d.Add(doubled);
                });
        }
        add("UseRestsFromRhythm" + on,
            [=](Digest& d)
            {
                const PhraseNoteList list = Generate(101 + k, kind);
                const PhraseNoteList rhythm = Generate(102 + k, kSparse);
                rnd_context ctx = Seed(3);
                // The list is const and the result comes back as a new value, so the second call,
                // without a context, starts from the same notes. Both results go into one digest,
                // in this order.
                d.Add(list.UseRestsFromRhythm(rhythm, &ctx));
                d.Add(list.UseRestsFromRhythm(rhythm, nullptr));
            });
        add("RhythmizeEvents" + on,
            [=](Digest& d)
            {
                const PhraseNoteList list = Generate(111 + k, kind);
                rnd_context ctx = Seed(4);
                PhraseNoteList out;
                // The result goes into a separate, empty list, while the source is const. The
                // generator is hashed as well, so the number of draws is pinned with the notes.
                list.RhythmizeEvents(out, 16, &ctx);
                d.Add(out);
                d.Add(ctx);
            });
        add("InsertConnectingNotes" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(121 + k, kind);
                rnd_context ctx = Seed(5);
                // The second argument alternates with the kind: 0 for dense, unsorted and large, 1
                // for odd and legato. Each kind is thus pinned with one of the two values.
                list.InsertConnectingNotes(8, k % 2, 32, &ctx);
                d.Add(list);
                d.Add(ctx);
            });
        add("MakeMonophonic2" + on,
            [=](Digest& d)
            {
                PhraseNoteList list = Generate(131 + k, kind);
                // True for odd and legato, false for dense, unsorted and large, in the same
                // alternation as above.
                list.MakeMonophonic2(k % 2 == 1, 8);
                d.Add(list);
            });
        add("InsertEvents" + on,
            [=](Digest& d)
            {
                // Into a list with free (invalid) slots, from another list and
                // from the list itself, with and without cutting.
                PhraseNoteList list = Generate(141 + k, kind);
                const PhraseNoteList other = Generate(142 + k, kSparse);
                // Marks the slots 3, 10, 17 and so on, scattered through the list, so that an
                // insertion finds free places between valid notes as well as having to append.
                for (int i = 3; i < list.CountEvents(); i += 7)
                    list.MarkEventInvalid(i);
                // The calls from here on build on one another: each insertion works on the list
                // the last one left, and the list is hashed after each. A difference in an early
                // step carries through to the final value, so look for the cause at the first
                // call.
                list.InsertEvents2(&other, 40, list.phraseLength);
                d.Add(list);
                list.InsertEvents(&other, -96);
                d.Add(list);
                // The form that takes a bare pointer and a count. The notes belong to the other
                // list, so storage and source don't overlap here, unlike in the next call.
                list.InsertEvents(other.events.Items(), other.CountEvents());
                d.Add(list);
                // The list is source and target at once. An implementation that adds notes while
                // reading must not read on through a pointer into storage that has since been
                // moved, nor insert the notes it has just added.
                list.InsertEvents2(&list, 64, list.phraseLength * 2);
                d.Add(list);
                // Inserts the notes one at a time, with the flag true for even indices. The
                // returned value is hashed per call, so the pin covers what the caller is told as
                // well as the final list.
                for (int i = 0; i < other.CountEvents(); i++)
                    d.Add(list.InsertEvent(&other.EventAt(i), i % 2 == 0));
                d.Add(list);
            });
    }

    // Rhythm application: the rhythm repeats with its own length.
    std::vector<std::pair<std::string, PhraseNoteList>> rhythms;
    rhythms.emplace_back("even", PhraseNoteList(512, 96));
    {
        PhraseNoteList generated = Generate(201, kDense);
        // Overwritten after generating, so the period of the rhythm no longer follows from its
        // notes, and notes that start after tick 1024 can remain in the list.
        generated.phraseLength = 1024;
        rhythms.emplace_back("generated", generated);
        PhraseNoteList odd = Generate(202, ListKind{12, 64, 2, 30, 30, false, true, false});
        odd.phraseLength = 700;
        rhythms.emplace_back("odd", odd);
    }
    for (const auto& [rhythmName, rhythm] : rhythms)
    {
        // The indices stand for dense, odd and legato. With three rhythms and eight flag settings
        // this makes 72 cases.
        for (int k : {0, 1, 3})
        {
            for (int flags = 0; flags < 8; flags++)
            {
                add("ApplyRhythm/" + rhythmName + "/" + kKindNames[k] + "/" + std::to_string(flags),
                    [=](Digest& d)
                    {
                        PhraseNoteList list = Generate(211 + k, *kKinds[k]);
                        // The lambda holds its own copy of the rhythm, which outlives the local
                        // vector. Copying it once more leaves the held one unchanged whatever
                        // ApplyRhythm does with its argument, so a second run would give the same
                        // value.
                        PhraseNoteList r = rhythm;
                        // Each bit of flags drives one argument, so 0 to 7 covers all
                        // combinations: 5 is true, false, true.
                        list.ApplyRhythm(&r, (flags & 1) != 0, (flags & 2) != 0, (flags & 4) != 0);
                        d.Add(list);
                    });
            }
        }
    }

    // Melody: from another list and from the list itself.
    for (int k : {0, 1, 2, 4})
    {
        // The three bits again drive the three switches. In the pinned digests 0 equals 2 and 4
        // equals 6, while 1 differs from 3 and 5 from 7: on these lists the second switch matters
        // only when the first is on.
        for (int flags = 0; flags < 8; flags++)
        {
            for (bool itself : {false, true})
            {
                add(std::string("ApplyMelody/") + kKindNames[k] + "/" + std::to_string(flags) +
                        (itself ? "/itself" : "/other"),
                    [=](Digest& d)
                    {
                        PhraseNoteList list = Generate(221 + k, *kKinds[k]);
                        // The large list gets a melody of 400 notes, the others one of 20. It is
                        // generated in the /itself cases too and then goes unused; as it has its
                        // own generator, it doesn't affect the list.
                        PhraseNoteList melody = Generate(222 + k, k == 4 ? kLarge : kSparse);
                        // In the /itself cases the melody pointer is the list being changed. The
                        // pins hold the result of reading notes that the same call may already
                        // have rewritten, so working from a copy of the melody could change them.
                        list.ApplyMelody(itself ? &list : &melody, (flags & 1) != 0,
                                         (flags & 2) != 0, (flags & 4) != 0);
                        d.Add(list);
                    });
            }
        }
    }

    // Shape onto rhythm: fewer, as many and more shape events than rhythm
    // events, and either being the list itself.
    const std::pair<ListKind, ListKind> shapePairs[] = {
        {kSparse, kDense}, {kDense, kSparse}, {kDense, kDense},    {kOdd, kLegato},
        {kLegato, kOdd},   {kSparse, kLarge}, {kLarge, kUnsorted}, {kUnsorted, kOdd}};
    // The first of each pair is the shape and the second the rhythm. By number of notes the pairs
    // are 20 on 60, 60 on 20, 60 on 60, 60 on 70, 70 on 60, 20 on 400, 400 on 50 and 50 on 60.
    for (int p = 0; p < 8; p++)
    {
        // The target is a new empty list for 0, the shape for 1 and the rhythm for 2. The seeds
        // don't depend on it, so all three start from the same shape and rhythm. Their pinned
        // digests differ for each pair, so it matters which list receives the result.
        for (int which = 0; which < 3; which++)
        {
            add("ApplyShape/" + std::to_string(p) + "/" + std::to_string(which),
                [=](Digest& d)
                {
                    PhraseNoteList shape = Generate(231 + p, shapePairs[p].first);
                    PhraseNoteList rhythm = Generate(241 + p, shapePairs[p].second);
                    if (which == 0)
                    {
                        PhraseNoteList target;
                        target.ApplyShape(&shape, &rhythm);
                        d.Add(target);
                    }
                    else if (which == 1)
                    {
                        shape.ApplyShape(&shape, &rhythm);
                        d.Add(shape);
                    }
                    else
                    {
                        rhythm.ApplyShape(&shape, &rhythm);
                        d.Add(rhythm);
                    }
                });
        }
    }
    return cases;
}

// The counterpart for NoteList. The lists come from the same generator and are converted by
// AsNoteList, so the same kinds of ties and overlaps reach these transforms. The names begin with
// Plain/ because both sets look up their digests in one table.
std::vector<Case> PlainCases()
{
    std::vector<Case> cases;
    auto add = [&cases](std::string name, std::function<void(Digest&)> body)
    { AddCase(cases, std::move(name), std::move(body)); };
    for (int k = 0; k < 5; k++)
    {
        const ListKind kind = *kKinds[k];
        const std::string on = std::string("/") + kKindNames[k];
        // The generated and converted lists are temporaries that live to the end of the full
        // expression, so the result can be hashed whether JoinAllNotes returns a new list or
        // refers to the one it was called on.
        add("Plain/JoinAllNotes" + on,
            [=](Digest& d) { d.Add(Generate(301 + k, kind).AsNoteList().JoinAllNotes()); });
        add("Plain/CheckOverlapping" + on,
            [=](Digest& d)
            {
                // This transform changes the list in place, so unlike the join above it needs a
                // named list that can be hashed afterwards.
                NoteList list = Generate(311 + k, kind).AsNoteList();
                list.CheckOverlappingNotesAndSetLengths();
                d.Add(list);
            });
        for (int flags = 0; flags < 4; flags++)
        {
            add("Plain/ApplyRhythm" + on + "/" + std::to_string(flags),
                [=](Digest& d)
                {
                    NoteList list = Generate(321 + k, kind).AsNoteList();
                    NoteList rhythm = Generate(322 + k, kSparse).AsNoteList();
                    // Replaces the length that came with the conversion. 900 is 4 ticks more than
                    // seven steps of the rhythm's grid of 128, so a repetition does not line up
                    // with that grid.
                    rhythm.length = 900;
                    d.Add(list.ApplyRhythm(rhythm, (flags & 1) != 0, (flags & 2) != 0));
                });
        }
    }
    const std::pair<ListKind, ListKind> pairs[] = {
        {kSparse, kDense}, {kDense, kSparse}, {kDense, kLegato}, {kOdd, kLegato},
        {kLarge, kOdd},    {kSparse, kLarge}, {kUnsorted, kOdd}, {kLegato, kLarge}};
    // The first of each pair supplies the notes and the second the rhythm, again with fewer, more
    // and far more notes on either side.
    for (int p = 0; p < 8; p++)
    {
        // The numbers 0 to 3 are cast straight to MapOption, so the pins depend on the numeric
        // values of its enumerators. Options 2 and 3 have equal digests for all eight pairs.
        for (int option = 0; option < 4; option++)
        {
            add("Plain/NewApplyRhythm/" + std::to_string(p) + "/" + std::to_string(option),
                [=](Digest& d)
                {
                    NoteList notes = Generate(331 + p, pairs[p].first).AsNoteList();
                    NoteList rhythm = Generate(341 + p, pairs[p].second).AsNoteList();
                    // The result is hashed first and both inputs after it, so the pin also shows
                    // whether the call changed the notes or the rhythm.
                    d.Add(notes.NewApplyRhythm(rhythm, static_cast<NoteList::MapOption>(option)));
                    d.Add(notes);
                    d.Add(rhythm);
                });
        }
    }
    // Matching positions: increasing, with repeats, and unordered.
    for (int m = 0; m < 12; m++)
    {
        // The remainders of m choose the shape of the data: m % 3 == 1 allows repeated positions
        // in b, m % 3 == 2 lets a be longer than b, and m % 4 == 3 makes both unordered. The
        // choices combine, so m = 7 is unordered although its remainder by 3 asks for repeats.
        add("Plain/MapNotes/" + std::to_string(m),
            [=](Digest& d)
            {
                Numbers r(351 + m);
                // From 2 to 41 entries for the first six cases and from 2 to 301 for the rest.
                const int sizeB = 2 + r.Below(m < 6 ? 40 : 300);
                // Usually 1 up to sizeB entries, so a is not longer than b. For m = 2, 5, 8 and 11
                // the limit is five higher, and a may have up to five entries for which b has no
                // partner of its own.
                const int sizeA = 1 + r.Below(sizeB + (m % 3 == 2 ? 5 : 0));
                TArray<int> a;
                TArray<int> b;
                int at = 0;
                for (int i = 0; i < sizeB; i++)
                {
                    // With m % 3 == 1 the step is 0, 64 or 128, and a step of 0 repeats the
                    // previous position. Otherwise it is 1 to 200, so the positions rise strictly.
                    // The step is drawn even when the next line ignores it, which keeps the order
                    // of the draws fixed.
                    at += m % 3 == 1 ? r.Below(3) * 64 : 1 + r.Below(200);
                    b.AddItem(m % 4 == 3 ? r.Below(4000) : at);
                }
                at = 0;
                for (int i = 0; i < sizeA; i++)
                {
                    // Steps of up to 400 against at most 200 in b, so a tends to run ahead and its
                    // later entries can lie beyond the end of b.
                    at += 1 + r.Below(400);
                    a.AddItem(m % 4 == 3 ? r.Below(4000) : at);
                }
                NoteList list;
                TArray<int> map;
                // The list is freshly made and empty; the two position arrays are the varied
                // input, and the map that comes back is the only thing hashed.
                list.MapNotes(a, b, map);
                d.Add(map);
            });
    }
    return cases;
}

// Digests of the results the transforms gave before they were made linear.
const std::map<std::string, uint64_t>& Expected()
{
    // Built on the first call and kept, so both tests share one table. The keys must match the
    // names put together above to the letter. It has 409 entries: 335 for the phrase cases and 74
    // for the plain ones. If a key were listed twice, the map would keep the first entry without
    // complaint.
    static const std::map<std::string, uint64_t> digests = {
        {"JoinAllNotes/dense/all/0", 0x2D07ED426979F397ull},
        {"JoinAllNotes/dense/all/8", 0xF149E3C69D281F8Full},
        {"JoinAllNotes/dense/all/40", 0xC7D039D7103C44FBull},
        {"JoinAllNotes/dense/all/-1", 0x3BD3B7DF6E2DCE39ull},
        {"JoinAllNotes/dense/selected/0", 0x3BD3B7DF6E2DCE39ull},
        {"JoinAllNotes/dense/selected/8", 0x3BD3B7DF6E2DCE39ull},
        {"JoinAllNotes/dense/selected/40", 0x7966B30E83F77698ull},
        {"JoinAllNotes/dense/selected/-1", 0x3BD3B7DF6E2DCE39ull},
        {"CheckOverlapping/dense", 0x5882AFCD7FC5A0D3ull},
        {"CheckOverlapping2/dense", 0x5882AFCD7FC5A0D3ull},
        {"DuplicateSelected/dense", 0x1052927327C23685ull},
        {"AdjustNotePositions/dense/all", 0x7BAB11AFCD95198Aull},
        {"AdjustNotePositions/dense/selected", 0xF614DBBB1218C80Aull},
        {"RepeatBeginning/dense", 0xA10937E5636EDBCBull},
        {"RepeatBeginningVaried/dense/0", 0xB2392993F2B5834Aull},
        {"RepeatBeginningVaried/dense/1", 0x9BA3BCA56E4AFCCDull},
        {"RepeatBeginningVaried/dense/2", 0xEC96F5421A58C7E9ull},
        {"RepeatBeginningVaried/dense/3", 0xCBDA116E0DCE3420ull},
        {"RandomEventPositions/dense/0", 0x5BBFA361BCD4FCFEull},
        {"RandomEventPositions/dense/1", 0x7BDB15B229E85AECull},
        {"RandomEventPositions/dense/2", 0xE6E1323964B135D2ull},
        {"RandomPitchOffset/dense/0/0", 0xAFE6CA3E0E3E8480ull},
        {"RandomPitchOffset/dense/0/1", 0xE02A27A229108F9Full},
        {"RandomPitchOffset/dense/5/0", 0x48D5E95E7B251443ull},
        {"RandomPitchOffset/dense/5/1", 0xCF493B65C9DA7EDDull},
        {"RandomPitchOffset/dense/30/0", 0xA69EAA6AC49A0151ull},
        {"RandomPitchOffset/dense/30/1", 0x0F1077C6C2B8B358ull},
        {"RandomPitchOffset/dense/global", 0x507C424B0699B9F8ull},
        {"FormNewChords/dense/all", 0x6EAF337FDA3AE0E4ull},
        {"FormNewChords/dense/selected", 0x2B69062A90C5DC15ull},
        {"UseRestsFromRhythm/dense", 0xB976166D510D9A94ull},
        {"RhythmizeEvents/dense", 0x3244B3917B126237ull},
        {"InsertConnectingNotes/dense", 0x172FD3022178BF59ull},
        {"MakeMonophonic2/dense", 0xD3730514358ADB42ull},
        {"InsertEvents/dense", 0x1F8E2CD4BB147FF6ull},
        {"JoinAllNotes/odd/all/0", 0x7442F9E32A336008ull},
        {"JoinAllNotes/odd/all/8", 0x7442F9E32A336008ull},
        {"JoinAllNotes/odd/all/40", 0x820209FF76E49DBDull},
        {"JoinAllNotes/odd/all/-1", 0xF1376E4D116E06FFull},
        {"JoinAllNotes/odd/selected/0", 0xCB3FBF1C1EB38177ull},
        {"JoinAllNotes/odd/selected/8", 0xFB7EB94268569EF0ull},
        {"JoinAllNotes/odd/selected/40", 0x91D7349A9FB29D21ull},
        {"JoinAllNotes/odd/selected/-1", 0xF1376E4D116E06FFull},
        {"CheckOverlapping/odd", 0x820D6F5970FF283Aull},
        {"CheckOverlapping2/odd", 0xF60C87654E7BD4D0ull},
        {"DuplicateSelected/odd", 0xEA130D6B05CD3A9Eull},
        {"AdjustNotePositions/odd/all", 0xF637A859BFEEB163ull},
        {"AdjustNotePositions/odd/selected", 0xE046FDCDFA24FE96ull},
        {"RepeatBeginning/odd", 0x7A199159EC158D7Full},
        {"RepeatBeginningVaried/odd/0", 0xE36A236D69A01E93ull},
        {"RepeatBeginningVaried/odd/1", 0xB1891C27AECB24EAull},
        {"RepeatBeginningVaried/odd/2", 0x84B38E67489B2998ull},
        {"RepeatBeginningVaried/odd/3", 0x61378751FD311770ull},
        {"RandomEventPositions/odd/0", 0x03C549126F13C601ull},
        {"RandomEventPositions/odd/1", 0xCB29BAA567F1158Bull},
        {"RandomEventPositions/odd/2", 0x4EA3A042307F79EEull},
        {"RandomPitchOffset/odd/0/0", 0x26424EB858C8B960ull},
        {"RandomPitchOffset/odd/0/1", 0x4A95155E4E96875Cull},
        {"RandomPitchOffset/odd/5/0", 0x5DEB09C3186954C2ull},
        {"RandomPitchOffset/odd/5/1", 0x1F6274D7DF4B8A87ull},
        {"RandomPitchOffset/odd/30/0", 0xEEE3F910FFCC83CBull},
        {"RandomPitchOffset/odd/30/1", 0x87517C7B0BD9DF9Dull},
        {"RandomPitchOffset/odd/global", 0x8A47F958E3A785C4ull},
        {"FormNewChords/odd/all", 0x942FAC7064796BC1ull},
        {"FormNewChords/odd/selected", 0x8205861DEA6EDFEBull},
        {"UseRestsFromRhythm/odd", 0x5DF4F79248AE60D1ull},
        {"RhythmizeEvents/odd", 0x2D06930D62735109ull},
        {"InsertConnectingNotes/odd", 0x067AC1857CB9179Eull},
        {"MakeMonophonic2/odd", 0x3CC3F221E49010E1ull},
        {"InsertEvents/odd", 0xD62738D187D76B45ull},
        {"JoinAllNotes/unsorted/all/0", 0x9DD1EF2638F0761Full},
        {"JoinAllNotes/unsorted/all/8", 0x9DD1EF2638F0761Full},
        {"JoinAllNotes/unsorted/all/40", 0xF677F6A1CB6033EFull},
        {"JoinAllNotes/unsorted/all/-1", 0x412B0A44B8423C9Full},
        {"JoinAllNotes/unsorted/selected/0", 0x412B0A44B8423C9Full},
        {"JoinAllNotes/unsorted/selected/8", 0x412B0A44B8423C9Full},
        {"JoinAllNotes/unsorted/selected/40", 0x412B0A44B8423C9Full},
        {"JoinAllNotes/unsorted/selected/-1", 0x412B0A44B8423C9Full},
        {"CheckOverlapping/unsorted", 0x3883A9C5B336C77Aull},
        {"CheckOverlapping2/unsorted", 0xA267C782E1DDF708ull},
        {"DuplicateSelected/unsorted", 0x1B4CA71714F0DCA8ull},
        {"AdjustNotePositions/unsorted/all", 0xE6D43E6C02CC9BC4ull},
        {"AdjustNotePositions/unsorted/selected", 0x32DB38EC02B73298ull},
        {"RepeatBeginning/unsorted", 0x44BD45FBA376E51Eull},
        {"RepeatBeginningVaried/unsorted/0", 0x558D26D0DCBE3F92ull},
        {"RepeatBeginningVaried/unsorted/1", 0x69EEB49B9DF5A144ull},
        {"RepeatBeginningVaried/unsorted/2", 0x1DEB5EBD004B85E3ull},
        {"RepeatBeginningVaried/unsorted/3", 0x3582434BF947FB23ull},
        {"RandomEventPositions/unsorted/0", 0xEC21E0AC84635540ull},
        {"RandomEventPositions/unsorted/1", 0xFF685447CA7938DFull},
        {"RandomEventPositions/unsorted/2", 0x3505F85046B71F9Dull},
        {"RandomPitchOffset/unsorted/0/0", 0xD2F970BADDBAA2E8ull},
        {"RandomPitchOffset/unsorted/0/1", 0x07402CE7D7C11FF0ull},
        {"RandomPitchOffset/unsorted/5/0", 0xD4408AD92165CF07ull},
        {"RandomPitchOffset/unsorted/5/1", 0xE5338C7203761AC1ull},
        {"RandomPitchOffset/unsorted/30/0", 0x3241627A0BD7C6B7ull},
        {"RandomPitchOffset/unsorted/30/1", 0xF13BAD38B23DDD6Cull},
        {"RandomPitchOffset/unsorted/global", 0x346709044CCFE8F7ull},
        {"FormNewChords/unsorted/all", 0x96806837E5E04557ull},
        {"FormNewChords/unsorted/selected", 0xDE0851538A623852ull},
        {"UseRestsFromRhythm/unsorted", 0xB52F0F56E326F9BFull},
        {"RhythmizeEvents/unsorted", 0xE0B1EBF62F9E1E56ull},
        {"InsertConnectingNotes/unsorted", 0x24C3D36951E84172ull},
        {"MakeMonophonic2/unsorted", 0xC9483B7FD406B791ull},
        {"InsertEvents/unsorted", 0x01D5493CE75B5817ull},
        {"JoinAllNotes/legato/all/0", 0xC7EAB0922F3D1C14ull},
        {"JoinAllNotes/legato/all/8", 0x362AC2125DF5D8E7ull},
        {"JoinAllNotes/legato/all/40", 0x362AC2125DF5D8E7ull},
        {"JoinAllNotes/legato/all/-1", 0x40A7D1990086875Eull},
        {"JoinAllNotes/legato/selected/0", 0xA614929276AAFE58ull},
        {"JoinAllNotes/legato/selected/8", 0xC4775A56C6E0433Eull},
        {"JoinAllNotes/legato/selected/40", 0xC4775A56C6E0433Eull},
        {"JoinAllNotes/legato/selected/-1", 0x40A7D1990086875Eull},
        {"CheckOverlapping/legato", 0xD7412C0879D797E7ull},
        {"CheckOverlapping2/legato", 0xD7412C0879D797E7ull},
        {"DuplicateSelected/legato", 0x7E1C00DF347E89D8ull},
        {"AdjustNotePositions/legato/all", 0x564E9A5CEA01E580ull},
        {"AdjustNotePositions/legato/selected", 0xF60A98ED9D8B26ABull},
        {"RepeatBeginning/legato", 0xD8971A433CC4B0F4ull},
        {"RepeatBeginningVaried/legato/0", 0x31FA448A502B5E8Aull},
        {"RepeatBeginningVaried/legato/1", 0x5184AF990F549E57ull},
        {"RepeatBeginningVaried/legato/2", 0xBA6FEA81788409E2ull},
        {"RepeatBeginningVaried/legato/3", 0x79E753B985DCFCECull},
        {"RandomEventPositions/legato/0", 0x4CC8E416BDA587D6ull},
        {"RandomEventPositions/legato/1", 0x10CB61BB6BBB3B6Bull},
        {"RandomEventPositions/legato/2", 0x2EAFB8E785B89071ull},
        {"RandomPitchOffset/legato/0/0", 0x15AA91B24C33EBEDull},
        {"RandomPitchOffset/legato/0/1", 0x99B0C5DA85E62134ull},
        {"RandomPitchOffset/legato/5/0", 0xE33E81FD5B906AFDull},
        {"RandomPitchOffset/legato/5/1", 0x67ACCB97CB30CF17ull},
        {"RandomPitchOffset/legato/30/0", 0xA55C7A269CFF42E1ull},
        {"RandomPitchOffset/legato/30/1", 0x9F46E7C3ADA790A1ull},
        {"RandomPitchOffset/legato/global", 0xFA8370818846A673ull},
        {"FormNewChords/legato/all", 0xCE33556AB41A9FDCull},
        {"FormNewChords/legato/selected", 0x27AC31300D7D87F6ull},
        {"UseRestsFromRhythm/legato", 0x7F4E66D37D8CE4C8ull},
        {"RhythmizeEvents/legato", 0x7DB538FC900F3899ull},
        {"InsertConnectingNotes/legato", 0xD2C2E60F985D317Bull},
        {"MakeMonophonic2/legato", 0x0D30192A18B7E436ull},
        {"InsertEvents/legato", 0xD82F9B44F114B9CBull},
        {"JoinAllNotes/large/all/0", 0x74A8FF76651EC404ull},
        {"JoinAllNotes/large/all/8", 0x1D64C1B81B77F44Full},
        {"JoinAllNotes/large/all/40", 0xEEF467D1924B53C4ull},
        {"JoinAllNotes/large/all/-1", 0x50AB7F9DAC10D4ADull},
        {"JoinAllNotes/large/selected/0", 0x67EA5068EEFF75E3ull},
        {"JoinAllNotes/large/selected/8", 0x1E27243B48613A02ull},
        {"JoinAllNotes/large/selected/40", 0xBE8997E514BA5C8Aull},
        {"JoinAllNotes/large/selected/-1", 0x50AB7F9DAC10D4ADull},
        {"CheckOverlapping/large", 0xFB9E37D3A4253C67ull},
        {"CheckOverlapping2/large", 0xFB9E37D3A4253C67ull},
        {"DuplicateSelected/large", 0x3B5A4851A3C1FB2Eull},
        {"AdjustNotePositions/large/all", 0x1DAFC35245BC2C6Full},
        {"AdjustNotePositions/large/selected", 0x5C1E01235913E49Dull},
        {"RepeatBeginning/large", 0xBFC35F2E0373B3E4ull},
        {"RepeatBeginningVaried/large/0", 0x880DB57E7E9F77D2ull},
        {"RepeatBeginningVaried/large/1", 0x1A7DD604DA3F4B0Full},
        {"RepeatBeginningVaried/large/2", 0x6C4CC64A7B02905Aull},
        {"RepeatBeginningVaried/large/3", 0x5959A0F0E272FC75ull},
        {"RandomEventPositions/large/0", 0x16EADD431DC03A85ull},
        {"RandomEventPositions/large/1", 0x11242F1577DE69D1ull},
        {"RandomEventPositions/large/2", 0xE88506E76EDB77ABull},
        {"RandomPitchOffset/large/0/0", 0x6F02EFC3D5AD203Dull},
        {"RandomPitchOffset/large/0/1", 0x78A3307E9D5440DEull},
        {"RandomPitchOffset/large/5/0", 0xC5A42AB45D386890ull},
        {"RandomPitchOffset/large/5/1", 0x49EA9FD0627ABA2Bull},
        {"RandomPitchOffset/large/30/0", 0x5C1D55AAE6D9F08Eull},
        {"RandomPitchOffset/large/30/1", 0x464E3A5BB7AF9423ull},
        {"RandomPitchOffset/large/global", 0x3A43D3D7ADC3C39Aull},
        {"FormNewChords/large/all", 0x0DB1EA53AB6B28CCull},
        {"FormNewChords/large/selected", 0xD0333E8BD2FC2843ull},
        {"UseRestsFromRhythm/large", 0x526A47DE09DB86F9ull},
        {"RhythmizeEvents/large", 0x063E9819A1130015ull},
        {"InsertConnectingNotes/large", 0xEDCB9D2DEA7B102Aull},
        {"MakeMonophonic2/large", 0x25EF298B62C2891Bull},
        {"InsertEvents/large", 0xC1E133CE13C71215ull},
        {"ApplyRhythm/even/dense/0", 0x6DC5FF48F9F78EA6ull},
        {"ApplyRhythm/even/dense/1", 0x48523B3C7A102B1Aull},
        {"ApplyRhythm/even/dense/2", 0x78B89D3BE4C343B1ull},
        {"ApplyRhythm/even/dense/3", 0x0121A99F20D88DCEull},
        {"ApplyRhythm/even/dense/4", 0x2F876B8ACCCB7455ull},
        {"ApplyRhythm/even/dense/5", 0x4EAEE6C979275520ull},
        {"ApplyRhythm/even/dense/6", 0x7CA83689A5A86462ull},
        {"ApplyRhythm/even/dense/7", 0xC0735528BDB93762ull},
        {"ApplyRhythm/even/odd/0", 0xE86A46670325B73Full},
        {"ApplyRhythm/even/odd/1", 0xD92A7FD1B556B05Cull},
        {"ApplyRhythm/even/odd/2", 0xCA220D35C057FFE7ull},
        {"ApplyRhythm/even/odd/3", 0xD8B43C278B1B825Eull},
        {"ApplyRhythm/even/odd/4", 0x12981E76AB803E9Bull},
        {"ApplyRhythm/even/odd/5", 0x423F52AC417B49D2ull},
        {"ApplyRhythm/even/odd/6", 0xB744E8CF43528DABull},
        {"ApplyRhythm/even/odd/7", 0x5C052C627690EC57ull},
        {"ApplyRhythm/even/legato/0", 0x790BC001D950940Aull},
        {"ApplyRhythm/even/legato/1", 0xF93A0F45EC362198ull},
        {"ApplyRhythm/even/legato/2", 0x772D7F3F7004890Bull},
        {"ApplyRhythm/even/legato/3", 0x9265EFB6B3DF43DCull},
        {"ApplyRhythm/even/legato/4", 0x407B358DC3912FDBull},
        {"ApplyRhythm/even/legato/5", 0x921F06479B365372ull},
        {"ApplyRhythm/even/legato/6", 0x04A70854A2DD50B8ull},
        {"ApplyRhythm/even/legato/7", 0x734F568DA33A8B30ull},
        {"ApplyRhythm/generated/dense/0", 0x0381249067A160F8ull},
        {"ApplyRhythm/generated/dense/1", 0x41EC54495A064FF1ull},
        {"ApplyRhythm/generated/dense/2", 0x7DC23F1D6BD9465Dull},
        {"ApplyRhythm/generated/dense/3", 0x61DDB66D6DA52453ull},
        {"ApplyRhythm/generated/dense/4", 0x89C4C1084F731569ull},
        {"ApplyRhythm/generated/dense/5", 0x0DDAB0417B5CDB11ull},
        {"ApplyRhythm/generated/dense/6", 0xBBB82F7AA2AF9604ull},
        {"ApplyRhythm/generated/dense/7", 0x738C5AEB169EC60Full},
        {"ApplyRhythm/generated/odd/0", 0x93D9968BA3F11C29ull},
        {"ApplyRhythm/generated/odd/1", 0x5CAECCA3FE4FF977ull},
        {"ApplyRhythm/generated/odd/2", 0x5A1125C2F886CF34ull},
        {"ApplyRhythm/generated/odd/3", 0xFE7018F2C1B30C1Bull},
        {"ApplyRhythm/generated/odd/4", 0x364AA372BF571F2Bull},
        {"ApplyRhythm/generated/odd/5", 0x9E5B5909EDF3FA81ull},
        {"ApplyRhythm/generated/odd/6", 0x0E77F42E6E8AC9D7ull},
        {"ApplyRhythm/generated/odd/7", 0x84F7327E96DF50E8ull},
        {"ApplyRhythm/generated/legato/0", 0x41A689B8ECCB17CEull},
        {"ApplyRhythm/generated/legato/1", 0xB67FCE7B05A13E09ull},
        {"ApplyRhythm/generated/legato/2", 0xEE58F06BC1A3FDDAull},
        {"ApplyRhythm/generated/legato/3", 0x3FC80D3AAD2C8EC6ull},
        {"ApplyRhythm/generated/legato/4", 0x450943693FDA4D4Dull},
        {"ApplyRhythm/generated/legato/5", 0x61837C0F0F07C7DEull},
        {"ApplyRhythm/generated/legato/6", 0xB0743E6063F1A821ull},
        {"ApplyRhythm/generated/legato/7", 0x6FBEA3DD1F26B7D4ull},
        {"ApplyRhythm/odd/dense/0", 0x5F63561542A90F48ull},
        {"ApplyRhythm/odd/dense/1", 0xA4F0D2990E9E2CDBull},
        {"ApplyRhythm/odd/dense/2", 0x24A7F67F9419CED2ull},
        {"ApplyRhythm/odd/dense/3", 0x1FB18C78162BDFE7ull},
        {"ApplyRhythm/odd/dense/4", 0x0B3C3B5BF5F0F9B3ull},
        {"ApplyRhythm/odd/dense/5", 0x1497747BF0047FA2ull},
        {"ApplyRhythm/odd/dense/6", 0x4986A5EDF2C9BC62ull},
        {"ApplyRhythm/odd/dense/7", 0x4D7F3C034CE70287ull},
        {"ApplyRhythm/odd/odd/0", 0x62555FF42AFDA546ull},
        {"ApplyRhythm/odd/odd/1", 0x2A2D908D0105BE3Eull},
        {"ApplyRhythm/odd/odd/2", 0xEFC86DCAB856364Dull},
        {"ApplyRhythm/odd/odd/3", 0x52E528B63AFA8294ull},
        {"ApplyRhythm/odd/odd/4", 0xECF68039DFECD54Bull},
        {"ApplyRhythm/odd/odd/5", 0x16C2EC4159F7372Eull},
        {"ApplyRhythm/odd/odd/6", 0xE9A1324021070197ull},
        {"ApplyRhythm/odd/odd/7", 0x88CC17D71F6C2F33ull},
        {"ApplyRhythm/odd/legato/0", 0x6BBA56B848817086ull},
        {"ApplyRhythm/odd/legato/1", 0x12401F7D8FAE2A54ull},
        {"ApplyRhythm/odd/legato/2", 0xAD9FB4751256AC6Bull},
        {"ApplyRhythm/odd/legato/3", 0xCDB05F022155539Bull},
        {"ApplyRhythm/odd/legato/4", 0xE9EBCDCB271AB579ull},
        {"ApplyRhythm/odd/legato/5", 0x13F18767874191B3ull},
        {"ApplyRhythm/odd/legato/6", 0x66F8F1E901F6F93Dull},
        {"ApplyRhythm/odd/legato/7", 0x94D8693EB6A78B05ull},
        {"ApplyMelody/dense/0/other", 0x569745261314F9E3ull},
        {"ApplyMelody/dense/0/itself", 0x334E0B556040CDECull},
        {"ApplyMelody/dense/1/other", 0x9F0B0BEE7D2C663Full},
        {"ApplyMelody/dense/1/itself", 0x5C0E0191A0092C32ull},
        {"ApplyMelody/dense/2/other", 0x569745261314F9E3ull},
        {"ApplyMelody/dense/2/itself", 0x334E0B556040CDECull},
        {"ApplyMelody/dense/3/other", 0xC3EBBD4563E17661ull},
        {"ApplyMelody/dense/3/itself", 0x0391B9E3DE36FE0Aull},
        {"ApplyMelody/dense/4/other", 0xAC0A7524DE83DD36ull},
        {"ApplyMelody/dense/4/itself", 0x2AA5A5EEB17E5E9Full},
        {"ApplyMelody/dense/5/other", 0xA2C243B41C1EE06Eull},
        {"ApplyMelody/dense/5/itself", 0xAA0E3D67CE001030ull},
        {"ApplyMelody/dense/6/other", 0xAC0A7524DE83DD36ull},
        {"ApplyMelody/dense/6/itself", 0x2AA5A5EEB17E5E9Full},
        {"ApplyMelody/dense/7/other", 0x29B369CAD3D9CB4Dull},
        {"ApplyMelody/dense/7/itself", 0x51FAC8D9558ACEFFull},
        {"ApplyMelody/odd/0/other", 0x54CB249306EA7B65ull},
        {"ApplyMelody/odd/0/itself", 0x5A0DCD75DE526F95ull},
        {"ApplyMelody/odd/1/other", 0x9C4286D3A9B894C3ull},
        {"ApplyMelody/odd/1/itself", 0x97DCDAA04825F32Full},
        {"ApplyMelody/odd/2/other", 0x54CB249306EA7B65ull},
        {"ApplyMelody/odd/2/itself", 0x5A0DCD75DE526F95ull},
        {"ApplyMelody/odd/3/other", 0x9A36B74BA8FD9D7Aull},
        {"ApplyMelody/odd/3/itself", 0x6385A6D84EC4EC67ull},
        {"ApplyMelody/odd/4/other", 0xE3FDEDF76FD23F17ull},
        {"ApplyMelody/odd/4/itself", 0x1F55E2C1C692DE6Eull},
        {"ApplyMelody/odd/5/other", 0x5CE28DC3F6D5B9ECull},
        {"ApplyMelody/odd/5/itself", 0xCC89C839C24DB156ull},
        {"ApplyMelody/odd/6/other", 0xE3FDEDF76FD23F17ull},
        {"ApplyMelody/odd/6/itself", 0x1F55E2C1C692DE6Eull},
        {"ApplyMelody/odd/7/other", 0xD95F61508AEF3F8Eull},
        {"ApplyMelody/odd/7/itself", 0x016146F3C8CEE086ull},
        {"ApplyMelody/unsorted/0/other", 0x87EEA567F02BB467ull},
        {"ApplyMelody/unsorted/0/itself", 0xA9EF501CDAFBEE03ull},
        {"ApplyMelody/unsorted/1/other", 0x944682CFB8F4CBB3ull},
        {"ApplyMelody/unsorted/1/itself", 0x1EC0E4C0B8A047A1ull},
        {"ApplyMelody/unsorted/2/other", 0x87EEA567F02BB467ull},
        {"ApplyMelody/unsorted/2/itself", 0xA9EF501CDAFBEE03ull},
        {"ApplyMelody/unsorted/3/other", 0x6BECD9995974D401ull},
        {"ApplyMelody/unsorted/3/itself", 0x3BCBBBE70F5620B7ull},
        {"ApplyMelody/unsorted/4/other", 0x1716853D0A6A8AB1ull},
        {"ApplyMelody/unsorted/4/itself", 0xF429651DC81716C8ull},
        {"ApplyMelody/unsorted/5/other", 0x2D85F8A0F723DF40ull},
        {"ApplyMelody/unsorted/5/itself", 0x36E7764612FCB60Aull},
        {"ApplyMelody/unsorted/6/other", 0x1716853D0A6A8AB1ull},
        {"ApplyMelody/unsorted/6/itself", 0xF429651DC81716C8ull},
        {"ApplyMelody/unsorted/7/other", 0x53687E5BF25CC225ull},
        {"ApplyMelody/unsorted/7/itself", 0x2E98301B97D77AADull},
        {"ApplyMelody/large/0/other", 0xDD341D94511EEB64ull},
        {"ApplyMelody/large/0/itself", 0x481E46E6FC64825Bull},
        {"ApplyMelody/large/1/other", 0xBC441586F73420C2ull},
        {"ApplyMelody/large/1/itself", 0x55AFDB267803DEFFull},
        {"ApplyMelody/large/2/other", 0xDD341D94511EEB64ull},
        {"ApplyMelody/large/2/itself", 0x481E46E6FC64825Bull},
        {"ApplyMelody/large/3/other", 0xF5D1674FCDDBF2E0ull},
        {"ApplyMelody/large/3/itself", 0x426FC6698F504EB1ull},
        {"ApplyMelody/large/4/other", 0xD46779203D7A5D63ull},
        {"ApplyMelody/large/4/itself", 0xB03E6E454056DF26ull},
        {"ApplyMelody/large/5/other", 0x594E14943197C379ull},
        {"ApplyMelody/large/5/itself", 0x4BEB00A19E897738ull},
        {"ApplyMelody/large/6/other", 0xD46779203D7A5D63ull},
        {"ApplyMelody/large/6/itself", 0xB03E6E454056DF26ull},
        {"ApplyMelody/large/7/other", 0x08E7F062572ED4E6ull},
        {"ApplyMelody/large/7/itself", 0x88E1C231158D4021ull},
        {"ApplyShape/0/0", 0x4E1C3A0EF2E9D58Cull},
        {"ApplyShape/0/1", 0x897EE00CFD2EAFC1ull},
        {"ApplyShape/0/2", 0x8170BD5D266EE659ull},
        {"ApplyShape/1/0", 0xBF2F6EDEA03FB76Aull},
        {"ApplyShape/1/1", 0x38FACD53D549AE69ull},
        {"ApplyShape/1/2", 0xB2849374C472AD67ull},
        {"ApplyShape/2/0", 0x27051C1253F3E01Full},
        {"ApplyShape/2/1", 0xE49441A81AF8F0EFull},
        {"ApplyShape/2/2", 0x563E8AA68ECA8291ull},
        {"ApplyShape/3/0", 0xC59C152E819191A6ull},
        {"ApplyShape/3/1", 0xFD497AAB72DABE9Dull},
        {"ApplyShape/3/2", 0x92A103CD63BF5A1Bull},
        {"ApplyShape/4/0", 0xF01DAE90146E3846ull},
        {"ApplyShape/4/1", 0xFB73AB8B95DF35FCull},
        {"ApplyShape/4/2", 0x9F23F70CA3DED423ull},
        {"ApplyShape/5/0", 0xB730C7798FCD6FD6ull},
        {"ApplyShape/5/1", 0xE32B84F69C128F86ull},
        {"ApplyShape/5/2", 0xD3187DA23232023Dull},
        {"ApplyShape/6/0", 0x4D9FFE4FC35BB82Aull},
        {"ApplyShape/6/1", 0xB4030C0D85225EB9ull},
        {"ApplyShape/6/2", 0x0C04CF6AFF404059ull},
        {"ApplyShape/7/0", 0xF222CD9DF71B1C09ull},
        {"ApplyShape/7/1", 0x6053A9E0FCBE0C57ull},
        {"ApplyShape/7/2", 0xBA38AC86CB7AB3B9ull},
        {"Plain/JoinAllNotes/dense", 0xA61B87675D7FFF72ull},
        {"Plain/CheckOverlapping/dense", 0xF9D07BCB0759380Eull},
        {"Plain/ApplyRhythm/dense/0", 0xC39E123D60FF4CB5ull},
        {"Plain/ApplyRhythm/dense/1", 0xFF71AECA37DCA8D0ull},
        {"Plain/ApplyRhythm/dense/2", 0x5CFEA94790BE1B4Eull},
        {"Plain/ApplyRhythm/dense/3", 0x3920B57DFCA70B20ull},
        {"Plain/JoinAllNotes/odd", 0x1D7ACA5563CDD083ull},
        {"Plain/CheckOverlapping/odd", 0x8FC92817FFDEBFC7ull},
        {"Plain/ApplyRhythm/odd/0", 0x5C81CE642140655Full},
        {"Plain/ApplyRhythm/odd/1", 0x0E55F6E3BD7B891Cull},
        {"Plain/ApplyRhythm/odd/2", 0xDAE0F72EEBC04BAAull},
        {"Plain/ApplyRhythm/odd/3", 0x8B1205F2CC9C6A2Eull},
        {"Plain/JoinAllNotes/unsorted", 0xD477384930E08437ull},
        {"Plain/CheckOverlapping/unsorted", 0x4D1A0A4437C5E682ull},
        {"Plain/ApplyRhythm/unsorted/0", 0x7101E5F3033854EBull},
        {"Plain/ApplyRhythm/unsorted/1", 0xD3EADF67BCF1E5F6ull},
        {"Plain/ApplyRhythm/unsorted/2", 0xCA372BE6AB5DF58Bull},
        {"Plain/ApplyRhythm/unsorted/3", 0x6C059320DAFF44D2ull},
        {"Plain/JoinAllNotes/legato", 0xBC45F467EB17EA11ull},
        {"Plain/CheckOverlapping/legato", 0x033DE64026F52DD6ull},
        {"Plain/ApplyRhythm/legato/0", 0x20FD3AF5C10FD229ull},
        {"Plain/ApplyRhythm/legato/1", 0x83616DEC5B3AFBA2ull},
        {"Plain/ApplyRhythm/legato/2", 0x1A95946A5D663772ull},
        {"Plain/ApplyRhythm/legato/3", 0xC4D2FD3E70725A8Bull},
        {"Plain/JoinAllNotes/large", 0x7D3196C0D7592961ull},
        {"Plain/CheckOverlapping/large", 0xA067E80DAFA023F0ull},
        {"Plain/ApplyRhythm/large/0", 0xC2D1C701BE5C80BDull},
        {"Plain/ApplyRhythm/large/1", 0xADF8D9B629D87AF9ull},
        {"Plain/ApplyRhythm/large/2", 0x83DB0706B29E591Eull},
        {"Plain/ApplyRhythm/large/3", 0x61215F6C1CA30671ull},
        {"Plain/NewApplyRhythm/0/0", 0x110F51C9B0A4CAB6ull},
        {"Plain/NewApplyRhythm/0/1", 0xE41D33E179A276A3ull},
        {"Plain/NewApplyRhythm/0/2", 0xA380EFE07132F830ull},
        {"Plain/NewApplyRhythm/0/3", 0xA380EFE07132F830ull},
        {"Plain/NewApplyRhythm/1/0", 0xB5E2DA18DB67C4A9ull},
        {"Plain/NewApplyRhythm/1/1", 0x9DA8690693BFE1F0ull},
        {"Plain/NewApplyRhythm/1/2", 0x76DA5B2FB9B477B0ull},
        {"Plain/NewApplyRhythm/1/3", 0x76DA5B2FB9B477B0ull},
        {"Plain/NewApplyRhythm/2/0", 0x4A78DB5A7494B545ull},
        {"Plain/NewApplyRhythm/2/1", 0xADA21375F13FE76Bull},
        {"Plain/NewApplyRhythm/2/2", 0xD74F6CD67CF4AE70ull},
        {"Plain/NewApplyRhythm/2/3", 0xD74F6CD67CF4AE70ull},
        {"Plain/NewApplyRhythm/3/0", 0x4303A7E7A6865808ull},
        {"Plain/NewApplyRhythm/3/1", 0x3D797D34BFEF5C71ull},
        {"Plain/NewApplyRhythm/3/2", 0x25A5113D276D8892ull},
        {"Plain/NewApplyRhythm/3/3", 0x25A5113D276D8892ull},
        {"Plain/NewApplyRhythm/4/0", 0xF2D395DB657D846Bull},
        {"Plain/NewApplyRhythm/4/1", 0xD0C42A82B7FE76DEull},
        {"Plain/NewApplyRhythm/4/2", 0xEAE7310E7627D0D4ull},
        {"Plain/NewApplyRhythm/4/3", 0xEAE7310E7627D0D4ull},
        {"Plain/NewApplyRhythm/5/0", 0x99C6229615A52501ull},
        {"Plain/NewApplyRhythm/5/1", 0xE503A1C5481F156Cull},
        {"Plain/NewApplyRhythm/5/2", 0x7DDE7154A852E857ull},
        {"Plain/NewApplyRhythm/5/3", 0x7DDE7154A852E857ull},
        {"Plain/NewApplyRhythm/6/0", 0xC6B5FF5C5FE1D71Eull},
        {"Plain/NewApplyRhythm/6/1", 0x9DB6230945F88702ull},
        {"Plain/NewApplyRhythm/6/2", 0x4DBD6D7F049BEDBEull},
        {"Plain/NewApplyRhythm/6/3", 0x4DBD6D7F049BEDBEull},
        {"Plain/NewApplyRhythm/7/0", 0xE79140103231FB66ull},
        {"Plain/NewApplyRhythm/7/1", 0x9ACAB80BD2176523ull},
        {"Plain/NewApplyRhythm/7/2", 0x665475C7B8524B28ull},
        {"Plain/NewApplyRhythm/7/3", 0x665475C7B8524B28ull},
        {"Plain/MapNotes/0", 0x374068841FF236C8ull},
        {"Plain/MapNotes/1", 0x422DEE74521C4B44ull},
        {"Plain/MapNotes/2", 0x47274EE521321B14ull},
        {"Plain/MapNotes/3", 0x23D1A48AEFC5EA34ull},
        {"Plain/MapNotes/4", 0xEFAF8B006AB7A125ull},
        {"Plain/MapNotes/5", 0x0130EC9E974F6A29ull},
        {"Plain/MapNotes/6", 0x38EF255EFDD7FC69ull},
        {"Plain/MapNotes/7", 0xC510CB83980344A4ull},
        {"Plain/MapNotes/8", 0x7D89BECBFDBEDBCDull},
        {"Plain/MapNotes/9", 0xE307BFE36E59DE87ull},
        {"Plain/MapNotes/10", 0xA864C124366B32C4ull},
        {"Plain/MapNotes/11", 0x4851E12218A74921ull},
    };
    return digests;
}

// Runs the cases one by one and compares each with its pin. Failures are recorded without
// stopping, so one run reports all the cases that differ and gives the lines for the table.
void Check(const std::vector<Case>& cases)
{
    const auto& expected = Expected();
    for (const Case& c : cases)
    {
        // Adds the case name to failures reported while this pass of the loop lasts, including one
        // raised inside the case itself.
        SCOPED_TRACE(c.first);
        const uint64_t digest = c.second();
        const auto found = expected.find(c.first);
        char line[160];
        // Writes a complete line for the table, with the digest padded to 16 digits like the
        // entries there. The cast is needed because uint64_t may be unsigned long, while the
        // format expects unsigned long long. A name too long for the buffer would be cut off but
        // still terminated.
        std::snprintf(line, sizeof(line), "{\"%s\", 0x%016llXull},", c.first.c_str(),
                      static_cast<unsigned long long>(digest));
        // A case without a pin fails instead of passing unnoticed. A new case is therefore added
        // by running the test once and copying the printed line, after making sure that the result
        // is the wanted one.
        if (found == expected.end())
            ADD_FAILURE() << "no digest pinned; now " << line;
        else
            EXPECT_EQ(found->second, digest) << "now " << line;
    }
}

} // namespace

// Builds all the phrase cases first and then runs them. Each one generates its own lists and seeds
// its own generator, so their order has no influence on the digests.
TEST(PhraseNoteListTransforms, ResultsRepeatThePinnedDigests)
{
    Check(PhraseCases());
}

// A separate test, so that the plain transforms can be run and can fail on their own, with the
// same check and the same table.
TEST(NoteListTransforms, ResultsRepeatThePinnedDigests)
{
    Check(PlainCases());
}
