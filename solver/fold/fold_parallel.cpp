#include "solver/fold/fold_parallel.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>

#include "solver/fold/fold.hpp"
#include "solver/fold/fold_kernel.hpp"

namespace solver {
namespace {

// A tile's columns are a multiple of 8 wide (the widest kernel's block), so
// that a full row of a tile leaves no entry to the scalar steps; its width is
// the table's cut into about kTilesPerThread tiles per thread, between kTileMin
// and kTileMax columns (4 KiB to 32 KiB, in the first level of cache with its
// neighbour's).
constexpr std::size_t kTileMin = 512;
constexpr std::size_t kTileMax = 4096;
constexpr std::size_t kTilesPerThread = 16;
// Values per band: a band of a tile of kTileMin columns is 128 K steps, some
// 20 microseconds, against a microsecond or so for a handoff between cores
// (the waits, the flags' and the rings' cache lines); 256 took 0.95 of 64's
// time from 3 * 10^4 to 3 * 10^5 values on 4 threads (bench/README.md).
constexpr std::size_t kBand = 256;
// Bands between two reports to progress: 4,096 values.
constexpr int kProgressBands = 4096 / kBand;
// Bands of handoff values a ring holds: the producer may run this many bands
// ahead. With 4, on a loaded machine, the waits for a ring slot and for a left
// neighbour's band closed into a cycle through the threads, each woken some
// 100 microseconds late (3 * 10^4 values took 1.7 times as long); with 8 a
// ring slot is seldom waited for, and the waits run one way, left to right.
constexpr std::size_t kRingBands = 8;
// Entries between two tiles' storage, so that neighbours' writes never share a
// cache line.
constexpr std::size_t kGap = 8;

struct alignas(64) TileState {
  // Bands done by the tile, counting those before its first value as done.
  // Written by the tile's thread alone (release), read by its neighbours
  // (acquire).
  std::atomic<int> done{0};
};

// Waits until state.done > band.
void WaitDone(const TileState& state, int band) {
  for (int seen; (seen = state.done.load(std::memory_order_acquire)) <= band;) state.done.wait(seen);
}

}  // namespace

std::vector<std::int64_t> FoldTableParallel(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m,
                                            Workers& workers, FoldProgress* progress) {
  const std::size_t n = values.size();
  if (workers.Count() == 1 || n < kParallelFoldMinValues || Magnitude(m) == 1) {
    return FoldTableWith(level, values, m, progress);
  }
  // Tile t holds columns [lo_t, hi_t): tile 0 the columns 0 ... width, tile t
  // >= 1 the width columns from t * width + 1 on (the last one fewer), so that
  // each tile's row reaches the kernel as a multiple of 8 entries above its
  // slot 0 (tile 0's slot 0 is column 0, folded apart). n >= 4096 > width, so
  // there are 2 tiles or more.
  const std::size_t width = std::clamp(n / (kTilesPerThread * workers.Count()) / 8 * 8, kTileMin, kTileMax);
  const std::size_t tiles = (n - 1 + width - 1) / width;
  const auto lo = [&](std::size_t t) { return t == 0 ? 0 : t * width + 1; };
  const auto hi = [&](std::size_t t) { return std::min(n, (t + 1) * width + 1); };
  // Tile t's storage starts at start(t): its slot 0 (column 0 for tile 0, the
  // handoff slot for the others), then its columns.
  const auto start = [&](std::size_t t) { return t * (width + 1 + kGap); };
  std::vector<std::int64_t> a(start(tiles - 1) + 1 + (hi(tiles - 1) - lo(tiles - 1)), 0);
  std::vector<std::int64_t> rings((tiles - 1) * kRingBands * kBand);
  std::vector<TileState> state(tiles);
  // The first fold, with x_1 as read: the plain steps, as FoldTableWith takes
  // them.
  a[0] = TruncRem(WrapAdd(values[0], values[1]), m);
  a[1] = TruncRem(WrapMul(values[0], values[1]), m);
  const RowFold fold = MakeRowFold(level, m);
  // Value i >= 2 is in band (i - 2) / kBand; tile t first takes value lo_t (its
  // first column's first step), so its first band is below that.
  const int bands = static_cast<int>((n - 2 + kBand - 1) / kBand);  // n < 2^37 in any memory
  const auto first_band = [&](std::size_t t) { return t == 0 ? 0 : static_cast<int>((lo(t) - 2) / kBand); };
  for (std::size_t t = 0; t < tiles; ++t) state[t].done.store(first_band(t), std::memory_order_relaxed);
  const unsigned threads = static_cast<unsigned>(std::min<std::size_t>(workers.Count(), tiles));

  // Tile t's band b: waits for its left neighbour's band b and for the ring
  // slot its right neighbour read at band b - kRingBands, folds, and marks the
  // band done. Touches tile t's storage, ring t - 1 (reads band b's slot) and
  // ring t (writes band b's slot).
  //
  // The handoff values pass through copies on this thread's stack: the band's
  // slot of ring t - 1 is copied in before the rows, and the band's old last
  // column copied out to ring t after them. A ring's cache lines were last
  // touched by the other thread's core; read and written row by row, each line
  // missed in the middle of the rows, and the store waiting on it held the
  // kernel's stores behind it (bench/README.md).
  const auto fold_band = [&](std::size_t t, int b) {
    if (t > 0) WaitDone(state[t - 1], b);
    if (t + 1 < tiles) WaitDone(state[t + 1], b - static_cast<int>(kRingBands));
    std::int64_t* tile = a.data() + start(t);
    const std::int64_t* in = t > 0 ? rings.data() + ((t - 1) * kRingBands + b % kRingBands) * kBand : nullptr;
    std::int64_t* out = t + 1 < tiles ? rings.data() + (t * kRingBands + b % kRingBands) * kBand : nullptr;
    const std::size_t base = t == 0 ? 0 : lo(t) - 1;  // column of slot 0
    const std::size_t last = hi(t) - 1 - base;        // slot of the last column
    const std::size_t band_start = 2 + static_cast<std::size_t>(b) * kBand;
    const std::size_t end = std::min(n, band_start + kBand);
    // The band's values are [first, end), first < end: b >= first_band(t) puts
    // max(lo_t, 2) before band_start + kBand, and b < bands puts band_start
    // below n.
    const std::size_t first = std::max(band_start, std::max<std::size_t>(lo(t), 2));
    alignas(64) std::int64_t from_left[kBand], to_right[kBand];
    if (in != nullptr) std::copy(in + (first - band_start), in + (end - band_start), from_left + (first - band_start));
    for (std::size_t i = first; i < end; ++i) {
      const std::int64_t x = values[i];
      if (in != nullptr) tile[0] = from_left[i - band_start];
      if (out != nullptr) to_right[i - band_start] = tile[last];
      FoldRowDown(fold, tile, std::min(i, hi(t) - 1) - base, x);
      if (t == 0) tile[0] = FoldFirstEntry(fold, tile[0], x);
    }
    if (out != nullptr)
      std::copy(to_right + (first - band_start), to_right + (end - band_start), out + (first - band_start));
    state[t].done.store(b + 1, std::memory_order_release);
    state[t].done.notify_all();
    // Tile 0 is thread 0's, the calling thread's.
    if (t == 0 && progress != nullptr && b % kProgressBands == kProgressBands - 1) progress->Folded(end, n);
  };
  // Thread k's tiles are the snake's t with t mod 2P = k or 2P - 1 - k: k, 2P -
  // 1 - k, 2P + k, ... in increasing order. Nothing in the job allocates or
  // throws, so no thread can leave the others waiting.
  const std::size_t period = 2 * std::size_t{threads};
  workers.Run(threads, [&](unsigned k) {
    const int diagonals = static_cast<int>(tiles) + bands;
    for (int d = 0; d < diagonals; ++d) {
      for (std::size_t round = 0; round < tiles; round += period) {
        for (const std::size_t t : {round + k, round + period - 1 - k}) {
          if (t >= tiles) break;
          const int b = d - static_cast<int>(t);
          if (b >= first_band(t) && b < bands) fold_band(t, b);
        }
      }
    }
  });
  // Close the gaps in place: each tile's columns move down to where they
  // belong.
  for (std::size_t t = 1; t < tiles; ++t) {
    std::memmove(a.data() + lo(t), a.data() + start(t) + 1, (hi(t) - lo(t)) * sizeof(std::int64_t));
  }
  a.resize(n);
  return a;
}

}  // namespace solver
