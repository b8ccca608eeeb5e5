#pragma once
// UIX11Dnd: file drag and drop over XDND version 5, both sides, on the main
// thread of the display's main connection.
//
// Target: AttachWindow marks a window XdndAware; drags entering it have
// their text/uri-list fetched at XdndEnter (percent-decoded file:// paths),
// then the kit window gets dragFilesEnter, dragFilesMouseMove (window
// pixels), dragFilesExit or dropFiles, and the source gets XdndStatus and
// XdndFinished with the copy action.
// Source: StartDrag (the backend's BeginFileDrag, right after the press)
// owns XdndSelection, grabs the pointer, follows it to the deepest XdndAware
// window (or its XdndProxy), serves the URI list and shows the drag image in
// an override-redirect window; the kit window's cleanupDragDropSource runs
// when the drag ends, however it ends.
//
// AttachWindow also installs p_modifiers's reader (UIX11Keys). The first
// AttachWindow installs an event filter on UIX11Display, so the
// XDND client messages, selection traffic and the pointer events of a
// running source drag reach HandleEvent; a backend may also call it itself.
// Bad input (unknown versions, other types, non-file URIs, bad escapes,
// property replies of the wrong format) is ignored and logged.
#include "PString.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

union _XEvent;
class CustomVisageApplicationWindow;

class UIX11Dnd
{
public:
    static constexpr int kVersion = 5;

    // Main thread. A window has at most one kit window; attach again to
    // replace it.
    static void AttachWindow(uint64_t window, CustomVisageApplicationWindow* kit);
    static void DetachWindow(uint64_t window);
    // True when the event was XDND's and is consumed.
    static bool HandleEvent(_XEvent* event);

    // Starts a source drag of path from window; false (and the drag source
    // is cleaned up) when the pointer cannot be grabbed.
    static bool StartDrag(CustomVisageApplicationWindow* kit, uint64_t window, const char* path);
    static bool IsDragging();

    // The file paths of a text/uri-list, in order: comment lines skipped,
    // "file://" URIs (an empty host or "localhost") percent-decoded; other
    // URIs, bad escapes and paths with NUL are dropped and logged.
    static std::vector<std::string> ParseUriList(const char* data, size_t size);
    // "file://" + the path with bytes outside the unreserved set and '/'
    // percent-encoded, ending in CR LF.
    static std::string UriListFor(const char* path);
};
