# web.cmake: the web build, read by the top-level CMakeLists.txt in place of
# the Linux one when building with Emscripten (preset `web`). It makes
# pyramid.js and pyramid.wasm from app/, window/, scene/, the Win32 layer and
# the web backend (host/web), and puts them beside index.html in web/: a
# folder any static server serves. No tests here: the default build's tests
# (label web) drive this folder in a browser.
add_library(pyramid_warnings INTERFACE)
target_compile_options(pyramid_warnings INTERFACE -Wall -Wextra -Wshadow -Wno-unused-parameter
                       $<$<BOOL:${PYRAMID_WERROR}>:-Werror>)

set(PYRAMID_WEB_DIR ${CMAKE_BINARY_DIR}/web)
add_executable(pyramid
  app/main_loop.cpp
  window/scene_window.cpp
  scene/scene.cpp
  ${PYRAMID_WIN32_SOURCES}
  host/win32/main.cpp
  host/web/web_dialog.cpp
  host/web/web_display.cpp
  host/web/web_events.cpp
  host/web/web_gl.cpp
  host/web/web_process.cpp
  host/web/web_window.cpp)
target_include_directories(pyramid PRIVATE host/include host ${PROJECT_SOURCE_DIR})
target_compile_definitions(pyramid PRIVATE PYRAMID_VERSION="${PROJECT_VERSION}"
                           PYRAMID_COPYRIGHT="web build")
target_link_libraries(pyramid PRIVATE pyramid_warnings)
# The legacy GL emulation gives the program OpenGL 1.1 on WebGL 1, set up by
# an EGL context; ASYNCIFY lets the loop and the boxes wait for the browser.
# The page (web_page.js) starts main() itself.
set(PYRAMID_WEB_PAGE_JS ${PROJECT_SOURCE_DIR}/host/web/web_page.js)
target_link_options(pyramid PRIVATE
  -sLEGACY_GL_EMULATION=1 -sASYNCIFY=1 -sASYNCIFY_STACK_SIZE=16384 -sENVIRONMENT=web
  -sALLOW_MEMORY_GROWTH=1 -sEXPORTED_FUNCTIONS=_main -lGL -lGLU -lEGL
  "SHELL:--pre-js ${PYRAMID_WEB_PAGE_JS}")
set_target_properties(pyramid PROPERTIES SUFFIX .js RUNTIME_OUTPUT_DIRECTORY ${PYRAMID_WEB_DIR}
                      LINK_DEPENDS ${PYRAMID_WEB_PAGE_JS})
add_custom_command(TARGET pyramid POST_BUILD
                   COMMAND ${CMAKE_COMMAND} -E copy_if_different
                           ${PROJECT_SOURCE_DIR}/host/web/index.html ${PYRAMID_WEB_DIR}/index.html
                   VERBATIM)
