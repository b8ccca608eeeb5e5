/*
 * Implements the parameter rows, the copying and the running of phrase controllers. Callers set
 * rows by key or index, and FindValue later yields either the row's constant or its envelope at a
 * tick, depending on ROW_CONSTANT. Apply2 is the way into the work function and decides whether it
 * gets a single phrase, a whole track range or the range's phrases one by one. Copies are deep:
 * sub-phrases, percussion rows and the other owned parts are duplicated, so two controllers share
 * none of them. Random state sits in the rows and parts and is copied along until one of the seed
 * functions redraws it.
 */
#include "PhraseController.h"

#include <cmath>
#include <utility>

#include "MarkovState.h"
#include "MelodyEditorSettings.h"
#include "PSystemTime.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "SuperRhythm.h"

// ---- phrase_control ----

phrase_control::phrase_control() = default;

// The members are listed by hand, so a new field has to be added here and in both assignment
// operators, or copies silently lose it.
phrase_control::phrase_control(const phrase_control& other)
    : key(other.key), label(other.label), tooltip(other.tooltip), format(other.format),
      flags(other.flags), kind(other.kind), min(other.min), max(other.max), aux_low(other.aux_low),
      aux_high(other.aux_high), aux2_low(other.aux2_low), aux2_high(other.aux2_high),
      rnd(other.rnd), user_int(other.user_int), low_text(other.low_text), mid_text(other.mid_text),
      high_text(other.high_text), text4(other.text4), text5(other.text5), text6(other.text6),
      text7(other.text7), widget(other.widget), widget2(other.widget2), on_change(other.on_change),
      envelope(other.envelope), ui(other.ui), value(other.value), value2(other.value2),
      value3(other.value3)
{
}

// Members other than the envelope start at their defaults and get their contents from the move
// assignment.
phrase_control::phrase_control(phrase_control&& other) noexcept : envelope(other.envelope)
{
    *this = std::move(other);
}

phrase_control::~phrase_control() = default;

// Copies the random state too, so the new row starts from the same point as its source. The widget
// pointers are copied as plain addresses and stay owned elsewhere.
phrase_control& phrase_control::operator=(const phrase_control& other)
{
    if (this == &other)
        return *this;
    key = other.key;
    label = other.label;
    tooltip = other.tooltip;
    format = other.format;
    flags = other.flags;
    kind = other.kind;
    min = other.min;
    max = other.max;
    aux_low = other.aux_low;
    aux_high = other.aux_high;
    aux2_low = other.aux2_low;
    aux2_high = other.aux2_high;
    rnd = other.rnd;
    user_int = other.user_int;
    low_text = other.low_text;
    mid_text = other.mid_text;
    high_text = other.high_text;
    text4 = other.text4;
    text5 = other.text5;
    text6 = other.text6;
    text7 = other.text7;
    widget = other.widget;
    widget2 = other.widget2;
    on_change = other.on_change;
    envelope = other.envelope;
    ui = other.ui;
    value = other.value;
    value2 = other.value2;
    value3 = other.value3;
    return *this;
}

// Texts, on_change and ui move; the envelope (a shared, reference-counted
// curve type) is copied.
phrase_control& phrase_control::operator=(phrase_control&& other) noexcept
{
    if (this == &other)
        return *this;
    key = std::move(other.key);
    label = std::move(other.label);
    tooltip = std::move(other.tooltip);
    format = std::move(other.format);
    flags = other.flags;
    kind = other.kind;
    min = other.min;
    max = other.max;
    aux_low = other.aux_low;
    aux_high = other.aux_high;
    aux2_low = other.aux2_low;
    aux2_high = other.aux2_high;
    rnd = other.rnd;
    user_int = other.user_int;
    low_text = std::move(other.low_text);
    mid_text = std::move(other.mid_text);
    high_text = std::move(other.high_text);
    text4 = std::move(other.text4);
    text5 = std::move(other.text5);
    text6 = std::move(other.text6);
    text7 = std::move(other.text7);
    widget = other.widget;
    widget2 = other.widget2;
    on_change = std::move(other.on_change);
    envelope = other.envelope;
    ui = std::move(other.ui);
    value = other.value;
    value2 = other.value2;
    value3 = other.value3;
    return *this;
}

// Keeps ROW_CONSTANT on the row and kConstant on the curve in step; change one only together with
// the other. A call that asks for the current state does nothing. Switching off keeps the points
// and does not write them back to value, so switching on again brings the old curve back.
void phrase_control::EnableEnvelope(bool on, int)
{
    const bool constant = (flags & ROW_CONSTANT) != 0;
    if (on && constant)
    {
        envelope.ClearFlags(MIDICCCurve::kConstant);
        // Only an empty curve gets the starting point, so points set earlier are not overwritten
        // by the constant.
        if (envelope.CountPoints() == 0)
            envelope.AddPoint(0, value, 1.0f, 0, false);
        flags &= ~ROW_CONSTANT;
    }
    else if (!on && !constant)
    {
        envelope.SetFlags(MIDICCCurve::kConstant);
        flags |= ROW_CONSTANT;
    }
}

// Leaves ROW_CONSTANT as it is: an enveloped row stays enveloped, and FindValue goes on asking the
// curve, not value.
void phrase_control::ResetEnvelope()
{
    envelope.Clear();
}

int phrase_control::CountEnvelopePoints() const
{
    return envelope.CountPoints();
}

const CurvePoint* phrase_control::EnvelopeValueAt(int k) const
{
    // Clamping k needs at least one point, so the empty curve is handled first. The returned
    // pointer leads into the curve and should not be kept across edits of its points.
    if (envelope.CountPoints() == 0)
        return nullptr;
    return &envelope.PointAt(k);
}

// ---- PercussionTrackInfo ----

PercussionTrackInfo::PercussionTrackInfo() : controller(std::make_unique<PhraseController>()) {}

// Defined here because unique_ptr can delete the controller only where PhraseController is a
// complete type, which it is not yet at the struct's place in the header.
PercussionTrackInfo::~PercussionTrackInfo() = default;

// ---- PhraseController ----

PhraseController::PhraseController()
{
    // Room for the rows of every built-in generator without growing.
    rows.check_if_resizing_is_needed_and_resize(16);
    // A new controller gets fresh seeds. The copy constructor does not pass through here and takes
    // the seeds of its source instead.
    rhythm_rnd.SetRandomSeed();
    last_list_seed.SetRandomSeed();
}

// The owned pointers start out null, so there is nothing to free before CopyFrom.
PhraseController::PhraseController(const PhraseController& other)
{
    CopyFrom(other);
}

PhraseController& PhraseController::operator=(const PhraseController& other)
{
    if (this == &other)
        return *this;
    // CopyFrom only creates parts that the source has and never removes any. Without this step,
    // assigning a controller that has no melody over one that has would leave the old melody in
    // place.
    FreeOwnedParts();
    CopyFrom(other);
    return *this;
}

PhraseController::PhraseController(PhraseController&& other) noexcept
{
    *this = std::move(other);
}

// Takes over the owned parts, which leaves the source's pointers null and frees the ones held
// here. Plain fields are copied, and category is among them, unlike in CopyFrom.
PhraseController& PhraseController::operator=(PhraseController&& other) noexcept
{
    if (this == &other)
        return *this;
    rows = std::move(other.rows);
    rhythm = std::move(other.rhythm);
    flags = other.flags;
    color = other.color;
    transpose = other.transpose;
    category = other.category;
    rhythm_length = other.rhythm_length;
    output_length = other.output_length;
    rhythm_rnd = other.rhythm_rnd;
    scale_to_fit = other.scale_to_fit;
    repeat_variation = other.repeat_variation;
    repeat_sequence = other.repeat_sequence;
    name = std::move(other.name);
    help = std::move(other.help);
    work = other.work;
    subphrase_defs = std::move(other.subphrase_defs);
    subphrase_instances = std::move(other.subphrase_instances);
    last_list_seed = other.last_list_seed;
    for (int i = 0; i < 4; i++)
        last_list_state[i] = other.last_list_state[i];
    percussion = std::move(other.percussion);
    source_def = std::move(other.source_def);
    melody = std::move(other.melody);
    markov = std::move(other.markov);
    super_rhythm = std::move(other.super_rhythm);
    return *this;
}

// Out of line for the owned parts, whose types the header only declares.
PhraseController::~PhraseController() = default;

// Drops the owned parts only. Rows and plain fields stay, since CopyFrom overwrites them, with
// category as the exception that survives an assignment.
void PhraseController::FreeOwnedParts()
{
    rhythm.reset();
    subphrase_instances.reset();
    subphrase_defs.reset();
    percussion.reset();
    source_def.reset();
    melody.reset();
    markov.reset();
    super_rhythm.reset();
}

// `category` is not among the copied fields: a copy keeps its own (0 for a
// new controller), as the catalogue's prototypes are the ones grouped by it.
void PhraseController::CopyFrom(const PhraseController& other)
{
    rows = other.rows;
    flags = other.flags;
    color = other.color;
    transpose = other.transpose;
    name = other.name;
    help = other.help;
    rhythm_length = other.rhythm_length;
    output_length = other.output_length;
    scale_to_fit = other.scale_to_fit;
    repeat_variation = other.repeat_variation;
    repeat_sequence = other.repeat_sequence;
    // Random state is copied, not redrawn; a caller that wants a different result from the copy
    // has to call ResetRandomSeed.
    rhythm_rnd = other.rhythm_rnd;
    last_list_seed = other.last_list_seed;
    for (int i = 0; i < 4; i++)
        last_list_state[i] = other.last_list_state[i];
    work = other.work;

    if (other.rhythm)
        rhythm = std::make_unique<PhraseNoteList>(*other.rhythm);
    if (other.subphrase_defs)
    {
        // Both lists are made even if the source holds only definitions, which keeps the rule that
        // they exist together.
        subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
        subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
        // Null entries are copied as null so that each item keeps its index: {A, null, B} stays
        // three items long.
        for (PhraseDef* def : *other.subphrase_defs)
            subphrase_defs->AddItem(def != nullptr ? new PhraseDef(*def) : nullptr);
        if (other.subphrase_instances)
        {
            for (PhraseInstance* instance : *other.subphrase_instances)
                subphrase_instances->AddItem(
                    instance != nullptr ? new PhraseInstance(instance, false) : nullptr);
        }
    }
    if (other.percussion)
    {
        percussion = std::make_unique<TObjectList<PercussionTrackInfo*>>();
        for (PercussionTrackInfo* row : *other.percussion)
        {
            // Here null entries are dropped, so later rows move up: {A, null, B} becomes {A, B}.
            if (row == nullptr)
                continue;
            // The constructor has already made an empty controller, and the row's controller is
            // assigned into it. That assignment runs CopyFrom again, so nested percussion rows are
            // copied to their full depth.
            auto copy = new PercussionTrackInfo();
            copy->muted = row->muted;
            copy->seed_locked = row->seed_locked;
            copy->flag3 = row->flag3;
            copy->note = row->note;
            copy->offset = row->offset;
            *copy->controller = *row->controller;
            percussion->AddItem(copy);
        }
    }
    if (other.source_def)
    {
        source_def = std::make_unique<PhraseDef>();
        source_def->SetTo(other.source_def.get(), true);
    }
    if (other.melody)
        melody = std::make_unique<MelodyEditorSettings>(*other.melody);
    if (other.markov)
        markov = std::make_unique<MarkovState>(*other.markov);
    if (other.super_rhythm)
        super_rhythm = std::make_unique<SuperRhythm>(*other.super_rhythm);
}

// Clamps instead of failing: with 5 rows, -3 gives 0 and 9 gives 4. The result is -1 only when
// there are no rows, which is what callers test for. A wrong index therefore reaches a
// neighbouring row without any sign of it.
int PhraseController::RowIndex(int n) const
{
    const int count = rows.CountItems();
    if (count == 0)
        return -1;
    if (n < 0)
        return 0;
    return n < count ? n : count - 1;
}

// Searches from the front, so with duplicate keys the first row wins.
int PhraseController::FindParameter(const char* key) const
{
    const int count = rows.CountItems();
    for (int i = 0; i < count; i++)
    {
        if (rows.ItemAt(i).key == key)
            return i;
    }
    return -1;
}

// An unknown key changes nothing. The -1 must not be passed on to the index overload, which would
// clamp it and write row 0.
void PhraseController::SetValue(const char* key, float v)
{
    const int n = FindParameter(key);
    if (n >= 0)
        rows.ItemAt(n).value = v;
}

void PhraseController::SetValue2(const char* key, float v)
{
    const int n = FindParameter(key);
    if (n >= 0)
        rows.ItemAt(n).value2 = v;
}

void PhraseController::SetValue(int n, float v)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).value = v;
}

// Reads the constant even when the row is enveloped; FindValue is the one that follows the
// envelope.
float PhraseController::GetValue(int n) const
{
    const int i = RowIndex(n);
    return i >= 0 ? rows.ItemAt(i).value : 0.0f;
}

void PhraseController::SetValue2(int n, float v)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).value2 = v;
}

float PhraseController::GetValue2(int n) const
{
    const int i = RowIndex(n);
    return i >= 0 ? rows.ItemAt(i).value2 : 0.0f;
}

void PhraseController::SetValue3(int n, float v)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).value3 = v;
}

float PhraseController::GetValue3(int n) const
{
    const int i = RowIndex(n);
    return i >= 0 ? rows.ItemAt(i).value3 : 0.0f;
}

// Points into the row itself, so it holds only as long as the row stays where it is in rows.
float* PhraseController::GetValuePtr(int n)
{
    const int i = RowIndex(n);
    return i >= 0 ? &rows.ItemAt(i).value : nullptr;
}

float PhraseController::FindValue(int n, int tick, bool* enveloped) const
{
    // Does not clamp, unlike the getters: row 7 of 5 gives 0 and not the value of row 4.
    // *enveloped is left untouched in that case, so the caller should set it beforehand.
    if (n < 0 || n >= rows.CountItems())
        return 0.0f;
    const phrase_control& row = rows.ItemAt(n);
    const bool constant = (row.flags & ROW_CONSTANT) != 0;
    if (enveloped != nullptr)
        *enveloped = !constant;
    return constant ? row.value : row.envelope.GetValue(tick);
}

// Works on a constant row as well, but FindValue ignores the point until the envelope is switched
// on.
int PhraseController::AddControlPoint(int n, int tick, float v)
{
    const int i = RowIndex(n);
    if (i < 0)
        return -1;
    return rows.ItemAt(i).envelope.AddPoint(tick, v, false, nullptr, nullptr, 0);
}

int PhraseController::AddControlPointAsLast(int n, int tick, float v, int tag)
{
    const int i = RowIndex(n);
    if (i < 0)
        return -1;
    MIDICCCurve& envelope = rows.ItemAt(i).envelope;
    CurvePoint point;
    point.time = tick;
    point.value = v;
    // The spare integer word of a point.
    point.noteOffset = tag;
    // Appends without looking for the tick's place, so the points are in time order only if the
    // caller adds them that way. The list is changed behind the curve's back, which is why its
    // cached MIDI has to be invalidated by hand.
    envelope.Points().AddItem(point);
    envelope.InvalidateCachedMIDI();
    return envelope.CountPoints() - 1;
}

int PhraseController::ControlPointAt(int n, int k, int* tick, float* v) const
{
    const int i = RowIndex(n);
    // The row index is clamped but the point index is not, so a loop can count k up until -1 comes
    // back. On failure both outputs are still written, as 0.
    if (i >= 0 && k >= 0 && k < rows.ItemAt(i).envelope.CountPoints())
    {
        const CurvePoint& point = rows.ItemAt(i).envelope.PointAt(k);
        if (tick != nullptr)
            *tick = point.time;
        if (v != nullptr)
            *v = point.value;
        return 0;
    }
    if (tick != nullptr)
        *tick = 0;
    if (v != nullptr)
        *v = 0.0f;
    return -1;
}

void PhraseController::ClearControlPoints(int n)
{
    // An index past the end is refused here, since clamping it would wipe the last row's envelope.
    // A negative index still means row 0.
    if (n >= rows.CountItems())
        return;
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).envelope.Clear();
}

int PhraseController::CountEnvelopePoints(int n) const
{
    const int i = RowIndex(n);
    return i >= 0 ? rows.ItemAt(i).envelope.CountPoints() : 0;
}

// Null stands for both cases, no rows and no points in the row.
const CurvePoint* PhraseController::EnvelopeValueAt(int n, int k) const
{
    const int i = RowIndex(n);
    return i >= 0 ? rows.ItemAt(i).EnvelopeValueAt(k) : nullptr;
}

// This and the next three methods edit the envelope of one row, so moving time for the whole
// controller takes a call for each row.
void PhraseController::AddTime(int n, int at, int length)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).envelope.AddTime(at, length);
}

void PhraseController::DuplicateTime(int n, int start, int length)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).envelope.DuplicateTime(start, length);
}

void PhraseController::CopySection(int n, int from, int length, int to)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).envelope.CopySection(from, length, to);
}

void PhraseController::RemoveTime(int n, int start, int length)
{
    const int i = RowIndex(n);
    if (i >= 0)
        rows.ItemAt(i).envelope.RemoveTime(start, length);
}

void PhraseController::Apply2(PhraseInstance* instance, controller_parameters* params)
{
    if (work == nullptr || (flags & PCF_MUTED) != 0)
        return;
    // The two low bits are PCF_TRACK_CAPABLE (1) and PCF_TRACK_CALL (2). Values 0 and 1 are calls
    // for a phrase, and 3 is a track call the work function handles itself; these go straight
    // through. Only 2 has to be split up.
    if ((flags & 3) != PCF_TRACK_CALL)
    {
        work(this, instance, params);
        return;
    }
    // A track call of a controller that works on single phrases: hand the
    // phrases that reach into the range over one by one.
    flags &= ~PCF_TRACK_CALL;
    // With the call bit cleared above, work reads its second argument as a phrase, not as a range.
    // The bit stays cleared when this method returns.
    track_range* range = AsTrackRange(instance);
    if (range == nullptr || range->phrases == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        const int64_t position = phrase->Position();
        // Stopping instead of skipping relies on the phrases being in position order. The same two
        // tests are in TrackRangePlace, so change them together.
        if (position + phrase->TemporaryPositionOffset() >= range->end)
            break;
        if (position + phrase->TemporaryLength() >= range->start)
            work(this, phrase, params);
    }
}

void PhraseController::ResetRandomSeed(int n)
{
    const int i = RowIndex(n);
    if (i < 0)
        return;
    constexpr uint64_t kMask48 = 0xffffffffffffull;
    rnd_context& rnd = rows.ItemAt(i).rnd;
    // Each word: the global draw first, then the clock.
    uint64_t draw = rnd64bit();
    // The draw has its own statement because C++ does not fix which operand of + is evaluated
    // first. The unsigned sum may wrap; only its low 48 bits are kept.
    rnd.s0 = (draw + static_cast<uint64_t>(p_system_time())) & kMask48;
    draw = rnd64bit();
    rnd.s1 = (draw + static_cast<uint64_t>(p_system_time())) & kMask48;
}

// Reseeds the rows and then goes down into the owned parts, so nested generators change as well.
// rhythm_rnd and last_list_seed are not redrawn here.
void PhraseController::ResetRandomSeed()
{
    for (phrase_control& row : rows)
        row.rnd.SetRandomSeed();
    if (subphrase_instances)
    {
        for (PhraseInstance* instance : *subphrase_instances)
        {
            // Sub-phrases hold generators of their own, so they are told to regenerate instead of
            // being seeded directly.
            if (instance != nullptr)
                instance->def.ForceRegeneration2(true, true, false);
        }
    }
    if (subphrase_defs)
    {
        for (PhraseDef* def : *subphrase_defs)
        {
            if (def != nullptr)
                def->ForceRegeneration2(true, true, false);
        }
    }
    if (percussion)
    {
        for (PercussionTrackInfo* row : *percussion)
        {
            // A locked row keeps its whole controller unchanged, including anything nested inside
            // it.
            if (row != nullptr && !row->seed_locked)
                row->controller->ResetRandomSeed();
        }
    }
    if (melody)
        melody->ResetRandomSeed();
    if (markov)
        markov->ResetRandomSeed();
    if (super_rhythm)
        super_rhythm->rnd.SetRandomSeed();
}

void SetControllerSeedValue(PhraseController* c, int n)
{
    if (c == nullptr || c->rows.CountItems() == 0)
        return;
    if (n < 0)
        n = 0;
    if (n >= c->rows.CountItems())
        n = c->rows.CountItems() - 1;
    rnd_context& rnd = c->rows.ItemAt(n).rnd;
    // A row that already has a seed keeps it, so calling this before every run does not alter the
    // outcome.
    if (rnd.s0 == 0)
        rnd.SetRandomSeed();
}

namespace
{

// One pick of n values from the global generator: 15 bits scaled to [0, 1),
// the last value for a draw above 0.999.
int PickIndex(int n)
{
    // The largest draw is 32767 / 32768, so u stays below 1 and the index below n. For n = 5, a
    // draw of 16384 gives u = 0.5 and index 2. n must be at least 1.
    const float u = static_cast<float>(rnd32bit() & 0x7fffu) / 32768.0f;
    if (u > 0.999)
        return n - 1;
    return static_cast<int>(std::floor(u * static_cast<float>(n)));
}

// The length comes from the array type, so a list can be extended without touching a count.
template <int N> float Pick(const int (&values)[N])
{
    return static_cast<float>(values[PickIndex(N)]);
}

// An extension pick: {0, -1, -2, -3, 1}, a 1 replaced by one of {2, 3, 4}.
float PickExtension()
{
    static const int kExtensions[] = {0, -1, -2, -3, 1};
    static const int kHigher[] = {2, 3, 4};
    float v = Pick(kExtensions);
    // The entries are small whole numbers, which a float holds exactly, so comparing with == is
    // reliable. The function itself never returns 1.
    if (v == 1.0f)
        v = Pick(kHigher);
    return v;
}

} // namespace

// Chooses by the controller's name, which must match exactly; other controllers are left as they
// are.
void PhraseController::RandomizeParameters()
{
    if (name == "Piano Chord Pattern Generator")
    {
        static const int kPositions[] = {0, 1, 2, 3};
        static const int kExtensions[] = {0, -1, -2, -3, 1};
        static const int kHigher[] = {2, 3, 4};
        static const int kBass[] = {0,   -1,  -2,  -3,  1,   -10, -11, -12, -13, -14, -15, -16,
                                    -17, -18, -19, -20, -21, -22, -23, -24, -25, -26, -27};
        // Row 0 is read as a bit mask with two independent groups: 0x100 redraws the chord rows
        // and 0x80 the bass row, so 384 does both and 128 only the bass. Without rows this reads 0
        // and nothing changes.
        const int b = static_cast<int>(GetValue(0));
        if ((b & 0x100) != 0)
        {
            SetValue(1, Pick(kPositions));
            // SetValue clamps its index, so this needs at least 18 rows; with fewer, the write
            // would land on the last one.
            SetValue(17, 0.0f);
            const int mode = PickIndex(30);
            SetValue(2, static_cast<float>(mode));
            float seventh = Pick(kExtensions);
            // Modes run from 0 to 29, and only 0 to 13 keep the value drawn above; the others
            // store 0 in row 3.
            if (mode <= 13)
            {
                if (seventh == 1.0f)
                    seventh = Pick(kHigher);
            }
            else
            {
                seventh = 0.0f;
            }
            SetValue(3, seventh);
            SetValue(5, PickExtension());
            SetValue(7, PickExtension());
            SetValue(9, PickExtension());
        }
        if ((b & 0x80) != 0)
        {
            float bass = Pick(kBass);
            if (bass == 1.0f)
                bass = Pick(kHigher);
            SetValue(11, bass);
        }
        return;
    }
    if (name == "Strum Pattern Generator")
    {
        // ItemAt is used directly below, without the clamping of RowIndex, so an empty list has to
        // be ruled out.
        if (rows.CountItems() == 0)
            return;
        phrase_control& row = rows.ItemAt(0);
        const int count = row.envelope.CountPoints();
        if (count == 0)
        {
            // Without points all six fields count as unused: 6 times 5 bits makes 30 set bits.
            row.user_int = 0x3fffffff;
        }
        else
        {
            // A mask of the six 5-bit fields that no point uses.
            int32_t unused = 0;
            for (int f = 0; f < 6; f++)
            {
                int largest = 0;
                for (int k = 0; k < count; k++)
                {
                    // In this generator a point's time is a packed word, not a tick. Field f
                    // starts at bit 5 * f, so an unused field 2 adds 0x1f << 10 = 0x7c00 to the
                    // mask.
                    const uint32_t word = static_cast<uint32_t>(row.envelope.PointAt(k).time);
                    const int v = static_cast<int>((word >> (5 * f)) & 7u);
                    if (v > largest)
                        largest = v;
                }
                if (largest == 0)
                    unused |= 0x1f << (5 * f);
            }
            row.user_int = unused;
        }
        // The points may go only now, as the mask above is read from them. A second call while the
        // envelope is still empty takes the branch without points and sets all 30 bits.
        row.envelope.Clear();
        ResetRandomSeed();
    }
}

// For a range of 1024 to 2048, a phrase at 2048 without an offset gives 1. One at 0 with length
// 1024 gives 0, because ending exactly on the start still counts as inside, while length 1023
// gives -1. The temporary offset matters only for the end test. Neither pointer may be null.
int TrackRangePlace(const track_range* range, PhraseInstance* phrase)
{
    const int64_t position = phrase->Position();
    if (position + phrase->TemporaryPositionOffset() >= range->end)
        return 1;
    if (position + phrase->TemporaryLength() < range->start)
        return -1;
    return 0;
}

// fn should leave the phrase list itself alone, as the loop is still walking it. Null entries are
// passed over, and a missing range, list or function makes the call do nothing.
void ForEachInstanceInRange(const track_range* range, void (*fn)(PhraseInstance*, void*),
                            void* cookie)
{
    if (range == nullptr || range->phrases == nullptr || fn == nullptr)
        return;
    for (PhraseInstance* phrase : *range->phrases)
    {
        if (phrase == nullptr)
            continue;
        const int place = TrackRangePlace(range, phrase);
        if (place > 0)
            break;
        if (place == 0)
            fn(phrase, cookie);
    }
}
