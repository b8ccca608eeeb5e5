#pragma once
// ChordProgressionRule: a named set of weighted rules between roman-numeral
// chord texts ("I", "IIm", "V7", "bVII"): the chords that may open a
// progression, those that may follow each chord and those that may close it.
// Draws pick the next rule by tickets granted from the weights; every draw
// comes from the process-wide random generator, so a stored seed repeats a
// generated progression. Rule sets are not locked: one thread at a time.
#include "PString.h"
#include "TList.h"

#include <cstdint>

class ChordProgression;
class Scale;

// One rule. Field order and sizes are those of the rule-set records.
struct cprule
{
    // Texts hold at most this many characters; copies cut and zero-fill.
    static constexpr int kMaxChordChars = 31;

    char context_chord2[32];
    char context_chord1[32];
    char this_chord[32];
    char next_chord[32];
    float weight;
    float group_mean;
    int32_t tickets;
    // Kept up to date in the head (first rule) of a group only.
    int32_t group_tickets;
    int32_t tickets_left;
    int32_t reserved;

    // Every field zero.
    cprule();
    // A start rule has an empty this chord, an end rule an empty next chord;
    // null texts count as empty. All counters are zero.
    cprule(const char* thisChord, const char* nextChord, float weight);
    // The four texts, weight, group_tickets and tickets_left; the other
    // counters of the copy are zero.
    cprule(const cprule& other);
    cprule& operator=(const cprule& other);

    // Copies at most maxChars characters of text (null as empty) into field
    // and zero-fills the rest of its 32 bytes.
    static void CopyChord(char* field, const char* text, int maxChars = kMaxChordChars);
};

class ChordProgressionRule
{
public:
    ChordProgressionRule();
    // Name and a copy of every rule, list by list in order.
    ChordProgressionRule(const ChordProgressionRule& other);
    ChordProgressionRule& operator=(const ChordProgressionRule& other);
    ~ChordProgressionRule();

    // Weights and counters. A group is, in `rules`, the rules with the same
    // this chord; in `start_rules` and `end_rules`, the whole list.
    void BalanceWeights();
    void Reset(float spread);
    // Only rules (and start rules) whose next chord has the degree get tickets.
    void Reset2(float spread, short degree);
    void RestartRule(TList<cprule*>* list, const char* chord);
    void RestartRule2(TList<cprule*>* list, const char* chord, short degree);
    void IgnoreRule(cprule* rule);
    void UnignoreRule(cprule* rule, int tickets);
    bool AreAllRulesUsed(TList<cprule*>* list, const char* chord);

    // A weighted draw from the group of chord in `rules` (a start rule for a
    // null chord); null when nothing can be drawn. consume takes the ticket.
    cprule* GetNextRule(const char* chord, bool consume);
    cprule* GetNextRule2(const char* chord, bool consume, short degree);

    // Editing. RemoveRule detaches without deleting (the caller owns the rule
    // then); true when a list held it.
    bool RemoveRule(cprule* rule);
    void RemoveallRulesWithPreviousChord(const char* chord);
    // The new this chord is cut to 11 characters.
    void RenameAllRulesWithPreviousChord(const char* chord, const char* newChord);
    // Appends copies whose this chord is the old one with "?" appended.
    void DuplicateAllRulesWithPreviousChord(const char* chord);
    void SortRules();

    // Look-ups; out lists never own what they receive.
    void CollectRules(const char* chord, TList<cprule*>* out, bool sort);
    void CollectStartRules(TList<cprule*>* out, bool sort);
    void FindConnectingChordFromPrevToNext(TList<cprule*>* out, bool sort, const char* prev,
                                           const char* next);
    bool IsAmongStartChords(const char* chord, cprule** out = nullptr);
    bool IsAmongFinalChords(const char* chord, cprule** out = nullptr);
    bool IsAmongPreviousChords(const char* chord, bool lenient);
    bool IsAmongConnectingChordsTo(const char* from, const char* to, cprule** out, bool lenient);
    bool AreAnyRulesConnectingTo(const char* chord);
    int FindBiggestDegree();

    // Generation (ChordProgressionGenerate.cpp). Returns 0, or one of the
    // kProgression* codes below.
    int CreateProgression(ChordProgression* progression, int count, bool unused, bool consume,
                          float avoid_return, float spread, const char* previous_chord,
                          const char* following_chord, const char* lead_chord, int degree_cycle);
    // Learns the progression's chords, named as degrees of scale.
    void AddProgressionToRules(ChordProgression* progression, Scale* scale, bool reinforce);
    // The set as the body of a builder function, CR LF line ends; texts are
    // escaped as C string literals.
    PString GenerateSourceCode() const;

    static constexpr int kProgressionPreviousChordNotFound = -100;
    static constexpr int kProgressionNoStartChord = -101;
    static constexpr int kProgressionFollowingChordNotFound = -102;
    static constexpr int kProgressionUnassignedChord = -110;
    static constexpr int kMaxProgressionPasses = 200;

    PString name;
    TObjectList<cprule*> start_rules;
    TObjectList<cprule*> rules;
    TObjectList<cprule*> end_rules;
};

// Removes one chord-kind suffix in place ("IIm7" -> "IIm" -> "II"); true
// when something was removed.
bool StripChordName(char* chord);

// Comparators for arrays of cprule pointers (each argument points at an
// element). Higher weight first, then by the kind of the next chord.
int compare_rule_weights(const void* a, const void* b);
// By this chord, then next chord, in roman-numeral order.
int compare_rule_names_and_weights(const void* a, const void* b);
