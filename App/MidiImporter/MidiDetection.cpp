// Scale and chord detection over the loaded file, with the file summary and
// the import panel's controls when they are attached.
#include "MidiImportContext.h"

#include "BasicChord.h"
#include "ChordDetection.h"
#include "PhraseNoteList.h"
#include "Scale.h"
#include "ScaleDB.h"
#include "Signature.h"
#include "TickSnapping.h"
#include "UIElement.h"
#include "UIString.h"
#include "UIUniversalController.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <climits>
#include <cstdio>

namespace
{

// Turns the notes of a loaded file into chords, candidate scales, an advisory message and a
// summary line. Notes of the selected groups become records at 256 ticks per quarter, which give
// pitch-class weights; chords come from markers or, failing that, from the records, and weights
// and chord roots together choose the scales. The file must be loaded first, because group spans
// and kinds are read here, not computed. Results stay in the context, and controls that are null
// are skipped. A cancel is noticed only between stages, so it can leave some results renewed and
// others as they were.
constexpr const char* kMonophonyNotice =
    "['blb2'] For importing monophonic MIDI the best solution is\n"
    "importing as absolute notes (no analysis and conversion),\n"
    "and harmonize the resulting phrase in the Phrase Inspector.\n"
    "\n"
    "MIDI chord detection works with existing chord notes only,\n"
    "but harmonization will find the best chords for a melody.";

// Rescales file ticks to 256 per quarter, truncating toward zero: 720 ticks at division 480 give
// 720 * 256 / 480 = 384. The division must not be 0; the caller passes the one from SafeDivision.
int Convert(int64_t ticks, int division)
{
    constexpr int64_t kLimit = INT32_MAX / 2;
    // The quotient is tested before the multiplication, so an extreme time is pinned near half the
    // int range instead of overflowing. That leaves headroom for the subtractions done on the
    // result.
    if (ticks / division >= kLimit / 256)
        return static_cast<int>(kLimit);
    if (ticks / division <= -kLimit / 256)
        return static_cast<int>(-kLimit);
    return static_cast<int>(ticks * 256 / division);
}

// A file time on the 64-tick grid, computed in floating point as the
// marker and signature positions are.
int GridPosition(int64_t ticks, int division)
{
    // Clamping while still in double keeps the cast to int defined for huge times and turns
    // negative ones into 0. At division 480, 720 ticks become 384, already a multiple of 64.
    const double position = static_cast<double>(ticks) / division * 256.0;
    return Snap(static_cast<int>(std::clamp(position, 0.0, INT32_MAX / 2.0)), 64);
}

// Replaces each unusable part on its own, so 0/8 becomes 4/8 and 7/3 becomes 7/4.
Signature ValidSignature(int numerator, int denominator)
{
    if (numerator <= 0)
        numerator = 4;
    if (denominator != 1 && denominator != 2 && denominator != 4 && denominator != 8 &&
        denominator != 16)
        denominator = 4;
    // Both parts are stored as bytes; without the cap a numerator of 256 would wrap to 0.
    return Signature(static_cast<uint8_t>(std::min(numerator, 255)),
                     static_cast<uint8_t>(denominator));
}

// "%d bars %d beats", or "%d bars" on a bar line.
PString LengthText(int quarters, int numerator)
{
    char text[64];
    // The numerator divides, so callers must pass a positive one. With 4, 14 quarters read "3 bars
    // 2 beats".
    const int bars = quarters / numerator;
    const int beats = quarters % numerator;
    if (beats == 0)
        std::snprintf(text, sizeof text, "%d bars", bars);
    else
        std::snprintf(text, sizeof text, "%d bars %d beats", bars, beats);
    return text;
}

// True when the notes never sound together: every note overlaps only itself.
bool IsMonophonic(const TArray<noteinfo>& records)
{
    const int count = records.CountItems();
    // Starting at 0 makes an empty list return false, since only a count of exactly 1 passes.
    int largest = 0;
    for (int i = 0; i < count; ++i)
    {
        const noteinfo& a = records.ItemAt(i);
        int voices = 1;
        for (int j = i + 1; j < count; ++j)
        {
            const noteinfo& b = records.ItemAt(j);
            // Record ends are one tick short of the real end, so back-to-back notes such as {0,
            // 255} and {256, 511} stop here and do not count as sounding together.
            if (b.start >= a.end)
                break;
            // A record whose start equals its end has no extent, so the other one must cover that
            // point.
            const bool overlaps = a.start == a.end ? (b.start <= a.start && a.start < b.end)
                                                   : (b.start >= a.start || b.end > a.start);
            if (overlaps)
                ++voices;
        }
        largest = std::max(largest, voices);
    }
    return largest == 1;
}

} // namespace

PString MidiImportContext::ConvertToTimeMMSSHH(int quarters, float tempo)
{
    // One quarter lasts 60 / tempo seconds, hence 6000 / tempo hundredths: 14 quarters at 120 give
    // 700, shown as "0:07.00". A tempo of 0 or below gives "0:00.00".
    double hundredths = tempo > 0 ? quarters * 6000.0 / tempo : 0.0;
    // A tiny tempo can push the quotient beyond 64 bits, where the cast below would be undefined.
    hundredths = std::clamp(hundredths, -9.0e15, 9.0e15);
    const auto h = static_cast<int64_t>(hundredths);
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld.%02lld", static_cast<long long>(h / 6000),
                  static_cast<long long>((h % 6000) / 100), static_cast<long long>(h % 100));
    return text;
}

void MidiImportContext::RunScaleAndChordDetection()
{
    MIDIFileInfo& info = file_info;
    const int division = info.SafeDivision();
    chords.MakeEmpty();
    chord_repeats.MakeEmpty();

    // The span of the selected groups.
    int start = INT_MAX;
    int end = 0;
    for (MIDITrackInfo* group : info.tracks)
    {
        if (!group->selected)
            continue;
        start = std::min(start, group->start_position);
        end = std::max(end, group->end_position);
    }
    // With no group selected, start is still INT_MAX; an end of 0 therefore resets the span to
    // 0..0.
    info.start_position = end == 0 ? 0 : start;
    info.end_position = end;

    TArray<noteinfo> records;
    for (MIDITrackInfo* group : info.tracks)
    {
        // The span above covers every selected group, but only those also marked for chord
        // analysis supply notes.
        if (!group->selected || !group->analysed_for_chords)
            continue;
        for (const midi_event& n : group->notes)
        {
            int noteStart = Convert(n.time, division);
            int noteEnd = Convert(n.End(), division);
            if (trim_silence)
            {
                // Moves the selection's start to 0. A note that began before it is dropped whole,
                // even if it reaches into the span.
                noteStart -= info.start_position;
                noteEnd -= info.start_position;
                if (noteStart < 0)
                    continue;
            }
            noteStart = PhraseNoteList::AdjustStartTimeOffsetOfNotesBeforeAnalysis(noteStart, -1);
            records.AddItem({noteStart, noteEnd - 1, n.data1});
        }
    }
    if (cancel_detection)
        return;

    bool notice = false;
    // A lone group is judged by its stored kind, whether or not it is selected; otherwise, or if
    // that bit is clear, the collected records decide.
    if (info.CountTracks() == 1 && (info.TrackAt(0)->kind & 1) != 0)
        notice = true;
    else if (records.CountItems() > 0)
        notice = IsMonophonic(records);
    if (notice && message_host != nullptr && message_host->Window() != nullptr)
        message_host->Window()->AddAnimatedInfoMessageV2(PString(kMonophonyNotice));

    // Sums sounding time per pitch class, so octaves add up: notes 60 and 72 both go to index 0.
    // Long notes thus count for more than short ones.
    long long weights[12] = {};
    for (const noteinfo& r : records)
        weights[r.note % 12] += r.end - r.start;

    // Length of the file in whole quarters, in ticks.
    const int q = info.division < 1
                      ? 256
                      : static_cast<int>(std::min<int64_t>(
                            (static_cast<int64_t>(info.end_time) + division - 1) / division * 256,
                            INT32_MAX / 2));

    // Chords named by markers, when every marker names one.
    bool fromMarkers = false;
    const int markerCount = info.markers.CountItems();
    if (markerCount > 0)
    {
        // One marker that is not a chord name rejects them all; chords already built from earlier
        // markers are thrown away below.
        fromMarkers = true;
        for (int i = 0; i < markerCount; ++i)
        {
            const marker_event& marker = info.markers.ItemAt(i);
            if (!BasicChord::IsValidMIDINote(marker.text.String()))
            {
                fromMarkers = false;
                break;
            }
            const int position = GridPosition(marker.time, division);
            const int next =
                i + 1 < markerCount ? GridPosition(info.markers.ItemAt(i + 1).time, division) : q;
            auto* chord = new BasicChord(marker.text.String());
            chord->position = position;
            // A chord lasts until the next marker, the last one until the end of the file. Markers
            // at quarters 0 and 4 give positions 0 and 1024, so the first length is 1024.
            chord->length = next - position;
            chords.AddItem(chord);
        }
    }
    if (!fromMarkers)
    {
        chords.MakeEmpty();
        chord_repeats.MakeEmpty();
        const int signatureCount = info.signatures.CountItems();
        if (signatureCount < 2)
        {
            const Signature signature = signatureCount == 1
                                            ? ValidSignature(info.signatures.ItemAt(0).numerator,
                                                             info.signatures.ItemAt(0).denominator)
                                            : Signature(4, 4);
            DetectChordRuns(records, 0, -1, chords, chord_repeats, signature, 1, weights);
        }
        else
        {
            // Each signature governs the stretch up to the next one, so detection runs once per
            // stretch with that signature, passing the same chord and repeat lists each time.
            for (int i = 0; i < signatureCount; ++i)
            {
                const signature_event& s = info.signatures.ItemAt(i);
                const int from = GridPosition(s.time, division);
                const int to = i + 1 < signatureCount
                                   ? GridPosition(info.signatures.ItemAt(i + 1).time, division)
                                   : q;
                DetectChordRuns(records, from, to, chords, chord_repeats,
                                ValidSignature(s.numerator, s.denominator), 1, weights);
            }
        }
    }
    // Stopping here leaves the new chords in place beside the scales, selector and summary of the
    // previous run.
    if (cancel_detection)
        return;

    // Each chord counts as often as it repeats.
    int32_t roots[12] = {};
    for (int i = 0; i < chords.CountItems(); ++i)
    {
        const BasicChord* chord = chords.ItemAt(i);
        // The double modulo keeps the index in 0..11 for negative roots too: -1 becomes 11. Chords
        // without a name cast no vote.
        if (chord != nullptr && chord->name.Length() > 0)
            roots[((chord->root % 12) + 12) % 12] += ChordRunRepeat(chord_repeats, i);
    }
    if (cancel_detection)
        return;

    scales.MakeEmpty();
    if (scale_database != nullptr)
        scale_database->GetBestScalesForNoteList64(weights, &scales, 7, roots);

    // The scale whose tonic chord the first chord holds goes first.
    if (chords.CountItems() > 0 && chords.ItemAt(0) != nullptr)
    {
        BasicChord* first = chords.ItemAt(0);
        for (int i = 1; i < scales.CountItems(); ++i)
        {
            Scale* scale = scales.ItemAt(i);
            BasicChord base;
            scale->GetBaseChord(&base);
            if (first->Contains(&base, scale))
            {
                // Detached rather than removed, because the same pointer goes back in at the
                // front. The list has changed by then, so the loop must end.
                scales.DetachItem(i);
                scales.AddItem(scale, 0);
                break;
            }
        }
    }

    selected_scale = 0;
    if (scale_selector != nullptr)
    {
        scale_selector->MakeEmpty();
        // Each state's value is its index in scales, so this has to follow the reordering for
        // selected_scale and the selector to agree.
        for (int i = 0; i < scales.CountItems(); ++i)
            scale_selector->AddState(scales.ItemAt(i)->GetLongName().String(), i);
        scale_selector->SetValue(0);
    }

    analysis_message = "";
    if (chords.CountItems() > 0)
    {
        int64_t notes = 0;
        int64_t count = 0;
        for (int i = 0; i < chords.CountItems(); ++i)
        {
            const BasicChord* chord = chords.ItemAt(i);
            const int32_t repeat = ChordRunRepeat(chord_repeats, i);
            notes += chord != nullptr ? int64_t(chord->noteCount) * repeat : 0;
            count += repeat;
        }
        // Weighted by repeats: a 3-note chord standing for four and a 4-note chord standing for
        // one average 16 / 5 = 3.2. From 3 to 4 inclusive no message is set.
        const double average = static_cast<double>(notes) / static_cast<double>(count);
        if (average < 3)
            analysis_message =
                "['warn'] Chords are too simple. Add additional tracks for analysis.";
        else if (average > 4)
            analysis_message = "['warn'] Chords are too complex. Remove tracks from analysis or "
                               "change chord options.";
    }

    // The file summary.
    if (info.division == 0)
        info.division = 96;
    // Rounds a started quarter up: an end time of 961 at division 480 gives 3. The cap keeps
    // quarters * 256 within int.
    const int quarters = static_cast<int>(std::min<int64_t>(
        (static_cast<int64_t>(info.end_time) + division - 1) / division, INT32_MAX / 512));
    const int groups = info.CountTracks();
    int selectedGroups = 0;
    for (MIDITrackInfo* group : info.tracks)
        selectedGroups += group->selected ? 1 : 0;
    // With several signatures there is no single bar length, so this summary leaves out lengths
    // and selection.
    if (info.signatures.CountItems() > 1)
    {
        if (summary_text != nullptr)
        {
            char text[256];
            std::snprintf(text, sizeof text, "File: %d track%s, %.1f BPM, multiple time signatures",
                          groups, groups == 1 ? "" : "s", info.tempo);
            summary_text->SetText(text, true);
        }
    }
    else
    {
        int numerator = 4;
        int denominator = 4;
        if (info.signatures.CountItems() == 1)
        {
            numerator = info.signatures.ItemAt(0).numerator;
            denominator = info.signatures.ItemAt(0).denominator;
        }
        const Signature shown(static_cast<uint8_t>(numerator), static_cast<uint8_t>(denominator));
        // A numerator of 0 (or a negative byte) cannot divide: bars of 4.
        const int barQuarters = numerator > 0 ? numerator : 4;
        const int selection = (info.end_position - info.start_position) / 256;
        if (summary_text != nullptr)
        {
            char text[512];
            // The temporary strings live until the call returns, which keeps their String()
            // pointers valid while the text is formatted.
            std::snprintf(
                text, sizeof text,
                "File: %d track%s, %.1f BPM, %s, length: %s (%s)   Selection: %d track%s, "
                "length: %s (%s)",
                groups, groups == 1 ? "" : "s", info.tempo, shown.AsString().String(),
                LengthText(quarters, barQuarters).String(),
                ConvertToTimeMMSSHH(quarters, info.tempo).String(), selectedGroups,
                selectedGroups == 1 ? "" : "s", LengthText(selection, barQuarters).String(),
                ConvertToTimeMMSSHH(selection, info.tempo).String());
            summary_text->SetText(text, true);
        }
    }

    // Trimming is offered only if the selection starts after 0 or ends before the file's last
    // quarter does.
    if (trim_control != nullptr)
        trim_control->SetEnabled(info.start_position > 0 ||
                                 info.end_position < static_cast<int64_t>(quarters) * 256);
}
