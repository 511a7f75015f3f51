#pragma once
// The process-wide pseudo-random stream the builders draw from.
//
// It is the C library's own generator, used through glibc's reentrant interface on a
// private state of 128 bytes: initstate_r/random_r with that state size run the very
// generator that srand/rand use (rand is random, which keeps a 128-byte state), so
// SeedStream(s) followed by Draw() calls yields the values srand(s) followed by rand()
// calls yields. The reentrant form takes no lock per draw, unlike rand.
// The reference is std::srand/std::rand itself; the tests compare the two streams.

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace generator {

inline constexpr std::size_t kStreamStateBytes = 128;

// The stream's state: glibc's control block and the state array it points into.
// Valid only after SeedStream.
inline random_data stream_control;
alignas(std::int32_t) inline char stream_state[kStreamStateBytes];

// Starts the stream afresh from seed, as srand(seed) starts rand's stream. May be
// called again to restart it. initstate_r writes into the previous state array when
// the control block points at one, so the block is cleared first.
inline void SeedStream(unsigned seed) {
  std::memset(&stream_control, 0, sizeof stream_control);
  initstate_r(seed, stream_state, kStreamStateBytes, &stream_control);
}

// The next value of the stream, 0 <= result <= RAND_MAX (2^31 - 1 with glibc); the
// same value the next rand() would give after the same seeding and number of calls.
// Requires an earlier SeedStream. O(1).
inline int Draw() {
  std::int32_t value;
  random_r(&stream_control, &value);
  return value;
}

}  // namespace generator
