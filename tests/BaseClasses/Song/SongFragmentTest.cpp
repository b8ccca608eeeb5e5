// The structure node: attaching, the inherited-value walks with their host
// fallbacks, line names, part colours and the bound on corrupted chains.
#include "SongFragment.h"
#include "InstrumentDB.h"
#include "PBuffer.h"
#include "PColorSpace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr SongFragment::MasterTrackUsage kUsage = SongFragment::kMasterTrackDefault;

// Restores the host values the walks read.
class HostValues
{
public:
    // The initialisers save the old globals before the body overwrites them, so the order matters.
    HostValues(float tempo, int32_t signature, uint8_t denominator)
        : m_tempo(global_vst_tempo.load()), m_signature(global_vst_signature.load()),
          m_denominator(global_vst_signature_denominator.load())
    {
        global_vst_tempo = tempo;
        global_vst_signature = signature;
        global_vst_signature_denominator = denominator;
    }
    // Runs at the end of the scope, also when a fatal assertion leaves the test early, so later
    // tests find the host values as they were.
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
    // Signature 0/0, tempo 0 and the two options at -1 mean "not set"; they make the walks go on
    // to the parent.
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
    // The level is the parent's plus one: the line is at 2.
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
    // Starting from chord, extra, the three calls give first, chord, extra, then last at the end,
    // then middle right after chord. A sibling that is not in the list decides for the front with
    // After and for the end with Before.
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
    // Accepting any of these would close a ring in a tree whose parents own their children, and
    // neither a walk nor the destruction could end properly. The refused calls must leave lists
    // and parent pointers as they were.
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
        // The out-parameter is filled just when a node supplied the value; it stays null for a
        // host value or a fallback.
        int source; // 0 none, 1 part
    };
    // The walk starts at the chord fragment and climbs. A tempo of -2 ends it and asks the host,
    // so the part's 90 above is not looked at; 0 and -1 pass on. A host tempo of 1 or less, such
    // as 0.5, is not used and gives 120.
    const Case cases[] = {
        {"host marker on the line wins over the part", 133.0f, 90.0f, -2.0f, 133.0f, 0},
        {"part tempo inherited", 133.0f, 90.0f, 0.0f, 90.0f, 1},
        {"unusable values pass on", 133.0f, 90.0f, -1.0f, 90.0f, 1},
        {"nothing set: host above 1", 100.0f, 0.0f, 0.0f, 100.0f, 0},
        {"nothing set: host 0.5 gives 120", 0.5f, 0.0f, 0.0f, 120.0f, 0},
        {"host marker with a host of 0 gives 120", 0.0f, 90.0f, -2.0f, 120.0f, 0},
        {"host marker with a negative host gives 120", -5.0f, 90.0f, -2.0f, 120.0f, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // Made anew in each round and destroyed at its end, so one case's host values do not reach
        // the next.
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
    // Signature 0/255 is the host marker and ends the walk, even below a root set to 3/4. A
    // denominator of 3 or a numerator of 17 counts as unset. The low byte of the host word 0x80 is
    // -128 when signed, so it is ignored, and the odd denominator with it: 4/4.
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
        // Turns the case's number into a node of this round's chain, which did not exist when the
        // table was built.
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
    // The comparison is by address: callers get the shared fallback object itself, not a copy of
    // it.
    Scale* fallback = chain.chord->FindScale(kUsage, &source);
    EXPECT_EQ(SongFragment::FallbackScale(), fallback);
    EXPECT_STREQ("Major", fallback->name.String());
    EXPECT_EQ(nullptr, source);
    EXPECT_EQ(SongFragment::FallbackChord(), chain.chord->FindChord(kUsage));

    chain.root.scale.SetTo(short{7}, false);
    chain.line->chord.SetTo("Minor", 0, 3, 7);
    // A hit hands out the address of the node's own member, so changing the result would change
    // the node.
    EXPECT_EQ(&chain.root.scale, chain.chord->FindScale(kUsage, &source));
    EXPECT_EQ(&chain.root, source);
    EXPECT_EQ(&chain.line->chord, chain.chord->FindChord(kUsage));

    // "Auto" on the part: a per-thread copy prepared from the chord in force.
    const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    // The part lies nearer to the chord fragment than the root, so its scale now wins over the one
    // set there.
    chain.part->scale = Scale("Auto", 7, offsets);
    ASSERT_TRUE(chain.part->scale.IsValid());
    source = nullptr;
    Scale* automatic = chain.chord->FindScale(kUsage, &source);
    EXPECT_EQ(chain.part, source);
    EXPECT_NE(&chain.part->scale, automatic);
    ASSERT_NE(nullptr, automatic->AutoChord());
    // The chord used for the preparation is found by its own walk from the fragment that was
    // asked: it has none, so the line's Minor chord is in force.
    BasicChord prepared(*automatic->AutoChord());
    EXPECT_TRUE(prepared.SameAs(&chain.line->chord));
}

TEST(SongFragmentTest, CorruptedParentChainsEnd)
{
    // Two nodes that name each other as parent, as a bad tree could.
    SongFragment a;
    SongFragment b;
    // Set directly, as AddChild would refuse the second link. Neither node lists the other as a
    // child, so both are destroyed just once.
    a.parent = &b;
    b.parent = &a;
    // Without a usable host tempo or signature the bounded walks must end in the fixed fallbacks,
    // 120 and 4/4.
    HostValues host(0.0f, 0, 4);
    EXPECT_EQ(120.0f, a.FindTempo(kUsage));
    EXPECT_EQ(Signature(4, 4), a.FindSignature(kUsage));
    EXPECT_EQ(SongFragment::FallbackScale(), a.FindScale(kUsage));
    EXPECT_EQ(SongFragment::FallbackChord(), a.FindChord(kUsage));
    EXPECT_TRUE(a.HasParent(&b));
    EXPECT_FALSE(a.HasParent(nullptr));
    // A ring has no root; what counts is that the search ends and still answers a node.
    EXPECT_NE(nullptr, a.FindRoot());
}

TEST(SongFragmentTest, LinesAreNamedByTheirPlace)
{
    SongFragment part;
    // Set before the lines are added, because attaching derives their level from it and the naming
    // by place applies to lines.
    part.level = SongFragment::kLevelPart;
    std::vector<SongFragment*> lines;
    for (int i = 0; i < 3; ++i)
    {
        lines.push_back(new SongFragment());
        lines.back()->SetName("Verse");
        part.AddChild(lines.back());
    }
    // The node was named "Verse", yet it answers by its index 2 in the part, plus one. The call
    // also replaces the stored name, which the next check reads.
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

    // The second argument forces new colours on parts that may have got one when they were
    // attached.
    root.SetFragmentColors(nullptr, true);
    // Hues start at 160 and wrap at 360: the sixth part gets 340 + 45 - 360 = 25.
    const float hues[] = {160, 205, 250, 295, 340, 25, 70, 115};
    for (int i = 0; i < 8; ++i)
    {
        const uint32_t expected =
            static_cast<uint32_t>(ui_hcl_color::HCLToRGB(hues[i], 0.22f, 0.65f, 1.0f)) |
            0xFF000000u;
        EXPECT_EQ(expected, parts[i]->colour) << "part " << i;
    }
    EXPECT_EQ(parts[0]->colour, line0->colour);
    // The first line keeps the part's colour; the second is the same colour under a translucent
    // white.
    EXPECT_EQ(OverlayColor(parts[0]->colour, 0x50FFFFFF), line1->colour);
    // The root keeps the running hue without wrapping it: 160 + 360 = 520.
    EXPECT_FLOAT_EQ(160.0f + 8 * 45.0f, root.hue);
}

namespace
{
// Name and length are in place before the node is attached. The parent owns it afterwards; the
// returned pointer is for use in the test.
SongFragment* AddNamed(SongFragment* parent, const char* name, int length = 0)
{
    SongFragment* node = new SongFragment();
    node->SetName(name);
    node->length = length;
    parent->AddChild(node);
    return node;
}

// Root "Song" with two parts; part 1 has two lines, its second line three
// chord fragments of 256 ticks starting at 512 (positions set by hand).
struct Tree
{
    Tree()
    {
        root.SetName("Song");
        part1 = AddNamed(&root, "Part 1");
        part2 = AddNamed(&root, "Part 2");
        line1 = AddNamed(part1, "Line 1");
        line2 = AddNamed(part1, "Line 2");
        AddNamed(part2, "Line 1");
        AddNamed(line1, "A", 512);
        for (int i = 0; i < 3; ++i)
        {
            chords[i] = AddNamed(line2, i == 0 ? "A" : (i == 1 ? "B" : "C"), 256);
            chords[i]->position = 512 + 256 * i;
        }
        line2->position = 512;
        line2->length = 768;
    }
    SongFragment root;
    SongFragment* part1;
    SongFragment* part2;
    SongFragment* line1;
    SongFragment* line2;
    SongFragment* chords[3];
};

// Reads the stored names, since Name() would answer lines by their place and overwrite what is to
// be checked.
std::vector<std::string> ChildNames(SongFragment* node)
{
    std::vector<std::string> names;
    for (int i = 0; i < node->CountChildren(); ++i)
        names.push_back(node->ChildAt(i)->name.String());
    return names;
}

using Bytes = std::vector<unsigned char>;

// The node's record as bytes of its own, independent of the buffer. A failed write is reported
// without ending the test.
Bytes Written(SongFragment& node)
{
    PBuffer out;
    EXPECT_EQ(0, node.FlattenBinary(&out));
    return Bytes(out.Data(), out.Data() + out.WrittenSize());
}

// A reading buffer over the first size bytes (all when negative); it
// borrows the bytes.
PBuffer Over(Bytes& bytes, int size = -1)
{
    // The vector must outlive the buffer and must not grow meanwhile, or the borrowed pointer
    // dangles. That is why callers keep their bytes in a named variable.
    return PBuffer(bytes.data(), size >= 0 ? size : static_cast<int>(bytes.size()));
}

class VstMode
{
public:
    // Saves the old mode before switching; the destructor puts it back, so the mode lasts as long
    // as the object's scope.
    explicit VstMode(bool on) : m_old(vst_mode.load()) { vst_mode = on; }
    ~VstMode() { vst_mode = m_old; }

private:
    bool m_old;
};
} // namespace

TEST(SongFragmentTest, AutoScaleResultIsPerThread)
{
    Chain chain;
    const short offsets[] = {0, 2, 4, 5, 7, 9, 11};
    chain.part->scale = Scale("Auto", 7, offsets);
    chain.line->chord.SetTo("Minor", 0, 3, 7);
    Scale* here = chain.chord->FindScale(kUsage);
    Scale* there = nullptr;
    // The pointer is taken out of the thread and compared, but not followed: the object behind it
    // may be gone once the thread has ended.
    std::thread other([&] { there = chain.chord->FindScale(kUsage); });
    other.join();
    EXPECT_NE(here, there);
    EXPECT_EQ(here, chain.chord->FindScale(kUsage)); // same object on one thread
}

TEST(SongFragmentTest, UniqueNamesAndAutoRenaming)
{
    Tree tree;
    EXPECT_STREQ("Part 3", tree.root.GetUniqueName().String());
    SongFragment root;
    AddNamed(&root, "Part 1");
    AddNamed(&root, "Part 3");
    // The lowest free number is taken, not the count plus one, which would give the existing "Part
    // 3".
    EXPECT_STREQ("Part 2", root.GetUniqueName().String());
    // Lines answer Name() by their place, so a gap in stored line names only
    // shows while lines may be renamed.
    SongFragment part;
    part.level = SongFragment::kLevelPart;
    AddNamed(&part, "Line 1");
    AddNamed(&part, "Line 3");
    lines_can_be_renamed = true;
    EXPECT_STREQ("Line 2", part.GetUniqueName().String());
    lines_can_be_renamed = false;
    EXPECT_STREQ("Line 3", part.GetUniqueName().String());

    SongFragment line;
    line.level = SongFragment::kLevelLine;
    // Uses up the single letters, after which naming starts again at A with a number added.
    for (char c = 'A'; c <= 'Z'; ++c)
    {
        const char name[2] = {c, 0};
        AddNamed(&line, name);
    }
    EXPECT_STREQ("A1", line.GetUniqueName().String());
    AddNamed(&line, "A1");
    EXPECT_STREQ("A2", line.GetUniqueName().String());
    // Nodes below a chord fragment have no naming scheme, so the answer is empty.
    EXPECT_STREQ("", tree.chords[0]->GetUniqueName().String());

    // The names already match their places, so renaming must leave them as they are; the call on a
    // node without children must do nothing.
    tree.root.AutoRenameChildren();
    tree.line2->AutoRenameChildren();
    tree.chords[0]->AutoRenameChildren();
    EXPECT_EQ((std::vector<std::string>{"Part 1", "Part 2"}), ChildNames(&tree.root));
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), ChildNames(tree.line2));
    EXPECT_TRUE(tree.part1->HasChild("Line 2"));
    EXPECT_FALSE(tree.part1->HasChild("Line 3"));
}

TEST(SongFragmentTest, PathsAndIndexArrays)
{
    Tree tree;
    char buffer[256];
    tree.root.GetFullPath(buffer, sizeof(buffer));
    EXPECT_STREQ("/", buffer);
    EXPECT_STREQ("/Part 1/Line 2/B", tree.chords[1]->GetFullPath().String());
    // Eight bytes hold seven characters and the closing zero, which is exactly "/Part 1".
    tree.chords[1]->GetFullPath(buffer, 8); // cut to the buffer
    EXPECT_STREQ("/Part 1", buffer);

    tree.root.GetFullPathUTF8(buffer, sizeof(buffer));
    EXPECT_STREQ("\"Song\"", buffer);
    tree.chords[0]->GetFullPathUTF8(buffer, sizeof(buffer));
    // The literal is split before the A because a hex escape takes in all hex digits that follow:
    // B8 and A would be read as one number too large for a char. This variant of the path also
    // names the root, in quotes.
    EXPECT_STREQ("\"Song\"\xE2\x96\xB8Part 1\xE2\x96\xB8Line 2\xE2\x96\xB8"
                 "A",
                 buffer);

    EXPECT_EQ(tree.chords[1], tree.root.FindFragmentByPath("/Part 1/Line 2/B"));
    EXPECT_EQ(tree.chords[1], tree.root.FindFragmentByPath("Part 1/Line 2/B"));
    EXPECT_EQ(&tree.root, tree.root.FindFragmentByPath("/"));
    // The path is taken from the node that is asked, so the part's own name is left out.
    EXPECT_EQ(tree.line2, tree.part1->FindFragmentByPath("Line 2"));
    EXPECT_EQ(nullptr, tree.root.FindFragmentByPath("/Part 1/Line 9"));
    EXPECT_EQ(nullptr, tree.root.FindFragmentByPath(nullptr));
    // A path far longer than any name in the tree must simply find nothing.
    const std::string longPath = "/" + std::string(600, 'x');
    EXPECT_EQ(nullptr, tree.root.FindFragmentByPath(longPath.c_str()));

    // One byte for each level, the part in the lowest, counted from 1: third chord, second line,
    // first part gives 0x030201. The root has no index and gives 0.
    EXPECT_EQ(0x030201u, tree.chords[2]->GetIndexArray());
    EXPECT_EQ(0x02u, tree.part2->GetIndexArray());
    EXPECT_EQ(0u, tree.root.GetIndexArray());
    EXPECT_EQ(tree.chords[2], tree.root.FindFragmentByIndexArray(0x030201));
    // Indices count from the root whichever node is asked, unlike the path search above.
    EXPECT_EQ(tree.chords[2], tree.chords[0]->FindFragmentByIndexArray(0x030201));
    EXPECT_EQ(tree.line2, tree.root.FindFragmentByIndexArray(0x000201));
    EXPECT_EQ(&tree.root, tree.root.FindFragmentByIndexArray(0));
    // A zero byte ends the descent, so a zero in the lowest position answers the root and the
    // bytes above it are ignored.
    EXPECT_EQ(&tree.root, tree.root.FindFragmentByIndexArray(0x030200));
    EXPECT_EQ(nullptr, tree.root.FindFragmentByIndexArray(0x030202)); // part 2 has one line
    EXPECT_EQ(nullptr, tree.root.FindFragmentByIndexArray(0x040201));
}

TEST(SongFragmentTest, CopiesKeepReferencesAndDropSelection)
{
    Tree tree;
    tree.line2->selected = true;
    tree.line2->tempo = 99.0f;
    tree.line2->chordRules = "Rules";

    // The copy constructor takes the values, the parent pointer and the selection but no children.
    // The parent does not list the copy, so the test's own scope destroys it.
    SongFragment shallow(*tree.line2);
    EXPECT_FALSE(shallow.HasChildList());
    EXPECT_EQ(tree.part1, shallow.parent);
    EXPECT_EQ(2, shallow.level);
    EXPECT_TRUE(shallow.selected);
    EXPECT_EQ(99.0f, shallow.tempo);
    SongFragment assigned;
    assigned = *tree.line2;
    EXPECT_STREQ("Rules", assigned.chordRules.String());
    EXPECT_FALSE(assigned.HasChildList());

    // Copies the children as well and clears the selection. The copy still names the old parent
    // without being in its list, so the caller owns it, hence the unique_ptr.
    std::unique_ptr<SongFragment> copy(SongFragment::CopyTree(tree.line2));
    ASSERT_NE(nullptr, copy);
    EXPECT_FALSE(copy->selected);
    EXPECT_EQ(tree.part1, copy->parent);
    EXPECT_EQ((std::vector<std::string>{"A", "B", "C"}), ChildNames(copy.get()));
    EXPECT_NE(tree.chords[0], copy->ChildAt(0));
    EXPECT_EQ(copy.get(), copy->ChildAt(0)->parent);
    EXPECT_EQ(3, copy->ChildAt(0)->level);

    // Unlike CopyTree, cloning renames the nodes it makes; the original part keeps its name.
    std::unique_ptr<SongFragment> clone(tree.part1->CloneTree(false, nullptr, nullptr, nullptr));
    int nodes = 0;
    clone->ForEach(
        [&nodes](SongFragment* node)
        {
            ++nodes;
            EXPECT_STREQ("Cloned", node->name.String());
        });
    EXPECT_EQ(7, nodes); // part, two lines, four chord fragments
    EXPECT_STREQ("Part 1", tree.part1->name.String());
}

TEST(SongFragmentTest, DividingAndSplitting)
{
    Tree tree;
    SongFragment* b = tree.chords[1];
    b->chord.SetTo("Minor", 2, 3, 7);
    b->colour = 0x12345678;
    b->chordRules = "Rules";
    // The cut is counted from the fragment's own start. At 0 or at its full length one half would
    // be empty, so both are refused.
    EXPECT_FALSE(b->DivideAt(0));
    EXPECT_FALSE(b->DivideAt(256));
    SongFragment loose;
    loose.length = 100;
    EXPECT_FALSE(loose.DivideAt(50)); // no parent
    EXPECT_EQ(3, tree.line2->CountChildren());

    SongFragment* second = nullptr;
    // B starts at 768 and is 256 long, so a cut at 100 leaves 100 and gives a second half at 868
    // with 156. It is called D because A, B and C are taken.
    ASSERT_TRUE(b->DivideAt(100, &second));
    ASSERT_NE(nullptr, second);
    EXPECT_EQ(2, tree.line2->IndexOfChild(second));
    EXPECT_STREQ("D", second->name.String());
    EXPECT_EQ(100, b->length);
    EXPECT_EQ(868, second->position);
    EXPECT_EQ(156, second->length);
    EXPECT_TRUE(second->chord.SameAs(&b->chord));
    EXPECT_EQ(0u, second->colour); // not copied
    EXPECT_STREQ("", second->chordRules.String());

    // The child holding 1100 (C: 1024..1280) is cut there.
    SongFragment* right = tree.line2->SplitChildFragmentsAt(1100);
    ASSERT_NE(nullptr, right);
    SongFragment* c = tree.chords[2];
    EXPECT_TRUE(c->splitMarker);
    EXPECT_EQ(76, c->length);
    EXPECT_EQ(1100, right->position);
    EXPECT_EQ(180, right->length);
    EXPECT_FALSE(right->splitMarker);
    EXPECT_EQ(c, tree.line2->SplitChildFragmentsAt(1024)); // at a start: no cut
    EXPECT_EQ(nullptr, tree.line2->SplitChildFragmentsAt(5000));
}

TEST(SongFragmentTest, SplitLineAndGlueLines)
{
    Tree tree;
    EXPECT_FALSE(tree.chords[0]->SplitLine(600)); // not a line
    // A cut at the line's end, 512 + 768 = 1280, counts as done although there is nothing to split
    // off.
    EXPECT_TRUE(tree.line2->SplitLine(1280));     // its own end
    EXPECT_EQ(2, tree.part1->CountChildren());

    // 900 falls inside B, which runs from 768 to 1024. B is cut first, then its right half and C
    // move to a new line placed right after this one.
    ASSERT_TRUE(tree.line2->SplitLine(900));
    ASSERT_EQ(3, tree.part1->CountChildren());
    SongFragment* newLine = tree.part1->ChildAt(2);
    EXPECT_EQ((std::vector<std::string>{"A", "B"}), ChildNames(tree.line2));
    EXPECT_EQ(2, newLine->CountChildren());
    EXPECT_EQ(900, newLine->ChildAt(0)->position);
    EXPECT_EQ(tree.chords[2], newLine->ChildAt(1));
    EXPECT_EQ(newLine, tree.chords[2]->parent);
    EXPECT_TRUE(tree.chords[1]->splitMarker);

    // Only the line right after, or the first line of another part, glues.
    tree.line1->GlueLines(newLine);
    EXPECT_EQ(3, tree.part1->CountChildren());
    SongFragment* otherPart = tree.part2->ChildAt(0);
    // Gives the other part's first line a chord, so that gluing it later has something to move.
    AddNamed(otherPart, "X", 256);
    // The two chords of the new line join the two left here. The emptied line is taken out of the
    // part but not destroyed.
    tree.line2->GlueLines(newLine);
    EXPECT_EQ(2, tree.part1->CountChildren());
    EXPECT_EQ(4, tree.line2->CountChildren());
    EXPECT_EQ(0, newLine->CountChildren());
    EXPECT_EQ(tree.line2, tree.chords[2]->parent);
    // Gluing leaves the emptied line to the caller, and nothing lists it any more, so it is
    // deleted here.
    delete newLine;
    tree.line2->GlueLines(otherPart);
    EXPECT_EQ(0, tree.part2->CountChildren());
    EXPECT_EQ(5, tree.line2->CountChildren());
    delete otherPart;
}

TEST(SongFragmentTest, SearchingSelectingAndComparing)
{
    Tree tree;
    EXPECT_EQ(tree.chords[1], tree.root.FindFragment("B", nullptr));
    EXPECT_EQ(tree.line2, tree.root.FindFragment("Line 2", nullptr));
    EXPECT_EQ(nullptr, tree.root.FindFragment("Z", nullptr));

    TList<SongFragment*> list;
    // Levels 1 to 2 take in two parts and three lines. The order is depth first: a part is
    // followed by its own lines before the next part.
    tree.root.CollectFragments(list, 1, 2);
    EXPECT_EQ(5, list.CountItems()); // parts and lines, nothing below lines
    EXPECT_EQ(tree.part1, list.ItemAt(0));
    EXPECT_EQ(tree.line1, list.ItemAt(1));

    // Overlap is enough: A runs from 512 to 768 and B from 768 to 1024, so both are touched by 600
    // to 800, while C starts at 1024. The line around them is selected too.
    tree.root.SelectAllInRange(600, 800);
    list.MakeEmpty();
    tree.root.CollectSelectedFragments(list, 3, 3);
    ASSERT_EQ(2, list.CountItems());
    EXPECT_EQ(tree.chords[0], list.ItemAt(0));
    EXPECT_EQ(tree.chords[1], list.ItemAt(1));
    EXPECT_TRUE(tree.line2->selected);
    tree.root.DeselectAll();
    tree.part2->SelectAll();
    list.MakeEmpty();
    tree.root.CollectSelectedFragments(list, 0, 3);
    EXPECT_EQ(2, list.CountItems());

    EXPECT_FALSE(tree.root.HasSignatureOverrideInChildren());
    // A node's own signature does not count, just those below it; the last check on the chord
    // fragment shows the same.
    tree.root.signature = Signature(3, 4);
    tree.chords[2]->signature = Signature(0, 255);
    EXPECT_FALSE(tree.root.HasSignatureOverrideInChildren()); // the host marker does not count
    tree.chords[2]->signature = Signature(6, 8);
    EXPECT_TRUE(tree.root.HasSignatureOverrideInChildren());
    EXPECT_FALSE(tree.part2->HasSignatureOverrideInChildren());
    EXPECT_FALSE(tree.chords[2]->HasSignatureOverrideInChildren());

    EXPECT_EQ(-1, tree.chords[0]->FindChordNamingOption());
    tree.part1->chordNamingOption = 2;
    EXPECT_EQ(2, tree.chords[0]->FindChordNamingOption());
    SongFragment* source = nullptr;
    // With no rules set anywhere the walk ends at the root and reports it as the source, whereas
    // the tempo and signature walks leave the source null.
    EXPECT_STREQ("", tree.chords[0]->FindChordRules(&source).String());
    EXPECT_EQ(&tree.root, source);
    tree.line2->chordRules = "Rules";
    EXPECT_STREQ("Rules", tree.chords[0]->FindChordRules(&source).String());
    EXPECT_EQ(tree.line2, source);

    // The two fragments have different names and positions, so neither takes part in the
    // comparison, but the tempo does.
    EXPECT_TRUE(tree.chords[0]->SameAs(tree.chords[1]));
    EXPECT_FALSE(tree.chords[0]->SameAs(nullptr));
    EXPECT_FALSE(tree.chords[0]->SameAs(tree.line2));
    tree.chords[1]->tempo = 90.0f;
    EXPECT_FALSE(tree.chords[0]->SameAs(tree.chords[1]));
}

TEST(SongFragmentTest, DumpIndentsAndShowsQuarterNotes)
{
    Tree tree;
    const std::string text = tree.line2->Dump(1).String();
    char expected[256];
    // The dump shows positions and lengths in quarter notes of 256 ticks: 512 becomes 2 and 768
    // becomes 3. Level 1 is indented by two spaces, its children by four.
    std::snprintf(expected, sizeof(expected), "  Line 2 (pos=2, len=3, chord=");
    EXPECT_EQ(0u, text.find(expected));
    // Formats the pointers with %p here too, because their text differs between platforms.
    std::snprintf(expected, sizeof(expected), "parent=%p, this=%p)\n    A (pos=2, len=1,",
                  static_cast<void*>(tree.part1), static_cast<void*>(tree.line2));
    EXPECT_NE(std::string::npos, text.find(expected));
    int lines = 0;
    for (char c : text)
        lines += c == '\n';
    // One line of text for the node and one for each of its three children.
    EXPECT_EQ(4, lines);
}

TEST(SongFragmentTest, FragRecordRoundTrip)
{
    // Plug-in mode is needed because a stand-alone reader replaces the host markers for tempo and
    // signature set below.
    VstMode mode(true);
    Tree tree;
    tree.root.tempo = -2.0f;
    tree.root.signature = Signature(0, 255);
    tree.root.scale.SetTo(short{2}, true);
    tree.root.chordMagnetMode = 3;
    tree.root.colour = 0xFF102030;
    tree.chords[1]->chord.SetTo("Minor", 9, 3, 7);
    tree.chords[1]->splitMarker = true;
    tree.chords[1]->selected = true;
    tree.line2->chordRules = "Pop Minor Scale Rules";
    tree.line2->chordRulesFixed = true;
    tree.line2->chordNamingOption = 1;

    // Rendered and coloured as the reader leaves them (attaching colours
    // uncoloured nodes), so that the records compare.
    tree.root.UpdateAfterUnflatten(nullptr, nullptr, 0);
    // Sets the alpha byte and the lowest bit so that no colour is 0 and none gets recoloured when
    // attached. The root's 0xFF102030 thus becomes the 0xFF102031 checked after reading.
    tree.root.ForEach([](SongFragment* node) { node->colour |= 0xFF000001u; });
    Bytes bytes = Written(tree.root);
    PBuffer in = Over(bytes);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "garf", 4)); // the code little-endian, as in the file
    EXPECT_EQ(1, bytes[4]);

    SongFragment read;
    ASSERT_EQ(0, read.UnflattenBinary(&in));
    // The reader must stop exactly at the end of the record, as a song has further data after it.
    EXPECT_EQ(in.Capacity(), in.Cursor());
    read.UpdateAfterUnflatten(nullptr, nullptr, 0);
    EXPECT_EQ(-2.0f, read.tempo);
    EXPECT_EQ(Signature(0, 255), read.signature);
    EXPECT_TRUE(read.scale.SameAs(&tree.root.scale));
    EXPECT_EQ(3, read.chordMagnetMode);
    EXPECT_EQ(0xFF102031u, read.colour);
    SongFragment* line2 = read.FindFragmentByPath("/Part 1/Line 2");
    ASSERT_NE(nullptr, line2);
    EXPECT_EQ(2, line2->level);
    EXPECT_EQ(768, line2->length);
    EXPECT_STREQ("Pop Minor Scale Rules", line2->chordRules.String());
    EXPECT_TRUE(line2->chordRulesFixed);
    EXPECT_EQ(1, line2->chordNamingOption);
    SongFragment* b = line2->ChildAt(1);
    EXPECT_TRUE(b->chord.SameAs(&tree.chords[1]->chord));
    EXPECT_GT(b->chord.renderedCount, 0); // rendered after reading
    EXPECT_TRUE(b->splitMarker);
    EXPECT_TRUE(b->selected);
    EXPECT_FALSE(b->chordRulesFixed);
    EXPECT_FALSE(line2->ChildAt(0)->chord.IsValid());
    EXPECT_EQ(0, b->position); // positions are not stored

    // Written again, the record is the same bytes.
    const Bytes again = Written(read);
    // Sizes first, so that the loop below stays within both vectors; comparing byte by byte then
    // names the first place that differs.
    ASSERT_EQ(bytes.size(), again.size());
    for (size_t i = 0; i < bytes.size(); ++i)
        ASSERT_EQ(bytes[i], again[i]) << "at " << i;
}

TEST(SongFragmentTest, FragReadingDefaults)
{
    SongFragment node;
    node.SetName("N");
    node.tempo = -2.0f;
    node.signature = Signature(0, 255);
    node.length = 777;
    node.chordNamingOption = 4;
    node.colour = 0x11223344;
    node.chordRules = "R";
    Bytes full = Written(node);
    // Tag, version, "N\0", "\0", tempo, signature, length.
    const int afterLength = 4 + 1 + 2 + 1 + 4 + 4 + 4;
    for (bool plugin : {false, true})
    {
        SCOPED_TRACE(plugin ? "plug-in" : "stand-alone");
        VstMode mode(plugin);
        PBuffer cut = Over(full, afterLength);
        SongFragment read;
        read.AddChild(new SongFragment()); // forgotten by the reader
        // Set to something odd, so that the 0 found afterwards must come from the reader. That 0
        // also differs from the -1 of a new node.
        read.chordNamingOption = 9;
        ASSERT_EQ(0, read.UnflattenBinary(&cut));
        EXPECT_STREQ("N", read.name.String());
        // The host markers make sense just inside a host. Stand-alone they are turned into fixed
        // values: 120 and 4/4.
        EXPECT_EQ(plugin ? -2.0f : 120.0f, read.tempo);
        EXPECT_EQ(plugin ? Signature(0, 255) : Signature(4, 4), read.signature);
        EXPECT_EQ(777, read.length);
        EXPECT_EQ(0, read.chordNamingOption);
        EXPECT_EQ(0u, read.colour);
        EXPECT_STREQ("", read.chordRules.String());
        EXPECT_EQ(0, read.CountChildren());
    }

    // A signature word outside 0x01000000..0x01FFFFFF stays unset.
    Bytes badBytes = full;
    // The signature word starts at byte 12 and is stored low byte first, so byte 15 is its
    // highest; 2 puts the word outside the accepted range.
    badBytes[4 + 1 + 2 + 1 + 4 + 3] = 2;
    PBuffer bad = Over(badBytes);
    SongFragment read;
    ASSERT_EQ(0, read.UnflattenBinary(&bad));
    EXPECT_EQ(Signature(0, 0), read.signature);
}

TEST(SongFragmentTest, FragRefusals)
{
    SongFragment node;
    node.SetName("N");
    const Bytes full = Written(node);
    struct Case
    {
        const char* what;
        // A size or flipAt of -1 means that the record is left whole or unchanged, so each case
        // damages one thing.
        int size;
        int flipAt;
        unsigned char value;
    };
    const Case cases[] = {
        {"empty", 0, -1, 0},
        {"tag only", 4, -1, 0},
        {"foreign tag", -1, 0, 'x'},
        {"version 2", -1, 4, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        Bytes bytes = full;
        if (c.flipAt >= 0)
            bytes[c.flipAt] = c.value;
        PBuffer in = Over(bytes, c.size);
        SongFragment read;
        EXPECT_EQ(-1, read.UnflattenBinary(&in));
    }
    SongFragment read;
    EXPECT_EQ(-1, read.UnflattenBinary(nullptr));
}

TEST(SongFragmentTest, FragChildrenFailAndNestingIsBounded)
{
    // A child count claiming more children than there are bytes: the
    // children read stay, the record fails.
    Tree tree;
    Bytes full = Written(*tree.line2);
    // Without the line's end mark and its last child (51 bytes).
    PBuffer cut = Over(full, static_cast<int>(full.size()) - 2 - 51);
    SongFragment read;
    EXPECT_EQ(-1, read.UnflattenBinary(&cut));
    EXPECT_EQ(2, read.CountChildren());

    // Nesting: a chain of records, each claiming one child.
    SongFragment leaf;
    const Bytes one = Written(leaf);
    // A leaf's record ends in an int32 child count and a two-byte end mark. What comes before them
    // can be repeated with other counts.
    const size_t headerSize = one.size() - 4 - 2; // without count and end mark
    // Headers come first, each claiming one child except the last, and the end marks follow
    // together, because a parent's mark stands after its child's whole record. For depth 3 the
    // counts are 1, 1, 0, followed by six zero bytes.
    auto chain = [&](int depth)
    {
        Bytes out;
        for (int i = 0; i < depth; ++i)
        {
            out.insert(out.end(), one.begin(), one.begin() + headerSize);
            const int32_t count = i + 1 < depth ? 1 : 0;
            const auto* p = reinterpret_cast<const unsigned char*>(&count);
            out.insert(out.end(), p, p + 4);
        }
        out.insert(out.end(), 2 * static_cast<size_t>(depth), 0);
        return out;
    };
    // The deepest chain still accepted: the limit counts records including the outermost one.
    Bytes fitsBytes = chain(SongFragment::kMaxDepth);
    PBuffer fits = Over(fitsBytes);
    SongFragment deepOk;
    EXPECT_EQ(0, deepOk.UnflattenBinary(&fits));
    // Reading goes one level deeper for each nested record, so without the limit this chain could
    // exhaust the stack.
    Bytes tooDeepBytes = chain(100000);
    PBuffer tooDeep = Over(tooDeepBytes);
    SongFragment deep;
    EXPECT_EQ(-1, deep.UnflattenBinary(&tooDeep));
}

TEST(SongFragmentTest, FragTruncationsAndByteFlipsStayInBounds)
{
    Tree tree;
    tree.root.scale.SetTo(short{4}, false);
    tree.chords[0]->chord.SetTo("Major", 0, 4, 7);
    tree.line2->chordRules = "Rules";
    Bytes full = Written(tree.root);
    // Tries each length short of the whole record. Some cuts are valid, such as one right after
    // the length field, so either answer is accepted.
    for (int size = 0; size < static_cast<int>(full.size()); ++size)
    {
        // A vector of exactly this size lets a memory checker notice a read past the cut, which
        // would go unseen inside the full record.
        Bytes copy(full.begin(), full.begin() + size); // ends where the bytes end
        PBuffer cut = Over(copy);
        SongFragment read;
        const int result = read.UnflattenBinary(&cut);
        EXPECT_TRUE(result == 0 || result == -1);
        EXPECT_LE(cut.Cursor(), size);
    }
    for (size_t at = 0; at < full.size(); ++at)
    {
        // The smallest and largest values of a byte, signed and unsigned. In the high byte of a
        // count they make it huge or negative.
        for (unsigned char value : {0x00, 0x7F, 0x80, 0xFF})
        {
            Bytes bytes = full;
            bytes[at] = value;
            PBuffer flipped = Over(bytes);
            SongFragment read;
            const int result = read.UnflattenBinary(&flipped);
            EXPECT_TRUE(result == 0 || result == -1);
            // Whatever a changed length or count claims, the cursor must not pass the end of the
            // buffer.
            EXPECT_LE(flipped.Cursor(), flipped.Capacity());
        }
    }
}
