#pragma once
// The notes a rhythm generator wrote as rows of start, length and level, for
// comparing against expected tables.
#include "PhraseNoteList.h"

#include <ostream>
#include <vector>

namespace cantivo_test
{

struct NoteRow
{
    int start;
    int length;
    int level;
    bool operator==(const NoteRow& o) const
    {
        return start == o.start && length == o.length && level == o.level;
    }
};

inline std::ostream& operator<<(std::ostream& out, const NoteRow& n)
{
    return out << "{" << n.start << ", " << n.length << ", " << n.level << "}";
}

inline std::vector<NoteRow> Rows(const PhraseNoteList& list)
{
    std::vector<NoteRow> out;
    for (const PhraseNoteEvent& n : list.events)
        out.push_back({n.start, n.length, n.velocityLevel});
    return out;
}

} // namespace cantivo_test
