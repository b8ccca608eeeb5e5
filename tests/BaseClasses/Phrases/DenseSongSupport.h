#pragma once
// A song of dense phrases written out of start order: one line of four
// one-bar chords (C F G C), one track of three phrases. The first holds the
// fixture's 586 notes in 64 ticks, scrambled out of start order, repeated along two
// bars by a repeat-or-cut resize; the second the same notes repeated along
// one bar; the third a few plain notes. Such phrases take the fragment walk
// that puts each fragment's notes back, and their MIDI render adds events
// out of time order. Edit applies one of eight edits; the caller renders
// after each. The fixture is the packed note list record.
#include "PBuffer.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "TAMIDIEventList.h"
#include "Track.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace dense_song
{

constexpr int kDenseNotes = 586;
constexpr int kEdits = 8;
constexpr const char* kFixture = "BaseClasses/Phrases/data/dense_notes.nlst";

inline SongFragment* AddNode(SongFragment* parent, int length)
{
    auto* node = new SongFragment();
    node->length = length;
    parent->AddChild(node);
    return node;
}

// 586 notes in 64 ticks, scrambled out of start order: chord notes of three voices
// and scale notes between them.
inline void FillDense(PhraseNoteList& notes)
{
    notes.phraseLength = 64;
    for (int i = kDenseNotes - 1; i >= 0; --i)
    {
        PhraseNoteEvent note;
        const int start = (i * 61) % 64;
        if (i % 4 == 3)
            note.InitAsScaleNote(start, 8 + i % 24, i % 7, 0, 0);
        else
            note.InitAsChordNote(start, 4 + i % 40, i % 3, 0, 0, i % 2);
        note.velocityLevel = static_cast<signed char>(60 + i % 60);
        notes.AddEvent(note);
    }
}

// The fixture: FillDense's notes as a packed note list record.
inline int WriteFixture(const std::string& path)
{
    PhraseNoteList notes;
    FillDense(notes);
    PBuffer record;
    notes.FlattenBinary(record);
    PBuffer packed;
    if (record.Zip(packed) != 0)
        return -1;
    return packed.Save(path.c_str());
}

inline int ReadFixture(const std::string& path, PhraseNoteList& notes)
{
    PBuffer file;
    if (file.Load(path.c_str()) != 0)
        return -1;
    PBuffer record;
    if (record.Unzip(file) != 0)
        return -1;
    return notes.UnflattenBinary(record);
}

inline void Build(Song& song, const PhraseNoteList& dense)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = Signature(4, 4);
    SongFragment* line = AddNode(AddNode(root, 0), 0);
    static const short kRoots[] = {0, 5, 7, 0};
    for (short r : kRoots)
        AddNode(line, 1024)->chord.SetTo("Major", r, static_cast<short>(r + 4),
                                          static_cast<short>(r + 7));
    song.MakeStructureDirty();
    song.Consolidate();

    auto* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.tracks.AddItem(track);
    const int spans[][2] = {{0, 2048}, {2048, 1024}};
    for (const auto& span : spans)
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->def.noteList = dense;
        phrase->SetLength(dense.phraseLength);
        phrase->ResizeDestructively(span[1], kResizeRepeatOrCut, false);
        track->AddPhrase(phrase, span[0]);
    }
    auto* plain = new PhraseInstance(nullptr);
    plain->SetLength(1024);
    plain->def.noteList.phraseLength = 1024;
    for (int i = 0; i < 8; ++i)
        plain->def.noteList.AddEvent(
            PhraseNoteEvent(i * 128, 96, static_cast<short>(60 + i), 100));
    track->AddPhrase(plain, 3072);
}

// Edit k of kEdits: a note moved, lengthened, re-pitched or given another
// velocity, in turn in each phrase; the track is then dirty.
inline void Edit(Song& song, int k)
{
    Track* track = song.TrackAt(0);
    PhraseInstance* phrase = track->PhraseAt(k % 3);
    PhraseNoteList& notes = phrase->def.noteList;
    PhraseNoteEvent& note = notes.EventAt((k * 977) % notes.CountEvents());
    switch (k % 4)
    {
    case 0:
        note.start = (note.start + 23) % notes.phraseLength;
        break;
    case 1:
        note.length += 100;
        break;
    case 2:
        note.noteValue = static_cast<signed char>((note.noteValue + 1) % 3);
        break;
    default:
        note.velocityLevel = 20;
        break;
    }
    track->InvalidatePhrases(0, Track::kWholeTrackEnd, true);
}

// One render of the song, as playback asks for it: the phrases, then every
// track's events over the whole song.
inline void Render(Song& song)
{
    song.RenderMIDI(0, song.TopFragment()->length, 0, true);
}

// FNV-1a over every rendered note and event of the song.
class Digest
{
public:
    template <class T> void Add(const T& value)
    {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes)
            m_hash = (m_hash ^ b) * 0x100000001B3ull;
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xCBF29CE484222325ull;
};

inline uint64_t NotesAndEvents(Song& song)
{
    Digest d;
    for (int t = 0; t < song.CountTracks(); ++t)
    {
        Track* track = song.TrackAt(t);
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            const PhraseNoteList& notes = track->PhraseAt(p)->renderedNotes;
            d.Add(notes.phraseLength);
            d.Add(notes.CountEvents());
            for (const PhraseNoteEvent& n : notes.events)
            {
                d.Add(n.start), d.Add(n.startOffset), d.Add(n.length), d.Add(n.expression);
                d.Add(n.flags), d.Add(n.renderedNote), d.Add(n.originalNote);
                d.Add(n.noteValue), d.Add(n.scaleSteps), d.Add(n.semitoneOffset);
                d.Add(n.octave), d.Add(n.velocityLevel), d.Add(n.noteClass);
                d.Add(n.noteClassIndex), d.Add(n.noteClassDegree), d.Add(n.degreeAccidental);
                d.Add(n.storedLevel), d.Add(n.articulation);
                d.Add(n.Curves() != nullptr), d.Add(n.VelocityCurve() != nullptr);
            }
        }
        const TAMIDIEventList* list = track->CurrentEventList();
        d.Add(list->CountEvents());
        for (int i = 0; i < list->CountEvents(); ++i)
        {
            const NoteOnOffEvent* e = list->EventAt(i);
            d.Add(e->status), d.Add(e->data1), d.Add(e->data2), d.Add(e->time);
            d.Add(e->length), d.Add(e->trackID), d.Add(e->extra);
        }
    }
    return d.Value();
}

} // namespace dense_song
