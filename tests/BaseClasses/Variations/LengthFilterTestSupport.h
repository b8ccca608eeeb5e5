#pragma once
// Small phrases and track ranges for the length and chord-filter variation
// tests: instances made without a definition, notes put straight into the
// working list, and a range over them as a track hands it to a variation.
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "TList.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

namespace lengthfilter_test
{
struct NoteSpec
{
    int start;
    int length;
    short note;
};

inline std::unique_ptr<PhraseInstance> MakePhrase(int position, int length,
                                                  const std::vector<NoteSpec>& notes)
{
    auto phrase = std::make_unique<PhraseInstance>(nullptr);
    phrase->SetLength(length);
    phrase->SetPosition(position);
    phrase->renderedNotes.MakeEmpty(length);
    for (const NoteSpec& n : notes)
        phrase->renderedNotes.AddEvent(PhraseNoteEvent(n.start, n.length, n.note, 100));
    return phrase;
}

inline std::vector<int> Starts(const PhraseNoteList& notes)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : notes.events)
        out.push_back(n.start);
    return out;
}

inline std::vector<int> Lengths(const PhraseNoteList& notes)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : notes.events)
        out.push_back(n.length);
    return out;
}

inline std::vector<int> Pitches(const PhraseNoteList& notes)
{
    std::vector<int> out;
    for (const PhraseNoteEvent& n : notes.events)
        out.push_back(n.renderedNote);
    return out;
}

// Several instances on one track and the range a track call hands over.
struct RangeFixture
{
    std::vector<std::unique_ptr<PhraseInstance>> owned;
    TList<PhraseInstance*> list;
    track_range range;

    PhraseInstance* Add(int position, int length, const std::vector<NoteSpec>& notes)
    {
        owned.push_back(MakePhrase(position, length, notes));
        list.AddItem(owned.back().get());
        return owned.back().get();
    }
    void Run(PhraseController& c, int start, int end, controller_parameters* bag = nullptr)
    {
        range.phrases = &list;
        range.start = start;
        range.end = end;
        c.flags |= PCF_TRACK_CALL;
        c.work(&c, AsInstanceArgument(&range), bag);
        c.flags &= ~PCF_TRACK_CALL;
    }
};

// Row n becomes an envelope holding before up to tick switchAt - 1 and
// after from switchAt on.
inline void StepEnvelope(PhraseController& c, int n, float before, int switchAt, float after)
{
    phrase_control& row = c.rows.ItemAt(n);
    row.value = before;
    row.EnableEnvelope(true);
    c.AddControlPoint(n, switchAt - 1, before);
    c.AddControlPoint(n, switchAt, after);
}

// Values no row should ever hold, for the hostile-input passes.
inline std::vector<float> HostileValues()
{
    return {std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            3.0e38f,
            -3.0e38f,
            2147483648.0f,
            -1.0f,
            -100000.0f,
            1.0e9f};
}

struct RowSpec
{
    const char* key;
    const char* label;
    int kind;
    const char* format;
    float min;
    float max;
    float value;
    uint64_t flags;
    const char* low;
    const char* mid;
    const char* high;
    int userInt;
    const char* tooltip;
};

inline void ExpectRows(const PhraseController& c, const std::vector<RowSpec>& rows)
{
    ASSERT_EQ(static_cast<int>(rows.size()), c.CountRows());
    for (int i = 0; i < c.CountRows(); i++)
    {
        const phrase_control& row = c.rows.ItemAt(i);
        const RowSpec& want = rows[i];
        SCOPED_TRACE(want.key);
        EXPECT_STREQ(want.key, row.key.String());
        EXPECT_STREQ(want.label, row.label.String());
        EXPECT_EQ(want.kind, row.kind);
        EXPECT_STREQ(want.format, row.format.String());
        EXPECT_EQ(want.min, row.min);
        EXPECT_EQ(want.max, row.max);
        EXPECT_EQ(want.value, row.value);
        EXPECT_EQ(want.flags, row.flags);
        EXPECT_STREQ(want.low, row.low_text.String());
        EXPECT_STREQ(want.mid, row.mid_text.String());
        EXPECT_STREQ(want.high, row.high_text.String());
        EXPECT_EQ(want.userInt, row.user_int);
        EXPECT_STREQ(want.tooltip, row.tooltip.String());
    }
}
} // namespace lengthfilter_test
