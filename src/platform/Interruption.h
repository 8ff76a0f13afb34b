#pragma once

// How a run on the command line ends when the system ends it: a reader of
// its output that went away, or an interruption (Ctrl-C, the end of the
// terminal session, a kill). Files and folders being made are noted while
// they are unfinished, so that an interrupted run leaves no half-written
// report under its name and no temporary file behind.

#include <string>

namespace kavus {

// Ends the program as the shell expects a pipe's writer to end whose reader
// went away: quietly, by the signal, also when the parent let it be ignored.
[[noreturn]] void EndAsBrokenPipe();
// Whether a write that just failed with errorNumber (errno) failed because
// the reader of the pipe went away. The C runtime of Windows tells that as
// EINVAL, which only the system's own last error sets apart.
[[nodiscard]] bool IsBrokenPipe(int errorNumber);

// Notes the file or folder at path, which this run has just made or emptied,
// as unfinished: what is at the name then is what an interruption removes.
// Returns the note, for NoteFinished; -1 when nothing was noted.
[[nodiscard]] int NoteUnfinished(const std::string& path);
// The note's file is complete, renamed or removed: it stays from now on.
void NoteFinished(int note);

// From now on SIGINT, SIGTERM and SIGHUP (those not ignored) remove the
// unfinished files before the program ends by the signal. Called once, before
// any other thread starts, which then all leave the signals to one thread of
// its own. Nothing on Windows, where the open files cannot be removed.
void RemoveUnfinishedOnInterruption();

}  // namespace kavus
