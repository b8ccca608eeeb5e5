#pragma once
// The names SongFragment::GetUniqueName gives the children of lines, kept up
// to date over a run of edits: a bulk write of chord fragments (an import
// writes thousands into one line) would otherwise read the line's every
// name once per fragment. Valid only while the lines it has seen gain and
// lose children through it alone, and their children keep their names.
#include "PString.h"

#include <cstdint>
#include <map>
#include <set>
#include <unordered_map>

class SongFragment;

class ChildNames
{
public:
    // What parent->GetUniqueName() returns now; from then on the name
    // counts as a child's. Parents other than lines, and lines while they
    // are short, are asked directly.
    PString Take(SongFragment* parent);
    // The child leaves parent: call before it goes.
    void Release(SongFragment* parent, SongFragment* child);

private:
    struct Line
    {
        // Children named by one capital letter, per letter.
        int letters[26] = {};
        // Children named "A" and a number, per number.
        std::map<int64_t, int> numbers;
        // Every number below next is a child's, except those in freed.
        int64_t next = 1;
        std::set<int64_t> freed;
    };
    Line& Seen(SongFragment* line);
    std::unordered_map<const SongFragment*, Line> m_lines;
};
