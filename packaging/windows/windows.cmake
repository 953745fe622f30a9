# windows.cmake: the Windows build, read by the top-level CMakeLists.txt in
# place of the Linux one when cross-building (preset `windows`, toolchain
# cmake/mingw-w64-x86_64.cmake). It makes pyramid.exe from app/, window/ and
# scene/ alone, against the system's own Win32, OpenGL and GLU: no host/, no
# tests, no SDL, X11 or EGL. The exe carries the project's icon and version,
# and CPack makes pyramid-VERSION-win64.zip of it with the README, the
# documents it links to (docs/) and the licence.
enable_language(RC)

add_library(pyramid_warnings INTERFACE)
target_compile_options(pyramid_warnings INTERFACE -Wall -Wextra -Wshadow -Wpedantic
                       $<$<BOOL:${PYRAMID_WERROR}>:-Werror>)

# ---- the icon: made from the PNGs kept in packaging/icons ---------------------------------------
find_program(PYRAMID_ICOTOOL icotool)
if(NOT PYRAMID_ICOTOOL)
  message(FATAL_ERROR "icotool not found: the Windows build makes its icon with it "
                      "(package icoutils; scripts/test and scripts/package install it)")
endif()
set(PYRAMID_ICON_SOURCES ${PROJECT_SOURCE_DIR}/packaging/icons/pyramid-48.png
                         ${PROJECT_SOURCE_DIR}/packaging/icons/pyramid-128.png)
set(PYRAMID_ICO ${CMAKE_CURRENT_BINARY_DIR}/pyramid.ico)
add_custom_command(OUTPUT ${PYRAMID_ICO}
                   COMMAND ${PYRAMID_ICOTOOL} --create --output=${PYRAMID_ICO} ${PYRAMID_ICON_SOURCES}
                   DEPENDS ${PYRAMID_ICON_SOURCES}
                   COMMENT "Making pyramid.ico"
                   VERBATIM)

# ---- the resources: icon and version ------------------------------------------------------------
set(PYRAMID_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
set(PYRAMID_RC ${CMAKE_CURRENT_BINARY_DIR}/pyramid.rc)
configure_file(${CMAKE_CURRENT_LIST_DIR}/pyramid.rc.in ${PYRAMID_RC} @ONLY)
# windres reads the icon while it compiles the script; CMake does not see that.
set_source_files_properties(${PYRAMID_RC} PROPERTIES OBJECT_DEPENDS ${PYRAMID_ICO})

# ---- the program --------------------------------------------------------------------------------
# WIN32: a GUI program (-mwindows), with no console of its own.
add_executable(pyramid WIN32
  app/main_loop.cpp
  window/scene_window.cpp
  scene/scene.cpp
  ${PYRAMID_RC})
target_include_directories(pyramid PRIVATE ${PROJECT_SOURCE_DIR})
# KERNEL32, USER32 and GDI32 come with every MinGW link. MinGW's C and C++
# runtimes are linked in whole, so the exe needs no DLL of MinGW's beside
# it: it imports those three, OPENGL32, GLU32 and msvcrt, all of which every
# Windows has.
target_link_libraries(pyramid PRIVATE opengl32 glu32 pyramid_warnings)
target_link_options(pyramid PRIVATE -static -static-libgcc -static-libstdc++)
set_target_properties(pyramid PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

# ---- the zip ------------------------------------------------------------------------------------
install(TARGETS pyramid RUNTIME DESTINATION . COMPONENT pyramid)
install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE
        DESTINATION . COMPONENT pyramid)
# The README's links (docs/*.md, its picture) stay good in the zip.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs COMPONENT pyramid
        FILES_MATCHING PATTERN "*.md" PATTERN "*.png")

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME pyramid)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The pyramid developers")
set(CPACK_SYSTEM_NAME win64)
set(CPACK_PACKAGE_FILE_NAME pyramid-${PROJECT_VERSION}-win64)
# The files at the top of the zip, not in a folder named after it.
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};${PROJECT_NAME};pyramid;/")
set(CPACK_STRIP_FILES ON)
include(CPack)
