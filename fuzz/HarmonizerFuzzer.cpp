// The melody harmonizer on a melody made of the input: eight header bytes
// choose method, section mode, signature, cadence flags, voicing and
// variation; every further three bytes are one note (start step in
// sixteenths, length in sixteenths, pitch). C major, the built-in rule sets.
// Every run must end (the rule-set search within its bounds) and leave
// section chords that lie inside the melody.
#include "ChordProgressionRuleDB.h"
#include "FuzzSupport.h"
#include "MelodyHarmonizer.h"
#include "PhraseInstance.h"
#include "PhraseNoteEvent.h"
#include "Scale.h"
#include "Song.h"
#include "SongFragment.h"

#include <memory>

namespace
{
void BuildSong(Song& song, Signature signature)
{
    SongFragment* root = song.TopFragment();
    root->scale.SetToCMajor();
    root->tempo = 120.0f;
    root->signature = signature;
    auto* part = new SongFragment();
    root->AddChild(part);
    auto* line = new SongFragment();
    part->AddChild(line);
    auto* chord = new SongFragment();
    chord->length = 16 * 1024;
    chord->chord.SetTo("Major", 0, 4, 7);
    line->AddChild(chord);
    song.MakeStructureDirty();
    song.Consolidate();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool databases = (fuzz::UseFactoryDatabases(), true);
    (void)databases;
    static std::unique_ptr<ChordProgressionRuleDB> rules =
        std::make_unique<ChordProgressionRuleDB>(fuzz::FreshFolder("harmonizer_rules").c_str());
    chord_progression_rule_database = rules.get();
    // A slow pass ends as on time-out; the collect cap bounds it anyway.
    harmonizer_time_budget = 200000;
    if (size < 8)
        return 0;

    const int method = static_cast<int>(data[0] % 5) - 1;
    const int mode = data[1] % 8;
    const Signature signature(data[2], data[3]);
    const int flags = data[4] | (data[5] << 8);
    const int voicing = data[6] % 6;
    const int variation = data[7] % 6;
    const char* const names[] = {"Default Major Scale Rules", "Pop Major Scale Rules", "", "Nope"};

    auto melody = std::make_unique<PhraseInstance>(nullptr);
    int start = 0;
    for (size_t i = 8; i + 2 < size && i < 8 + 3 * 512; i += 3)
    {
        start += data[i] * 64;
        melody->renderedNotes.AddEvent(
            PhraseNoteEvent(start, data[i + 1] * 64, static_cast<short>(data[i + 2]), 100));
    }
    melody->SetLength(start + 1024);
    melody->SetPosition((data[1] >> 3) * 256);

    Song song;
    BuildSong(song, signature);
    Scale major;
    major.SetToCMajor();
    PString error;
    SongFragment target;
    target.length = 8 * 1024;
    song.HarmonizeMelody(method, &major, names[(data[6] >> 4) % 4], melody.get(), flags, mode,
                         voicing, data[7] >> 4, data[7] >> 6, variation,
                         (data[0] & 0x80) != 0 ? &target : nullptr, error);
    int64_t sum = 0;
    for (int i = 0; i < target.CountChildren(); i++)
    {
        fuzz::Require(target.ChildAt(i)->length >= 0, "a chord of negative length");
        sum += target.ChildAt(i)->length;
    }
    fuzz::Require(sum == 0 || sum >= target.length, "chords short of the fragment");
    chord_progression_rule_database = nullptr;
    return 0;
}
