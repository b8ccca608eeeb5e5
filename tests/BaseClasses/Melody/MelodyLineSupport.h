/*
 * Builds melody-line positions, runs generate_melody_line over them and reads the line back. A
 * test first fills a Line with positions, then calls Generate with LineOptions and a random state,
 * and afterwards reads the result. The search works directly on the records the Line owns, so
 * these hold the allowed notes as well as the tried notes and candidates.
 */
#pragma once
// A small owner of melody-line positions for the line search's tests.
#include "MelodyLineGenerator.h"
#include "Scale.h"
#include "rnd_context.h"

#include <initializer_list>
#include <memory>
#include <vector>

namespace melody_line_test
{

// Moves in semitones. 6, 10 and 11 are missing in both directions.
inline const std::vector<short> kAllUp = {1, 2, 3, 4, 5, 7, 8, 9, 12};
inline const std::vector<short> kAllDown = {-1, -2, -3, -4, -5, -7, -8, -9, -12};
inline const std::vector<int> kChromatic = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

// By default there is no ceiling (0), no after-leap rule (4) and no repetition.
struct LineOptions
{
    short ceiling = 0;
    int afterLeap = 4;
    float step = 0.5f;
    float repetition = 0.0f;
    float expected = 0.0f;
    int low = 0;
    int high = 127;
    bool useChordNotes = false;
    std::vector<short> up = kAllUp;
    std::vector<short> down = kAllDown;
};

// m_records owns the positions and m_list holds plain pointers to them. Each record has its own
// allocation, so the pointers stay valid while the vector grows.
class Line
{
public:
    allowed_notes_info* Add(bool absolute, const std::vector<int>& notes,
                            const std::vector<int>& chord = {})
    {
        auto record = std::make_unique<allowed_notes_info>();
        *record = allowed_notes_info{};
        record->absolute = absolute;
        record->count = static_cast<int32_t>(notes.size() > 13 ? 13 : notes.size());
        for (int i = 0; i < record->count; i++)
            record->notes[i] = static_cast<int16_t>(notes[i]);
        record->chord_count = static_cast<int32_t>(chord.size());
        for (size_t i = 0; i < chord.size() && i < 24; i++)
            record->chord_pitch_classes[i] = static_cast<int16_t>(chord[i]);
        // The list must take the pointer before the move below empties record.
        m_list.AddItem(record.get());
        m_records.push_back(std::move(record));
        return m_records.back().get();
    }
    Line& Abs(std::initializer_list<int> notes)
    {
        Add(true, notes);
        return *this;
    }
    Line& Classes(const std::vector<int>& classes, int repeat = 1)
    {
        for (int i = 0; i < repeat; i++)
            Add(false, classes);
        return *this;
    }

    void Generate(const LineOptions& o, rnd_context& random, Scale* scale = nullptr)
    {
        // Copies keep the caller's options unchanged whatever the search does with the arrays.
        std::vector<short> up = o.up;
        std::vector<short> down = o.down;
        generate_melody_line(&m_list, o.ceiling, o.afterLeap, o.step, static_cast<int>(up.size()),
                             up.data(), static_cast<int>(down.size()), down.data(), o.repetition,
                             o.low, o.high, o.expected, scale, &random, o.useChordNotes);
    }

    // The line as a caller reads it: up to the first position without a
    // tried note.
    std::vector<int> Result() const
    {
        std::vector<int> notes;
        for (const auto& record : m_records)
        {
            if (record->tried_count == 0)
                break;
            // The last tried note is the current one; earlier ones were given up. Tried notes 61
            // and 65 give 65.
            notes.push_back(record->tried[record->tried_count - 1]);
        }
        return notes;
    }

    allowed_notes_info* At(int i) { return m_records[i].get(); }
    int Count() const { return static_cast<int>(m_records.size()); }
    TList<allowed_notes_info*>* List() { return &m_list; }

private:
    std::vector<std::unique_ptr<allowed_notes_info>> m_records;
    TList<allowed_notes_info*> m_list;
};

// The n + 1 keeps the first word nonzero for seed 0, since xoroshiro128+ never leaves an all-zero
// state.
inline rnd_context Seed(uint64_t n)
{
    return rnd_context{0x9E3779B97F4A7C15ull * (n + 1), 0xD1B54A32D192ED03ull ^ (n * 7919)};
}

} // namespace melody_line_test
