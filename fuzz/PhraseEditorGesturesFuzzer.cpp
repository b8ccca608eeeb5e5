// The phrase editor played by a script from outside bytes: presses with
// moves and releases (buttons, click counts, modifiers held at the press
// and during the drag), wheel and trackpad events, animation ticks, rhythm
// drags and dropped messages, on a headless window over a virtual clock
// holding an element over a small real song. After every gesture the
// element may point at no phrase that is gone, and after every press on
// tracks (the gestures that refit phrases) every track phrase spans whole
// beats with its notes starting inside it.
#include "FuzzSupport.h"
#include "InstrumentDB.h"
#include "PFontEngine.h"
#include "PMessage.h"
#include "PModifiers.h"
#include "PhraseEditorElement2.h"
#include "PhraseEditorSongs.h"
#include "PhraseNoteList.h"
#include "Song.h"
#include "Track.h"
#include "UIColorManager.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"
#include "VariationDB.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace
{

void UseCatalogues()
{
    static const bool ready = [] {
        static VariationDB variations(fuzz::FreshFolder("variations").c_str());
        variation_database = &variations;
        static InstrumentDB instruments(fuzz::FreshFolder("instruments").c_str());
        instrument_database = &instruments;
        PFontEngine::Default()->LoadAvailableFonts(PString(""));
        PFontEngine::Default()->AssignFontForFunction("system", PString("Roboto"));
        UIColorManager::Default();
        return true;
    }();
    (void)ready;
}

class Script
{
public:
    Script(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool Done() const { return m_at >= m_size; }
    template <class T> T Next()
    {
        T value{};
        unsigned char bytes[sizeof(T)] = {};
        for (size_t i = 0; i < sizeof(T) && m_at < m_size; ++i)
            bytes[i] = m_data[m_at++];
        std::memcpy(&value, bytes, sizeof(T));
        return value;
    }
    // Mostly points over the element, sometimes anything at all.
    PPoint Point()
    {
        const uint8_t kind = Next<uint8_t>();
        if (kind < 16)
            return PPoint(Next<float>(), Next<float>());
        return PPoint(float(Next<uint16_t>() % 460) - 30.0f, float(Next<uint16_t>() % 260) - 30.0f);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_at = 0;
};

bool IsLive(PhraseEditorElement2& element, Song& song, PhraseInstance* phrase)
{
    if (phrase == nullptr || element.phrase_list.HasItem(phrase))
        return true;
    for (int t = 0; t < song.CountTracks(); t++)
    {
        Track* track = song.TrackAt(t);
        for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
            if (track->PhraseAt(i) == phrase)
                return true;
    }
    return false;
}

void CheckPointers(PhraseEditorElement2& element, Song& song)
{
    fuzz::Require(IsLive(element, song, element.phrase_in_focus), "phrase_in_focus is gone");
    fuzz::Require(IsLive(element, song, element.phrase_to_drop_onto), "phrase_to_drop_onto is gone");
}

void CheckFitted(PhraseEditorElement2& element)
{
    if (element.edit_flags & PE_NO_EXTEND_OR_CUT)
        return;
    for (Track* track : element.track_list)
        for (int i = 0; track != nullptr && i < track->CountPhrases(); i++)
        {
            PhraseInstance* phrase = track->PhraseAt(i);
            PhraseNoteList* list = element.GetNoteList(phrase);
            if (list == nullptr || list->IsEmpty())
                continue;
            const int length = phrase->Length();
            fuzz::Require(length > 0 && length % 256 == 0, "a track phrase is not whole beats");
            for (int n = 0; n < list->CountEvents(); n++)
                fuzz::Require(list->EventAt(n).start >= 0 && list->EventAt(n).start < length,
                              "a note starts outside its phrase");
        }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    UseCatalogues();
    Script script(data, size);
    Song song;
    cantivo_test::BuildFourTrackSong(song, 1);

    static const EditingMode2 modes[] = {1, 2, 4, 101};
    const EditingMode2 mode = modes[script.Next<uint8_t>() % 4];
    const EditingFlags2 flags =
        script.Next<uint64_t>() & ~EditingFlags2(PE_OWNS_PHRASES | PE_DISPLAY_ONLY);
    auto* backend = new UIHeadlessBackend;
    auto* window =
        new UIWindowVisage(PRect(0, 0, 400, 200), "w", "w", 1, 0, nullptr, nullptr, backend);
    auto* root = new UIElement(PRect(0, 0, 400, 200), "root", UI_FLAGS_NONE, 400, 400, 200, 200, 1, 0);
    auto* element = new PhraseEditorElement2(nullptr, flags, mode);
    root->AddElement(element);
    window->SetRootElement(root, false, true, false);
    // The click code needs an editor object to exist; nothing reads it
    // without a song player handler.
    static int editorStandIn = 0;
    window->SetEditorObject(&editorStandIn);
    backend->UseVirtualClock(1000000);
    window->SetManualAnimationTicks(true);
    element->SetFrame(PRect(0, 0, 400, 200));
    element->SetStartEndTime(0, 1024);
    element->SetOneBeatWidth2(80);
    element->SetKeyboardWidth(40);
    element->SetSnap(script.Next<int8_t>());
    const bool tracks = mode != 2 || (script.Next<uint8_t>() & 1);
    PhraseInstance* own = nullptr;
    if (tracks)
    {
        for (int t = 0; t < song.CountTracks() && t < 2; t++)
            element->AddTrack(song.TrackAt(t));
    }
    else
    {
        own = new PhraseInstance(song.TrackAt(0)->PhraseAt(0), false);
        own->editingNotes = own->renderedNotes;
        element->AddPhrase(own);
    }
    element->CalculateHighestLowestNote();

    for (int steps = 0; !script.Done() && steps < 64; steps++)
    {
        const uint8_t op = script.Next<uint8_t>() % 7;
        if (op == 0 || op == 1)
        {
            const PPoint from = script.Point();
            const int buttons = script.Next<uint8_t>() % 3;
            const int clicks = script.Next<int8_t>();
            const int modifiers = script.Next<uint8_t>() & 0xF;
            p_set_modifiers(script.Next<uint8_t>() & 0x7);
            std::vector<UIPointerEvent> pointer;
            int64_t t = window->PlatformTime();
            const int moves = script.Next<uint8_t>() % 6;
            PPoint at = from;
            for (int m = 0; m < moves; m++)
            {
                at = script.Point();
                pointer.push_back({t += 20000, at, 1, UIWindowBase::kTrackingLeftDrag});
            }
            pointer.push_back({t += 20000, at, 0, UIWindowBase::kTrackingLeftUp});
            backend->SetMouse(from, from, 1);
            backend->ScriptPointer(pointer);
            element->MouseDown(from, buttons, clicks, modifiers);
            backend->SetMouse(at, at, 0);
            p_set_modifiers(0);
            CheckPointers(*element, song);
            if (tracks)
                CheckFitted(*element);
        }
        else if (op == 2)
        {
            element->MouseWheel(script.Point(), script.Next<float>(), script.Next<uint8_t>() & 0xF);
            backend->AdvanceClock(script.Next<uint8_t>() * 200);
        }
        else if (op == 3)
        {
            element->Trackpad(script.Point(), script.Next<float>(), script.Next<float>(),
                              script.Next<uint8_t>() & 0xF);
        }
        else if (op == 4)
        {
            for (int i = script.Next<uint8_t>() % 8; i > 0 && window->CountAnimations() > 0; i--)
                window->TickAnimations();
            backend->AdvanceClock(20000);
        }
        else if (op == 5)
        {
            PhraseInstance* phrase = tracks ? (element->track_list.ItemAt(0)->CountPhrases() > 0
                                                   ? element->track_list.ItemAt(0)->PhraseAt(0)
                                                   : nullptr)
                                            : own;
            const int index = script.Next<int16_t>();
            const PPoint from = script.Point();
            const PPoint to = script.Point();
            backend->SetMouse(from, from, 1);
            backend->ScriptPointer({{window->PlatformTime() + 20000, to, 1,
                                     UIWindowBase::kTrackingLeftDrag},
                                    {window->PlatformTime() + 40000, to, 0,
                                     UIWindowBase::kTrackingLeftUp}});
            switch (script.Next<uint8_t>() % 3)
            {
            case 0:
                element->RhythmLengthMoveLoop(from, phrase, index);
                break;
            case 1:
                element->RhythmLengthResizeLoop(from, phrase, index);
                break;
            default:
                element->RhythmMoveLoop(from, phrase, index);
                break;
            }
            CheckPointers(*element, song);
        }
        else
        {
            // A dropped message with fields from the bytes.
            PMessage message(script.Next<uint32_t>() % 2 ? 0x44527068u /* 'DRph' */ : script.Next<uint32_t>());
            const int fields = script.Next<uint8_t>() % 4;
            static const char* const names[] = {"phrase", "refs", "point", "path", "kind"};
            for (int f = 0; f < fields; f++)
            {
                const char* name = names[script.Next<uint8_t>() % 5];
                switch (script.Next<uint8_t>() % 3)
                {
                case 0:
                    message.AddInt32(name, script.Next<int32_t>());
                    break;
                case 1:
                    message.AddPoint(name, script.Point());
                    break;
                default:
                {
                    char text[8] = {};
                    for (int c = 0; c < 7; c++)
                        text[c] = char(script.Next<uint8_t>() | 1);
                    message.AddString(name, text);
                }
                }
            }
            element->HandleDroppedMessage(&message);
            CheckPointers(*element, song);
        }
    }

    root->RemoveElement(element);
    delete own;
    window->SetEditorObject(nullptr);
    delete window;
    return 0;
}
