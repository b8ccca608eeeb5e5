/*
 * Runs a window without a real display and checks its composited pixels against a Python script.
 * HeadlessWindow creates the backend first and the window on top of it; a test then sets elements
 * such as Paint, asks for a redraw and calls Draw, which lets Paint record its calls and clips.
 * CompositeMatchesReference reads the bitmaps that draw left behind, packs them with the layer
 * list into one binary scene through AppendWords and AppendBitmap, and compares the script's
 * output with the window's bitmap. The order of the fields in that scene is a contract with the
 * script, so both have to change together.
 */
#pragma once
// A headless window owned by the test (deleted without Quit unless the test
// quits it) and an element that paints a colour and logs what it does.
#include "PBufferWindow.h"
#include "PRasterFill.h"
#include "UIElement.h"
#include "UIHeadlessBackend.h"
#include "UIWindowVisage.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace windowtest
{

struct HeadlessWindow
{
    explicit HeadlessWindow(float width = 200, float height = 100, WindowBehaviour behaviour = 0,
                            float dpi = 1.0f, void* parent = nullptr)
    {
        backend = new UIHeadlessBackend;
        // Set before the window is made, because its bitmap is sized in pixels: 200 x 100 at a
        // scale of 2 gives 400 x 200.
        backend->SetDPIScale(dpi);
        window = new UIWindowVisage(PRect(0, 0, width, height), "testwindow", "Test", 1, behaviour,
                                    parent, nullptr, backend);
    }
    // A test may delete the window earlier if it then sets the pointer to null, which makes this
    // delete do nothing.
    ~HeadlessWindow() { delete window; }
    HeadlessWindow(const HeadlessWindow&) = delete;
    HeadlessWindow& operator=(const HeadlessWindow&) = delete;

    // Runs the main thread's tasks and a draw when one was asked for.
    bool Draw() { return backend->PumpAndDraw(); }

    UIHeadlessBackend* backend;
    UIWindowVisage* window;
};

// Fills its frame with a colour; logs "name", "post name" and its clips.
class Paint : public UIElement
{
public:
    Paint(PRect frame, uint32_t colour, const char* name, std::vector<std::string>* log,
          UIFlags extra = 0)
        : UIElement(frame, name, UI_WILL_DRAW | extra, 0, 64000, 0, 64000, 1, 0), m_colour(colour),
          m_log(log)
    {
    }

    void Render(PBufferWindow* bitmap) override
    {
        // The clip is recorded before the colour test, so an element of colour 0 still logs and
        // keeps clips while leaving the pixels alone.
        clips.push_back(bitmap->clip);
        if (m_log != nullptr)
            m_log->push_back(Name() != nullptr ? Name() : "?");
        if (m_colour != 0)
            p_bufferfill_rectangle(bitmap, Frame(), 0, m_colour);
    }
    void PostRender(PBufferWindow*) override
    {
        if (m_log != nullptr)
            m_log->push_back(std::string("post ") + (Name() != nullptr ? Name() : "?"));
    }

    std::vector<PRect> clips;

private:
    uint32_t m_colour;
    std::vector<std::string>* m_log;
};

inline void AppendWords(std::vector<uint8_t>& out, const void* data, size_t bytes)
{
    const auto* p = static_cast<const uint8_t*>(data);
    out.insert(out.end(), p, p + bytes);
}

// Width and height as int32, then rows without padding at 4 bytes a pixel: 80 x 60 takes 8 + 19200
// bytes.
inline void AppendBitmap(std::vector<uint8_t>& out, const PBufferWindow& bitmap)
{
    const int32_t size[2] = {bitmap.width, bitmap.height};
    AppendWords(out, size, sizeof(size));
    AppendWords(out, bitmap.pixels, size_t(bitmap.width) * bitmap.height * 4);
}

// Compares the window's bitmap after a full draw with the independent
// compositing reference, given the main tree drawn alone; the window's
// layers are read from its list. Writes the bitmap as a PNG for people to
// drawing-golden/<png> beside the test program.
inline ::testing::AssertionResult CompositeMatchesReference(UIWindowVisage* window,
                                                            const PBufferWindow& main,
                                                            const char* png)
{
    PBufferWindow* bitmap = window->BufferWindow();
    std::vector<uint8_t> scene;
    const float rect[4] = {0, 0, float(bitmap->width), float(bitmap->height)};
    AppendWords(scene, rect, sizeof(rect));
    AppendBitmap(scene, main);
    // Other threads can change the layers, so the list and the layer bitmaps are read under the
    // lock; from here nothing may return before the unlock.
    if (!window->LockViewHierarchy())
        return ::testing::AssertionFailure() << "no lock";
    const int32_t layers = window->Layers().CountItems();
    AppendWords(scene, &layers, 4);
    for (int i = 0; i < layers; i++)
    {
        const layer_info* layer = window->Layers().ItemAt(i);
        // A full int32, not a bool, since four bytes are written from it.
        const int32_t isDim = (layer->flags & LAYER_DIM_WINDOW) != 0;
        AppendWords(scene, &isDim, 4);
        AppendWords(scene, &layer->opacity, 4);
        // A dim layer's record ends after the opacity, 8 bytes in all; its root and bitmap are not
        // read, so it need not have a root.
        if (isDim)
            continue;
        const PRect frame = layer->root->Frame();
        const float frameWords[4] = {frame.left, frame.top, frame.right, frame.bottom};
        AppendWords(scene, frameWords, sizeof(frameWords));
        const float origin[2] = {layer->bitmap.origin.x, layer->bitmap.origin.y};
        AppendWords(scene, origin, sizeof(origin));
        AppendBitmap(scene, layer->bitmap);
    }
    window->UnlockViewHierarchy();

    // The process id keeps test programs running at the same time out of each other's files.
    const std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                      ("composite-" + std::to_string(getpid()) + "-" + png);
    std::filesystem::create_directories(dir);
    const std::string in = (dir / "scene.bin").string();
    const std::string out = (dir / "reference.bin").string();
    std::error_code ec;
    ::testing::AssertionResult result = ::testing::AssertionSuccess();
    int differing = 0;
    if (!cantivo_test::WriteFileBytes(in, scene))
        result = ::testing::AssertionFailure() << "cannot write " << in;
    else
    {
        const cantivo_test::ProcessResult run = cantivo_test::RunPython("Pelvar/Windows/data/composite_reference.py", {in, out});
        const std::vector<unsigned char> reference = cantivo_test::ReadFileBytes(out);
        if (run.exitCode != 0)
            result = ::testing::AssertionFailure() << run.output;
        else if (reference.size() != size_t(bitmap->BufferSize()))
            result = ::testing::AssertionFailure() << "reference of " << reference.size() << " bytes";
        else
        {
            const int n = bitmap->width * bitmap->height;
            for (int i = 0; i < n; i++)
            {
                uint32_t theirs, ours;
                std::memcpy(&theirs, &reference[size_t(i) * 4], 4);
                std::memcpy(&ours, bitmap->pixels + size_t(i) * 4, 4);
                // The count goes up for each differing pixel, as && reaches it only then, but only
                // the first five are described.
                if (theirs != ours && differing++ < 5)
                    result << " pixel " << i % bitmap->width << "," << i / bitmap->width << std::hex
                           << " reference " << theirs << " ours " << ours << std::dec;
            }
            if (differing > 0)
                result = ::testing::AssertionFailure() << differing << " pixels differ:" << result.message();
        }
    }
    std::filesystem::remove_all(dir, ec);

    const std::filesystem::path folder =
        std::filesystem::read_symlink("/proc/self/exe", ec).parent_path() / "drawing-golden";
    std::filesystem::create_directories(folder, ec);
    const std::string file = (folder / png).string();
    // An old picture goes first, so that after a failed write it cannot pass for a current one.
    std::filesystem::remove(file, ec);
    auto* backend = dynamic_cast<UIHeadlessBackend*>(window->Backend());
    // The picture is written even when pixels differ; a write failure becomes the result only if
    // nothing failed before, so it cannot hide the comparison's message.
    if (backend != nullptr && !backend->WriteBitmapPNG(file.c_str()) && result)
        result = ::testing::AssertionFailure() << "cannot write " << file;
    return result;
}

} // namespace windowtest
