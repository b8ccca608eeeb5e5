#pragma once
// The chord control in a headless window on the factory chord and scale
// libraries (copied into a temporary folder), clicks through the window, and
// look-ups of the selector buttons in the open bubble.
#include "../UITempoController/MusicControlTestSupport.h"

#include "ChordDB.h"
#include "MusicControlSupport.h"
#include "PModifiers.h"
#include "ScaleDB.h"
#include "TestSupport.h"
#include "UIButton.h"
#include "UIChordController2.h"
#include "UIColorManager.h"
#include "UIStandardPanels.h"
#include "UIWindowBase.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace chordtest
{

// The factory libraries as chord_database and scale_database for the
// object's lifetime; notation settings restored afterwards.
class FactoryLibraries
{
public:
    FactoryLibraries()
    {
        namespace fs = std::filesystem;
        std::error_code error;
        const std::string factory = cantivo_test::DataPath("../App/Resources/DB");
        for (const auto& entry : fs::directory_iterator(factory, error))
        {
            const std::string ext = entry.path().extension().string();
            if (ext == ".taCHRD" || ext == ".taSCAL")
                fs::copy_file(entry.path(), m_dir / entry.path().filename().string(), error);
        }
        m_chords = chord_database;
        m_scales = scale_database;
        m_utf8 = use_utf8_for_sharp_flat;
        m_notation = chord_notation;
        chord_database = new ChordDB(m_dir.Path().c_str());
        scale_database = new ScaleDB(m_dir.Path().c_str());
    }
    ~FactoryLibraries()
    {
        delete chord_database;
        delete scale_database;
        chord_database = m_chords;
        scale_database = m_scales;
        use_utf8_for_sharp_flat = m_utf8;
        chord_notation = m_notation;
    }

private:
    cantivo_test::TempDir m_dir;
    ChordDB* m_chords = nullptr;
    ScaleDB* m_scales = nullptr;
    int m_utf8 = 1;
    int m_notation = 0;
};

class ChordControlTest : public musictest::ControlTest
{
protected:
    void SetUp() override
    {
        musictest::ControlTest::SetUp();
        m_libraries = std::make_unique<FactoryLibraries>();
        // The built-in theme, so that the control's tokens resolve.
        UIColorManager::Default();
        p_set_modifiers(0);
    }
    void TearDown() override
    {
        p_set_modifiers(0);
        m_libraries.reset();
        musictest::ControlTest::TearDown();
    }

private:
    std::unique_ptr<FactoryLibraries> m_libraries;
};

// A chord of the database on a root (pitch class), octave -1.
inline BasicChord Named(const char* name, int root = 0)
{
    BasicChord chord;
    if (chord_database != nullptr)
        chord_database->FindChord(name, &chord);
    chord.root = static_cast<int16_t>(root);
    return chord;
}

inline Scale CMajor()
{
    Scale scale;
    scale.SetToCMajor();
    return scale;
}

// A window large enough for the bubbles, holding one chord control at its
// preferred size near the top left, with C major as its own scale.
struct ChordWindow : windowtest::HeadlessWindow
{
    explicit ChordWindow(ChordControllerFlag flags, const BasicChord& chord = Named("Major"))
        : windowtest::HeadlessWindow(900, 500)
    {
        backend->UseVirtualClock(1000000);
        control = new UIChordController2(flags);
        Scale scale = CMajor();
        control->SetScale(&scale, false);
        BasicChord copy(chord);
        control->SetChord(&copy, false);
        control->on_chord_changed = [this](UIChordController2* c)
        {
            reports++;
            last = *c->GetChord();
        };
        root = new UIElement(VERTICAL, "root", 1, 0);
        root->SetMinimumViewDistance(0);
        root->SetInsideMargins(20, 20, 20, 20);
        root->AddElement(control);
        window->SetRootElement(root, false, true, false);
        Layout();
    }

    void Layout()
    {
        ASSERT_TRUE(window->LockViewHierarchy());
        control->CalculatePreferredSize();
        root->CalculateLayout(window->Bounds().Width(), window->Bounds().Height());
        window->UnlockViewHierarchy();
    }

    void Set(const BasicChord& chord)
    {
        BasicChord copy(chord);
        control->SetChord(&copy, false);
        Layout();
    }

    void ClickAt(PPoint at, int modifiers = 0, int clicks = 1, int button = 1)
    {
        window->HandleMouseDown(int(at.x), int(at.y), modifiers, clicks, button);
        window->HandleMouseUp(int(at.x), int(at.y));
    }

    // The root of the bubble the control opened last; null when none is open.
    UIElement* Bubble()
    {
        layer_info* layer = window->LayerByID(control->OpenBubble());
        return layer != nullptr ? layer->root : nullptr;
    }

    // Buttons of the open bubble labelled label, in tree order.
    std::vector<UIButton*> Buttons(const char* label)
    {
        std::vector<UIButton*> found;
        UIElement* bubble = Bubble();
        if (bubble == nullptr)
            return found;
        bubble->FindChildElement(
            [&](UIElement* e)
            {
                auto* b = dynamic_cast<UIButton*>(e);
                if (b != nullptr && b->Label() == label)
                    found.push_back(b);
                return false;
            });
        return found;
    }
    UIButton* Button(const char* label)
    {
        auto all = Buttons(label);
        return all.empty() ? nullptr : all.front();
    }

    // Presses a button of the bubble through the window.
    void Press(UIButton* button, int modifiers = 0)
    {
        ASSERT_NE(button, nullptr);
        ClickAt(musictest::Centre(button->Frame()), modifiers);
    }

    UIChordController2* control;
    UIElement* root;
    int reports = 0;
    BasicChord last;
};

// The colours drawn inside rect after a full render of the window.
inline std::set<uint32_t> ColoursIn(windowtest::HeadlessWindow& w, PRect rect)
{
    std::set<uint32_t> colours;
    if (!w.window->LockViewHierarchy())
        return colours;
    w.window->Render(w.window->Bounds());
    const PBufferWindow* bitmap = w.window->BufferWindow();
    const int right = std::min(int(rect.right), bitmap->width);
    const int bottom = std::min(int(rect.bottom), bitmap->height);
    for (int y = std::max(0, int(rect.top)); y < bottom; y++)
        for (int x = std::max(0, int(rect.left)); x < right; x++)
        {
            uint32_t c = 0;
            std::memcpy(&c, bitmap->pixels + (size_t(y) * bitmap->width + x) * 4, 4);
            colours.insert(c);
        }
    w.window->UnlockViewHierarchy();
    return colours;
}

inline std::vector<short> Notes(const BasicChord& chord)
{
    return std::vector<short>(chord.notes, chord.notes + chord.noteCount);
}

} // namespace chordtest
