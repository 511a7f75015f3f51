#include "solver/product/tree/tree.hpp"

#include <algorithm>
#include <bit>
#include <memory>
#include <mutex>
#include <optional>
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

class ProductTree {
 public:
  ProductTree(const ProductModulus& modulus, std::size_t n, cpu::IsaLevel level, int log_max_transform)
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
      const int log_direct = std::min({order, log_max_transform, log_top});
      direct_.emplace(DirectPrime(static_cast<std::uint32_t>(p), log_direct), log_direct, top);
      direct_length = direct_->MaxLength();
      direct_limit_ = 16 * direct_length;
    }
    std::size_t count = 1;
    if (top > direct_limit_) {
      // The top product's smaller child, n / 2 values, has the most; no product
      // needs more primes than it.
      count = CrtPrimeCount(std::max<std::size_t>(n / 2, 1), p);
      int crt_order = log_max_transform;
      for (std::size_t i = 0; i < count; ++i) crt_order = std::min(crt_order, std::countr_zero(kCrtPrimes[i] - 1));
      const int log_crt = std::min(crt_order, log_top);
      crt_length_ = std::size_t{1} << log_crt;
      if (log_crt > kKeptLog) {
        for (std::size_t i = 0; i < count; ++i)
          own_primes_.push_back(MakeConvolutionPrime(CrtPrimeConstants()[i], log_crt));
        for (const ConvolutionPrime& prime : own_primes_) primes_.push_back(&prime);
      } else {
        for (std::size_t i = 0; i < count; ++i) primes_.push_back(&KeptCrtPrime(i, log_crt));
      }
      crt_ = KeptReconstruction(p, count);
    }
    const std::size_t length = std::max(direct_length, crt_length_);
    // A product of c coefficients is written as one row of c per prime (rows_), each
    // transformed where it lies: a row's transform of up to `length` points runs on
    // into the rows after it, not yet written, and past the last.
    const std::size_t rows_size = (count - 1) * top + std::max(length, top);
    rows_buffer_ = MakeLargeBuffer<std::uint32_t>(rows_size);
    rows_ = {rows_buffer_.get(), rows_size};
    terms_ = static_cast<std::size_t>(std::max<std::uint64_t>(~std::uint64_t{0} / p, 2) - 1);
    if (!direct_)
      schoolbook_size_ =
          CrtPrimeCount(kWideCrtSchoolbookSize / 2, p) >= 5 ? kWideCrtSchoolbookSize : kCrtSchoolbookSize;
    products_.resize(std::min(schoolbook_size_, top));
    // The products modulo p longer than its transforms take their blocks in y_ too, so
    // that each level's blocks write the same pages.
    const std::size_t longest_direct = std::min(direct_limit_, top);
    const std::size_t y_size = longest_direct > direct_length
                                   ? std::max(length, BivariateScratchSize(longest_direct + 1, direct_length))
                                   : length;
    y_buffer_ = MakeLargeBuffer<std::uint32_t>(y_size);
    y_ = {y_buffer_.get(), y_size};
  }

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
    if (direct_ && values.size() - 1 <= direct_limit_) {
      const std::span<const std::uint32_t> product = direct_->Multiply(level_, values, a, depth, side, rows_, y_);
      return CombineRow(level_, values, a, product, static_cast<std::uint32_t>(modulus_.p));
    }
    if (direct_) direct_->Forget(depth, side);
    if (values.size() <= schoolbook_size_) return MergeSchoolbook(values, a);
    Merge(values, a);
  }

 private:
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
    for (std::size_t j = 0; j < k; ++j)
      Convolve(level_, *primes_[j], s.first(a), s.subspan(a), rows_.subspan(j * c), crt_length_, y_);
    crt_->CombineNode(level_, k, rows_, s, a);
  }

  WordModulus modulus_;
  cpu::IsaLevel level_;
  std::size_t leaf_size_;  // nodes of at most this many values are leaves
  // The products modulo p itself when it is a transform prime, and the most
  // coefficients of a product taken so.
  std::optional<DirectProducts> direct_;
  std::size_t direct_limit_ = 0;
  std::vector<ConvolutionPrime> own_primes_;     // the CRT primes' tables longer than the kept ones
  std::vector<const ConvolutionPrime*> primes_;  // the CRT primes, for longer products (Merge)
  std::size_t crt_length_ = 0;
  std::shared_ptr<const CrtReconstruction> crt_;  // for products taking up to primes_.size()
  // Scratch of the products, left uninitialised: each product writes before it reads,
  // and pages that no product reaches are never touched.
  LargeBuffer<std::uint32_t> rows_buffer_, y_buffer_;
  std::span<std::uint32_t> rows_, y_;
  std::size_t schoolbook_size_ = 0;  // nodes of at most this many values: MergeSchoolbook
  std::size_t terms_ = 1;
  std::vector<std::uint64_t> products_;  // MergeSchoolbook's A' B'
};

}  // namespace

void ProductTreeSums(std::span<std::uint64_t> values, const ProductModulus& modulus, cpu::IsaLevel level,
                     int log_max_transform) {
  const std::uint64_t p = modulus.p;
  // A value 0 is the factor 1 + 0 t = 1: the sums are those of the other values, and 0
  // past their count. The others are moved to the front (the sums are symmetric in the
  // values) and the tree takes them alone. Above 2^62 every value past the first two
  // is 0 (ProductApplies' bound), so there the tree is O(n).
  const auto others_end = std::remove(values.begin(), values.end(), std::uint64_t{0});
  std::fill(others_end, values.end(), 0);
  values = values.first(static_cast<std::size_t>(others_end - values.begin()));
  if (values.empty()) return;
  // The leaves, in order, as LeftSize splits the nodes: every right child is a power
  // of two of at least m values (m = LeafSize, a power of two), so all leaves are full
  // but the first, which has the rest, 1 to m values; a full first goes with the others,
  // so that the vector leaves' groups are filled across it.
  const std::size_t m = LeafSize(level, p), first = values.size() % m;
  if (first != 0) LeafSums(level, values.first(first), first, p);
  LeafSums(level, values.subspan(first), m, p);
  ProductTree(modulus, values.size(), level, log_max_transform).Build(values);
}

}  // namespace solver
