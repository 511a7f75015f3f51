#pragma once
// Standard descriptors (0, 1, 2) closed when the solver starts, held by stand-ins so
// that nothing opened later (the solver opens no file of its own; the C library may)
// takes their numbers and receives the answers or the messages meant for them.

namespace solver {

// Puts a stand-in in place of each of descriptors 0, 1 and 2 that is closed: an end of
// one new pipe, the end that cannot be used the way that descriptor is, the read end
// for 1 and 2 and the write end for 0, close-on-exec. A write on 1 or 2 and a read on 0
// then fail with EBADF, as on a closed descriptor, so the answers' write error and the
// input's read error are those of a closed descriptor. The pipe's other descriptors are
// closed. Where the pipe cannot be made (EMFILE under a limit of four descriptors,
// ENFILE), they stay closed. To be called before anything is opened. O(1) system
// calls.
void HoldClosedStandardDescriptors();

}  // namespace solver
