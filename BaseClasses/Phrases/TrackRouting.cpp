// Track routing: rules run over a track's rendered notes after each render.
// Two fold notes into a pitch window by octaves; the others forward copies of
// the notes that pass a test into one routing phrase per source track in the
// target track. Everything here runs in a render pass or an edit, under the
// song's lock.
#include "Song.h"
#include "Track.h"

#include <algorithm>
#include <cstdint>
#include <new>

namespace
{
bool IsFolding(uint8_t type)
{
    return type == routing_condition::kFoldUp || type == routing_condition::kFoldDown;
}

// Notes the rules look at: a playable pitch, not awaiting removal.
bool IsPlayable(const PhraseNoteEvent& note)
{
    return note.flags != kNoteInvalid && note.HasValidRenderedNote();
}

// Clamps before narrowing, so an out-of-range result sticks at the limit instead of wrapping:
// 40000 becomes 32767, not -25536.
int16_t ToPitch(int64_t value)
{
    return static_cast<int16_t>(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// Bit n of mask for any n: the remainder is taken non-negative, so negative
// note values and degree 0 pick a bit too instead of shifting by a negative
// amount.
bool HasBit(int32_t mask, int n, int modulus)
{
    // With modulus 12, n = -1 gives -1 % 12 = -1, plus 12 is 11, and the last remainder keeps it
    // 11. For n = 61 the steps give 1, then 13, then 1.
    const int bit = ((n % modulus) + modulus) % modulus;
    return (static_cast<uint32_t>(mask) >> bit) & 1u;
}

// Strong beats: every half note in 4/4, every bar in another regular
// signature, every quarter note otherwise.
int StrongBeatUnit(const Signature& signature)
{
    // Has to come before the general case, which would give 4/4 a whole bar of 1024 ticks instead
    // of the half note's 512.
    if (signature.numerator == 4 && signature.denominator == 4)
        return 512;
    if (signature.numerator >= 1 && signature.numerator <= 16)
    {
        // The denominator picks the ticks of one beat from a 1024-tick whole note and the
        // numerator scales them to a bar: 3/4 and 6/8 both give 768. Other denominators fall
        // through to the quarter note. No path returns 0, which the caller relies on when it takes
        // a remainder by this value.
        switch (signature.denominator)
        {
        case 1:
            return signature.numerator * 1024;
        case 2:
            return signature.numerator * 512;
        case 4:
            return signature.numerator * 256;
        case 8:
            return signature.numerator * 128;
        case 16:
            return signature.numerator * 64;
        default:
            break;
        }
    }
    return 256;
}

// The forwarding test of one rule; phrase and song for the types that look
// beyond the note.
bool PassesTest(const routing_condition& rule, const PhraseNoteEvent& note,
                const PhraseInstance& phrase, Song* song)
{
    const int pitch = note.renderedNote;
    // Truncates rather than rounds, so an expression of 0.5 (63.5) is tested as 63. It then passes
    // neither "below 63" nor "above 63", but does pass a range that starts or ends at 63.
    const int velocity = static_cast<int>(note.expression * 127.0f);
    switch (rule.type)
    {
    case routing_condition::kForwardBelow:
        return pitch < rule.value1;
    case routing_condition::kForwardAbove:
        return pitch > rule.value1;
    case routing_condition::kForwardRange:
        return rule.value1 <= pitch && pitch <= rule.value2;
    case routing_condition::kForwardOriginalChordNotes:
        // value1 is a bit mask here, not a limit. Bit 0 stands for noteValue 0, and values wrap at
        // 32, so 33 reads bit 1.
        return (note.flags & kNoteChord) != 0 && HasBit(rule.value1, note.noteValue, 32);
    case routing_condition::kForwardRenderedChordNotes:
        // Degrees count from 1, hence the minus one: degree 1 reads bit 0, degree 3 reads bit 2,
        // and degree 0 wraps round to bit 31.
        return note.noteClass == 2 && HasBit(rule.value1, note.noteClassDegree - 1, 32);
    case routing_condition::kForwardShorter:
        return note.length < rule.value1;
    case routing_condition::kForwardLonger:
        return note.length > rule.value1;
    case routing_condition::kForwardLengthRange:
        return rule.value1 <= note.length && note.length <= rule.value2;
    case routing_condition::kForwardVelocityBelow:
        return velocity < rule.value1;
    case routing_condition::kForwardVelocityAbove:
        return velocity > rule.value1;
    case routing_condition::kForwardVelocityRange:
        return rule.value1 <= velocity && velocity <= rule.value2;
    case routing_condition::kForwardPitches:
        return HasBit(rule.value1, pitch, 12);
    // A sixteenth note's 64 ticks / 4 of tolerance.
    case routing_condition::kForwardPolyphonic:
        // Counts within the note's own phrase, in phrase time, so notes that overlap from another
        // phrase of the track play no part. The two thresholds, 2 or more here and 1 or fewer
        // below, are complementary: a note passes exactly one of the two tests.
        return phrase.renderedNotes.CountEventsStartingAtTime(note.start, 16) >= 2;
    case routing_condition::kForwardMonophonic:
        return phrase.renderedNotes.CountEventsStartingAtTime(note.start, 16) <= 1;
    case routing_condition::kForwardStrongBeats:
    case routing_condition::kForwardWeakBeats:
    {
        if (song == nullptr)
            return false;
        // Note starts are relative to their phrase while signatures are looked up in song time.
        // The sum is made in 64 bits so it cannot overflow; just the lookup tick is clamped to
        // int.
        const int64_t start = static_cast<int64_t>(phrase.position) + note.start;
        const int tick = static_cast<int>(std::clamp<int64_t>(start, INT32_MIN, INT32_MAX));
        const int unit = StrongBeatUnit(song->SignatureAt(tick));
        // The match is exact to the tick, unlike the polyphonic test. In 4/4 a note 1024 ticks
        // after the signature's position is strong and one at 1025 is weak.
        const bool strong = (start - song->GetFirstSignaturePosition(tick)) % unit == 0;
        return rule.type == routing_condition::kForwardStrongBeats ? strong : !strong;
    }
    default:
        return false;
    }
}
} // namespace

PString routing_condition::ConditionName(condition_type type)
{
    switch (type)
    {
    case kFoldUp:
        return "For notes below ... transpose up";
    case kFoldDown:
        return "For notes above ... transpose down";
    case kForwardBelow:
        return "Forward notes below ... to track";
    case kForwardAbove:
        return "Forward notes above ... to track";
    case kForwardRange:
        return "Forward note range to track";
    case kForwardOriginalChordNotes:
        return "Forward original chord notes to track";
    case kForwardRenderedChordNotes:
        return "Forward rendered chord notes to track";
    case kForwardShorter:
        return "Forward notes shorter than ... to track";
    case kForwardLonger:
        return "Forward notes longer than ... to track";
    case kForwardLengthRange:
        return "Forward notes between length ... to track";
    case kForwardVelocityBelow:
        return "Forward notes below velocity ... to track";
    case kForwardVelocityAbove:
        return "Forward notes above velocity ... to track";
    case kForwardVelocityRange:
        return "Forward notes between velocity ... to track";
    case kForwardPitches:
        return "Forward specific pitches to track";
    case kForwardPolyphonic:
        return "Forward polyphonic notes to track";
    case kForwardMonophonic:
        return "Forward monophonic notes to track";
    case kForwardStrongBeats:
        return "Forward notes on strong beats to track";
    case kForwardWeakBeats:
        return "Forward notes on weak beats to track";
    }
    // Reached by a value that matches no enumerator. The switch has no default, so a compiler that
    // warns about unhandled enumerators can point out a new type without a name.
    return PStringF("Unknown condition %d", static_cast<unsigned>(static_cast<uint8_t>(type)));
}

bool Track::IsRoutingPhrase(const PhraseInstance* instance)
{
    return instance != nullptr && (instance->def.flags & kRoutingPhraseFlag) != 0;
}

// Returns the rule's target and caches it in the condition, which is why the parameter is not
// const. The cached pointer wins over targetTrackID while its track is in the song, so code that
// changes the ID must reset the pointer too.
Track* Track::ResolveRoutingTarget(routing_condition& condition) const
{
    if (song == nullptr)
        return nullptr;
    // The list check comes first so that a pointer left from a track no longer in the song is
    // replaced by a lookup, not returned.
    if (condition.targetTrack != nullptr && song->tracks.HasItem(condition.targetTrack))
        return condition.targetTrack;
    condition.targetTrack = song->FindTrack(condition.targetTrackID);
    return condition.targetTrack;
}

// Applies one rule to this track's rendered notes. Forwarding appends to the target's routing
// phrase without emptying it, so ClearRoutingPhrases and ResetAllRoutedNotes have to run before a
// new round of rules; otherwise old copies pile up and marked notes are passed over.
void Track::ApplyRouting(routing_condition& condition)
{
    if (condition.disabled != 0)
        return;

    // Folding rewrites renderedNote in place, so a forwarding rule applied afterwards tests and
    // copies the folded pitch.
    if (IsFolding(condition.type))
    {
        const int64_t bound = condition.value1;
        const bool up = condition.type == routing_condition::kFoldUp;
        for (int i = 0; i < phrases.CountItems(); ++i)
        {
            PhraseNoteList& notes = phrases.ItemAt(i)->renderedNotes;
            for (int n = 0; n < notes.CountEvents(); ++n)
            {
                PhraseNoteEvent& note = notes.EventAt(n);
                if (!IsPlayable(note))
                    continue;
                // The minus one keeps exact octaves on the bound. Folding up to 60, pitch 48 gives
                // 11 / 12 + 1 = 1 octave and lands on 60, while 47 gives 12 / 12 + 1 = 2 octaves
                // and lands on 71. Folding down to 72, 84 lands on 72 and 85 on 61.
                const int64_t p = note.renderedNote;
                // The nearest octave transposition at (or past) the bound:
                // up lands in [bound, bound + 11], down in [bound - 11, bound].
                if (up && p < bound)
                    note.renderedNote = ToPitch(p + 12 * ((bound - p - 1) / 12 + 1));
                else if (!up && p > bound)
                    note.renderedNote = ToPitch(p - 12 * ((p - bound - 1) / 12 + 1));
            }
        }
        return;
    }

    // A track forwarding to itself would feed each render's copies back into
    // the next one, growing without end.
    Track* target = ResolveRoutingTarget(condition);
    if (target == nullptr || target == this)
        return;
    // Rules with the same target share this phrase, and their copies gather in one list.
    PhraseInstance* routing = target->PrepareRoutingPhrase(this);
    if (routing == nullptr)
        return;
    PhraseNoteList& forwarded = routing->def.noteList;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        // Notes the target forwarded here are not sent back (the same growth
        // between two tracks routing to each other).
        if (IsRoutingPhrase(phrase) && phrase->routingSourceTrackId == target->ID())
            continue;
        PhraseNoteList& notes = phrase->renderedNotes;
        for (int n = 0; n < notes.CountEvents(); ++n)
        {
            PhraseNoteEvent& note = notes.EventAt(n);
            // The mark makes the first matching rule win: a note already forwarded is skipped by
            // later rules, even those with another target.
            if (!IsPlayable(note) || (note.flags & kNoteRouted) != 0 ||
                !PassesTest(condition, note, *phrase, song))
                continue;
            // Copied before the mark is set, so the copy arrives unmarked and the target's own
            // rules can forward it further.
            PhraseNoteEvent copy = note;
            // The whole-track routing phrase is created at position 0, so its note starts are song
            // times: a note at 128 in a phrase at 1024 is stored at 1152.
            copy.start += phrase->position;
            if (forwarded.AddEvent(&copy) < 0)
                return;
            // Set after the copy is stored, so a note whose copy could not be added stays open to
            // other rules.
            note.flags |= kNoteRouted;
        }
    }
    // The target already had its turn in this pass: the song renders the
    // routing phrase again before the pass ends.
    if (target->renderedInPass && !target->passRoutingPhrases.HasItem(routing))
        target->passRoutingPhrases.AddItem(routing);
}

void Track::ResetAllRoutedNotes()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseNoteList& notes = phrases.ItemAt(i)->renderedNotes;
        for (int n = 0; n < notes.CountEvents(); ++n)
        {
            PhraseNoteEvent& note = notes.EventAt(n);
            // kNoteInvalid is compared as a whole value, not tested as a bit. Such notes are left
            // alone, as clearing a bit could turn the value into something else.
            if (note.flags != kNoteInvalid)
                note.flags &= ~kNoteRouted;
        }
    }
}

// Empties what this track forwarded earlier. Disabled rules are included on purpose of effect: a
// rule that has been switched off would otherwise leave its last copies in the target.
void Track::ClearRoutingPhrases()
{
    for (int i = 0; i < routingConditions.CountItems(); ++i)
    {
        routing_condition& condition = routingConditions.ItemAt(i);
        if (IsFolding(condition.type))
            continue;
        Track* target = ResolveRoutingTarget(condition);
        if (target == nullptr || target == this)
            continue;
        if (PhraseInstance* routing = target->PrepareRoutingPhrase(this))
            routing->def.noteList.MakeEmpty();
    }
}

// Finds or creates the phrase that collects notes from the whole source track, recognised by a
// source phrase ID of 0. Existing notes are kept.
PhraseInstance* Track::PrepareRoutingPhrase(Track* source)
{
    if (source == nullptr)
        return nullptr;
    const int songLength =
        song != nullptr && song->TopFragment() != nullptr ? song->TopFragment()->length : 0;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (IsRoutingPhrase(phrase) && phrase->routingSourceTrackId == source->ID() &&
            phrase->routingSourcePhraseId == 0)
        {
            // Refreshed on reuse because the song may have changed length, and because hiding or
            // invalidating the phrase sets its length to 0.
            phrase->length = songLength;
            phrase->def.noteList.phraseLength = songLength;
            return phrase;
        }
    }
    return PrepareAndAddRoutingPhrase(source->ID(), 0, 0, songLength);
}

// The variant for a single source phrase: it matches on track and phrase ID together, and takes
// its length from that phrase instead of the song.
PhraseInstance* Track::PrepareRoutingPhrase(PhraseInstance* source)
{
    if (source == nullptr || source->track == nullptr)
        return nullptr;
    const int trackID = source->track->ID();
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (IsRoutingPhrase(phrase) && phrase->routingSourceTrackId == trackID &&
            phrase->routingSourcePhraseId == source->id)
        {
            phrase->length = source->Length();
            return phrase;
        }
    }
    return PrepareAndAddRoutingPhrase(trackID, source->id, source->position, source->Length());
}

PhraseInstance* Track::PrepareAndAddRoutingPhrase(int sourceTrackID, int sourcePhraseID,
                                                  int position, int length)
{
    // This function owns the phrase until AddPhrase accepts it, so a refusal deletes it here and
    // callers get null. The flag and source IDs are set before adding, so the track receives a
    // phrase already recognisable as routing.
    auto* routing = new (std::nothrow) PhraseInstance(nullptr);
    if (routing == nullptr)
        return nullptr;
    routing->def.name = "Forwarded";
    routing->def.flags |= kRoutingPhraseFlag;
    routing->routingSourceTrackId = sourceTrackID;
    routing->routingSourcePhraseId = sourcePhraseID;
    routing->length = length;
    routing->def.noteList.phraseLength = length;
    routing->renderedNotes.phraseLength = length;
    if (!AddPhrase(routing, position))
    {
        delete routing;
        return nullptr;
    }
    // Its source sizes it, even at 0: adding gives an empty phrase a length
    // of the grid.
    routing->length = length;
    return routing;
}

void Track::DeleteRoutingPhrasesInOtherTracks()
{
    for (int i = 0; i < routingConditions.CountItems(); ++i)
    {
        routing_condition& condition = routingConditions.ItemAt(i);
        if (IsFolding(condition.type))
            continue;
        Track* target = ResolveRoutingTarget(condition);
        if (target == nullptr)
            continue;
        // Every routing phrase this track feeds there, whole-track or not.
        for (int p = target->phrases.CountItems() - 1; p >= 0; --p)
        {
            PhraseInstance* phrase = target->phrases.ItemAt(p);
            if (IsRoutingPhrase(phrase) && phrase->routingSourceTrackId == id)
            {
                // The target's work lists are cleared of the phrase before it is removed, so that
                // they do not keep a pointer to it.
                target->passRoutingPhrases.RemoveItem(phrase);
                target->deferredPhrases.RemoveItem(phrase);
                target->RemovePhrase(phrase, true, true);
            }
        }
    }
}

// A phrase can end up empty because ClearRoutingPhrases creates or empties it before the rules run
// and no note then passes. It stays in the track with length 0, and PrepareRoutingPhrase gives it
// a length again when it is next needed.
void Track::HideEmptyRoutingPhrases()
{
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (IsRoutingPhrase(phrase) && phrase->def.noteList.CountEvents() == 0)
        {
            phrase->length = 0;
            phrase->renderedNotes.MakeEmpty();
        }
    }
    ReleaseRetiredRoutingPhrases();
}

// Length 0 is the sign DeleteInvalidRoutingPhrases looks for. A phrase that is prepared again with
// a nonzero length in between survives.
void Track::InvalidateAllRoutingPhrasesForOriginalTrack(Track* source)
{
    if (source == nullptr)
        return;
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (IsRoutingPhrase(phrase) && phrase->routingSourceTrackId == source->ID())
        {
            phrase->length = 0;
            phrase->def.noteList.MakeEmpty();
            phrase->renderedNotes.MakeEmpty();
        }
    }
}

void Track::DeleteInvalidRoutingPhrases()
{
    for (int i = phrases.CountItems() - 1; i >= 0; --i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (IsRoutingPhrase(phrase) && phrase->length == 0)
        {
            // The phrase leaves the track but is parked, not dropped, since the work lists and
            // linked copies may still point to it. ReleaseRetiredRoutingPhrases settles those
            // references.
            phrases.DetachItem(i);
            retiredRoutingPhrases.AddItem(phrase);
        }
    }
}

void Track::ReleaseRetiredRoutingPhrases()
{
    for (int i = 0; i < retiredRoutingPhrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = retiredRoutingPhrases.ItemAt(i);
        passRoutingPhrases.RemoveItem(phrase);
        deferredPhrases.RemoveItem(phrase);
        // Linked copies, here and in other tracks, keep their content.
        if (song != nullptr)
            song->PhraseWillBeDeletedReplaceGhosts(phrase, this);
        // Runs without a song too, so copies in this track are detached either way. The content is
        // taken over while the source still exists, which is why the retired list is emptied last.
        for (int p = 0; p < phrases.CountItems(); ++p)
        {
            PhraseInstance* copy = phrases.ItemAt(p);
            if (copy->ghostSource == phrase)
            {
                copy->def.SetTo(&phrase->def, true);
                copy->ghostSource = nullptr;
                copy->ghostSourceId = 0;
            }
        }
    }
    retiredRoutingPhrases.MakeEmpty();
}

void Track::GetRoutedTargetTracks(TList<Track*>& out) const
{
    out.MakeEmpty();
    if (song == nullptr)
        return;
    // Disabled rules and rules aimed at this track count as well, and a target is added once per
    // rule, so callers should expect repeats.
    for (int i = 0; i < routingConditions.CountItems(); ++i)
    {
        const routing_condition& condition = routingConditions.ItemAt(i);
        if (IsFolding(condition.type))
            continue;
        // Looks up by ID instead of using ResolveRoutingTarget, which would write to the condition
        // and cannot take a const one.
        if (Track* target = song->FindTrack(condition.targetTrackID))
            out.AddItem(target);
    }
}

void Track::MarkAllPhrasesForRhythmRendering(int trackID)
{
    // Value 0 of a following controller holds the ID of the track it follows. The null check also
    // covers phrases without a rhythm generator, so the code below can use the pointer once this
    // returns true.
    auto follows = [trackID](const PhraseController* controller)
    {
        return controller != nullptr && (controller->flags & PCF_FOLLOWS_TRACK) != 0 &&
               static_cast<int>(controller->GetValue(0)) == trackID;
    };
    for (int i = 0; i < variations.CountItems(); ++i)
        if (follows(variations.ItemAt(i)))
            InvalidatePhrases(0, kWholeTrackEnd, true);
    for (int i = 0; i < phrases.CountItems(); ++i)
    {
        PhraseInstance* phrase = phrases.ItemAt(i);
        if (follows(phrase->def.rhythmGenerator))
        {
            // The generator itself is marked dirty besides the track's phrases being invalidated;
            // a matching variation leads to the invalidation alone.
            phrase->def.rhythmGenerator->flags |= PCF_DIRTY;
            InvalidatePhrases(0, kWholeTrackEnd, true);
        }
        for (int v = 0; v < phrase->CountVariations(); ++v)
            if (follows(phrase->VariationAt(v)))
                InvalidatePhrases(0, kWholeTrackEnd, true);
    }
}
