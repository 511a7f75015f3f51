#pragma once
// Replacing a file as a whole: the new content goes to a temporary file in the target's
// folder, which is renamed over the target only once every byte is written and on the
// disk. A failed or interrupted replacement leaves an earlier file exactly as it was
// and no temporary file behind.

#include <span>
#include <string>

#include "command_line/standard_descriptors.hpp"

namespace generator {

// Replaces the file at path with lines, each followed by "\n", and nothing else.
//
// Path is walked one component at a time, each from a descriptor of the folder before
// it. Symbolic links are followed wherever they occur (at most 40 in all, else ELOOP),
// each relative link target taken from the link's own folder; the file the walk ends
// at (created if the last link dangles) is what is replaced, and the links stay as
// they are. A link in a sticky, world-writable folder (/tmp) is followed only if the
// effective user or the folder's owner owns it, as Linux does under
// fs.protected_symlinks = 1 whatever that setting says; else EACCES. A link on the proc
// file system (/proc/self, /proc/<pid>/fd/N) is left to the system, which follows it
// to what it stands for rather than by its text; at the end of the walk, what such a
// link leads to is written into as a device is (below), even a regular file, deleted
// or not. A link on /proc that leads to a stand-in for a standard descriptor closed at
// start-up (closed, from HoldClosedStandardDescriptors) gives ENOENT, anywhere in the
// walk, as the link of a closed descriptor is not there: /dev/stdout with descriptor 1
// closed is refused as a shell refuses `> /dev/stdout` then, and nothing is written.
//
// An existing file must be writable by the effective user, as an open for writing
// would check (else the errno, such as EACCES); a folder gives EISDIR. The new file
// gets the existing file's mode and, where the system lets this process set them, its
// owner and group (else this process's, silently); a new file gets 0666 & ~umask.
//
// A device, FIFO or socket at the end of the walk is not replaced but opened for
// writing, as an ordinary open would (EACCES when not writable, ENXIO for a socket; a
// FIFO's open waits for its reader), and the lines are written into it: no temporary
// file, no change of mode or owner, none of the signal handling below.
//
// The temporary file is made unnamed (O_TMPFILE) where the file system allows it and
// /proc/self/fd is there to name it later, so that a process killed by SIGKILL, which
// cannot be caught, leaves nothing behind; it is given the name of the target followed
// by "." and six letters or digits once it is complete, and at once renamed over the
// target. Elsewhere it is created under that name. The order: write, fsync of the
// file, naming, close, rename, then fsync of the folder, so that after a crash the
// target is the earlier file or the complete new one. The folder's fsync comes after
// the new file is in place and is not reported; it is skipped when the folder cannot
// be opened for reading.
//
// While a named temporary file exists, every catchable signal whose default action
// ends the process (SIGHUP, SIGINT, SIGQUIT, SIGILL, SIGTRAP, SIGABRT, SIGBUS, SIGFPE,
// SIGUSR1, SIGSEGV, SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU, SIGVTALRM,
// SIGPROF, SIGIO, SIGPWR, SIGSYS and SIGRTMIN to SIGRTMAX), unless ignored, removes it
// and then ends the process by the same signal with its default action (a core dump
// where that action makes one); a signal that comes once the file has been renamed
// into place removes nothing. SIGXFSZ is ignored, so a file-size limit makes a write
// fail with EFBIG. The earlier signal actions and mask are back in place when the
// function returns. Not for use from more than one thread.
//
// Returns 0 on success, else the errno value of the first step that failed (the walk,
// the write check, create, set owner and mode, write, fsync, name, close or rename); on
// failure the temporary file is removed and whatever was at path and behind its links
// is untouched, except for the bytes already written into a device, FIFO or a file
// reached through /proc. Writes are retried after EINTR and continued after partial
// writes. Memory is allocated only during the walk, before anything is created, so a
// std::bad_alloc leaves everything as it was. O(total bytes).
int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines,
                         const command_line::ClosedStandardDescriptors& closed);

}  // namespace generator
