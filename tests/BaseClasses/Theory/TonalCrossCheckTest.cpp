// Compares our chords and scales, read from the factory libraries, with an
// outside music theory library (the npm package `tonal`, pinned in
// tests/tools/tonal). A small Node script prints what tonal makes of each
// chord symbol and scale of the tables below; this test compares the pitch
// classes, roots, bass notes and note spellings with ours.
//
// The two differ on purpose in places: tonal spells every note by its
// interval (Bbb, E#, D#), ours by one twelve-name table chosen by the
// notation setting or the scale; some chord and scale names mean different
// notes. Each such difference is listed in kAccepted with its reason, and the
// test fails both for a difference that is not listed and for a listed one
// that no longer occurs, so the table stays true.
//
// The allowed-notes sort is checked the same way: tonal's chord and scale
// steps give the pitch of each entry on C7 in C major, and our sort must
// render those pitches and order the entries by them.
//
// Skips when node or the installed package is missing (`npm ci --prefix
// tests/tools/tonal` installs it; cantivo.sh does so when npm is there).
#include "AllowedNotes.h"
#include "BasicChord.h"
#include "ChordDB.h"
#include "Scale.h"
#include "ScaleDB.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "TestSupport.h"

namespace
{

// The version package.json pins; the accepted differences were reviewed
// against it.
constexpr const char* kTonalVersion = "6.5.1";

// ---- A small JSON reader for the script's output lines ----

struct Json
{
    // The kind starts as Null, which stands both for a JSON null and for a member that was not
    // found. The value fields that do not belong to the kind keep their defaults.
    enum Kind
    {
        Null,
        Bool,
        Number,
        String,
        Array,
        Object
    } kind = Null;
    bool boolean = false;
    double number = 0;
    std::string text;
    std::vector<Json> items;
    std::vector<std::pair<std::string, Json>> members;

    // Scans the members in the order they were read, so the first of two equal keys wins. An
    // absent key yields one shared Null value with empty text and no items, which lets callers
    // chain lookups such as theirs["notes"].items without testing each step.
    const Json& operator[](const std::string& key) const
    {
        static const Json missing;
        for (const auto& [name, value] : members)
            if (name == key)
                return value;
        return missing;
    }
};

// Recursive-descent reader over one string: Value looks at the next character and calls itself for
// nested items, with m_pos as the shared position. A failed read leaves the position and the
// output half-way, so a reader is used for one attempt. It keeps a reference to the text, which
// must outlive it.
class JsonReader
{
public:
    explicit JsonReader(const std::string& text) : m_text(text) {}

    // False on anything that is not one complete JSON value.
    bool Read(Json& out)
    {
        if (!Value(out))
            return false;
        // Trailing blanks are allowed, but other text after the value makes the read fail, so a
        // line such as {} x is refused.
        Space();
        return m_pos == m_text.size();
    }

private:
    void Space()
    {
        while (m_pos < m_text.size() && std::isspace(static_cast<unsigned char>(m_text[m_pos])))
            m_pos++;
    }
    // Skips blanks, then consumes the character only if it matches. On a mismatch the blanks stay
    // consumed, which does no harm because they carry no meaning between JSON tokens.
    bool Eat(char c)
    {
        Space();
        if (m_pos < m_text.size() && m_text[m_pos] == c)
        {
            m_pos++;
            return true;
        }
        return false;
    }
    // Does not skip blanks itself: Value has already done so and has checked that m_pos is inside
    // the text, which compare needs because it throws for a position past the end.
    bool Word(const char* word)
    {
        const size_t n = std::strlen(word);
        if (m_text.compare(m_pos, n, word) != 0)
            return false;
        m_pos += n;
        return true;
    }
    // Encodes one code unit of at most four hex digits, so three bytes are enough. For example
    // 0x266D, the flat sign, becomes E2 99 AD.
    static void PutUtf8(std::string& out, unsigned cp)
    {
        if (cp < 0x80)
            out += static_cast<char>(cp);
        else if (cp < 0x800)
        {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        else
        {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // Appends the unescaped text to out, so out has to be empty on entry. Blanks are skipped
    // before the opening quote only; after it each character counts. Running out of text before
    // the closing quote is a failure.
    bool Str(std::string& out)
    {
        if (!Eat('"'))
            return false;
        while (m_pos < m_text.size())
        {
            const char c = m_text[m_pos++];
            if (c == '"')
                return true;
            if (c != '\\')
            {
                out += c;
                continue;
            }
            if (m_pos >= m_text.size())
                return false;
            const char e = m_text[m_pos++];
            switch (e)
            {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'u':
            {
                // m_pos already stands behind the u, so four more characters must exist before the
                // loop may index them.
                if (m_pos + 4 > m_text.size())
                    return false;
                unsigned cp = 0;
                for (int i = 0; i < 4; i++)
                {
                    const char h = m_text[m_pos++];
                    // Each digit moves the earlier ones up four bits: 0041 gives 0, 0, 4 and then
                    // 0x41, the letter A.
                    cp <<= 4;
                    if (h >= '0' && h <= '9')
                        cp |= static_cast<unsigned>(h - '0');
                    else if (h >= 'a' && h <= 'f')
                        cp |= static_cast<unsigned>(h - 'a' + 10);
                    else if (h >= 'A' && h <= 'F')
                        cp |= static_cast<unsigned>(h - 'A' + 10);
                    else
                        return false;
                }
                PutUtf8(out, cp);
                break;
            }
            default:
                out += e; // \" \\ \/
            }
        }
        return false;
    }
    // Expects a freshly made Json, because it appends to text, members and items instead of
    // replacing them. The first character that is not blank selects the form; what is neither a
    // string, an object, an array nor a literal word is tried as a number.
    bool Value(Json& out)
    {
        Space();
        if (m_pos >= m_text.size())
            return false;
        const char c = m_text[m_pos];
        if (c == '"')
        {
            out.kind = Json::String;
            return Str(out.text);
        }
        if (c == '{')
        {
            m_pos++;
            out.kind = Json::Object;
            // The empty object is handled apart because the loop below demands a key on each pass.
            // That also refuses a trailing comma, as the key after it is missing.
            if (Eat('}'))
                return true;
            do
            {
                std::string key;
                Json value;
                if (!Str(key) || !Eat(':') || !Value(value))
                    return false;
                out.members.emplace_back(std::move(key), std::move(value));
            } while (Eat(','));
            return Eat('}');
        }
        if (c == '[')
        {
            m_pos++;
            out.kind = Json::Array;
            // As with objects, an empty array has to be taken before the loop, which expects a
            // value on each pass.
            if (Eat(']'))
                return true;
            do
            {
                Json value;
                if (!Value(value))
                    return false;
                out.items.push_back(std::move(value));
            } while (Eat(','));
            return Eat(']');
        }
        if (Word("true"))
        {
            out.kind = Json::Bool;
            out.boolean = true;
            return true;
        }
        if (Word("false"))
        {
            // The flag needs no assignment, since a new Json starts out false.
            out.kind = Json::Bool;
            return true;
        }
        // Kind is Null by default, so consuming the word is enough.
        if (Word("null"))
            return true;
        const char* start = m_text.c_str() + m_pos;
        char* end = nullptr;
        out.number = std::strtod(start, &end);
        // strtod leaves end at start when it finds no number there, so unknown text ends up as a
        // failure here instead of a zero.
        if (end == start)
            return false;
        out.kind = Json::Number;
        m_pos += static_cast<size_t>(end - start);
        return true;
    }

    // A reference, not a copy: in Ask the line being parsed lives longer than the temporary
    // reader.
    const std::string& m_text;
    size_t m_pos = 0;
};

// ---- Running the script ----

std::string FindOnPath(const char* name)
{
    // Without a PATH variable the two usual system folders are searched. Folders are tried in
    // order, so the first executable match wins, as in a shell, and an empty result means that
    // nothing was found.
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');)
    {
        // An empty PATH entry traditionally means the current folder.
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return "";
}

// Some Linux distributions have installed the program as nodejs, so that name is tried second.
// Empty when neither is found, which SetUp turns into a skip.
std::string FindNode()
{
    std::string node = FindOnPath("node");
    return node.empty() ? FindOnPath("nodejs") : node;
}

std::string TonalFolder()
{
    return cantivo_test::DataPath("tools/tonal");
}

using cantivo_test::RunProgram;

// ---- The tables ----

// Our chord symbol, tonal's symbol for the same chord, and how we spell its
// notes for the comparison: 1 with sharps, 2 with flats (the chord_notation
// values), as the chord's usual key has them.
struct ChordRow
{
    const char* ours;
    // Also the key under which kAccepted lists a difference, so renaming it here means renaming it
    // there.
    const char* theirs;
    int notation;
};

// The order matters only in that answer i belongs to row i. A chord may be added freely, but if
// its notes or names differ from tonal's it also needs a row in kAccepted.
const ChordRow kChords[] = {
    {"C", "C", 1},           {"Cm", "Cm", 2},         {"Cdim", "Cdim", 2},
    {"Caug", "Caug", 1},     {"Csus2", "Csus2", 1},   {"Csus4", "Csus4", 1},
    {"C5", "C5", 1},         {"C6", "C6", 1},         {"Cm6", "Cm6", 2},
    {"C6/9", "C6/9", 1},     {"Cmaj7", "Cmaj7", 1},   {"C7", "C7", 2},
    {"Cm7", "Cm7", 2},       {"CmMaj7", "CmMaj7", 2}, {"Cdim7", "Cdim7", 2},
    {"Cm7b5", "Cm7b5", 2},   {"C7sus4", "C7sus4", 2}, {"Cadd9", "Cadd9", 1},
    {"C9", "C9", 2},         {"Cmaj9", "Cmaj9", 1},   {"Cm9", "Cm9", 2},
    {"C11", "C11", 2},       {"Cm11", "Cm11", 2},     {"C13", "C13", 2},
    {"Cmaj13", "Cmaj13", 1}, {"C7b9", "C7b9", 2},     {"C7#9", "C7#9", 2},
    {"C7b5", "C7b5", 2},     {"C7#5", "C7#5", 2},     {"C7#11", "C7#11", 1},
    {"Bbm", "Bbm", 2},       {"Ebmaj7", "Ebmaj7", 2}, {"Ab7", "Ab7", 2},
    {"Db", "Db", 2},         {"F#m7b5", "F#m7b5", 1}, {"E7", "E7", 1},
    {"G#dim", "G#dim", 1},   {"Bsus4", "Bsus4", 1},   {"Am7/G", "Am7/G", 1},
    {"C/E", "C/E", 1},       {"D/F#", "D/F#", 1},     {"G/B", "G/B", 1},
    {"F/C", "F/C", 2},       {"Dm7/C", "Dm7/C", 1},
};

// Our scale name and root, and tonal's name for the same notes; rows marked
// "name" are where the two libraries name one scale differently.
struct ScaleRow
{
    const char* ours;
    // The pitch class given to SetBaseNote, C = 0. It has to agree with the tonic written at the
    // start of tonal's name, as in 3 with Eb major.
    int root;
    const char* theirs;
};

const ScaleRow kScales[] = {
    {"Major", 0, "C major"},
    {"Major", 7, "G major"},
    {"Major", 3, "Eb major"},
    {"Major", 6, "F# major"},
    {"Minor", 9, "A minor"},
    {"Minor", 10, "Bb minor"},
    {"Minor", 1, "C# minor"},
    {"Ionian", 0, "C ionian"},
    {"Dorian", 2, "D dorian"},
    {"Phrygian", 4, "E phrygian"},
    {"Lydian", 5, "F lydian"},
    {"Mixolydian", 7, "G mixolydian"},
    {"Aeolian", 9, "A aeolian"},
    {"Locrian", 11, "B locrian"},
    {"Harmonic Minor", 0, "C harmonic minor"},
    {"Harmonic Minor", 9, "A harmonic minor"},
    {"Melodic Minor", 0, "C melodic minor"},
    {"Harmonic Major", 0, "C harmonic major"},
    {"Melodic Major", 0, "C mixolydian b6"}, // name
    {"Dorian b2", 0, "C dorian b2"},
    {"Lydian Augmented", 0, "C lydian augmented"},
    {"Lydian Dominant", 0, "C lydian dominant"},
    {"Locrian #2", 0, "C locrian #2"},
    {"Altered", 0, "C altered"},
    {"Locrian #6", 0, "C locrian 6"},      // name
    {"Ionian #5", 0, "C major augmented"}, // name
    {"Dorian #4", 0, "C dorian #4"},
    {"Phrygian Dominant", 4, "E phrygian dominant"},
    {"Lydian #2", 0, "C lydian #9"}, // name
    {"Major Pentatonic", 0, "C major pentatonic"},
    {"Minor Pentatonic", 9, "A minor pentatonic"},
    {"Egyptian", 0, "C egyptian"},
    {"Blues", 0, "C blues"},
    {"Major Blues", 0, "C major blues"},
    {"Bebop Major", 0, "C bebop major"},
    {"Bebop Dominant", 7, "G bebop"},     // name
    {"Bebop Dorian", 2, "D bebop minor"}, // name
    {"Whole Tone", 0, "C whole tone"},
    {"Whole-Half Diminished", 0, "C diminished"}, // name
    {"Half-Whole Diminished", 0, "C half-whole diminished"},
    {"Augmented", 0, "C augmented"},
    {"Double Harmonic", 0, "C double harmonic major"}, // name
    {"Hungarian Minor", 0, "C hungarian minor"},
    {"Hungarian Major", 0, "C hungarian major"},
    {"Romanian Minor", 0, "C romanian minor"},
    {"Neapolitan Minor", 0, "C balinese"}, // tonal has no neapolitan minor
    {"Neapolitan Major", 0, "C neapolitan major"},
    {"Persian", 0, "C persian"},
    {"Enigmatic", 0, "C enigmatic"},
    {"Prometheus", 0, "C prometheus"},
    {"Hirajoshi", 0, "C hirajoshi"},
    {"In Sen", 0, "C in-sen"},
    {"Iwato", 0, "C iwato"},
    {"Kumoi", 0, "C kumoi"},
    {"Pelog", 0, "C pelog"},
    {"Chinese", 0, "C chinese"},
    {"Chromatic", 0, "C chromatic"},
};

// A known difference: for the request (tonal's symbol or scale name) and the
// aspect compared, what only tonal has and what only we have, as
// space-separated pitch classes ("pcs", C = 0) or note names ("names").
struct Accepted
{
    // Used by ExpectAllUsed to pick the rows a test is responsible for; the lookup itself goes by
    // request and aspect.
    const char* kind; // "chord" or "scale"
    const char* request;
    const char* aspect;
    // Compared as text with the output of Join, so the items must stand in string order with
    // single spaces between them. A# therefore comes before G#, and pitch class 10 would come
    // before 2.
    const char* theirsOnly;
    const char* oursOnly;
    const char* reason;
};

// Why they differ.
constexpr const char* kEleventh =
    "names of extended chords: tonal's eleventh leaves out the third (C G Bb D F); our 11th "
    "stacks every third (0 4 7 10 14 17)";
constexpr const char* kThirteenth =
    "names of extended chords: our 13th chords stack every third up to the 13th, the 11th "
    "included; tonal's thirteenths leave the 11th out";
constexpr const char* kIntervalSpelling =
    "tonal spells each note by its interval (Bbb, E#); ours names pitch classes from twelve "
    "names without double sharps, double flats or E#, B#, Cb, Fb";
constexpr const char* kOneTableForAChord =
    "ours spells a whole chord from one table, sharps or flats as the notation setting says; "
    "tonal spells the altered tone by its interval (#9 as D#, #5 as G#) beside a flat seventh";
constexpr const char* kMajorKeyOfC =
    "harmonic and melodic major take the key of their major scale, which on C has no flats, so "
    "ours spells the lowered sixth and seventh with sharps; tonal spells them as flats";
constexpr const char* kSharpsWithoutAKey =
    "our scales without a key of their own (all but major, minor, their harmonic and melodic "
    "forms and the church modes) name their notes from the sharp table; tonal spells each "
    "degree by its interval, mostly as flats";

// For C11 our offsets 0 4 7 10 14 17 fold to the classes 0 4 7 10 2 5. Tonal's C G Bb D F are 0 7
// 10 2 5, which leaves 4 on our side alone. Differences remembers rows by their address in this
// array.
const Accepted kAccepted[] = {
    {"chord", "C11", "pcs", "", "4", kEleventh},
    {"chord", "C13", "pcs", "", "5", kThirteenth},
    {"chord", "Cmaj13", "pcs", "", "5", kThirteenth},
    {"chord", "Cdim7", "names", "Bbb", "A", kIntervalSpelling},
    {"chord", "C7#9", "names", "D#", "Eb", kOneTableForAChord},
    {"chord", "C7#5", "names", "G#", "Ab", kOneTableForAChord},
    {"chord", "C7#11", "names", "Bb", "A#", kOneTableForAChord},
    {"scale", "F# major", "names", "E#", "F", kIntervalSpelling},
    {"scale", "C harmonic major", "names", "Ab", "G#", kMajorKeyOfC},
    {"scale", "C mixolydian b6", "names", "Ab Bb", "A# G#", kMajorKeyOfC},
    {"scale", "C dorian b2", "names", "Bb Db Eb", "A# C# D#", kSharpsWithoutAKey},
    {"scale", "C lydian dominant", "names", "Bb", "A#", kSharpsWithoutAKey},
    {"scale", "C locrian #2", "names", "Ab Bb Eb Gb", "A# D# F# G#", kSharpsWithoutAKey},
    {"scale", "C altered", "names", "Ab Bb Db", "A# C# G#", kSharpsWithoutAKey},
    {"scale", "C locrian 6", "names", "Bb Db Eb Gb", "A# C# D# F#", kSharpsWithoutAKey},
    {"scale", "C dorian #4", "names", "Bb Eb", "A# D#", kSharpsWithoutAKey},
    {"scale", "C egyptian", "names", "Bb", "A#", kSharpsWithoutAKey},
    {"scale", "C blues", "names", "Bb Eb Gb", "A# D# F#", kSharpsWithoutAKey},
    {"scale", "C major blues", "names", "Eb", "D#", kSharpsWithoutAKey},
    {"scale", "C diminished", "names", "Ab Eb Gb", "D# F# G#", kSharpsWithoutAKey},
    {"scale", "C half-whole diminished", "names", "Bb Db Eb", "A# C# D#", kSharpsWithoutAKey},
    {"scale", "C double harmonic major", "names", "Ab Db", "C# G#", kSharpsWithoutAKey},
    {"scale", "C hungarian minor", "names", "Ab Eb", "D# G#", kSharpsWithoutAKey},
    {"scale", "C hungarian major", "names", "Bb", "A#", kSharpsWithoutAKey},
    {"scale", "C romanian minor", "names", "Bb Eb", "A# D#", kSharpsWithoutAKey},
    {"scale", "C balinese", "names", "Ab Db Eb", "C# D# G#", kSharpsWithoutAKey},
    {"scale", "C neapolitan major", "names", "Db Eb", "C# D#", kSharpsWithoutAKey},
    {"scale", "C persian", "names", "Ab Db Gb", "C# F# G#", kSharpsWithoutAKey},
    {"scale", "C enigmatic", "names", "Ab Bb Db Gb", "A# C# F# G#", kSharpsWithoutAKey},
    {"scale", "C prometheus", "names", "Bb", "A#", kSharpsWithoutAKey},
    {"scale", "C hirajoshi", "names", "Ab Eb", "D# G#", kSharpsWithoutAKey},
    {"scale", "C in-sen", "names", "Bb Db", "A# C#", kSharpsWithoutAKey},
    {"scale", "C iwato", "names", "Bb Db Gb", "A# C# F#", kSharpsWithoutAKey},
    {"scale", "C kumoi", "names", "Eb", "D#", kSharpsWithoutAKey},
    {"scale", "C pelog", "names", "Ab Db Eb", "C# D# G#", kSharpsWithoutAKey},
    {"scale", "C chromatic", "names", "Ab Bb Db Eb Gb", "A# C# D# F# G#", kSharpsWithoutAKey},
};

// ---- Comparison ----

std::string Join(const std::set<std::string>& items)
{
    // The set supplies the sorting, so equal differences give equal text whatever order the notes
    // came in.
    std::string out;
    for (const std::string& item : items)
    {
        if (!out.empty())
            out += ' ';
        out += item;
    }
    return out;
}

std::set<std::string> Minus(const std::set<std::string>& a, const std::set<std::string>& b)
{
    std::set<std::string> out;
    // set_difference needs both ranges sorted alike, which two sets of the same type guarantee.
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::inserter(out, out.end()));
    return out;
}

// Turning the list into a set drops repeats and order. A slash bass that is already a chord tone,
// such as the E of C/E, therefore counts once.
std::set<std::string> PcStrings(const std::vector<int>& pcs)
{
    std::set<std::string> out;
    for (int pc : pcs)
        out.insert(std::to_string(pc));
    return out;
}

// Collects differences and checks them against kAccepted.
class Differences
{
public:
    // Takes the difference both ways. With a row in kAccepted, both sides must equal the row
    // exactly; without one, both must be empty. For C7#9 the names leave D# on tonal's side and Eb
    // on ours, which is what its row says.
    void Compare(const std::string& request, const char* aspect,
                 const std::set<std::string>& theirs, const std::set<std::string>& ours)
    {
        const std::string theirsOnly = Join(Minus(theirs, ours));
        const std::string oursOnly = Join(Minus(ours, theirs));
        const Accepted* accepted = Find(request, aspect);
        if (accepted != nullptr)
        {
            // Marked as used even if the texts then disagree, so that a changed difference is
            // reported here and not a second time by ExpectAllUsed.
            m_used.insert(accepted);
            EXPECT_EQ(theirsOnly, accepted->theirsOnly)
                << request << " " << aspect << ": the accepted difference changed";
            EXPECT_EQ(oursOnly, accepted->oursOnly)
                << request << " " << aspect << ": the accepted difference changed";
            return;
        }
        EXPECT_TRUE(theirsOnly.empty() && oursOnly.empty())
            << request << " " << aspect << ": tonal only [" << theirsOnly << "], ours only ["
            << oursOnly << "]";
    }

    // Catches rows whose chord or scale has left the tables, which Compare cannot notice because
    // it is not called for them. It is limited to one kind because googletest gives each test its
    // own fixture, and so its own m_used.
    void ExpectAllUsed(const std::string& kind) const
    {
        for (const Accepted& a : kAccepted)
            EXPECT_TRUE(kind != a.kind || m_used.count(&a) != 0)
                << "accepted difference " << a.request << " " << a.aspect
                << " was not compared; remove or fix its row";
    }

private:
    // Kind is not part of the match. The requests cannot collide, because the scale names in the
    // tables contain a space and the chord symbols do not. If two rows shared request and aspect,
    // the first would be taken and the second reported as not compared.
    static const Accepted* Find(const std::string& request, const char* aspect)
    {
        for (const Accepted& a : kAccepted)
            if (request == a.request && std::string(aspect) == a.aspect)
                return &a;
        return nullptr;
    }

    // Addresses of rows in kAccepted, which stay valid because the array is static.
    std::set<const Accepted*> m_used;
};

int PitchClass(int note)
{
    // The remainder of a negative number is negative or zero in C++, hence the second step: -1
    // gives -1, then 11, then 11, while 14 gives 2, then 14, then 2.
    return ((note % 12) + 12) % 12;
}

// The chord test passes no scale and sets chord_notation per row; the scale test passes the scale
// and keeps chord_notation at 0. Either way the spelling depends on that global, so it must be set
// before the call.
std::string NoteName(int pc, Scale* scale)
{
    return BasicChord::GetNoteName(static_cast<short>(pc), false, scale, false).String();
}

// Keeps order and repeats, which the note-order check relies on. JSON numbers arrive as doubles,
// and an item that is not a number would come out as 0.
std::vector<int> Ints(const Json& array)
{
    std::vector<int> out;
    for (const Json& item : array.items)
        out.push_back(static_cast<int>(item.number));
    return out;
}

// Swaps the process-wide chord and scale databases for ones read from a temporary copy, and puts
// the old ones back afterwards. Tests send their whole table through Ask, then hand each answer to
// m_differences.
class TonalCrossCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_node = FindNode();
        // A skip returns from SetUp at once and keeps the test body from running, but googletest
        // still calls TearDown. Both skips come before the globals are touched, and m_ready is
        // then still false.
        if (m_node.empty())
            GTEST_SKIP() << "node is not installed: the cross-check with tonal is skipped";
        if (!std::filesystem::exists(TonalFolder() + "/node_modules/tonal/package.json"))
            GTEST_SKIP() << "tests/tools/tonal/node_modules is missing: run `npm ci --prefix "
                            "tests/tools/tonal` to cross-check with tonal";

        // The factory libraries, copied so that nothing writes next to them.
        const std::string factory = cantivo_test::DataPath("../App/Resources/DB");
        // The overloads that take ec report a failed open or copy through it instead of throwing.
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(factory, ec))
        {
            // Other files in the resource folder are left behind, since the databases built below
            // need just the chord and scale libraries.
            const std::string ext = entry.path().extension().string();
            if (ext == ".taCHRD" || ext == ".taSCAL")
                std::filesystem::copy_file(
                    entry.path(), m_db.Path() + "/" + entry.path().filename().string(), ec);
        }
        // The old values must be taken before the new databases are assigned, because TearDown has
        // no other way to get them back.
        m_savedChords = chord_database;
        m_savedScales = scale_database;
        m_savedNotation = chord_notation;
        chord_database = new ChordDB(m_db.Path().c_str());
        scale_database = new ScaleDB(m_db.Path().c_str());
        // Set last, when the globals really have been replaced; TearDown acts on nothing else.
        m_ready = true;
    }

    void TearDown() override
    {
        if (!m_ready)
            return;
        // The globals are what points to the databases made in SetUp, so these are deleted before
        // the saved pointers overwrite them. The temporary folder is a member and goes later, with
        // the fixture.
        delete chord_database;
        delete scale_database;
        chord_database = m_savedChords;
        scale_database = m_savedScales;
        chord_notation = m_savedNotation;
    }

    // tonal's answer for each (kind, request), in order.
    std::vector<Json> Ask(const std::vector<std::pair<std::string, std::string>>& requests)
    {
        // One run of the script serves the whole table: the arguments are its path followed by
        // kind and request in turn, and the script prints one JSON object per line.
        std::vector<std::string> args = {TonalFolder() + "/tonal_table.js"};
        for (const auto& [kind, request] : requests)
            args.insert(args.end(), {kind, request});
        const cantivo_test::ProcessResult run = RunProgram(m_node, args);
        EXPECT_EQ(run.exitCode, 0) << run.output;
        std::vector<Json> answers;
        std::istringstream lines(run.output);
        for (std::string line; std::getline(lines, line);)
        {
            Json value;
            EXPECT_TRUE(JsonReader(line).Read(value)) << "not JSON: " << line;
            // The library line tells tonal's version and answers no request. Counting it would
            // shift the answers against the caller's rows.
            if (value["kind"].text == "library")
            {
                EXPECT_EQ(value["version"].text, kTonalVersion)
                    << "another tonal than the pinned one: review kAccepted";
                continue;
            }
            answers.push_back(std::move(value));
        }
        // This check does not stop the test, so callers assert the count again before they index
        // their table with it.
        EXPECT_EQ(answers.size(), requests.size()) << run.output;
        return answers;
    }

    // Note names of the pitch classes that both sides have, so that a
    // different note is reported once, under "pcs".
    void CompareNames(const std::string& request, const Json& theirs, const std::vector<int>& ours,
                      Scale* scale)
    {
        // Pitch classes and names are parallel arrays in tonal's answer: name i belongs to class
        // i, and the loop stops at the shorter one. With C11 our E is left out here, because tonal
        // has no 4 and "pcs" already reports it.
        const std::vector<int> theirPcs = Ints(theirs["pcs"]);
        std::set<std::string> theirNames, ourNames;
        for (size_t i = 0; i < theirPcs.size() && i < theirs["notes"].items.size(); i++)
            if (std::find(ours.begin(), ours.end(), theirPcs[i]) != ours.end())
                theirNames.insert(theirs["notes"].items[i].text);
        // A class that occurs twice in ours, such as a bass doubling a chord tone, yields the same
        // name twice and the set keeps one.
        for (int pc : ours)
            if (std::find(theirPcs.begin(), theirPcs.end(), pc) != theirPcs.end())
                ourNames.insert(NoteName(pc, scale));
        m_differences.Compare(request, "names", theirNames, ourNames);
    }

    std::string m_node;
    cantivo_test::TempDir m_db;
    ChordDB* m_savedChords = nullptr;
    ScaleDB* m_savedScales = nullptr;
    int m_savedNotation = 0;
    // True once SetUp has replaced the globals, and so the condition for restoring them.
    bool m_ready = false;
    Differences m_differences;
};

} // namespace

TEST_F(TonalCrossCheck, ChordSymbols)
{
    std::vector<std::pair<std::string, std::string>> requests;
    // Requests are built in table order, so that the loop below can pair answers[i] with
    // kChords[i].
    for (const ChordRow& row : kChords)
        requests.push_back({"chord", row.theirs});
    const std::vector<Json> answers = Ask(requests);
    ASSERT_EQ(answers.size(), std::size(kChords));

    for (size_t i = 0; i < answers.size(); i++)
    {
        const ChordRow& row = kChords[i];
        const Json& theirs = answers[i];
        SCOPED_TRACE(std::string(row.ours) + " / tonal " + row.theirs);
        // A symbol unknown to tonal is fatal, because comparing against an empty answer would bury
        // the cause under follow-on failures.
        ASSERT_FALSE(theirs["empty"].boolean) << "tonal does not know the symbol";

        BasicChord chord(row.ours);
        ASSERT_TRUE(chord.IsValid());
        ASSERT_GT(chord.noteCount, 0);
        ASSERT_EQ(chord.degreeForm, 0);

        // Root and bass pitch classes.
        EXPECT_EQ(PitchClass(chord.root), theirs["tonicPc"].number);
        const int theirBass = static_cast<int>(theirs["bassPc"].number);
        // A chord without a slash has a negative bass on our side and -1 on tonal's; the
        // conditional maps ours to the same -1. Am7/G gives 7 on both.
        EXPECT_EQ(chord.bass >= 0 ? PitchClass(chord.bass) : -1, theirBass);

        // Pitch-class sets, the bass included.
        std::vector<int> ours;
        // Notes are offsets from the root and can exceed an octave, so a ninth of 14 on C folds to
        // 2. On G#, root 8, the offset 6 gives 14 and also folds to 2.
        for (int n = 0; n < chord.noteCount; n++)
            ours.push_back(PitchClass(chord.root + chord.notes[n]));
        // The bass is stored apart from the notes. In the present slash rows it is also a chord
        // tone, so the set made below absorbs it.
        if (chord.bass >= 0)
            ours.push_back(PitchClass(chord.bass));
        m_differences.Compare(row.theirs, "pcs", PcStrings(Ints(theirs["pcs"])), PcStrings(ours));

        // Spellings under the row's notation, of the notes both have.
        chord_notation = row.notation;
        CompareNames(row.theirs, theirs, ours, nullptr);
    }
    // Has to follow the loop, since a row counts as used only after its comparison has run. A
    // fatal failure above leaves the test before this point.
    m_differences.ExpectAllUsed("chord");
}

TEST_F(TonalCrossCheck, Scales)
{
    std::vector<std::pair<std::string, std::string>> requests;
    for (const ScaleRow& row : kScales)
        requests.push_back({"scale", row.theirs});
    const std::vector<Json> answers = Ask(requests);
    ASSERT_EQ(answers.size(), std::size(kScales));

    // Our scales name their notes with the flats or sharps they have.
    chord_notation = 0;
    for (size_t i = 0; i < answers.size(); i++)
    {
        const ScaleRow& row = kScales[i];
        const Json& theirs = answers[i];
        SCOPED_TRACE(std::string(row.ours) + " on " + std::to_string(row.root) + " / tonal " +
                     row.theirs);
        ASSERT_FALSE(theirs["empty"].boolean) << "tonal does not know the scale";

        Scale scale;
        ASSERT_EQ(scale_database->FindScale(row.ours, &scale), 0) << "not in the factory library";
        // The root comes from the row, and the notes stay offsets from it. Mixolydian on 7 turns 0
        // 2 4 5 7 9 10 into 7 9 11 0 2 4 5.
        scale.SetBaseNote(static_cast<short>(row.root));
        EXPECT_EQ(scale.BaseNote(), theirs["tonicPc"].number);

        // The same notes in the same order up from the root.
        std::vector<int> ours;
        for (int n = 0; n < scale.noteCount; n++)
            ours.push_back(PitchClass(scale.BaseNote() + scale.notes[n]));
        const std::vector<int> theirPcs = Ints(theirs["pcs"]);
        m_differences.Compare(row.theirs, "pcs", PcStrings(theirPcs), PcStrings(ours));
        // Order is checked only when the sets agree, so a scale with different notes is not
        // reported twice. Comparing the lists also exposes a note that occurs twice on one side.
        if (PcStrings(theirPcs) == PcStrings(ours))
        {
            EXPECT_EQ(ours, theirPcs) << "same notes in another order";
        }

        CompareNames(row.theirs, theirs, ours, &scale);
    }
    m_differences.ExpectAllUsed("scale");
}

// The sort of allowed-note lists renders each entry on C7 in C major. The
// generators' default lists, the three pitches the control's commit relies on
// (#4 is the seventh, 70; #1+4 the major third, 64; #3+II the major seventh
// of the scale, 71) and entries with every offset.
TEST_F(TonalCrossCheck, AllowedNotesSortOnC7InCMajor)
{
    // The position of the fifth list matters: the last checks of this test read it as answers[4].
    // A new list must not contain two entries of equal pitch, or the expected order would no
    // longer be settled by pitch.
    const char* const lists[] = {
        "B,B+IV,B+VI,B+1oct",
        "#1,#2,#3,#4,#5,#6,#7",
        "#1,#2,#3,(#4),(#5),(#6),(#7)",
        "I,II,III,IV,V,VI,VII",
        "#3+II,#1+4,#4,#1",
        "VII-1oct,#-2,#2-1oct+II-1,C4,B-2,(#9),XIV,#-4+1oct-II",
    };
    std::vector<std::pair<std::string, std::string>> requests;
    for (const char* list : lists)
        requests.push_back({"allowed", std::string("C7;C major;") + list});
    const std::vector<Json> answers = Ask(requests);
    ASSERT_EQ(answers.size(), std::size(lists));

    BasicChord chord("C7");
    ASSERT_TRUE(chord.IsValid());
    Scale major("Major", 0, nullptr);
    for (size_t i = 0; i < answers.size(); i++)
    {
        SCOPED_TRACE(lists[i]);
        const Json& theirs = answers[i];
        // Entries and pitches are parallel arrays too, so their lengths must match before one
        // index is used for both.
        ASSERT_EQ(theirs["entries"].items.size(), theirs["midi"].items.size());

        // tonal's pitch for each entry's text; the expected order is the
        // list ordered by it (the lists hold no two equal pitches).
        std::vector<std::pair<int, std::string>> expected;
        for (size_t e = 0; e < theirs["entries"].items.size(); e++)
        {
            const Json& midi = theirs["midi"].items[e];
            // A pitch that is not a number would read as 0 and sort to the front, so it stops the
            // test and names the entry.
            ASSERT_EQ(midi.kind, Json::Number) << theirs["entries"].items[e].text;
            expected.push_back({static_cast<int>(midi.number), theirs["entries"].items[e].text});
        }
        std::stable_sort(expected.begin(), expected.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        TArray<PhraseNoteEvent> entries;
        ASSERT_TRUE(InitializeAllowedNotes(entries, PString(lists[i])));
        // The chord and scale are the ones named in the request, so both sides render against C7
        // in C major. Sorting also fills in renderedNote, which is read below.
        SortAllowedNotes(entries, &chord, &major);
        ASSERT_EQ(static_cast<size_t>(entries.CountItems()), expected.size());
        for (size_t e = 0; e < expected.size(); e++)
        {
            PhraseNoteEvent& entry = entries.ItemAt(static_cast<int>(e));
            // The label shows that the right entry is in this place and the pitch that it was
            // rendered alike. Either could be wrong alone, for instance when two wrong pitches
            // still sort correctly.
            EXPECT_EQ(GetAllowedNoteLabel(entry).String(), expected[e].second) << "place " << e;
            EXPECT_EQ(entry.renderedNote, expected[e].first) << expected[e].second;
        }
    }

    // The control's three reference pitches, stated outright.
    const Json& commit = answers[4];
    EXPECT_EQ(commit["midi"].items[0].number, 71); // #3+II
    EXPECT_EQ(commit["midi"].items[1].number, 64); // #1+4
    EXPECT_EQ(commit["midi"].items[2].number, 70); // #4
}
