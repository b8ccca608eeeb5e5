#pragma once
// Reads a window of ours back from the X server and writes it as a PNG, for
// the galleries' runs on a real server.
class UIWindowVisage;

// Pumps the window's X11 backend until nothing is left to draw (at most two
// seconds), then writes what the server shows of it to path. False when the
// window has no X11 backend, the server cannot be reached or the file
// cannot be written.
bool WriteX11WindowPNG(UIWindowVisage* window, const char* path);

// Whether an X server is named by DISPLAY.
bool HasX11Display();
