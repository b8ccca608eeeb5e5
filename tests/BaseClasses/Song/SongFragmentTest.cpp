// The structure node: attaching, the inherited-value walks with their host
// fallbacks, line names, part colours and the bound on corrupted chains.
#include "SongFragment.h"
#include "PColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;

// Restores the host values the walks read.
class HostValues
{
public:
    HostValues(float tempo, int32_t signature, uint8_t denominator)
        : m_tempo(global_vst_tempo.load()), m_signature(global_vst_signature.load()),
          m_denominator(global_vst_signature_denominator.load())
    {
        global_vst_tempo = tempo;
        global_vst_signature = signature;
        global_vst_signature_denominator = denominator;
    }
    ~HostValues()
    {
        global_vst_tempo = m_tempo;
        global_vst_signature = m_signature;
        global_vst_signature_denominator = m_denominator;
    }

private:
    float m_tempo;
    int32_t m_signature;
    uint8_t m_denominator;
};

// Root -> part -> line -> chord fragment; the root owns the chain.
struct Chain
{
    Chain()
    {
        root.AddChild(part);
        part->AddChild(line);
        line->AddChild(chord);
    }
    SongFragment root;
    SongFragment* part = new SongFragment();
    SongFragment* line = new SongFragment();
    SongFragment* chord = new SongFragment();
};
} // namespace

TEST(SongFragmentTest, NewNodeHoldsNothingAndAttachingSetsLevelSongAndParent)
{
    SongFragment node;
    EXPECT_EQ(0, node.level);
    EXPECT_FALSE(node.scale.IsValid());
    EXPECT_FALSE(node.chord.IsValid());
    EXPECT_EQ(Signature(0, 0), node.signature);
    EXPECT_EQ(0.0f, node.tempo);
    EXPECT_EQ(-1, node.chordNamingOption);
    EXPECT_EQ(-1, node.chordMagnetMode);
    EXPECT_FLOAT_EQ(160.0f, node.hue);
    EXPECT_FALSE(node.HasChildList());

    Chain chain;
    chain.root.song = reinterpret_cast<Song*>(&chain); // only compared
    SongFragment* extra = new SongFragment();
    chain.line->AddChild(extra);
    EXPECT_EQ(3, extra->level);
    EXPECT_EQ(chain.line, extra->parent);
    EXPECT_EQ(nullptr, extra->song); // the line was attached before the song was set
    EXPECT_EQ(&chain.root, extra->FindRoot());
    EXPECT_TRUE(extra->HasParent(chain.part));
    EXPECT_FALSE(chain.part->HasParent(extra));
    EXPECT_EQ(extra, chain.root.FindFragment(extra));

    // Before and after a sibling, and the fallbacks for a stranger.
    SongFragment stranger;
    SongFragment* first = new SongFragment();
    SongFragment* last = new SongFragment();
    SongFragment* middle = new SongFragment();
    chain.line->AddChildAfter(first, &stranger); // front
    chain.line->AddChildBefore(last, &stranger); // end
    chain.line->AddChildAfter(middle, chain.chord);
    std::vector<SongFragment*> order;
    for (int i = 0; i < chain.line->CountChildren(); ++i)
        order.push_back(chain.line->ChildAt(i));
    EXPECT_EQ((std::vector<SongFragment*>{first, chain.chord, middle, extra, last}), order);
    chain.line->RemoveChildFragment(middle);
    chain.line->RemoveChildFragment(&stranger); // not a child: nothing
    EXPECT_EQ(4, chain.line->CountChildren());

    // Adding a child again moves it instead of listing it twice (a second
    // entry would be destroyed twice).
    chain.line->AddChildBefore(extra, first);
    EXPECT_EQ(4, chain.line->CountChildren());
    EXPECT_EQ(0, chain.line->IndexOfChild(extra));
}

TEST(SongFragmentTest, AttachingAnAncestorOrItselfIsRefused)
{
    Chain chain;
    chain.chord->AddChild(&chain.root);
    chain.chord->AddChild(chain.part);
    chain.line->AddChildBefore(chain.line, nullptr);
    chain.part->AddChild(nullptr);
    EXPECT_EQ(0, chain.chord->CountChildren());
    EXPECT_EQ(1, chain.line->CountChildren());
    EXPECT_EQ(1, chain.part->CountChildren());
    EXPECT_EQ(nullptr, chain.root.parent);
}

TEST(SongFragmentTest, TempoWalk)
{
    struct Case
    {
        const char* what;
        float host;
        float part, line;
        float expected;
        int source; // 0 none, 1 part
    };
    const Case cases[] = {
        {"host marker on the line wins over the part", 133.0f, 90.0f, -2.0f, 133.0f, 0},
        {"part tempo inherited", 133.0f, 90.0f, 0.0f, 90.0f, 1},
        {"unusable values pass on", 133.0f, 90.0f, -1.0f, 90.0f, 1},
        {"nothing set: host above 1", 100.0f, 0.0f, 0.0f, 100.0f, 0},
        {"nothing set: host 0.5 gives 120", 0.5f, 0.0f, 0.0f, 120.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostValues host(c.host, 0, 4);
        Chain chain;
        chain.part->tempo = c.part;
        chain.line->tempo = c.line;
        SongFragment* source = nullptr;
        EXPECT_EQ(c.expected, chain.chord->FindTempo(kUsage, &source));
        EXPECT_EQ(c.source == 1 ? chain.part : nullptr, source);
    }
}

TEST(SongFragmentTest, SignatureWalk)
{
    struct Case
    {
        const char* what;
        int32_t hostWord;
        uint8_t hostDenominator;
        Signature root, part, chord;
        Signature expected;
        int source; // 0 none, 1 part, 2 chord
    };
    const Case cases[] = {
        {"7/3 is unset: the part's 3/4", 0, 4, {0, 0}, {3, 4}, {7, 3}, {3, 4}, 1},
        {"own signature", 0, 4, {0, 0}, {3, 4}, {6, 8}, {6, 8}, 2},
        {"numerator 17 passes on", 0, 4, {0, 0}, {5, 16}, {17, 4}, {5, 16}, 1},
        {"host marker, host reports nothing", 0, 4, {0, 255}, {0, 0}, {0, 0}, {4, 4}, 0},
        {"host marker, host 7/8", 7, 8, {0, 255}, {0, 0}, {0, 0}, {7, 8}, 0},
        {"host byte negative, odd denominator", 0x80, 3, {0, 0}, {0, 0}, {0, 0}, {4, 4}, 0},
        {"host marker below a set root", 5, 16, {3, 4}, {0, 255}, {0, 0}, {5, 16}, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        HostValues host(120.0f, c.hostWord, c.hostDenominator);
        Chain chain;
        chain.root.signature = c.root;
        chain.part->signature = c.part;
        chain.chord->signature = c.chord;
        SongFragment* source = nullptr;
        EXPECT_EQ(c.expected, chain.chord->FindSignature(kUsage, &source));
        SongFragment* expectedSource =
            c.source == 1 ? chain.part : (c.source == 2 ? chain.chord : nullptr);
        EXPECT_EQ(expectedSource, source);
    }
}

TEST(SongFragmentTest, ScaleAndChordWalks)
{
    Chain chain;
    // Nothing set: the shared fallbacks, the out-parameter untouched.
    SongFragment* source = nullptr;
    Scale* fallback = chain.chord->FindScale(kUsage, &source);
    EXPECT_EQ(SongFragment::FallbackScale(), fallback);
    EXPECT_STREQ("Major", fallback->name.String());
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(SongFragment::FallbackChord(), chain.chord->FindChord(kUsage));

    chain.root.scale.SetTo(7, false);
    chain.line->chord.SetTo("Minor", 0, 3, 7);
    EXPECT_EQ(&chain.root.scale, chain.chord->FindScale(kUsage, &source));
    EXPECT_EQ(&chain.root, source);
    EXPECT_EQ(&chain.line->chord, chain.chord->FindChord(kUsage));

    // "Auto" on the part: a per-thread copy prepared from the chord in force.
    const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    chain.part->scale = Scale("Auto", 7, offsets);
    ASSERT_TRUE(chain.part->scale.IsValid());
    source = nullptr;
    Scale* automatic = chain.chord->FindScale(kUsage, &source);
    EXPECT_EQ(chain.part, source);
    EXPECT_NE(&chain.part->scale, automatic);
    ASSERT_NE(nullptr, automatic->AutoChord());
    BasicChord prepared(*automatic->AutoChord());
    EXPECT_TRUE(prepared.SameAs(&chain.line->chord));
}

TEST(SongFragmentTest, CorruptedParentChainsEnd)
{
    // Two nodes that name each other as parent, as a bad tree could.
    SongFragment a;
    SongFragment b;
    a.parent = &b;
    b.parent = &a;
    HostValues host(0.0f, 0, 4);
    EXPECT_EQ(120.0f, a.FindTempo(kUsage));
    EXPECT_EQ(Signature(4, 4), a.FindSignature(kUsage));
    EXPECT_EQ(SongFragment::FallbackScale(), a.FindScale(kUsage));
    EXPECT_EQ(SongFragment::FallbackChord(), a.FindChord(kUsage));
    EXPECT_TRUE(a.HasParent(&b));
    EXPECT_FALSE(a.HasParent(nullptr));
    EXPECT_NE(nullptr, a.FindRoot());
}

TEST(SongFragmentTest, LinesAreNamedByTheirPlace)
{
    SongFragment part;
    part.level = SongFragment::kLevelPart;
    std::vector<SongFragment*> lines;
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(new SongFragment());
        lines.back()->SetName("Verse");
        part.AddChild(lines.back());
    }
    EXPECT_STREQ("Line 3", lines[2]->Name());
    EXPECT_STREQ("Line 3", lines[2]->name.String()); // stored from then on
    part.SetName("Chorus");
    EXPECT_STREQ("Chorus", part.Name()); // not a line
    SongFragment loose;
    loose.level = SongFragment::kLevelLine;
    loose.SetName("Bridge");
    EXPECT_STREQ("Bridge", loose.Name()); // no parent lists it
}

TEST(SongFragmentTest, ForcedColouringGivesPartsStepsOf45Degrees)
{
    SongFragment root;
    std::vector<SongFragment*> parts;
    for (int i = 0; i < 8; ++i)
    {
        parts.push_back(new SongFragment());
        root.AddChild(parts.back());
    }
    SongFragment* line0 = new SongFragment();
    SongFragment* line1 = new SongFragment();
    parts[0]->AddChild(line0);
    parts[0]->AddChild(line1);

    root.SetFragmentColors(nullptr, true);
    const float hues[] = {160, 205, 250, 295, 340, 25, 70, 115};
    for (int i = 0; i < 8; ++i)
    {
        const uint32_t expected =
            static_cast<uint32_t>(ui_hcl_color::HCLToRGB(hues[i], 0.22f, 0.65f, 1.0f)) |
            0xFF000000u;
        EXPECT_EQ(expected, parts[i]->colour) << "part " << i;
    }
    EXPECT_EQ(parts[0]->colour, line0->colour);
    EXPECT_EQ(OverlayColor(parts[0]->colour, 0x50FFFFFF), line1->colour);
    EXPECT_FLOAT_EQ(160.0f + 8 * 45.0f, root.hue);
}
