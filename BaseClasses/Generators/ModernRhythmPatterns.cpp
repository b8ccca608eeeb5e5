#include "ModernRhythmPatterns.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "RhythmLength.h"
#include "rnd_context.h"

#include <cstdint>

namespace
{

constexpr int kRowComplexity = 0;
constexpr int kRowNotes = 1;

// Cells: "O"/"Q" an 8th note sounding 96, "o" a 16th note, "-" an 8th rest,
// "." a 16th rest; other characters take no time.
const char* const kEighthCells[] = {
    "O.O.O",
    "Ooo",
    "O.o",
    "OOOO",
    "O-O-",
    "-O.O.",
    ".O.O-",
    "O.o.oo.",
    "O..o.o.",
    "QQ.Q.",
    "Q..Qo.",
    ".Q.Qo.",
    "o..o..o.",
    "Q.Q.Q.Q.",
    "o..o..o..o..o..o",
    "oo.oo.oo.oo.oo.o",
    "O.O.O.O.O-",
    "O.O.O--O-",
    "O-O-O.O.O",
    "-OO-O.O.O",
    "-O.O.O.O.O",
    "-Q.Q.Q--Q",
    "QQ.Q.QQ.Q.",
    "Q..Qo.Q.o.Q.",
    "O.O.O..O..O",
    "O.O.O..",
    "O..O.o...o..",
    "OO-O.o----",
};
const char* const kSixteenthCells[] = {
    ".oo.",
    "o.o.o..o",
    "o..o..o.",
    "..o.o..o",
    "o..o..o..o..",
    "..o..o..o..o..o.",
    ".oo.oo..o.oo..o.",
    "o.o.o..o.o.o..o.",
    "..o.o..o..o.o..o",
    "..o.o..o..o.o.o.",
    "..o.o.o.oo.o.o.o",
    "o...o..o.o..o...",
    "..o.o..o..o..o..",
    "..o.o..o.o..o...",
    "...o.o.oo.o.o.o.",
    "..oo.o.oo.o.o.o.",
    "o.o.o..",
    ".o.o.o.",
    ".o..oo.",
    "o..o..",
    "o..o..o..",
};
constexpr int kEighthCellCount = sizeof(kEighthCells) / sizeof(kEighthCells[0]);
constexpr int kSixteenthCellCount = sizeof(kSixteenthCells) / sizeof(kSixteenthCells[0]);
static_assert(kEighthCellCount == 28 && kSixteenthCellCount == 21);

struct PatternNote
{
    int start;
    int length;
};

} // namespace

void InitializeModernRhythmPatternsGenerator(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Modern Rhythm Patterns";
    c->flags = 0x20000;
    c->work = modern_rhythm_patterns_generator_function;
    AddGeneratorRow(c, {"complexity", "Rhythm|Simple (4/4)|Complex (8/4)",
                        "Select if the pattern consists of 4 or 8 quarter notes.", "", 15, 0.0f,
                        1.0f, 0.0f, 0x3900000001ull});
    AddGeneratorRow(c, {"notes", "Notes|8th|16th",
                        "Select if the rhythm is based on 8th or 16th notes.", "", 15, 0.0f, 1.0f,
                        0.0f, 0x3900000001ull});
}

void modern_rhythm_patterns_generator_function(PhraseController* c, PhraseInstance* inst,
                                               controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->CountRows() <= kRowNotes)
        return;
    const int length = CalculateRhythmLength(c, inst, bag);
    const int tick = inst->Position();
    // Envelopes may hold anything: each menu is held to its two entries.
    const bool complex = RowInt(c, kRowComplexity, tick) >= 1;
    const bool sixteenths = RowInt(c, kRowNotes, tick) >= 1;
    rnd_context ctx = RowRandomCopy(c, kRowComplexity);

    const char* const* cells = sixteenths ? kSixteenthCells : kEighthCells;
    const int cellCount = sixteenths ? kSixteenthCellCount : kEighthCellCount;
    const int pattern = complex ? 2048 : 1024;

    // The pattern first: a cell is cut where it reaches the pattern length,
    // and a note starting before it keeps its length. Every cell advances,
    // so this ends; a pattern holds at most 2048 / 64 notes.
    PatternNote notes[2048 / 64];
    int noteCount = 0;
    for (int p = 0; p < pattern;)
    {
        int index = index_by_percent(cellCount, rndflt_local(&ctx));
        index = index < 0 ? 0 : (index >= cellCount ? cellCount - 1 : index);
        for (const char* ch = cells[index]; *ch != '\0' && p < pattern; ch++)
        {
            switch (*ch)
            {
            case 'O':
            case 'Q':
                notes[noteCount++] = {p, 96};
                p += 128;
                break;
            case 'o':
                notes[noteCount++] = {p, 64};
                p += 64;
                break;
            case '-':
                p += 128;
                break;
            case '.':
                p += 64;
                break;
            default:
                break;
            }
        }
    }

    // Each note repeats every pattern length while it starts inside the
    // rhythm; the first copy is written even past a short rhythm's end.
    // Copies are written repeat by repeat, so the starts (all distinct) only
    // grow and appending gives what ordered inserts would.
    PhraseNoteList& rhythm = inst->def.rhythmList;
    rhythm.MakeEmpty();
    rhythm.phraseLength = length;
    for (int64_t offset = 0;; offset += pattern)
    {
        bool wrote = false;
        for (int i = 0; i < noteCount; i++)
        {
            const int64_t start = offset + notes[i].start;
            if (offset > 0 && start >= length)
                break;
            PhraseNoteEvent event;
            event.start = static_cast<int32_t>(start);
            event.length = notes[i].length;
            event.startOffset = 0;
            event.expression = 1.0f;
            event.velocityLevel = -1;
            event.flags = 0;
            event.noteValue = 0;
            rhythm.AddEvent(event);
            wrote = true;
        }
        if (!wrote || offset + pattern >= length)
            break;
    }
}
