// Section and motive editing of the melody model and the mapping of edited
// phrase notes back into the motives.
#include "MelodyEditorSettings.h"

#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "Scale.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using Segment = MelodyEditorSettings::MelodySegment;

namespace
{
using Notes = std::vector<std::pair<int, int>>; // start, length

// Pitches count up from the starting value in list order, so three notes with pitch 2 get 2, 3 and
// 4. That lets a test tell which note ended up where. The result is a raw heap pointer: the caller
// hands it to a model or deletes it.
NoteListWithOptions* Letter(int length, const Notes& notes, int pitch = 0)
{
    auto* letter = new NoteListWithOptions(new NoteList(length));
    for (const auto& [start, len] : notes)
    {
        BasicNote n;
        n.position = start;
        n.length = len;
        n.note = pitch++;
        n.velocity = 1.0f;
        letter->notes->notes.AddItem(n);
    }
    return letter;
}

// Letter numbers start at 1, and 0 makes a rest. The letter is not looked up, so a section may
// name one that does not exist; some tests below rely on that. The returned pointer serves as the
// handle for later calls on this section.
Segment* Section(MelodyEditorSettings& m, int letter, int length)
{
    auto* s = new Segment();
    s->motive = letter;
    s->rhythm = letter;
    s->length = length;
    m.sections.AddItem(s);
    return s;
}

// Pitch, velocity and flags are dropped, so tests check those separately. The pairs come in list
// order, and the expected values must be written in that order too.
Notes NotesOf(const NoteList* list)
{
    Notes out;
    for (const BasicNote& n : list->notes)
        out.emplace_back(n.position, n.length);
    return out;
}

std::vector<int> Lengths(const MelodyEditorSettings& m)
{
    std::vector<int> out;
    for (int i = 0; i < m.sections.CountItems(); i++)
        out.push_back(m.sections.ItemAt(i)->length);
    return out;
}

// The note number is stored as the rendered pitch as well, because mapping a phrase back into
// letters works from the rendered pitch. The velocity of 100 is the one expected later as 100/127
// in a letter.
PhraseNoteEvent Event(int start, int length, short note, bool selected = false)
{
    PhraseNoteEvent e(start, length, note, 100);
    e.renderedNote = note;
    if (selected)
        e.flags |= kNoteSelected;
    return e;
}

// Letters already present keep their numbers; empty ones are appended until the limit is reached.
void FillToEightLetters(MelodyEditorSettings& m)
{
    while (m.letters.CountItems() < MelodyEditorSettings::kMaxLetters)
        m.letters.AddItem(Letter(256, {}));
}
} // namespace

TEST(MelodyEditing, SplitCutsTheLetterAndMakesANewOne)
{
    MelodyEditorSettings m;
    // The four notes have pitches 0 to 3. Splitting at 512 puts 0 and 1 in the old letter and 2
    // and 3 in the new one.
    m.letters.AddItem(Letter(1024, {{0, 256}, {256, 256}, {512, 256}, {768, 256}}));
    Segment* first = Section(m, 1, 1024);
    first->transpose = 2;
    Segment* other = Section(m, 1, 1024); // plays the same letter

    ASSERT_TRUE(m.SplitSegment(first, 512));
    ASSERT_EQ(m.letters.CountItems(), 2);
    EXPECT_EQ(NotesOf(m.GetLetter(1)), (Notes{{0, 256}, {256, 256}}));
    EXPECT_EQ(m.GetLetter(1)->length, 512);
    EXPECT_EQ(NotesOf(m.GetLetter(2)), (Notes{{0, 256}, {256, 256}}));
    // The new letter counts time from its own start: the note of pitch 2 moves from 512 to 0 and
    // keeps its pitch.
    EXPECT_EQ(m.GetLetter(2)->notes.ItemAt(0).note, 2);
    EXPECT_EQ(m.GetLetter(2)->length, 512);
    // The length is divided for the split section alone. The other section stays at 1024 ticks
    // although its letter is now 512 long.
    EXPECT_EQ(Lengths(m), (std::vector<int>{512, 512, 1024}));
    const Segment* second = m.sections.ItemAt(1);
    EXPECT_EQ(second->motive, 2);
    EXPECT_EQ(second->rhythm, 2);
    // The second half takes over the transposition, otherwise its notes would sound two steps
    // lower than before the split.
    EXPECT_EQ(second->transpose, 2);
    EXPECT_EQ(m.sections.ItemAt(2), other);
    EXPECT_EQ(other->motive, 1); // the shared letter lost its tail too

    // A note across the split is cut in the old letter and its tail starts
    // the new one.
    MelodyEditorSettings across;
    // The second note runs from 384 to 640. Cut at 512, it leaves 128 ticks in the old letter and
    // 128 ticks at position 0 of the new one.
    across.letters.AddItem(Letter(1024, {{0, 128}, {384, 256}}));
    ASSERT_TRUE(across.SplitSegment(Section(across, 1, 1024), 512));
    EXPECT_EQ(NotesOf(across.GetLetter(1)), (Notes{{0, 128}, {384, 128}}));
    EXPECT_EQ(NotesOf(across.GetLetter(2)), (Notes{{0, 128}}));
}

TEST(MelodyEditing, SplitAtTheEdgesDoesNothingAndRefusalsChangeNothing)
{
    // The ticks cover the section's start, a point before it, its exact end and a point far past
    // it. The call returns true for these, so true alone does not mean that a section was added.
    for (int tick : {0, -5, 1024, 5000})
    {
        MelodyEditorSettings m;
        m.letters.AddItem(Letter(1024, {{0, 256}, {512, 256}}));
        Segment* s = Section(m, 1, 1024);
        EXPECT_TRUE(m.SplitSegment(s, tick)) << tick;
        EXPECT_EQ(m.letters.CountItems(), 1);
        EXPECT_EQ(Lengths(m), (std::vector<int>{1024}));
        EXPECT_EQ(NotesOf(m.GetLetter(1)).size(), 2u);
    }

    // Eight letters, only the first used: nothing may make a ninth.
    MelodyEditorSettings full;
    full.letters.AddItem(Letter(1024, {{0, 256}, {512, 256}}));
    FillToEightLetters(full);
    Segment* s = Section(full, 1, 1024);
    // False marks a real refusal, unlike the edge ticks above. The checks further down make sure
    // that no half-finished split is left behind: same letters, same lengths, same notes.
    EXPECT_FALSE(full.SplitSegment(s, 512));
    EXPECT_EQ(full.AddNewSegmentCopyCurrent(s), -1);
    // A letter that gets a number belongs to the model. With -1 the ownership stays here, hence
    // the delete below.
    auto* extra = new NoteListWithOptions(nullptr);
    EXPECT_EQ(full.AddNewLetter(extra), -1);
    delete extra; // not taken
    Scale scale;
    scale.SetToCMajor();
    EXPECT_EQ(full.AddNewSegmentGenerateNew(s, &scale), -1);
    EXPECT_EQ(full.letters.CountItems(), 8);
    EXPECT_EQ(Lengths(full), (std::vector<int>{1024}));
    EXPECT_EQ(s->motive, 1);
    EXPECT_EQ(NotesOf(full.GetLetter(1)).size(), 2u);

    // Sections the callers should not pass: a rest, one outside the model.
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(1024, {{0, 256}}));
    Segment* rest = Section(m, 0, 1024);
    Section(m, 1, 1024);
    // This section lives on the stack and is in no list, so the model may neither insert nor free
    // it.
    Segment outsider;
    EXPECT_FALSE(m.SplitSegment(rest, 512));
    EXPECT_FALSE(m.SplitSegment(&outsider, 512));
    // The rest does have a section after it, so the refusal comes from its being a rest and not
    // from a missing neighbour.
    EXPECT_FALSE(m.GlueSegment(rest));
    EXPECT_FALSE(m.GlueSegment(&outsider));
    EXPECT_EQ(m.AddNewSegmentCopyCurrent(rest), -1);
    EXPECT_EQ(Lengths(m), (std::vector<int>{1024, 1024}));
    EXPECT_EQ(m.letters.CountItems(), 1);
}

TEST(MelodyEditing, GlueJoinsTheNextSectionsNotes)
{
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(1024, {{0, 512}}));
    m.letters.AddItem(Letter(512, {{0, 256}, {256, 256}}));
    Segment* a = Section(m, 1, 1024);
    Section(m, 2, 512);
    // The active section is the one that gluing will remove, to check that the pointer is moved to
    // the surviving section.
    m.active_section = m.sections.ItemAt(1);

    EXPECT_FALSE(m.GlueSegment(m.sections.ItemAt(1))); // the last section
    EXPECT_EQ(Lengths(m), (std::vector<int>{1024, 512}));

    ASSERT_TRUE(m.GlueSegment(a));
    EXPECT_EQ(Lengths(m), (std::vector<int>{1536}));
    EXPECT_EQ(m.GetLetter(1)->length, 1536);
    // The joined notes are shifted by the first section's length: 0 becomes 1024 and 256 becomes
    // 1280. The letter grows to 1024 + 512 = 1536.
    EXPECT_EQ(NotesOf(m.GetLetter(1)), (Notes{{0, 512}, {1024, 256}, {1280, 256}}));
    EXPECT_EQ(m.letters.CountItems(), 2); // B stays
    EXPECT_EQ(m.active_section, a);       // never left pointing at the deleted one
}

TEST(MelodyEditing, SectionInsertionCopyAndDeletion)
{
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(1024, {}));
    Segment* a = Section(m, 1, 1024);
    // A variation and an unusual lowest pitch make it visible whether a new section is a full copy
    // of its source.
    a->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0.0f, 0.0f);
    a->lowest_pitch = -4;

    // The flag picks the side: false inserts in front of the given section, true behind it. The
    // list is then before, a, after.
    Segment* before = m.AddNewSegment(a, false);
    Segment* after = m.AddNewSegment(a, true);
    ASSERT_EQ(m.sections.CountItems(), 3);
    EXPECT_EQ(m.sections.ItemAt(0), before);
    EXPECT_EQ(m.sections.ItemAt(2), after);
    EXPECT_EQ(after->variations.CountItems(), 1);
    EXPECT_EQ(after->lowest_pitch, -4);

    // A copy of a section outside the model is handed back, not inserted.
    Segment outsider;
    outsider.length = 77;
    // The caller owns this returned copy, because no section list holds it.
    Segment* free = m.AddNewSegment(&outsider, true);
    ASSERT_NE(free, nullptr);
    EXPECT_EQ(free->length, 77);
    EXPECT_EQ(m.sections.CountItems(), 3);
    delete free;

    // The rest lands directly behind a, at index 2, and pushes the later section to index 3. The
    // second call finds no place for its section and adds nothing, so the count is 4 and not 5.
    m.AddNewRestSegmentAfter(a, 300);
    m.AddNewRestSegmentAfter(&outsider, 300);
    ASSERT_EQ(m.sections.CountItems(), 4);
    EXPECT_EQ(m.sections.ItemAt(2)->motive, 0);
    EXPECT_EQ(m.sections.ItemAt(2)->rhythm, 0);
    EXPECT_EQ(m.sections.ItemAt(2)->length, 300);

    // The length of the added section follows the signature: 3/4 gives 768 ticks, three times 256.
    // With 0/0 it still gets 256 ticks instead of none.
    m.signature = Signature(3, 4);
    m.AddNewRestSegmentAtTheEnd();
    m.signature = Signature(0, 0);
    m.AddNewRestSegmentAtTheEnd();
    EXPECT_EQ(Lengths(m), (std::vector<int>{1024, 1024, 300, 1024, 768, 256}));
    // Unlike the rest inserted after a section, which has motive and rhythm 0, the one added at
    // the end carries letter 1.
    EXPECT_EQ(m.sections.ItemAt(4)->motive, 1);
    EXPECT_EQ(m.sections.ItemAt(4)->rhythm, 1);

    m.active_section = a;
    // Deleting the active section must clear the pointer to it. The second call names a section
    // outside the list and removes nothing, so six sections become five.
    m.DeleteSegment(a);
    m.DeleteSegment(&outsider);
    EXPECT_EQ(m.active_section, nullptr);
    EXPECT_EQ(m.sections.CountItems(), 5);

    m.DuplicateMelody();
    // The copies follow the originals in the same order. They are separate objects, so changing
    // one half leaves the sections of the other alone.
    EXPECT_EQ(Lengths(m), (std::vector<int>{1024, 300, 1024, 768, 256, 1024, 300, 1024, 768, 256}));
    EXPECT_NE(m.sections.ItemAt(0), m.sections.ItemAt(5));
}

TEST(MelodyEditing, LettersByNumber)
{
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(512, {{0, 128}}));
    // The returned number is the letter's place in the list counted from 1, here 2 for the second
    // letter.
    EXPECT_EQ(m.AddNewLetter(Letter(256, {})), 2);
    Segment* s = Section(m, 2, 256);
    s->shift = 64;
    EXPECT_EQ(m.FirstSegmentByLetter(2), s);
    // Letter 1 exists, but no section plays it, so there is nothing to find.
    EXPECT_EQ(m.FirstSegmentByLetter(1), nullptr);

    // With two letters, 3 is the first number past the end, 0 and -1 lie below the range, and 12
    // is beyond even the limit of eight.
    for (int bad : {0, -1, 3, 12})
    {
        EXPECT_EQ(m.GetLetter(bad), nullptr) << bad;
        EXPECT_EQ(m.GetOptions(bad), nullptr) << bad;
        NoteList notes(64);
        EXPECT_FALSE(m.ReplaceLetter(bad, &notes)) << bad;
        // A refused replacement is not taken over, so the test still has to free it.
        auto* letter = new NoteListWithOptions(nullptr);
        EXPECT_FALSE(m.ReplaceLetter(bad, letter)) << bad;
        delete letter;
    }

    // The section is switched to a new letter of its own, number 3, while its shift is kept.
    // Letter 2 remains as a separate object.
    EXPECT_EQ(m.AddNewSegmentCopyCurrent(s), 3);
    EXPECT_EQ(s->motive, 3);
    EXPECT_EQ(s->rhythm, 3);
    EXPECT_EQ(s->shift, 64);
    EXPECT_NE(m.GetLetter(3), m.GetLetter(2));

    NoteList replacement(2048);
    replacement.notes.AddItem(BasicNote{100, 50, 3, 0, 0, 1.0f, 0, 0});
    // The plain note list is a local variable, so its contents have to be copied into the letter.
    // The other overload, used below with a heap letter, takes over the object when it succeeds.
    ASSERT_TRUE(m.ReplaceLetter(1, &replacement));
    EXPECT_EQ(m.GetLetter(1)->length, 2048);
    EXPECT_EQ(NotesOf(m.GetLetter(1)), (Notes{{100, 50}}));
    ASSERT_TRUE(m.ReplaceLetter(1, Letter(32, {})));
    EXPECT_EQ(m.GetLetter(1)->length, 32);

    Scale scale;
    scale.SetToCMajor();
    // Transposition and a variation join the shift of 64 set earlier, so the checks below can show
    // that generating a new letter resets them, whereas copying the letter kept the shift.
    s->transpose = 3;
    s->AddNewVariation(MelodyEditorSettings::kSimplify, 1, 0, 0, 0.0f, 0.0f);
    const int generated = m.AddNewSegmentGenerateNew(s, &scale);
    ASSERT_EQ(generated, 4);
    EXPECT_EQ(s->motive, 4);
    EXPECT_EQ(s->rhythm, 4);
    EXPECT_EQ(s->shift, 0);
    EXPECT_EQ(s->transpose, 0);
    EXPECT_TRUE(s->variations.IsEmpty());
    EXPECT_EQ(m.GetLetter(4)->length, 256);
}

TEST(MelodyEditing, SectionsByTime)
{
    MelodyEditorSettings m;
    Segment* a = Section(m, 1, 512);
    // The empty section starts at 512, the same tick as the section after it.
    Segment* zero = Section(m, 1, 0);
    Segment* b = Section(m, 1, 512);
    struct Case
    {
        int tick;
        Segment* expected;
    };
    // A section covers its start but not its end, so 511 still belongs to a and 1024 to none. Tick
    // 512 goes to the empty section, which comes first in the list, and b is found from 513 on.
    const Case cases[] = {{-1, nullptr}, {0, a},      {511, a},
                          {512, zero},   {513, b},    {1023, b},
                          {1024, nullptr}, {1 << 30, nullptr}};
    for (const Case& c : cases)
        EXPECT_EQ(m.SegmentByTime(c.tick), c.expected) << c.tick;
    EXPECT_EQ(m.SegmentPosition(b), 512);
    Segment outsider;
    // For an unknown section the position is the sum of all lengths, 512 + 0 + 512. That is also a
    // valid end position, so the index of -1 is what tells the two apart.
    EXPECT_EQ(m.SegmentPosition(&outsider), 1024);
    EXPECT_EQ(m.IndexOfSegment(&outsider), -1);
}

TEST(MelodyEditing, DeselectionOutsideTheCurrentSection)
{
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(1024, {{0, 256}}));
    // Two flags are set so that the last check can show that deselecting clears one bit and leaves
    // the lock.
    m.GetLetter(1)->notes.ItemAt(0).flags = BasicNote::kSelected | BasicNote::kLocked;
    Section(m, 1, 1024);
    Section(m, 0, 1024); // a rest: its events stay as they are
    Section(m, 1, 1024);
    // Deselecting changes the phrase in place, so each case starts from a fresh one with all five
    // events selected.
    auto phrase = [&]()
    {
        PhraseNoteList p(3072);
        // The sections start at 0, 1024 and 2048. Both letter sections get an event at their start
        // and one 256 ticks later; the rest gets one.
        for (int start : {0, 256, 1024, 2048, 2304})
            p.AddEvent(Event(start, 128, 60, true));
        return p;
    };
    auto selected = [](const PhraseNoteList& p)
    {
        std::vector<int> out;
        for (int i = 0; i < p.CountEvents(); i++)
            if (p.EventAt(i).IsSelected())
                out.push_back(p.EventAt(i).start);
        return out;
    };

    PhraseNoteList none = phrase();
    m.DeselectNotesInInactiveSegments(none, -1);
    EXPECT_EQ(selected(none), (std::vector<int>{0, 1024}));

    PhraseNoteList byTick = phrase();
    // Tick 2100 lies in the third section, 2048 to 3071, so that one counts as current and the
    // first section loses its selection.
    m.DeselectNotesInInactiveSegments(byTick, 2100);
    EXPECT_EQ(selected(byTick), (std::vector<int>{1024, 2048, 2304}));

    PhraseNoteList active = phrase();
    m.active_section = m.sections.ItemAt(0);
    // The tick still points into the third section, but an active section takes precedence over
    // it.
    m.DeselectNotesInInactiveSegments(active, 2100);
    EXPECT_EQ(selected(active), (std::vector<int>{0, 256, 1024}));

    m.DeselectAllNotesInAllSegments();
    EXPECT_EQ(m.GetLetter(1)->notes.ItemAt(0).flags, BasicNote::kLocked);
}

TEST(MelodyEditing, EditedNotesGoBackIntoTheirLetters)
{
    Scale scale;
    scale.SetToCMajor();
    // Expected pitches go through the scale's own conversion, so the checks compare scale indices
    // and not MIDI numbers. The offset from the scale is ignored.
    auto index = [&scale](short midi)
    {
        int i = 0;
        int offset = 0;
        scale.ConvertAbsoluteToScaleIndex(midi, i, offset);
        return i;
    };

    // This model is the common starting point. Each case below edits a copy, which works because
    // copying duplicates the letters; with shared letters one case would spoil the next.
    MelodyEditorSettings m;
    m.letters.AddItem(Letter(1024, {{0, 256}}));
    m.letters.AddItem(Letter(1024, {{512, 256}}));
    Section(m, 1, 1024);
    Section(m, 1, 1024);
    Section(m, 2, 1024);
    Section(m, 3, 1024); // names a missing letter
    m.active_section = m.sections.ItemAt(1);

    // The events fall into the four sections one by one. Relative to their section they start at
    // 0, 256, 128 and 0, and these are the positions expected in the letters.
    PhraseNoteList phrase(4096);
    phrase.AddEvent(Event(0, 256, 60, true));
    phrase.AddEvent(Event(1024 + 256, 128, 64, true));
    phrase.AddEvent(Event(2048 + 128, 512, 67));
    phrase.AddEvent(Event(3072, 128, 62));

    // With several sections of a letter the last one decides.
    MelodyEditorSettings all(m);
    // The active section is set again on the copy, since it has to be one of the copy's own
    // sections.
    all.active_section = all.sections.ItemAt(1);
    all.RecalculateAllNotesInSections(phrase, scale);
    // Letter 1 is played by the first two sections. The first would give a note at 0 and the
    // second gives one at 256, which replaces it.
    EXPECT_EQ(NotesOf(all.GetLetter(1)), (Notes{{256, 128}}));
    EXPECT_EQ(all.GetLetter(1)->notes.ItemAt(0).note, index(64));
    EXPECT_EQ(all.GetLetter(1)->notes.ItemAt(0).flags, BasicNote::kSelected);
    EXPECT_NEAR(all.GetLetter(1)->notes.ItemAt(0).velocity, 100.0f / 127.0f, 1e-6);
    EXPECT_EQ(all.GetLetter(1)->length, 1024);
    EXPECT_EQ(NotesOf(all.GetLetter(2)), (Notes{{128, 512}}));
    // The event at 3072 belongs to the section with the missing letter. It is skipped, and no
    // letter is created for it.
    EXPECT_EQ(all.letters.CountItems(), 2);

    // Positions alone: the first section met for a letter defines it.
    MelodyEditorSettings some(m);
    TArray<int> positions;
    // The order of this list matters: 1280 lies in the second section and 100 in the first, and
    // both play letter 1. The second section is met first, so its note at 256 wins.
    positions.AddItem(1280);
    positions.AddItem(100);
    TArray<int> before;
    some.RecalculateNotesInSections(positions, before, phrase, scale);
    EXPECT_EQ(NotesOf(some.GetLetter(1)), (Notes{{256, 128}}));
    EXPECT_EQ(some.GetLetter(1)->notes.ItemAt(0).flags, 0); // not the active section here
    EXPECT_EQ(NotesOf(some.GetLetter(2)), (Notes{{512, 256}})); // untouched

    // A note moved from letter A's first section into B's updates both.
    MelodyEditorSettings moved(m);
    positions.MakeEmpty();
    positions.AddItem(2100);
    // The second list holds the ticks where notes were before the edit. Tick 100 causes letter 1
    // to be rebuilt from its first section, and 2100 does the same for letter 2.
    before.AddItem(100);
    moved.RecalculateNotesInSections(positions, before, phrase, scale);
    EXPECT_EQ(NotesOf(moved.GetLetter(1)), (Notes{{0, 256}}));
    EXPECT_EQ(moved.GetLetter(1)->notes.ItemAt(0).note, index(60));
    EXPECT_EQ(NotesOf(moved.GetLetter(2)), (Notes{{128, 512}}));

    // Octave offset and vertical offset are undone.
    MelodyEditorSettings shifted(m);
    shifted.octave_offset = 1;
    shifted.sections.ItemAt(2)->transpose = 2;
    shifted.RecalculateAllNotesInSections(phrase, scale);
    // Rendering adds the transposition and the octave, so mapping back takes them off: 67 less an
    // octave is 55, and its scale index less 2 is stored.
    EXPECT_EQ(shifted.GetLetter(2)->notes.ItemAt(0).note, index(67 - 12) - 2);

    // Positions outside every section list nothing.
    MelodyEditorSettings outside(m);
    // One tick lies before the first section and the other past the end at 4096, so no letter is
    // rebuilt.
    positions.MakeEmpty();
    positions.AddItem(-10);
    positions.AddItem(99999);
    before.MakeEmpty();
    outside.RecalculateNotesInSections(positions, before, phrase, scale);
    EXPECT_EQ(NotesOf(outside.GetLetter(1)), (Notes{{0, 256}}));
}

namespace
{
// Plays the model's scale notes as MIDI, the way the phrase renders them.
PhraseNoteList RenderedPhrase(MelodyEditorSettings& m, const Scale& scale)
{
    TArray<PhraseNoteEvent> events;
    const int length = m.GenerateMelody(events, -1);
    PhraseNoteList phrase(length);
    for (PhraseNoteEvent& event : events)
    {
        event.renderedNote = scale.ConvertScaleToAbsolute(event.noteValue, event.octave,
                                                          event.semitoneOffset);
        phrase.AddEvent(&event);
    }
    return phrase;
}

// Lengths and velocities are left out, so comparing two results covers timing and sounding pitch.
std::vector<std::pair<int, int>> StartsAndPitches(const PhraseNoteList& phrase)
{
    std::vector<std::pair<int, int>> out;
    for (int i = 0; i < phrase.CountEvents(); i++)
        out.emplace_back(phrase.EventAt(i).start, phrase.EventAt(i).renderedNote);
    return out;
}
} // namespace

TEST(MelodyEditing, MovingOneRenderedNoteChangesOnlyItsLettersSections)
{
    Scale scale;
    scale.SetToCMajor();
    MelodyEditorSettings m;
    // The letters hold pitches 2, 3, 4 and 4, 5. Played as 1, 2, 1, 2 they give 3 + 2 + 3 + 2 = 10
    // events.
    m.letters.AddItem(Letter(1024, {{0, 256}, {256, 256}, {512, 512}}, 2));
    m.letters.AddItem(Letter(1024, {{0, 512}, {512, 512}}, 4));
    Section(m, 1, 1024);
    Section(m, 2, 1024);
    Section(m, 1, 1024)->transpose = 2;
    Section(m, 2, 1024);
    // The octave offset makes the round trip meaningful: if mapping back did not remove it, the
    // next rendering would add it a second time.
    m.octave_offset = 1;

    PhraseNoteList before = RenderedPhrase(m, scale);
    ASSERT_EQ(before.CountEvents(), 10);

    // The second note of the first A section goes up a third.
    PhraseNoteList edited(before);
    ASSERT_EQ(edited.EventAt(1).start, 256);
    // The scale note value stays as it was and just the rendered pitch changes, which is what the
    // mapping back has to pick up.
    edited.EventAt(1).renderedNote = scale.AddScaleSteps(edited.EventAt(1).renderedNote, 2);
    TArray<int> positions;
    // Tick 256 selects the first section as the source for letter 1. The third section still holds
    // the old pitch in this phrase and must not overwrite the edit. The other list stays empty
    // because no note changed its position.
    positions.AddItem(256);
    TArray<int> moved;
    m.RecalculateNotesInSections(positions, moved, edited, scale);

    const auto old = StartsAndPitches(before);
    const auto now = StartsAndPitches(RenderedPhrase(m, scale));
    // The loop indexes both lists with the same counter, so differing sizes have to end the test
    // here.
    ASSERT_EQ(now.size(), old.size());
    for (size_t i = 0; i < now.size(); i++)
    {
        const int start = now[i].first;
        EXPECT_EQ(start, old[i].first);
        // Both A sections take the edit, the second one through its transposition.
        const bool edit = start == 256 || start == 2048 + 256;
        // The edited letter note goes from 3 to 5. The transposed section therefore plays 7
        // instead of 5, which is the same rise of two scale steps.
        if (edit)
            EXPECT_EQ(now[i].second, scale.AddScaleSteps(static_cast<short>(old[i].second), 2))
                << start;
        else
            EXPECT_EQ(now[i].second, old[i].second) << start;
    }
}
