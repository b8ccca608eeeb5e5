#pragma once
// A song to render tracks in: C major at 120 bpm in 4/4, one part of two
// lines, each line two chord fragments of one bar (C, F | G, C), so the
// song is 4096 ticks long. Tracks are added with AddTrack; phrases with
// plain notes with AddPlainPhrase.
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <initializer_list>

namespace track_render_test
{

class RenderSong
{
public:
    explicit RenderSong(int barsPerLine = 2, int lines = 2)
    {
        SongFragment* root = song.TopFragment();
        root->scale.SetToCMajor();
        root->tempo = 120.0f;
        root->signature = Signature(4, 4);
        part = Add(root, 0);
        static const short kRoots[] = {0, 5, 7, 0};
        for (int l = 0; l < lines; ++l)
        {
            SongFragment* line = Add(part, 0);
            this->lines[l < 4 ? l : 3] = line;
            for (int b = 0; b < barsPerLine; ++b)
            {
                SongFragment* chord = Add(line, 1024);
                const short r = kRoots[(l * barsPerLine + b) % 4];
                chord->chord.SetTo("Major", r, static_cast<short>(r + 4),
                                   static_cast<short>(r + 7));
            }
        }
        song.MakeStructureDirty();
        song.Consolidate();
    }

    static SongFragment* Add(SongFragment* parent, int length)
    {
        auto* child = new SongFragment();
        child->length = length;
        parent->AddChild(child);
        return child;
    }

    Track* AddTrack(TrackType type = kTrackInstrument)
    {
        auto* track = new Track(type, song.CountTracks() + 1, nullptr, &song, false);
        song.tracks.AddItem(track);
        return track;
    }

    // A plain phrase of absolute notes (start, length, pitch), each at full
    // expression; the track owns it.
    static PhraseInstance* AddPlainPhrase(Track* track, int position, int length,
                                          std::initializer_list<int> notes = {})
    {
        auto* phrase = new PhraseInstance(nullptr);
        phrase->SetLength(length);
        phrase->def.noteList.phraseLength = length;
        const int* n = notes.begin();
        for (size_t i = 0; i + 2 < notes.size(); i += 3)
            phrase->def.noteList.AddEvent(
                PhraseNoteEvent(n[i], n[i + 1], static_cast<short>(n[i + 2]), 100));
        if (!track->AddPhrase(phrase, position))
        {
            delete phrase;
            return nullptr;
        }
        return phrase;
    }

    // Renders everything and leaves the track clean.
    static void Settle(Track* track)
    {
        track->InvalidatePhrases(0, Track::kWholeTrackEnd, false);
        track->RenderPhrasesV5();
    }

    Song song;
    SongFragment* part = nullptr;
    SongFragment* lines[4] = {};
};

} // namespace track_render_test
