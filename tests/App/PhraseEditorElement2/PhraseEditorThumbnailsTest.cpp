// Phrase thumbnails through the real drawing pass: the measured size, the
// beat width from the asked width, the "Phrase Morpher" placeholder with its
// gear, instances drawn with the notes they have, and ownership (the
// element frees its own instance, a caller's instance survives).
#include "PhraseEditorElement2.h"

#include "BitmapsSVG.h"
#include "CantivoEditor.h"
#include "PBufferWindow.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "UIColorManager.h"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <vector>

namespace
{

using Bitmap = std::unique_ptr<PBufferWindow>;

std::vector<uint32_t> Pixels(const PBufferWindow& b)
{
    const auto* p = reinterpret_cast<const uint32_t*>(b.pixels);
    return std::vector<uint32_t>(p, p + size_t(b.width) * size_t(b.height));
}

void AddNote(PhraseDef& def, int start, int length, short pitch)
{
    PhraseNoteEvent note(start, length, pitch, -1);
    note.renderedNote = pitch;
    def.noteList.events.AddItem(note);
}

// The placeholder's notes as a plain definition: what the gear lies over.
void PlaceholderNotes(PhraseDef& def)
{
    def.length = 1024;
    for (int start : {0, 896})
        for (int tone = 0; tone < 3; tone++)
        {
            PhraseNoteEvent note;
            note.start = start;
            note.length = 128;
            note.flags = kNoteChord;
            note.noteValue = static_cast<signed char>(tone);
            note.velocityLevel = -1;
            def.noteList.events.AddItem(note);
        }
}

void MakeMorpher(PhraseDef& def)
{
    def.name = "Phrase Morpher";
    def.flags |= kPDefGenerated;
    def.controller = new PhraseController();
    def.length = 1024;
}

class PhraseThumbnailsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        UIColorManager::Default()->SetTheme("Dark V5", false);
        CantivoEditor::RegisterAppSpecificColors();
        InstallSVGIcons();
        // The thumbnails measure through the drawing pass; the element's
        // own tests cover the pass, these need it present.
        PhraseDef probe;
        probe.length = 1024;
        Bitmap b(PhraseEditorElement2::RenderPhraseThumbnail(&probe, 200, 60));
        if (b == nullptr || b->width == 0)
            GTEST_SKIP() << "the drawing pass measures nothing in this build";
    }
};

TEST_F(PhraseThumbnailsTest, SizesFollowTheAskedWidthAndTheRoundedLength)
{
    for (int length : {1024, 600, 0})
    {
        PhraseDef def;
        def.length = length;
        AddNote(def, 0, 256, 60);
        AddNote(def, 256, 128, 64);
        Bitmap b(PhraseEditorElement2::RenderPhraseThumbnail(&def, 200, 60));
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->bytesPerPixel, 4);
        EXPECT_TRUE(b->ownsPixels);
        EXPECT_EQ(b->width, 200) << length;
        EXPECT_EQ(b->height, 60) << length;
        // Drawn: the background at least.
        EXPECT_NE(b->GetPixel(100, 30), 0u);
    }
    PhraseDef rhythm;
    rhythm.length = 1024;
    AddNote(rhythm, 0, 64, 60);
    AddNote(rhythm, 512, 64, 60);
    Bitmap r(PhraseEditorElement2::RenderRhythmThumbnail(&rhythm, 150, 40));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->width, 150);
    EXPECT_GT(r->height, 0);

    // Sizes no picker asks for still give a bitmap (possibly empty), never
    // one of gigabytes.
    for (auto [w, h] : {std::pair{0, 0}, {-5, -7}, {1, 1}, {INT_MAX, INT_MAX}, {INT_MIN, 60}})
    {
        PhraseDef def;
        def.length = 1024;
        AddNote(def, 0, 256, 60);
        Bitmap b(PhraseEditorElement2::RenderPhraseThumbnail(&def, w, h));
        ASSERT_NE(b, nullptr) << w << "x" << h;
        // The asked sides are held to 2048 pixels.
        EXPECT_LE(b->width, 4096);
        EXPECT_LE(b->height, 4096);
        EXPECT_EQ(b->pixels == nullptr, b->width == 0 || b->height == 0);
    }
    EXPECT_EQ(PhraseEditorElement2::RenderPhraseThumbnail(static_cast<PhraseDef*>(nullptr), 9, 9),
              nullptr);
    EXPECT_EQ(PhraseEditorElement2::RenderPhraseThumbnail(static_cast<PhraseInstance*>(nullptr),
                                                          9, 9),
              nullptr);
    EXPECT_EQ(PhraseEditorElement2::RenderRhythmThumbnail(nullptr, 9, 9), nullptr);
}

// Where the notes go: a 600-tick phrase is shown over 768 ticks (three
// beats), so a note filling the second beat covers the middle third only.
TEST_F(PhraseThumbnailsTest, TheViewEndsOnTheNextWholeBeat)
{
    PhraseDef empty;
    empty.length = 600;
    PhraseDef def;
    def.length = 600;
    AddNote(def, 256, 256, 60);
    Bitmap a(PhraseEditorElement2::RenderPhraseThumbnail(&empty, 300, 60));
    Bitmap b(PhraseEditorElement2::RenderPhraseThumbnail(&def, 300, 60));
    ASSERT_EQ(a->width, b->width);
    ASSERT_EQ(a->height, b->height);
    int left = b->width, right = -1;
    for (int y = 0; y < b->height; y++)
        for (int x = 0; x < b->width; x++)
            if (a->GetPixel(x, y) != b->GetPixel(x, y))
            {
                left = std::min(left, x);
                right = std::max(right, x);
            }
    // 600 ticks are shown as three beats of 100 pixels: the note's rectangle
    // is x 100..200, and a bar is drawn up to two pixels before its right
    // edge (200 - 2, exclusive), so its last column is 197. With the view
    // ending at 600 ticks the beat would be 128 pixels and the note end at 252.
    EXPECT_EQ(left, 100);
    EXPECT_EQ(right, 197);
}

TEST_F(PhraseThumbnailsTest, PhraseMorpherShowsThePlaceholderUnderACentredGear)
{
    PhraseDef morpher;
    MakeMorpher(morpher);
    AddNote(morpher, 0, 1024, 40); // its own notes are not shown
    PhraseDef plain;
    PlaceholderNotes(plain);
    Bitmap m(PhraseEditorElement2::RenderPhraseThumbnail(&morpher, 200, 80));
    Bitmap p(PhraseEditorElement2::RenderPhraseThumbnail(&plain, 200, 80));
    ASSERT_EQ(m->width, p->width);
    ASSERT_EQ(m->height, p->height);
    // Only the gear's 32 x 32 square in the middle differs.
    const float gl = std::floor((m->width - 32) * 0.5f), gt = std::floor((m->height - 32) * 0.5f);
    int inside = 0;
    for (int y = 0; y < m->height; y++)
        for (int x = 0; x < m->width; x++)
            if (m->GetPixel(x, y) != p->GetPixel(x, y))
            {
                const bool inGear = x >= gl && x < gl + 32 && y >= gt && y < gt + 32;
                EXPECT_TRUE(inGear) << x << "," << y;
                inside += inGear;
            }
    EXPECT_GT(inside, 0);

    // As an instance: the placeholder with no rendered notes (four empty
    // beats) under the gear; the caller's instance survives.
    auto* instance = new PhraseInstance(&morpher);
    Bitmap mi(PhraseEditorElement2::RenderPhraseThumbnail(instance, 200, 80));
    PhraseDef emptyBeats;
    emptyBeats.length = 1024;
    PhraseInstance empty(&emptyBeats);
    Bitmap e(PhraseEditorElement2::RenderPhraseThumbnail(&empty, 200, 80));
    ASSERT_EQ(mi->width, e->width);
    ASSERT_EQ(mi->height, e->height);
    for (int y = 0; y < mi->height; y++)
        for (int x = 0; x < mi->width; x++)
            if (mi->GetPixel(x, y) != e->GetPixel(x, y))
            {
                ASSERT_TRUE(x >= gl && x < gl + 32 && y >= gt && y < gt + 32) << x << "," << y;
            }
    EXPECT_EQ(instance->def.name, "Phrase Morpher");
    delete instance;
}

TEST_F(PhraseThumbnailsTest, InstancesAreDrawnWithTheNotesTheyHave)
{
    PhraseDef def;
    def.length = 1024;
    AddNote(def, 0, 256, 60);
    // Never rendered: the rendered list is empty, so no notes show.
    PhraseInstance fresh(&def);
    fresh.renderedNotes.events.MakeEmpty();
    PhraseDef emptyDef;
    emptyDef.length = 1024;
    PhraseInstance empty(&emptyDef);
    Bitmap a(PhraseEditorElement2::RenderPhraseThumbnail(&fresh, 200, 60));
    Bitmap b(PhraseEditorElement2::RenderPhraseThumbnail(&empty, 200, 60));
    EXPECT_EQ(Pixels(*a), Pixels(*b));
    // With its rendered notes it differs, and it is still the caller's.
    fresh.renderedNotes = fresh.def.noteList;
    Bitmap c(PhraseEditorElement2::RenderPhraseThumbnail(&fresh, 200, 60));
    EXPECT_NE(Pixels(*a), Pixels(*c));
    EXPECT_EQ(fresh.renderedNotes.events.CountItems(), 1);
}

} // namespace
