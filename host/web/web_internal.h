// web_internal.h: what the files of the web backend share.
// The page's side of the backend is web_page.js (PyramidPage); each file
// here reaches it through EM_JS calls of its own concern. This header holds
// the one window's GL surface, and the events the page queues for
// PollEvent.
#ifndef PYRAMID_HOST_WEB_INTERNAL_H
#define PYRAMID_HOST_WEB_INTERNAL_H

#include <cstdint>

namespace host::web {

// The window the page's canvas belongs to (the page has one canvas, and
// Emscripten's EGL draws to it), 0 when there is none.
std::uint32_t CanvasWindow();
void SetCanvasWindow(std::uint32_t id);

// Tears down the GL state of the canvas's window, when it goes.
void ReleaseGLSurface(std::uint32_t windowId);

}  // namespace host::web

#endif  // PYRAMID_HOST_WEB_INTERNAL_H
