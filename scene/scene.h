// scene.h: the OpenGL scene, a colour-shaded four-sided pyramid tumbling about
// the X axis by one degree per frame, seen through a 45-degree perspective.
//
// Every routine here issues OpenGL 1.1 and GLU calls only and must run on the
// thread that owns the rendering context. With no context current the calls
// do nothing. The scene knows nothing of windows or messages.
#ifndef PYRAMID_SCENE_SCENE_H
#define PYRAMID_SCENE_SCENE_H

#include <windows.h>

#include <cstdint>

// The pyramid's rotation in degrees. Starts at 0, grows by 1 each frame and
// is never reduced modulo 360; in single precision it stops growing at 2^24.
extern float pyramidAngle;

// Sets the fixed OpenGL state (texturing on, smooth shading, black clear,
// clear depth 1 and depth test with GL_LEQUAL, the nicest perspective hint). Needs a current
// context. Always returns TRUE.
BOOL SetupSceneState();

// Sets the viewport to width x height and a 45-degree perspective of aspect
// width / height; a height of 0 is taken as 1. Leaves the model-view matrix
// current and reset.
void ResizeScene(std::int32_t width, std::int32_t height);

// Advances the angle by one degree and draws one frame into the back buffer.
// Presenting it is the caller's job. Allocates nothing. Always returns TRUE.
BOOL DrawSceneFrame();

#endif  // PYRAMID_SCENE_SCENE_H
