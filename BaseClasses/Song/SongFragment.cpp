#include "SongFragment.h"

#include "PColorSpace.h"

#include <cmath>
#include <cstdio>
#include <cstring>

std::atomic<float> global_vst_tempo{120.0f};
std::atomic<int32_t> global_vst_signature{0};
std::atomic<uint8_t> global_vst_signature_denominator{4};
bool lines_can_be_renamed = false;

namespace
{
bool IsSignatureDenominator(uint8_t denominator)
{
    return denominator == 1 || denominator == 2 || denominator == 4 || denominator == 8 ||
           denominator == 16;
}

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
    static Scale tmpscl("Major", 0, nullptr);
    return &tmpscl;
}

BasicChord* SongFragment::FallbackChord()
{
    static BasicChord tmpchd("tmp", 0, nullptr, 0, -1, 0);
    return &tmpchd;
}

SongFragment::SongFragment() = default;

SongFragment::SongFragment(const SongFragment& other)
{
    CopyFieldsFrom(other);
}

SongFragment& SongFragment::operator=(const SongFragment& other)
{
    if (this != &other)
        CopyFieldsFrom(other);
    return *this;
}

SongFragment::~SongFragment()
{
    RemoveChildFragments();
    delete children;
}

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
    previousMagnetChord = other.previousMagnetChord;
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
    if (children == nullptr)
        children = new TList<SongFragment*>();
    child->parent = this;
    children->AddItem(child, index);
    child->level = level + 1;
    child->song = song;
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

void SongFragment::AddChildAfter(SongFragment* child, SongFragment* sibling)
{
    if (!CanAdopt(child))
        return;
    const int index = IndexOfChild(sibling);
    Attach(child, index >= 0 ? index + 1 : 0);
}

void SongFragment::AddChildBefore(SongFragment* child, SongFragment* sibling)
{
    if (!CanAdopt(child))
        return;
    const int index = IndexOfChild(sibling);
    Attach(child, index >= 0 ? index : -1);
}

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
            returnscl = node->scale;
            returnscl.PrepareAutoScale(FindChord(kMasterTrackDefault));
            return &returnscl;
        }
        return &node->scale;
    }
    return FallbackScale();
}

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
            return global_vst_tempo.load();
    }
    const float host = global_vst_tempo.load();
    return host > 1.0f ? host : 120.0f;
}

Signature SongFragment::HostSignature()
{
    const int32_t word = global_vst_signature.load();
    if (word <= 0)
        return Signature(4, 4);
    const signed char low = static_cast<signed char>(word & 0xFF);
    const uint8_t numerator = low > 0 ? static_cast<uint8_t>(low) : 4;
    const uint8_t denominator = global_vst_signature_denominator.load();
    return Signature(numerator, IsSignatureDenominator(denominator) ? denominator : 4);
}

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

SongFragment* SongFragment::FindRoot()
{
    SongFragment* node = this;
    for (int depth = 0; node->parent != nullptr && depth < kMaxDepth; ++depth)
        node = node->parent;
    return node;
}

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
        if (index < 0 || (index & 1) != 0)
            node->colour = OverlayColor(up->colour, 0x50FFFFFF);
        return;
    }
    if (node->level == kLevelPart)
    {
        if (force || node->colour == 0)
        {
            SongFragment* root = node->FindRoot();
            const float h = std::fmod(root->hue, 360.0f);
            const uint32_t rgb =
                ui_hcl_color::HCLToRGB(h, FRAGMENT_HCL_COLOR_CHROMA, FRAGMENT_HCL_COLOR_LUMI, 1.0f);
            node->colour = rgb | 0xFF000000u;
            root->hue += FRAGMENT_HCL_DELTA_HUE;
        }
    }
    else if (force)
    {
        node->hue = FRAGMENT_HCL_INITIAL_HUE;
    }
    for (int i = 0; i < node->CountChildren(); ++i)
        ColourNode(node->children->ItemAtFast(i), force, depth + 1);
}
