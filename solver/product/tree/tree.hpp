#pragma once
// The elementary symmetric sums e_1 ... e_n of n residues modulo p, 2 <= p <= 2^63, as
// the coefficients of prod (1 + x_i t) = 1 + e_1 t + ... + e_n t^n, by a product tree
// whose multiplications are cyclic convolutions over the transforms of
// solver/product/transform/ntt.hpp.
//
// Each node of the tree is the product (1 + A) of its values' factors, stored as the n
// coefficients of A = a_1 t + ... without the constant 1, so a node takes exactly the
// words of its values and the tree is built in place, level over level. Two children
// (1 + A)(1 + B) = 1 + A + B + A B, and A B = t^2 A' B' with A' = A / t of a words and
// B' of b words, whose exact product has a + b - 1 coefficients: a cyclic convolution
// of length L >= a + b - 1 holds it without wrapping. Leaves of up to 16 or 64 values
// are multiplied out directly, all of them first (solver/product/tree/leaves.hpp); with the
// CRT primes (below) the nodes of up to 32 values multiply their children by the
// schoolbook product, cheaper there than three or more primes' transforms.
//
// Shape. The values are symmetric, so a node of n values may split anywhere: its right
// child takes the largest power of two below n, b = 2^k, its left child the rest,
// a = n - b <= b. A node of 2^(k+1) values thus has two of 2^k, whose product of
// 2^(k+1) - 1 coefficients fills a transform of 2^(k+1) points exactly: the tree is a
// chain of unpadded subtrees, one per binary digit of n, met smallest first, and only
// the chain's few products round up; a product of a much shorter operand beside a
// long one may take pieces of the longer (solver/product/transform/convolution.hpp).
//
// Primes. When p itself is an odd prime below 2^31 of 2-adic order 8 or more (or enough
// for the whole tree), the products up to 16 times the longest transform its 2-adic
// order admits are taken modulo p itself, each node's transform serving as half of its
// parent's operand (solver/product/tree/direct_products.hpp), and the longer products take
// the CRT primes. Otherwise (every product when p is no such prime) the exact product
// is found modulo as few CRT primes as its coefficients need and put together modulo
// p (solver/product/crt/crt.hpp). Each product modulo one prime is a convolution of
// solver/product/transform/convolution.hpp: whole, in pieces or in blocks.

#include <cstddef>
#include <cstdint>
#include <span>

#include "solver/parallel/workers.hpp"
#include "solver/product/modulus_class.hpp"
#include "solver/product/transform/ntt.hpp"
#include "solver/product/tree/leaves.hpp"

namespace solver {

// Told how far a long product tree has come, for a progress line (solver/progress_line.hpp).
class ProductProgress {
 public:
  // The share 0 < share <= 1 of the tree's work done so far, each node above the
  // leaves weighing n log2^2 n for its n values, growing to 1 (but for rounding) at the
  // last call: on the thread that called the tree, after each node of at least
  // kProgressNodeSize values built there and each part of the tree it took on threads.
  virtual void Built(double share) = 0;

 protected:
  ~ProductProgress() = default;
};

// The default log_max_transform of ProductTreeSums: no cap, as no prime below 2^32 has
// 2^31 | q - 1 (2^31 + 1 = 3 * 715827883).
inline constexpr int kLogMaxTransform = 30;

// The least node after which ProductProgress is told: its product alone takes tens of
// microseconds, against some tens of nanoseconds for the clock read of a progress line.
inline constexpr std::size_t kProgressNodeSize = 4096;

// On entry values[i] < p; on exit values[k - 1] = e_k(values) mod p, k = 1 ... n, for
// p = modulus.p, 2 <= p <= 2^63, any n >= 1. level as for the transforms (cpu::LevelSupported).
// log_max_transform (1 <= log_max_transform, default: the primes' own limit) caps the
// transform length, so that tests can reach the pieces, the blocks and the switch from
// p itself to the CRT primes at small sizes.
// The zeros are factors of 1, left out: O(n + z log^2 z) time for the z values other
// than 0 (k transforms of each product), and n = z below; besides the values, about
// 4 (k - 1) n + 8 L bytes of scratch for the largest product (L <= 2n, k <= 6 primes),
// 4 L bytes of twiddles per prime and, modulo p itself, up to 16 L bytes of transforms
// kept for the parents, in buffers of twice their length that the parents' products
// then run in (scratch is left uninitialised, so its pages that no product reaches
// are never touched); a product in blocks holds their transforms, about 8 (a + b)
// bytes (modulo p itself in that scratch, sized for its longest such product), and one
// in pieces at most 4 L more. Allocation failure throws std::bad_alloc. progress, if
// given, is told the share done (ProductProgress; O(log^2 n) more to weigh the tree).
void ProductTreeSums(std::span<std::uint64_t> values, const ProductModulus& modulus, cpu::IsaLevel level,
                     int log_max_transform = kLogMaxTransform, ProductProgress* progress = nullptr);

// ProductTreeSums on up to workers.Count() threads, the same sums by the same
// kernels; on one thread, or with fewer than kParallelProductMinValues values other
// than 0, it is ProductTreeSums itself. The leaves are cut into runs, one a thread;
// the subtrees of about 1 / (16 P) of the z values other than 0 (P threads) are built
// each by one thread, taken larger first as threads come free; above them the nodes
// of each height, independent of one another, each by one thread while there are
// at least P, and the fewer ones of the top heights one by one, each product on the
// threads: the CRT primes' products at once, one a thread or each split in halves
// where that fills the threads better, and modulo p itself each product in pieces a
// piece a thread or split in halves (ConvolveOnThreads, solver/product/transform/
// convolution.hpp), and each such node's Garner and combining passes by ranges of
// positions on the threads (CombineInWaves, solver/product/tree/combine.hpp; on one
// thread where its smaller child has fewer than 2 kLeastCombineShare values). Same
// requirements and results; O(z log^2 z / P) time; memory as ProductTreeSums' and, for the
// threads at once, scratch of their own as large as their nodes' products need (and
// modulo the CRT primes, a row of bit_ceil(c) words per prime for a top product of c
// coefficients, and scratch of that length for each thread). progress is told as by
// ProductTreeSums, on the calling thread, of the nodes that every thread has built.
void ProductTreeSumsParallel(std::span<std::uint64_t> values, const ProductModulus& modulus, cpu::IsaLevel level,
                             Workers& workers, int log_max_transform = kLogMaxTransform,
                             ProductProgress* progress = nullptr);

// The values other than 0 from which ProductTreeSumsParallel runs on more than one
// thread.
inline constexpr std::size_t kParallelProductMinValues = 8192;

}  // namespace solver
