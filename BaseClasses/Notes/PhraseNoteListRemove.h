// Internal to the note-list transforms: one compaction pass instead of a
// removal per note, which would move the tail each time.
#pragma once

#include "PhraseNoteEvent.h"
#include "TArray.h"

#include <utility>
#include <vector>

namespace phrase_notes
{

// Drops the notes whose entry in drop is set, keeping the order of the rest.
inline void RemoveFlagged(TArray<PhraseNoteEvent>& events, const std::vector<char>& drop)
{
    const int count = events.CountItems();
    int kept = 0;
    for (int i = 0; i < count; i++)
    {
        if (drop[static_cast<size_t>(i)])
            continue;
        if (kept != i)
            events.ItemAt(kept) = std::move(events.ItemAt(i));
        kept++;
    }
    while (events.CountItems() > kept)
        events.RemoveLast();
}

} // namespace phrase_notes
