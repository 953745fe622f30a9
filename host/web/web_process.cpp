// web_process.cpp: the process's start and end in the page, and its clock.
// The page starts main() itself (web_page.js) and shows its exit code when
// it returns; Shutdown gives back the fullscreen, the pointer and the wake
// lock that the program may still hold.
#include <emscripten.h>

#include <cstdint>

#include "native.h"

namespace {

EM_JS(void, PageShutdown, (), { PyramidPage.shutdown(); });
EM_JS(double, PageNow, (), { return performance.now(); });

}  // namespace

namespace host::native {

void Startup() {}

void Shutdown() { PageShutdown(); }

// The page starts no helper processes.
int RunHelperProcess() { return -1; }

std::uint32_t Ticks() { return static_cast<std::uint32_t>(static_cast<std::uint64_t>(PageNow())); }

}  // namespace host::native
