// Master-track generation: new parts from the song's idea parameters, new
// chords for a part from a chord progression chosen one of five ways, and
// the harmony tracks that play the structure's chords. Runs on the thread
// that edits the song; the random choices draw from the process-wide
// generator, so a stored seed repeats them.
#include "SongMasterTrack.h"

#include "ChordProgression.h"
#include "ChordProgressionDB.h"
#include "ChordProgressionRule.h"
#include "ChordProgressionRuleDB.h"
#include "InstrumentDB.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "ProgressionFitting.h"
#include "ScaleDB.h"
#include "SuperRhythm.h"
#include "Track.h"
#include "VariationDB.h"
#include "rnd_context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
// These names are look-up keys: each must match its database record exactly, and the Join Notes
// name also finds the controller again on an existing track.
constexpr const char* kChordGeneratorName = "Chord Generator";
constexpr const char* kJoinNotesName = "Join Notes";
constexpr const char* kTransposeName = "Transpose";
// Longest song the editing operations accept.
constexpr int64_t kMaxSongLength = 0x7fff0000;

// Tick sums are done in 64 bits and narrowed here, so a result past the int range sticks at the
// limit: 2147483647 + 1 stays 2147483647 instead of turning negative.
int ClampTicks(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Fitting adds chord fragments below the node: only lines take them.
bool IsLine(const SongFragment* node)
{
    return node != nullptr && node->level == SongFragment::kLevelLine;
}

// The first child of a part when it is a line; null otherwise.
SongFragment* FirstLineOf(SongFragment* part)
{
    SongFragment* line = part != nullptr ? part->ChildAt(0) : nullptr;
    return line != nullptr && line->level == SongFragment::kLevelLine ? line : nullptr;
}

// Whether a progression from the database may be offered: two chords or
// more, and in degree form only when every chord lies in the idea scale.
bool IsCandidate(const ChordProgression* progression, Scale* ideaScale)
{
    if (progression == nullptr || progression->CountChords() < 2)
        return false;
    const BasicChord* first = progression->ChordAt(0);
    if (first == nullptr)
        return false;
    // The first chord alone decides the form of the whole progression. Absolute progressions pass
    // without any look at the scale.
    if (!first->degreeForm)
        return true;
    for (int i = 0; i < progression->CountChords(); ++i)
    {
        const BasicChord* chord = progression->ChordAt(i);
        if (chord == nullptr)
            return false;
        // The conversion rewrites the chord, so it runs on a copy and the database's own record
        // keeps its degrees.
        BasicChord absolute(*chord);
        absolute.ConvertFromScaleRelativeMode(ideaScale, false);
        if (!ideaScale->IncludesChord(absolute))
            return false;
    }
    return true;
}

// A copy of a randomly chosen candidate of the progression database; null
// without candidates (or without database).
ChordProgression* PickFromDatabase(Scale* ideaScale)
{
    if (chord_progression_database == nullptr)
        return nullptr;
    // The list only borrows pointers from the database. The copy made at the end is what the
    // caller owns and must delete.
    TList<ChordProgression*> candidates;
    const int count = chord_progression_database->CountPhysicalRecords();
    for (int i = 0; i < count; ++i)
    {
        ChordProgression* progression = chord_progression_database->ChordProgressionAt(i);
        if (IsCandidate(progression, ideaScale))
            candidates.AddItem(progression);
    }
    if (candidates.CountItems() == 0)
        return nullptr;
    // The list is not empty here, so the index is never -1. A failed allocation also returns null,
    // which callers report the same way as a lack of candidates.
    return new (std::nothrow)
        ChordProgression(*candidates.ItemAt(MasterTrackRandomIndex(candidates.CountItems())));
}

// Three tries, each looser than the one before; the scale whose root is the
// first chord's root is preferred among the first ten.
bool DetectScale(ChordProgression* progression, Scale* target, PString& message)
{
    TObjectList<Scale*> scales;
    if (scale_database != nullptr)
    {
        TList<BasicChord*> chords;
        for (int i = 0; i < progression->CountChords(); ++i)
            chords.AddItem(progression->ChordAt(i));
        scale_database->GetAllScalesForChordProgression(&chords, &scales, true, false);
        if (scales.CountItems() == 0)
            scale_database->GetAllScalesForChordProgression(&chords, &scales, false, false);
        if (scales.CountItems() == 0)
            scale_database->GetAllScalesForChordProgression(&chords, &scales, false, true);
    }
    if (scales.CountItems() == 0)
    {
        message += "Not a single scale found for progression\n";
        message += progression->Name();
        // The target has not been touched at this point, so a part keeps the scale it had before
        // the search.
        return false;
    }
    const BasicChord* first = progression->ChordAt(0);
    const int root = first != nullptr ? first->GetBaseNote() : -1;
    Scale* chosen = scales.ItemAt(0);
    // With fewer than ten scales all are compared. If the first chord's root is 7 and the scales
    // found have roots 0, 5 and 7, the third is taken; without a match the first scale found stays
    // chosen.
    const int considered = std::min(scales.CountItems(), 10);
    for (int i = 0; i < considered; ++i)
    {
        Scale* scale = scales.ItemAt(i);
        if (scale != nullptr && scale->BaseNote() == root)
        {
            chosen = scale;
            break;
        }
    }
    if (chosen == nullptr)
        return false;
    const PString name = chosen->name;
    target->SetTo(name.String(), chosen->BaseNote());
    return true;
}

// Null means the result has no text to show, which the caller uses as its test. The strings are
// literals, so nobody frees them.
const char* RuleResultMessage(int result)
{
    switch (result)
    {
    case ChordProgressionRule::kProgressionUnassignedChord:
        return "Rule includes invalid or unassigned ('?') chords.\nSolution: fix the rule.";
    case ChordProgressionRule::kProgressionFollowingChordNotFound:
        return "Could not connect progression to next chord.\nChord not found in rule set.";
    case ChordProgressionRule::kProgressionNoStartChord:
        return "Rule did not provide starting chord.\nSolution: fix the rule.";
    case ChordProgressionRule::kProgressionPreviousChordNotFound:
        return "Could not continue progression from previous chord.\nChord not found in rule set.";
    default:
        return nullptr;
    }
}

// A copy of the variation database's controller; null when it has none of
// that name.
PhraseController* CopyOfVariation(const char* name)
{
    PhraseController* stored = nullptr;
    // FindVariation reports success with 0. The caller gets its own controller and can change
    // values or hand it to a track without altering the stored one.
    if (variation_database == nullptr || variation_database->FindVariation(name, &stored) != 0 ||
        stored == nullptr)
        return nullptr;
    return new (std::nothrow) PhraseController(*stored);
}

// Join Notes that never joins across line or chord boundaries.
PhraseController* NewJoinNotes()
{
    PhraseController* joiner = CopyOfVariation(kJoinNotesName);
    if (joiner != nullptr)
    {
        joiner->SetValue(0, 1.0f);
        joiner->SetValue(1, 1.0f);
    }
    return joiner;
}

// The chord generator's definition from the phrase database; false when
// the database or the record is missing.
bool FetchChordGenerator(PhraseDef& def)
{
    return phrase_database != nullptr &&
           phrase_database->FindPhrase(kChordGeneratorName, PhraseDef::kGeneratorGroup, &def) == 0;
}
} // namespace

// Length of one bar in ticks, at 1024 ticks to the whole note: 4/4 gives 4 * 256 = 1024, 3/4 gives
// 768 and 6/8 gives 6 * 128 = 768. The validity test has to come before the division by the
// denominator.
int MasterTrackBarLength(Signature signature)
{
    if (!signature.IsValid())
        return 256;
    return signature.numerator * (1024 / signature.denominator);
}

// Index in 0..n-1, or -1 for an empty range. An empty range uses up no random number while any
// other n, even 1, uses exactly one; adding or dropping a call shifts every later choice made from
// the same seed.
int MasterTrackRandomIndex(int n)
{
    if (n <= 0)
        return -1;
    // Single precision on purpose: stored seeds must pick the same entry.
    const float unit = static_cast<float>(rnd32bit() & 0x7FFFu) * (1.0f / 32768.0f);
    // The unit value runs from 0 to 32767/32768, never 1. With n = 5 a draw of 16384 gives 0.5,
    // scaled to 2.5, and so picks index 2.
    const float scaled = unit * static_cast<float>(n);
    return std::clamp(static_cast<int>(scaled), 0, n - 1);
}

// ---- Fitting a progression onto a line ----

void Song::AssignChordProgressionToLine(ChordProgression* progression, SongFragment* line)
{
    if (!IsLine(line))
        return;
    // The line's present length is passed as the target. The fifth argument is twice the
    // signature's numerator, 8 in 4/4 and 6 in 3/4, and is the same in all four variants.
    SetProgressionInLine(progression, line, line->length, 1,
                         2 * line->FindSignature(kUsage).numerator, true);
}

void Song::AssignChordProgressionToLine_UseChordLengths(ChordProgression* progression,
                                                        SongFragment* line)
{
    if (!IsLine(line))
        return;
    // Differs from AssignChordProgressionToLine only in the last argument.
    SetProgressionInLine(progression, line, line->length, 1,
                         2 * line->FindSignature(kUsage).numerator, false);
}

void Song::AssignChordProgressionToLine_KeepHarmonicRhythm(ChordProgression* progression,
                                                           SongFragment* line)
{
    if (!IsLine(line))
        return;
    // Passes -1 where AssignChordProgressionToLine passes the line's length; the other arguments
    // are the same.
    SetProgressionInLine(progression, line, -1, 1, 2 * line->FindSignature(kUsage).numerator, true);
}

void Song::AssignChordProgressionToLine_KeepExistingFragments(ChordProgression* progression,
                                                              SongFragment* line)
{
    if (!IsLine(line) || progression == nullptr)
        return;
    // The first pass fits the progression as the KeepHarmonicRhythm variant does. The second pass,
    // below, copies the resulting fragments and writes them back over the same stretch one at a
    // time.
    SetProgressionInLine(progression, line, -1, 1, 2 * line->FindSignature(kUsage).numerator, true);
    // If the lock is refused, the result of the first pass stays in the line and only the second
    // pass is skipped.
    if (!Lock())
        return;
    // Phrases are held relative to the structure while fragments are replaced. No path returns
    // between here and the conversion back to absolute positions; an early exit added in between
    // would leave them relative.
    ConvertPhrasesToRelativePositions();

    // The line's children change under the overwrites: work from copies.
    const int64_t lineStart = line->position;
    // Both ends are read now because the overwrites may replace the line itself, and they are
    // needed afterwards to redraw the affected range.
    const int64_t lineEnd = line->EndTick();
    TList<SongFragment*> copies;
    for (int i = 0; i < line->CountChildren(); ++i)
    {
        SongFragment* source = line->ChildAt(i);
        if (source == nullptr)
            continue;
        auto* copy = new (std::nothrow) SongFragment();
        // Copies made so far are still written back when memory runs out; the rest of the line
        // keeps the first pass.
        if (copy == nullptr)
            break;
        copy->chord = source->chord;
        copy->scale = source->scale;
        copy->length = source->length;
        copy->selected = true;
        // The copy carries over chord, scale values and length only, not the source's scale name,
        // signature or tempo.
        copy->scale.name = "";
        copy->signature = Signature(0, 0);
        copy->tempo = 0.0f;
        copy->song = this;
        copies.AddItem(copy);
    }
    int64_t p = lineStart;
    for (int i = 0; i < copies.CountItems(); ++i)
    {
        SongFragment* copy = copies.ItemAt(i);
        // The length is read before the overwrite, because afterwards the copy belongs to the tree
        // or has been deleted.
        const int length = copy->length;
        if (m_root != nullptr && m_root->chordNamingOption == 0 && copy->chord.name.Length() > 0)
        {
            // The scale look-up needs a consolidated structure, and the previous overwrite has
            // just changed it. The chord is then turned into absolute form with the scale in force
            // at its own position.
            Consolidate();
            copy->chord.ConvertFromScaleRelativeMode(ScaleAt(ClampTicks(p)), false);
        }
        // A successful overwrite hands the copy to the tree; a refused one leaves it with this
        // method, which deletes it.
        if (OverwriteFragmentAt(ClampTicks(p), copy))
            MakeStructureDirty(); // the next scale look-up consolidates
        else
            delete copy;
        // The position advances even after a refusal, so later chords keep their places. From
        // 2048, lengths of 1024 and 512 land at 2048 and 3072.
        p += length;
    }

    // Positions must be settled before the phrases are turned back to absolute ones, as these are
    // worked out from the structure.
    Consolidate();
    ConvertPhrasesToAbsolutePositions();
    MakeStructureDirty();
    InvalidateTracks(ClampTicks(lineStart), ClampTicks(lineEnd), true);
    Unlock();
}

// ---- Regenerating a part ----

void Song::RegenerateMasterTrackInPlace(SongFragment* part, PString& message)
{
    if (part == nullptr)
    {
        message += "Internal error: Part is NULL!\n";
        return;
    }
    SongIdeaParameters& idea = ideaParameters;
    ChordProgression* progression = nullptr;
    // Sources 0, 2 and 4 create a progression that is deleted at the end. Sources 1 and 3 borrow
    // one from the idea's list, which must survive, so the flag stays false for them.
    bool owned = false;

    switch (idea.progressionSource)
    {
    case 0:
        progression = PickFromDatabase(&idea.scale);
        if (progression == nullptr)
        {
            message += "No relative progressions found in the browser?!\n";
            progression = new (std::nothrow) ChordProgression();
        }
        owned = true;
        part->scale = idea.scale;
        break;
    case 1:
        // With an empty list the progression stays null: the part still takes the idea's scale and
        // tempo, but its chords are left alone.
        if (idea.progressions.CountItems() == 0)
            message += "Progression list is empty!\n";
        else
            progression =
                idea.progressions.ItemAt(MasterTrackRandomIndex(idea.progressions.CountItems()));
        part->scale = idea.scale;
        break;
    case 2:
    {
        part->scale = idea.scale;
        ChordProgressionRule* rule =
            chord_progression_rule_database != nullptr
                ? chord_progression_rule_database->FindChordProgressionRule(
                      idea.ruleSetName.String())
                : nullptr;
        if (idea.countChordsFromStructure && m_root != nullptr)
        {
            TList<SongFragment*> fragments;
            m_root->CollectFragments(fragments, SongFragment::kLevelChord,
                                     SongFragment::kLevelChord);
            // The count covers chord fragments in the whole song, not just this part, and replaces
            // the stored chord count in the idea parameters.
            idea.chordCount = fragments.CountItems();
        }
        progression = new (std::nothrow) ChordProgression();
        owned = true;
        // Without a rule the progression stays empty and is reported further down as not found.
        if (rule != nullptr && progression != nullptr)
        {
            const int result = rule->CreateProgression(
                progression, idea.chordCount, true, false, idea.ruleFlag ? 0.0f : 1.0f,
                idea.ruleParameter, nullptr, nullptr, nullptr, 0);
            // A message does not stop the work: chords the rule did deliver are still fitted to
            // the line.
            if (const char* text = RuleResultMessage(result))
                message += text;
        }
        break;
    }
    case 3:
    {
        if (idea.progressions.CountItems() == 0)
        {
            message += "Progression list is empty!\n";
            break;
        }
        ChordProgression* chosen =
            idea.progressions.ItemAt(MasterTrackRandomIndex(idea.progressions.CountItems()));
        if (chosen == nullptr)
            break;
        const BasicChord* first = chosen->ChordAt(0);
        // Scale detection compares absolute roots, which degree chords do not have. Leaving here
        // keeps both the part's scale and its chords.
        if (first != nullptr && first->degreeForm)
        {
            message += "Progression list should not contain chords\nwith roman numeral notation "
                       "otherwise the\nscale cannot be figured out.\n";
            break;
        }
        progression = chosen;
        // The return value is not needed: when no scale is found the part keeps its old one and
        // the progression is fitted all the same.
        DetectScale(progression, &part->scale, message);
        break;
    }
    case 4:
        progression = PickFromDatabase(&idea.scale);
        if (progression == nullptr)
        {
            message += "No absolute progressions found in the browser?!\n";
            break;
        }
        owned = true;
        DetectScale(progression, &part->scale, message);
        break;
    default:
        break;
    }

    // Only the lowest bit is used, so options 0 and 2 give 0 and 1 and 3 give 1. It is set on the
    // root, for the whole song, and must be set before the fitting, which reads it when deciding
    // whether to convert chords.
    if (m_root != nullptr)
        m_root->chordNamingOption = idea.progressionOption & 1;
    part->tempo = idea.partTempo;
    if (progression != nullptr)
    {
        if (progression->CountChords() == 0)
            message += "No chord progression was found for this scale\n";
        else if (SongFragment* line = FirstLineOf(part))
        {
            if (idea.progressionSource == 2 && idea.countChordsFromStructure)
                AssignChordProgressionToLine_KeepExistingFragments(progression, line);
            else
                AssignChordProgressionToLine(progression, line);
        }
        // Deleting must wait until the fitting has read the chords.
        if (owned)
            delete progression;
    }

    MakeStructureDirty();
    // This may destroy the part, so from here on it is only looked up by address until the tree
    // confirms it. Callers need the same check before they use their pointer again.
    Consolidate();
    // A line left without length is cleaned away with its part.
    if (m_root != nullptr && m_root->FindFragment(part) != nullptr)
        InvalidateTracks(part->position, ClampTicks(part->EndTick()), true);
    else
        InvalidateTracks(0, Track::kWholeTrackEnd, true);
}

// ---- Generating a part ----

namespace
{
// Fits the part's first line to length, measured from the part's own start
// (the first line starts with it): the last chord fragment grows, or chord
// fragments are dropped from the end and the last one kept is cut. False
// for a line without chord fragments.
// Bar count times bar length of the idea signature; the stored bar count
// may be anything, so the result is kept within 0..kMaxSongLength.
int FittedLength(const SongIdeaParameters& idea)
{
    // The product is formed in 64 bits so a huge bar count cannot overflow before the clamp. Eight
    // bars of 4/4 give 8192; minus two bars give 0.
    const int64_t length = int64_t{MasterTrackBarLength(idea.partSignature)} * idea.partLengthBars;
    return static_cast<int>(std::clamp<int64_t>(length, 0, kMaxSongLength));
}

// Growing three chords of 1024 to 4096 makes the last one 2048. Cutting them to 1536 drops the
// third, which starts at 2048, and shortens the second to 512. Only chord lengths change here; the
// caller consolidates afterwards.
bool FitFirstLine(SongFragment* part, int64_t length)
{
    SongFragment* line = FirstLineOf(part);
    if (line == nullptr || line->CountChildren() == 0)
        return false;
    int64_t total = 0;
    for (int i = 0; i < line->CountChildren(); ++i)
        total += line->ChildAt(i)->length;
    if (total < length)
    {
        SongFragment* last = line->ChildAt(line->CountChildren() - 1);
        last->length = ClampTicks(last->length + (length - total));
        return true;
    }
    while (total > length && line->CountChildren() > 0)
    {
        SongFragment* last = line->ChildAt(line->CountChildren() - 1);
        const int64_t start = total - last->length;
        // The comparison is strict: a chord starting exactly at the new end is dropped rather than
        // kept with length 0.
        if (start < length)
        {
            last->length = ClampTicks(length - start);
            break;
        }
        total = start;
        // The last chord fragment of the line always stays.
        if (line->CountChildren() == 1)
        {
            last->length = ClampTicks(length);
            break;
        }
        line->RemoveChildFragment(last);
    }
    return true;
}
} // namespace

SongFragment* Song::GenerateMasterTrack(SongFragment* part, PString& message, int, int)
{
    SongIdeaParameters& idea = ideaParameters;
    if (m_root == nullptr)
        return nullptr;
    // Consolidating destroys nodes that lost their length; compared by
    // address only, never read.
    auto inTree = [this](SongFragment* node) { return m_root->FindFragment(node) != nullptr; };
    SongFragment* result = nullptr;
    // Three settings lead to a copy of the given part: no new part wanted, source mode 1, or a
    // chord count taken from the structure. Otherwise a part is built from nothing.
    if (idea.newPart == 0 || idea.partSourceMode == 1 || idea.countChordsFromStructure)
    {
        if (part == nullptr || part->level != SongFragment::kLevelPart || part->parent == nullptr ||
            m_root->FindFragment(part) == nullptr)
        {
            message += "Internal error: Part is NULL!\n";
            return nullptr;
        }
        // The copy becomes a child of the same parent as the original, which is why a part without
        // a parent is refused above.
        SongFragment* parent = part->parent;
        const PString name = parent->GetUniqueName();
        SongFragment* copy = SongFragment::CopyTree(part);
        if (copy == nullptr)
            return nullptr;
        copy->SetName(name.String());
        copy->tempo = idea.partTempo;
        copy->signature = idea.partSignature;
        // The copy is fitted before it joins the tree, so no cache of the
        // song can hold a fragment the fitting destroys.
        if (idea.partSourceMode == 2 && !FitFirstLine(copy, FittedLength(idea)))
            message += "Unexpected error #1";
        parent->AddChild(copy);
        MakeStructureDirty();
        Consolidate();
        if (!inTree(copy))
            return nullptr;
        // In every other case the copy keeps the chords of the original.
        if (idea.countChordsFromStructure && idea.partSourceMode != 1 && idea.partSourceMode != 2)
            RegenerateMasterTrackInPlace(copy, message);
        result = copy;
    }
    else
    {
        const PString name = idea.partNamingFlags == 0 || idea.partNamingFlags == 2
                                 ? PString("Generated Part")
                                 : m_root->GetUniqueName();
        auto* fresh = new (std::nothrow) SongFragment();
        auto* line = new (std::nothrow) SongFragment();
        auto* chord = new (std::nothrow) SongFragment();
        if (fresh == nullptr || line == nullptr || chord == nullptr)
        {
            // Deleting null does nothing, so this frees whichever nodes were allocated. None has
            // joined the tree yet, so nothing else refers to them.
            delete fresh;
            delete line;
            delete chord;
            return nullptr;
        }
        fresh->SetName(name.String());
        m_root->AddChild(fresh);
        line->SetName("Line 1");
        fresh->AddChild(line);
        // A placeholder that gives the line a chord fragment with a length. Fitting a progression
        // replaces it; in source mode 2, or when no progression is found, it remains.
        chord->chord = BasicChord("tmp");
        line->AddChild(chord);
        fresh->tempo = idea.partTempo;
        fresh->signature = idea.partSignature;
        const int length = FittedLength(idea);
        // Chord, line and part all get the same length, so the new branch is consistent before it
        // is consolidated. Eight bars of 3/4 make each of them 6144.
        chord->length = length;
        line->length = length;
        fresh->length = length;
        MakeStructureDirty();
        Consolidate();
        // A part of length 0 (a stored bar count of 0 or less) is cleaned
        // away at once.
        if (!inTree(fresh))
            return nullptr;
        if (idea.partSourceMode != 2)
            RegenerateMasterTrackInPlace(fresh, message);
        result = fresh;
    }
    // The chords are final only now, after any regeneration. The result is then looked up once
    // more because regenerating consolidates and may have removed it.
    RenderAllChords();
    return inTree(result) ? result : nullptr;
}

// ---- Harmony tracks ----

int Song::AddHarmonyTrack(const char* name, int transpose, int start, int end, bool perLine,
                          bool locked, Instrument* instrument)
{
    // The comparison below needs a real string, so null counts as the empty name.
    const char* trackName = name != nullptr ? name : "";
    Track* track = nullptr;
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* candidate = tracks.ItemAt(i);
        if (candidate != nullptr && std::strcmp(candidate->Name(), trackName) == 0)
        {
            track = candidate;
            break;
        }
    }
    if (track != nullptr)
    {
        // A track that already has this name is reused, and only the range from start to end is
        // cleared. Its instrument and variations stay as they are, so the transpose and instrument
        // arguments affect new tracks only.
        track->RemoveAllPhrases(start, end, true);
    }
    else
    {
        Instrument* source = instrument;
        if (source == nullptr && instrument_database != nullptr)
            source = instrument_database->FindInstrumentInGroup("RODeror.uv2", "Piano");
        track = new (std::nothrow) Track(kTrackInstrument, 0, source, this, false);
        if (track == nullptr)
            return -1;
        track->SetName(trackName);
        // Joining is added before transposing. A variation missing from the database is left out
        // and the track is created without it.
        if (PhraseController* joiner = NewJoinNotes())
        {
            track->AddVariation(joiner, -1);
            track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        }
        if (PhraseController* transposer = CopyOfVariation(kTransposeName))
        {
            transposer->SetValue(0, static_cast<float>(transpose));
            track->AddVariation(transposer, -1);
            track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        }
        AddTrack(track);
        if (FindTrack(track->ID()) != track)
        {
            // Refused while the song is reserved to another thread.
            delete track;
            return -1;
        }
    }

    PhraseDef def;
    // The track exists even though nothing can be placed on it, so its ID is returned. The result
    // -1 is kept for the case where no track could be made or added.
    if (!FetchChordGenerator(def))
        return track->ID();
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    // End of the last phrase placed. In per-line mode, a line of four 1024 chords gets one phrase
    // of 4096; the chords at 1024, 2048 and 3072 start before that end and are skipped, and the
    // next line starts a new phrase.
    int64_t placedEnd = 0;
    for (SongFragment* fragment : fragments)
    {
        if (fragment == nullptr)
            continue;
        // Stopping here relies on the fragments arriving in order of position.
        if (fragment->position >= end)
            break;
        if (fragment->EndTick() <= start || fragment->position < placedEnd)
            continue;
        int64_t length = fragment->length;
        // The phrase reaches from this fragment to the end of its line, so it is shorter than the
        // line when the first fragment used lies in the middle.
        if (perLine && fragment->parent != nullptr)
            length = fragment->parent->EndTick() - fragment->position;
        auto* instance = new (std::nothrow) PhraseInstance(&def);
        if (instance == nullptr)
            break;
        instance->SetLength(ClampTicks(length));
        if (locked)
            instance->lockToScaleMode = 1;
        // A refused phrase is still owned here and is deleted. The placed end does not move, so in
        // per-line mode the next chord of the line is tried instead.
        if (!track->AddPhrase(instance, fragment->position))
        {
            delete instance;
            continue;
        }
        placedEnd = fragment->position + length;
    }
    return track->ID();
}

// Lays one phrase over the whole structure, where AddHarmonyTrack places one for each chord or
// line. Join Notes is first brought in line with joinNotes, and a controller that is already there
// and wanted keeps its settings.
void FillTrackWithHarmonyNew(Song* song, Track* track, bool joinNotes, bool locked, int)
{
    if (song == nullptr || track == nullptr)
        return;
    if (PhraseController* joiner = track->FindVariation(kJoinNotesName))
    {
        if (!joinNotes)
        {
            // The controller must leave the track before it is deleted, or the track would keep a
            // pointer to freed memory.
            track->RemoveVariation(joiner);
            delete joiner;
            track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        }
    }
    else if (joinNotes)
    {
        if (PhraseController* added = NewJoinNotes())
        {
            track->AddVariation(added, -1);
            track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
        }
    }
    // Clearing comes before the look-up of the generator, so the track ends up empty if that
    // look-up fails or the song has no fragments.
    track->RemoveAllPhrases(0, Track::kWholeTrackEnd, true);

    PhraseDef def;
    if (!FetchChordGenerator(def))
        return;
    SongFragment* root = song->TopFragment();
    const Signature signature =
        root != nullptr ? root->FindSignature(SongFragment::kMasterTrackDefault) : Signature(4, 4);
    // The chord generator takes its rhythm from an attached "Rhythm Lab".
    for (PhraseController* generator : {def.controller, def.rhythmGenerator})
    {
        // Either slot may be null or hold another controller. The first match with a rhythm is set
        // up for the song's signature and the search ends, so at most one is changed.
        if (generator != nullptr && generator->Name() == "Rhythm Lab" && generator->super_rhythm)
        {
            generator->super_rhythm->SetupRhythmFromSignature(0, signature, true, 0);
            break;
        }
    }

    TList<SongFragment*> fragments;
    song->FlattenAllLowestLevelFragments(fragments, false, nullptr);
    if (fragments.CountItems() == 0)
        return;
    SongFragment* first = fragments.ItemAt(0);
    SongFragment* last = fragments.ItemAt(fragments.CountItems() - 1);
    // The span runs from the first fragment's start to the last one's end: from 1024 to 9216 it is
    // 8192. The definition gets this length before the instance is made from it.
    const int span = ClampTicks(last->EndTick() - first->position);
    def.length = span;
    auto* instance = new (std::nothrow) PhraseInstance(&def);
    if (instance == nullptr)
        return;
    instance->SetLength(span);
    if (locked)
        instance->lockToScaleMode = 1;
    if (!track->AddPhrase(instance, first->position))
        delete instance;
}

// ---- Idea mode ----

void Song::SetIdeaMode(bool on)
{
    for (int i = 0; i < tracks.CountItems(); ++i)
    {
        Track* track = tracks.ItemAt(i);
        if (track == nullptr)
            continue;
        // Turning the mode on stores each height and turning it off restores it, so calls should
        // alternate: a second call with true replaces the stored height with the current one.
        if (on)
            track->savedHeight = track->height;
        else
            track->height = track->savedHeight;
    }
}

PString Song::GenerateAllIdeas(int*, int, int, SongFragment*, SongFragment*&)
{
    return PString();
}
