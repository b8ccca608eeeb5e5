#include "Song.h"

#include "PSystemTime.h"
#include "PThread.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <ctime>
#include <new>
#include <string>

namespace
{
bool IsSetSignature(Signature signature)
{
    const uint8_t d = signature.denominator;
    return signature.numerator >= 1 && signature.numerator <= 16 &&
           (d == 1 || d == 2 || d == 4 || d == 8 || d == 16);
}

// The stretches of the tempo map in order, merged as the map merges them: of
// two stretches that start at one tick only the later one stays.
class StretchWalker
{
public:
    StretchWalker(int tick, int songLength) : m_tick(tick), m_songLength(songLength) {}

    void Add(int start, float tempo, Signature signature)
    {
        if (m_hasPending && start != m_pendingStart)
            Finish(m_pendingStart, start - m_pendingStart, m_pendingSignature);
        m_hasPending = true;
        m_pendingStart = start;
        m_pendingTempo = tempo;
        m_pendingSignature = signature;
    }

    // Whether the next fragment starts a new stretch: a tempo that differs (or
    // is not a number) or, at an equal tempo, another signature.
    bool Changes(float tempo, Signature signature) const
    {
        if (std::isnan(tempo) || std::isnan(m_pendingTempo) || tempo != m_pendingTempo)
            return true;
        return signature != m_pendingSignature;
    }

    void End()
    {
        if (m_hasPending)
            Finish(m_pendingStart, m_songLength - m_pendingStart, m_pendingSignature);
        m_hasPending = false;
    }

    Signature InForce() const
    {
        if (m_found)
            return m_foundSignature;
        if (!m_any)
            return Signature(4, 4);
        return m_tick < m_firstStart ? m_firstSignature : m_lastSignature;
    }

    int RunStart() const
    {
        if (!m_any || m_tick < m_firstStart)
            return 0;
        return m_runStart;
    }

private:
    void Finish(int start, int length, Signature signature)
    {
        if (m_found)
            return;
        if (!m_any)
        {
            m_any = true;
            m_firstStart = start;
            m_firstSignature = signature;
        }
        m_lastSignature = signature;
        if (!IsSetSignature(m_current) || signature != m_current)
        {
            m_current = signature;
            m_runStart = start;
        }
        if (start <= m_tick && static_cast<int64_t>(m_tick) < static_cast<int64_t>(start) + length)
        {
            m_found = true;
            m_foundSignature = signature;
        }
    }

    int m_tick;
    int m_songLength;
    bool m_hasPending = false;
    int m_pendingStart = 0;
    float m_pendingTempo = 0.0f;
    Signature m_pendingSignature{0, 0};
    bool m_any = false;
    bool m_found = false;
    int m_firstStart = 0;
    Signature m_firstSignature{4, 4};
    Signature m_lastSignature{4, 4};
    Signature m_foundSignature{4, 4};
    Signature m_current{0, 0};
    int m_runStart = 0;
};

constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;
} // namespace

Song::Song(const char*)
    : title("Composition"), composer("Composer Name"), uniqueID(CreateSongUniqueID())
{
    m_root = new SongFragment();
    m_root->SetName("Composition");
    m_root->song = this;
    m_root->chordNamingOption = 0;
    m_root->chordMagnetMode = 0;

    globalEnvelope.name = "Global Phrase Envelope";
    phrase_control* row = globalEnvelope.rows.AddItemDirect();
    if (row != nullptr)
    {
        row->label = "Envelope Segments";
        row->flags = 0;
        globalEnvelope.AddControlPoint(0, 0, 72.0f);
    }
}

Song::~Song()
{
    // Every other thread's Lock() fails from here on; the lock is never
    // released because the song is gone.
    m_lock.AllowLockingForOneThread(PThread::FindCurrent());
    m_lock.lock();
    chordList.MakeEmpty();
    delete m_root;
    m_root = nullptr;
}

uint64_t Song::CreateSongUniqueID()
{
    const uint64_t seconds = static_cast<uint64_t>(std::time(nullptr));
    const uint64_t micros = static_cast<uint64_t>(p_system_time());
    return (seconds << 32) | (micros & 0xFFFFFFFFu);
}

bool Song::Lock()
{
    if (m_lock.IsReservedToOtherThread())
        return false;
    m_lock.lock();
    return true;
}

Track* Song::FindTrack(int) const
{
    return nullptr;
}

Track* Song::FindFirstUsableRhythmTrack(Track*) const
{
    return nullptr;
}

int Song::GetNextMidiChannelForNewTrack(int32_t, uint32_t, Track*) const
{
    return 0;
}

SongFragment* Song::LocateFragmentByTime(int tick, SongFragment* from, int level, bool)
{
    // Levels end at 3, so a deeper chain is a corrupted tree: stop there.
    SongFragment* node = from;
    SongFragment* result = nullptr;
    for (int depth = 0; node != nullptr && depth < SongFragment::kMaxDepth; ++depth)
    {
        if (!(node->position <= tick &&
              static_cast<int64_t>(tick) < static_cast<int64_t>(node->position) + node->length))
            break;
        result = node;
        if (level >= 0 && level == node->level)
            break;
        SongFragment* next = nullptr;
        for (int i = 0; i < node->CountChildren(); ++i)
        {
            SongFragment* child = node->ChildAt(i);
            if (child->position <= tick &&
                static_cast<int64_t>(tick) < static_cast<int64_t>(child->position) + child->length)
            {
                next = child;
                break;
            }
        }
        node = next;
    }
    return result;
}

SongFragment* Song::LocateFragmentByTime(int tick, int level)
{
    m_currentFragment = LocateFragmentByTime(tick, m_root, level, false);
    return m_currentFragment;
}

SongFragment* Song::LocateFragmentByTimeNoConsolidate(int tick, int level) const
{
    return LocateFragmentByTime(tick, m_root, level, false);
}

int Song::ClampIntoSong(int tick) const
{
    if (m_root == nullptr)
        return tick;
    const int64_t end = static_cast<int64_t>(m_root->position) + m_root->length - 1;
    if (static_cast<int64_t>(tick) > end)
        tick = static_cast<int>(end < INT_MIN ? INT_MIN : end);
    if (tick < m_root->position)
        tick = m_root->position;
    return tick;
}

std::pair<SongFragment*, int> Song::LocateNearestFragmentByTime(int tick, int level)
{
    const int clamped = ClampIntoSong(tick);
    return {LocateFragmentByTime(clamped, level), clamped};
}

void Song::CalculateFragmentLengths(SongFragment* fragment)
{
    SongFragment* node = fragment != nullptr ? fragment : m_root;
    if (node != nullptr)
        CalculateLengths(node, 0);
}

void Song::CalculateLengths(SongFragment* node, int depth)
{
    if (node->colour == 0)
        node->SetFragmentColors(node, false);
    if (!node->HasChildList())
    {
        node->chord.position = node->position;
        node->chord.length = node->length;
        return;
    }
    int64_t sum = 0;
    for (int i = 0; i < node->CountChildren(); ++i)
    {
        SongFragment* child = node->ChildAt(i);
        if (child->name.Length() == 0)
        {
            std::string text;
            if (node->level == SongFragment::kLevelPart)
                text = "Line 1";
            else if (node->level == SongFragment::kLevelRoot)
                text = "Part 1";
            else
                text = std::string(node->Name()) + "A";
            text.back() = static_cast<char>(text.back() + i);
            child->SetName(text.c_str());
        }
        child->song = this;
        child->level = node->level + 1;
        // Stored lengths come from files: keep the running sum inside int.
        child->position = static_cast<int32_t>(
            std::min<int64_t>(INT_MAX, static_cast<int64_t>(node->position) + sum));
        if (depth + 1 < SongFragment::kMaxDepth)
            CalculateLengths(child, depth + 1);
        sum = std::min<int64_t>(INT_MAX, sum + child->length);
    }
    node->length = static_cast<int32_t>(sum);
}

Scale* Song::ScaleAt(int tick)
{
    SongFragment* fragment = LocateFragmentByTime(ClampIntoSong(tick), -1);
    return fragment != nullptr ? fragment->FindScale(kUsage) : nullptr;
}

void Song::WalkSignatureStretches(int tick, Signature* inForce, int* runStart)
{
    StretchWalker walker(tick, m_root != nullptr ? m_root->position + m_root->length : 0);
    if (m_root != nullptr)
    {
        walker.Add(m_root->position, m_root->FindTempo(kUsage), m_root->FindSignature(kUsage));
        auto visit = [&walker](SongFragment* fragment)
        {
            const float tempo = fragment->FindTempo(kUsage);
            const Signature signature = fragment->FindSignature(kUsage);
            if (walker.Changes(tempo, signature))
                walker.Add(fragment->position, tempo, signature);
        };
        // Parts, then each part's lines, and after each line its chord
        // fragments: deeper nodes do not enter the map.
        for (int p = 0; p < m_root->CountChildren(); ++p)
        {
            SongFragment* part = m_root->ChildAt(p);
            visit(part);
            for (int l = 0; l < part->CountChildren(); ++l)
            {
                SongFragment* line = part->ChildAt(l);
                visit(line);
                for (int c = 0; c < line->CountChildren(); ++c)
                    visit(line->ChildAt(c));
            }
        }
    }
    walker.End();
    if (inForce != nullptr)
        *inForce = walker.InForce();
    if (runStart != nullptr)
        *runStart = walker.RunStart();
}

Signature Song::SignatureAt(int tick)
{
    Signature signature;
    WalkSignatureStretches(tick, &signature, nullptr);
    return signature;
}

int Song::GetFirstSignaturePosition(int tick)
{
    int start = 0;
    WalkSignatureStretches(tick, nullptr, &start);
    return start;
}

void Song::FlattenAllLowestLevelFragments(TList<SongFragment*>& list, bool, SongFragment* from)
{
    SongFragment* node = from != nullptr ? from : m_root;
    if (node != nullptr)
        node->CollectLowestLevelFragments(list, node);
}

void Song::GetAllChordPointers(TList<BasicChord*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        // The fallback chord is shared by every song and thread: a fragment
        // without a chord of its own contributes nothing rather than write
        // its place into it.
        if (chord == SongFragment::FallbackChord())
            continue;
        chord->position = fragment->position;
        chord->length = fragment->length;
        list.AddItem(chord);
    }
}

void Song::GetAllChords(TList<BasicChord*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    for (SongFragment* fragment : fragments)
    {
        BasicChord* chord = fragment->FindChord(kUsage);
        if (chord == SongFragment::FallbackChord())
            continue;
        BasicChord* copy = new (std::nothrow) BasicChord(*chord);
        if (copy == nullptr)
            return;
        copy->position = fragment->position;
        copy->length = fragment->length;
        list.AddItem(copy);
    }
}

void Song::GetAllScales(TList<Scale*>& list)
{
    TList<SongFragment*> fragments;
    FlattenAllLowestLevelFragments(fragments, false, nullptr);
    Scale* run = nullptr;
    for (SongFragment* fragment : fragments)
    {
        Scale* scale = fragment->FindScale(kUsage);
        if (run != nullptr && scale->SameAs(run))
            continue;
        if (run != nullptr)
            run->length = fragment->position - run->position;
        run = new (std::nothrow) Scale(*scale);
        if (run == nullptr)
            return;
        run->position = fragment->position;
        list.AddItem(run);
    }
    if (run != nullptr)
    {
        SongFragment* last = fragments.LastItem();
        run->length = last->position + last->length - run->position;
    }
}

void Song::RebuildChordList()
{
    chordList.MakeEmpty();
    GetAllChordPointers(chordList);
    chordListStale = false;
}

void Song::RebuildScaleList()
{
    scaleList.MakeEmpty();
    TList<Scale*> scales;
    GetAllScales(scales);
    for (Scale* scale : scales)
        scaleList.AddItem(scale);
    scaleListStale = false;
}

void Song::GetOverriddenChord(BasicChord* chord) const
{
    if (chord == nullptr)
        return;
    chord->Reset();
    chord->valid = 0;
}

void Song::ClearRenderedState()
{
    renderedStateText = "";
    renderedStateFlag = false;
    renderedStateValue = 0;
}
