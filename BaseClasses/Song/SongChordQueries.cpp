// The song's harmony seen along time: neighbouring fragments, the scales and
// chords before and after a place, chord lists of ranges and selections, the
// building of simple structures from chord lists and the exchange of a
// song's structure and phrases with another song.
#include "Song.h"

#include "ChordProgression.h"
#include "PhraseInstance.h"
#include "Track.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <vector>

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
constexpr int kQuarterNote = 256;

int ClampToInt(int64_t value)
{
    return static_cast<int>(std::clamp<int64_t>(value, INT_MIN, INT_MAX));
}

// The shared fallbacks stand for "nothing set": they are never written and
// never reported as a song's chord or scale.
BasicChord* ChordInForce(SongFragment* fragment)
{
    BasicChord* chord = fragment->FindChord(kUsage);
    return chord != SongFragment::FallbackChord() ? chord : nullptr;
}

Scale* ScaleInForce(SongFragment* fragment)
{
    Scale* scale = fragment->FindScale(kUsage);
    return scale != SongFragment::FallbackScale() ? scale : nullptr;
}

// A chord fragment as this code builds them: level 3, nothing of its own but
// the chord and the length.
SongFragment* NewChordFragment(Song* song, const BasicChord& chord, int length)
{
    SongFragment* fragment = new (std::nothrow) SongFragment();
    if (fragment == nullptr)
        return nullptr;
    fragment->level = SongFragment::kLevelChord;
    fragment->song = song;
    fragment->tempo = -1.0f;
    fragment->signature = Signature(0, 0);
    fragment->scale.name = "";
    fragment->chord = chord;
    fragment->length = length;
    return fragment;
}

SongFragment* NewCMajorFragment(Song* song, int length)
{
    BasicChord chord;
    chord.SetToCMajor();
    return NewChordFragment(song, chord, length);
}

void FixUpLengths(Song* song, SongFragment* root, SongFragment* node, int depth)
{
    if (!node->HasChildList())
        return;
    int64_t sum = 0;
    for (int i = 0; i < node->CountChildren(); ++i)
    {
        SongFragment* child = node->ChildAt(i);
        if (child->Name()[0] == 0)
        {
            std::string text;
            if (node == root)
                text = "Part 1";
            else if (node->level == SongFragment::kLevelPart)
                text = "Line 1";
            else
                text = std::string(node->Name()) + "A";
            text.back() = static_cast<char>(text.back() + i);
            child->SetName(text.c_str());
        }
        child->song = song;
        child->level = node->level + 1;
        child->position = ClampToInt(node->position + sum);
        // Levels end at 3: a deeper chain is a corrupted tree.
        if (depth + 1 < SongFragment::kMaxDepth)
            FixUpLengths(song, root, child, depth + 1);
        sum += child->length;
    }
    // Root, parts and lines end on a quarter note.
    const int64_t rest = ((sum % kQuarterNote) + kQuarterNote) % kQuarterNote;
    if (node->level <= SongFragment::kLevelLine && rest != 0 && node->CountChildren() > 0)
    {
        SongFragment* last = node->ChildAt(node->CountChildren() - 1);
        last->length = ClampToInt(static_cast<int64_t>(last->length) + kQuarterNote - rest);
        sum += kQuarterNote - rest;
    }
    node->length = ClampToInt(sum);
}
} // namespace

// ---- Neighbours in time ----

SongFragment* Song::GetNextFragment(SongFragment* fragment, int n)
{
    if (fragment == nullptr || n <= 0)
        return fragment;
    // Every located fragment is at least one tick long, so the walk ends at
    // the song's end whatever n is.
    for (int i = 0; i < n && fragment != nullptr; ++i)
    {
        const int64_t end = fragment->EndTick();
        fragment = end <= INT_MAX ? LocateFragmentByTime(static_cast<int>(end), -1) : nullptr;
    }
    return fragment;
}

SongFragment* Song::GetPreviousFragment(SongFragment* fragment, int n)
{
    if (fragment == nullptr || n <= 0)
        return fragment;
    for (int i = 0; i < n && fragment != nullptr; ++i)
    {
        const int64_t before = static_cast<int64_t>(fragment->position) - 1;
        fragment = before >= INT_MIN ? LocateFragmentByTime(static_cast<int>(before), -1) : nullptr;
    }
    return fragment;
}

void Song::GetNextScale(SongFragment* fragment, Scale* out)
{
    if (out == nullptr)
        return;
    if (fragment != nullptr)
    {
        // By object: an "Auto" scale is one per-thread object, so two of them
        // never differ.
        const Scale* own = ScaleInForce(fragment);
        for (SongFragment* at = fragment; at != nullptr;)
        {
            const int64_t end = at->EndTick();
            at = end <= INT_MAX ? LocateFragmentByTime(static_cast<int>(end), -1) : nullptr;
            if (at == nullptr)
                break;
            Scale* scale = ScaleInForce(at);
            if (scale != nullptr && scale != own)
            {
                *out = *scale;
                return;
            }
        }
    }
    out->name = "";
}

void Song::GetPreviousScale(SongFragment* fragment, Scale* out)
{
    if (out == nullptr)
        return;
    if (fragment != nullptr)
    {
        const Scale* own = ScaleInForce(fragment);
        for (SongFragment* at = fragment; at->position > 0;)
        {
            at = LocateFragmentByTime(at->position - 1, -1);
            if (at == nullptr)
                break;
            Scale* scale = ScaleInForce(at);
            if (scale != nullptr && scale != own)
            {
                *out = *scale;
                return;
            }
        }
    }
    out->name = "";
}

void Song::GetLast3Chords(SongFragment* fragment, BasicChord* first, BasicChord* second,
                          BasicChord* last)
{
    for (BasicChord* chord : {first, second, last})
    {
        if (chord != nullptr)
        {
            chord->Reset();
            chord->name = "";
            chord->noteCount = 0;
        }
    }
    if (fragment == nullptr || fragment->position <= 0)
        return;
    // Fragments are counted, not distinct chords: the nearest goes to last.
    BasicChord* const targets[3] = {last, second, first};
    SongFragment* at = fragment;
    for (BasicChord* target : targets)
    {
        at = LocateFragmentByTime(at->position - 1, -1);
        if (at == nullptr)
            return;
        BasicChord* chord = ChordInForce(at);
        if (chord == nullptr)
            return;
        if (target != nullptr)
            *target = *chord;
        if (at->position <= 0)
            return;
    }
}

// ---- Chord lists ----

void Song::GetAllSelectedChords(ChordProgression& progression, bool packed)
{
    progression.Clear();
    Consolidate();
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    int64_t packedPosition = 0;
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->selected ? ChordInForce(fragment) : nullptr;
        if (chord == nullptr)
            continue;
        BasicChord copy(*chord);
        copy.length = fragment->length;
        if (packed)
        {
            copy.position = ClampToInt(packedPosition);
            packedPosition += fragment->length;
        }
        else
        {
            copy.position = fragment->position;
        }
        progression.AddChord(&copy, -1);
    }
}

void Song::GetProgression(int start, int end, ChordProgression& progression, bool relative)
{
    // The cache is only marked stale by consolidation, so consolidate first:
    // a pending structure change must not be read from old pointers.
    Consolidate();
    if (chordListStale)
        RebuildChordList();
    progression.Clear();
    for (BasicChord* chord : chordList)
    {
        const int64_t from = chord->position;
        const int64_t to = from + chord->length;
        if (start == end)
        {
            if (from <= start && start < to)
                progression.AddChordAt(chord, start, 0);
            continue;
        }
        // Chords that only touch the range, or a range given backwards, add
        // nothing.
        const int64_t clippedFrom = std::max<int64_t>(from, start);
        const int64_t clippedTo = std::min<int64_t>(to, end);
        if (clippedTo > clippedFrom)
            progression.AddChordAt(chord, static_cast<int>(clippedFrom),
                                   ClampToInt(clippedTo - clippedFrom));
    }
    if (relative && progression.CountChords() > 0)
        progression.OffsetChords(-progression.ChordAt(0)->position);
}

// ---- Tree passes ----

void Song::GenerateVirtualFragments(SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->CloneVirtualChildren(node, m_root);
}

void Song::FixUpFragmentLengths(SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        FixUpLengths(this, m_root, node, 0);
}

// ---- Building structure ----

SongFragment* Song::SetupStructureLine(int length, Scale* scale)
{
    // A line of no length would be removed by the next consolidation and the
    // caller handed a destroyed node.
    if (m_root == nullptr || length < 1)
        return nullptr;
    SongFragment* part = new (std::nothrow) SongFragment();
    SongFragment* line = new (std::nothrow) SongFragment();
    SongFragment* chord = NewCMajorFragment(this, length);
    if (part == nullptr || line == nullptr || chord == nullptr)
    {
        delete part;
        delete line;
        delete chord;
        return nullptr;
    }
    m_root->AddChild(part);
    part->AddChild(line);
    m_root->tempo = 120.0f;
    m_root->signature = Signature(4, 4);
    if (scale != nullptr)
        m_root->scale = *scale;
    else
        m_root->scale.SetToCMajor();
    m_root->scale.GetBaseChord(&m_root->chord);
    line->AddChild(chord);
    MakeStructureDirty();
    Consolidate();
    return line;
}

void Song::SetExistingLineLength(SongFragment* line, int length)
{
    // Without a length the consolidation would remove the caller's line.
    if (line == nullptr || line->level != SongFragment::kLevelLine || length < 1)
        return;
    SongFragment* chord = NewCMajorFragment(this, length);
    if (chord == nullptr)
        return;
    while (line->CountChildren() > 0)
    {
        SongFragment* child = line->ChildAt(0);
        line->DetachChild(child);
        DestroyFragment(child);
    }
    line->AddChild(chord);
    MakeStructureDirty();
    Consolidate();
}

void Song::AddChordsToFragment(SongFragment* fragment, TList<BasicChord*>* chords, int maxLength)
{
    if (fragment == nullptr || chords == nullptr)
        return;
    int64_t sum = 0;
    for (BasicChord* chord : *chords)
    {
        if (maxLength > 0 && sum >= maxLength)
            break;
        if (chord == nullptr)
            continue;
        int64_t length = chord->length;
        if (maxLength > 0 && sum + length > maxLength)
            length = maxLength - sum;
        SongFragment* child = NewChordFragment(this, *chord, static_cast<int>(length));
        if (child == nullptr)
            return;
        fragment->AddChild(child);
        sum += length;
    }
}

// ---- Replacing chords ----

int Song::ReplaceMasterTrackChordsKeepHarmonicRhythm(int start, TList<BasicChord*>& chords)
{
    if (chords.CountItems() == 0 || m_root == nullptr)
        return 0;
    start = std::max(start, 0);
    if (start >= m_root->length)
        return 0;
    Consolidate();
    SongFragment* fragment = LocateFragmentByTime(start, -1);
    if (fragment == nullptr)
        return 0;
    m_root->DeselectAll();
    int64_t end = 0;
    for (BasicChord* chord : chords)
    {
        if (fragment == nullptr)
            break;
        if (chord != nullptr)
        {
            fragment->chord = *chord;
            fragment->chord.position = fragment->position;
            fragment->chord.length = fragment->length;
        }
        end = fragment->EndTick();
        Consolidate();
        fragment = end <= INT_MAX ? LocateFragmentByTime(static_cast<int>(end), -1) : nullptr;
    }
    return ClampToInt(end);
}

int Song::ConvertChordsToAbsolute(PString& message)
{
    return ConvertChordsToAbsolute(nullptr, message);
}

int Song::ConvertChordsToRelative(PString& message, int value)
{
    return ConvertChordsToRelative(nullptr, message, value);
}

void Song::ReharmonizeChordsToScale(Scale* scale)
{
    ReharmonizeChordsToScale(nullptr, scale);
}

// ---- Song exchange ----

void Song::CopyFragmentsAndPhrasesFrom(Song* other)
{
    if (other == nullptr || other == this)
        return;
    std::swap(m_root, other->m_root);
    // Each tree now belongs to the other song: its nodes name that song, and
    // everything derived from the old tree is out of date on both sides.
    for (Song* song : {this, other})
    {
        if (song->m_root != nullptr)
            song->m_root->ForEach([song](SongFragment* node) { node->song = song; });
        song->m_currentFragment = nullptr;
        song->chordList.MakeEmpty();
        song->chordListStale = true;
        song->scaleListStale = true;
        song->tempoDirty = true;
    }

    const int count = CountTracks();
    if (count == 0 || count != other->CountTracks())
        return;
    for (int i = 0; i < count; ++i)
    {
        Track* mine = TrackAt(i);
        Track* theirs = other->TrackAt(i);
        if (mine == nullptr || theirs == nullptr || mine == theirs)
            continue;
        mine->RemoveAllPhrases(0, 0x7FFFFF, true);
        // Each instance leaves the other track before this one takes it, so
        // that it has one owner at every moment (taking it may run a
        // consistency check that deletes phrases).
        std::vector<PhraseInstance*> refused;
        bool moved = false;
        while (theirs->phrases.CountItems() > 0)
        {
            PhraseInstance* instance = theirs->phrases.DetachItem(0);
            if (instance == nullptr)
                continue;
            if (mine->AddPhrase(instance, instance->Position()))
                moved = true;
            else
                refused.push_back(instance);
        }
        // What this track refused stays with the other one.
        for (PhraseInstance* instance : refused)
        {
            instance->track = theirs;
            theirs->phrases.AddItem(instance);
            if (!theirs->phrases.HasItem(instance))
                delete instance; // no room left: nothing else owns it
        }
        if (moved)
            theirs->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
    }
}

// ---- Diagnostics ----

PString Song::DumpChordsAndScales()
{
    Consolidate();
    if (chordListStale)
        RebuildChordList();
    if (scaleListStale)
        RebuildScaleList();
    std::string text = "\nChords:\n";
    char head[64];
    for (BasicChord* chord : chordList)
    {
        std::snprintf(head, sizeof(head), "{pos=0x%X len=0x%X ",
                      static_cast<unsigned>(chord->position), static_cast<unsigned>(chord->length));
        text += head;
        text += chord->GetShortName(15, nullptr, false, false).String();
        text += "} ";
    }
    text += "\nScales:\n";
    for (Scale* scale : scaleList)
    {
        std::snprintf(head, sizeof(head), "{pos=0x%X len=0x%X ",
                      static_cast<unsigned>(scale->position), static_cast<unsigned>(scale->length));
        text += head;
        text += scale->GetName().String();
        text += "} ";
    }
    text += "\n";
    return PString(text.c_str());
}
