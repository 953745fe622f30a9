// sdl_guardian.h: the display guardian, a small process of ours that gives
// the desktop's display mode back if the program dies while the mode is
// switched (SIGKILL, a crash, an abort), when nothing of the program's own
// can run any more.
//
// The program starts it (this same executable, run again in guardian mode)
// just before it switches the mode. The guardian records the screen's RandR
// configuration, then waits on a pipe. When the program gives the mode back
// itself it says so on the pipe and the guardian exits without touching
// anything; when the pipe closes without that word, the program has ended
// abnormally and the guardian restores the recorded configuration, then
// exits. It also exits at once if the X server goes away. X11 only: where the
// guardian cannot start, the switch goes ahead without one, and the program
// says so once on standard error.
//
// Kept apart from native.h because Xlib's macros (None, ...) clash with it.
#ifndef PYRAMID_HOST_SDL_GUARDIAN_H
#define PYRAMID_HOST_SDL_GUARDIAN_H

namespace host::sdl {

// Starts the guardian if none is running. Returns once it has recorded the
// configuration (or has failed to start).
void StartDisplayGuardian();
// Tells the guardian the desktop's mode is back and waits for it to exit.
void StopDisplayGuardian();
// In a process started as the guardian, runs it and returns its exit code;
// elsewhere returns -1 at once.
int RunDisplayGuardianIfAsked();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_GUARDIAN_H
