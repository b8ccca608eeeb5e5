/*
 * Checks the built-in variation catalogue against a hand-written table, using GoogleTest. The
 * table gives the expected name, category, flags, row count, functions and help text of each
 * entry, and its order is the order of registration. One group of tests builds a local VariationDB
 * and compares its records and categories with that table. The menu tests instead install a
 * database in the global variation_database, because BuildModificatorMenu takes no database
 * argument, and then inspect the menu it fills. Since that global is shared by the whole process,
 * each of these tests has to put the former pointer back when it ends.
 */
#include "VariationCatalogue.h"

#include "ChordNoteFilters.h"
#include "DynamicsVariations.h"
#include "ExpressionControllers.h"
#include "LengthVariations.h"
#include "MIDIEcho.h"
#include "MenuModel.h"
#include "NoteSelection.h"
#include "NoteTimingVariations.h"
#include "PBuffer.h"
#include "PMessage.h"
#include "PhraseController.h"
#include "PhraseForm.h"
#include "PitchVariations.h"
#include "QuantizeHumanize.h"
#include "TestSupport.h"
#include "TransferVariations.h"
#include "VariationDB.h"
#include "VelocityGenerator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <set>
#include <string>
#include <strings.h>
#include <vector>

namespace
{

// One expected registration. The position in kEntries matters as much as the content: entry i is
// compared with VariationSetupAt(i) and with the i-th record that a second registration appends.
struct CatalogueEntry
{
    // Checked against both the record's name and the controller's own name, and reused as the
    // expected menu label, so a rename has to reach all three.
    const char* name;
    int32_t category;
    // Compared as a whole value, so a single added or dropped bit fails the entry.
    uint32_t flags;
    // Expected CountRows() once the set-up function has run.
    int rows;
    // Used twice: its address must equal VariationSetupAt(i), and it is run on a fresh controller
    // whose result must match the registered one.
    variation_setup_function setup;
    controller_work_function work;
    const char* help;
};

// The part of the help text that the two rhythm mapping entries have in common; only their first
// sentence differs. An edit here changes the expectation for both.
constexpr const char* kRhythmMapperHelpTail =
    "\n\n[b]Direct 1:1 Mapping[/b]:\n    [d1]Each phrase event is mapped to the corresponding "
    "rhythm event.\n[t1]It is a good idea to use the same density for the rhythm as for the "
    "phrase.\n[t1]E.g. if the rhythm has more events, only the first few will be used\n[t1]and "
    "the phrase will be shorter.\n\n[b]Preserve Phrase Shape[/b]:\n [t1]The phrase length and "
    "shape is preserved, notes are split if needed.\n[t1]This works like the 'Apply Rhythm' "
    "variation.";

// Both strings must stay defined above kEntries. The table stores their c_str() pointers, and
// objects in one source file are initialized from top to bottom, so moving them below would take
// pointers from strings not yet constructed. They also have to outlive the table, which is why
// they are not temporaries.
const std::string kRhythmMapperHelp =
    std::string("Maps the rhythm pattern to the phrase.") + kRhythmMapperHelpTail;
const std::string kFollowTrackHelp =
    std::string("Maps the rhythm pattern from a rhythm track to the phrase.") +
    kRhythmMapperHelpTail;

// The catalogue in registration order.
const CatalogueEntry kEntries[] = {
    {"Remove Note", 2, 0x20001, 2, InitializeRemoveNote, remove_note_generic_function,
     "Removes note(s) from the phrase. Specify the\nselection criteria and parameter (note or "
     "time)."},
    {"Double Note", 2, 0x20001, 2, InitializeNoteDoubler, double_note_function,
     "Makes two notes of one. Specify the\nselection kind and parameter (note or time)."},
    {"Join Notes", 2, 0x200041, 3, InitializeNoteJoiner, join_note_function,
     "Join notes in the phrase.\nNotes must have the same pitch."},
    {"Swap Chord Notes", 1, 0, 1, InitializeNoteSwapper, swap_chord_notes_function,
     "Swaps two chord notes. Specify the\nselection kind. 'First' is the lowest note\nof the "
     "chord, 'Last' is the highest one."},
    {"Permute Chord Notes", 1, 0x20000, 1, InitializeNotePermuter, permute_chord_notes_function,
     "Randomly swaps chord notes.\nOnly chord relative notes are affected,\nscale relative or "
     "absolute notes are untouched."},
    {"Double Phrase", 4, 0, 0, InitializeDouble, double_phrase_function,
     "Double the phrase keeping the same length."},
    {"Triple Phrase", 4, 0, 0, InitializeTriple, triple_phrase_function,
     "Triple the phrase keeping the same length."},
    {"Mirror Horizontally", 4, 0, 1, InitializeHMirror, hmirror_phrase_function,
     "Retrograde inversion.\nThe phrase is mirrored horizontally."},
    {"Mirror Vertically", 4, 0, 0, InitializeVMirror, vmirror_phrase_function,
     "Melody inversion.\nThe phrase is mirrored vertically.\nThe inversion type depends on the "
     "notes contained in the phrase:\n- absolute notes: chromatic inversion\n- scale-relative "
     "notes: diatonic inversion\n- chord-relative notes: chord notes inversion"},
    {"Quantize", 2, 0x1, 3, InitializeQuantize, quantize_phrase_function,
     "Snaps the notes to the nearest division."},
    {"Humanize", 2, 0x20000, 3, InitializeHumanize, humanize_phrase_function,
     "Adds a small random offset to note positions.\nThe maximum offset is between -1/32 to "
     "+1/32."},
    {"Strumming", 2, 0, 5, InitStrummingController, strumming_function,
     "Simulates guitar strumming by offseting\nnotes that begin at the same time."},
    {"Swing", 2, 0x1, 2, InitSwingController, swing_function,
     "Delays every 2nd and 4th interval specified\nby 'division' with the amount specified."},
    {"Staccato-Legato", 2, 0x1, 1, InitStaccatoLegatoPortamentoController,
     staccato_legato_portamento_function,
     "Make notes shorter (staccato) or longer\n(legato) than the original length."},
    {"Transpose", 1, 0x80000001, 3, InitTransposeController, transpose_function,
     "Transposes notes with the specified\nnumber of semitones, scale steps or octaves."},
    {"Expression", 3, 0x400005, 5, InitExpressionController, expression_function,
     "Set strong/medium/weak accent note on velocities."},
    {"Limit Note Range", 1, 0x80000021, 3, InitLimitNoteRangeController, limitnoterange_function,
     "You can limit the rendered note range with this variation.\nNotes outside the range can be "
     "ignored, or transposed into the range "},
    {"Rests", 2, 0x1, 3, InitRestsController, rests_function,
     "You can add rests to a phrase or track using this variation"},
    {"Adjust Note Lengths", 2, 0x1, 1, InitAdjustNoteLengthsController,
     adjust_note_lengths_function, "You have great control over note lengths using this variation"},
    {"Adjust Note Lengths v2", 2, 0x1, 2, InitAdjustNoteLengthsControllerV2,
     adjust_note_lengths_function_v2,
     "You have great control over note lengths using this variation"},
    {"Simplify Phrase", 4, 0x80000000, 1, InitSimplifyPhrase, simplify_phrase_function,
     "The rhythm can be simplified with this variation by omitting short, or less important "
     "notes.\nEnter the number of simplification steps to execute."},
    {"Add Chord Notes", 1, 0x80002040, 3, InitAddIntervalChordController, addintervalchord_function,
     "Add chord notes above or below the note."},
    {"Extract Rhythm", 2, 0x80002000, 2, InitExtractRhythmController, extractrhythm_function,
     "Set all notes of a phrase to a certain value.\nOverlapped notes are shortened."},
    {"Apply Rhythm", 2, 0x80002000, 5, InitApplyRhythmController, applyrhythm_function,
     "Slice notes according to the selected rhythm.\nIt is possible to join notes first.\nThe "
     "accents can be preserved or replaced from the rhythm."},
    {"Rhythm Mapper", 2, 0x80002000, 3, InitRhythmMapperController, rhythm_mapper_function,
     kRhythmMapperHelp.c_str()},
    {"Follow Track Rhythm", 2, 0x80008000, 3, InitRhythmMapperFromTrackController,
     rhythm_mapper_from_track_function, kFollowTrackHelp.c_str()},
    {"Apply Melody", 1, 0x80002000, 7, InitApplyMelodyController, applymelody_function,
     "Move phrase notes according to a melody phrase"},
    {"Apply Shape", 1, 0x80002000, 1, InitApplyShapeController, applyshape_function,
     "Use existing rhythm with the shape of another phrase"},
    {"Add Interval", 1, 0x80002041, 3, InitAddIntervalController, addinterval_function,
     "Duplicate notes at the selected interval below the note."},
    {"Spread Out Chord Notes", 1, 0x80002041, 1, InitSpreadOutChordNotesController,
     spreadoutchordnotes_function,
     "Duplicate certain chord notes according to the selected scheme."},
    {"Delay Notes", 2, 0x1, 2, InitializeDelay, delay_phrase_function,
     "Adds positive or negative delay to each note.\nThe delay can be maximum 1/4."},
    {"Rotate Notes", 4, 0x1, 3, InitializeRotate, rotate_phrase_function,
     "Rotates notes to left or right. Notes will appear at the opposite side when shifted out "
     "of the phrase."},
    {"Slice Phrase", 4, 0x20001, 7, InitializeSlicer, slice_phrase_function,
     "Divides the phrase into slices and permutes the slices, thus making a new phrase."},
    {"Re-rhythmize Phrase", 2, 0x20001, 1, InitializeRerhythmizer, rerhythmize_phrase_function,
     "Makes rhythmic variations of a phrase."},
    {"Velocity Generator", 3, 0x400001, 8, InitVelocityGenerator, velocity_generator_function,
     "Sets note on velocity values based on a function.\nThis is especially useful for "
     "electronic music. When\nadded to a track, parameters are automatable."},
    {"Velocity", 3, 0x400001, 1, InitVelocitySetter, velocity_setter_function,
     "Sets note on velocity values overwriting the original values.\nIt is especially useful to "
     "use in envelope mode."},
    {"MIDI Echo", 5, 0x80000001, 5, InitMIDIEcho, midiecho_function, "Repeat notes delayed"},
    {"Audio Gain", 0, 0x14, 1, InitAudioVolumeController, audio_gain_function, "Set audio gain."},
    {"Remove Short Notes", 2, 0x20001, 2, InitializeRemoveShortNotes, remove_short_notes_function,
     "Removes too short notes from the phrase.\nYou can specify the minimum length from zero to "
     "1/8th note."},
    {"Make Monophonic", 1, 0x80000001, 1, InitMakeMonophonicController, make_monophonic_function,
     "Make notes shorter if they overlap in time to make monophonic phrases."},
    {"Velocity Range", 3, 0x400001, 10, InitVelocityRangeController, velocity_range_function,
     "Sets note on velocity values depending on the note position.\nDownbeat=1st beat of the "
     "bar\nOn-beat: 3rd beat of the bar (when there are 4 beats per bar)\nOff-beat: the 2nd and "
     "4th beat of the bar and other subdivisions (e.g. 1/8)\nIt is especially useful to use in "
     "envelope mode."},
    {"Accents 4ths/8ths/16ths", 3, 0x400001, 3, InitDrumAccentsController, drum_accents_function,
     "Changes relative accents for 4th and 8th, and 8th and 16th notes.\nThese settings can be "
     "automatized."},
    {"Show/Hide Non-Existent Chord Notes", 1, 0x80400001, 1, InitIgnoreChordNotesVariation,
     show_hide_nonexistent_chord_notes_function,
     "Sets or clears the 'hide non-existent chord note' flag for all phrase notes."},
    {"Extract Notes", 2, 0x80400001, 4, InitExtractNotesVariation, extract_notes_function,
     "Pass through only allowed notes, and remove all other notes from the phrase."},
    {"Insert Connecting Notes", 1, 0x20000, 3, InitializeInsertConnectingNotes,
     insert_connecting_notes_function, "Adds connecting notes between long notes."},
    {"Insert Connection To Next Phrase", 2, 0x24000, 2, InitializeInsertLeadInNotes,
     insert_lead_in_notes_function,
     "Adds one or two connecting notes to the next phrase (if it exists)."},
};
// The tests index kEntries with loops that run to kBuiltInVariationCount, so a table of another
// size would be read past its end or left partly unchecked. This stops the build instead.
static_assert(sizeof(kEntries) / sizeof(kEntries[0]) == kBuiltInVariationCount);

// The stored form of a controller with its seeds cleared (construction and
// set-up may seed from the clock), so two set-ups of one entry compare equal.
std::vector<unsigned char> Unseeded(const PhraseController& c)
{
    // Works on a copy because the argument is a controller owned by the database, and clearing its
    // seeds in place would alter the very object under test.
    PhraseController copy(c);
    copy.rhythm_rnd = rnd_context{0, 0};
    copy.last_list_seed = rnd_context{0, 0};
    // Each row carries a random state of its own, so clearing only the two controller-wide ones
    // would still leave bytes that can differ between two set-ups.
    for (int i = 0; i < copy.CountRows(); i++)
        copy.rows.ItemAt(i).rnd = rnd_context{0, 0};
    PBuffer buffer;
    // A failed flatten gives an empty vector. Two failures would then compare equal, so the caller
    // also has to check that the result is not empty.
    if (copy.FlattenBinary(&buffer) != 0)
        return {};
    return std::vector<unsigned char>(buffer.Data(), buffer.Data() + buffer.WrittenSize());
}

// Installs a database as the process-wide one for the test's lifetime.
class ProcessVariationDB
{
public:
    // The former pointer is saved in the initializer list, before the body replaces it. The global
    // then points into this object, so it is valid just as long as the object lives.
    explicit ProcessVariationDB(const char* folder) : m_saved(variation_database), m_db(folder)
    {
        variation_database = &m_db;
    }
    // The body of a destructor runs before the members are destroyed, so the global stops pointing
    // at m_db while m_db still exists. Nested instances unwind correctly, since the innermost one
    // is destroyed first.
    ~ProcessVariationDB() { variation_database = m_saved; }
    VariationDB& db() { return m_db; }

private:
    VariationDB* m_saved;
    VariationDB m_db;
};

// Copies the labels out in menu order, so that a test can compare the whole menu, both order and
// length, in a single assertion.
std::vector<std::string> Labels(const MenuModel& menu)
{
    std::vector<std::string> out;
    for (int i = 0; i < menu.CountItems(); i++)
        out.push_back(menu.ItemAt(i)->Label().String());
    return out;
}

// Serves as a recognizable address: the menu test passes it in and expects every entry's message
// to return the same pointer from Callback().
bool ConsumeNothing(void*, PMessage*)
{
    return false;
}

} // namespace

// Registering into a database that already holds its catalogue appends a
// second set behind the sorted first one, in registration order.
TEST(VariationCatalogue, EntriesMatchTheTableInRegistrationOrder)
{
    VariationDB db("/tmp/variations");
    // Holds only while the folder contributes no records of its own; a record file read from there
    // would raise the count, as the last test does on purpose.
    ASSERT_EQ(db.CountPhysicalRecords(), kBuiltInVariationCount);
    // Collects the controller addresses of the first set. A set drops duplicates, so a size equal
    // to the record count proves that no two records share a controller; the loop below then uses
    // it to show that the second set shares none with the first.
    std::set<const void*> first;
    for (int i = 0; i < kBuiltInVariationCount; i++)
        first.insert(db.PhysicalRecordAt(i)->object);
    EXPECT_EQ(first.size(), static_cast<size_t>(kBuiltInVariationCount));

    AddPhraseModificatorsToDB(&db);
    // A null database must be accepted and change nothing. The count that follows covers both
    // calls: with 46 entries it has to be 92, not more.
    AddPhraseModificatorsToDB(nullptr);
    ASSERT_EQ(db.CountPhysicalRecords(), 2 * kBuiltInVariationCount);
    for (int i = 0; i < kBuiltInVariationCount; i++)
    {
        const CatalogueEntry& e = kEntries[i];
        SCOPED_TRACE(e.name);
        EXPECT_EQ(VariationSetupAt(i), e.setup);
        // The second set starts right behind the first, so entry 0 is record 46 and entry 37 is
        // record 83. The first 46 records can't be used here, because they are sorted and no
        // longer follow the table.
        Record2* record = db.PhysicalRecordAt(kBuiltInVariationCount + i);
        const auto* c = static_cast<const PhraseController*>(record->object);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(first.count(c), 0u) << "controllers are never shared";
        EXPECT_STREQ(record->name.String(), e.name);
        EXPECT_STREQ(c->name.String(), e.name);
        EXPECT_EQ(c->category, e.category);
        EXPECT_EQ(c->flags, e.flags);
        EXPECT_EQ(c->CountRows(), e.rows);
        EXPECT_STREQ(c->help.String(), e.help);
        EXPECT_EQ(c->work, e.work);
        // Index 37 is Audio Gain, the one entry with a colour of its own. Inserting or removing an
        // entry before it shifts this number.
        EXPECT_EQ(c->color, i == 37 ? 0xFFFFFFFFu : PhraseController::kDefaultColor);

        // The registered controller is exactly what the set-up function
        // makes (the six simple entries from Swap Chord Notes on included).
        PhraseController fresh;
        e.setup(&fresh);
        EXPECT_STREQ(fresh.name.String(), c->name.String());
        EXPECT_STREQ(fresh.help.String(), c->help.String());
        EXPECT_EQ(fresh.flags, c->flags);
        EXPECT_EQ(fresh.category, c->category);
        EXPECT_EQ(fresh.work, c->work);
        // The field checks above give readable failures; this comparison of the stored bytes also
        // covers the row contents, which the table doesn't list.
        const std::vector<unsigned char> stored = Unseeded(*c);
        EXPECT_FALSE(stored.empty());
        EXPECT_EQ(Unseeded(fresh), stored);
    }
    // Both ends of the valid range, 0 to kBuiltInVariationCount - 1, are probed one step outside
    // and must give null.
    EXPECT_EQ(VariationSetupAt(-1), nullptr);
    EXPECT_EQ(VariationSetupAt(kBuiltInVariationCount), nullptr);
}

TEST(VariationCatalogue, CategoriesHoldTheirMembers)
{
    VariationDB db("/tmp/variations");
    // Indexed by category. The numbers are tallies of the category column in kEntries and add up
    // to 46, so adding an entry there means raising one of them here as well.
    const size_t members[] = {1, 12, 20, 5, 7, 1};
    for (int category = 0; category < 6; category++)
    {
        SCOPED_TRACE(category);
        const TArray<PhraseController*> found = db.CollectByCategory(category, false, 0);
        EXPECT_EQ(static_cast<size_t>(found.CountItems()), members[category]);
    }
    // Category 6 is one past the last one in use and must give an empty list.
    EXPECT_TRUE(db.CollectByCategory(6, false, 0).IsEmpty());
    // Audio Gain alone is PCF_NOT_IN_MENU.
    EXPECT_TRUE(db.CollectByCategory(0, false, PCF_NOT_IN_MENU).IsEmpty());
}

TEST(VariationCatalogue, MenuOffersAllButAudioGainAlphabetically)
{
    ProcessVariationDB process("/tmp/variations");
    MenuModel menu;
    // The menu starts out with an entry and a separator so that the label comparison below fails
    // unless building the menu first clears the old content.
    menu.AddItem(new MenuEntry("left over"));
    menu.AddSeparatorItem();
    BuildModificatorMenu(&menu, "Quantize", 0, ConsumeNothing);

    std::vector<std::string> expected;
    for (const CatalogueEntry& e : kEntries)
    {
        // Converted to std::string because comparing two const char pointers would compare
        // addresses, not text.
        if (std::string(e.name) != "Audio Gain")
            expected.push_back(e.name);
    }
    // Ignoring case changes the result: "Make Monophonic" comes before "MIDI Echo" here, while a
    // plain byte comparison would put "MIDI Echo" first, since 'I' sorts before 'a'.
    std::sort(expected.begin(), expected.end(),
              [](const std::string& a, const std::string& b)
              { return strcasecmp(a.c_str(), b.c_str()) < 0; });
    // An assertion that ends the test, as the loop below would only repeat the same failure for
    // every shifted entry.
    ASSERT_EQ(Labels(menu), expected);

    int marked = 0;
    for (int i = 0; i < menu.CountItems(); i++)
    {
        const MenuEntry* entry = menu.ItemAt(i);
        SCOPED_TRACE(entry->Label().String());
        ASSERT_NE(entry->Message(), nullptr);
        // The menu was built with code 0, which selects the default message code;
        // MenuCodesAndMarks covers a code given by the caller.
        EXPECT_EQ(entry->Message()->what, kModificatorMenuMessage);
        EXPECT_STREQ(entry->Message()->FindString("name"), entry->Label().String());
        EXPECT_EQ(entry->Message()->Callback(), &ConsumeNothing);
        EXPECT_EQ(entry->Key(), 0);
        EXPECT_EQ(entry->Value(), kModificatorMenuItemValue);
        // Counting the marks as well as checking the label catches both a menu without a mark and
        // one with several.
        if (entry->IsMarked())
        {
            marked++;
            EXPECT_EQ(entry->Label(), PString("Quantize"));
        }
    }
    EXPECT_EQ(marked, 1);
}

TEST(VariationCatalogue, MenuCodesAndMarks)
{
    ProcessVariationDB process("/tmp/variations");
    struct Case
    {
        const char* current;
        unsigned int code;
    };
    // Only an exact name marks: not another case, not a prefix, not null.
    const Case cases[] = {{nullptr, 0x58797A77}, {"quantize", 0}, {"Swin", 0}, {"", 0}};
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.current != nullptr ? c.current : "(null)");
        MenuModel menu;
        BuildModificatorMenu(&menu, c.current, c.code, nullptr);
        // One less than the catalogue, because Audio Gain is left out: 45 of 46.
        ASSERT_EQ(menu.CountItems(), kBuiltInVariationCount - 1);
        EXPECT_EQ(menu.FindMarked(), nullptr);
        const PMessage* message = menu.ItemAt(0)->Message();
        ASSERT_NE(message, nullptr);
        // A nonzero code replaces the default in the message, while 0 falls back to
        // kModificatorMenuMessage. Just the first entry is looked at here.
        EXPECT_EQ(message->what, c.code != 0 ? c.code : kModificatorMenuMessage);
        EXPECT_EQ(message->Callback(), nullptr);
    }
    // Has no expectation of its own: the test passes if the call returns with a null menu.
    BuildModificatorMenu(nullptr, "Swing", 0, nullptr);
}

TEST(VariationCatalogue, MenuSkipsRecordsWithoutController)
{
    // A record file literally named "*.lua" is read; its records have no
    // controller and no place in the menu.
    cantivo_test::TempDir dir;
    {
        // The inner block closes the stream, so the text is on disk before the database below
        // reads the folder.
        std::ofstream out(dir / "*.lua");
        out << "name \"User Variation\"\n";
    }
    ProcessVariationDB process(dir.Path().c_str());
    // Confirms that the file really was read. Without this the menu count below would be 45 even
    // if the record had never been loaded.
    ASSERT_EQ(process.db().CountPhysicalRecords(), kBuiltInVariationCount + 1);
    MenuModel menu;
    BuildModificatorMenu(&menu, nullptr, 0, nullptr);
    // Two of the 47 records are left out, Audio Gain and the one without a controller, which
    // leaves 45.
    EXPECT_EQ(menu.CountItems(), kBuiltInVariationCount - 1);

    // Without a database the menu is only emptied.
    VariationDB* saved = variation_database;
    // The menu still holds its 45 entries at this point, so a count of 0 afterwards shows that it
    // was emptied and not merely left alone.
    variation_database = nullptr;
    BuildModificatorMenu(&menu, nullptr, 0, nullptr);
    EXPECT_EQ(menu.CountItems(), 0);
    // Puts back the pointer to the database inside process, whose destructor then restores the one
    // from before the test.
    variation_database = saved;
}
