// MusicXML tablature export: bytes give a song's signature, tempo and length,
// the track's tuning and its notes with their positions and expression
// factors; the document must be well-formed XML whatever they hold.
#include "FuzzSupport.h"
#include "MusicXMLExport.h"
#include "PhraseInstance.h"
#include "Song.h"
#include "SongFragment.h"
#include "Track.h"

#include <cstring>
#include <string>
#include <vector>

namespace
{

// Tags nest and close in order, attributes are quoted, text holds no markup.
bool WellFormed(const std::string& text)
{
    // Holds the names of the elements still open, innermost last. Together with root it tells text
    // before the document element from text after it.
    std::vector<std::string> open;
    size_t at = 0;
    bool root = false;
    while (at < text.size())
    {
        const size_t lt = text.find('<', at);
        const std::string between = text.substr(at, lt == std::string::npos ? std::string::npos : lt - at);
        // An ampersand is refused even where it starts an entity, so this is stricter than XML
        // itself.
        if (between.find_first_of(">&") != std::string::npos)
            return false;
        if (open.empty() && between.find_first_not_of(" \n") != std::string::npos)
            return false;
        // Leaves only after the checks above, so stray text behind the last tag is still caught.
        if (lt == std::string::npos)
            break;
        const size_t gt = text.find('>', lt);
        if (gt == std::string::npos)
            return false;
        const std::string tag = text.substr(lt + 1, gt - lt - 1);
        at = gt + 1;
        if (tag.empty() || tag.find('<') != std::string::npos)
            return false;
        if (tag[0] == '?' || tag[0] == '!')
        {
            // Declarations and comments are accepted only ahead of the document element, and their
            // content is not looked at.
            if (root)
                return false;
            continue;
        }
        if (tag[0] == '/')
        {
            // The name must match the innermost open element exactly: "a", "b" open and then "/a"
            // fails.
            if (open.empty() || open.back() != tag.substr(1))
                return false;
            open.pop_back();
            continue;
        }
        // For "rest/" the body and the name are both "rest", and nothing is pushed because no
        // closing tag will follow.
        const bool empty = tag.back() == '/';
        const std::string body = empty ? tag.substr(0, tag.size() - 1) : tag;
        const std::string name = body.substr(0, body.find(' '));
        if (name.empty() || name.find_first_of("\"=/") != std::string::npos)
            return false;
        // Attribute values stand in double quotes.
        size_t quotes = 0;
        for (char c : body)
            quotes += c == '"' ? 1 : 0;
        if (quotes % 2 != 0)
            return false;
        if (open.empty())
        {
            // With nothing open and root already set, this would be a second document element.
            if (root)
                return false;
            root = true;
        }
        if (!empty)
            open.push_back(name);
    }
    // Empty text fails here, since root was never set.
    return root && open.empty();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr size_t kHeadBytes = 24;
    constexpr size_t kNoteBytes = 12;
    constexpr int kMaxNotes = 200;
    if (size < kHeadBytes)
        return 0;
    Song song;
    SongFragment* root = song.TopFragment();
    // For 0x1D the first argument is 29 % 12 = 5 and the flag is true.
    root->scale.SetTo(static_cast<short>(data[0] % 12), (data[0] & 0x10) != 0);
    root->signature = Signature(data[1], data[2]);
    float tempo = 0.0f;
    // The bits are copied unchanged, so the tempo may be negative, infinite or not a number.
    std::memcpy(&tempo, data + 3, sizeof tempo);
    root->tempo = tempo;
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    auto* chord = new SongFragment();
    // Low byte first: bytes 0 and 1 give 256 * 16 = 4096. Zero is possible.
    const int length = (data[7] | (data[8] << 8)) * 16; // up to about 256 bars
    chord->length = length;
    chord->chord.SetTo("Major", 0, 4, 7);
    line->AddChild(chord);
    song.MakeStructureDirty();
    // Deletes a fragment of length 0: the chord is not touched after it.
    song.Consolidate();
    chord = nullptr;

    auto* track = new Track(kTrackInstrument, 1, nullptr, &song, false);
    song.AddTrack(track);
    guitar_setup& setup = track->guitarSetup;
    // The count is not clamped: 0xFF arrives as -1.
    setup.string_count = static_cast<signed char>(data[9]);
    for (int i = 0; i < guitar_tuning::kMaxStrings; i++)
        setup.notes[i] = static_cast<signed char>(data[10 + i]);

    auto* phrase = new PhraseInstance(nullptr);
    phrase->length = length;
    phrase->def.length = length;
    std::vector<const uint8_t*> notes;
    // An incomplete record at the end is dropped: 50 bytes hold two notes, and the last two bytes
    // go unused.
    for (size_t at = kHeadBytes; at + kNoteBytes <= size && static_cast<int>(notes.size()) < kMaxNotes;
         at += kNoteBytes)
    {
        const uint8_t* b = data + at;
        // Starts run from -64 and lengths from -8, so notes ahead of the phrase and notes without
        // a positive length occur too.
        const int start = (b[0] | (b[1] << 8)) * 4 - 64;
        const int length = (b[2] | (b[3] << 8)) - 8;
        phrase->def.noteList.AddEvent(
            PhraseNoteEvent(start, length, static_cast<short>(static_cast<int8_t>(b[4])), 100));
        // Points into data, which stays valid for the whole call, so the record's remaining bytes
        // can be applied after rendering.
        notes.push_back(b);
    }
    if (!track->AddPhrase(phrase, static_cast<int8_t>(data[22]) * 64))
    {
        delete phrase; // refused: still ours
        phrase = nullptr;
    }
    // Must come before the loop, which overwrites fields of the rendered notes.
    track->RenderPhrases();
    // Positions and factors no render gives.
    for (int i = 0; phrase != nullptr && i < phrase->renderedNotes.CountEvents() && i < static_cast<int>(notes.size()); i++)
    {
        const uint8_t* b = notes[static_cast<size_t>(i)];
        PhraseNoteEvent& note = phrase->renderedNotes.EventAt(i);
        note.guitarPosition = guitar_note{static_cast<signed char>(b[5]), static_cast<signed char>(b[6]),
                                          static_cast<signed char>(b[7]), 0};
        // Only four bytes of the record remain from b + 8, so expression must not be larger than
        // that.
        std::memcpy(&note.expression, b + 8, sizeof note.expression);
    }

    const PString document = ConvertGuitarTrackToMusicXML(track);
    fuzz::Require(WellFormed(document.String()), "the MusicXML document is not well-formed XML");
    return 0;
}
