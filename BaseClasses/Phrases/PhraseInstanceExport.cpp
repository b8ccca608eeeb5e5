// A single phrase written as a Standard MIDI File, and the move of a drum
// phrase's sounds to the most alike entries of another drum map when its
// track changes maps.
#include "PhraseInstance.h"

#include "DrumMap.h"
#include "ExpressionControllers.h"
#include "MIDI.h"
#include "TAMIDIEventList.h"
#include "Track.h"
#include "midifile.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{
constexpr int kExportChannel = 1;
constexpr int kMIDINotes = 128;
// A generator's note sounds at 60 plus its transposition; a drum note from
// 188 on would need a transposition above 127.
constexpr int kTransposableDrumNoteLimit = 188;
constexpr int kDrumBaseNote = 60;
// A sound converts only to an entry that shares more than a qualifier with
// it.
constexpr int kLeastConvertingScore = 4;

// Our ticks (256 per quarter) in file ticks (96 per quarter).
int64_t FileTicks(int64_t ticks)
{
    return (ticks * 3) >> 3;
}

void WriteEvent(int64_t delta, int status, uint8_t data1, uint8_t data2)
{
    char data[2] = {static_cast<char>(data1 & 0x7F), static_cast<char>(data2 & 0x7F)};
    // Program change and channel pressure carry one data byte.
    const int size = (status == 0xC0 || status == 0xD0) ? 1 : 2;
    mf_write_midi_event(static_cast<long>(delta), status, kExportChannel, data, size);
}

// ---- Drum sound names ----

bool InTable(const std::string& word, const char* const* table, size_t count)
{
    for (size_t i = 0; i < count; i++)
    {
        if (word == table[i])
            return true;
    }
    return false;
}

const char* const kGenericWords[] = {"drum"};
const char* const kQualifierWords[] = {"open", "close", "closed", "mute",  "low",  "mid",
                                       "high", "short", "long",   "pedal", "room", "floor",
                                       "elec", "808",   "1",      "2",     "3",    "4"};

// Lower-cased words of a name with the drum-kit abbreviations spelled out.
// A rule may append a word; it is spelled out when its turn comes.
std::vector<std::string> NameWords(const char* name)
{
    std::vector<std::string> words;
    std::string word;
    for (const char* p = name;; p++)
    {
        if (*p == ' ' || *p == '\0')
        {
            if (!word.empty())
                words.push_back(word);
            word.clear();
            if (*p == '\0')
                break;
            continue;
        }
        word += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    }
    struct Rule
    {
        const char* from;
        const char* to;
        const char* appended;
    };
    static const Rule kRules[] = {
        {"hi", "high", nullptr},   {"lo", "low", nullptr},    {"sd", "snare", nullptr},
        {"hh", "hi-hat", nullptr}, {"bd", "bass", nullptr},   {"electric", "elec", nullptr},
        {"bd1", "bass", "1"},      {"bd2", "bass", "2"},      {"lo-mid", "low", "mid"},
        {"low-mid", "low", "mid"}, {"hi-mid", "high", "mid"}, {"chh", "closed", "hi-hat"},
        {"ohh", "open", "hi-hat"},
    };
    // Indexes, not iterators: appending may move the words.
    for (size_t i = 0; i < words.size(); i++)
    {
        for (const Rule& rule : kRules)
        {
            if (words[i] != rule.from)
                continue;
            words[i] = rule.to;
            if (rule.appended != nullptr)
                words.push_back(rule.appended);
        }
    }
    return words;
}

int WordScore(const std::vector<std::string>& words, const std::vector<std::string>& other)
{
    int score = 0;
    for (const std::string& word : words)
    {
        const bool shared = std::find(other.begin(), other.end(), word) != other.end();
        if (InTable(word, kQualifierWords, std::size(kQualifierWords)))
            score += shared ? 3 : -2;
        else if (InTable(word, kGenericWords, std::size(kGenericWords)))
            score += shared ? 1 : -1;
        else
            score += shared ? 10 : -5;
    }
    return score;
}

// One drum sound of the old map, as recorded in the drum-assignment text.
struct conv
{
    std::string name;
    int16_t oldNote = 0;
    int16_t newNote = 0;
    bool matched = false;
};

std::vector<conv> ParseAssignments(const char* text)
{
    std::vector<conv> records;
    const char* part = text;
    while (*part != '\0')
    {
        const char* end = std::strchr(part, ';');
        if (end == nullptr)
            end = part + std::strlen(part);
        const char* equals = static_cast<const char*>(std::memchr(part, '=', end - part));
        const bool oneEquals =
            equals != nullptr && std::memchr(equals + 1, '=', end - equals - 1) == nullptr;
        if (oneEquals)
        {
            conv record;
            record.name.assign(part, equals);
            record.oldNote = static_cast<int16_t>(std::atoi(std::string(equals + 1, end).c_str()));
            records.push_back(record);
        }
        part = *end == ';' ? end + 1 : end;
    }
    return records;
}

const conv* FindRecord(const std::vector<conv>& records, int oldNote)
{
    for (const conv& record : records)
    {
        if (record.oldNote == oldNote)
            return &record;
    }
    return nullptr;
}
} // namespace

int PhraseInstance::ExportMIDI(const char* path, BasicChord* chord, Scale* scale, float tempo)
{
    Generate(nullptr);
    RenderV2(0, Length(), chord, scale, false, false, false);
    apply_expression_for_phrase(this, false);
    // The file's tempo is whole beats per minute, at least one.
    int bpm = 1;
    if (std::isfinite(tempo) && tempo >= 1.0f)
        bpm = tempo >= static_cast<float>(INT_MAX) ? INT_MAX : static_cast<int>(tempo);
    const int result = savemidi(path, 1, 1, bpm, WriteMIDITrack, this, nullptr, def.name.String(),
                                "MIDI saved in Tonarc", 4, 4, 0, nullptr);
    return result == 0 ? 0 : -1;
}

int PhraseInstance::WriteMIDITrack(int index, void* phrase)
{
    if (phrase == nullptr)
        return 0;
    return static_cast<PhraseInstance*>(phrase)->WriteMIDITrack_NoStatic(index);
}

int PhraseInstance::WriteMIDITrack_NoStatic(int /*index*/)
{
    TAMIDIEventList events;
    RenderMIDI(0, 0x7fffffff, &events);
    WriteMIDIEvents(&events, def.name.String(), Length());
    return 0;
}

void PhraseInstance::WriteMIDIEvents(TAMIDIEventList* events, const char* name, int length)
{
    if (name == nullptr)
        name = "";
    mf_write_meta_event(0, 0x03, name, static_cast<int>(std::strlen(name)));
    if (events == nullptr)
        return;

    // Which notes sound in the file and since which file tick: a second
    // note-on of a sounding note first ends it, so every note-on in the file
    // has its own note-off.
    bool sounding[kMIDINotes] = {};
    int64_t since[kMIDINotes] = {};
    int64_t lastTime = 0;
    for (int i = 0; i < events->CountEvents(); i++)
    {
        const NoteOnOffEvent& event = *events->EventAt(i);
        int status = event.status;
        if (status == 0)
            status = 0x90;
        else if (status == 1)
            status = 0x80;
        status &= 0xF0;
        // Only channel events belong in a track; anything else would make
        // the file unreadable.
        if (status < 0x80 || status > 0xE0)
            continue;
        const int64_t time = FileTicks(event.time);
        const int64_t delta = std::max<int64_t>(time - lastTime, 0);
        const int note = event.data1 & 0x7F;
        if (status == 0x80)
        {
            if (!sounding[note])
                continue;
            sounding[note] = false;
        }
        else if (status == 0x90)
        {
            if (sounding[note])
            {
                if (since[note] == time)
                    continue;
                WriteEvent(delta, 0x80, event.data1, event.data2);
                WriteEvent(0, 0x90, event.data1, event.data2);
                since[note] = time;
                lastTime = std::max(lastTime, time);
                continue;
            }
            sounding[note] = true;
            since[note] = time;
        }
        WriteEvent(delta, status, event.data1, event.data2);
        lastTime = std::max(lastTime, time);
    }

    // Notes still sounding end at the phrase's last tick.
    const int64_t phraseEnd = (static_cast<int64_t>(length) * 3 - 3) >> 3;
    bool first = true;
    for (int note = 0; note < kMIDINotes; note++)
    {
        if (!sounding[note])
            continue;
        WriteEvent(first ? std::max<int64_t>(phraseEnd - lastTime, 0) : 0, 0x80,
                   static_cast<uint8_t>(note), 0);
        first = false;
    }
}

int PhraseInstance::DrumNameScore(const char* oldName, const char* entryName)
{
    const std::vector<std::string> oldWords = NameWords(oldName != nullptr ? oldName : "");
    const std::vector<std::string> entryWords = NameWords(entryName != nullptr ? entryName : "");
    return WordScore(entryWords, oldWords) + WordScore(oldWords, entryWords);
}

void PhraseInstance::InitializeDrumAssignments(drummap* oldMap)
{
    text = "";
    if (oldMap == nullptr)
        return;
    bool used[kMIDINotes] = {};
    for (const PhraseNoteEvent& note : renderedNotes.events)
    {
        if (note.renderedNote >= 0 && note.renderedNote < kMIDINotes)
            used[note.renderedNote] = true;
    }
    std::string assignments;
    char item[drummap::kNameSize + 16];
    for (int note = 0; note < kMIDINotes; note++)
    {
        if (!used[note])
            continue;
        const int index = oldMap->NoteToShownIndex(static_cast<unsigned char>(note));
        if (index < 0 || index >= oldMap->entries.CountItems())
            continue;
        const drumpreset* entry = oldMap->entries.ItemAt(index);
        if (entry == nullptr)
            continue;
        std::snprintf(item, sizeof(item), "%.*s=%d;", drummap::kNameSize - 1, entry->name,
                      entry->note);
        assignments += item;
    }
    text = assignments.c_str();
}

void PhraseInstance::ConvertForNewDrumMap(drummap* newMap)
{
    if (text.Length() == 0)
        return;
    std::vector<conv> records = ParseAssignments(text.String());
    text = "";

    const int entryCount = newMap != nullptr ? newMap->entries.CountItems() : 0;
    for (conv& record : records)
    {
        const drumpreset* winner = nullptr;
        int best = 0;
        for (int i = 0; i < entryCount; i++)
        {
            const drumpreset* entry = newMap->entries.ItemAt(i);
            if (entry == nullptr)
                continue;
            char entryName[drummap::kNameSize];
            std::snprintf(entryName, sizeof(entryName), "%.*s", drummap::kNameSize - 1,
                          entry->name);
            const int score = DrumNameScore(record.name.c_str(), entryName);
            if (score > best)
            {
                best = score;
                winner = entry;
            }
        }
        if (winner != nullptr && best >= kLeastConvertingScore)
        {
            record.newNote = winner->note;
            record.matched = true;
        }
    }

    // A sound without a match keeps its notes: silencing it (note 0) or
    // throwing a generator five octaves down would lose the user's part.
    if ((def.flags & kPDefGenerated) == 0)
    {
        for (PhraseNoteEvent& note : def.noteList.events)
        {
            if ((note.flags & kNoteAbsolute) == 0 || note.noteValue < 0)
                continue;
            const conv* record = FindRecord(records, note.noteValue);
            if (record != nullptr && record->matched && record->newNote >= 0 &&
                record->newNote < kMIDINotes)
                note.noteValue = static_cast<signed char>(record->newNote);
        }
        return;
    }

    if (renderedNotes.IsEmpty())
        return;
    // A generator plays its drum sound through its transposition, so the
    // rendered pitch of its first note is the sound it plays now.
    const int played = renderedNotes.EventAt(0).renderedNote;
    if (played < 0)
        return;
    const conv* record = FindRecord(records, played);
    if (record == nullptr || !record->matched || record->newNote >= kTransposableDrumNoteLimit)
        return;
    transposition = record->newNote - kDrumBaseNote;
    if (track != nullptr)
        track->InvalidatePhrase(this, true);
}
