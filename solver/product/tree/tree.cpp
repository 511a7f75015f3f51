#include "solver/product/tree/tree.hpp"

#if __has_include(<malloc.h>)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "solver/memory/large_allocator.hpp"
#include "solver/product/arithmetic/word_modulus.hpp"
#include "solver/product/crt/crt.hpp"
#include "solver/product/transform/bivariate_convolution.hpp"
#include "solver/product/transform/convolution.hpp"
#include "solver/product/tree/combine.hpp"
#include "solver/product/tree/direct_products.hpp"

namespace solver {
namespace {

using U = unsigned __int128;

// Bit width of x: the least w with x < 2^w.
int Width(std::uint64_t x) { return std::bit_width(x); }

// The split of a node of n values, more than a leaf's, into children of a <= b = n - a: b the
// largest power of two below n. A node of 2^k values then has children of 2^(k-1) and
// a product of 2^k - 1 coefficients, a transform of exactly 2^k points, so the tree
// is a chain of such unpadded subtrees, one per binary digit of n above the leaves',
// met smallest first; only the chain's products, one per digit, pay for rounding up.
std::size_t LeftSize(std::size_t n) { return n - std::bit_floor(n - 1); }

// A node's weight in the share of the work done (ProductProgress): n log2^2 n for n values,
// the log as a bit width. In doubles, which no tree's sum can overflow.
double NodeWork(std::size_t n) {
  const auto w = static_cast<double>(Width(n));
  return static_cast<double>(n) * w * w;
}

// The sum of NodeWork over the nodes of a tree of n values above leaves of up to `leaf`.
// A node of 2^k values has two children alike, weighed once; every other node's right
// child is such a one, so the left ones' chain is walked alone: O(log^2 n).
double TreeWork(std::size_t n, std::size_t leaf) {
  if (n <= leaf) return 0;
  if (std::has_single_bit(n)) return 2 * TreeWork(n / 2, leaf) + NodeWork(n);
  const std::size_t a = LeftSize(n);
  return TreeWork(a, leaf) + TreeWork(n - a, leaf) + NodeWork(n);
}

// log2 of the longest transform that the products of a tree of n values take with
// transforms of at most 2^log_cap points (1 <= log_cap), counting the nodes of more
// than `leaf` values for which takes(values) holds: a product's pieces' length
// (PieceLength), else its whole length or, past the cap, the blocks' 2^log_cap; at
// least 1. The tables of a tree are made for this length, not for the top product's
// bit_ceil(n - 1): a top node of a short child beside a long one takes pieces, and then
// no transform reaches that length (10^4 values: the top product in pieces of 2^12, the
// longest transform 2^13, not 2^14). Every product takes the same form with this cap as
// with 2^log_cap: PieceLength's candidates at the lower cap are those at the higher one
// up to it, among them the one chosen there. O(log^2 n), as TreeWork.
template <typename Takes>
int LogLongestTransform(std::size_t n, std::size_t leaf, int log_cap, const Takes& takes) {
  const std::size_t cap = std::size_t{1} << log_cap;
  const auto longest = [&](const auto& self, std::size_t m) -> std::size_t {
    if (m <= leaf) return 1;
    const std::size_t a = LeftSize(m);
    std::size_t length = self(self, a);
    if (!std::has_single_bit(m)) length = std::max(length, self(self, m - a));
    if (takes(m)) {
      const std::size_t pieces = PieceLength(a, m - a, cap);
      length = std::max(length, pieces != 0 ? pieces : std::min(std::bit_ceil(m - 1), cap));
    }
    return length;
  };
  return std::max(1, std::countr_zero(longest(longest, n)));
}

// The work done of a tree whose progress is told (ProductTreeSums): added to by the trees
// of every thread, told by the calling thread's.
struct TreeProgress {
  TreeProgress(ProductProgress& hook, double total) : hook(hook), total(total) {}
  ProductProgress& hook;
  double total;  // TreeWork of the whole tree, > 0
  std::atomic<double> done{0};
};

// With the CRT primes, nodes of up to this many values take the schoolbook product
// (ProductTree::MergeSchoolbook): at 32 values it beats three to five primes' transforms
// by 3-8 % over a whole tree of 10^6 values, while at 64 it is even with them and modulo
// p itself, one transform, it loses from 32 on. Above leaves of 64 values (the vector
// leaves, leaves.hpp) no node is this small, and a schoolbook of nodes of 128 would
// cost 2-4 % more instructions than their transforms over such a tree.
constexpr std::size_t kCrtSchoolbookSize = 32;

// Where the products of 64 values' nodes take five or more primes (p >= 2^57), nodes of
// up to this many: there the schoolbook of 64 beats the transforms, over trees of
// 4,096 and 65,536 values modulo 2^62 - 57 by 3 % and 8 % (ntt_bench tree62/, the
// least of five runs), and is even with them modulo 2^58 + 27.
constexpr std::size_t kWideCrtSchoolbookSize = 64;

// The CRT primes' tables for transforms of up to 2^kKeptLog points are made once per
// process and kept for the trees after: a run of many small cases would otherwise make
// the same tables for every case (3-5 % of such a run). At most about 6 * 2 * 4 2^16
// bytes (3 MiB) in all, each prime's tables for every log up to 16; longer tables are
// the tree's own, their O(L) making small beside the product's O(L log^2 L).
constexpr int kKeptLog = 16;

// The ConvolutionPrime of kCrtPrimes[i] for up to 2^log_max points, 1 <= log_max <=
// kKeptLog, i < kMaxPrimes: made on the first call, then the same object; safe from
// any thread (each built under its own once_flag). O(2^log_max) the first time, O(1)
// after.
const ConvolutionPrime& KeptCrtPrime(std::size_t i, int log_max) {
  static std::once_flag made[kMaxPrimes][kKeptLog + 1];
  static std::optional<ConvolutionPrime> kept[kMaxPrimes][kKeptLog + 1];
  std::call_once(made[i][log_max],
                 [i, log_max] { kept[i][log_max].emplace(MakeConvolutionPrime(CrtPrimeConstants()[i], log_max)); });
  return *kept[i][log_max];
}

// The tables of p itself, a transform prime below 2^31, for up to 2^log_max points,
// 1 <= log_max <= its order: the thread's last ones when they were for the same p and
// log_max, else made, and kept for the thread's next tree up to kKeptLog (at most about
// 4 2^16 bytes), so that a run of cases modulo p makes them once. O(2^log_max) when
// made, O(1) otherwise.
std::shared_ptr<const ConvolutionPrime> DirectPrime(std::uint32_t p, int log_max) {
  thread_local std::shared_ptr<const ConvolutionPrime> last;
  thread_local int last_log = 0;
  if (last != nullptr && last->roots.prime.q == p && last_log == log_max) return last;
  auto made = std::make_shared<const ConvolutionPrime>(MakeConvolutionPrime(MakeNttPrime(p), log_max));
  last = log_max <= kKeptLog ? made : nullptr;
  last_log = log_max;
  return made;
}

// The CRT reconstruction modulo p for products of up to `count` primes, 1 <= count <=
// kMaxPrimes: the thread's last when it was made for the same p and at least as many
// primes (its stages for fewer are the same), else made and kept for the thread's next
// tree, so that a run of cases modulo p makes Garner's constants once. O(count^3 +
// count^2 log q) when made, O(1) otherwise.
std::shared_ptr<const CrtReconstruction> KeptReconstruction(std::uint64_t p, std::size_t count) {
  thread_local std::shared_ptr<const CrtReconstruction> last;
  thread_local std::uint64_t last_p = 0;
  thread_local std::size_t last_count = 0;
  if (last != nullptr && last_p == p && last_count >= count) return last;
  last = std::make_shared<const CrtReconstruction>(p, count);
  last_p = p;
  last_count = count;
  return last;
}

// A tree's scratch of at least this many bytes is taken in whole huge pages
// (kLargeBlockBytes, advised as such): a 4 KiB page's first write is a fault of about
// 2 us here, against some 50 us for a huge page, and such a scratch is mostly written
// (10^5 values mod 7,681: 8.1 to 7.7 ms, 1,228 faults to about 900, on a Zen 5).
constexpr std::size_t kLeastHugeScratch = std::size_t{1} << 20;

// Tasks per thread in ProductTreeSumsParallel.
constexpr std::size_t kTasksPerThread = 16;

// Modulo p itself, the top nodes' products of at least this many coefficients are
// taken on the threads (ConvolveOnThreads): below it a product takes some tens of
// microseconds, the handoffs' order.
constexpr std::size_t kLeastSplitProduct = std::size_t{1} << 12;

class ProductTree {
 public:
  // The tree of n values modulo modulus.p on level's kernels, transforms capped at
  // 2^log_max_transform points (ProductTreeSums); with workers, the CRT primes' tables
  // that are not kept are made on their threads, a prime on each.
  ProductTree(const ProductModulus& modulus, std::size_t n, cpu::IsaLevel level, int log_max_transform,
              Workers* workers = nullptr)
      : modulus_(MakeWordModulus(modulus.p)), level_(level), leaf_size_(LeafSize(level, modulus.p)) {
    const std::uint64_t p = modulus.p;
    const int order = modulus.transform_order;
    // The top product has n - 1 coefficients; the largest transform is the least
    // power of two holding them, or the pieces' or blocks' length. Modulo p itself
    // for every product of at most 16 times the longest transform p's 2-adic order
    // admits, in pieces or blocks past that length (at most 16 and 32 per operand: their
    // products still cost less than three primes' transforms); the CRT primes for the
    // longer products above.
    const int log_top = n <= 2 ? 1 : Width(n - 2);
    const std::size_t top = n >= 2 ? n - 1 : 0;
    std::size_t direct_length = 0;
    if (order >= std::min(log_top, kLeastDirectOrder)) {  // 0 when p is no transform prime
      const int log_cap = std::min({order, log_max_transform, log_top});
      direct_limit_ = std::size_t{16} << log_cap;
      log_direct_ =
          LogLongestTransform(n, leaf_size_, log_cap, [this](std::size_t m) { return m - 1 <= direct_limit_; });
      direct_blocks_ = log_direct_ == log_cap;
      direct_prime_ = DirectPrime(static_cast<std::uint32_t>(p), log_direct_);
      direct_.emplace(direct_prime_, log_direct_, top);
      direct_length = direct_->MaxLength();
    }
    if (!direct_)
      schoolbook_size_ =
          CrtPrimeCount(kWideCrtSchoolbookSize / 2, p) >= 5 ? kWideCrtSchoolbookSize : kCrtSchoolbookSize;
    std::size_t count = 1;
    if (top > direct_limit_) {
      // The top product's smaller child, n / 2 values, has the most; no product
      // needs more primes than it.
      count = CrtPrimeCount(std::max<std::size_t>(n / 2, 1), p);
      int crt_order = log_max_transform;
      for (std::size_t i = 0; i < count; ++i) crt_order = std::min(crt_order, std::countr_zero(kCrtPrimes[i] - 1));
      const int log_crt = LogLongestTransform(n, leaf_size_, std::min(crt_order, log_top), [this](std::size_t m) {
        return m - 1 > direct_limit_ && m > schoolbook_size_;
      });
      crt_length_ = std::size_t{1} << log_crt;
      if (log_crt > kKeptLog) {
        own_primes_.resize(count);
        const auto make = [&](std::size_t i) {
          own_primes_[i] = MakeConvolutionPrime(CrtPrimeConstants()[i], log_crt);
        };
        if (workers != nullptr) {
          const auto threads = static_cast<unsigned>(std::min<std::size_t>(workers->Count(), count));
          workers->Run(threads, [&](unsigned t) {
            for (std::size_t i = t; i < count; i += threads) make(i);
          });
        } else {
          for (std::size_t i = 0; i < count; ++i) make(i);
        }
        for (const ConvolutionPrime& prime : own_primes_) primes_.push_back(&prime);
      } else {
        for (std::size_t i = 0; i < count; ++i) primes_.push_back(&KeptCrtPrime(i, log_crt));
      }
      crt_ = KeptReconstruction(p, count);
    }
    length_ = std::max(direct_length, crt_length_);
    top_ = top;
    terms_ = static_cast<std::size_t>(std::max<std::uint64_t>(~std::uint64_t{0} / p, 2) - 1);
    MakeScratch(top, length_);
  }

  // A tree with shape's settings and tables (shape outlives it, and is not changed)
  // and scratch of its own for nodes of up to `largest` values, 2 <= largest <= the
  // n of shape: for the threads that build parts of shape's tree at once. Its nodes'
  // products are those that shape would take, as every choice depends on the node
  // and on shape's n alone; their transforms and pieces are at most
  // bit_ceil(largest - 1) points, all the scratch Convolve then reaches. O(log n).
  // With shape's progress, told by this tree when on_caller (it runs on the calling thread).
  ProductTree(const ProductTree& shape, std::size_t largest, bool on_caller)
      : modulus_(shape.modulus_),
        level_(shape.level_),
        leaf_size_(shape.leaf_size_),
        direct_prime_(shape.direct_prime_),
        log_direct_(shape.log_direct_),
        direct_blocks_(shape.direct_blocks_),
        direct_limit_(shape.direct_limit_),
        primes_(shape.primes_),
        crt_length_(shape.crt_length_),
        crt_(shape.crt_),
        length_(shape.length_),
        top_(shape.top_),
        schoolbook_size_(shape.schoolbook_size_),
        terms_(shape.terms_),
        progress_(shape.progress_),
        tells_(on_caller) {
    if (direct_prime_) direct_.emplace(direct_prime_, log_direct_, top_);
    MakeScratch(largest - 1, std::min(length_, std::bit_ceil(largest - 1)));
  }

  // The top nodes' products (Join, Build) then run on the threads of workers: the
  // CRT primes' at once, each prime's on one, and those modulo p itself of at least
  // kLeastSplitProduct coefficients split (ConvolveOnThreads); workers outlives this
  // tree's use.
  void UseThreads(Workers& workers) { workers_ = &workers; }

  // The nodes built then count in progress, which this tree tells (it runs on the calling
  // thread), and so do the trees of its shape made after; progress outlives their use.
  void UseProgress(TreeProgress& progress) {
    progress_ = &progress;
    tells_ = true;
  }

  // The most values of a leaf. O(1).
  std::size_t LeafSizeOf() const { return leaf_size_; }

  // values in place, as ProductTreeSums; the node at `depth` below the root,
  // the left (side 0) or right (1) child of its parent.
  void Build(std::span<std::uint64_t> values, std::size_t depth = 0, std::size_t side = 0) {
    if (values.size() <= leaf_size_) {
      // A leaf, its sums already in place (ProductTreeSums).
      if (direct_) direct_->Forget(depth, side);
      return;
    }
    const std::size_t a = LeftSize(values.size());
    Build(values.first(a), depth + 1, 0);
    Build(values.subspan(a), depth + 1, 1);
    Node(values, a, depth, side);
    Built(values.size(), depth == 0);
  }

  // The node of values, more than a leaf's, from its children as Build leaves them,
  // built by this tree or another of the same shape: as Build's last step, with no
  // transform kept from the children or for the parent. Scratch as this tree's.
  void Join(std::span<std::uint64_t> values) {
    if (direct_) {
      direct_->Forget(1, 0);
      direct_->Forget(1, 1);
    }
    Node(values, LeftSize(values.size()), 0, 0);
    Built(values.size(), true);
  }

 private:
  // Counts the node of n values just built; after a node of kProgressNodeSize values or
  // more, or the last of a Build or Join, adds the count to the tree's progress, which
  // is told when this tree tells it. Nothing without a progress.
  void Built(std::size_t n, bool last) {
    if (progress_ == nullptr) return;
    pending_ += NodeWork(n);
    if (n < kProgressNodeSize && !last) return;
    const double done = progress_->done.fetch_add(pending_, std::memory_order_relaxed) + pending_;
    pending_ = 0;
    if (tells_) progress_->hook.Built(std::min(done / progress_->total, 1.0));
  }

  // The scratch of products of up to `top` coefficients and transforms of up to
  // `length` points: a product of c coefficients is written as one row of c per prime
  // (rows_), each transformed where it lies: a row's transform runs on into the rows
  // after it, not yet written, and past the last; y_ holds the right operand's.
  void MakeScratch(std::size_t top, std::size_t length) {
    const std::size_t count = std::max<std::size_t>(primes_.size(), 1);
    const std::size_t rows_size = (count - 1) * top + std::max(length, top);
    products_.resize(std::min(schoolbook_size_, top));
    // The products modulo p longer than its transforms take their blocks in y_ too, so
    // that each level's blocks write the same pages; with tables shorter than the cap
    // (direct_blocks_ false) no product takes blocks, and those longer than the tables
    // take pieces, whose two transforms y_ holds.
    const std::size_t direct_length = direct_ ? direct_->MaxLength() : 0;
    const std::size_t longest_direct = std::min(direct_limit_, top);
    const std::size_t y_size = longest_direct <= direct_length ? length
                               : direct_blocks_
                                   ? std::max(length, BivariateScratchSize(longest_direct + 1, direct_length))
                                   : std::max(length, 2 * direct_length);
    // One block for both, in whole huge pages from kLeastHugeScratch on (words * 4 <
    // 2^63 for any size that memory holds: no wrap).
    const std::size_t words = rows_size + y_size, huge = kLargeBlockBytes / sizeof(std::uint32_t);
    scratch_ = MakeLargeBuffer<std::uint32_t>(
        words * sizeof(std::uint32_t) >= kLeastHugeScratch ? (words + huge - 1) / huge * huge : words);
    rows_ = {scratch_.get(), rows_size};
    y_ = {scratch_.get() + rows_size, y_size};
  }

  // Build's step at the node of values at (depth, side), its children s[0, a) and
  // s[a, n) built.
  void Node(std::span<std::uint64_t> values, std::size_t a, std::size_t depth, std::size_t side) {
    if (direct_ && values.size() - 1 <= direct_limit_) {
      if (workers_ != nullptr && values.size() - 1 >= kLeastSplitProduct) {
        // A top node's product on the threads: no transform kept for the parent
        // (Join's nodes take none from their children).
        direct_->Forget(depth, side);
        ConvolveOnThreads(level_, *direct_prime_, values.first(a), values.subspan(a), rows_, direct_->MaxLength(), y_,
                          *workers_);
        return CombineRowOnThreads(level_, values, a, rows_, static_cast<std::uint32_t>(modulus_.p), *workers_);
      }
      const std::span<const std::uint32_t> product = direct_->Multiply(level_, values, a, depth, side, rows_, y_);
      return CombineRow(level_, values, a, product, static_cast<std::uint32_t>(modulus_.p));
    }
    if (direct_) direct_->Forget(depth, side);
    if (values.size() <= schoolbook_size_) return MergeSchoolbook(values, a);
    Merge(values, a);
  }

  // Merge with A' B' by the schoolbook product: each coefficient a sum of at most a
  // products. Where `terms_` >= a it is reduced once: t (p - 1)^2 + p <= p 2^64 for
  // t = 1 and for t = floor((2^64 - 1) / p) - 1 < 2^64 / p - 1, so each partial sum
  // of up to terms_ products is in RemWide's range. Otherwise (p > 2^64 / (a + 1),
  // a few products a partial sum) the sum is kept exactly in three words and reduced
  // twice, its top two words and then the rest: it is below a (p - 1)^2 < a p 2^63
  // (p <= 2^63), so its top word is below a p / 2^65 < p, and the first remainder is
  // below p: both in RemWide's range. O(a b).
  void MergeSchoolbook(std::span<std::uint64_t> s, std::size_t a) {
    const std::size_t b = s.size() - a, c = s.size() - 1;
    const std::uint64_t* left = s.data();
    const std::uint64_t* right = s.data() + a;
    for (std::size_t k = 0; k < c; ++k) {
      const std::size_t first = k >= b ? k - b + 1 : 0, last = std::min(k, a - 1);
      std::uint64_t sum = 0;
      if (terms_ >= a) {
        U partial = 0;
        for (std::size_t i = first; i <= last; ++i) partial += U{left[i]} * right[k - i];
        sum = RemWide(partial, modulus_);
      } else {
        U low = 0;
        std::uint64_t top = 0;
        for (std::size_t i = first; i <= last; ++i) {
          const U product = U{left[i]} * right[k - i];
          low += product;
          top += low < product;  // the carry out of the low two words
        }
        const std::uint64_t high = RemWide((U{top} << 64) | static_cast<std::uint64_t>(low >> 64), modulus_);
        sum = RemWide((U{high} << 64) | static_cast<std::uint64_t>(low), modulus_);
      }
      products_[k] = sum;
    }
    Combine(
        s, a, [this](std::size_t i) { return products_[i]; }, modulus_);
  }

  // The node of s from its children s[0, a) and s[a, n): e_k = a_k + b_k + c_(k-2),
  // c = A' B' modulo as many CRT primes as its coefficients need.
  void Merge(std::span<std::uint64_t> s, std::size_t a) {
    const std::size_t c = s.size() - 1;
    const std::size_t k = CrtPrimeCount(std::min(a, s.size() - a), modulus_.p);
    if (workers_ != nullptr && k >= 2) return MergeOnThreads(s, a, k);
    for (std::size_t j = 0; j < k; ++j)
      Convolve(level_, *primes_[j], s.first(a), s.subspan(a), rows_.subspan(j * c), crt_length_, y_);
    crt_->CombineNode(level_, k, rows_, s, a);
  }

  // Merge with its k primes' products on workers_' threads at once: whole products
  // split in halves (ConvolveWholeOnThreads) where a prime a thread would leave
  // threads idle (k < P) and their sixths of a product fill the threads' turns better
  // (three primes on four threads: five sixths of a product's time against one), else
  // each prime's on one thread (for k >= P the split's row of scratch per prime costs
  // more memory than its turns save time, bench/README.md). A product taken whole runs
  // on past its c coefficients to bit_ceil(c), so each row takes that much room (in
  // rows_ when it holds them, else in a buffer of the call's), and the rows are moved
  // together after; each thread but the calling one (each prime but the first, split)
  // has scratch of its own.
  void MergeOnThreads(std::span<std::uint64_t> s, std::size_t a, std::size_t k) {
    const std::size_t c = s.size() - 1, b = s.size() - a;
    const bool whole = c <= crt_length_ && PieceLength(a, b, crt_length_) == 0;
    const std::size_t stride = whole ? std::bit_ceil(c) : c;
    const LargeBuffer<std::uint32_t> apart =
        MakeLargeBuffer<std::uint32_t>(k * stride <= rows_.size() ? 0 : k * stride);
    const std::span<std::uint32_t> rows = k * stride <= rows_.size() ? rows_ : std::span(apart.get(), k * stride);
    const std::size_t count = workers_->Count();
    const auto turns = [count](std::size_t jobs) { return (jobs + count - 1) / count; };
    if (whole && stride >= 4 && k < count && turns(4 * k) + turns(2 * k) < 6) {
      std::vector<LargeBuffer<std::uint32_t>> own(k);
      std::vector<WholeProduct> products;
      for (std::size_t j = 0; j < k; ++j) {
        own[j] = MakeLargeBuffer<std::uint32_t>(j == 0 ? 0 : stride);
        products.push_back(
            {primes_[j], rows.subspan(j * stride, stride), j == 0 ? y_ : std::span(own[j].get(), stride)});
      }
      ConvolveWholeOnThreads(level_, products, s.first(a), s.subspan(a), *workers_);
    } else {
      const auto threads = static_cast<unsigned>(std::min(count, k));
      workers_->Run(threads, [&](unsigned t) {
        const LargeBuffer<std::uint32_t> own = MakeLargeBuffer<std::uint32_t>(t == 0 ? 0 : crt_length_);
        const std::span<std::uint32_t> y = t == 0 ? y_ : std::span(own.get(), crt_length_);
        for (std::size_t j = t; j < k; j += threads)
          Convolve(level_, *primes_[j], s.first(a), s.subspan(a), rows.subspan(j * stride, stride), crt_length_, y);
      });
    }
    // Row j's destination starts before its source (stride > c) and after the rows
    // moved before it: a forward copy.
    if (stride != c)
      for (std::size_t j = 1; j < k; ++j) std::copy_n(rows.data() + j * stride, c, rows.data() + j * c);
    crt_->CombineNodeOnThreads(level_, k, rows, s, a, *workers_);
  }

  WordModulus modulus_;
  cpu::IsaLevel level_;
  std::size_t leaf_size_;  // nodes of at most this many values are leaves
  // The products modulo p itself when it is a transform prime, and the most
  // coefficients of a product taken so.
  std::shared_ptr<const ConvolutionPrime> direct_prime_;  // p's tables, when direct_
  int log_direct_ = 0;
  bool direct_blocks_ = false;  // whether products longer than p's transforms may take blocks
  std::optional<DirectProducts> direct_;
  std::size_t direct_limit_ = 0;
  std::vector<ConvolutionPrime> own_primes_;     // the CRT primes' tables longer than the kept ones
  std::vector<const ConvolutionPrime*> primes_;  // the CRT primes, for longer products (Merge)
  std::size_t crt_length_ = 0;
  std::shared_ptr<const CrtReconstruction> crt_;  // for products taking up to primes_.size()
  std::size_t length_ = 0;                        // the longest transform
  std::size_t top_ = 0;                           // the coefficients of the tree's top product
  // Scratch of the products (rows_, then y_), left uninitialised: each product writes
  // before it reads, and pages that no product reaches are never touched.
  LargeBuffer<std::uint32_t> scratch_;
  std::span<std::uint32_t> rows_, y_;
  std::size_t schoolbook_size_ = 0;  // nodes of at most this many values: MergeSchoolbook
  std::size_t terms_ = 1;
  std::vector<std::uint64_t> products_;  // MergeSchoolbook's A' B'
  Workers* workers_ = nullptr;           // the threads that Merge may run on (UseThreads)
  TreeProgress* progress_ = nullptr;     // where the nodes built count (UseProgress)
  bool tells_ = false;                   // whether this tree tells progress_'s hook
  double pending_ = 0;                   // the work of the nodes built, not yet in progress_
};

// The tree's parts for threads: the nodes of at most task_size values that are no
// part of a larger such node (tasks), each built whole by one thread, and the nodes
// above them by height (rounds[h - 1] the nodes whose highest child is at height
// h - 1, a task at 0), each round's nodes independent of one another.
struct TreeParts {
  std::vector<std::span<std::uint64_t>> tasks;
  std::vector<std::vector<std::span<std::uint64_t>>> rounds;
};

// Adds the node s and those below it to parts; returns its height. O(nodes).
std::size_t AddParts(std::span<std::uint64_t> s, std::size_t task_size, TreeParts& parts) {
  if (s.size() <= task_size) {
    parts.tasks.push_back(s);
    return 0;
  }
  const std::size_t a = LeftSize(s.size());
  const std::size_t height =
      1 + std::max(AddParts(s.first(a), task_size, parts), AddParts(s.subspan(a), task_size, parts));
  if (parts.rounds.size() < height) parts.rounds.resize(height);
  parts.rounds[height - 1].push_back(s);
  return height;
}

// Runs build(tree, node) for each of nodes, larger first, on up to workers.Count()
// threads, each node on one of them with trees[k] on thread k (0 the calling one), a
// tree of shape's made when it takes its first node (for nodes of up to `largest`
// values, at least the largest of nodes) and kept for the calls after, so that its
// scratch is reused, not given back and taken anew. build is Build or Join.
template <typename BuildNode>
void BuildOnThreads(Workers& workers, const ProductTree& shape, std::vector<std::optional<ProductTree>>& trees,
                    std::size_t largest, std::vector<std::span<std::uint64_t>>& nodes, BuildNode build) {
  std::sort(nodes.begin(), nodes.end(), [](auto x, auto y) { return x.size() > y.size(); });
  std::atomic<std::size_t> next{0};
  const auto threads = static_cast<unsigned>(std::min<std::size_t>(workers.Count(), nodes.size()));
  workers.Run(threads, [&](unsigned k) {
    for (std::size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < nodes.size();) {
      if (!trees[k]) trees[k].emplace(shape, largest, k == 0);
      build(*trees[k], nodes[i]);
    }
  });
}

// The values with the zeros left out, moved to the front (the sums are symmetric in
// the values), zeros after them: a value 0 is the factor 1 + 0 t = 1, so the sums
// are those of the others, and 0 past their count. Returns the others. O(n).
std::span<std::uint64_t> OthersFirst(std::span<std::uint64_t> values) {
  const auto others_end = std::remove(values.begin(), values.end(), std::uint64_t{0});
  std::fill(others_end, values.end(), 0);
  return values.first(static_cast<std::size_t>(others_end - values.begin()));
}

// OthersFirst, in a range per thread of workers, then the words below the others' count
// left 0 (holes) filled from the others at or past it (strays), in a share per thread,
// each stray's word cleared once read: the i-th stray in ascending order fills the i-th
// hole. Every hole is below the count and every stray at or past it, so no move reads
// a word that another writes. The others' order is not OthersFirst's, which the
// symmetric sums do not see. O(n / P) for P threads.
std::span<std::uint64_t> OthersFirstOnThreads(std::span<std::uint64_t> values, Workers& workers) {
  const unsigned threads = workers.Count();
  const auto range = [&](unsigned k) {
    const ItemRange share = ShareOf(values.size(), threads, k);
    return values.subspan(share.start, share.end - share.start);
  };
  std::vector<std::size_t> others(threads);
  workers.Run(threads, [&](unsigned k) { others[k] = OthersFirst(range(k)).size(); });
  std::size_t count = 0;
  for (const std::size_t n : others) count += n;
  // The holes and the strays as runs of words, ascending.
  struct Words {
    std::size_t start, size;
  };
  std::vector<Words> holes, strays;
  for (unsigned k = 0; k < threads; ++k) {
    const auto [start, end] = ShareOf(values.size(), threads, k);
    const std::size_t others_end = start + others[k];
    if (others_end < std::min(end, count)) holes.push_back({others_end, std::min(end, count) - others_end});
    if (std::max(start, count) < others_end)
      strays.push_back({std::max(start, count), others_end - std::max(start, count)});
  }
  std::size_t moves = 0;
  for (const Words& words : holes) moves += words.size;
  if (moves == 0) return values.first(count);
  // The run holding the i-th word of runs, and the word's place in it.
  const auto locate = [](const std::vector<Words>& runs, std::size_t i) {
    std::size_t r = 0;
    for (; i >= runs[r].size; ++r) i -= runs[r].size;
    return std::pair(r, i);
  };
  workers.Run(threads, [&](unsigned t) {
    std::size_t i = moves * t / threads;
    const std::size_t last = moves * (t + 1) / threads;
    if (i == last) return;
    auto [hole, hole_at] = locate(holes, i);
    auto [stray, stray_at] = locate(strays, i);
    while (i < last) {
      const std::size_t size = std::min({holes[hole].size - hole_at, strays[stray].size - stray_at, last - i});
      std::uint64_t* const from = values.data() + strays[stray].start + stray_at;
      std::copy_n(from, size, values.data() + holes[hole].start + hole_at);
      std::fill_n(from, size, 0);
      i += size;
      hole_at += size;
      stray_at += size;
      if (hole_at == holes[hole].size) {
        hole_at = 0;
        ++hole;
      }
      if (stray_at == strays[stray].size) {
        stray_at = 0;
        ++stray;
      }
    }
  });
  return values.first(count);
}

}  // namespace

void ProductTreeSums(std::span<std::uint64_t> values, const ProductModulus& modulus, cpu::IsaLevel level,
                     int log_max_transform, ProductProgress* progress) {
  const std::uint64_t p = modulus.p;
  // Above 2^62 every value past the first two is 0 (ProductApplies' bound), so there
  // the tree is O(n).
  values = OthersFirst(values);
  if (values.empty()) return;
  // The leaves, in order, as LeftSize splits the nodes: every right child is a power
  // of two of at least m values (m = LeafSize, a power of two), so all leaves are full
  // but the first, which has the rest, 1 to m values; a full first goes with the others,
  // so that the vector leaves' groups are filled across it.
  const std::size_t m = LeafSize(level, p), first = values.size() % m;
  if (first != 0) LeafSums(level, values.first(first), first, p);
  LeafSums(level, values.subspan(first), m, p);
  ProductTree tree(modulus, values.size(), level, log_max_transform);
  std::optional<TreeProgress> told;
  if (progress != nullptr && values.size() > m) {
    told.emplace(*progress, TreeWork(values.size(), m));
    tree.UseProgress(*told);
  }
  tree.Build(values);
}

void ProductTreeSumsParallel(std::span<std::uint64_t> values, const ProductModulus& modulus, cpu::IsaLevel level,
                             Workers& workers, int log_max_transform, ProductProgress* progress) {
  const std::uint64_t p = modulus.p;
  const unsigned threads = workers.Count();
  values = threads == 1 ? OthersFirst(values) : OthersFirstOnThreads(values, workers);
  if (threads == 1 || values.size() < kParallelProductMinValues) {
    return ProductTreeSums(values, modulus, level, log_max_transform, progress);
  }
  // The leaves as ProductTreeSums takes them, the full ones in runs of whole groups
  // of eight (the vector leaves' groups), a run per thread.
  const std::size_t m = LeafSize(level, p), first = values.size() % m;
  const std::size_t groups = (values.size() / m + 7) / 8, run = (groups + threads - 1) / threads * 8 * m;
  workers.Run(threads, [&](unsigned k) {
    if (k == 0 && first != 0) LeafSums(level, values.first(first), first, p);
    const std::span<std::uint64_t> full = values.subspan(first);
    const std::size_t start = std::min(full.size(), k * run);
    LeafSums(level, full.subspan(start, std::min(run, full.size() - start)), m, p);
  });
  ProductTree shape(modulus, values.size(), level, log_max_transform, &workers);
  std::optional<TreeProgress> told;
  if (progress != nullptr) {
    told.emplace(*progress, TreeWork(values.size(), m));
    shape.UseProgress(*told);
  }
  // Tasks of about a sixteenth of the values per thread, so that the threads' shares
  // even out; the nodes above them, by height, each on one thread while a round has
  // a node for every thread, else one by one by shape itself, each product on the
  // threads.
  TreeParts parts;
  const std::size_t task_size =
      std::max(shape.LeafSizeOf(), std::bit_floor(values.size() / (kTasksPerThread * threads)));
  AddParts(values, task_size, parts);
  shape.UseThreads(workers);
  // The threads' trees, for the largest node that one thread takes alone.
  std::size_t largest = task_size;
  for (const auto& round : parts.rounds)
    if (round.size() >= threads)
      for (const std::span<std::uint64_t> node : round) largest = std::max(largest, node.size());
  std::vector<std::optional<ProductTree>> trees(threads);
  BuildOnThreads(workers, shape, trees, largest, parts.tasks,
                 [](ProductTree& tree, std::span<std::uint64_t> s) { tree.Build(s); });
  for (auto& round : parts.rounds) {
    if (round.size() >= threads) {
      BuildOnThreads(workers, shape, trees, largest, round,
                     [](ProductTree& tree, std::span<std::uint64_t> s) { tree.Join(s); });
      continue;
    }
    // No node is one thread's from here on. glibc keeps the scratch that the threads'
    // trees and the last top node freed in its arenas, not the system's; given back, the
    // next top node's scratch does not come on top of it (10^7 values mod 10^9 + 7 on
    // four threads: peak 380 to about 300 MB).
    for (std::optional<ProductTree>& tree : trees) tree.reset();
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
    for (const std::span<std::uint64_t> node : round) shape.Join(node);
  }
}

}  // namespace solver
