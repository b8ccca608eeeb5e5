#include "ChordProgression.h"

#include "PBuffer.h"
#include "Scale.h"
#include "TArray.h"

#include <cstring>
#include <new>

int chord_list_separator = 0;

namespace
{

// The smallest a stored chord record can be (tag and version): a count that
// the remaining bytes cannot hold at this size marks a damaged atom.
constexpr int kMinStoredChordSize = 5;
// Length, tag and version.
constexpr int kAtomHeaderSize = 12;

const char* ListSeparator()
{
    switch (chord_list_separator)
    {
    case 0:
        return " - ";
    case 1:
        return " ";
    case 2:
        return ", ";
    default:
        return " ";
    }
}

int RoundUp4(int value)
{
    return static_cast<int>((static_cast<int64_t>(value) + 3) & ~int64_t(3));
}

// A chord's span in offset look-ups; a chord without a length takes the
// default span, a negative length spans nothing.
int64_t OffsetSpan(const BasicChord* chord)
{
    return chord->length == 0 ? ChordProgression::kDefaultChordSpan : chord->length;
}

uint32_t ReadWordAt(const unsigned char* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

void WriteWordAt(unsigned char* p, uint32_t value)
{
    p[0] = static_cast<unsigned char>(value);
    p[1] = static_cast<unsigned char>(value >> 8);
    p[2] = static_cast<unsigned char>(value >> 16);
    p[3] = static_cast<unsigned char>(value >> 24);
}

} // namespace

ChordProgression::ChordProgression() = default;

ChordProgression::ChordProgression(const ChordProgression& other)
{
    SetTo(&other, false);
}

ChordProgression& ChordProgression::operator=(const ChordProgression& other)
{
    if (this != &other)
        SetTo(&other, false);
    return *this;
}

ChordProgression::ChordProgression(PString text, char separator)
{
    TArray<PString> tokens;
    text.Tokenize(tokens, separator);
    for (const PString& token : tokens)
    {
        auto* chord = new (std::nothrow) BasicChord(token.String());
        if (chord == nullptr)
            continue;
        const int before = chords.CountItems();
        chords.AddItem(chord);
        if (chords.CountItems() == before)
            delete chord;
    }
}

ChordProgression::~ChordProgression() = default;

void ChordProgression::SetTo(const ChordProgression* source, bool keepLengths)
{
    // Copying from itself would delete the source's chords before reading
    // them.
    if (source == this)
    {
        const ChordProgression copy(*this);
        SetTo(&copy, keepLengths);
        return;
    }
    TArray<int32_t> lengths;
    if (keepLengths)
    {
        for (int i = 0; i < chords.CountItems(); i++)
            lengths.AddItem(chords.ItemAtFast(i)->length);
    }
    chords.MakeEmpty();
    if (source == nullptr)
        return;
    name = source->name;
    for (int i = 0; i < source->CountChords(); i++)
        AddChord(source->ChordAt(i), -1);
    if (keepLengths)
    {
        for (int i = 0; i < chords.CountItems(); i++)
        {
            const int n = lengths.CountItems();
            chords.ItemAtFast(i)->length = n == 0 ? 0 : lengths.ItemAt(i < n ? i : n - 1);
        }
    }
}

void ChordProgression::SetTo(TArray<BasicChord>& list)
{
    chords.MakeEmpty();
    for (int i = 0; i < list.CountItems(); i++)
        AddChord(&list.ItemAt(i), -1);
}

void ChordProgression::Clear()
{
    chords.MakeEmpty();
}

void ChordProgression::SetName(const char* text)
{
    if (text == nullptr)
        return;
    const size_t length = std::strlen(text);
    if (length <= kMaxNameBytes)
    {
        name.SetText(text, static_cast<int>(length));
        return;
    }
    // Cut before the character that would cross the limit, never inside it:
    // back up over UTF-8 continuation bytes to the start of that character.
    int cut = kMaxNameBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80)
        cut--;
    name.SetText(text, cut);
}

void ChordProgression::AddChord(const BasicChord* chord, int index)
{
    if (chord == nullptr)
        return;
    auto* copy = new (std::nothrow) BasicChord(*chord);
    if (copy == nullptr)
        return;
    const int before = chords.CountItems();
    chords.AddItem(copy, index);
    if (chords.CountItems() == before)
        delete copy;
}

void ChordProgression::AddChordAt(const BasicChord* chord, int position, int length)
{
    if (chord == nullptr)
        return;
    const int before = chords.CountItems();
    AddChord(chord, -1);
    if (chords.CountItems() == before)
        return;
    BasicChord* added = chords.LastItem();
    added->position = position;
    added->length = length;
}

void ChordProgression::RemoveChord(int index)
{
    chords.RemoveItem(index);
}

void ChordProgression::GetAllChords(TList<BasicChord*>& list) const
{
    for (int i = 0; i < chords.CountItems(); i++)
    {
        auto* copy = new (std::nothrow) BasicChord(*chords.ItemAtFast(i));
        if (copy == nullptr)
            continue;
        const int before = list.CountItems();
        list.AddItem(copy);
        if (list.CountItems() == before)
            delete copy;
    }
}

void ChordProgression::ConvertChordsToAbsolute(Scale* scale)
{
    for (int i = 0; i < chords.CountItems(); i++)
        chords.ItemAtFast(i)->ConvertFromScaleRelativeMode(scale, false);
}

void ChordProgression::ConvertChordsToRelative(Scale* scale)
{
    for (int i = 0; i < chords.CountItems(); i++)
        chords.ItemAtFast(i)->ConvertToScaleRelativeMode(scale, false);
}

bool ChordProgression::operator==(const ChordProgression& other) const
{
    if (chords.CountItems() != other.chords.CountItems())
        return false;
    for (int i = 0; i < chords.CountItems(); i++)
    {
        BasicChord* a = chords.ItemAtFast(i);
        BasicChord* b = other.chords.ItemAtFast(i);
        if (!a->EqualsToWithInversion(b) || a->length != b->length)
            return false;
    }
    return true;
}

int ChordProgression::RewritePositions()
{
    // Wraps as 32-bit sums do, rather than being undefined for huge lengths.
    uint32_t sum = 0;
    for (int i = 0; i < chords.CountItems(); i++)
    {
        BasicChord* chord = chords.ItemAtFast(i);
        chord->position = static_cast<int32_t>(sum);
        sum += static_cast<uint32_t>(chord->length);
    }
    return static_cast<int32_t>(sum);
}

int ChordProgression::GetLength()
{
    return RewritePositions();
}

void ChordProgression::AdjustChordPositions()
{
    RewritePositions();
}

void ChordProgression::SetLength(int length)
{
    if (chords.IsEmpty())
        return;
    int total = RewritePositions();
    if (total < length)
    {
        BasicChord* last = chords.LastItem();
        last->length = static_cast<int32_t>(static_cast<int64_t>(length) - last->position);
        return;
    }
    if (total == length)
        return;
    // Each round either removes the last chord or cuts it so that it ends at
    // length; a cut chord ends the loop on the next round. Only a negative
    // chord length can keep the total above length after a cut, so the
    // rounds are bounded by twice the chord count.
    int rounds = 2 * chords.CountItems() + 2;
    while (rounds-- > 0)
    {
        total = RewritePositions();
        if (total <= length)
            return;
        BasicChord* last = chords.LastItem();
        if (chords.CountItems() > 1 && static_cast<int64_t>(total) - last->length >= length)
        {
            chords.RemoveItem(chords.CountItems() - 1);
            continue;
        }
        const int32_t cut = static_cast<int32_t>(static_cast<int64_t>(length) - last->position);
        if (cut == last->length)
            return;
        last->length = cut;
    }
}

void ChordProgression::AdjustChordLengthsToPositions()
{
    for (int i = 0; i + 1 < chords.CountItems(); i++)
    {
        BasicChord* chord = chords.ItemAtFast(i);
        chord->length = static_cast<int32_t>(
            static_cast<int64_t>(chords.ItemAtFast(i + 1)->position) - chord->position);
    }
}

void ChordProgression::ResetChordLengths()
{
    for (int i = 0; i < chords.CountItems(); i++)
    {
        chords.ItemAtFast(i)->position = 0;
        chords.ItemAtFast(i)->length = 0;
    }
}

void ChordProgression::OffsetChords(int delta)
{
    for (int i = 0; i < chords.CountItems(); i++)
    {
        BasicChord* chord = chords.ItemAtFast(i);
        chord->position = static_cast<int32_t>(static_cast<uint32_t>(chord->position) +
                                               static_cast<uint32_t>(delta));
    }
}

int ChordProgression::LocateChordAtOffset(int tick) const
{
    if (chords.IsEmpty() || tick < 0)
        return -1;
    int64_t start = 0;
    for (int i = 0; i < chords.CountItems(); i++)
    {
        const int64_t span = OffsetSpan(chords.ItemAtFast(i));
        if (start <= tick && tick < start + span)
            return i;
        start += span;
    }
    return -1;
}

BasicChord* ChordProgression::ChordAtOffset(int tick) const
{
    if (chords.IsEmpty())
        return nullptr;
    if (tick < 0)
        return chords.FirstItem();
    const int index = LocateChordAtOffset(tick);
    return index >= 0 ? chords.ItemAtFast(index) : chords.LastItem();
}

PString ChordProgression::GetChordNameList(ChordNaming naming, Scale* scale) const
{
    PString out;
    const int count = chords.CountItems() < kMaxListedNames ? chords.CountItems() : kMaxListedNames;
    for (int i = 0; i < count; i++)
    {
        if (i > 0)
            out += ListSeparator();
        out += chords.ItemAtFast(i)->GetShortName(naming, scale, true, false);
    }
    return out;
}

PString ChordProgression::GetChordNameListStyled() const
{
    PString out;
    for (int i = 0; i < chords.CountItems(); i++)
    {
        if (i > 0)
            out += ListSeparator();
        int rootLength = 0;
        const PString32 styled = chords.ItemAtFast(i)->GetShortNameStyled(
            kChordNamingDegreeOnly, nullptr, true, false, rootLength, false, true, 1.0f);
        out += styled.String();
    }
    return out;
}

PString ChordProgression::Dump() const
{
    Scale scale("Major", 0, nullptr);
    PString out;
    const int count = chords.CountItems() < kMaxListedNames ? chords.CountItems() : kMaxListedNames;
    for (int i = 0; i < count; i++)
    {
        BasicChord* chord = chords.ItemAtFast(i);
        if (i > 0)
            out += " ";
        out += chord->GetShortName(kChordNamingNoteName, &scale, true, false);
        out += PStringF("[@0x%X l=%X] ", static_cast<unsigned>(chord->position),
                        static_cast<unsigned>(chord->length));
        out += chord->Dump();
    }
    return out;
}

int ChordProgression::FlattenBinary(PBuffer* buffer) const
{
    if (buffer == nullptr)
        return 0;
    PBuffer& b = *buffer;
    const int before = b.Cursor();
    b.AddAtom_("cprg", nullptr, 0);
    // AddAtom_ writes nothing when it cannot grow the buffer.
    if (b.Cursor() == before)
        return 0;
    const int start = b.Cursor() - 8;
    b += kAtomVersion;
    b.AddString(name.String());
    b += static_cast<int32_t>(chords.CountItems());
    for (int i = 0; i < chords.CountItems(); i++)
        chords.ItemAtFast(i)->FlattenBinary(&b);
    // Zero padding, so that equal progressions give equal bytes.
    while ((b.Cursor() & 3) != 0)
        b += static_cast<uint8_t>(0);
    if (b.Data() != nullptr && b.Cursor() <= b.Capacity() && start + 4 <= b.Capacity())
        WriteWordAt(b.Data() + start, static_cast<uint32_t>(b.Cursor() - start));
    return 0;
}

int ChordProgression::UnflattenBinary(PBuffer* buffer)
{
    if (buffer == nullptr || buffer->Data() == nullptr || buffer->Capacity() <= 0)
        return -1;
    PBuffer& b = *buffer;
    const int end = b.Capacity();
    const int start = RoundUp4(b.Cursor() < 0 ? 0 : b.Cursor());
    if (start >= end)
        return -1;
    b.SetCursor(start);
    // Length and tag must lie inside the data before either is looked at.
    if (end - start < 8)
        return -1;
    const uint32_t atomLength = ReadWordAt(b.Data() + start);
    const uint32_t tag = ReadWordAt(b.Data() + start + 4);
    b.SetCursor(start + 8);
    if (tag != static_cast<uint32_t>(kAtomTag))
        return -1;
    if (b.Cursor() >= end)
        return -1;
    // The reader never skips by the stored length, but an atom that claims
    // more bytes than the data holds, or less than its own header, is not
    // one we wrote.
    if (atomLength < kAtomHeaderSize || atomLength > static_cast<uint32_t>(end - start))
        return -1;
    uint32_t version = 0;
    b -= version;
    if (version != kAtomVersion)
        return -1;

    // Parse into locals; the progression changes only when the whole atom
    // was good.
    PString readName;
    b.GetString(readName);
    TObjectList<BasicChord*> readChords;
    if (b.Cursor() < end)
    {
        int32_t count = 0;
        b -= count;
        if (count > kMaxStoredChords)
            return -1;
        if (count > 0 && count > (end - b.Cursor()) / kMinStoredChordSize)
            return -1;
        for (int i = 0; i < count; i++)
        {
            auto* chord = new (std::nothrow) BasicChord();
            if (chord == nullptr)
                return -1;
            readChords.AddItem(chord);
            if (readChords.CountItems() != i + 1)
            {
                delete chord;
                return -1;
            }
            // A chord record that does not read leaves the cursor somewhere
            // inside it; nothing after it can be trusted.
            if (chord->UnflattenBinary(&b) != 0)
                return -1;
        }
    }
    // The chords must end inside the atom the header announced.
    if (static_cast<int64_t>(b.Cursor()) > static_cast<int64_t>(start) + atomLength)
        return -1;
    name = readName;
    chords = std::move(readChords);
    b.SetCursor(RoundUp4(b.Cursor()));
    return 0;
}
