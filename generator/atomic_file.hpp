#pragma once
// Replacing a file as a whole: the new content goes to a temporary file in the target's
// folder, which is renamed over the target only once every byte is written and the
// file is closed. A failed or interrupted replacement leaves an earlier file exactly as
// it was and no temporary file behind.

#include <span>
#include <string>

namespace generator {

// Replaces the file at path with lines, each followed by "\n", and nothing else.
//
// A symbolic link at path is followed, link after link (at most 40, else ELOOP), each
// relative link target taken from the link's own folder; the file it ends at (created
// if the last link dangles) is what is replaced, and the links stay as they are. The
// temporary file is that file's name followed by ".XXXXXX".
//
// An existing file must be writable by the effective user, as an open for writing
// would check (else the errno, such as EACCES); a folder gives EISDIR. The new file
// gets the existing file's mode and, where the system lets this process set them, its
// owner and group (else this process's, silently); a new file gets 0666 & ~umask.
//
// A device, FIFO or socket that path leads to, as the system resolves it (which also
// follows /dev/stdout to a pipe or terminal), is not replaced but opened for writing,
// as an ordinary open would (EACCES when not writable, ENXIO for a socket; a FIFO's
// open waits for its reader), and the lines are written into it: no temporary file,
// no change of mode or owner, none of the signal handling below.
//
// While the temporary file exists, SIGINT, SIGTERM and SIGHUP (those not ignored)
// remove it and then end the process by the same signal with its default action; a
// signal that comes once the file has been renamed into place removes nothing. SIGXFSZ
// is ignored, so a file-size limit makes a write fail with EFBIG. The earlier signal
// actions and mask are back in place when the function returns. Not for use from more
// than one thread.
//
// Returns 0 on success, else the errno value of the first step that failed (following
// links, the write check, create, set owner and mode, write, close or rename); on
// failure the temporary file is removed and whatever was at path and behind its links
// is untouched, except for the bytes already written into a device or FIFO. Writes
// are retried after EINTR and continued after partial writes. O(total bytes).
int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines);

}  // namespace generator
