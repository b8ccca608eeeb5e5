// The seven group-editing steps of the rhythm pass. The notes each case gives
// are checked against an independent Python model of the steps
// (data/rhythm_pass_ref.py, on the generator reference of UtilityKit); the
// cases the behaviour hinges on also carry their expected notes literally.
#include "NewRhythmProcessing.h"
#include "NoteListSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

using cantivo_test::RunPython;

namespace
{

// Plain row used on both sides of a comparison, as the input of a case and as its expected result.
// The locked flag matters only on input: Describe leaves it out of its text, so a step that
// changed the flag would not show in these comparisons.
struct NoteRow
{
    int start;
    int length;
    int pitch;
    int level;
    // The default lets rows be written with four values; a fifth value of true marks the locked
    // notes, as in {768, 64, 60, -3, true}.
    bool locked = false;
};

// Adds the rows in the order given, without sorting, so a test that reads notes by index depends
// on how it lists them.
PhraseNoteList MakeList(int phraseLength, const std::vector<NoteRow>& notes)
{
    PhraseNoteList list(phraseLength);
    for (const NoteRow& n : notes)
    {
        PhraseNoteEvent event(n.start, n.length, static_cast<short>(n.pitch),
                              static_cast<signed char>(n.level));
        // The bit is or-ed in, so flags the constructor may have set stay as they are.
        if (n.locked)
            event.flags |= kNoteLocked;
        list.AddEvent(event);
    }
    return list;
}

// "start length pitch level" per note, ordered by start, then pitch.
std::string Describe(const PhraseNoteList& list)
{
    // The events are copied into rows and the copy is sorted, so the list under test keeps its
    // stored order and that order has no effect on the comparison. Pitch is taken from
    // renderedNote and level from velocityLevel as stored.
    std::vector<NoteRow> rows;
    for (const PhraseNoteEvent& n : list.events)
        rows.push_back({n.start, n.length, n.renderedNote, n.velocityLevel});
    std::sort(rows.begin(), rows.end(),
              [](const NoteRow& a, const NoteRow& b)
              { return a.start != b.start ? a.start < b.start : a.pitch < b.pitch; });
    std::ostringstream out;
    for (const NoteRow& r : rows)
        out << r.start << ' ' << r.length << ' ' << r.pitch << ' ' << r.level << '\n';
    return out.str();
}

// Expected rows take the same way through MakeList and Describe as the real result, so both texts
// are sorted and formatted by the same code. The phrase length is not part of the text; 1 << 30
// merely lies far beyond the end of every row used here.
std::string Describe(const std::vector<NoteRow>& rows)
{
    return Describe(MakeList(1 << 30, rows));
}

// Finds the random state a setting name stands for. The pointer leads into s itself, so it is
// valid only as long as s. A null result is no error: SetByName takes it as "not a random state"
// and tries its other tables.
rnd_context* RndField(NewRhythmProcessing& s, const std::string& name)
{
    struct Entry
    {
        const char* name;
        rnd_context NewRhythmProcessing::*field;
    };
    // Member pointers belong to the class and not to one object, so the table is built once and
    // applied to whichever s is passed in.
    static const Entry table[] = {
        {"note_start_offset_to_random_direction_number_of_notes_rnd",
         &NewRhythmProcessing::note_start_offset_to_random_direction_number_of_notes_rnd},
        {"note_start_apply_random_offset_number_of_notes_rnd",
         &NewRhythmProcessing::note_start_apply_random_offset_number_of_notes_rnd},
        {"note_end_offset_number_of_notes_rnd",
         &NewRhythmProcessing::note_end_offset_number_of_notes_rnd},
        {"note_gap_offset_number_of_notes_rnd",
         &NewRhythmProcessing::note_gap_offset_number_of_notes_rnd},
        {"note_gap_set_gaps_number_of_notes_rnd",
         &NewRhythmProcessing::note_gap_set_gaps_number_of_notes_rnd},
        {"note_split_number_of_notes_rnd", &NewRhythmProcessing::note_split_number_of_notes_rnd},
        {"note_join_number_of_notes_rnd", &NewRhythmProcessing::note_join_number_of_notes_rnd},
    };
    for (const Entry& e : table)
    {
        if (name == e.name)
            return &(s.*e.field);
    }
    return nullptr;
}

// Sets one setting from its "name=value" text, the form the Python model
// takes; false for a name the table does not know.
bool SetByName(NewRhythmProcessing& s, const std::string& assignment)
{
    // Cuts at the first '=', so the value keeps all that follows, including the ':' inside a
    // random state.
    const size_t eq = assignment.find('=');
    const std::string name = assignment.substr(0, eq);
    const std::string value = assignment.substr(eq + 1);
    if (rnd_context* rnd = RndField(s, name))
    {
        // A random state is written as "s0:s1". For "42:0xDEADBEEF" the colon is at index 2, which
        // gives s0 = 42 and s1 = 0xDEADBEEF.
        const size_t colon = value.find(':');
        // Base 0 reads decimal and 0x numbers alike. The unsigned form is needed because a half
        // such as 0x9E3779B97F4A7C15 is above the largest signed 64-bit value, where strtoll would
        // stop at its limit.
        rnd->s0 = std::strtoull(value.substr(0, colon).c_str(), nullptr, 0);
        rnd->s1 = std::strtoull(value.substr(colon + 1).c_str(), nullptr, 0);
        return true;
    }
    // The size test comes first because name.size() - 8 would wrap around for a shorter name. A
    // name with this ending that the chain does not know returns false at once and never reaches
    // the integer tables.
    if (name.size() > 8 && name.compare(name.size() - 8, 8, "_percent") == 0)
    {
        const float share = std::strtof(value.c_str(), nullptr);
        if (name == "note_start_offset_to_random_direction_number_of_notes_percent")
            s.note_start_offset_to_random_direction_number_of_notes_percent = share;
        else if (name == "note_start_apply_random_offset_number_of_notes_percent")
            s.note_start_apply_random_offset_number_of_notes_percent = share;
        else if (name == "note_end_offset_number_of_notes_percent")
            s.note_end_offset_number_of_notes_percent = share;
        else if (name == "note_gap_offset_number_of_notes_percent")
            s.note_gap_offset_number_of_notes_percent = share;
        else if (name == "note_gap_set_gaps_number_of_notes_percent")
            s.note_gap_set_gaps_number_of_notes_percent = share;
        else if (name == "note_split_number_of_notes_percent")
            s.note_split_number_of_notes_percent = share;
        else if (name == "note_join_number_of_notes_percent")
            s.note_join_number_of_notes_percent = share;
        else
            return false;
        return true;
    }
    // The settings left are whole numbers, read with base 0 as well: "-64" gives -64 and "0x8B"
    // gives 139. Only names are checked; a text that is no number reads as 0.
    const long long v = std::strtoll(value.c_str(), nullptr, 0);
    struct Small
    {
        const char* name;
        uint8_t NewRhythmProcessing::*field;
    };
    static const Small bytes[] = {
        {"note_start_options", &NewRhythmProcessing::note_start_options},
        {"note_start_set_direction", &NewRhythmProcessing::note_start_set_direction},
        {"note_end_set_mode", &NewRhythmProcessing::note_end_set_mode},
        {"note_gap_set_mode", &NewRhythmProcessing::note_gap_set_mode},
        {"note_split_mode", &NewRhythmProcessing::note_split_mode},
        {"note_join_mode", &NewRhythmProcessing::note_join_mode},
    };
    for (const Small& e : bytes)
    {
        if (name == e.name)
        {
            // The narrowing cast keeps the low 8 bits; the modes and options given in Cases are
            // small enough to pass unchanged.
            s.*e.field = static_cast<uint8_t>(v);
            return true;
        }
    }
    struct Flag
    {
        const char* name;
        bool NewRhythmProcessing::*field;
    };
    static const Flag flags[] = {
        {"note_start_keep_gap_before_note", &NewRhythmProcessing::note_start_keep_gap_before_note},
        {"note_start_apply_to_first_note", &NewRhythmProcessing::note_start_apply_to_first_note},
        {"note_end_keep_rests", &NewRhythmProcessing::note_end_keep_rests},
        {"note_gap_adjust_mode", &NewRhythmProcessing::note_gap_adjust_mode},
    };
    for (const Flag& e : flags)
    {
        if (name == e.name)
        {
            // Any value but 0 switches the flag on.
            s.*e.field = v != 0;
            return true;
        }
    }
    struct Word
    {
        const char* name;
        int32_t NewRhythmProcessing::*field;
    };
    static const Word words[] = {
        {"note_start_offset_to_random_direction",
         &NewRhythmProcessing::note_start_offset_to_random_direction},
        {"note_start_snap_option", &NewRhythmProcessing::note_start_snap_option},
        {"note_end_offset", &NewRhythmProcessing::note_end_offset},
        {"note_end_offset_snap_option", &NewRhythmProcessing::note_end_offset_snap_option},
        {"note_gap_offset", &NewRhythmProcessing::note_gap_offset},
        {"note_gap_offset_snap_option", &NewRhythmProcessing::note_gap_offset_snap_option},
        {"note_split_division_option", &NewRhythmProcessing::note_split_division_option},
    };
    for (const Word& e : words)
    {
        if (name == e.name)
        {
            s.*e.field = static_cast<int32_t>(v);
            return true;
        }
    }
    // The masks are cast from a 64-bit value, so a mask with its top bit set, such as 0x80000000,
    // would arrive whole.
    if (name == "note_start_selection_bits_left")
        s.note_start_selection_bits_left = static_cast<uint32_t>(v);
    else if (name == "note_start_selection_bits_right")
        s.note_start_selection_bits_right = static_cast<uint32_t>(v);
    else if (name == "note_gap_set_gaps_bits")
        s.note_gap_set_gaps_bits = static_cast<uint32_t>(v);
    else
        return false;
    return true;
}

// Runs the steps in the order of the digits, all on the same list, so each step works on what the
// one before it left: "67" joins the notes that the split has just made. Swing has no digit here;
// it is only set for the test that calls Apply.
void RunSteps(const NewRhythmProcessing& s, const std::string& steps, PhraseNoteList& list)
{
    for (char c : steps)
    {
        switch (c)
        {
        case '1':
            s.NoteStartDoOffsetToRandomDirection(list);
            break;
        case '2':
            s.NoteStartDoRandomizeBySelection(list);
            break;
        case '3':
            s.NoteEndDoRandomizeBySelection(list);
            break;
        case '4':
            s.NoteGapDoSetGaps(list);
            break;
        case '5':
            s.NoteGapDoSetGapsBySelection(list);
            break;
        case '6':
            s.NoteSplit(list);
            break;
        case '7':
            s.NoteJoin(list);
            break;
        // A character outside 1 to 7 runs nothing here, yet ModelSteps still hands it to the
        // model, so the two sides would no longer do the same work.
        default:
            break;
        }
    }
}

// One case for both sides. The model receives phraseLength, steps, settings and notes as text, and
// the C++ side builds its settings and list from the same members, so the input is written down
// only once.
struct StepCase
{
    // This and steps point at string literals, which outlive the vector that Cases returns by
    // value. A name put together at run time would need a std::string here.
    const char* name;
    const char* steps; // "1", "67", ...
    int phraseLength;
    // Settings that a case does not name keep the defaults of NewRhythmProcessing. The model is
    // not told about them, so a changed default has to be changed there too or the cases that rely
    // on it will differ.
    std::vector<std::string> settings;
    std::vector<NoteRow> notes;
    // Literal result for the cases the behaviour is defined by; empty for
    // the seeded cases that only the model decides.
    std::vector<NoteRow> expected;
};

// Turns the digits into the comma-separated form the model takes: "67" becomes "6,7", and a single
// digit stays as it is.
std::string ModelSteps(const char* steps)
{
    std::string out;
    for (const char* p = steps; *p; p++)
    {
        if (!out.empty())
            out += ',';
        out += *p;
    }
    return out;
}

// Writes a note as one argument, "start,length,pitch,level,locked"; the row {768, 64, 60, -3,
// true} becomes "768,64,60,-3,1". The locked field is always written, even where the row left it
// out.
std::string Token(const NoteRow& n)
{
    return std::to_string(n.start) + "," + std::to_string(n.length) + "," +
           std::to_string(n.pitch) + "," + std::to_string(n.level) + "," + (n.locked ? "1" : "0");
}

// A bar of eighths and quarters with a chord, a late note and a locked one.
const std::vector<NoteRow> kBar = {
    {0, 128, 60, -1},   {0, 256, 64, -2},    {128, 64, 60, -3},   {256, 128, 60, -2},
    {392, 96, 60, 90},  {512, 256, 60, -1},  {512, 128, 67, -2},  {768, 64, 60, -3, true},
    {832, 64, 60, -2},  {896, 128, 60, -1},  {1032, 200, 60, 80}, {1280, 256, 60, -2},
    {1536, 96, 60, -3}, {1664, 384, 60, -1},
};

// Several bars of mixed lengths with chords, overlaps and locked notes, so
// that splits and joins run through many repetitions and ties.
std::vector<NoteRow> LongRhythm()
{
    // One round of the twelve lengths adds up to 1696 ticks and is run through six times, so the
    // main line ends at 10176. That stays inside the 10240 ticks of the cases that use it; adding
    // rounds or lengths means raising their phraseLength.
    const int lengths[] = {64, 128, 64, 192, 256, 64, 96, 128, 384, 32, 160, 128};
    std::vector<NoteRow> notes;
    int at = 0;
    for (int i = 0; i < 72; i++)
    {
        const int length = lengths[i % 12];
        // The levels run through -1, -2 and -3 in turn, and the notes at i = 5, 22, 39 and 56 are
        // locked.
        notes.push_back({at, length, 60, -1 - i % 3, i % 17 == 5});
        // Every fifth note gets a second one at pitch 64 that is 64 ticks longer and so reaches
        // into the next main note. At i = 0, 10, 20 and so on it also starts 8 ticks late; at 5,
        // 15, 25 it starts exactly with the main note. It does not move the running position.
        if (i % 5 == 0)
            notes.push_back({at + (i % 10 == 0 ? 8 : 0), length + 64, 64, 90});
        at += length;
    }
    return notes;
}

std::vector<StepCase> Cases()
{
    // Three of the literal results worked through. Step 4: the rest from 192 to 256 is 64, +8
    // makes 72, grid 32 brings it back to 64, and the halved rest of 32 puts the second note at
    // 224. Step 5: the last note runs from 96 to 1024 - 128 = 896, so its length is 800. Step 7:
    // notes at 0 and 8 form one group that spans 0 to 8 + 256 = 264, and each of them is given
    // that length.
    std::vector<StepCase> cases = {
        {"step 1: offset 0 and grid 32 snaps a picked group at 40 to 32",
         "1",
         1024,
         {"note_start_offset_to_random_direction_number_of_notes_percent=1",
          "note_start_offset_to_random_direction=0"},
         {{0, 32, 60, -1}, {40, 64, 60, -1}, {256, 64, 60, -2}},
         {{0, 32, 60, -1}, {32, 64, 60, -1}, {256, 64, 60, -2}}},
        {"step 1: the first group at 0 moved left on grid 32 stays at 0",
         "1",
         512,
         {"note_start_offset_to_random_direction_number_of_notes_percent=1",
          "note_start_apply_to_first_note=1", "note_start_offset_to_random_direction=64"},
         {{0, 128, 60, -1}},
         {{0, 128, 60, -1}}},
        {"step 2: empty masks move every pick 64 ticks right",
         "2",
         1024,
         {"note_start_apply_random_offset_number_of_notes_percent=1",
          "note_start_selection_bits_left=0", "note_start_selection_bits_right=0",
          "note_start_options=1"},
         {{0, 128, 60, -1}, {256, 128, 60, -1}, {512, 128, 60, -1}},
         {{0, 128, 60, -1}, {320, 128, 60, -1}, {640, 128, 60, -1}}},
        {"step 3: Set -64 without grid gives 32-tick notes",
         "3",
         1024,
         {"note_end_offset_number_of_notes_percent=1", "note_end_offset=-64",
          "note_end_offset_snap_option=0", "note_end_keep_rests=0"},
         {{0, 128, 60, -1}, {256, 96, 60, -1}},
         {{0, 32, 60, -1}, {256, 32, 60, -1}}},
        {"step 3: Legato takes the last group to the phrase end, nothing moves",
         "3",
         1024,
         {"note_end_offset_number_of_notes_percent=1", "note_end_set_mode=1"},
         {{0, 64, 60, -1}, {512, 64, 60, -1}},
         {{0, 512, 60, -1}, {512, 512, 60, -1}}},
        {"step 4: Change +8 on a rest of 64 snaps back to 64 and becomes 32",
         "4",
         1024,
         {"note_gap_offset_number_of_notes_percent=1", "note_gap_set_mode=1", "note_gap_offset=8",
          "note_gap_offset_snap_option=32"},
         {{0, 192, 60, -1}, {256, 256, 60, -1}},
         {{0, 192, 60, -1}, {224, 256, 60, -1}}},
        {"step 5: without adjusting, a step of 96 with a rest of 128 leaves 32",
         "5",
         1024,
         {"note_gap_set_gaps_number_of_notes_percent=1", "note_gap_set_gaps_bits=8",
          "note_gap_adjust_mode=0"},
         {{0, 64, 60, -1}, {96, 64, 60, -1}},
         {{0, 32, 60, -1}, {96, 800, 60, -1}}},
        {"step 6: Longest splits the longest group first",
         "6",
         1024,
         {"note_split_number_of_notes_percent=0.1", "note_split_division_option=64"},
         {{0, 512, 60, -1}, {512, 256, 60, -2}},
         {}},
        {"step 7: one group has nothing to join",
         "7",
         1024,
         {"note_join_number_of_notes_percent=1"},
         {{0, 128, 60, -1}, {8, 256, 64, -1}},
         {{0, 264, 60, -1}, {8, 264, 64, -1}}},
        {"a share below one pick still gives every note the group's span",
         "3",
         1024,
         {"note_end_offset_number_of_notes_percent=0.1"},
         {{0, 128, 60, -1},
          {0, 256, 64, -1},
          {256, 64, 60, -1},
          {512, 64, 60, -1},
          {768, 64, 60, -1},
          {896, 64, 60, -1}},
         {{0, 256, 60, -1},
          {0, 256, 64, -1},
          {256, 64, 60, -1},
          {512, 64, 60, -1},
          {768, 64, 60, -1},
          {896, 64, 60, -1}}},
        {"Keep end position: a group moved right by its step disappears",
         "2",
         1024,
         {"note_start_apply_random_offset_number_of_notes_percent=1",
          "note_start_selection_bits_left=0", "note_start_selection_bits_right=2",
          "note_start_options=2"},
         {{0, 64, 60, -1}, {256, 64, 60, -1}, {320, 64, 60, -1}},
         {{0, 64, 60, -1}, {384, 64, 60, -1}}},
        {"a group of zero-length notes is skipped and drops out",
         "1",
         1024,
         {"note_start_offset_to_random_direction_number_of_notes_percent=1"},
         {{0, 64, 60, -1}, {256, 0, 60, -1}, {512, 64, 60, -1}},
         {}},
    };
    // Seeded cases for the model alone: every step with several modes and
    // shares on one bar, then the whole chain.
    const char* seeds[] = {"0x0123456789ABCDEF:0x0FEDCBA987654321", "42:0xDEADBEEF",
                           "0x9E3779B97F4A7C15:0x2545F4914F6CDD1D"};
    // Each seed goes through the same fifteen cases, so a difference that only certain draws bring
    // out has three chances to show. Within a case every random state that is set starts from the
    // same seed.
    for (const char* seed : seeds)
    {
        // Made a std::string because the settings below are built with +, which does not join two
        // plain character pointers.
        const std::string s = seed;
        // The notes of kBar end exactly at 1664 + 384 = 2048, the phrase length given here, so the
        // last group already touches the phrase end before the step runs.
        cases.push_back({"seeded step 1, random direction, keep gap",
                         "1",
                         2048,
                         {"note_start_offset_to_random_direction_number_of_notes_percent=0.6",
                          "note_start_offset_to_random_direction_number_of_notes_rnd=" + s,
                          "note_start_set_direction=2", "note_start_keep_gap_before_note=1",
                          "note_start_offset_to_random_direction=96"},
                         kBar,
                         {}});
        // Grid 0 turns snapping off, so the offset of 200, which is no multiple of 32 or 64, can
        // show in the result without being rounded.
        cases.push_back({"seeded step 1, right, keep length, no grid",
                         "1",
                         2048,
                         {"note_start_offset_to_random_direction_number_of_notes_percent=0.7",
                          "note_start_offset_to_random_direction_number_of_notes_rnd=" + s,
                          "note_start_set_direction=1", "note_start_snap_option=0",
                          "note_start_offset_to_random_direction=200"},
                         kBar,
                         {}});
        // The two masks differ on purpose in their bits, 0 and 2 on the left against 1 and 4 on
        // the right, so mixing up the sides would change the result.
        cases.push_back({"seeded step 2, keep length, first note too",
                         "2",
                         2048,
                         {"note_start_apply_random_offset_number_of_notes_percent=0.5",
                          "note_start_apply_random_offset_number_of_notes_rnd=" + s,
                          "note_start_apply_to_first_note=1", "note_start_selection_bits_left=0x5",
                          "note_start_selection_bits_right=0x12"},
                         kBar,
                         {}});
        // A full share takes the groups in order without drawing, so the
        // offsets' draws start at the state's first draw.
        cases.push_back({"seeded step 2, every group",
                         "2",
                         2048,
                         {"note_start_apply_random_offset_number_of_notes_percent=1",
                          "note_start_apply_random_offset_number_of_notes_rnd=" + s,
                          "note_start_selection_bits_left=0x3",
                          "note_start_selection_bits_right=0x3", "note_start_options=1"},
                         kBar,
                         {}});
        // The offset of 192 is three steps of the 64 grid, which leaves several different lengths
        // for the draw.
        cases.push_back({"seeded step 3, randomize on grid 64",
                         "3",
                         2048,
                         {"note_end_offset_number_of_notes_percent=0.8",
                          "note_end_offset_number_of_notes_rnd=" + s, "note_end_set_mode=3",
                          "note_end_offset=192", "note_end_offset_snap_option=64"},
                         kBar,
                         {}});
        cases.push_back({"seeded step 3, change without keeping rests",
                         "3",
                         2048,
                         {"note_end_offset_number_of_notes_percent=0.5",
                          "note_end_offset_number_of_notes_rnd=" + s, "note_end_set_mode=2",
                          "note_end_offset=-96", "note_end_keep_rests=0"},
                         kBar,
                         {}});
        cases.push_back({"seeded step 4, randomize, notes keep place",
                         "4",
                         2048,
                         {"note_gap_offset_number_of_notes_percent=0.6",
                          "note_gap_offset_number_of_notes_rnd=" + s, "note_gap_set_mode=2",
                          "note_gap_offset=128", "note_gap_adjust_mode=0"},
                         kBar,
                         {}});
        // 0x8B sets bits 0, 1, 3 and 7, so the step has four rests to choose from, while the
        // literal step 5 case offers only the one of bit 3.
        cases.push_back(
            {"seeded step 5, several rests",
             "5",
             2048,
             {"note_gap_set_gaps_number_of_notes_percent=0.5",
              "note_gap_set_gaps_number_of_notes_rnd=" + s, "note_gap_set_gaps_bits=0x8B"},
             kBar,
             {}});
        cases.push_back(
            {"seeded step 6, longest",
             "6",
             2048,
             {"note_split_number_of_notes_percent=0.5", "note_split_number_of_notes_rnd=" + s},
             kBar,
             {}});
        cases.push_back(
            {"seeded step 6, random on eighths",
             "6",
             2048,
             {"note_split_number_of_notes_percent=0.4", "note_split_number_of_notes_rnd=" + s,
              "note_split_mode=1", "note_split_division_option=128"},
             kBar,
             {}});
        cases.push_back(
            {"seeded step 7, shortest",
             "7",
             2048,
             {"note_join_number_of_notes_percent=0.5", "note_join_number_of_notes_rnd=" + s},
             kBar,
             {}});
        cases.push_back({"seeded step 7, random",
                         "7",
                         2048,
                         {"note_join_number_of_notes_percent=0.6",
                          "note_join_number_of_notes_rnd=" + s, "note_join_mode=1"},
                         kBar,
                         {}});
        // Split and join hold separate random states. Both begin with the same value here, but the
        // draws of the split do not move the state of the join.
        cases.push_back(
            {"seeded split and join, longest and shortest, many groups",
             "67",
             10240,
             {"note_split_number_of_notes_percent=0.8", "note_split_number_of_notes_rnd=" + s,
              "note_join_number_of_notes_percent=0.7", "note_join_number_of_notes_rnd=" + s},
             LongRhythm(),
             {}});
        // The split division is not set, so this case also depends on the default grid being the
        // same on both sides.
        cases.push_back(
            {"seeded split and join at random on sixteenths, many groups",
             "67",
             10240,
             {"note_split_number_of_notes_percent=0.6", "note_split_number_of_notes_rnd=" + s,
              "note_split_mode=1", "note_join_number_of_notes_percent=0.9",
              "note_join_number_of_notes_rnd=" + s, "note_join_mode=1"},
             LongRhythm(),
             {}});
        // Every step edits the output of the one before, so a small difference in an early step
        // spreads through the rest. When this case fails together with a single-step case, the
        // single step is the better place to start looking.
        cases.push_back(
            {"seeded chain of all seven steps",
             "1234567",
             2048,
             {"note_start_offset_to_random_direction_number_of_notes_percent=0.3",
              "note_start_offset_to_random_direction_number_of_notes_rnd=" + s,
              "note_start_set_direction=2",
              "note_start_apply_random_offset_number_of_notes_percent=0.3",
              "note_start_apply_random_offset_number_of_notes_rnd=" + s,
              "note_end_offset_number_of_notes_percent=0.3",
              "note_end_offset_number_of_notes_rnd=" + s, "note_end_set_mode=3",
              "note_gap_offset_number_of_notes_percent=0.3",
              "note_gap_offset_number_of_notes_rnd=" + s, "note_gap_set_mode=1",
              "note_gap_set_gaps_number_of_notes_percent=0.3",
              "note_gap_set_gaps_number_of_notes_rnd=" + s,
              "note_split_number_of_notes_percent=0.3", "note_split_number_of_notes_rnd=" + s,
              "note_join_number_of_notes_percent=0.3", "note_join_number_of_notes_rnd=" + s},
             kBar,
             {}});
    }
    return cases;
}

} // namespace

// One run of the model for all cases: its output holds each case's notes
// followed by "end".
TEST(RhythmGroupSteps, MatchTheReferenceModel)
{
    const std::vector<StepCase> cases = Cases();
    std::vector<std::string> args;
    for (const StepCase& c : cases)
    {
        // The model gets all cases in one argument list: "++" stands between cases and "--"
        // between the settings and the notes of a case. Both counts vary, so the marks are what
        // tells where each part stops, as in 1024, 3, settings, --, 0,128,60,-1,0, ++, and the
        // next case.
        if (!args.empty())
            args.push_back("++");
        args.push_back(std::to_string(c.phraseLength));
        args.push_back(ModelSteps(c.steps));
        args.insert(args.end(), c.settings.begin(), c.settings.end());
        args.push_back("--");
        for (const NoteRow& n : c.notes)
            args.push_back(Token(n));
    }
    const auto model =
        RunPython("BaseClasses/PhraseRhythmProcessing/data/rhythm_pass_ref.py", args);
    // The output is printed on failure because it is the only trace of what went wrong in the
    // model's run; nothing after this point makes sense without it.
    ASSERT_EQ(model.exitCode, 0) << model.output;
    // Starts with one empty text, and each "end" opens a new one. Two cases therefore leave three
    // texts, the last of them empty, which is why the count below is cases.size() + 1.
    std::vector<std::string> expected(1);
    std::istringstream lines(model.output);
    for (std::string line; std::getline(lines, line);)
    {
        // getline drops the line break, so it is put back to match Describe, which ends every note
        // with one. The model has to print its notes in the format and order of Describe, since
        // the texts are compared as they are.
        if (line == "end")
            expected.emplace_back();
        else
            expected.back() += line + "\n";
    }
    // Must hold before the loop, which reads expected[i] by the index of the case; a missing "end"
    // would otherwise shift results onto the wrong case or run past the vector.
    ASSERT_EQ(expected.size(), cases.size() + 1) << model.output;

    for (size_t i = 0; i < cases.size(); i++)
    {
        const StepCase& c = cases[i];
        SCOPED_TRACE(c.name);
        // Fresh settings for each case, so nothing set by one case reaches the next.
        NewRhythmProcessing settings;
        // An unknown name stops the test here. Going on would compare a run with that setting left
        // at its default against a model that had received it.
        for (const std::string& assignment : c.settings)
            ASSERT_TRUE(SetByName(settings, assignment)) << assignment;
        PhraseNoteList list = MakeList(c.phraseLength, c.notes);
        RunSteps(settings, c.steps, list);
        EXPECT_EQ(Describe(list), expected[i]);
        // An empty expected list means "only the model decides", so a case whose right result is
        // an empty phrase cannot be stated this way.
        if (!c.expected.empty())
        {
            EXPECT_EQ(Describe(list), Describe(c.expected));
        }
    }
}

// "Longest" takes the longest group again at every repetition: one split
// cuts the 512-tick note and leaves the 256-tick one; as many splits as there
// are grid points cut everything down to the grid.
TEST(RhythmGroupSteps, LongestSplitsTheLongestGroupFirst)
{
    // On a grid of 64 the 512-tick note has 7 inner points and the 256-tick note has 3, together
    // 10, of which a share of 0.1 takes one.
    NewRhythmProcessing s;
    s.note_split_division_option = 64;
    s.note_split_number_of_notes_percent = 0.1f; // 10 points, one split
    PhraseNoteList list = MakeList(1024, {{0, 512, 60, -1}, {512, 256, 62, -1}});
    s.NoteSplit(list);
    ASSERT_EQ(list.CountEvents(), 3);
    EXPECT_EQ(list.EventAt(0).start, 0);
    // Where the cut falls is left open; only the sum of the two parts and the grid position of the
    // second are fixed. The indexes read the stored order, so this also expects the new part to
    // sit right after the note it was cut from.
    EXPECT_EQ(list.EventAt(0).length + list.EventAt(1).length, 512);
    EXPECT_EQ(list.EventAt(1).start % 64, 0);
    EXPECT_EQ(list.EventAt(2).start, 512);
    EXPECT_EQ(list.EventAt(2).length, 256);

    s.note_split_number_of_notes_percent = 1.0f;
    // The list is built anew because the first split has already changed it.
    list = MakeList(1024, {{0, 512, 60, -1}, {512, 256, 62, -1}});
    s.NoteSplit(list);
    // All 10 points are used, and each adds one note to the 2 there were: 8 pieces from the 512
    // ticks and 4 from the 256.
    ASSERT_EQ(list.CountEvents(), 12);
    for (const PhraseNoteEvent& n : list.events)
    {
        EXPECT_EQ(n.start % 64, 0);
        EXPECT_EQ(n.length, 64);
    }
}

// Pinned results of the split step on varied lists (chords, notes starting
// a few ticks apart, overlaps, empty and locked notes) for both modes,
// several grids, shares and seeds.
TEST(RhythmGroupSteps, SplitGolden)
{
    // The seed feeds both the generated phrase and the random state of the split. Some rows pair a
    // phrase grid with a division that does not fit it, such as 64 with 100 or 20 with 16, so that
    // notes start between split points.
    struct Case
    {
        uint32_t seed;
        int count;
        int grid;
        int division;
        uint8_t mode;
        float share;
        uint64_t digest;
    };
    // The digests hold for the whole path: the phrase generator, the changes made to its notes
    // below, the seeding and the digest function. A change in any of these alters them even when
    // NoteSplit itself has not changed.
    const Case cases[] = {
        {1, 40, 64, 64, 0, 1.0f, 0xa22ea2a1679176f7ull},
        {2, 40, 64, 64, 1, 1.0f, 0x9fab33c081943094ull},
        {3, 80, 48, 32, 0, 0.5f, 0x1ceceb4e817498dfull},
        {4, 80, 48, 32, 1, 0.5f, 0x531632bcb6c38bd0ull},
        {5, 150, 96, 48, 0, 1.0f, 0x87ed7d2321328e55ull},
        {6, 150, 96, 96, 1, 0.3f, 0x954b0df7f455e407ull},
        {7, 60, 128, 128, 0, 1.0f, 0x3794304e914fdc35ull},
        {8, 60, 20, 16, 1, 1.0f, 0x9de528d8d61ab96aull},
        {9, 200, 64, 100, 0, 0.8f, 0x91beadc990030a20ull},
    };
    for (const Case& k : cases)
    {
        SCOPED_TRACE(k.seed);
        PhraseNoteList list = cantivo_test::VariedPhrase(k.seed, k.count, k.grid);
        // Some chord notes a few ticks late, some notes locked.
        for (int i = 0; i < list.CountEvents(); i += 5)
        {
            PhraseNoteEvent& note = list.EventAt(i);
            // Of every fifth note, those at 0, 10, 20 and so on are locked, and those at 5, 15, 25
            // are moved 9 ticks later. The move needs a next note more than 12 ticks away, so the
            // moved note still starts before it and the order of starts is kept. The index is
            // checked before the next note is read.
            if (i % 10 == 0)
                note.flags |= kNoteLocked;
            else if (i + 1 < list.CountEvents() && list.EventAt(i + 1).start - note.start > 12)
                note.start += 9;
        }
        NewRhythmProcessing s;
        s.note_split_number_of_notes_percent = k.share;
        s.note_split_division_option = k.division;
        s.note_split_mode = k.mode;
        // The product is formed in 32 bits and wraps before it is stored: seed 2 gives 0x3C6EF372
        // and not 0x13C6EF372. Multiplying in 64 bits would change the draws and with them the
        // digests from seed 2 on.
        s.note_split_number_of_notes_rnd = rnd_context{0x9E3779B9u * k.seed, 0x7F4A7C15u + k.seed};
        s.NoteSplit(list);
        const uint64_t digest = cantivo_test::NotesDigest(list);
        // The message repeats the digest in hex, the form the table uses.
        EXPECT_EQ(digest, k.digest) << std::hex << "0x" << digest;
    }
}

// Grids and divisions of 0 or less (a damaged block) end and divide by
// nothing; a huge share is bounded by the candidates there are. (Starts
// below 0 are a result the steps allow: shrinking overlapped groups with
// "Keep rests" pulls later groups before the phrase start.)
TEST(RhythmGroupSteps, DamagedGridsAndSharesEnd)
{
    // Next to 0 and plain negative values stand the ends of the range: INT32_MIN has no positive
    // counterpart in 32 bits, INT32_MAX leaves no room for adding a position, and 1 is the finest
    // grid there is.
    const std::vector<int> grids = {0, -1, -64, INT32_MIN, 1, INT32_MAX};
    for (int grid : grids)
    {
        SCOPED_TRACE(grid);
        NewRhythmProcessing s;
        s.note_start_offset_to_random_direction_number_of_notes_percent = 1.0f;
        s.note_start_snap_option = grid;
        // The same value serves as grid and as offset, so the distance a group is moved becomes
        // extreme along with the snapping.
        s.note_start_offset_to_random_direction = grid;
        s.note_start_apply_random_offset_number_of_notes_percent = 1.0f;
        s.note_end_offset_number_of_notes_percent = 1.0f;
        s.note_end_offset_snap_option = grid;
        s.note_end_offset = grid;
        s.note_gap_offset_number_of_notes_percent = 1.0f;
        s.note_gap_offset_snap_option = grid;
        s.note_gap_offset = grid;
        s.note_gap_set_gaps_number_of_notes_percent = 1.0f;
        // Multiplied by any number of candidates, 1e30 lies far outside the range of an int, so
        // the count has to be limited before it is used as one.
        s.note_split_number_of_notes_percent = 1e30f;
        s.note_split_division_option = grid;
        s.note_join_number_of_notes_percent = 1e30f;
        s.swing_dotted_notes = 1.5f;
        s.swing_division = grid;
        PhraseNoteList list = MakeList(2048, kBar);
        // Apply runs the pass as a whole, swing included, unlike RunSteps. Coming back for every
        // grid is the main point of the test, and positions are not checked.
        s.Apply(list);
        for (const PhraseNoteEvent& n : list.events)
        {
            // Most rows of kBar go in with levels of -1 to -3, so this shows that Apply has
            // replaced them; a single step called on its own leaves such levels in the list.
            EXPECT_GE(n.velocityLevel, 0);
            EXPECT_EQ(n.expression, 1.0f);
        }
    }
    // With no grid to split on, the split step leaves the groups whole.
    for (int division : {0, -64})
    {
        NewRhythmProcessing s;
        s.note_split_number_of_notes_percent = 1.0f;
        s.note_split_division_option = division;
        PhraseNoteList list = MakeList(1024, {{0, 512, 60, -1}, {512, 256, 62, -1}});
        s.NoteSplit(list);
        // Comparing the full text also catches a changed start or length, which a count of notes
        // would miss.
        EXPECT_EQ(Describe(list), Describe({{0, 512, 60, -1}, {512, 256, 62, -1}}));
    }
}

// A 1-tick grid over a note of millions of ticks (a damaged block) has
// millions of split points: the step adds a bounded number of notes, each
// on the grid and inside the note.
TEST(RhythmGroupSteps, SplitsOfAHugeGroupAreBounded)
{
    NewRhythmProcessing s;
    s.note_split_number_of_notes_percent = 1.0f;
    s.note_split_division_option = 1;
    s.note_split_mode = 1;
    // 1 << 24 is 16777216 ticks, so a grid of 1 offers 16777215 inner points, and a full share
    // asks for all of them.
    const int length = 1 << 24;
    PhraseNoteList list = MakeList(length, {{0, length, 60, -1}});
    s.NoteSplit(list);
    // The step stops at 16384 splits, and each split adds one note to the one there was. A changed
    // limit in NoteSplit has to be changed here too.
    EXPECT_EQ(list.CountEvents(), 1 + 16384);
    // Summed in 64 bits so that wrong, overlong pieces cannot overflow the total: 16385 notes of 1
    // << 24 ticks would come to more than 32 bits hold.
    int64_t total = 0;
    for (const PhraseNoteEvent& n : list.events)
    {
        EXPECT_GE(n.start, 0);
        EXPECT_GT(n.length, 0);
        total += n.length;
    }
    // With every length above 0, an equal sum shows that the cuts neither lost ticks nor counted
    // any twice.
    EXPECT_EQ(total, length);
}
