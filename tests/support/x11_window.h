#pragma once

#include <QImage>

// A top-level window of another process on the X display named by DISPLAY.
namespace x11_window {

// What the window shows now, as 32-bit RGB; a null image when it cannot be read.
QImage grab(unsigned long window);

// Asks the window to close, as the window manager's close button does.
bool request_close(unsigned long window);

} // namespace x11_window
