// The 'ctrl' record of a controller, the 'p_ct' record of a row and the
// 'PrcG' section of percussion rows.
//
// A record holds only what a user or a generator can change; readers read it
// over a controller rebuilt from its prototype and match rows by key. Every
// reader parses into a copy and hands the result over only when the whole
// record was good: a record that ends early, holds a count its bytes cannot
// hold or nests too deep returns -1 and changes nothing.
#include <cstring>
#include <utility>

#include "PhraseController.h"

#include "MarkovState.h"
#include "MelodyEditorSettings.h"
#include "PBuffer.h"
#include "PhraseDef.h"
#include "PhraseInstance.h"
#include "PhraseNoteList.h"
#include "RhythmGeneratorList.h"
#include "SmallGenerators.h"
#include "SuperRhythm.h"
#include "VariationDB.h"

namespace
{

constexpr uint32_t kRowVersionMin = 1;
constexpr uint32_t kRowVersionMax = 3;
constexpr uint8_t kRowTextNone = 0;
constexpr uint8_t kRowTextFollows = 1;
// Row kinds whose record stores a text: the dropped pattern's name (19), the
// note selection (32) and a free text (36).
constexpr int32_t kKindPatternName = 19;
constexpr int32_t kKindNoteSelection = 32;
constexpr int32_t kKindFreeText = 36;
// Bytes of an old point: tick, value, an unused word.
constexpr int kOldPointSize = 12;
// The smallest records, to bound counts by the bytes left.
constexpr int kMinRowRecord = 1 + 66; // key text, version 1 'p_ct' without text
// A version 1 'ctrl' without rows: tag, version, empty name, flags, length,
// two bytes, row count, container byte, three presence bytes, state mask.
constexpr int kMinControllerRecord = 4 + 1 + 1 + 4 + 4 + 2 + 4 + 1 + 3 + 2;
constexpr int kMinPercussionRow = 22 + kMinControllerRecord;
constexpr int kMinNestedRecord = 4; // a tag
constexpr uint16_t kStateMarkov = 1;
constexpr uint16_t kStateSuperRhythm = 2;
// Fixed seed of version 1 records, which had none.
constexpr rnd_context kVersion1Seed = {0x1234567812345678ull, 0xa123456781234567ull};

bool StoresPatternName(int32_t kind)
{
    return kind == kKindPatternName;
}

bool StoresFormatText(int32_t kind)
{
    return kind == kKindNoteSelection || kind == kKindFreeText;
}

// Bounded reads at a PBuffer's cursor. The first read that does not fit
// marks the reader failed; later reads then give 0 and move nothing.
class RecordReader
{
public:
    explicit RecordReader(PBuffer& buffer) : m_buffer(buffer) {}

    bool Ok() const { return m_ok; }
    void Fail() { m_ok = false; }
    PBuffer& Buffer() { return m_buffer; }

    int64_t Remaining() const
    {
        const int64_t left = static_cast<int64_t>(m_buffer.capacity) - m_buffer.cursor;
        return left > 0 ? left : 0;
    }

    // True when count items of at least itemSize bytes each can be left.
    bool CountFits(uint32_t count, int itemSize)
    {
        if (static_cast<int64_t>(count) * itemSize > Remaining())
            m_ok = false;
        return m_ok;
    }

    uint8_t U8() { return Read<uint8_t>(); }
    uint16_t U16() { return Read<uint16_t>(); }
    uint32_t U32() { return Read<uint32_t>(); }
    uint64_t U64() { return Read<uint64_t>(); }
    float F32() { return Read<float>(); }

    int PeekS8()
    {
        if (!m_ok || Remaining() < 1)
            return 0;
        return static_cast<int8_t>(m_buffer.storage[m_buffer.cursor]);
    }

    // A zero-terminated text; one without its zero byte fails.
    bool Text(PString* out)
    {
        if (!m_ok)
            return false;
        const unsigned char* start = m_buffer.storage + m_buffer.cursor;
        const void* zero = std::memchr(start, 0, static_cast<size_t>(Remaining()));
        if (zero == nullptr)
        {
            m_ok = false;
            return false;
        }
        const int length = static_cast<int>(static_cast<const unsigned char*>(zero) - start);
        if (out != nullptr)
            out->SetText(reinterpret_cast<const char*>(start), length);
        m_buffer.cursor += length + 1;
        return true;
    }

    void Seed(rnd_context& out)
    {
        out.s0 = U64();
        out.s1 = U64();
    }

    // A nested reader's result: failure marks this reader failed.
    bool Check(int result)
    {
        if (result != 0)
            m_ok = false;
        return m_ok;
    }

private:
    template <class T> T Read()
    {
        T value{};
        if (!m_ok || Remaining() < static_cast<int64_t>(sizeof(T)))
        {
            m_ok = false;
            return value;
        }
        std::memcpy(&value, m_buffer.storage + m_buffer.cursor, sizeof(T));
        m_buffer.cursor += static_cast<int>(sizeof(T));
        return value;
    }

    PBuffer& m_buffer;
    bool m_ok = true;
};

// Fixed-width fields gathered little-endian and appended in one step: a
// record is mostly such runs, and one append per field dominated writing.
class FixedFields
{
public:
    template <class T> void Add(T value)
    {
        static_assert(sizeof(T) <= 8);
        std::memcpy(m_bytes + m_size, &value, sizeof(T));
        m_size += static_cast<int>(sizeof(T));
    }
    void AppendTo(PBuffer& out) const
    {
        PBuffer view(m_bytes, m_size);
        view.SetCursor(m_size);
        out += view;
    }

private:
    unsigned char m_bytes[80];
    int m_size = 0;
};

// The name inside a 'ctrl' record that starts at the cursor, read without
// moving it; empty when there is none.
PString PeekRecordName(PBuffer& buffer)
{
    PString name;
    const int start = buffer.cursor;
    if (static_cast<int64_t>(buffer.capacity) - start <= 5)
        return name;
    buffer.cursor = start + 5;
    RecordReader reader(buffer);
    reader.Text(&name);
    buffer.cursor = start;
    return name;
}

// Reads the fields of a 'p_ct' record (after its tag and version) into row,
// a working copy.
void ReadRowBody(RecordReader& in, phrase_control& row, uint32_t version)
{
    const uint32_t storedFlags = in.U32();
    row.flags = (row.flags & ~ROW_CONSTANT) | (storedFlags & ROW_CONSTANT);
    // A stored extension survives only on rows that may be extended.
    const bool keepExtended = (row.flags & (ROW_KEEP_EXTENDED | ROW_EXTENDABLE)) != 0;
    row.flags &= ~ROW_EXTENDED;
    if (keepExtended)
        row.flags |= storedFlags & ROW_EXTENDED;
    in.Seed(row.rnd);
    row.aux_low = in.F32();
    row.aux_high = in.F32();
    row.aux2_low = in.F32();
    row.aux2_high = in.F32();
    row.user_int = static_cast<int32_t>(in.U32());
    row.value = in.F32();
    row.value2 = in.F32();
    row.value3 = in.F32();
    if (row.key == "lastnote" && row.value3 == 0.0f)
    {
        row.value += 3.0f;
        row.value3 = 2.0f;
    }

    // Texts: kept only on rows whose kind stores one; any other row consumes
    // and drops them (a stored text must never become a value format).
    if (version == 1)
    {
        if (StoresPatternName(row.kind))
            in.Text(&row.low_text);
        else if (row.kind == kKindNoteSelection)
            in.Text(&row.format);
    }
    else
    {
        in.U32(); // the stored kind: the prototype's kind holds
        if (in.U8() != kRowTextNone)
            in.Text(StoresPatternName(row.kind) ? &row.low_text : nullptr);
        if (in.U8() != kRowTextNone)
            in.Text(StoresFormatText(row.kind) ? &row.format : nullptr);
    }
    if (!in.Ok())
        return;

    if (version == 3)
    {
        in.Check(row.envelope.Unflatten(in.Buffer()));
    }
    else
    {
        row.envelope.Clear();
        const uint32_t count = in.U32();
        if (!in.CountFits(count, kOldPointSize))
            return;
        for (uint32_t i = 0; i < count && in.Ok(); i++)
        {
            const int32_t tick = static_cast<int32_t>(in.U32());
            const float v = in.F32();
            in.U32();
            if (tick < -MIDICCCurve::kMaxStoredTick || tick > MIDICCCurve::kMaxStoredTick)
                in.Fail();
            else if (in.Ok())
                row.envelope.AddPoint(tick, v, 1.0f, 0, false);
        }
    }
    in.U16();
}

// Tag and version of a 'p_ct' record; 0 (tag or version wrong) otherwise.
uint32_t ReadRowHeader(RecordReader& in)
{
    const int32_t tag = static_cast<int32_t>(in.U32());
    if (!in.Ok() || tag != phrase_control::kTag || in.Remaining() < 1)
        return 0;
    const uint32_t version = in.U32();
    if (!in.Ok() || version < kRowVersionMin || version > kRowVersionMax)
        return 0;
    return version;
}

void WriteRow(PBuffer& out, const phrase_control& row)
{
    FixedFields fixed;
    fixed.Add(static_cast<uint32_t>(phrase_control::kTag));
    fixed.Add(static_cast<uint32_t>(phrase_control::kVersion));
    fixed.Add(static_cast<uint32_t>(row.flags & (ROW_CONSTANT | ROW_EXTENDED)));
    fixed.Add(row.rnd.s0);
    fixed.Add(row.rnd.s1);
    fixed.Add(row.aux_low);
    fixed.Add(row.aux_high);
    fixed.Add(row.aux2_low);
    fixed.Add(row.aux2_high);
    fixed.Add(static_cast<uint32_t>(row.user_int));
    fixed.Add(row.value);
    fixed.Add(row.value2);
    fixed.Add(row.value3);
    fixed.Add(static_cast<uint32_t>(row.kind));
    fixed.AppendTo(out);
    if (StoresPatternName(row.kind))
    {
        out += kRowTextFollows;
        out.AddString(row.low_text);
    }
    else
    {
        out += kRowTextNone;
    }
    if (StoresFormatText(row.kind))
    {
        out += kRowTextFollows;
        out.AddString(row.format);
    }
    else
    {
        out += kRowTextNone;
    }
    row.envelope.Flatten(out);
    out += static_cast<uint16_t>(0);
}

// Reads one 'p_ct' record into row (a working copy); false when it was
// missing or damaged.
bool ReadRow(RecordReader& in, phrase_control& row)
{
    const uint32_t version = ReadRowHeader(in);
    if (version == 0)
    {
        in.Fail();
        return false;
    }
    ReadRowBody(in, row, version);
    return in.Ok();
}

} // namespace

// ---- phrase_control ----

void phrase_control::Flatten(PBuffer& buffer) const
{
    WriteRow(buffer, *this);
}

int phrase_control::Unflatten(PBuffer& buffer)
{
    const int start = buffer.cursor;
    RecordReader in(buffer);
    const uint32_t version = ReadRowHeader(in);
    if (version == 0)
        return -1; // the cursor stays past what was read
    phrase_control row(*this);
    ReadRowBody(in, row, version);
    if (!in.Ok())
    {
        buffer.cursor = start;
        return -1;
    }
    *this = std::move(row);
    return 0;
}

// ---- PhraseController ----

int PhraseController::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return -1;
    const int start = buffer->cursor;
    if (WriteRecord(*buffer, 0) != 0)
    {
        // Nothing half-written stays behind.
        buffer->cursor = start;
        return -1;
    }
    return 0;
}

int PhraseController::WriteRecord(PBuffer& out, int depth) const
{
    if (depth > kMaxRecordDepth)
        return -1;
    out += static_cast<uint32_t>(kTag);
    out += kVersion;
    out.AddString(name);
    FixedFields fixed;
    fixed.Add(static_cast<uint32_t>(flags & PCF_STORED_MASK));
    fixed.Add(static_cast<uint32_t>(rhythm_length));
    fixed.Add(static_cast<uint32_t>(output_length));
    fixed.Add(static_cast<uint8_t>(scale_to_fit ? 1 : 0));
    fixed.Add(repeat_variation);
    fixed.Add(repeat_sequence);
    fixed.Add(rhythm_rnd.s0);
    fixed.Add(rhythm_rnd.s1);
    fixed.Add(static_cast<uint8_t>(rhythm ? 1 : 0));
    fixed.AppendTo(out);
    if (rhythm)
        rhythm->FlattenBinary(out);
    out += static_cast<uint8_t>(0);

    out += static_cast<uint32_t>(rows.CountItems());
    for (const phrase_control& row : rows)
    {
        out.AddString(row.key);
        WriteRow(out, row);
    }

    const bool container = (flags & PCF_CONTAINER) != 0;
    out += static_cast<uint8_t>(container ? 1 : 0);
    if (container)
    {
        last_list_seed.Flatten(out);
        for (int32_t state : last_list_state)
            out += static_cast<uint32_t>(state);
        out += static_cast<uint32_t>(transpose);
        const int defCount = subphrase_defs ? subphrase_defs->CountItems() : 0;
        out += static_cast<uint32_t>(defCount);
        if (defCount > 0)
        {
            for (PhraseDef* def : *subphrase_defs)
            {
                if (def == nullptr || def->FlattenBinary(&out) != 0)
                    return -1;
            }
            const int instanceCount = subphrase_instances ? subphrase_instances->CountItems() : 0;
            out += static_cast<uint32_t>(instanceCount);
            for (int i = 0; i < instanceCount; i++)
            {
                PhraseInstance* instance = subphrase_instances->ItemAt(i);
                if (instance == nullptr || instance->FlattenBinary(&out) != 0)
                    return -1;
            }
        }
    }

    // The flag only says that a section follows; the section holds the
    // count. (A count modulo 256 read back as a signed byte lost 128 rows
    // and more.)
    const bool hasPercussion = percussion && percussion->CountItems() > 0;
    out += static_cast<uint8_t>(hasPercussion ? 1 : 0);
    if (hasPercussion && WritePercussion(out, depth) != 0)
        return -1;

    out += static_cast<uint8_t>(source_def ? 1 : 0);
    if (source_def && source_def->FlattenBinary(&out) != 0)
        return -1;
    out += static_cast<uint8_t>(melody ? 1 : 0);
    if (melody && melody->Flatten(out) != 0)
        return -1;
    uint16_t mask = 0;
    if (markov)
        mask |= kStateMarkov;
    if (super_rhythm)
        mask |= kStateSuperRhythm;
    out += mask;
    if (markov && markov->Flatten(out) != 0)
        return -1;
    if (super_rhythm && super_rhythm->Flatten(out) != 0)
        return -1;
    return 0;
}

int PhraseController::WritePercussion(PBuffer& out, int depth) const
{
    out += static_cast<uint32_t>(kPercussionTag);
    out += static_cast<uint32_t>(1);
    const int count = percussion ? percussion->CountItems() : 0;
    out += static_cast<uint32_t>(count);
    for (int i = 0; i < count; i++)
    {
        const PercussionTrackInfo* row = percussion->ItemAt(i);
        if (row == nullptr)
            return -1;
        out += static_cast<uint32_t>(row->muted ? 1 : 0);
        out += static_cast<uint32_t>(row->seed_locked ? 1 : 0);
        out += static_cast<uint32_t>(row->flag3 ? 1 : 0);
        out += static_cast<uint32_t>(static_cast<int32_t>(row->note));
        out += row->offset;
        out += static_cast<uint16_t>(0);
        if (row->controller->WriteRecord(out, depth + 1) != 0)
            return -1;
    }
    out += static_cast<uint16_t>(0);
    return 0;
}

int PhraseController::FlattenPercussionGenerator(PBuffer& buffer) const
{
    if (!percussion)
        return 0;
    const int start = buffer.cursor;
    if (WritePercussion(buffer, 0) != 0)
    {
        buffer.cursor = start;
        return -1;
    }
    return 0;
}

int PhraseController::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr)
        return -1;
    return ReadRecord(*buffer, 0);
}

int PhraseController::ReadRecord(PBuffer& buffer, int depth)
{
    const int start = buffer.cursor;
    RecordReader in(buffer);
    const int32_t tag = static_cast<int32_t>(in.U32());
    if (!in.Ok() || (tag != kTag && tag != kOldTag))
        return -1;
    const int version = in.U8();
    if (!in.Ok() || version < 1 || version > kVersion)
        return -1;
    auto refuse = [&]()
    {
        buffer.cursor = start;
        return -1;
    };
    if (depth > kMaxRecordDepth)
        return refuse();

    PhraseController c(*this);
    in.Text(nullptr); // the caller chose the controller by its name
    const uint32_t storedFlags = in.U32();
    c.flags = (storedFlags & PCF_STORED_MASK) | (c.flags & ~PCF_STORED_MASK);
    const uint32_t storedLength = in.U32();
    if (version == 1)
    {
        // Version 1 counted quarter notes.
        c.rhythm_length = static_cast<int32_t>(storedLength * 256u);
        c.output_length = 0;
        c.scale_to_fit = false;
        c.repeat_variation = 0;
        c.repeat_sequence = kDefaultRepeatSequence;
        c.rhythm_rnd = kVersion1Seed;
    }
    else
    {
        c.rhythm_length = static_cast<int32_t>(storedLength);
        c.output_length = static_cast<int32_t>(in.U32());
        c.scale_to_fit = in.U8() != 0;
        c.repeat_variation = in.U32();
        c.repeat_sequence = in.U32();
        in.Seed(c.rhythm_rnd);
    }
    if (in.U8() != 0 && in.Ok())
    {
        if (!c.rhythm)
            c.rhythm = std::make_unique<PhraseNoteList>();
        in.Check(c.rhythm->UnflattenBinary(buffer));
    }
    in.U8(); // reserved

    const uint32_t rowCount = in.U32();
    if (!in.CountFits(rowCount, kMinRowRecord))
        return refuse();
    for (uint32_t i = 0; i < rowCount && in.Ok(); i++)
    {
        PString key;
        if (!in.Text(&key))
            break;
        bool remap = false;
        if (key == "interval")
        {
            if (c.name == "Probabilistic Rhythm")
            {
                key = "division";
                remap = true;
            }
            else if (c.name == "Simple Divisions")
            {
                key = "division";
            }
        }
        const int index = c.FindParameter(key.String());
        if (index < 0)
        {
            // A row this version of the controller does not have.
            phrase_control scratch;
            scratch.key = key;
            ReadRow(in, scratch);
            continue;
        }
        phrase_control& row = c.rows.ItemAt(index);
        if (!ReadRow(in, row))
            break;
        if (remap)
        {
            // The old "interval" menu listed 1/4 and 1/16 the other way round.
            if (row.value == 0.0f)
                row.value = 2.0f;
            else if (row.value == 2.0f)
                row.value = 0.0f;
        }
    }
    if (!in.Ok())
        return refuse();

    c.subphrase_instances.reset();
    c.subphrase_defs.reset();
    c.last_list_seed.SetRandomSeed();
    for (int32_t& state : c.last_list_state)
        state = -1;

    bool section = false;
    if (version == 3)
    {
        section = static_cast<int8_t>(in.U8()) > 0;
    }
    else if (version == 1)
    {
        // No flag: a positive byte is the first byte of the section itself.
        section = in.PeekS8() > 0;
        if (!section)
            in.U8();
    }
    if (section && in.Ok())
    {
        in.Seed(c.last_list_seed);
        for (int32_t& state : c.last_list_state)
            state = static_cast<int32_t>(in.U32());
        c.transpose = static_cast<int32_t>(in.U32());
        const uint32_t defCount = in.U32();
        if (defCount != 0 && in.CountFits(defCount, kMinNestedRecord))
        {
            c.subphrase_defs = std::make_unique<TObjectList<PhraseDef*>>();
            c.subphrase_instances = std::make_unique<TObjectList<PhraseInstance*>>();
            for (uint32_t i = 0; i < defCount && in.Ok(); i++)
            {
                auto def = std::make_unique<PhraseDef>();
                if (in.Check(def->UnflattenBinary(&buffer)))
                    c.subphrase_defs->AddItem(def.release());
            }
            const uint32_t instanceCount = in.U32();
            if (in.CountFits(instanceCount, kMinNestedRecord))
            {
                for (uint32_t i = 0; i < instanceCount && in.Ok(); i++)
                {
                    auto instance = std::make_unique<PhraseInstance>(nullptr);
                    if (in.Check(instance->UnflattenBinary(&buffer)))
                        c.subphrase_instances->AddItem(instance.release());
                }
            }
        }
    }
    if (!in.Ok())
        return refuse();

    // Any non-zero flag announces the section (older writers stored the row
    // count modulo 256, which reads negative from 128 rows on).
    if (in.U8() != 0 && in.Ok())
        in.Check(c.ReadPercussion(buffer, depth));

    if (static_cast<int8_t>(in.U8()) > 0 && in.Ok())
    {
        auto def = std::make_unique<PhraseDef>();
        if (in.Check(def->UnflattenBinary(&buffer)))
            c.source_def = std::move(def);
    }
    if (static_cast<int8_t>(in.U8()) > 0 && in.Ok())
    {
        auto melody = std::make_unique<MelodyEditorSettings>();
        if (in.Check(melody->Unflatten(buffer)))
            c.melody = std::move(melody);
    }
    const uint16_t mask = in.U16();
    if ((mask & kStateMarkov) != 0 && in.Ok())
    {
        if (!c.markov)
            c.markov = std::make_unique<MarkovState>();
        in.Check(c.markov->Unflatten(buffer));
    }
    if ((mask & kStateSuperRhythm) != 0 && in.Ok())
    {
        if (!c.super_rhythm)
            c.super_rhythm = std::make_unique<SuperRhythm>();
        in.Check(c.super_rhythm->Unflatten(buffer));
    }
    if (!in.Ok())
        return refuse();

    // `category` is no part of the record; keep it as the copy cannot.
    const VariationCategory keptCategory = category;
    *this = std::move(c);
    category = keptCategory;
    return 0;
}

int PhraseController::UnflattenPercussionGenerator(PBuffer& buffer)
{
    return ReadPercussion(buffer, 0);
}

int PhraseController::ReadPercussion(PBuffer& buffer, int depth)
{
    const int start = buffer.cursor;
    RecordReader in(buffer);
    const int32_t tag = static_cast<int32_t>(in.U32());
    if (!in.Ok() || tag != kPercussionTag)
        return -1;
    const uint32_t version = in.U32();
    if (!in.Ok() || version != 1)
        return -1;
    const uint32_t count = in.U32();
    if (!in.CountFits(count, kMinPercussionRow) || depth >= kMaxRecordDepth)
    {
        buffer.cursor = start;
        return -1;
    }
    auto list = std::make_unique<TObjectList<PercussionTrackInfo*>>();
    for (uint32_t i = 0; i < count && in.Ok(); i++)
    {
        auto row = std::make_unique<PercussionTrackInfo>();
        row->muted = in.U32() != 0;
        row->seed_locked = in.U32() != 0;
        row->flag3 = in.U32() != 0;
        row->note = static_cast<int16_t>(in.U32() & 0xffffu);
        row->offset = in.U32();
        in.U16();
        if (!in.Ok())
            break;
        const PString name = PeekRecordName(buffer);
        if (name.SameAsCaseInsensitive(PString("Manual Editing")))
        {
            InitializeManualRhythmGenerator(row->controller.get(), nullptr);
        }
        else
        {
            const PhraseController* prototype = FindRhythmGenerator(name.String());
            if (prototype != nullptr)
                *row->controller = *prototype;
        }
        if (in.Check(row->controller->ReadRecord(buffer, depth + 1)))
            list->AddItem(row.release());
    }
    in.U16();
    if (!in.Ok())
    {
        buffer.cursor = start;
        return -1;
    }
    percussion = std::move(list);
    return 0;
}

PhraseController* PhraseController::InstantiateAndUnflatten(const char* name, PBuffer* buffer)
{
    if (buffer == nullptr || variation_database == nullptr)
        return nullptr;
    PString recordName;
    if (name == nullptr)
    {
        recordName = PeekRecordName(*buffer);
        name = recordName.String();
    }
    PhraseController* found = nullptr;
    if (variation_database->FindVariation(name, &found) != 0 || found == nullptr)
        return nullptr;
    // "Adjust Note Lengths" comes back as a controller of our own.
    const std::unique_ptr<PhraseController> owned(
        variation_database->FindRecordByObject(found) == nullptr ? found : nullptr);
    auto* c = new PhraseController(*found);
    // A damaged record leaves the copy as the catalogue has it.
    c->UnflattenBinary(buffer);
    return c;
}
