#pragma once
// Small builders shared by the pitch and quantize variation tests: phrase
// instances with given notes, controllers, runs on one instance or on a
// track range, and envelopes on rows.
#include "PhraseController.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "controller_parameters.h"

#include <initializer_list>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

namespace pitch_quantize_test
{
struct NoteSpec
{
    int start = 0;
    int length = 64;
    short rendered = 60;
    uint32_t flags = kNoteAbsolute;
    signed char value = 60;
};

inline std::unique_ptr<PhraseInstance>
MakeInstance(int position, const std::vector<NoteSpec>& notes, int length = 1024)
{
    auto instance = std::make_unique<PhraseInstance>(nullptr);
    instance->position = position;
    instance->length = length;
    for (const NoteSpec& n : notes)
    {
        PhraseNoteEvent note(n.start, n.length, 60, 100);
        note.renderedNote = n.rendered;
        note.flags = n.flags;
        note.noteValue = n.value;
        instance->renderedNotes.AddEvent(note);
    }
    return instance;
}

inline std::unique_ptr<PhraseController> Make(void (*init)(PhraseController*))
{
    auto c = std::make_unique<PhraseController>();
    init(c.get());
    return c;
}

inline void RunOn(PhraseController* c, PhraseInstance* instance,
                  controller_parameters* bag = nullptr)
{
    c->flags &= ~PCF_TRACK_CALL;
    c->Apply2(instance, bag);
}

inline void RunRange(PhraseController* c, std::initializer_list<PhraseInstance*> instances,
                     int start, int end, controller_parameters* bag = nullptr)
{
    TList<PhraseInstance*> phrases;
    for (PhraseInstance* p : instances)
        phrases.AddItem(p);
    track_range range;
    range.phrases = &phrases;
    range.start = start;
    range.end = end;
    c->flags |= PCF_TRACK_CALL;
    c->Apply2(AsInstanceArgument(&range), bag);
    c->flags &= ~PCF_TRACK_CALL;
}

// Row n follows the points (tick, value) as an envelope.
inline void SetEnvelope(PhraseController* c, int n,
                        std::initializer_list<std::pair<int, float>> points)
{
    c->rows.ItemAt(n).EnableEnvelope(true);
    c->ClearControlPoints(n);
    for (const auto& p : points)
        c->AddControlPoint(n, p.first, p.second);
}

// Hostile row values: not numbers, infinities, huge and negative.
inline std::vector<float> HostileValues()
{
    return {std::numeric_limits<float>::quiet_NaN(),
            std::numeric_limits<float>::infinity(),
            -std::numeric_limits<float>::infinity(),
            1e30f,
            -1e30f,
            3e9f,
            -3e9f,
            40000.0f,
            -40000.0f,
            -1.0f};
}
} // namespace pitch_quantize_test
