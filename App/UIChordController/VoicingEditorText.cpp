/*
 * Converts between pressed keys and the text form of chord voicings, and edits that text for
 * renaming, saving and extending. A universal text is an optional name ending in '@', followed by
 * inversions for different note counts separated by '$'. Within an inversion, ';' separates chord
 * tones and ',' separates several octave shifts of one tone. The functions keep no state, but
 * ExtendForNoteCount rewrites the text it is given.
 */
#include "VoicingEditorText.h"

#include "BasicChord.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace voicing_text
{

// Labels are the odd numbers 1, 3, 5 and so on, and label h uses bases[(h - 1) / 2]. Tones up to 2
// * show + 5 keep their place even when empty; higher ones appear only if pressed, with a "+h:"
// prefix. With show 0, bases 60, 64, 67, 71 and keys 60, 76, 67, 83 labelled 1, 3, 5, 7, the
// result is "0;1;0;+7:1".
PString BuildInversion(const PressedKey* keys, int count, const int* bases, int toneCount,
                       int show)
{
    std::string out;
    toneCount = std::clamp(toneCount, 0, 7);
    for (int h = 1; h <= 2 * toneCount - 1; h += 2)
    {
        if (h >= 3 && h <= 2 * show + 5)
            out += ';';
        bool first = true;
        for (int i = 0; i < count; i++)
        {
            if (keys[i].label != h)
                continue;
            if (first)
            {
                if (show >= 0 && show <= 3 && h >= 2 * show + 7)
                    out += ";+" + std::to_string(h) + ":";
            }
            else
                out += ',';
            first = false;
            // Unlabelled keys count as the root; shifts round towards zero.
            const int t = std::clamp((int(keys[i].label) - 1) / 2, 0, 6);
            out += std::to_string((int(keys[i].note) - bases[t]) / 12);
        }
    }
    return PString(out.c_str());
}

PString FromFirstAt(const PString& text)
{
    const int at = text.LocateChar('@');
    if (at < 0)
        return PString();
    return PString(text.String() + at);
}

PString RenameCustom(const PString& text)
{
    if (text.LocateChar('@') >= 0)
        return PString("Custom") + FromFirstAt(text);
    return PString("Custom@") + text;
}

int NoteCount(const PString& inversion)
{
    PString copy = inversion;
    return BasicChord::GetNumberOfNotesInInversionTextWithoutExtraNotes(copy);
}

PString ExtendForNoteCount(PString& universal, int noteCount)
{
    PString present = BasicChord::GetInversionForNoteCount(universal, noteCount);
    if (present.Length() > 0 || noteCount < 1)
        return present;
    std::string added;
    // Starts from the nearest smaller inversion and gives each added tone shift 0. For four notes,
    // "0;0;0" becomes "0;0;0$0;0;0;0".
    for (int count = noteCount - 1; count >= 3 && added.empty(); count--)
    {
        const PString smaller = BasicChord::GetInversionForNoteCount(universal, count);
        if (smaller.Length() == 0)
            continue;
        added = smaller.String();
        for (int i = count; i < noteCount; i++)
            added += ";0";
    }
    if (added.empty())
    {
        // Nothing to extend: every tone in its own octave.
        added = "0";
        for (int i = 1; i < noteCount; i++)
            added += ";0";
    }
    PString out = universal;
    if (out.Length() > 0 && !out.EndsWith("$") && !out.EndsWith("@"))
        out += "$";
    out += added.c_str();
    universal = out;
    return BasicChord::GetInversionForNoteCount(universal, noteCount);
}

PString SavedText(const char* typedName, const PString& universal)
{
    std::string name = typedName != nullptr ? typedName : "";
    // An '@' in the typed name would end the name early, so "A@B" is saved as "A_B".
    std::replace(name.begin(), name.end(), '@', '_');
    const PString rest = FromFirstAt(universal);
    if (rest.Length() > 0)
        return PString(name.c_str()) + rest;
    return PString(name.c_str()) + "@" + universal;
}

PString ProposedSaveName(const PString& universal)
{
    const PString name = BasicChord::GetInversionName(universal);
    if (name.String()[0] == '*')
        return PString(name.String() + 1) + " Edited";
    return name;
}

int InitialShowValue(PString& universal)
{
    // The first inversion of the smallest count; the empty piece after a
    // trailing "$" is no inversion.
    const PString body = FromFirstAt(universal);
    std::string rest = body.Length() > 0 ? body.String() + 1 : universal.String();
    int n = -1;
    size_t start = 0;
    while (start <= rest.size())
    {
        size_t end = rest.find('$', start);
        if (end == std::string::npos)
            end = rest.size();
        if (end > start)
        {
            const int count = NoteCount(PString(rest.substr(start, end - start).c_str()));
            if (n < 0 || count < n)
                n = count;
        }
        start = end + 1;
    }
    if (n < 0)
        return 0;
    // Matches BuildInversion's show: a smallest count of 3 gives 0, 4 gives 1, and 7 or more gives
    // 4.
    return std::clamp(n >= 3 ? n - 3 : n, 0, 4);
}

} // namespace voicing_text
