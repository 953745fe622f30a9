// fake_gl.cpp: the fake desktop's OpenGL bookkeeping: one offscreen surface
// per GL window at its client size, contexts by id, the current pair, and
// presented frames counted, kept and handed to the tests. What draws is the
// renderer (fake_internal.h): real OpenGL through EGL in host_fake, nothing
// at all in host_fake_nogl.
#include <cstdint>
#include <functional>
#include <map>
#include <utility>
#include <vector>

#include "fake_control.h"
#include "fake_internal.h"
#include "native.h"

namespace host::fake {
namespace {

using renderer::Handle;

struct Surface {
    Handle config = nullptr;
    Handle surface = nullptr;
    int width = 1, height = 1;
};

struct Context {
    Handle config = nullptr;
    Handle context = nullptr;
};

struct GLState {
    std::map<std::uint32_t, Surface> surfaces;  // by window id
    std::map<std::uint32_t, Context> contexts;  // by our context id
    std::uint32_t nextContextId = 1;
    std::uint32_t currentWindow = 0;
    std::uint32_t currentContext = 0;
    int framesPresented = 0;
    int keepFrames = 0;
    std::vector<Frame> kept;  // oldest first
    std::function<void(int, const Frame &)> presentHook;
};

GLState &GL() {
    static GLState state;
    return state;
}

// The limit outlives Reset, as the renderer does.
constexpr int kMaxSurfaceSide = 4096;
int &SideLimit() {
    static int limit = kMaxSurfaceSide;
    return limit;
}

// The side of the offscreen surface for a client area side: at least one
// pixel (a pbuffer cannot be empty) and at most the limit, so that a window
// resized to the largest size X11 carries (65535) does not make Mesa
// allocate, and the read-back copy, gigabytes. The window keeps the size it
// was given; only what is rendered and read back is clamped.
int SurfaceSide(int side) { return side < 1 ? 1 : side > SideLimit() ? SideLimit() : side; }

void ReleaseCurrent() {
    GLState &gl = GL();
    if (gl.currentContext != 0) {
        renderer::MakeCurrent(nullptr, nullptr);
    }
    gl.currentWindow = 0;
    gl.currentContext = 0;
}

void DestroyAll() {
    GLState &gl = GL();
    ReleaseCurrent();
    for (auto &entry : gl.contexts) {
        renderer::DestroyContext(entry.second.config, entry.second.context);
    }
    for (auto &entry : gl.surfaces) {
        const Surface &s = entry.second;
        renderer::DestroySurface(s.config, s.surface, s.width, s.height);
    }
    gl.contexts.clear();
    gl.surfaces.clear();
}

}  // namespace

void SetSurfaceSideLimit(int side) {
    SideLimit() = side < 1 ? 1 : side > kMaxSurfaceSide ? kMaxSurfaceSide : side;
}

void ResetGL() {
    DestroyAll();
    GL() = GLState{};
}

void ShutdownGL() {
    DestroyAll();
    renderer::Close();
}

bool AttachGLSurface(std::uint32_t windowId, const native::PixelFormat &format, int width,
                     int height) {
    if (!renderer::Open()) return false;
    Surface surface;
    surface.config = renderer::ChooseConfig(format);
    if (surface.config == nullptr) return false;
    surface.width = SurfaceSide(width);
    surface.height = SurfaceSide(height);
    surface.surface = renderer::CreateSurface(surface.config, surface.width, surface.height);
    if (surface.surface == nullptr) return false;
    GL().surfaces[windowId] = surface;
    return true;
}

void ResizeGLSurface(std::uint32_t windowId, int width, int height) {
    GLState &gl = GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return;
    Surface &surface = found->second;
    width = SurfaceSide(width);
    height = SurfaceSide(height);
    if (surface.width == width && surface.height == height) return;
    Handle replacement = renderer::CreateSurface(surface.config, width, height);
    if (replacement == nullptr) return;  // keeps drawing at the old size
    if (gl.currentWindow == windowId &&
        !renderer::MakeCurrent(replacement, gl.contexts[gl.currentContext].context)) {
        renderer::DestroySurface(surface.config, replacement, width, height);
        return;
    }
    renderer::DestroySurface(surface.config, surface.surface, surface.width, surface.height);
    surface.surface = replacement;
    surface.width = width;
    surface.height = height;
}

void DetachGLSurface(std::uint32_t windowId) {
    GLState &gl = GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return;
    if (gl.currentWindow == windowId) ReleaseCurrent();
    const Surface &s = found->second;
    renderer::DestroySurface(s.config, s.surface, s.width, s.height);
    gl.surfaces.erase(found);
}

int LiveContexts() { return static_cast<int>(GL().contexts.size()); }

int FramesPresented() { return GL().framesPresented; }

void KeepFrames(int count) {
    GLState &gl = GL();
    gl.keepFrames = count > 0 ? count : 0;
    if (static_cast<int>(gl.kept.size()) > gl.keepFrames) {
        gl.kept.erase(gl.kept.begin(), gl.kept.end() - gl.keepFrames);
    }
}

const std::vector<Frame> &KeptFrames() { return GL().kept; }

void SetPresentHook(std::function<void(int index, const Frame &frame)> hook) {
    GL().presentHook = std::move(hook);
}

}  // namespace host::fake

namespace host::native {

std::uint32_t CreateGLContext(std::uint32_t windowId) {
    auto &gl = fake::GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end()) return 0;
    fake::renderer::Handle context = fake::renderer::CreateContext(found->second.config);
    if (context == nullptr) return 0;
    std::uint32_t id = gl.nextContextId++;
    gl.contexts[id] = fake::Context{found->second.config, context};
    return id;
}

bool MakeGLCurrent(std::uint32_t windowId, std::uint32_t contextId) {
    auto &gl = fake::GL();
    if (windowId == 0 && contextId == 0) {
        fake::ReleaseCurrent();
        return true;
    }
    auto surface = gl.surfaces.find(windowId);
    auto context = gl.contexts.find(contextId);
    if (surface == gl.surfaces.end() || context == gl.contexts.end()) return false;
    if (!fake::renderer::MakeCurrent(surface->second.surface, context->second.context)) {
        return false;
    }
    gl.currentWindow = windowId;
    gl.currentContext = contextId;
    return true;
}

void DeleteGLContext(std::uint32_t contextId) {
    auto &gl = fake::GL();
    auto found = gl.contexts.find(contextId);
    if (found == gl.contexts.end()) return;
    if (gl.currentContext == contextId) fake::ReleaseCurrent();
    fake::renderer::DestroyContext(found->second.config, found->second.context);
    gl.contexts.erase(found);
}

bool SwapGLBuffers(std::uint32_t windowId) {
    auto &gl = fake::GL();
    auto found = gl.surfaces.find(windowId);
    if (found == gl.surfaces.end() || gl.currentWindow != windowId || gl.currentContext == 0) {
        return false;
    }
    // The work a real swap waits for, so a long run does not pile it up.
    fake::renderer::Finish();
    int index = gl.framesPresented++;
    if (gl.keepFrames > 0 || gl.presentHook) {
        fake::Frame frame = fake::renderer::ReadBack(found->second.width, found->second.height);
        if (gl.keepFrames > 0) {
            if (static_cast<int>(gl.kept.size()) >= gl.keepFrames) gl.kept.erase(gl.kept.begin());
            gl.kept.push_back(frame);
        }
        if (gl.presentHook) {
            auto hook = gl.presentHook;  // the hook may replace itself
            hook(index, frame);
        }
    }
    fake::OnFramePresented(gl.framesPresented);
    return true;
}

}  // namespace host::native
