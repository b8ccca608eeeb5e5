/*
 * Turns short note descriptions into phrase instances, runs a controller on them and reads the
 * result back as plain vectors. A test builds instances with MakeInstance, sets rows or envelopes
 * on a controller, passes both to RunOnPhrase or RunOnRange, and then compares Starts and Lengths.
 * Both runners end in the same Apply2 call and choose its meaning by the PCF_TRACK_CALL flag on
 * the controller; both leave that flag clear.
 */
#pragma once
// Small phrase fixtures for the timing and echo variation tests.
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "PhraseNoteList.h"
#include "controller_parameters.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace timing_echo_test
{
// The field order matters, because HostilePhrases fills notes by position. The defaults let a test
// give start and length alone.
struct Note
{
    int start;
    int length;
    short rendered = 60;
    signed char level = 100;
    int startOffset = 0;
};

inline std::unique_ptr<PhraseInstance> MakeInstance(int position, const std::vector<Note>& notes,
                                                    int phraseLength = 1024)
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    instance->position = position;
    instance->SetLength(phraseLength);
    PhraseNoteList& list = instance->renderedNotes;
    // The length goes to the instance and to its working list, so the two agree before a run.
    list.phraseLength = phraseLength;
    for (const Note& wanted : notes)
    {
        PhraseNoteEvent note(wanted.start, wanted.length, wanted.rendered, wanted.level);
        note.startOffset = wanted.startOffset;
        list.AddEvent(note);
    }
    return instance;
}

inline void RunOnPhrase(PhraseController* c, PhraseInstance* instance)
{
    controller_parameters params;
    // With the flag set, Apply2 would take its argument for a track range.
    c->flags &= ~PCF_TRACK_CALL;
    c->Apply2(instance, &params);
}

// Runs c as a track variation over the instances and [start, end).
inline void RunOnRange(PhraseController* c, const std::vector<PhraseInstance*>& instances,
                       int start, int end)
{
    // List and range live on this stack frame and hold borrowed pointers, so they last for the
    // Apply2 call alone; the instances stay with the caller.
    TList<PhraseInstance*> phrases;
    for (PhraseInstance* instance : instances)
        phrases.AddItem(instance);
    track_range range;
    range.phrases = &phrases;
    range.start = start;
    range.end = end;
    controller_parameters params;
    c->flags |= PCF_TRACK_CALL;
    c->Apply2(AsInstanceArgument(&range), &params);
    c->flags &= ~PCF_TRACK_CALL;
}

inline std::vector<int> Starts(const PhraseInstance& instance)
{
    std::vector<int> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).start);
    return out;
}

inline std::vector<int> Lengths(const PhraseInstance& instance)
{
    std::vector<int> out;
    for (int i = 0; i < instance.renderedNotes.CountEvents(); i++)
        out.push_back(instance.renderedNotes.EventAt(i).length);
    return out;
}

// Row n becomes an envelope of (tick, value) points.
inline void SetEnvelope(PhraseController* c, int n,
                        const std::vector<std::pair<int, float>>& points)
{
    c->rows.ItemAt(n).EnableEnvelope(true);
    // Clearing after enabling leaves the row with the given points alone.
    c->ClearControlPoints(n);
    for (const auto& [tick, v] : points)
        c->AddControlPoint(n, tick, v);
}

struct ExpectedRow
{
    const char* key;
    const char* label;
    int kind;
    const char* format;
    float min, max, value;
    uint64_t flags;
    const char* low;
    const char* mid;
    const char* high;
    int userInt;
    const char* tooltip;
};

inline void ExpectRows(const PhraseController& c, const std::vector<ExpectedRow>& rows)
{
    // A wrong count ends this helper before the loop indexes rows that do not exist; the calling
    // test goes on.
    ASSERT_EQ(c.CountRows(), static_cast<int>(rows.size()));
    for (size_t n = 0; n < rows.size(); n++)
    {
        const phrase_control& row = c.rows.ItemAt(static_cast<int>(n));
        const ExpectedRow& want = rows[n];
        SCOPED_TRACE(want.key);
        EXPECT_STREQ(row.key.String(), want.key);
        EXPECT_STREQ(row.label.String(), want.label);
        EXPECT_EQ(row.kind, want.kind);
        EXPECT_STREQ(row.format.String(), want.format);
        EXPECT_EQ(row.min, want.min);
        EXPECT_EQ(row.max, want.max);
        EXPECT_EQ(row.value, want.value);
        EXPECT_EQ(row.flags, want.flags);
        EXPECT_STREQ(row.low_text.String(), want.low);
        EXPECT_STREQ(row.mid_text.String(), want.mid);
        EXPECT_STREQ(row.high_text.String(), want.high);
        EXPECT_EQ(row.user_int, want.userInt);
        EXPECT_STREQ(row.tooltip.String(), want.tooltip);
    }
}

// Values a stored controller or envelope may hold that no slider gives.
inline std::vector<float> HostileValues()
{
    // The values of 3.0e38 fit a float but no 32-bit or 64-bit integer. 1.0e9 still fits a 32-bit
    // int, but three times that does not.
    return {std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            3.0e38f,
            -3.0e38f,
            1.0e9f,
            -1.0e9f,
            -7.0f,
            13.5f};
}

// Phrases hostile values meet: empty, one note, a chord with marks and
// extreme ticks.
inline std::vector<std::vector<Note>> HostilePhrases()
{
    // A start and a length of 2147483000 put the end at 4294966000, past a signed 32-bit int, and
    // the start of -2147483000 with an equal offset overflows downward. Pitches -1000 and 129 lie
    // outside the MIDI range of 0 to 127.
    return {{},
            {{0, 256}},
            {{0, 0, 60},
             {0, 256, 64},
             {0, 256, -1000},
             {0, 256, 129},
             {0, -5, 67},
             {2147483000, 2147483000, 60},
             {-2147483000, 100, 62, -3, -2147483000}}};
}
} // namespace timing_echo_test
