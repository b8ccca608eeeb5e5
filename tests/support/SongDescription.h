#pragma once
// A song as text, to pin what an import builds: the root's settings, every
// fragment in pre-order and every track's phrases and notes. Neighbouring
// fragments that differ only in their place (each starting where the one
// before ends) share one line with a count.
#include "BasicChord.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <string>

namespace song_text
{

inline std::string Fragment(SongFragment* f)
{
    std::string out = "L" + std::to_string(f->level) + " len=" + std::to_string(f->length);
    if (f->chord.name.Length() > 0)
        out += " chord=" + std::to_string(f->chord.root) + " " + f->chord.name.String() + " [" +
               std::to_string(f->chord.position - f->position) + " " +
               std::to_string(f->chord.length) + "]";
    if (f->signature.numerator != 0)
        out += " sig=" + std::to_string(f->signature.numerator) + "/" +
               std::to_string(f->signature.denominator);
    if (f->tempo != 0.0f)
        out += " tempo=" + std::to_string(f->tempo);
    if (f->scale.name.Length() > 0)
        out += " scale=" + std::string(f->scale.name.String()) + "@" +
               std::to_string(f->scale.BaseNote());
    if (f->chordRules.Length() > 0)
        out += " rules=" + std::string(f->chordRules.String());
    return out + " children=" + std::to_string(f->CountChildren());
}

inline std::string Notes(const char* what, const PhraseNoteList& list)
{
    std::string out = std::string("    ") + what + " " + std::to_string(list.CountEvents()) +
                      " len=" + std::to_string(list.phraseLength) + "\n";
    for (int i = 0; i < list.CountEvents(); ++i)
    {
        const PhraseNoteEvent& n = list.EventAt(i);
        out += "      " + std::to_string(n.start) + "+" + std::to_string(n.length) +
               " off=" + std::to_string(n.startOffset) + " note=" +
               std::to_string(n.renderedNote) + " v=" + std::to_string(n.noteValue) + " s=" +
               std::to_string(n.scaleSteps) + "/" + std::to_string(n.semitoneOffset) + "/" +
               std::to_string(n.octave) + " lvl=" + std::to_string(n.velocityLevel) +
               " flags=" + std::to_string(n.flags) + "\n";
    }
    return out;
}

// A fragment and its subtree, indented by depth, its own name left out;
// children that start elsewhere than where the one before ends are marked
// with their place, and equal neighbours in a row are counted with the
// first and last of their names.
inline std::string Subtree(SongFragment* f, int depth)
{
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    std::string out = indent + Fragment(f) + "\n";
    std::string last;
    std::string firstName;
    std::string lastName;
    int same = 0;
    const auto flush = [&]
    {
        if (same == 1)
            out += indent + "  (" + firstName + ")\n";
        else if (same > 1)
            out += indent + "  x" + std::to_string(same) + " (" + firstName + " .. " + lastName +
                   ")\n";
        same = 0;
    };
    int64_t expected = f->position;
    for (int i = 0; i < f->CountChildren(); ++i)
    {
        SongFragment* child = f->ChildAt(i);
        std::string text = Subtree(child, depth + 1);
        if (child->position != expected)
            text = indent + "  @" + std::to_string(child->position) + "\n" + text;
        expected = child->EndTick();
        if (same > 0 && text == last)
        {
            ++same;
            lastName = child->name.String();
            continue;
        }
        flush();
        out += text;
        last = text;
        firstName = lastName = child->name.String();
        same = 1;
    }
    flush();
    return out;
}

inline std::string Describe(Song* song)
{
    std::string out = song->TopFragment()->name.String();
    out += "\n" + Subtree(song->TopFragment(), 0);
    for (int t = 0; t < song->CountTracks(); ++t)
    {
        Track* track = song->TrackAt(t);
        out += "track " + std::string(track->Name()) + " ch=" +
               std::to_string(track->MIDIChannel()) + " type=" +
               std::to_string(static_cast<int>(track->GetTrackType())) + "\n";
        // Phrases in a row that differ only in name and place (each where
        // the one before ends) share one entry.
        std::string last;
        std::string firstName;
        std::string lastName;
        int same = 0;
        int64_t expected = -1;
        const auto flush = [&]
        {
            if (same > 1)
                out += "  x" + std::to_string(same) + " (" + firstName + " .. " + lastName + ")\n";
            else if (same == 1)
                out += "  (" + firstName + ")\n";
            same = 0;
        };
        for (int p = 0; p < track->CountPhrases(); ++p)
        {
            PhraseInstance* phrase = track->PhraseAt(p);
            std::string text = "  phrase len=" + std::to_string(phrase->Length()) +
                               " def=" + std::to_string(phrase->def.length) + "\n";
            text += Notes("def", phrase->def.noteList);
            text += Notes("rendered", phrase->renderedNotes);
            const bool follows = phrase->Position() == expected;
            expected = static_cast<int64_t>(phrase->Position()) + phrase->Length();
            if (same > 0 && follows && text == last)
            {
                ++same;
                lastName = phrase->def.name.String();
                continue;
            }
            flush();
            out += "  @" + std::to_string(phrase->Position()) + "\n" + text;
            last = text;
            firstName = lastName = phrase->def.name.String();
            same = 1;
        }
        flush();
    }
    return out;
}

} // namespace song_text
