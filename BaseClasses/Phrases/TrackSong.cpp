// What the song asks of a track that no other part of it covers: whether
// the track's idea list holds an instance.
#include "Track.h"

bool Track::HasPhraseInIdea(PhraseInstance* instance) const
{
    return instance != nullptr && idea_phrases.IndexOf(instance) >= 0;
}

