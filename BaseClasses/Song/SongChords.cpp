// Chord operations over the structure tree (magnet chains, rule sets,
// reharmonisation, transposition, degree forms, signature changes) and the
// song's chord lookups and master-track chord replacement.
#include "Song.h"

#include "BeatTiming.h"
#include "ChordDB.h"
#include "ChordProgression.h"
#include "ChordProgressionRuleDB.h"
#include "TickSnapping.h"
#include "Track.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>

namespace
{
// Applies chord changes to the fragment tree and to the song's master track. The SongFragment
// methods work on a node and its descendants, and several Song methods only choose the start, the
// given node or the root, and delegate. FindChord and FindScale may yield shared fallback objects,
// so code that writes through their result first compares it with the fallback. Replacing chords
// means building a chord fragment, handing it to OverwriteFragmentAt, marking the structure dirty
// and consolidating. Consolidation may change the tree, so fragments are located afresh after it.
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;

// A null text gives an empty string. The cast to unsigned char matters because tolower is
// undefined for negative char values.
std::string Lower(const char* text)
{
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool Contains(const std::string& text, const char* part)
{
    return text.find(part) != std::string::npos;
}

// Replaces every occurrence; false when there was none.
bool ReplaceAll(std::string& text, const std::string& from, const std::string& to)
{
    bool any = false;
    // The search resumes behind the inserted text, so a replacement that contains the searched
    // word is not replaced again. The searched text must not be empty, or the loop would never
    // end.
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    {
        text.replace(at, from.size(), to);
        any = true;
    }
    return any;
}

// An empty result stands for a missing database and for empty text alike, so callers need only
// test the length before trying a more general rule.
PString MatchRule(const char* text)
{
    if (chord_progression_rule_database == nullptr || text == nullptr || *text == 0)
        return PString();
    return chord_progression_rule_database->FindMatchingChordProgressionRule(text);
}

// Saturates at the int limits instead of wrapping, so an overflowing tick stays at the right end
// of the range.
int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// x * numerator / denominator in 64 bits, snapped onto the beat.
int ScaleAndSnap(int64_t x, int64_t numerator, int64_t denominator, int beat)
{
    // Multiplying before dividing keeps the precision: 512 * 768 / 1024 gives 384, while dividing
    // first would give 0. The denominator must not be zero.
    return Snap(ClampToInt(x * numerator / denominator), beat);
}
} // namespace

// ---- Chord operations of the tree ----

void SongFragment::SetChordMagnet(int mode, SongFragment* from)
{
    // Without a start node the walk covers this node and forgets the chord of an earlier walk.
    // With one, the remembered chord is kept, so the chain continues from where the last call
    // ended. The memory belongs to this node, not to the start node.
    SongFragment* start = from != nullptr ? from : this;
    if (previousMagnetChord == nullptr)
        previousMagnetChord = std::make_unique<BasicChord>();
    if (from == nullptr)
        previousMagnetChord->Reset();
    start->MagnetWalk(mode, previousMagnetChord.get(), 0);
    // Only the start node records the mode; the walk itself does not store it in the descendants.
    start->chordMagnetMode = mode;
}

// Walks depth first in child order and passes one previous chord through the whole walk, so each
// valid chord is fitted to the one before it.
void SongFragment::MagnetWalk(int mode, BasicChord* previous, int depth)
{
    if (level == kLevelChord && chord.IsValid())
    {
        Scale* s = FindScale(kUsage);
        if (mode != 0)
        {
            // No rendered notes means there is no predecessor to be drawn to. The chord then opens
            // the chain unchanged, and only the copy is rendered as the reference for the next
            // one.
            if (previous->renderedCount == 0)
            {
                *previous = chord;
                previous->RenderNotes(s);
            }
            else
            {
                // The chord must be rendered after the magnet is set and before it is copied,
                // because the next chord is fitted to the notes in that copy.
                chord.ActivateMagnet(true, previous, s);
                chord.RenderNotes(s);
                *previous = chord;
            }
        }
        else
        {
            if (previous->renderedCount > 0)
                chord.ActivateMagnet(false, nullptr, nullptr);
            *previous = chord;
        }
    }
    // Mode 3 starts a new chain at each line and mode 2 at each part; other modes run across these
    // borders. The reset comes before the descent, so the first chord below is already free of its
    // predecessor.
    if ((mode == 3 && level == kLevelLine) || (mode == 2 && level == kLevelPart))
        previous->Reset();
    // Bounds the recursion, with the depth counted from the start node rather than from the root.
    if (depth + 1 >= kMaxDepth)
        return;
    for (int i = 0; i < CountChildren(); ++i)
        children->ItemAtFast(i)->MagnetWalk(mode, previous, depth + 1);
}

// Updates the whole subtree whatever reportFor is; that argument only selects whose change makes
// the result true, with null meaning any node.
bool SongFragment::UpdateAutomaticChordRules(SongFragment* reportFor)
{
    return UpdateRulesAt(reportFor, 0);
}

bool SongFragment::UpdateRulesAt(SongFragment* reportFor, int depth)
{
    bool changed = false;
    // Rules that are not fixed follow the scale in force. Fixed ones are never rewritten, only
    // checked for existence in the branch further down.
    if (chordRules.Length() > 0 && !chordRulesFixed)
    {
        const std::string scaleName = Lower(FindScale(kUsage)->name.String());
        std::string rules = chordRules.String();
        PString found;
        bool known = true;
        // Turns the rule name to the other mode, trying the three spellings in turn and stopping
        // at the first that occurs. In a major scale "Pop Minor" becomes "Pop Major", while
        // "Blues" names neither mode and is cleared, so that the plain "major" lookup decides.
        auto rewrite = [&rules](const char* to, const char* from, const char* toLower,
                                const char* fromLower, const char* toUpper, const char* fromUpper)
        {
            if (Contains(Lower(rules.c_str()), toLower))
                return;
            if (!ReplaceAll(rules, from, to) && !ReplaceAll(rules, fromLower, toLower) &&
                !ReplaceAll(rules, fromUpper, toUpper))
                rules.clear();
        };
        // Matching is by substring and the first hit wins, so a scale called "harmonic minor" is
        // handled as minor.
        if (Contains(scaleName, "major"))
        {
            rewrite("Major", "Minor", "major", "minor", "MAJOR", "MINOR");
            found = MatchRule(rules.c_str());
            if (found.Length() == 0)
                found = MatchRule("major");
        }
        else if (Contains(scaleName, "minor"))
        {
            rewrite("Minor", "Major", "minor", "major", "MINOR", "MAJOR");
            found = MatchRule(rules.c_str());
            if (found.Length() == 0)
                found = MatchRule("minor");
        }
        else if (Contains(scaleName, "ionian"))
        {
            found = MatchRule("ionian");
            if (found.Length() == 0)
                found = MatchRule("major");
        }
        else if (Contains(scaleName, "aeolian"))
        {
            found = MatchRule("aeolian");
            if (found.Length() == 0)
                found = MatchRule("minor");
        }
        else
        {
            known = false;
            // The order matters: "mixolydian" contains "lydian", so the longer name has to be
            // tested first.
            for (const char* mode :
                 {"mixolydian", "lydian", "dorian", "phrygian", "locrian", "chromatic"})
            {
                if (Contains(scaleName, mode))
                {
                    known = true;
                    found = MatchRule(mode);
                    break;
                }
            }
        }
        // A scale name that matches none of the words leaves the rules as they are.
        if (known)
        {
            if (found.Length() > 0)
            {
                chordRules = found;
                // Reports that a rule was adopted, even when its text equals the old one.
                changed = reportFor == nullptr || reportFor == this;
            }
            else
            {
                // With no match in the database the rewritten text is kept, possibly empty, and
                // this is not reported as a change.
                chordRules = rules.c_str();
            }
        }
    }
    else if (chordRules.Length() > 0)
    {
        // A missing database counts as a missing rule, so fixed rules are cleared in that case
        // too.
        const bool exists = chord_progression_rule_database != nullptr &&
                            chord_progression_rule_database->FindChordProgressionRule(
                                chordRules.String()) != nullptr;
        if (!exists)
        {
            chordRules = "";
            changed = reportFor == nullptr || reportFor == this;
        }
    }
    if (depth + 1 < kMaxDepth)
    {
        // The recursive call stands left of the "or", so every child is updated even after a
        // change has been found.
        for (int i = 0; i < CountChildren(); ++i)
            changed = children->ItemAtFast(i)->UpdateRulesAt(reportFor, depth + 1) || changed;
    }
    return changed;
}

// Rebuilds each named chord from the degrees it has, moving each to a nearby interval that lies in
// the target scale and dropping those that find none.
void SongFragment::ReharmonizeChordsToScale(Scale* target)
{
    ForEach(
        [target](SongFragment* node)
        {
            if (target == nullptr || node->chord.name.Length() == 0 || chord_database == nullptr)
                return;
            BasicChord& chord = node->chord;
            // Intervals in semitones above the root. These are the starting values for the degrees
            // that can be altered; their addresses are passed below so that the chord's own
            // interval can take their place.
            int fifth = 7, seventh = 10, ninth = 14, eleventh = 17, thirteenth = 21;
            const bool has2 = chord.HasExtensionNote(2);
            const bool has3 = chord.HasExtensionNote(3);
            const bool has4 = chord.HasExtensionNote(4);
            const bool has5 = chord.HasExtensionNote(5, &fifth);
            const bool has6 = chord.HasExtensionNote(6);
            const bool has7 = chord.HasExtensionNote(7, &seventh);
            const bool has9 = chord.HasExtensionNote(9, &ninth);
            const bool has11 = chord.HasExtensionNote(11, &eleventh);
            const bool has13 = chord.HasExtensionNote(13, &thirteenth);

            const int r = chord.GetBaseNoteAbsolute(target);
            auto fits = [target, r](int k)
            { return target->IncludesNote(static_cast<short>(r + k)); };
            // Entry 0 is the root. Each of the nine degrees below adds at most one interval, so no
            // more than ten of the sixteen entries are used.
            short intervals[16] = {0};
            int count = 1;
            auto add = [&intervals, &count](int k) { intervals[count++] = static_cast<short>(k); };
            // Takes the first option that fits, so the order of the list is the order of
            // preference. If none fits, the degree is left out.
            auto addFirst = [&fits, &add](std::initializer_list<int> options)
            {
                for (int k : options)
                {
                    if (fits(k))
                    {
                        add(k);
                        return;
                    }
                }
            };
            if (has2)
            {
                // A second that does not fit may become a minor third, but only in a chord without
                // a third, which would otherwise get two.
                if (fits(2))
                    add(2);
                else if (!has3 && fits(3))
                    add(3);
            }
            // In C major a chord on C gets 4, since 3 would be E flat, while one on D gets 3, the
            // note F. Where both fit, 3 wins.
            if (has3)
                addFirst({3, 4});
            if (has4)
            {
                if (fits(5))
                    add(5);
                else if (!has3 && fits(4))
                    add(4);
            }
            // The chord's own fifth comes first. On B in C major, 7 would be F sharp, so 6, the
            // note F, is taken.
            if (has5)
                addFirst({fifth, 6, 7, 8});
            if (has6 && fits(9))
                add(9);
            if (has7)
                addFirst({seventh, 10, 11});
            if (has9)
                addFirst({ninth, 13, 14, 15});
            if (has11)
                addFirst({eleventh, 16, 17, 18});
            if (has13)
                addFirst({thirteenth, 19, 20, 21});

            BasicChord result;
            chord_database->FindChord(intervals, count, &result, true, false);
            // The lookup received intervals only, so root and bass with their alterations are
            // carried over from the old chord.
            result.root = chord.root;
            result.rootAlteration = chord.rootAlteration;
            result.bass = chord.bass;
            result.bassAlteration = chord.bassAlteration;
            result.MakeRelative();
            // Compares objects, not contents: only nodes whose scale in force is the target object
            // itself are written, and an equal copy does not count.
            if (node->FindScale(kUsage) == target)
                chord.SetTo(&result, false);
        });
}

void SongFragment::TransposeChords(int semitones, bool scalesToo)
{
    ForEach(
        [semitones, scalesToo](SongFragment* node)
        {
            if (node->chord.name.Length() > 0)
            {
                node->chord.TransposeBaseNote(semitones);
                node->chord.TransposeBassNote(semitones);
            }
            if (scalesToo && node->scale.name.Length() > 0)
            {
                // Reducing first and adding 120 keeps the sum positive for downward steps: base 0
                // and -13 semitones give 0 - 1 + 120 = 119, which is 11.
                const int base = (node->scale.baseNote + semitones % 12 + 120) % 12;
                node->scale.baseNote = static_cast<short>(base);
                // The mapping depends on the base note, so it is prepared again after the change.
                node->scale.PrepareMapping();
            }
        });
}

void SongFragment::ConvertChordsToAbsolute()
{
    ForEach(
        [](SongFragment* node)
        {
            if (node->chord.name.Length() > 0)
                node->chord.ConvertFromScaleRelativeMode(node->FindScale(kUsage), false);
        });
}

// Adds to the caller's counter without resetting it, so it should start at zero. Without a counter
// the result is 0 even if chords failed to convert.
int SongFragment::ConvertChordsToRelative(int, int* counter)
{
    ForEach(
        [counter](SongFragment* node)
        {
            if (node->chord.name.Length() == 0)
                return;
            Scale* s = node->FindScale(kUsage);
            // The shared fallback is prepared once and never written.
            if (s != FallbackScale())
                s->PrepareMapping();
            // The conversion stands left of the "and", so it runs whether or not failures are
            // counted.
            if (!node->chord.ConvertToScaleRelativeMode(s, false) && counter != nullptr)
                ++*counter;
        });
    return counter != nullptr && *counter > 0 ? -1 : 0;
}

// Rescales the chords of each line by the ratio of the bar lengths. With keepLength set, the
// line's old length is then restored by stretching or cutting at its end.
void SongFragment::RearrangeChordsAfterSignatureChange(Signature oldSignature,
                                                       Signature newSignature, int keepLength)
{
    const int64_t barOld = BeatTiming::BarLengthOf(oldSignature);
    const int64_t barNew = BeatTiming::BarLengthOf(newSignature);
    const int beatNew = BeatTiming::BeatLengthOf(newSignature);
    TList<SongFragment*> lines;
    CollectFragments(lines, kLevelLine, kLevelLine);
    for (SongFragment* line : lines)
    {
        if (line->CountChildren() == 0)
            continue;
        const int64_t oldLength = line->length;
        const int newLength = ScaleAndSnap(oldLength, barNew, barOld, beatNew);
        // Only positions are scaled and snapped. Lengths are then taken from the distance to the
        // next chord, so rounding can't open gaps or overlaps.
        for (int i = 0; i < line->CountChildren(); ++i)
        {
            SongFragment* c = line->ChildAt(i);
            c->position = ScaleAndSnap(c->position, barNew, barOld, beatNew);
        }
        const int64_t start = line->ChildAt(0)->position;
        for (int i = 0; i < line->CountChildren(); ++i)
        {
            SongFragment* c = line->ChildAt(i);
            // The last child relies on ChildAt giving null past the end; it then runs to the
            // scaled end of the line.
            SongFragment* next = line->ChildAt(i + 1);
            const int64_t end = next != nullptr ? next->position : start + newLength;
            c->length = ClampToInt(end - c->position);
        }
        for (int i = 0; i < line->CountChildren();)
        {
            SongFragment* c = line->ChildAt(i);
            // Two chords snapped onto the same beat leave the earlier with length 0. The index
            // stays put after a removal, because the next child moves into that place.
            if (c->length <= 0)
                line->RemoveChildFragment(c);
            else
                ++i;
        }
        if (keepLength == 0 || line->CountChildren() == 0)
            continue;
        // The old length is measured from the new start, since the line's first chord may have
        // moved.
        const int64_t lineEnd = start + oldLength;
        if (barNew < barOld)
        {
            // Shorter bars leave room at the end, which the last chord fills. With bars going from
            // 1024 to 768, a line of 2048 from tick 0 with chords at 0 and 1024 gets them at 0 and
            // 768, and the last one grows from 768 to 1280.
            SongFragment* last = line->ChildAt(line->CountChildren() - 1);
            last->length = ClampToInt(lineEnd - last->position);
        }
        else
        {
            // Longer or equal bars: chords starting at or after the line's end go, and one
            // crossing it is cut. From 768 to 1024, a line of 1536 with chords at 0 and 768 gets
            // them at 0 and 1024, the second cut to 512.
            for (int i = 0; i < line->CountChildren();)
            {
                SongFragment* c = line->ChildAt(i);
                if (c->position >= lineEnd)
                {
                    line->RemoveChildFragment(c);
                    continue;
                }
                if (static_cast<int64_t>(c->position) + c->length > lineEnd)
                    c->length = ClampToInt(lineEnd - c->position);
                ++i;
            }
        }
    }
}

// ---- Song chord operations ----

BasicChord* Song::ChordAt(int tick)
{
    Consolidate();
    SongFragment* fragment = LocateFragmentByTime(ClampIntoSong(tick), -1);
    // May return the shared fallback chord, so callers must not write through the result without
    // checking for it.
    return fragment != nullptr ? fragment->FindChord(kUsage) : nullptr;
}

void Song::GetAllChords(ChordProgression& progression)
{
    progression.Clear();
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        if (chord == SongFragment::FallbackChord())
            continue;
        // The chord found need not be the fragment's own, so place and length are set on a copy
        // and the original stays untouched. The copy lives for one pass only.
        BasicChord copy(*chord);
        copy.position = fragment->position;
        copy.length = fragment->length;
        progression.AddChord(&copy, -1);
    }
}

void Song::FindNewFingeringForAllChords()
{
    TList<BasicChord*> chords;
    GetAllChordPointers(chords);
    for (BasicChord* chord : chords)
        if (chord != nullptr)
            chord->GetGuitarChordFingering(true);
}

void Song::RenderAllChords()
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        // The shared fallback chord is never written.
        if (chord != SongFragment::FallbackChord())
            chord->RenderNotes(fragment->FindScale(kUsage));
    }
}

namespace
{
SongFragment* NewChordFragment(Song* song, const BasicChord* chord, int length)
{
    // Gives null when memory runs out. The caller owns the fragment until OverwriteFragmentAt
    // accepts it.
    SongFragment* fragment = new (std::nothrow) SongFragment();
    if (fragment == nullptr)
        return nullptr;
    fragment->level = SongFragment::kLevelChord;
    fragment->song = song;
    fragment->tempo = -1.0f;
    fragment->signature = Signature(0, 0);
    fragment->scale.name = "";
    fragment->chord = *chord;
    fragment->length = length;
    return fragment;
}
} // namespace

void Song::ReplaceMasterTrackChords(TList<BasicChord*>* chords)
{
    // Phrases are made relative before the chords change and turned back only after the final
    // consolidation, so that they are resolved against the new harmony.
    ConvertPhrasesToRelativePositions();
    if (chords != nullptr)
    {
        for (BasicChord* chord : *chords)
        {
            if (chord == nullptr)
                continue;
            SongFragment* fragment = NewChordFragment(this, chord, chord->length);
            // A refused fragment still belongs to this method and has to be deleted. Positions use
            // a grid of 256 here, coarser than the 32 of the overload with a start tick.
            if (fragment != nullptr &&
                !OverwriteFragmentAt(SnapFloor(chord->position, 256), fragment))
                delete fragment;
        }
    }
    MakeStructureDirty();
    Consolidate();
    for (int i = 0; i < tracks.CountItems(); ++i)
        tracks.ItemAt(i)->ConvertPhrasesToAbsolutePositions();
}

// Lays the chords end to end from the start tick, ignoring their own positions, and returns the
// tick after the last one placed, or 0 if it could not begin.
int Song::ReplaceMasterTrackChords(int start, TList<BasicChord*>& chords, float tempo, Scale* scale)
{
    if (chords.CountItems() == 0 || m_root == nullptr)
        return 0;
    start = std::max(start, 0);
    if (start >= m_root->length)
        return 0;
    Consolidate();
    SongFragment* first = LocateFragmentByTime(start, -1);
    if (first == nullptr)
        return 0;
    // Splits the fragment at the start tick, so that the part before it keeps its old chord.
    if (start != first->position)
        first->DivideAt(start - first->position);
    m_root->DeselectAll();

    int64_t p = start;
    for (BasicChord* chord : chords)
    {
        if (chord == nullptr)
            continue;
        // The previous pass has altered the tree, so it is brought up to date before the next
        // place is looked up.
        Consolidate();
        SongFragment* at = LocateFragmentByTime(ClampToInt(p), -1);
        // Past the song's end nothing is found, and the remaining chords are dropped.
        if (at == nullptr || at->parent == nullptr)
            break;
        // A chord without a positive length gets 1024 ticks, four quarter notes.
        SongFragment* fragment =
            NewChordFragment(this, chord, chord->length > 0 ? chord->length : 1024);
        if (fragment == nullptr)
            break;
        fragment->SetName(at->parent->GetUniqueName().String());
        // Read from the old fragment before it is overwritten. The chord is converted with this
        // scale, even when the caller passes another one for the new fragment.
        Scale* inForce = at->FindScale(kUsage);
        if (m_root->chordNamingOption != 0)
        {
            if (!fragment->chord.degreeForm)
                fragment->chord.ConvertToScaleRelativeMode(inForce, false);
        }
        else if (fragment->chord.degreeForm)
        {
            fragment->chord.ConvertFromScaleRelativeMode(inForce, false);
        }
        if (scale != nullptr)
            fragment->scale = *scale;
        fragment->tempo = tempo;
        // Saved beforehand, because the fragment is no longer this method's own once the overwrite
        // succeeds.
        const int length = fragment->length;
        if (!OverwriteFragmentAt(SnapFloor(ClampToInt(p), 32), fragment))
        {
            delete fragment;
            break;
        }
        // Starting at 1024, chords of length 512 and 0 go to 1024 and 1536, and the result is
        // 2560.
        p += length;
    }
    MakeStructureDirty();
    Consolidate();
    return ClampToInt(p);
}

int Song::ReplaceMasterTrackChords(int start, ChordProgression* progression, float tempo,
                                   Scale* scale)
{
    if (progression == nullptr)
        return 0;
    TList<BasicChord*> chords;
    // The list only borrows the chords, which must stay in the progression until the call returns.
    for (int i = 0; i < progression->CountChords(); ++i)
        chords.AddItem(progression->ChordAt(i));
    return ReplaceMasterTrackChords(start, chords, tempo, scale);
}

int Song::ConvertChordsToAbsolute(SongFragment* from, PString&)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->ConvertChordsToAbsolute();
    // This direction reports no failures: the result is 0 in every case and the message is left
    // untouched.
    return 0;
}

int Song::ConvertChordsToRelative(SongFragment* from, PString& message, int value)
{
    // Cleared first, so an empty message goes with the result 0 and a filled one with -1.
    message = "";
    SongFragment* node = from != nullptr ? from : m_root;
    int counter = 0;
    if (node != nullptr)
        node->ConvertChordsToRelative(value, &counter);
    if (counter <= 0)
        return 0;
    char text[64];
    std::snprintf(text, sizeof(text), "%d chord%s did not fit the scale.", counter,
                  counter == 1 ? "" : "s");
    message = text;
    return -1;
}

void Song::ReharmonizeChordsToScale(SongFragment* from, Scale* scale)
{
    // A null start means the whole song, while a null scale changes nothing, since the tree method
    // then skips each node.
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->ReharmonizeChordsToScale(scale);
}

void Song::TransposeChords(SongFragment* from, int semitones, bool scalesToo)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->TransposeChords(semitones, scalesToo);
}
