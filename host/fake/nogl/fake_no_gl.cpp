// fake_no_gl.cpp: the renderer of host_fake_nogl, which draws nothing: every
// surface and context is a token, making a context current always works,
// and a frame read back is black. With gl_no_ops.cpp in place of OpenGL, a
// program on this fake runs its event, message, window, cursor, display-mode
// and teardown logic at the speed of that logic alone, for fuzzing it.
#include <cstdint>

#include "fake_control.h"
#include "fake_internal.h"

namespace host::fake {
namespace {

// Tokens are never null and never reused within a process.
renderer::Handle NextToken() {
    static std::uintptr_t next = 0;
    return reinterpret_cast<renderer::Handle>(++next);
}

}  // namespace

// Nothing is made that could be kept.
void KeepGLAcrossResets(bool) {}

namespace renderer {

bool Open() { return true; }
Handle ChooseConfig(const native::PixelFormat &) { return NextToken(); }
Handle CreateSurface(Handle, int, int) { return NextToken(); }
void DestroySurface(Handle, Handle, int, int) {}
Handle CreateContext(Handle) { return NextToken(); }
void DestroyContext(Handle, Handle) {}
bool MakeCurrent(Handle, Handle) { return true; }
void Finish() {}

Frame ReadBack(int width, int height) {
    Frame frame;
    frame.width = width;
    frame.height = height;
    frame.rgba.assign(static_cast<std::size_t>(width) * height * 4, 0);
    return frame;
}

void Close() {}

}  // namespace renderer
}  // namespace host::fake
