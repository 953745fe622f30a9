// sdl_guardian.h: the display guardian. It is a small process of ours that
// gives the desktop's display mode back if the program dies while the mode
// is switched (SIGKILL, a crash, an abort), when nothing of the program's
// own can run any more.
//
// Start: the program starts it once a switch is asked for
// (ChangeDisplaySettingsA). It is a fork of the program while the program
// has no other thread (the usual case: before the GL context starts its
// threads). Otherwise it is this same executable, run again in guardian
// mode. The program waits for it to be ready just before it switches the
// mode.
//
// The record: the guardian joins the holders of a switched mode, listed on
// the root window (_PYRAMID_MODE_HOLDERS). Each holder is a window of one
// guardian's connection, so a holder that is gone no longer counts.
//   - The first holder records the screen's RandR configuration on the root
//     (_PYRAMID_DESKTOP_MODE).
//   - Later ones take that record, since the screen then shows another
//     program's switched mode.
//
// What it guards: before the program switches the primary, it tells the
// guardian which CRTC will show which mode (TellDisplayGuardian), through
// the same pipe the guardian watches.
//
// The end: the guardian waits for the program's end of that pipe to close.
//   - The program closes it once it has given the mode back, and waits for
//     the guardian before it ends.
//   - The kernel closes it when the program dies.
// Either way the guardian gives that CRTC the desktop's recorded mode, where
// it still shows the mode the program held, as Windows gives back the
// desktop's stored mode. Nothing else changes: a monitor the user moved,
// switched off or set to another mode stays so, and the screen is sized to
// what the lit monitors cover (GiveBackCrtcMode, sdl_randr.h).
// The guardian then leaves the holders, the last one taking the record
// away, and exits. It also exits at once if the X server goes away.
//
// X11 only. Where the guardian cannot start, the switch goes ahead without
// one, and the program says so once on standard error.
//
// Kept apart from native.h because Xlib's macros (None, ...) clash with it.
#ifndef PYRAMID_HOST_SDL_GUARDIAN_H
#define PYRAMID_HOST_SDL_GUARDIAN_H

namespace host::sdl {

// Starts the guardian if none is running, without waiting for it: it records
// the configuration while the program goes on (creating its window and GL
// context, say), so that StartDisplayGuardian then finds it ready or nearly.
void SpawnDisplayGuardian();
// Starts the guardian if none is running. Returns once it has recorded the
// configuration (or has failed to start).
void StartDisplayGuardian();
// Tells a running guardian what the program holds: `crtc` showing `mode`
// (RandR ids). The last one told counts. Nothing without a guardian.
void TellDisplayGuardian(unsigned long crtc, unsigned long mode);
// Tells the guardian the program's own restore is done: it puts the recorded
// mode back and exits, while the program goes on.
void StopDisplayGuardian();
// Waits for a guardian told to stop to have put the recorded mode back and
// exited (its end of the ready pipe closing says so at once, with no
// polling); at most 10 s, then it is killed. Shutdown calls it last, so the
// mode is back when the program has ended.
void FinishDisplayGuardian();
// In a process started as the guardian, runs it and returns its exit code;
// elsewhere returns -1 at once.
int RunDisplayGuardianIfAsked();

}  // namespace host::sdl

#endif  // PYRAMID_HOST_SDL_GUARDIAN_H
