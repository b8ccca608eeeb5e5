// Generating progressions from rule sets and learning rules back.
#include "ChordProgressionRule.h"

#include "BasicChord.h"
#include "ChordProgression.h"
#include "ChordProgressionRuleDB.h"
#include "Record2.h"
#include "rnd_context.h"

#include <cstdio>
#include <cstring>

namespace
{

// Largest degree a rule text can name (XXIV); the shuffled degrees fit here.
constexpr int kMaxDegrees = 24;
// A closing search whose draws stop removing tickets (counters left
// inconsistent by hand-made sets) gives up after this many draws.
constexpr int kMaxClosingDraws = 10000;

bool IsUnassigned(const cprule* rule)
{
    return std::strcmp(rule->next_chord, "?") == 0;
}

// The degrees 1..D shuffled in place: each position swaps with a drawn
// partner other than itself. The draws are fixed so stored seeds repeat.
int ShuffleDegrees(int biggest, unsigned char* degrees)
{
    if (biggest > kMaxDegrees)
        biggest = kMaxDegrees;
    for (int i = 0; i < biggest; i++)
        degrees[i] = static_cast<unsigned char>(i + 1);
    // With two degrees the loop below would swap twice and always end at 1, 2 again, so the one
    // real shuffle is written out, without a draw.
    if (biggest == 2)
    {
        degrees[0] = 2;
        degrees[1] = 1;
    }
    else if (biggest >= 3)
    {
        for (int i = 0; i < biggest; i++)
        {
            const float v = static_cast<float>(rnd32bit() & 0x7FFFu) / 32768.0f;
            int p;
            if (v < 0.0f)
                p = 0;
            else if (v > 0.999)
                p = biggest - 1;
            else
                p = static_cast<int>(v * static_cast<float>(biggest));
            // A degree that draws its own place swaps with the next one, and the last place with
            // the one before, so each round moves something.
            if (p == i)
                p = i == biggest - 1 ? i - 1 : i + 1;
            const unsigned char t = degrees[i];
            degrees[i] = degrees[p];
            degrees[p] = t;
        }
    }
    return biggest;
}

// One generation run; all its state lives for one call.
class ProgressionRun
{
public:
    ProgressionRun(ChordProgressionRule& set, ChordProgression& progression, bool consume,
                   float spread)
        : m_set(set), m_progression(progression), m_consume(consume), m_spread(spread)
    {
    }

    int Run(int count, float avoidReturn, const char* previousChord, const char* followingChord,
            const char* leadChord, int degreeCycle);

private:
    cprule* Draw(const char* chord) const
    {
        return m_degreeMode ? m_set.GetNextRule2(chord, m_consume, m_degree)
                            : m_set.GetNextRule(chord, m_consume);
    }

    // Decides whether the drawn chord may stand last: it must lead to the following chord if one
    // is still set, otherwise be one of the set's end chords.
    bool PassesClosingTest(const cprule* rule)
    {
        if (m_following != nullptr)
            return m_set.IsAmongConnectingChordsTo(rule->next_chord, m_following, nullptr, true);
        return m_set.IsAmongFinalChords(rule->next_chord, nullptr);
    }

    // False (and -110 set) for an unassigned chord or no rule at all.
    bool Accept(cprule* rule)
    {
        if (rule == nullptr || IsUnassigned(rule))
        {
            m_result = ChordProgressionRule::kProgressionUnassignedChord;
            return false;
        }
        // Chord, history and m_current move together here, and StepBack relies on that: it drops
        // the last chord and the last rule as one pair.
        AppendChord(rule);
        m_history.AddItem(rule);
        m_current = rule;
        return true;
    }

    void AppendChord(const cprule* rule)
    {
        BasicChord chord;
        chord.SetTo(rule->next_chord);
        m_progression.AddChord(&chord, -1);
    }

    // Removes the last chord the loop added and sets its rule aside; the
    // opening chord, which the history does not hold, stays.
    cprule* StepBack()
    {
        cprule* removed = nullptr;
        if (!m_history.IsEmpty())
        {
            removed = m_history.RemoveItem(m_history.CountItems() - 1);
            m_progression.RemoveChord(m_progression.CountChords() - 1);
            m_set.IgnoreRule(removed);
        }
        m_current = m_history.LastItem();
        return removed;
    }

    // Whether chord heads a group of `rules` (exact text, no stripping) whose
    // head still counts tickets.
    bool GroupHasTickets(const char* chord)
    {
        if (chord == nullptr || m_set.rules.IsEmpty())
            return false;
        for (cprule* rule : m_set.rules)
        {
            if (std::strcmp(rule->this_chord, chord) == 0)
                return rule->group_tickets != 0;
        }
        return false;
    }

    bool CloseSearch(cprule* failed, const char* previous);
    short DegreeAt(int position) const;

    ChordProgressionRule& m_set;
    ChordProgression& m_progression;
    const bool m_consume;
    const float m_spread;
    const char* m_following = nullptr;
    bool m_degreeMode = false;
    short m_degree = 0;
    int m_degreeCycle = 0;
    int m_degreeCount = 0;
    unsigned char m_degrees[kMaxDegrees] = {};
    TList<cprule*> m_history;
    cprule* m_current = nullptr;
    int m_result = 0;
};

short ProgressionRun::DegreeAt(int position) const
{
    // Needs a cycle above 0, which degree mode guarantees. With a cycle of 10 and 7 degrees,
    // position 18 gives j = 8 and then entry 8 % 7 = 1.
    const int j = position % m_degreeCycle;
    if (j < m_degreeCount)
        return m_degrees[j];
    // Beyond the largest degree the shuffled degrees repeat.
    return m_degreeCount > 0 ? m_degrees[j % m_degreeCount] : 0;
}

// Returns false when generation must stop (m_result holds the code).
bool ProgressionRun::CloseSearch(cprule* failed, const char* previous)
{
    // Fills the last place after a rule missed the closing test. It redraws from the same previous
    // chord, then undoes one chord and redraws that, and finally undoes one more and leaves the
    // rest to Run's loop.
    m_set.IgnoreRule(failed);
    cprule* last = failed;
    for (int draws = 0; draws < kMaxClosingDraws && GroupHasTickets(previous); draws++)
    {
        cprule* rule = Draw(previous);
        if (rule == nullptr)
            break;
        if (PassesClosingTest(rule))
            return Accept(rule);
        m_set.IgnoreRule(rule);
        last = rule;
    }
    // No earlier choice is left to undo, so the last rule drawn is taken although it missed the
    // closing test; an unassigned chord still stops the run.
    if (m_history.IsEmpty())
        return Accept(last);

    // The history is not empty here, so a rule does come back. With count 4, three chords were
    // present and two remain; a rule accepted below makes three again, so Run still has to draw
    // the fourth.
    cprule* removed = StepBack();
    const char* replaced = removed->this_chord;
    for (int draws = 0; draws < kMaxClosingDraws && GroupHasTickets(replaced); draws++)
    {
        cprule* rule = Draw(replaced);
        if (rule == nullptr)
            break;
        if (PassesClosingTest(rule))
            return Accept(rule);
        m_set.IgnoreRule(rule);
    }
    StepBack();
    return true;
}

// Adds an opening chord unless a lead chord or degree mode rules it out, then draws rule after
// rule until count chords stand, backing up at dead ends. Early returns leave the chords added so
// far and the old name. Where an opening is added, a count of 1 or less still yields that chord,
// with no closing test.
int ProgressionRun::Run(int count, float avoidReturn, const char* previousChord,
                        const char* followingChord, const char* leadChord, int degreeCycle)
{
    m_progression.Clear();
    m_set.Reset(m_spread);
    m_degreeMode = degreeCycle > 0;
    m_degreeCycle = degreeCycle;
    if (m_degreeMode)
        previousChord = followingChord = leadChord = nullptr;

    // With a lead chord no opening is drawn: the first pass continues from the lead chord, which
    // itself is not added to the progression.
    if (leadChord == nullptr)
    {
        cprule* opening = nullptr;
        if (previousChord != nullptr)
        {
            opening = m_set.GetNextRule(previousChord, m_consume);
            if (opening == nullptr)
            {
                // An unknown previous chord is not fatal: the opening is drawn as if none had been
                // given, and the code is reported when the progression is finished.
                opening = m_set.GetNextRule(nullptr, m_consume);
                m_result = ChordProgressionRule::kProgressionPreviousChordNotFound;
            }
        }
        else
        {
            opening = m_set.GetNextRule(nullptr, m_consume);
        }
        if (opening == nullptr)
            return ChordProgressionRule::kProgressionNoStartChord;
        // In degree mode the opening draw only tells whether to give up; its chord is dropped, as
        // the first position needs a rule for its own degree.
        if (!m_degreeMode)
        {
            if (IsUnassigned(opening))
                return ChordProgressionRule::kProgressionUnassignedChord;
            AppendChord(opening);
            m_current = opening;
        }
    }

    m_following = followingChord;
    // If nothing connects to the following chord, no rule could pass the closing test, so it is
    // dropped and the end rules take over. A notice already set is kept.
    if (m_following != nullptr && !m_set.AreAnyRulesConnectingTo(m_following))
    {
        m_following = nullptr;
        if (m_result == 0)
            m_result = ChordProgressionRule::kProgressionFollowingChordNotFound;
    }

    if (m_degreeMode)
        m_degreeCount = ShuffleDegrees(m_set.FindBiggestDegree(), m_degrees);

    int passes = 0;
    while (m_progression.CountChords() < count)
    {
        // The cap counts the draws made by this loop, including those undone later, so repeated
        // dead ends cannot go on forever. The same code is returned even when no following chord
        // was given.
        if (passes >= ChordProgressionRule::kMaxProgressionPasses)
            return ChordProgressionRule::kProgressionFollowingChordNotFound;
        const char* previous = m_current != nullptr ? m_current->next_chord : leadChord;
        if (m_degreeMode)
        {
            // The degree follows from the number of chords present, so a position refilled after a
            // step back asks for the same degree again.
            m_degree = DegreeAt(m_progression.CountChords());
            m_set.Reset2(m_spread, m_degree);
        }
        cprule* rule = Draw(previous);
        passes++;

        if (rule == nullptr)
        {
            // Dead end: the rule that led here is set aside. StepBack alone would miss the opening
            // rule, which is not in the history.
            if (m_current != nullptr)
                m_set.IgnoreRule(m_current);
            StepBack();
            continue;
        }

        if (avoidReturn > 0.0f && !m_history.IsEmpty() &&
            std::strcmp(rule->next_chord, m_history.LastItem()->this_chord) == 0)
        {
            const int saved = rule->tickets_left;
            m_set.IgnoreRule(rule);
            cprule* again = Draw(previous);
            // The rule was set aside only for this redraw, so its saved ticket count is restored
            // whichever rule is used.
            m_set.UnignoreRule(rule, saved);
            if (again != nullptr)
                rule = again;
        }

        if (m_progression.CountChords() == count - 1 && !PassesClosingTest(rule))
        {
            if (!CloseSearch(rule, previous))
                return m_result;
            continue;
        }
        if (!Accept(rule))
            return m_result;
    }

    // The name text is cut to 255 bytes, as stored progressions expect.
    char text[256];
    // SetName shortens the text further, to 250 bytes at a character boundary, which also drops a
    // character that snprintf cut in half.
    std::snprintf(text, sizeof(text), "Generated from '%s'", m_set.name.String());
    m_progression.SetName(text);
    return m_result;
}

void AppendEscaped(PString& out, const char* text)
{
    char escape[8];
    // Reading unsigned bytes keeps those from 0x80 up out of the control range, so UTF-8 text
    // passes through unchanged. A line feed becomes \012.
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p != 0; p++)
    {
        if (*p == '"' || *p == '\\')
        {
            escape[0] = '\\';
            escape[1] = static_cast<char>(*p);
            escape[2] = 0;
            out += escape;
        }
        else if (*p < 0x20 || *p == 0x7F)
        {
            // Octal escapes take at most three digits, so a following digit
            // cannot run into them as it would into a hex escape.
            std::snprintf(escape, sizeof(escape), "\\%03o", *p);
            out += escape;
        }
        else
        {
            out += static_cast<char>(*p);
        }
    }
}

void AppendRuleLines(PString& out, const char* listName, const TList<cprule*>& list)
{
    char weight[64];
    for (const cprule* rule : list)
    {
        out += "\trules->";
        out += listName;
        out += ".AddItem(new cprule(\"";
        AppendEscaped(out, rule->this_chord);
        out += "\", \"";
        AppendEscaped(out, rule->next_chord);
        // Three decimals are kept: 0.5 is written as 0.500, and finer differences in weight are
        // lost.
        std::snprintf(weight, sizeof(weight), "\", %.3f));\r\n", static_cast<double>(rule->weight));
        out += weight;
    }
}

} // namespace

int ChordProgressionRule::CreateProgression(ChordProgression* progression, int count,
                                            bool /*unused*/, bool consume, float avoid_return,
                                            float spread, const char* previous_chord,
                                            const char* following_chord, const char* lead_chord,
                                            int degree_cycle)
{
    if (progression == nullptr)
        return kProgressionNoStartChord;
    // The run works on the ticket counts in this set, not on a copy, so two runs on one set must
    // not overlap.
    ProgressionRun run(*this, *progression, consume, spread);
    return run.Run(count, avoid_return, previous_chord, following_chord, lead_chord, degree_cycle);
}

void ChordProgressionRule::AddProgressionToRules(ChordProgression* progression, Scale* scale,
                                                 bool reinforce)
{
    if (progression == nullptr || progression->CountChords() == 0)
        return;
    const int n = progression->CountChords();
    const float newWeight = reinforce ? 0.1f : 0.5f;
    // Names as rules store them (cut to the field), so a second run finds
    // the rules the first one added.
    auto nameOf = [progression, scale](int index, char* field)
    {
        const PString text =
            progression->ChordAt(index)->GetShortName(kChordNamingDegree, scale, false, false);
        cprule::CopyChord(field, text.String());
    };
    auto strengthen = [reinforce](cprule* rule)
    {
        if (reinforce)
            rule->weight = static_cast<float>(static_cast<double>(rule->weight) + 0.1);
    };

    char first[32];
    char last[32];
    nameOf(0, first);
    nameOf(n - 1, last);
    cprule* found = nullptr;
    if (IsAmongStartChords(first, &found))
        strengthen(found);
    else
        start_rules.AddItem(new cprule("", first, newWeight));
    if (IsAmongFinalChords(last, &found))
        strengthen(found);
    else
        end_rules.AddItem(new cprule(last, "", newWeight));

    char from[32];
    char to[32];
    std::memcpy(from, first, sizeof(from));
    for (int i = 1; i < n; i++)
    {
        nameOf(i, to);
        if (IsAmongConnectingChordsTo(from, to, &found, false))
            strengthen(found);
        else
            rules.AddItem(new cprule(from, to, newWeight));
        std::memcpy(from, to, sizeof(from));
    }
    if (reinforce)
        BalanceWeights();

    if (chord_progression_rule_database != nullptr)
    {
        // The record is flagged even if no weight changed; for a set that has no record in the
        // database nothing is flagged.
        Record2* record = chord_progression_rule_database->FindRecordByObject(this);
        if (record != nullptr)
            record->flags |= kRecordChanged;
    }
}

PString ChordProgressionRule::GenerateSourceCode() const
{
    PString out = "ChordProgressionRule *CreateRules(void)\r\n{\r\n\tChordProgressionRule "
                  "*rules=new ChordProgressionRule();\r\n\tstrcpy(rules->name, \"";
    AppendEscaped(out, name.String());
    out += "\");\r\n\r\n\t//start rules:\r\n";
    AppendRuleLines(out, "start_rules", start_rules);
    out += "\r\n\r\n\t//end rules:\r\n";
    AppendRuleLines(out, "end_rules", end_rules);
    out += "\r\n\r\n\t//rules:\r\n";
    AppendRuleLines(out, "rules", rules);
    out += "\r\n\treturn rules;\r\n}\r\n";
    return out;
}
