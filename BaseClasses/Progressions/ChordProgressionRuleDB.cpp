/*
 * Keeps chord-progression rule sets in memory in step with one text file per set. The constructor
 * scans the folder, adds the built-in sets whose names are absent and sorts; the destructor writes
 * changes back before the sets are deleted. Loading passes through ReadRecord and ReadRuleLine,
 * saving through WriteRecord and AddNext, and both sides must agree on keys and their order. New,
 * edited and renamed sets come in through StoreRule, which settles whether the database or the
 * caller owns the object afterwards. Records are found by name, so a set's name and its record's
 * name have to stay equal.
 */
#include "ChordProgressionRuleDB.h"

#include "BuiltInProgressionRules.h"
#include "ChordProgressionRule.h"
#include "DatabaseErrors.h"
#include "MenuModel.h"
#include "PMessage.h"
#include "PropertyList.h"
#include "Record2.h"
#include "Scale.h"
#include "TagList.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

ChordProgressionRuleDB* chord_progression_rule_database = nullptr;

namespace
{

// The built-in sets in the order the constructor checks them.
struct BuiltIn
{
    const char* name;
    ChordProgressionRule* (*build)();
};

// The constructor looks a set up by the name given here, while StoreRule files it under the name
// its builder gave it. The two must be equal, or the set would be built and stored anew at every
// start.
constexpr BuiltIn kBuiltIns[] = {
    {"Default Major Scale Rules", CreateMajorRules},
    {"Default Minor Scale Rules", CreateMinorRules},
    {"Pop Major Scale Rules", CreateMajorScalePopRules},
    {"Pop Minor Scale Rules", CreateMinorScalePopRules},
    {"Bach Major Scale Rules", CreateMajorBachRules},
    {"Mozart Major Scale Rules", CreateMajorMozartRules},
    {"Bach Harmonic Minor Scale Rules", CreateMinorBachRules},
    {"Mozart Harmonic Minor Scale Rules", CreateMinorMozartRules},
    {"Aeolian Minor Scale Rules v1", CreateAeolianMinorRules},
    {"Dorian Scale Rules v1", CreateDorianRules},
    {"Lydian Scale Rules v1", CreateLydianRules},
    {"Mixolydian Scale Rules v1", CreateMixolydianRules},
    {"Phrygian Scale Rules v1", CreatePhrygianRules},
};

constexpr const char* kRootGroup = "";
constexpr const char* kFileSuffix = ".taCPRL";

// Weights are stored as hundredths. Rounding, not truncation: truncating the
// single-precision product lost a hundredth on many round trips (0.53 came
// back as 0.52).
int WeightToHundredths(float weight)
{
    const float scaled = weight * 100.0f;
    if (std::isnan(scaled))
        return 0;
    // As a float INT_MAX becomes 2147483648, one more than an int holds, so the test has to be >=
    // for the conversion below to stay in range. NaN is caught earlier because it fails both
    // comparisons.
    if (scaled >= static_cast<float>(INT_MAX))
        return INT_MAX;
    if (scaled <= static_cast<float>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(std::lround(scaled));
}

// The set's name is the file's name: after the last backslash, else the last
// slash, without a final ".taCPRL" (exact case).
PString SetNameFromPath(const PString& path)
{
    const char* text = path.String();
    const char* start = std::strrchr(text, '\\');
    if (start == nullptr)
        start = std::strrchr(text, '/');
    start = start != nullptr ? start + 1 : text;
    size_t length = std::strlen(start);
    const size_t suffix = std::strlen(kFileSuffix);
    // "/sets/Jazz.taCPRL" leaves "Jazz"; the length test keeps the pointer from starting before
    // the text when the name is shorter than the suffix.
    if (length >= suffix && std::strcmp(start + length - suffix, kFileSuffix) == 0)
        length -= suffix;
    return PString(start, static_cast<int>(length));
}

// Whether path names an entry below folder with no "." or ".." on the way, so
// that removing it cannot touch a file elsewhere.
bool LiesInside(const char* folder, const char* path)
{
    std::string base = folder != nullptr ? folder : "";
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    // The character after the folder must be a slash, so that "/sets2/a" does not pass as lying in
    // "/sets". The strncmp match guarantees that path has at least base.size() characters, which
    // makes that index valid.
    if (base.empty() || path == nullptr || std::strncmp(path, base.c_str(), base.size()) != 0 ||
        path[base.size()] != '/')
        return false;
    const char* part = path + base.size() + 1;
    for (;;)
    {
        const char* end = std::strchr(part, '/');
        const std::string name =
            end != nullptr ? std::string(part, static_cast<size_t>(end - part)) : part;
        if (name.empty() || name == "." || name == "..")
            return false;
        if (end == nullptr)
            return true;
        part = end + 1;
    }
}

// Appends one next chord and its weight to the current line.
void AddNext(PropertyList* list, const char* chord, float weight)
{
    list->AddString("next", chord);
    list->AddInt32("nextw", WeightToHundredths(weight));
}

// Reads one rule line into set; a line without "this" adds nothing.
void ReadRuleLine(PropertyList& line, ChordProgressionRule* set)
{
    // Values are taken whole and cut to the 31 characters a chord holds.
    PString thisValues[3];
    // "this" may occur up to three times on a line, oldest context first and the chord itself
    // last: "IIm", "V7" means context_chord1 is IIm and this_chord V7; with three values the first
    // goes to context_chord2.
    int thisCount = 0;
    while (thisCount < 3 && line.GetString("this", thisValues[thisCount], thisCount) == 0)
        thisCount++;
    if (thisCount == 0)
        return;
    const char* context2 = thisCount == 3 ? thisValues[0].String() : "";
    const char* context1 = thisCount >= 2 ? thisValues[thisCount - 2].String() : "";
    const char* thisChord = thisValues[thisCount - 1].String();

    PString next;
    int hundredths = 0;
    // Stops at the first index that lacks either value, so a "next" without its weight ends the
    // line. Dividing as double before narrowing gives the float closest to the stored hundredths.
    for (int i = 0;
         line.GetString("next", next, i) == 0 && line.GetInt32("nextw", &hundredths, i) == 0; ++i)
    {
        auto* rule = new (std::nothrow)
            cprule(thisChord, next.String(), static_cast<float>(hundredths / 100.0));
        if (rule == nullptr)
            return;
        cprule::CopyChord(rule->context_chord2, context2);
        cprule::CopyChord(rule->context_chord1, context1);
        TObjectList<cprule*>* target = nullptr;
        // The words "start" and "end" are reserved in this position. "end" with next "I" and
        // weight 50 becomes an end rule with this_chord "I", an empty next_chord and weight 0.5,
        // since end rules carry their chord in this_chord.
        if (std::strcmp(rule->this_chord, "start") == 0)
        {
            rule->this_chord[0] = 0;
            if (rule->next_chord[0] != 0)
                target = &set->start_rules;
        }
        else if (std::strcmp(rule->this_chord, "end") == 0)
        {
            cprule::CopyChord(rule->this_chord, rule->next_chord);
            rule->next_chord[0] = 0;
            if (rule->this_chord[0] != 0)
                target = &set->end_rules;
        }
        else if (rule->this_chord[0] == 0)
        {
            if (rule->next_chord[0] != 0)
                target = &set->start_rules;
        }
        else
        {
            target = rule->next_chord[0] != 0 ? &set->rules : &set->end_rules;
        }
        // The count before the insertion shows whether the list took the rule. A rule without a
        // target, or one the list could not add, still belongs to this function and is deleted
        // below.
        const int before = target != nullptr ? target->CountItems() : 0;
        if (target != nullptr)
            target->AddItem(rule);
        if (target == nullptr || target->CountItems() == before)
            delete rule;
    }
}

} // namespace

int compare_chord_progrule_names(const void* a, const void* b)
{
    const Record2* left = *static_cast<Record2* const*>(a);
    const Record2* right = *static_cast<Record2* const*>(b);
    auto nameOf = [](const Record2* record) -> const char*
    {
        if (record == nullptr)
            return "";
        const auto* set = static_cast<const ChordProgressionRule*>(record->object);
        return set != nullptr ? set->name.String() : record->name.String();
    };
    // strcmp compares as unsigned bytes.
    return std::strcmp(nameOf(left), nameOf(right));
}

ChordProgressionRuleDB::ChordProgressionRuleDB(const char* folder) : Database2(kFlags)
{
    SetDefaultBasePathForNewRecords(folder != nullptr ? folder : "", false);
    SetDefaultFileExtensionForNewRecords(kExtension);
    ScanDBFiles(folder, kPattern, kFlags);
    for (const BuiltIn& builtIn : kBuiltIns)
    {
        // A set read from the folder takes precedence over the built-in one of that name, so a
        // user's edits to a built-in set survive the next start.
        if (FindRecordByNameAndGroup(builtIn.name, kRootGroup, nullptr) != nullptr)
            continue;
        // Saved with the next write, after the lists below are sorted, so a
        // fresh folder gets the files the database reads back.
        ChordProgressionRule* set = builtIn.build();
        if (StoreRule(set, false) != set)
            delete set; // refused (no folder): nothing holds it
    }
    // This sorting leaves the records' flags alone, so a set is not marked changed merely because
    // its file listed the rules in another order.
    for (int i = 0; i < CountPhysicalRecords(); ++i)
    {
        if (ChordProgressionRule* set = SetOf(PhysicalRecordAt(i)))
            set->SortRules();
    }
    SortRecordsByName();
}

ChordProgressionRuleDB::~ChordProgressionRuleDB()
{
    WriteDatabase();
    // Here, not in the base destructor, so that DeleteRecordObject is ours.
    RemoveAllRecords();
    if (chord_progression_rule_database == this)
        chord_progression_rule_database = nullptr;
}

ChordProgressionRule* ChordProgressionRuleDB::SetOf(const Record2* record)
{
    return record != nullptr ? static_cast<ChordProgressionRule*>(record->object) : nullptr;
}

void ChordProgressionRuleDB::SortRecordsByName()
{
    SortRecords([](Record2* a, Record2* b) { return compare_chord_progrule_names(&a, &b) < 0; });
}

int ChordProgressionRuleDB::ReadRecord(Record2* record, PropertyList*)
{
    if (record == nullptr)
        return DB_SKIP_RECORD;
    delete record->tags;
    record->tags = nullptr;
    const PString path = GetRecordPathAndFilename(record);

    auto* set = new (std::nothrow) ChordProgressionRule();
    if (set == nullptr)
        return DB_SKIP_RECORD;
    set->name = SetNameFromPath(path);
    // The old set goes only once its replacement exists, so re-reading a record neither leaks it
    // nor, when memory runs out, loses it.
    DeleteRecordObject(record);
    record->object = set;
    record->name = set->name;

    PropertyList list(path.String(), false);
    if (list.InitCheck() != 0)
        return DB_SKIP_RECORD;
    for (;;)
    {
        const char* start = list.GetLineStart();
        if (start == nullptr || *start == 0)
            break;
        if (*start != '#' && *start != '\r' && *start != '\n')
        {
            // A view per line: integer values are cached per list.
            PropertyList line(&list, false);
            ReadRuleLine(line, set);
        }
        if (list.SkipLine() != 0)
            break;
    }
    // Counters depend on whole groups, so they are set up once after the last line and not rule by
    // rule.
    set->Reset(0);
    record->tags = new (std::nothrow) TagList();
    return 0;
}

int ChordProgressionRuleDB::WriteRecord(Record2* record, PropertyList* list)
{
    const ChordProgressionRule* set = SetOf(record);
    if (list == nullptr || set == nullptr)
        return 0;
    list->AddComment(set->name.String());

    // All start rules share one line: "this" is written once, before the first rule kept, and each
    // rule adds a next/nextw pair. Chords beginning with "?" are not saved, here and in the lists
    // below.
    bool first = true;
    for (const cprule* rule : set->start_rules)
    {
        if (rule->next_chord[0] == '?')
            continue;
        if (first)
            list->AddString("this", "start");
        first = false;
        AddNext(list, rule->next_chord, rule->weight);
    }
    list->AddNewline();

    first = true;
    for (const cprule* rule : set->end_rules)
    {
        if (rule->this_chord[0] == '?')
            continue;
        if (first)
            list->AddString("this", "end");
        first = false;
        AddNext(list, rule->this_chord, rule->weight);
    }
    list->AddNewline();

    const cprule* last = nullptr;
    for (const cprule* rule : set->rules)
    {
        if (rule->this_chord[0] == '?' || rule->next_chord[0] == '?')
            continue;
        const bool newLine = last == nullptr ||
                             std::strcmp(rule->this_chord, last->this_chord) != 0 ||
                             std::strcmp(rule->context_chord1, last->context_chord1) != 0 ||
                             std::strcmp(rule->context_chord2, last->context_chord2) != 0;
        if (newLine)
        {
            if (last != nullptr)
                list->AddNewline();
            // Oldest context first, the order ReadRuleLine expects; it tells the values apart only
            // by how many there are.
            if (rule->context_chord2[0] != 0)
                list->AddString("this", rule->context_chord2);
            if (rule->context_chord1[0] != 0)
                list->AddString("this", rule->context_chord1);
            list->AddString("this", rule->this_chord);
        }
        AddNext(list, rule->next_chord, rule->weight);
        last = rule;
    }
    if (last != nullptr)
        list->AddNewline();
    return 0;
}

void ChordProgressionRuleDB::WriteHeaderComments(PropertyList* list)
{
    if (list != nullptr)
        list->AddComment("Chord Progression Rules");
}

void ChordProgressionRuleDB::DeleteRecordObject(Record2* record)
{
    if (record == nullptr)
        return;
    delete SetOf(record);
    record->object = nullptr;
}

ChordProgressionRule* ChordProgressionRuleDB::AddRule(ChordProgressionRule* set)
{
    return StoreRule(set, true);
}

ChordProgressionRule* ChordProgressionRuleDB::StoreRule(ChordProgressionRule* set, bool writeNow)
{
    if (set == nullptr)
        return nullptr;
    if (Record2* record = FindRecordByNameAndGroup(set->name.String(), kRootGroup, nullptr))
    {
        ChordProgressionRule* stored = SetOf(record);
        if (stored == nullptr)
        {
            stored = new (std::nothrow) ChordProgressionRule();
            if (stored == nullptr)
                return nullptr;
            record->object = stored;
        }
        // The contents are copied into the stored object instead of exchanging pointers, so
        // pointers that callers hold to it stay valid.
        if (stored != set)
            *stored = *set;
        // Names match regardless of case, so the given spelling may differ from the stored one;
        // the new spelling is taken over.
        record->name = set->name;
        ChangeRecord(record);
        SortRecordsByName();
        return stored;
    }

    auto* record = new (std::nothrow) Record2();
    if (record == nullptr)
        return nullptr;
    record->tags = new (std::nothrow) TagList();
    record->object = set;
    record->name = set->name;
    record->flags = kRecordChanged;
    // The core names the file "<folder>/<name>.taCPRL" (slashes in the name
    // become "^") and refuses names that would leave the folder.
    AddNewRecord(record, kRootGroup, nullptr, false, writeNow);
    if (record->db != this)
    {
        record->object = nullptr; // the caller keeps the set
        delete record;
        return nullptr;
    }
    SortRecordsByName();
    return set;
}

ChordProgressionRule* ChordProgressionRuleDB::ReplaceRule(ChordProgressionRule* set,
                                                          const char* oldName)
{
    if (Record2* record = FindRecordByNameAndGroup(oldName, kRootGroup, nullptr))
    {
        // Detached first, because removing the record would otherwise delete the very set that
        // AddRule stores next. This covers a set that was renamed in place and is now saved under
        // its new name.
        if (record->object == set)
            record->object = nullptr;
        RemoveRecordAndFile(record);
    }
    return AddRule(set);
}

void ChordProgressionRuleDB::RemoveRule(const char* name)
{
    RemoveRecordAndFile(FindRecordByNameAndGroup(name, kRootGroup, nullptr));
}

void ChordProgressionRuleDB::RemoveRecordAndFile(Record2* record)
{
    if (record == nullptr)
        return;
    const PString path = GetRecordPathAndFilename(record);
    if (LiesInside(DefaultBasePathForNewRecords(), path.String()))
        RemoveRecord(record); // its file moves aside as a dot-named backup
    else
        RemoveRecordFromDB(record);
}

ChordProgressionRule* ChordProgressionRuleDB::FindChordProgressionRule(const char* name) const
{
    return SetOf(FindRecordByNameAndGroup(name, kRootGroup, nullptr));
}

int ChordProgressionRuleDB::FindChordProgressionRule(const char* name,
                                                     ChordProgressionRule* out) const
{
    const ChordProgressionRule* set = FindChordProgressionRule(name);
    if (set == nullptr)
        return -1;
    if (out != nullptr && out != set)
        *out = *set;
    return 0;
}

int ChordProgressionRuleDB::FindChordProgressionRule(const Scale* scale,
                                                     ChordProgressionRule* out) const
{
    if (scale == nullptr)
        return -1;
    // Other names, such as "Dorian", get the major set. The result is still -1 when the chosen set
    // is no longer in the database.
    const char* name = "Default Major Scale Rules";
    if (scale->name == "Minor")
        name = "Default Minor Scale Rules";
    else if (scale->name == "Harmonic Minor")
        name = "Bach Harmonic Minor Scale Rules";
    return FindChordProgressionRule(name, out);
}

PString ChordProgressionRuleDB::FindMatchingChordProgressionRule(const PString& scaleName) const
{
    if (scaleName == "major")
    {
        if (const ChordProgressionRule* set = FindChordProgressionRule("Default Major Scale Rules"))
            return set->name;
    }
    else if (scaleName == "minor")
    {
        if (const ChordProgressionRule* set = FindChordProgressionRule("Default Minor Scale Rules"))
            return set->name;
    }
    // Also reached for "major" and "minor" when their default set is gone. Among the built-in sets
    // "lydian" finds "Lydian Scale Rules v1" before the Mixolydian set, because the records are in
    // name order.
    for (int i = 0; i < CountPhysicalRecords(); ++i)
    {
        const ChordProgressionRule* set = SetOf(PhysicalRecordAt(i));
        if (set == nullptr)
            break;
        if (set->name.Contains(scaleName, false))
            return set->name;
    }
    return PString();
}

bool ChordProgressionRuleDB::PrepareMenu(MenuModel* menu, PMessage& message, const PString& current,
                                         bool clear) const
{
    if (menu == nullptr)
        return false;
    if (clear)
        menu->RemoveAllItems();
    bool marked = false;
    for (int i = 0; i < CountPhysicalRecords(); ++i)
    {
        const ChordProgressionRule* set = SetOf(PhysicalRecordAt(i));
        if (set == nullptr)
            continue;
        // The index is good only until sets are added, removed or sorted; the name identifies the
        // set beyond that. The caller's message is overwritten each round and ends with the values
        // of the last set.
        message.ReplaceInt32("ruleix", i);
        message.ReplaceString("rulename", set->name.String());
        std::string label = set->name.String();
        label += " (" + std::to_string(set->rules.CountItems()) + " Rules)";
        MenuEntry* entry = menu->AddItem(new MenuEntry(label.c_str(), &message, 0, 4));
        if (entry != nullptr && current == set->name)
        {
            entry->SetMarked(true);
            marked = true;
        }
    }
    return marked;
}

ChordProgressionRule* ChordProgressionRuleDB::GetRecordObject(Record2* record) const
{
    // Callers of a foreign or emptied record get a set to read, never null.
    static ChordProgressionRule empty;
    // HoldsRecord is asked first, so a record of another database is not read as a rule set. The
    // fallback is shared by all callers and must not be modified.
    ChordProgressionRule* set = HoldsRecord(record) ? SetOf(record) : nullptr;
    return set != nullptr ? set : &empty;
}

Record2* ChordProgressionRuleDB::MakeCurrentlyEditedRecordDirty(ChordProgressionRule* set)
{
    if (set == nullptr)
        return nullptr;
    // Looked up by object and not by name, so this works after the set has been renamed in place.
    // Only the flag is set here; the file is written by a later database write.
    Record2* record = FindRecordByObject(set);
    if (record != nullptr)
        record->flags |= kRecordChanged;
    return record;
}
