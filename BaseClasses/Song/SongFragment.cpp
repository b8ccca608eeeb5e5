/*
 * Keeps a song's structure as a tree of root, parts, lines and chords in which a node owns its
 * children. A setting left unset on a node is looked up along its parents, ending in a host value
 * or a fixed fallback. Attaching a child gives it its parent, level, song and colour, and names
 * are chosen from its siblings. The record code writes and reads the tree recursively; after
 * reading, UpdateAfterUnflatten must run to set levels and song and render the chords. Walks stop
 * at kMaxDepth, so a damaged tree cannot hold them forever.
 */
#include "SongFragment.h"

#include "ChildNames.h"
#include "InstrumentDB.h"
#include "PBuffer.h"
#include "PColorSpace.h"
#include "Song.h"
#include "TempoMap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

// Read by FindTempo; 0 or less means that the host reports no tempo.
std::atomic<float> global_vst_tempo{0.0f};
// Only the low byte is used, as the numerator; a word of 0 or less means that the host reports
// none.
std::atomic<int32_t> global_vst_signature{0};
std::atomic<uint8_t> global_vst_signature_denominator{4};
std::atomic<bool> global_use_host_tempo{true};
// While this is false, Name() overwrites a listed line's name with its place in the part.
bool lines_can_be_renamed = false;

namespace
{
bool IsSignatureDenominator(uint8_t denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

// Numerators 1 to 16 count as set. 0/0 is neither set nor a host marker, so the lookup moves on to
// the parent.
bool IsSetSignature(Signature signature)
{
    return signature.numerator >= 1 && signature.numerator <= 16 &&
           IsSignatureDenominator(signature.denominator);
}

bool IsHostSignature(Signature signature)
{
    return signature.numerator == 0 &&
           signature.denominator == SongFragment::kSignatureFollowHostDenominator;
}
} // namespace

// Built once, thread-safely, on first use.
Scale* SongFragment::FallbackScale()
{
    // One object shared by all callers, who get a pointer they could write through; a change would
    // show up in every later fallback.
    static Scale tmpscl("Major", 0, nullptr);
    return &tmpscl;
}

// Shared in the same way as the fallback scale, so callers should only read it.
BasicChord* SongFragment::FallbackChord()
{
    static BasicChord tmpchd("tmp", 0, nullptr, 0, -1, 0);
    return &tmpchd;
}

SongFragment::SongFragment() = default;

// Takes the settings but not the children. The copy also names the source's parent, although that
// parent does not list it until it is attached.
SongFragment::SongFragment(const SongFragment& other)
{
    CopyFieldsFrom(other);
}

// This node keeps its own children; only the fields are replaced.
SongFragment& SongFragment::operator=(const SongFragment& other)
{
    if (this != &other)
        CopyFieldsFrom(other);
    return *this;
}

// Deletes the whole subtree but does not unlist the node from its parent. Detach it first, as
// RemoveChildFragment does, or the parent keeps a dangling pointer.
SongFragment::~SongFragment()
{
    RemoveChildFragments();
    delete children;
}

// Serves both copy constructor and assignment, so a new field has to be added here to survive
// CopyTree and a split.
void SongFragment::CopyFieldsFrom(const SongFragment& other)
{
    name = other.name;
    parent = other.parent;
    level = other.level;
    song = other.song;
    selected = other.selected;
    splitMarker = other.splitMarker;
    scale = other.scale;
    tempo = other.tempo;
    signature = other.signature;
    length = other.length;
    position = other.position;
    colour = other.colour;
    hue = other.hue;
    chord = other.chord;
    chordNamingOption = other.chordNamingOption;
    chordMagnetMode = other.chordMagnetMode;
    // Owned through a unique pointer, so the copy gets a chord of its own.
    previousMagnetChord = other.previousMagnetChord != nullptr
                              ? std::make_unique<BasicChord>(*other.previousMagnetChord)
                              : nullptr;
    scaleChangeSource = other.scaleChangeSource;
    scaleChange = other.scaleChange;
    tempoChangeSource = other.tempoChangeSource;
    tempoChange = other.tempoChange;
    signatureChangeSource = other.signatureChangeSource;
    signatureChange = other.signatureChange;
    chordRules = other.chordRules;
    chordRulesFixed = other.chordRulesFixed;
}

bool SongFragment::CanAdopt(const SongFragment* child) const
{
    // Adopting this node or an ancestor would close a cycle.
    return child != nullptr && child != this && !HasParent(child);
}

void SongFragment::Attach(SongFragment* child, int index)
{
    // Listed once: adding a child again moves it. Another parent's list is
    // not touched, since a copied node may name a parent that is gone.
    DetachChild(child);
    // Made on first use. CollectLowest takes a missing list as the sign of a leaf, so it should
    // not be created without need.
    if (children == nullptr)
        children = new TList<SongFragment*>();
    child->parent = this;
    children->AddItem(child, index);
    // Only the child itself is updated. Nodes below it keep their old level and song until
    // UpdateAfterUnflatten passes over them.
    child->level = level + 1;
    child->song = song;
    // Unforced, so nodes that have a colour keep it. For a new line the walk starts at the part,
    // because a line derives its colour from the part's.
    if (level == kLevelRoot)
        SetFragmentColors(child, false);
    else if (level == kLevelPart)
        SetFragmentColors(this, false);
}

void SongFragment::AddChild(SongFragment* child)
{
    if (CanAdopt(child))
        Attach(child, -1);
}

// If the sibling is not listed here, the child goes to the front.
void SongFragment::AddChildAfter(SongFragment* child, SongFragment* sibling)
{
    if (!CanAdopt(child))
        return;
    const int index = IndexOfChild(sibling);
    Attach(child, index >= 0 ? index + 1 : 0);
}

// If the sibling is not listed here, the child goes to the end, unlike in AddChildAfter.
void SongFragment::AddChildBefore(SongFragment* child, SongFragment* sibling)
{
    if (!CanAdopt(child))
        return;
    const int index = IndexOfChild(sibling);
    Attach(child, index >= 0 ? index : -1);
}

// Deletes the child only if it was in this node's list; any other node is left untouched.
void SongFragment::RemoveChildFragment(SongFragment* child)
{
    if (DetachChild(child))
        delete child;
}

void SongFragment::RemoveChildFragments()
{
    if (children == nullptr)
        return;
    for (SongFragment* child : *children)
        delete child;
    children->MakeEmpty();
}

// Takes the child off the list and leaves it to the caller to delete or attach elsewhere. Its
// parent field still names this node until it is attached again.
bool SongFragment::DetachChild(SongFragment* child)
{
    return child != nullptr && children != nullptr && children->RemoveItem(child);
}

SongFragment* SongFragment::ChildAt(int index) const
{
    return children != nullptr ? children->ItemAt(index) : nullptr;
}

int SongFragment::IndexOfChild(const SongFragment* child) const
{
    return children != nullptr && child != nullptr ? children->IndexOf(child) : -1;
}

const char* SongFragment::Name()
{
    if (!lines_can_be_renamed && level == kLevelLine && parent != nullptr)
    {
        const int index = parent->IndexOfChild(this);
        if (index >= 0)
        {
            char text[32];
            std::snprintf(text, sizeof(text), "Line %d", index + 1);
            if (!(name == text))
                name = text;
        }
    }
    return name.String();
}

void SongFragment::SetName(const char* text)
{
    name = text != nullptr ? text : "";
}

// Returns the nearest valid scale from this node upward. When the fallback is returned, source is
// not written, so the caller should preset it.
Scale* SongFragment::FindScale(MasterTrackUsage, SongFragment** source)
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        if (!node->scale.IsValid())
            continue;
        if (source != nullptr)
            *source = node;
        if (node->scale.name == "Auto")
        {
            // One result per thread, so lookups on other threads keep theirs.
            thread_local Scale returnscl;
            // Prepared on a copy so that the node keeps its "Auto" scale. The chord is looked up
            // from the node that asked, not from the one holding the scale, so two chords under
            // one Auto scale can get different results. The pointer holds good until the next such
            // lookup on the same thread.
            returnscl = node->scale;
            returnscl.PrepareAutoScale(FindChord(kMasterTrackDefault));
            return &returnscl;
        }
        return &node->scale;
    }
    return FallbackScale();
}

// The node's own chord comes first, then that of the nearest ancestor with a valid one. The
// pointer leads into that node, so a change made through it alters the tree.
BasicChord* SongFragment::FindChord(MasterTrackUsage)
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        if (node->chord.IsValid())
            return &node->chord;
    }
    return FallbackChord();
}

// The nearest positive tempo wins. A node marked to follow the host ends the search at once, so a
// tempo set further up does not apply; source is then left unwritten.
float SongFragment::FindTempo(MasterTrackUsage, SongFragment** source)
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        if (node->tempo > 0.0f)
        {
            if (source != nullptr)
                *source = node;
            return node->tempo;
        }
        if (node->tempo == kTempoFollowHost)
        {
            // A host that reports no tempo (0 or less) leaves the default.
            const float host = global_vst_tempo.load();
            return host > 0.0f ? host : 120.0f;
        }
    }
    // Reached when no node on the path says anything. Here a host value counts only above 1.
    const float host = global_vst_tempo.load();
    return host > 1.0f ? host : 120.0f;
}

Signature SongFragment::HostSignature()
{
    const int32_t word = global_vst_signature.load();
    if (word <= 0)
        return Signature(4, 4);
    // The low byte is read as signed: 3 gives numerator 3, while 0 or a byte from 0x80 upward
    // gives 4. A word of 3 with denominator 8 thus yields 3/8.
    const signed char low = static_cast<signed char>(word & 0xFF);
    const uint8_t numerator = low > 0 ? static_cast<uint8_t>(low) : 4;
    const uint8_t denominator = global_vst_signature_denominator.load();
    return Signature(numerator, IsSignatureDenominator(denominator) ? denominator : 4);
}

// Searches like FindTempo: a set signature wins, a host marker ends the search, and source is
// written only when a node supplied the value.
Signature SongFragment::FindSignature(MasterTrackUsage, SongFragment** source)
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        if (IsSetSignature(node->signature))
        {
            if (source != nullptr)
                *source = node;
            return node->signature;
        }
        if (IsHostSignature(node->signature))
            return HostSignature();
    }
    return HostSignature();
}

SongFragment* SongFragment::FindFragment(int tick, SongFragment* from)
{
    return (from != nullptr ? from : this)->FindFragmentAt(tick, 0);
}

// Children are asked before the node itself, so the deepest fragment covering the tick is
// returned. A node at position 100 with length 50 covers 100 to 149, and one of length 0 covers
// nothing.
SongFragment* SongFragment::FindFragmentAt(int tick, int depth)
{
    if (depth >= kMaxDepth)
        return nullptr;
    for (int i = 0; i < CountChildren(); ++i)
    {
        if (SongFragment* hit = children->ItemAtFast(i)->FindFragmentAt(tick, depth + 1))
            return hit;
    }
    // 64-bit end: a stored length near the int limit must not wrap.
    if (position <= tick && tick < static_cast<int64_t>(position) + length)
        return this;
    return nullptr;
}

SongFragment* SongFragment::FindFragment(SongFragment* node, SongFragment* from)
{
    if (node == nullptr)
        return nullptr;
    return (from != nullptr ? from : this)->FindNode(node, 0);
}

// Compares addresses only and does not touch the node sought, so it can tell whether a pointer is
// still in the tree.
SongFragment* SongFragment::FindNode(SongFragment* node, int depth)
{
    if (node == this)
        return this;
    if (depth >= kMaxDepth)
        return nullptr;
    for (int i = 0; i < CountChildren(); ++i)
    {
        if (SongFragment* hit = children->ItemAtFast(i)->FindNode(node, depth + 1))
            return hit;
    }
    return nullptr;
}

// A node without a parent is its own root.
SongFragment* SongFragment::FindRoot()
{
    SongFragment* node = this;
    for (int depth = 0; node->parent != nullptr && depth < kMaxDepth; ++depth)
        node = node->parent;
    return node;
}

// True for an ancestor at any height, not just the direct parent; the node itself does not count.
// CanAdopt relies on this to keep the tree free of cycles.
bool SongFragment::HasParent(const SongFragment* node) const
{
    if (node == nullptr)
        return false;
    const SongFragment* walk = parent;
    for (int depth = 0; walk != nullptr && depth < kMaxDepth; ++depth, walk = walk->parent)
    {
        if (walk == node)
            return true;
    }
    return false;
}

void SongFragment::CollectLowestLevelFragments(TList<SongFragment*>& list, SongFragment* from)
{
    (from != nullptr ? from : this)->CollectLowest(list, 0);
}

// A leaf is a node that has no child list. One whose list exists but has been emptied adds
// nothing.
void SongFragment::CollectLowest(TList<SongFragment*>& list, int depth)
{
    if (children == nullptr)
    {
        list.AddItem(this);
        return;
    }
    if (depth >= kMaxDepth)
        return;
    for (SongFragment* child : *children)
        child->CollectLowest(list, depth + 1);
}

void SongFragment::SetFragmentColors(SongFragment* from, bool force)
{
    ColourNode(from != nullptr ? from : this, force, 0);
}

// Gives parts a hue of their own and derives lines from their part. The walk ends at lines; a
// deeper node is coloured only when the call starts at it, and then from its own parent.
void SongFragment::ColourNode(SongFragment* node, bool force, int depth)
{
    if (depth >= kMaxDepth)
        return;
    if (node->level >= kLevelLine)
    {
        if (!force && node->colour != 0)
            return;
        SongFragment* up = node->parent;
        if (up == nullptr)
            return;
        node->colour = up->colour;
        const int index = up->IndexOfChild(node);
        // Neighbouring lines are told apart by tint: indexes 0 and 2 take the parent's colour, 1
        // and 3 a lightened one. A node its parent does not list is lightened too.
        if (index < 0 || (index & 1) != 0)
            node->colour = OverlayColor(up->colour, 0x50FFFFFF);
        return;
    }
    if (node->level == kLevelPart)
    {
        if (force || node->colour == 0)
        {
            SongFragment* root = node->FindRoot();
            // The root's hue keeps growing with each coloured part and is brought into one turn
            // only here: 370 is used as 10.
            const float h = std::fmod(root->hue, 360.0f);
            const uint32_t rgb =
                ui_hcl_color::HCLToRGB(h, FRAGMENT_HCL_COLOR_CHROMA, FRAGMENT_HCL_COLOR_LUMI, 1.0f);
            node->colour = rgb | 0xFF000000u;
            // Moved on after use, so the next part to be coloured gets a different hue.
            root->hue += FRAGMENT_HCL_DELTA_HUE;
        }
    }
    else if (force)
    {
        // Reset before the parts are visited, so a forced recolouring gives the same sequence each
        // time.
        node->hue = FRAGMENT_HCL_INITIAL_HUE;
    }
    for (int i = 0; i < node->CountChildren(); ++i)
        ColourNode(node->children->ItemAtFast(i), force, depth + 1);
}

// ---- Copies ----

SongFragment* SongFragment::CopyTree(SongFragment* source, SongFragment*, SongFragment*)
{
    return source != nullptr ? CopyNode(source, false, 0) : nullptr;
}

// Like CopyTree from this node, but each copied node is renamed "Cloned".
SongFragment* SongFragment::CloneTree(bool, SongFragment*, SongFragment*, SongFragment*)
{
    return CopyNode(this, true, 0);
}

// Copies the fields, then the children one by one through AddChild, which sets their parent and
// level anew. The top copy is in no list, so it belongs to the caller. A child that cannot be
// allocated is left out.
SongFragment* SongFragment::CopyNode(SongFragment* source, bool cloned, int depth)
{
    SongFragment* copy = new (std::nothrow) SongFragment(*source);
    if (copy == nullptr)
        return nullptr;
    // The copy starts unselected, so it does not join the selection of the original.
    copy->selected = false;
    if (cloned)
        copy->SetName("Cloned");
    if (depth + 1 >= kMaxDepth)
        return copy;
    for (int i = 0; i < source->CountChildren(); ++i)
    {
        SongFragment* child = CopyNode(source->children->ItemAtFast(i), cloned, depth + 1);
        if (child != nullptr)
            copy->AddChild(child);
    }
    return copy;
}

// ---- Splitting and joining ----

bool SongFragment::DivideAt(int offset, SongFragment** second)
{
    // The offset counts from this node's start and must lie strictly inside it, so that neither
    // half is empty.
    if (offset <= 0 || offset >= length || parent == nullptr)
        return false;
    SongFragment* half = new (std::nothrow) SongFragment();
    if (half == nullptr)
        return false;
    half->SetName(parent->GetUniqueName().String());
    half->level = level;
    half->song = song;
    half->chord = chord;
    half->scale = scale;
    half->tempo = tempo;
    half->signature = signature;
    // Position 960 and length 960 divided at 240 leave this node 240 long and put the new one at
    // 1200 with length 720. The new length must be taken before this node's is shortened.
    half->length = length - offset;
    half->position = position + offset;
    length = offset;
    parent->AddChildAfter(half, this);
    // Attaching sets these from the parent; keep this node's own.
    half->level = level;
    half->song = song;
    if (second != nullptr)
        *second = half;
    // Lengths and tree have both changed, so the song is told before it consolidates.
    if (song != nullptr)
    {
        song->MakeStructureDirty();
        song->Consolidate();
    }
    return true;
}

// Returns the child that starts at tick, cutting one in two if needed, or null if no child covers
// it. A child at 0 with length 960 cut at 240 keeps 240, and its copy starts at 240 with length
// 720. Grandchildren stay with the left half, since copying a node leaves its children out.
SongFragment* SongFragment::SplitChildFragmentsAt(int tick)
{
    for (int i = 0; i < CountChildren(); ++i)
    {
        SongFragment* child = children->ItemAtFast(i);
        const int64_t end = static_cast<int64_t>(child->position) + child->length;
        // A child of length 0 would match no half-open range, so it is held to cover its own
        // position.
        const bool holds =
            child->length == 0 ? tick == child->position : child->position <= tick && tick < end;
        if (!holds)
            continue;
        if (tick == child->position)
            return child;
        SongFragment* copy = new (std::nothrow) SongFragment(*child);
        if (copy == nullptr)
            return nullptr;
        child->length = tick - child->position;
        copy->position = tick;
        copy->length = static_cast<int32_t>(end - tick);
        AddChildAfter(copy, child);
        child->splitMarker = true;
        return copy;
    }
    return nullptr;
}

bool SongFragment::SplitLine(int tick)
{
    const int64_t end = static_cast<int64_t>(position) + length;
    if (level != kLevelLine || parent == nullptr || tick > end)
        return false;
    // A cut exactly at the end has nothing to move and counts as done, without adding a line.
    if (tick == end)
        return true;
    SongFragment* line = CopyTree(this);
    if (line == nullptr)
        return false;
    // Only the line's own settings are wanted from the copy; the original fragments are moved into
    // it below.
    line->RemoveChildFragments();
    line->SetName(parent->GetUniqueName().String());
    parent->AddChildAfter(line, this);
    SongFragment* first = SplitChildFragmentsAt(tick);
    if (first == nullptr)
        return false;
    const int from = IndexOfChild(first);
    // The index stays put because each removal shifts the next child into its place. Appending to
    // the new line keeps the order.
    while (from >= 0 && from < CountChildren())
    {
        SongFragment* moved = children->ItemAtFast(from);
        DetachChild(moved);
        line->AddChild(moved);
    }
    return true;
}

// Moves the children of next to the end of this line. Under the same part next must directly
// follow this line; from another part it must be the first line there. In any other case nothing
// changes.
void SongFragment::GlueLines(SongFragment* next)
{
    if (next == nullptr || next == this || parent == nullptr || next->parent == nullptr)
        return;
    if (next->parent == parent)
    {
        const int index = parent->IndexOfChild(this);
        if (index < 0 || parent->IndexOfChild(next) != index + 1)
            return;
    }
    else if (next->parent->IndexOfChild(next) != 0)
    {
        return;
    }
    if (HasParent(next))
        return;
    while (next->CountChildren() > 0)
    {
        SongFragment* child = next->children->ItemAtFast(0);
        next->DetachChild(child);
        AddChild(child);
    }
    // Emptied and unlisted, but not deleted: the caller still holds next and decides what becomes
    // of it.
    next->parent->DetachChild(next);
}

// ---- Names and paths ----

namespace
{

// n when name is exactly prefix followed by the decimal n (1 or more, no
// leading zero), else 0.
int64_t NumberAfter(const char* name, const char* prefix)
{
    const size_t length = std::strlen(prefix);
    if (std::strncmp(name, prefix, length) != 0)
        return 0;
    const char* p = name + length;
    if (*p < '1' || *p > '9')
        return 0;
    int64_t n = 0;
    for (; *p != '\0'; ++p)
    {
        // The bound is tested before multiplying, so a long run of digits cannot overflow n.
        if (*p < '0' || *p > '9' || n > (int64_t(1) << 40))
            return 0;
        n = n * 10 + (*p - '0');
    }
    return n;
}

} // namespace

// One pass over the children, so that naming stays linear in their number
// (an import may add thousands of chord fragments to one line).
PString SongFragment::GetUniqueName()
{
    char text[32];
    const int count = CountChildren();
    auto firstFree = [this, count](const char* prefix)
    {
        // Only numbers up to count + 1 can be the smallest free one.
        std::vector<bool> used(static_cast<size_t>(count) + 2, false);
        // Children named "Part 1" and "Part 3" give a count of 2 and mark 1 and 3, so 2 is
        // returned. The marks have indexes 0 to count + 1; a count of children cannot fill all of
        // 1 to count + 1, so the search below ends.
        for (int i = 0; i < count; ++i)
        {
            const int64_t n = NumberAfter(children->ItemAtFast(i)->Name(), prefix);
            if (n > 0 && n <= count + 1)
                used[static_cast<size_t>(n)] = true;
        }
        int n = 1;
        while (used[static_cast<size_t>(n)])
            ++n;
        return n;
    };
    if (level == kLevelRoot || level == kLevelPart)
    {
        const char* prefix = level == kLevelRoot ? "Part " : "Line ";
        std::snprintf(text, sizeof(text), "%s%d", prefix, firstFree(prefix));
        return PString(text);
    }
    // Chords in a line take the first unused capital letter: with A and C present it is B. Once
    // all 26 are in use, the names go on with A1, A2 and so on.
    if (level == kLevelLine)
    {
        bool letters[26] = {};
        for (int i = 0; i < count; ++i)
        {
            const char* name = children->ItemAtFast(i)->Name();
            if (name[0] >= 'A' && name[0] <= 'Z' && name[1] == '\0')
                letters[name[0] - 'A'] = true;
        }
        for (int letter = 0; letter < 26; ++letter)
        {
            if (!letters[letter])
            {
                text[0] = static_cast<char>('A' + letter);
                text[1] = 0;
                return PString(text);
            }
        }
        std::snprintf(text, sizeof(text), "A%d", firstFree("A"));
        return PString(text);
    }
    // Below line level there is no naming scheme, so the caller gets an empty name.
    return PString();
}

namespace
{
// 'A' + 0..25 for a name of one capital letter, else -1.
int LetterOf(const char* name)
{
    return name[0] >= 'A' && name[0] <= 'Z' && name[1] == '\0' ? name[0] - 'A' : -1;
}
} // namespace

// Tallies the names of a line on first request and returns the kept tally from then on. A known
// line is not read again, so later changes to its children have to go through Take and Release.
ChildNames::Line& ChildNames::Seen(SongFragment* line)
{
    const auto found = m_lines.find(line);
    if (found != m_lines.end())
        return found->second;
    Line& seen = m_lines[line];
    for (int i = 0; i < line->CountChildren(); ++i)
    {
        const char* name = line->ChildAt(i)->Name();
        const int letter = LetterOf(name);
        if (letter >= 0)
            ++seen.letters[letter];
        else if (const int64_t n = NumberAfter(name, "A"); n > 0)
            ++seen.numbers[n];
    }
    return seen;
}

// Hands out the name GetUniqueName would find, without rereading a long line each time. The name
// counts as used on return for a tallied line, but not for a short one, so give it to an attached
// child before asking again.
PString ChildNames::Take(SongFragment* parent)
{
    if (parent == nullptr)
        return PString();
    // A short line is read faster than it is kept: the structured import
    // writes a few fragments into each of thousands of lines.
    constexpr int kShortLine = 64;
    // A line that already has a tally keeps using it even when it has become short, or the tally
    // would fall out of step.
    if (parent->level != SongFragment::kLevelLine ||
        (parent->CountChildren() <= kShortLine && m_lines.count(parent) == 0))
        return parent->GetUniqueName();
    Line& line = Seen(parent);
    char text[32];
    for (int letter = 0; letter < 26; ++letter)
    {
        if (line.letters[letter] == 0)
        {
            ++line.letters[letter];
            text[0] = static_cast<char>('A' + letter);
            text[1] = 0;
            return PString(text);
        }
    }
    // The smallest number no child carries, as GetUniqueName's search finds.
    int64_t n;
    // Freed numbers lie below next, so the lowest of them comes before any number the climb could
    // give.
    if (!line.freed.empty())
    {
        n = *line.freed.begin();
        line.freed.erase(line.freed.begin());
    }
    else
    {
        // Passes over numbers the children already carried. With next at 1 and A1, A2 and A4
        // present, this gives A3 and at the following call A5.
        while (line.numbers.count(line.next) != 0)
            ++line.next;
        n = line.next++;
    }
    ++line.numbers[n];
    std::snprintf(text, sizeof(text), "A%lld", static_cast<long long>(n));
    return PString(text);
}

// Gives a child's name back. Call it while the child still has that name, because the name is read
// from the child. A line without a tally needs nothing, since it is read afresh anyway.
void ChildNames::Release(SongFragment* parent, SongFragment* child)
{
    if (parent == nullptr || child == nullptr)
        return;
    const auto found = m_lines.find(parent);
    if (found == m_lines.end())
        return;
    Line& line = found->second;
    const char* name = child->Name();
    const int letter = LetterOf(name);
    if (letter >= 0)
    {
        --line.letters[letter];
        return;
    }
    const int64_t n = NumberAfter(name, "A");
    const auto number = line.numbers.find(n);
    if (n <= 0 || number == line.numbers.end())
        return;
    // Several children may share a name; the number is free only when the last of them is gone.
    if (--number->second > 0)
        return;
    line.numbers.erase(number);
    // A number at or above next needs no entry, as the climb in Take will reach it.
    if (n < line.next)
        line.freed.insert(n);
}

// Names the direct children purely by position, so names given by hand are lost. Children of
// chords are left alone.
void SongFragment::AutoRenameChildren()
{
    char text[32];
    for (int i = 0; i < CountChildren(); ++i)
    {
        if (level == kLevelRoot)
            std::snprintf(text, sizeof(text), "Part %d", i + 1);
        else if (level == kLevelPart)
            std::snprintf(text, sizeof(text), "Line %d", i + 1);
        else if (level == kLevelLine)
            std::snprintf(text, sizeof(text), "%c", 65 + i);
        else
            return;
        children->ItemAtFast(i)->SetName(text);
    }
}

// Looks at direct children only and compares the full name, case included.
bool SongFragment::HasChild(const char* text)
{
    if (text == nullptr)
        return false;
    for (int i = 0; i < CountChildren(); ++i)
    {
        if (std::strcmp(children->ItemAtFast(i)->Name(), text) == 0)
            return true;
    }
    return false;
}

namespace
{
// The chain from the level-1 ancestor down to node (the root not included).
int CollectPathNodes(SongFragment* node, SongFragment** out, int capacity)
{
    int count = 0;
    // Filled from the node upward, so callers run through the array backwards. The test on parent
    // leaves the root out and makes the count 0 for the root itself.
    for (SongFragment* walk = node; walk != nullptr && walk->parent != nullptr && count < capacity;
         walk = walk->parent)
        out[count++] = walk;
    return count;
}

void CopyBounded(const std::string& text, char* buffer, int size)
{
    if (buffer == nullptr || size <= 0)
        return;
    const size_t n = std::min(text.size(), static_cast<size_t>(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}
} // namespace

void SongFragment::GetFullPath(char* buffer, int size)
{
    SongFragment* chain[kMaxDepth];
    const int count = CollectPathNodes(this, chain, kMaxDepth);
    std::string text;
    for (int i = count - 1; i >= 0; --i)
    {
        text += '/';
        text += chain[i]->name.String();
    }
    if (text.empty())
        text = "/";
    CopyBounded(text, buffer, size);
}

PString SongFragment::GetFullPath()
{
    char buffer[1024];
    GetFullPath(buffer, sizeof(buffer));
    return PString(buffer);
}

// Meant for display: the root's name in quotes, then each name below it after a separator. Its
// output cannot be fed to FindFragmentByPath, which splits at slashes.
void SongFragment::GetFullPathUTF8(char* buffer, int size)
{
    SongFragment* chain[kMaxDepth];
    const int count = CollectPathNodes(this, chain, kMaxDepth);
    std::string text = "\"";
    text += FindRoot()->name.String();
    text += '"';
    for (int i = count - 1; i >= 0; --i)
    {
        text += "\xE2\x96\xB8";
        text += chain[i]->name.String();
    }
    CopyBounded(text, buffer, size);
}

// Follows the path from this node, not from the root, so paths made by GetFullPath are to be
// resolved at the root. The leading slash is optional, an empty rest returns the node reached so
// far, and of equal names the first child is taken.
SongFragment* SongFragment::FindFragmentByPath(const char* path)
{
    if (path == nullptr)
        return nullptr;
    char text[512];
    std::snprintf(text, sizeof(text), "%s", path);
    const char* rest = text;
    if (*rest == '/')
        ++rest;
    SongFragment* node = this;
    for (int depth = 0; depth < kMaxDepth; ++depth)
    {
        if (*rest == 0)
            return node;
        const char* slash = std::strchr(rest, '/');
        const std::string component(rest, slash != nullptr ? slash - rest : std::strlen(rest));
        SongFragment* match = nullptr;
        for (int i = 0; i < node->CountChildren() && match == nullptr; ++i)
        {
            SongFragment* child = node->children->ItemAtFast(i);
            if (component == child->Name())
                match = child;
        }
        if (match == nullptr)
            return nullptr;
        node = match;
        rest = slash != nullptr ? slash + 1 : rest + component.size();
    }
    return nullptr;
}

// Packs the place at each level into one byte, counted from 1: second part, third line, first
// chord give 2 + (3 << 8) + (1 << 16) = 0x010302. A zero byte means that the path ends above that
// level.
uint32_t SongFragment::GetIndexArray()
{
    uint32_t value = 0;
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && node->parent != nullptr && depth < kMaxDepth;
         ++depth, node = node->parent)
    {
        if (node->level < kLevelPart || node->level > kLevelChord)
            continue;
        const int index = node->parent->IndexOfChild(node);
        const uint32_t place = index >= 0 ? static_cast<uint32_t>(index + 1) & 0xFF : 0;
        value |= place << (8 * (node->level - 1));
    }
    return value;
}

// The reverse of GetIndexArray. It starts at the root whichever node is asked; 0 gives the root,
// and a place beyond the children gives null.
SongFragment* SongFragment::FindFragmentByIndexArray(uint32_t value)
{
    SongFragment* node = FindRoot();
    for (int b = 0; b < 3; ++b)
    {
        const uint32_t index = (value >> (8 * b)) & 0xFF;
        if (index == 0)
            return node;
        if (static_cast<int>(index) > node->CountChildren())
            return nullptr;
        node = node->children->ItemAtFast(static_cast<int>(index) - 1);
    }
    return node;
}

void SongFragment::CloneVirtualChildren(SongFragment*, SongFragment*) {}

// ---- Further lookups ----

int SongFragment::FindChordNamingOption()
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        // A negative option means not set here, so the parent is asked; -1 is returned if the
        // whole path is unset.
        if (node->chordNamingOption >= 0)
            return node->chordNamingOption;
    }
    return -1;
}

PString SongFragment::FindChordRules(SongFragment** source)
{
    SongFragment* node = this;
    for (int depth = 0; node != nullptr && depth < kMaxDepth; ++depth, node = node->parent)
    {
        if (node->chordRules.Length() > 0)
        {
            if (source != nullptr)
                *source = node;
            return node->chordRules;
        }
    }
    // Here source is written even when nothing is found: it names the root, unlike in the scale,
    // tempo and signature lookups.
    if (source != nullptr)
        *source = FindRoot();
    return PString();
}

bool SongFragment::HasSignatureOverrideInChildren(SongFragment* from)
{
    SongFragment* start = from != nullptr ? from : this;
    bool found = false;
    // The start node does not count, nor does a host marker. ForEach cannot be stopped early, so
    // later nodes are visited but skipped.
    start->ForEach(
        [start, &found](SongFragment* node)
        {
            if (!found && node != start && IsSetSignature(node->signature))
                found = true;
        });
    return found;
}

// The first match in ForEach order wins, so a parent comes before its children and an earlier
// sibling's subtree before a later one.
SongFragment* SongFragment::FindFragment(const char* text, SongFragment* from)
{
    if (text == nullptr)
        return nullptr;
    SongFragment* hit = nullptr;
    (from != nullptr ? from : this)
        ->ForEach(
            [&hit, text](SongFragment* node)
            {
                if (hit == nullptr && std::strcmp(node->Name(), text) == 0)
                    hit = node;
            });
    return hit;
}

void SongFragment::ForEach(const std::function<void(SongFragment*)>& function, SongFragment* from)
{
    (from != nullptr ? from : this)->ForEachAt(function, 0);
}

void SongFragment::ForEachAt(const std::function<void(SongFragment*)>& function, int depth)
{
    // The node comes before its children, so a function may rely on the parents having been
    // handled.
    function(this);
    if (depth + 1 >= kMaxDepth)
        return;
    // By index: the function may not remove nodes, but it may read the list.
    for (int i = 0; i < CountChildren(); ++i)
        children->ItemAtFast(i)->ForEachAt(function, depth + 1);
}

namespace
{
void CollectLevels(SongFragment* node, TList<SongFragment*>& list, int lowest, int highest,
                   bool selectedOnly, int depth)
{
    if (node->level >= lowest && node->level <= highest && (!selectedOnly || node->selected))
        list.AddItem(node);
    // Without the selection filter nothing below highest can qualify, so the descent stops there;
    // with it the walk goes on to the depth limit.
    if ((!selectedOnly && node->level >= highest) || depth + 1 >= SongFragment::kMaxDepth)
        return;
    for (int i = 0; i < node->CountChildren(); ++i)
        CollectLevels(node->ChildAt(i), list, lowest, highest, selectedOnly, depth + 1);
}
} // namespace

void SongFragment::CollectFragments(TList<SongFragment*>& list, int lowest, int highest, bool,
                                    SongFragment* from)
{
    CollectLevels(from != nullptr ? from : this, list, lowest, highest, false, 0);
}

void SongFragment::CollectSelectedFragments(TList<SongFragment*>& list, int lowest, int highest,
                                            bool, SongFragment* from)
{
    CollectLevels(from != nullptr ? from : this, list, lowest, highest, true, 0);
}

void SongFragment::SelectAll(SongFragment* from)
{
    ForEach([](SongFragment* node) { node->selected = true; }, from);
}

void SongFragment::DeselectAll(SongFragment* from)
{
    ForEach([](SongFragment* node) { node->selected = false; }, from);
}

// Adds every node that overlaps the half-open range and deselects none. A node at 0 with length
// 960 is not touched by a range starting at 960.
void SongFragment::SelectAllInRange(int start, int end, SongFragment* from)
{
    ForEach(
        [start, end](SongFragment* node)
        {
            if (node->position < end && start < static_cast<int64_t>(node->position) + node->length)
                node->selected = true;
        },
        from);
}

// Compares the settings held by the nodes themselves. Name, position, length and children play no
// part, and inherited values are not looked up.
bool SongFragment::SameAs(SongFragment* other)
{
    return other != nullptr && other->level == level && other->tempo == tempo &&
           other->signature == signature && chord.SameAs(&other->chord) &&
           scale.SameAs(&other->scale);
}

// ---- Record 'frag' ----

namespace
{
// Reads little-endian values while bytes remain; a value cut off by the end
// reads as 0 and ends the record.
class FragReader
{
public:
    explicit FragReader(PBuffer& buffer) : m_buffer(buffer) {}

    int Left() const { return m_buffer.Capacity() - m_buffer.Cursor(); }

    template <class T> T Read()
    {
        T value = 0;
        // Moving to the end makes all later reads give 0 as well, so leftover bytes of a cut value
        // are not taken for the next field.
        if (Left() < static_cast<int>(sizeof(T)))
        {
            m_buffer.SetCursor(m_buffer.Capacity());
            return 0;
        }
        m_buffer -= value;
        return value;
    }

    PString ReadString()
    {
        PString text;
        if (Left() > 0)
            m_buffer -= text;
        return text;
    }

private:
    PBuffer& m_buffer;
};
} // namespace

int SongFragment::FlattenBinary(PBuffer* buffer)
{
    if (buffer != nullptr)
        FlattenAt(buffer, 0);
    return 0;
}

// The order of fields is the format: UnflattenAt reads them in the same sequence, so both must
// change together. Position is not stored.
void SongFragment::FlattenAt(PBuffer* buffer, int depth)
{
    *buffer += kRecordTag;
    *buffer += kRecordVersion;
    buffer->AddString(Name());
    // Written for the format's sake; the reader drops it and takes the parent from the nesting.
    buffer->AddString(parent != nullptr ? parent->Name() : "");
    *buffer += tempo;
    signature.Flatten(*buffer);
    *buffer += length;
    *buffer += chordNamingOption;
    *buffer += chordMagnetMode;
    *buffer += colour;
    // A split and selected node gives 1 + 4 = 5.
    const int32_t flags = (splitMarker ? 1 : 0) | (chordRulesFixed ? 2 : 0) | (selected ? 4 : 0);
    *buffer += flags;
    buffer->AddString(chordRules);
    // A byte says whether a scale follows, because an unnamed one is left out; the chord below is
    // handled alike.
    const bool hasScale = scale.name.Length() > 0;
    *buffer += static_cast<uint8_t>(hasScale ? 1 : 0);
    if (hasScale)
        scale.FlattenBinary(buffer);
    const bool hasChord = chord.name.Length() > 0;
    *buffer += static_cast<uint8_t>(hasChord ? 1 : 0);
    if (hasChord)
        chord.FlattenBinary(buffer);
    // A subtree deeper than any reader accepts is cut where reading stops.
    const int32_t count = depth + 1 < kMaxDepth ? CountChildren() : 0;
    *buffer += count;
    for (int i = 0; i < count; ++i)
        children->ItemAtFast(i)->FlattenAt(buffer, depth + 1);
    *buffer += static_cast<int16_t>(0);
}

int SongFragment::UnflattenBinary(PBuffer* buffer)
{
    return buffer != nullptr ? UnflattenAt(buffer, 0) : -1;
}

// Tag and version are checked before any field is touched, so a foreign record leaves the node as
// it was. A later failure leaves it partly filled, and the caller is expected to discard it.
int SongFragment::UnflattenAt(PBuffer* buffer, int depth)
{
    if (depth >= kMaxDepth)
        return -1;
    FragReader reader(*buffer);
    if (reader.Left() <= 0)
        return -1;
    if (reader.Read<int32_t>() != kRecordTag || reader.Left() <= 0)
        return -1;
    if (reader.Read<uint8_t>() != kRecordVersion)
        return -1;

    name = "";
    level = 0;
    parent = nullptr;
    song = nullptr;
    scale.name = "";
    tempo = 0.0f;
    signature = Signature(0, 0);
    length = 0;
    position = 0;
    chord.name = "";
    // The children read below are appended, so the old ones have to go first.
    RemoveChildFragments();

    name = reader.ReadString();
    reader.ReadString(); // the parent's name
    tempo = reader.Read<float>();
    const uint32_t word = reader.Read<uint32_t>();
    // The top byte must be 1, the low byte is the numerator and the next one the denominator:
    // 0x01000403 gives 3/4. Any other word leaves 0/0, which means inherited.
    if (word >= 0x01000000u && word <= 0x01FFFFFFu)
        signature = Signature(static_cast<uint8_t>(word & 0xFF), static_cast<uint8_t>(word >> 8));
    length = reader.Read<int32_t>();
    chordNamingOption = reader.Read<int32_t>();
    chordMagnetMode = reader.Read<int32_t>();
    colour = reader.Read<uint32_t>();
    const int32_t flags = reader.Read<int32_t>() & 0xFF;
    splitMarker = (flags & 1) != 0;
    chordRulesFixed = (flags & 2) != 0;
    selected = (flags & 4) != 0;
    chordRules = reader.ReadString();
    // Outside plug-in mode there is no host to follow, so the markers are replaced by fixed values
    // on loading.
    if (!vst_mode)
    {
        if (tempo == kTempoFollowHost)
            tempo = 120.0f;
        if (IsHostSignature(signature))
            signature = Signature(4, 4);
    }
    // A scale or chord that fails is dropped by clearing its name, and the rest of the record is
    // still read.
    if (reader.Read<uint8_t>() != 0 && scale.UnflattenBinary(buffer) != 0)
        scale.name = "";
    if (reader.Read<uint8_t>() != 0 && chord.UnflattenBinary(buffer) != 0)
        chord.name = "";

    const int32_t count = reader.Read<int32_t>();
    for (int32_t i = 0; i < count; ++i)
    {
        // Each child takes at least its tag and version: a count beyond the
        // bytes left fails at the first missing child.
        SongFragment* child = new (std::nothrow) SongFragment();
        if (child == nullptr)
            return -1;
        if (child->UnflattenAt(buffer, depth + 1) != 0)
        {
            delete child;
            return -1;
        }
        // This node's level is 0 while it is being read, so the level given here is provisional.
        AddChild(child);
    }
    if (reader.Left() >= 2)
        reader.Read<int16_t>();
    return 0;
}

// Completes a tree after reading: sets song and level from the top down, renders the chords, then
// rebuilds the change information. It also serves a subtree, if newLevel is that subtree's real
// level.
void SongFragment::UpdateAfterUnflatten(SongFragment* from, Song* owner, int newLevel)
{
    SongFragment* node = from != nullptr ? from : this;
    struct Walk
    {
        static void Run(SongFragment* node, Song* owner, int level, int depth)
        {
            node->song = owner;
            node->level = level;
            if (depth + 1 < kMaxDepth)
            {
                for (int i = 0; i < node->CountChildren(); ++i)
                    Run(node->ChildAt(i), owner, level + 1, depth + 1);
            }
            // The notes depend on the scale in force, which may come from a parent, so this has to
            // wait until the tree is linked. An unnamed chord is skipped.
            if (node->chord.name.Length() > 0)
                node->chord.RenderNotes(node->FindScale(kMasterTrackDefault));
        }
    };
    Walk::Run(node, owner, newLevel, 0);
    // Starts from the real root even when only a subtree was updated.
    TempoMap::RegenerateScaleTempoSignatureChanges(node->FindRoot());
}

// ---- Diagnostics ----

PString SongFragment::Dump(int depth)
{
    PString text;
    DumpAt(text, depth);
    return text;
}

// Writes one line for each node, indented by two spaces per depth. Position and length are shown
// divided by 256, so 1024 appears as 4, and a line longer than the buffer is cut.
void SongFragment::DumpAt(PString& text, int depth)
{
    std::string line(static_cast<size_t>(std::max(0, depth)) * 2, ' ');
    const PString chordText = chord.Dump();
    const PString scaleText = scale.Dump();
    char buffer[1024];
    std::snprintf(buffer, sizeof(buffer),
                  "%s (pos=%d, len=%d, chord=%s, scale=%s, parent=%p, this=%p)\n", name.String(),
                  position >> 8, length >> 8, chordText.String(), scaleText.String(),
                  static_cast<void*>(parent), static_cast<void*>(this));
    line += buffer;
    text += line.c_str();
    // Trees are bounded by the attach rules; this only guards a corrupted one.
    if (depth >= 4 * kMaxDepth)
        return;
    for (int i = 0; i < CountChildren(); ++i)
        children->ItemAtFast(i)->DumpAt(text, depth + 1);
}
