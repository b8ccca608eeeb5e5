// The 'PDef' record of a phrase definition.
//
// The record nests: a generated definition holds its generator's 'ctrl'
// record, and controllers hold definitions again (sub-phrases, source
// phrases). The reader parses into a working copy and hands the result over
// only when the whole record was good; a nested record that fails, a count
// the bytes cannot hold or nesting past kMaxRecordNesting returns -1 and
// leaves the definition and the buffer's cursor as they were. Scalars and
// texts cut off at the end of the data read as 0 and empty, as older
// writers ended records early.
#include "PhraseDef.h"

#include "MIDICCCurveList.h"
#include "PBuffer.h"
#include "PhraseController.h"
#include "PhraseDB.h"
#include "RhythmGeneratorList.h"
#include "SmallGenerators.h"

#include <cstring>
#include <iterator>
#include <memory>
#include <new>

namespace
{

constexpr uint8_t kOldestVersion = 1;
constexpr const char* kDummyName = "Dummy";
constexpr const char* kManualRhythmName = "Manual Editing";
// Version 1 stored twenty int32 values of an older generator state here.
constexpr int kVersion1SkippedValues = 20;
// A 'PhNo' record: tag, version, eighteen slots and the curve flag.
constexpr int kMinNoteRecord = 4 + 4 + 18 * 4 + 2;

// Generator names of older records and the registered generators they became.
struct renamed_generator
{
    const char* stored;
    const char* current;
};
constexpr renamed_generator kRenamedGenerators[] = {
    {"Melody Editor", "Motive Generator"},
    {"Markov Generator", "MIDI Transformer"},
};
constexpr renamed_generator kRenamedRhythmGenerators[] = {
    {"Simple Intervals", "Simple Divisions"},
    {"Toggle Intervals", "Toggle Divisions"},
    {"Bass Rhythm", "Retro Rhythm"},
};
// "Simple Intervals" stored an interval index that "Simple Divisions" reads
// as a division: old index -> new value.
constexpr float kSimpleIntervalsToDivisions[] = {19, 1, 3, 6, 9, 12, 15, 18, 8, 8, 11, 11, 14, 14};

// Depth of nesting records being read on this thread.
thread_local int t_readDepth = 0;

// Scalars at the cursor; 0 without moving when they do not fit.
template <class T> T Read(PBuffer& buffer)
{
    T value{};
    if (buffer.BytesLeft() < static_cast<int64_t>(sizeof(T)))
        return value;
    std::memcpy(&value, buffer.storage + buffer.cursor, sizeof(T));
    buffer.cursor += static_cast<int>(sizeof(T));
    return value;
}

// A zero-terminated text; a text cut off by the end of the data reads as
// empty and ends the reading (the cursor goes to the end).
template <class S> void ReadText(PBuffer& buffer, S& out)
{
    const int64_t left = buffer.BytesLeft();
    const unsigned char* start = buffer.storage + buffer.cursor;
    const void* zero = left > 0 ? std::memchr(start, 0, static_cast<size_t>(left)) : nullptr;
    if (zero == nullptr)
    {
        out = "";
        buffer.cursor += static_cast<int>(left);
        return;
    }
    const int length = static_cast<int>(static_cast<const unsigned char*>(zero) - start);
    out.SetText(reinterpret_cast<const char*>(start), length);
    buffer.cursor += length + 1;
}

// The name inside the 'ctrl' record at the cursor (behind its tag and
// version byte), read without moving the cursor; empty when there is none.
PString PeekControllerName(PBuffer& buffer)
{
    PString name;
    const int start = buffer.cursor;
    if (buffer.BytesLeft() <= 5)
        return name;
    buffer.cursor = start + 5;
    ReadText(buffer, name);
    buffer.cursor = start;
    return name;
}

const char* MapName(const PString& name, const renamed_generator* table, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        if (name == table[i].stored)
            return table[i].current;
    }
    return name.String();
}

// The rhythm generator named in the 'ctrl' record at the cursor, set up from
// the registered one and read from the record; null when the record fails.
PhraseController* ReadRhythmGenerator(PBuffer& buffer, PhraseController* kept)
{
    const PString stored = PeekControllerName(buffer);
    const PString name =
        MapName(stored, kRenamedRhythmGenerators, std::size(kRenamedRhythmGenerators));
    std::unique_ptr<PhraseController> c;
    if (name.SameAsCaseInsensitive(PString(kManualRhythmName)))
    {
        c.reset(kept != nullptr ? new (std::nothrow) PhraseController(*kept)
                                : new (std::nothrow) PhraseController());
        if (!c)
            return nullptr;
        InitializeManualRhythmGenerator(c.get(), nullptr);
    }
    else
    {
        const PhraseController* prototype = FindRhythmGenerator(name.String());
        // An unknown name leaves an empty controller that reads its rows.
        c.reset(prototype != nullptr ? new (std::nothrow) PhraseController(*prototype)
                                     : new (std::nothrow) PhraseController());
        if (!c)
            return nullptr;
    }
    if (c->UnflattenBinary(&buffer) != 0)
        return nullptr;
    if (stored == "Simple Intervals" && c->CountRows() > 0)
    {
        // Clamped as a float first: a stored NaN or huge value must not
        // reach the integer conversion.
        float index = c->GetValue(0);
        if (!(index >= 0.0f))
            index = 0.0f;
        if (index > 13.0f)
            index = 13.0f;
        c->SetValue(0, kSimpleIntervalsToDivisions[static_cast<int>(index)]);
    }
    return c.release();
}
} // namespace

RecordNestingGuard::RecordNestingGuard()
{
    t_readDepth++;
}

RecordNestingGuard::~RecordNestingGuard()
{
    t_readDepth--;
}

bool RecordNestingGuard::TooDeep() const
{
    return t_readDepth > PhraseDef::kMaxRecordNesting;
}

int PhraseDef::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    PBuffer& out = *buffer;
    const int start = out.cursor;
    auto refuse = [&]()
    {
        // Nothing half-written stays behind.
        out.cursor = start;
        return -1;
    };

    out += kRecordTag;
    out += kRecordVersion;
    out.AddString(name);
    out.AddString(group);
    out += length;
    out += flags;
    if ((flags & kPDefGenerated) != 0)
    {
        if (controller != nullptr)
        {
            if (controller->FlattenBinary(&out) != 0)
                return refuse();
        }
        else
        {
            // A generated definition always carries a generator record; a
            // missing one is stored as the dummy the reader falls back to.
            PhraseController dummy;
            InitializeDummyGenerator(&dummy);
            if (dummy.FlattenBinary(&out) != 0)
                return refuse();
        }
        if ((flags & kPDefWithRhythmGenerator) != 0)
        {
            if (rhythmGenerator != nullptr)
            {
                out += static_cast<uint8_t>(1);
                if (rhythmGenerator->FlattenBinary(&out) != 0)
                    return refuse();
            }
            else
            {
                out += static_cast<uint8_t>(0);
                rhythmList.FlattenBinary(out);
            }
        }
        out += static_cast<uint16_t>(kContentNotes | kContentRhythmProcessing);
        noteList.FlattenBinary(out);
        rhythmProcessing.Flatten(out);
    }
    else if ((flags & kPDefAudioClip) != 0)
    {
        out += audioTempo;
        out.AddString(audioFilePath);
    }
    else
    {
        noteList.FlattenBinary(out);
    }

    const bool withCurves = ccCurves != nullptr && !ccCurves->IsEmpty();
    out += static_cast<uint16_t>(withCurves ? kTrailerTags | kTrailerCurves : kTrailerTags);
    out.AddString(tagsText);
    if (withCurves)
        ccCurves->Flatten(out);
    return 0;
}

int PhraseDef::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    const int start = buffer->cursor;
    if (ReadRecord(*buffer) != 0)
    {
        buffer->cursor = start;
        return -1;
    }
    return 0;
}

int PhraseDef::ReadRecord(PBuffer& in)
{
    if (Read<int32_t>(in) != kRecordTag)
        return -1;
    if (in.BytesLeft() < 1)
        return -1;
    const uint8_t version = Read<uint8_t>(in);
    if (version < kOldestVersion || version > kRecordVersion)
        return -1;
    const RecordNestingGuard nesting;
    if (nesting.TooDeep())
        return -1;

    // The working copy keeps what the record does not carry (tags, tempo,
    // curves, audio data) until the record says otherwise.
    PhraseDef work;
    work.SetTo(this, false);
    work.tagsText = tagsText;
    work.audioTempo = audioTempo;
    work.rhythmList.MakeEmpty(0);
    work.noteList.MakeEmpty(0);

    PString32 readName;
    PString32 readGroup;
    ReadText(in, readName);
    ReadText(in, readGroup);
    const int32_t readLength = Read<int32_t>(in);
    const uint32_t readFlags = Read<uint32_t>(in);
    work.name = readName;
    work.group = readGroup;
    work.length = readLength;
    work.flags = readFlags;

    if ((readFlags & kPDefGenerated) != 0)
    {
        const PString stored = PeekControllerName(in);
        if (readName.Length() == 0 || readName == kDummyName || stored == kDummyName)
        {
            work.controller = new (std::nothrow) PhraseController();
            if (work.controller == nullptr)
                return -1;
            InitializeDummyGenerator(work.controller);
            // A definition without a generator name is the dummy.
            if (readName.Length() == 0)
                readName = kDummyName;
        }
        else
        {
            const char* lookup = MapName(stored, kRenamedGenerators, std::size(kRenamedGenerators));
            if (phrase_database == nullptr ||
                phrase_database->FindPhrase(lookup, kGeneratorGroup, &work) != 0)
                return -1;
            if (work.controller == nullptr)
            {
                work.controller = new (std::nothrow) PhraseController();
                if (work.controller == nullptr)
                    return -1;
            }
        }
        work.name = readName;
        work.group = readGroup;
        work.length = readLength;
        work.flags = readFlags;
        if (work.controller->UnflattenBinary(&in) != 0)
            return -1;

        if ((readFlags & kPDefWithRhythmGenerator) != 0)
        {
            if (Read<uint8_t>(in) == 0)
            {
                if (work.rhythmList.UnflattenBinary(in) != 0)
                    return -1;
            }
            else
            {
                PhraseController* rhythm = ReadRhythmGenerator(in, work.rhythmGenerator);
                if (rhythm == nullptr)
                    return -1;
                delete work.rhythmGenerator;
                work.rhythmGenerator = rhythm;
            }
        }

        if (version == 1)
        {
            for (int i = 0; i < kVersion1SkippedValues; i++)
                Read<int32_t>(in);
        }

        const bool hasContentBits = in.BytesLeft() >= 2;
        const uint16_t content = Read<uint16_t>(in);
        if ((content & kContentNotes) != 0)
        {
            if (work.noteList.UnflattenBinary(in) != 0)
                return -1;
        }
        if (!hasContentBits || (content & kContentNotes) == 0)
            work.flags |= kPDefRegenerate;
        // Also for notes the record left out (the generator's until it
        // runs), so that what is written reads back the same.
        if (work.noteList.phraseLength == 0 && work.length > 0)
            work.noteList.phraseLength = work.length;
        if ((content & kContentRhythmProcessing) != 0 && work.rhythmProcessing.Unflatten(in) != 0)
        {
            // Settings that do not read are left as they were; a block
            // whose tag is right is stepped over so the trailer still reads.
            if (in.BytesLeft() >= NewRhythmProcessing::kBlockSize &&
                Read<int32_t>(in) == NewRhythmProcessing::kBlockTag)
                in.cursor += NewRhythmProcessing::kBlockSize - 4;
        }
    }
    else if ((readFlags & kPDefAudioClip) != 0)
    {
        work.audioTempo = Read<float>(in);
        ReadText(in, work.audioFilePath);
    }
    else if (in.BytesLeft() >= 4)
    {
        int32_t first = 0;
        std::memcpy(&first, in.storage + in.cursor, sizeof(first));
        if (first == PhraseNoteList::kRecordTag)
        {
            if (work.noteList.UnflattenBinary(in) != 0)
                return -1;
        }
        else
        {
            // The older layout: a count and that many 'PhNo' records.
            in.cursor += 4;
            if (first < 0 || static_cast<int64_t>(first) * kMinNoteRecord > in.BytesLeft())
                return -1;
            for (int32_t i = 0; i < first; i++)
            {
                PhraseNoteEvent note;
                note.Init(0, 0);
                if (note.Unflatten(in) != 0)
                    return -1;
                work.noteList.AddEvent(note);
            }
            work.noteList.phraseLength = work.length;
        }
    }
    else
    {
        in.cursor += static_cast<int>(in.BytesLeft());
        work.noteList.phraseLength = work.length;
    }
    if ((readFlags & (kPDefGenerated | kPDefAudioClip)) == 0 && work.noteList.phraseLength == 0 &&
        work.length > 0)
        work.noteList.phraseLength = work.length;

    if (in.BytesLeft() > 0)
    {
        const uint16_t trailer = Read<uint16_t>(in);
        if ((trailer & kTrailerTags) != 0)
            ReadText(in, work.tagsText);
        delete work.ccCurves;
        work.ccCurves = nullptr;
        if ((trailer & kTrailerCurves) != 0)
        {
            auto curves = std::unique_ptr<MIDICCCurveList>(new (std::nothrow) MIDICCCurveList());
            if (!curves || curves->Unflatten(in) != 0)
                return -1;
            work.ccCurves = curves.release();
        }
    }

    SwapContent(work);
    return 0;
}
