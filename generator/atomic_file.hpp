#pragma once
// Replacing a file as a whole: the new content goes to a temporary file in the same
// folder, which is renamed over the target only once every byte is written and the
// file is closed. A failed replacement leaves an earlier file exactly as it was.

#include <span>
#include <string>

namespace generator {

// Replaces the file at path with lines, each followed by "\n", and nothing else. The
// new file gets mode 0666 & ~umask. Returns 0 on success, else the errno value of the
// first step that failed (create, write, close or rename); on failure the temporary
// file is removed and whatever was at path is untouched. Writes are retried after
// EINTR and continued after partial writes. O(total bytes).
int ReplaceFileWithLines(const std::string& path, std::span<const std::string> lines);

}  // namespace generator
