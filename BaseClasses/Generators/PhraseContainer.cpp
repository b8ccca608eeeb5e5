/*
 * Fills a phrase by generating sub-phrases one after another and inserting their notes at a
 * running offset. The arrangement text supplies letters, a mapping turns each letter into an index
 * in the phrase list, and a new instance is generated for each section. The controller keeps those
 * instances with the seed, arrangement and letter count they were built from, and the next run
 * compares these to decide between regenerating the sections and choosing anew. The initializers
 * add the rows in the order in which the work function reads them by index.
 */
#include "PhraseContainer.h"

#include "GeneratorHelpers.h"
#include "GeneratorRows.h"
#include "PhraseController.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint64_t kRowFlags = 0x3900000001ull;
// A definition without length fills this much.
constexpr int kDefaultSectionLength = 1024;

// Arrangement patterns by letter count (1 to 4) and arrangement value; the
// empty text draws every letter.
constexpr const char* kPatterns[4][12] = {
    {"A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "A"},
    {"AB", "AAAB", "AABA", "AABB", "ABAA", "ABBA", "ABBB", "AAB", "ABA", "ABB", "", "A"},
    {"ABCA", "ABCB", "ABCC", "ABAC", "ABBC", "AABC", "ABC", "", "AABACA", "ABACAB", "ABCCBA",
     "ABCBAB"},
    {"ABCD", "ABACAD", "ABABCD", "AABBCD", "AABBCCDD", "AABACADA", "", "ABCDCB", "ABCDCBA",
     "ABCDDCBA", "ABBACCADD", "AABAACAAD"},
};

// Values outside the table still give a usable pattern: a phrase row other than 0 to 2 reads the
// four-letter patterns, and an arrangement outside 0 to 11 gives "A". Row 1 with arrangement 2
// gives "AABA". A pattern holds no letter beyond its row's letter count, which keeps the caller's
// mapping lookup in range.
const char* PatternFor(int phrasesRow, int arrangement)
{
    const int column = (phrasesRow >= 0 && phrasesRow <= 2) ? phrasesRow : 3;
    if (arrangement < 0 || arrangement > 11)
        return "A";
    return kPatterns[column][arrangement];
}

int SectionLength(const PhraseDef& def)
{
    return def.length >= 1 ? def.length : kDefaultSectionLength;
}

} // namespace

// The work function reads these rows by position: 0 is the number of phrases, 1 the arrangement
// and 3 the order switch. A row inserted between them would shift those reads.
void InitializePhraseContainer(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Phrase Container";
    c->flags = 0x30000;
    c->work = phrase_container_function;
    AddGeneratorRow(c, {"numphr", "Number of phrases|1|2|3|4",
                        "Specify number of phrases to be used from the phrase list", "", 13, 0.0f,
                        3.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"arrangement", "Arrangement|AAAA...|ABABAB...",
                        "Specify arrangement of phrases.\nThe menu items depend on the number of "
                        "phrases.",
                        "", 14, 0.0f, 10.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"list", "Phrase List", "List of phrases to choose from.", "", 11, 1.0f,
                        100.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"phrcont_inorder", "Preserve phrase order (A: 1st, B: 2nd, C: 3rd...)",
                        "The phrases will be selected in the order as they are in the list.\nBy "
                        "default they are selected randomly from the list.",
                        "%.0f", 2, 0.0f, 1.0f, 0.0f, 0x3901000001ull});
}

void InitializePhraseMorpher(PhraseDef* def)
{
    if (def == nullptr)
        return;
    PhraseController* c = DefinitionController(def);
    c->name = "Phrase Morpher";
    c->flags = 0x20000;
    c->work = phrase_morpher_function;
    const int src =
        AddGeneratorRow(c, {"src", "Source phrase", nullptr, "", 0, 0.0f, 1.0f, 0.0f, 0x40});
    phrase_control& row = c->rows.ItemAt(src);
    row.EnableEnvelope(true, 2);
    row.envelope.Clear();
    row.envelope.AddPoint(0, 0.0f, 1.0f, 0, false);
    row.envelope.AddPoint(0, 0.0f, 1.0f, 0, false);
    AddGeneratorRow(c, {"hsnap", "Quantization|Disable Note Movement In Time|1/4|1/8|1/16|1/32|1/64|1/128",
                        "Specify how horizontally moving notes are quantized.\nPlease note that "
                        "allowing notes to move in time will\nchange the rhythm, so it is best to "
                        "disable it if that is\nnot what you want.",
                        "", 3, 0.0f, 6.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"vsnap", "Vertical Movement|Disable Vertical Note Movement|Snap To Semitones|Snap To Scale",
                        "Specify if vertically moving notes are allowed.\nWhen snapped to scale "
                        "the notes will guaranteed to be scale notes.",
                        "", 3, 0.0f, 1.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"pair", "Pair Note Additions And Removals",
                        "When checked adding a target note and removing a\nsource note will be "
                        "paired to happen at the same time\n(as much as other conditions "
                        "allow)\nThis results smoother transition.",
                        "", 2, 0.0f, 1.0f, 1.0f, kRowFlags});
    AddGeneratorRow(c, {"chord2gether", "Handle Chord Notes Together",
                        "When checked chord notes with no offset will be\nhandled (added or "
                        "removed) together.",
                        "", 2, 0.0f, 1.0f, 0.0f, kRowFlags});
    AddGeneratorRow(c, {"xpose", "Apply Automatic Transposition",
                        "Specify if transposition is applied to the generated phrases.\nWhen "
                        "applying transposition, the highest note of the source phrase\nwill "
                        "approximate the highest note of the target phrase.\nThis setting is "
                        "ignored when guitar chords are used.",
                        "", 2, 0.0f, 1.0f, 1.0f, kRowFlags});
}

// Decides first whether the stored sections still match the rows, then either regenerates them in
// turn or draws a new mapping and builds new ones. Both paths end with a sort, since sections are
// inserted one by one.
void phrase_container_function(PhraseController* c, PhraseInstance* inst,
                               controller_parameters* bag)
{
    if (c == nullptr || inst == nullptr || c->rows.IsEmpty())
        return;
    const int start = inst->Position();
    // The value counts from 0, so 0 means one phrase and 2 means three.
    const int phrasesRow = RowInt(c, 0, start);
    const int arrangement = c->rows.CountItems() > 1 ? RowInt(c, 1, start) : 0;
    const bool inOrder = c->rows.CountItems() > 3 && RowInt(c, 3, start) != 0;
    // A row value outside the menu uses the four-phrase column.
    const int letters = (phrasesRow >= 0 && phrasesRow <= 2) ? phrasesRow + 1 : 4;

    const int seedRow = c->rows.CountItems() > 1 ? 1 : 0;
    rnd_context rnd = RowRandomCopy(c, seedRow);
    // This snapshot is compared with the stored seed, while the draws below use the local rnd.
    const rnd_context seed = c->rows.ItemAt(seedRow).rnd;
    const char* pattern = PatternFor(phrasesRow, arrangement);
    const int patternLength = static_cast<int>(std::strlen(pattern));

    const int length = inst->Length();
    PhraseNoteList& notes = inst->def.noteList;
    notes.MakeEmpty(length);
    if (!c->subphrase_instances)
        c->subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
    TObjectList<PhraseInstance*>& sections = *c->subphrase_instances;

    // The phrase length is not compared, because the loop below can fill any length from the
    // stored sections. Two sections of 1024 ticks fill 4096 ticks as 0, 1, 0, 1.
    const bool reuse = seed.s0 == c->last_list_seed.s0 && seed.s1 == c->last_list_seed.s1 &&
                       arrangement == c->last_list_state[0] &&
                       letters == c->last_list_state[1] && !sections.IsEmpty();
    if (reuse)
    {
        int offset = 0;
        int next = 0;
        while (offset < length)
        {
            // Running off the end or meeting a null entry goes back to the first section. If that
            // one is null too, the loop has to stop, as the offset would no longer grow.
            if (next >= sections.CountItems() || sections.ItemAt(next) == nullptr)
                next = 0;
            PhraseInstance* section = sections.ItemAt(next);
            if (section == nullptr)
                break;
            section->Generate(bag);
            notes.InsertEvents(&section->def.noteList, offset);
            // A section without length still moves on, as a rebuild would.
            offset += SectionLength(section->def);
            next++;
        }
        notes.SortEvents();
        return;
    }

    // With an empty phrase list the seed is stored but no sections are, so the next run fails the
    // reuse test and looks at the list again.
    c->last_list_seed = seed;
    sections.MakeEmpty();
    TObjectList<PhraseDef*>* list = c->subphrase_defs.get();
    const int count = list != nullptr ? list->CountItems() : 0;
    if (count > 0)
    {
        int mapping[4] = {0, 1, 2, 3};
        if (inOrder)
        {
            // Letters beyond the end of the list share its last phrase: two phrases and four
            // letters map to 0, 1, 1, 1.
            for (int j = 0; j < letters; j++)
                mapping[j] = std::min(j, count - 1);
        }
        else
        {
            TArray<int> remaining;
            for (int i = 0; i < count; i++)
                remaining.Add(i);
            // Drawing without replacement gives the letters different phrases while the list
            // lasts. The last remaining entry is kept, so with two phrases and three letters the
            // third letter repeats the second one's phrase.
            for (int j = 0; j < letters; j++)
            {
                const int at = std::clamp(index_by_percent(remaining.CountItems(),
                                                           rndflt_local(&rnd)),
                                          0, remaining.CountItems() - 1);
                mapping[j] = remaining.ItemAt(at);
                if (remaining.CountItems() > 1)
                    remaining.RemoveItem(at);
            }
        }

        // The first instance of each definition built here; later sections
        // of that definition copy it.
        TArray<PhraseInstance*> firstOf;
        // These pointers are borrowed; the instances themselves go into sections.
        for (int i = 0; i < count; i++)
            firstOf.Add(nullptr);
        int offset = 0;
        int position = 0;
        while (offset < length)
        {
            int letter;
            // An empty pattern draws a new letter for each section, so the order does not cycle.
            // The clamp keeps a draw at the upper edge inside the letters.
            if (patternLength == 0)
                letter = std::clamp(index_by_percent(letters, rndflt_local(&rnd)), 0, letters - 1);
            else
                letter = pattern[position] - 'A';
            const int index = mapping[letter];
            // A null list entry ends the build here and leaves the rest of the phrase without
            // notes.
            if (index < 0 || index >= count || list->ItemAt(index) == nullptr)
                break;
            PhraseDef* def = list->ItemAt(index);
            // The default is written into the definition itself. The offset advances by this
            // length, so a length of 0 would keep the loop from ending.
            if (def->length < 1)
                def->length = kDefaultSectionLength;
            PhraseInstance* section = firstOf.ItemAt(index) != nullptr
                                          ? new PhraseInstance(firstOf.ItemAt(index), false)
                                          : new PhraseInstance(def);
            if (firstOf.ItemAt(index) == nullptr)
                firstOf.ItemAt(index) = section;
            // The position must be set before Generate, since a work function reads its rows at
            // the instance's position, as this one does.
            section->SetPosition(offset);
            section->Generate(bag);
            sections.AddItem(section);
            notes.InsertEvents(&section->def.noteList, offset);
            // The last section is not shortened to fit: with 1024-tick sections and a length of
            // 2560, the third starts at 2048 and reaches 3072.
            offset += def->length;
            if (patternLength > 0)
                position = (position + 1) % patternLength;
        }
    }
    // The first two values are the ones the reuse test reads on the next run.
    c->last_list_state[0] = arrangement;
    c->last_list_state[1] = letters;
    c->last_list_state[2] = 1;
    c->last_list_state[3] = length;
    notes.SortEvents();
}

void phrase_morpher_function(PhraseController*, PhraseInstance*, controller_parameters*) {}
