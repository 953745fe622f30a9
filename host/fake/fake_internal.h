// fake_internal.h: how the parts of the fake native backend reach each other.
//
// Each fake_*.cpp owns its own state, in an anonymous namespace. It offers
// here the few operations the other parts need. Most offer a reset that puts
// their state back to a fresh process's:
//   - fake_state.cpp's is the public Reset;
//   - the renderer's state survives Reset, and ends with Shutdown.
// Nothing outside host/fake includes this.
#ifndef PYRAMID_HOST_FAKE_INTERNAL_H
#define PYRAMID_HOST_FAKE_INTERNAL_H

#include <cstdint>

#include "fake_control.h"
#include "native.h"

namespace host::fake {

// fake_state.cpp: ticks advance by one millisecond per PollEvent.
void AdvanceTicksForPoll();

// fake_display.cpp
void ResetDisplay();
// Records the display mode now shown (null: the desktop's own); a non-null
// mode counts as a mode switch.
void SetCurrentMode(const native::DisplayMode *mode);

// fake_window.cpp
void ResetWindows();
// The id of the newest window, 0 when there is none.
std::uint32_t NewestWindowId();
// Brings the window's state in line with an event a test injected (a resize
// changes the size and the GL surface, minimise sets the flag, ...).
void ApplyInjectedEvent(const native::Event &event);

// fake_events.cpp
void ResetEvents();
// Queues an event the fake itself generates; the window state it reports has
// already been applied.
void QueueNativeEvent(const native::Event &event);
// Moves the events waiting for `frames` presented frames into the queue.
void OnFramePresented(int frames);

// fake_dialog.cpp
void ResetDialogs();

// fake_gl.cpp: one pbuffer per GL window, contexts, presented frames.
// Every function tolerates a window without GL.
void ResetGL();     // destroys surfaces and contexts; the EGL display stays open
void ShutdownGL();  // the same, then closes the EGL display
// Creates the window's pbuffer for its pixel format. False (with a line on
// stderr saying why) when EGL cannot give one.
bool AttachGLSurface(std::uint32_t windowId, const native::PixelFormat &format, int width,
                     int height);
// Recreates the pbuffer at the new size; a context current on it stays current.
void ResizeGLSurface(std::uint32_t windowId, int width, int height);
// Destroys the pbuffer, releasing the current context first when it uses it.
void DetachGLSurface(std::uint32_t windowId);

// fake_egl.cpp (real OpenGL through EGL) or nogl/fake_no_gl.cpp (nothing
// drawn, for the fastest fuzzing): what renders for fake_gl.cpp. Handles are
// opaque and never null when valid; each failure has been said on stderr.
namespace renderer {
using Handle = void *;
bool Open();  // once per process; true when it can render
Handle ChooseConfig(const native::PixelFormat &format);
Handle CreateSurface(Handle config, int width, int height);
// The config (and size) it was made with, so that a kept one can be found
// again.
void DestroySurface(Handle config, Handle surface, int width, int height);
Handle CreateContext(Handle config);
void DestroyContext(Handle config, Handle context);
// Both null: nothing current.
bool MakeCurrent(Handle surface, Handle context);
// Waits for the current context's drawing, as a real swap does.
void Finish();
// The current context's draw buffer, width x height, bottom row first.
Frame ReadBack(int width, int height);
// Releases what Open made (and what KeepAcrossResets kept).
void Close();
}  // namespace renderer

}  // namespace host::fake

#endif  // PYRAMID_HOST_FAKE_INTERNAL_H
