// web_window.cpp: the native window, a frame in the page.
// A decorated window is a frame with a caption, a close box and a client
// area the user may resize; a popup is the bare client area. The page shows
// one window with OpenGL (the canvas): a second one asking for OpenGL is
// refused.
#include <emscripten.h>

#include "native.h"
#include "web_internal.h"

namespace {

EM_JS(int, PageCreateWindow,
      (unsigned id, const char *title, int width, int height, int decorated, int resizable), {
          return PyramidPage.createWindow(id, UTF8ToString(title), width, height, !!decorated,
                                          !!resizable)
                     ? 1
                     : 0;
      });
EM_JS(void, PageDestroyWindow, (unsigned id), { PyramidPage.destroyWindow(id); });
EM_JS(void, PageShowWindow, (unsigned id, int shown), { PyramidPage.showWindow(id, !!shown); });
EM_JS(void, PageRaiseWindow, (unsigned id), { PyramidPage.raiseWindow(id); });

}  // namespace

namespace host::web {
namespace {
std::uint32_t canvasWindow = 0;
}  // namespace

std::uint32_t CanvasWindow() { return canvasWindow; }
void SetCanvasWindow(std::uint32_t id) { canvasWindow = id; }

}  // namespace host::web

namespace host::native {

bool CreateNativeWindow(const WindowParams &params) {
    const bool gl = params.pixelFormat != nullptr;
    if (params.id == 0 || (gl && web::CanvasWindow() != 0)) {
        return false;
    }
    if (!PageCreateWindow(params.id, params.title.c_str(), params.width, params.height,
                          params.decorated, params.resizable)) {
        return false;
    }
    if (gl) {
        web::SetCanvasWindow(params.id);
    }
    return true;
}

void DestroyNativeWindow(std::uint32_t id) {
    if (id == web::CanvasWindow()) {
        web::ReleaseGLSurface(id);
        web::SetCanvasWindow(0);
    }
    PageDestroyWindow(id);
}

void ShowNativeWindow(std::uint32_t id, bool shown) { PageShowWindow(id, shown); }

// A page cannot minimise or maximise itself: the tab and the browser's
// window belong to the user.
void MinimizeNativeWindow(std::uint32_t) {}
void MaximizeNativeWindow(std::uint32_t) {}
void RestoreNativeWindow(std::uint32_t) {}

void RaiseNativeWindow(std::uint32_t id) { PageRaiseWindow(id); }

}  // namespace host::native
