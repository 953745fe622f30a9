// reset.h: puts the Win32 layer back to the state of a fresh process.
//
// For the test backend only. ResetState:
//   - destroys every window, without sending it any message;
//   - forgets every class, device and rendering context;
//   - empties the message queue;
//   - clears the quit flag and the focus;
//   - sets the cursor counter back to 0, and the display mode back to the
//     desktop's.
// It calls no native function that can fail. The fake resets its own state
// after calling it.
#ifndef PYRAMID_HOST_WIN32_RESET_H
#define PYRAMID_HOST_WIN32_RESET_H

namespace host::win32 {
void ResetState();
}

#endif
