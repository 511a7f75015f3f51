#pragma once
// A subquadratic path to the folded table (solver/fold/fold.hpp) for the cases where no
// fold step can wrap and every value has the same sign.
//
// Why it is exact. Write p = |m| and fold values of one sign with no wrap. For
// values >= 0 every product and sum is >= 0, so each truncating remainder is the
// ordinary residue and a[k-1] = e_k mod p. For values <= 0, e_k has the sign (-1)^k
// and so do its partial sums: folding x = -|x| computes a[j-1] * x + a[j], the sum
// of two terms of the sign (-1)^(j+1), and the remainder keeps that sign; by
// induction a[k-1] = (-1)^k * (e_k(|x_1|, ..., |x_n|) mod p). Either way the
// residues e_k(|x|) mod p are the coefficients of prod (t + |x_i|) mod p, which
// solver/product/tree/tree.hpp builds by a product tree.
//
// When no step wraps. The first fold meets x_1 unreduced: it computes x_1 * x_2 and
// x_1 + x_2, i.e. |x_1| * |x_2| (>= 0) and a sum of magnitude |x_1| + |x_2| with
// the values' sign, which may reach 2^63 only when it is negative. After it every
// entry is a remainder, of magnitude <= p - 1. Each later value x is then met by
// a[0] * x + a[1], of magnitude up to (p - 1) * |x| + (p - 1) and >= 0 in both
// signs, and by products and sums no larger in magnitude. So the steps cannot wrap
// when
//   |x_1| * |x_2| <= 2^63 - 1,
//   |x_1| + |x_2| <= 2^63 - 1 (values >= 0) or <= 2^63 (values <= 0),
//   (p - 1) * (|x_i| + 1) <= 2^63 - 1 for every i >= 3.
// With p = 1 every remainder is 0, wrapped or not, and the table is all zeros.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "solver/cpu/features.hpp"
#include "solver/parallel/workers.hpp"
#include "solver/product/modulus_class.hpp"
#include "solver/product/tree/tree.hpp"

namespace solver {

// The product's sizes in the table of the running CPU's level (solver/product/
// kernels.hpp; the sets in solver/product/modulus_class.hpp). O(1).
const ProductMinSizes& ProductMinSizesOfThisCpu();

// The threshold of sizes for modulus m != 0: MinSizeOf(sizes, ClassOf(|m|)), |m| = 1
// counted as small. O(log |m|) at most, O(1) for most moduli (ClassOf).
std::size_t ProductMinSize(std::int64_t m, const ProductMinSizes& sizes);

// ProductMinSize(m, ProductMinSizesOfThisCpu()).
std::size_t ProductMinSize(std::int64_t m);

// True when the table of (values, m) may be taken from ProductTable: values.size()
// >= 2, m != 0, and either |m| = 1 or all values >= 0 or all <= 0 (zeros fit both)
// with the bounds above. False otherwise, for any input (m = 0 included). O(n).
bool ProductApplies(std::span<const std::int64_t> values, std::int64_t m);

// What the product path knows of a case, found once (PlanProduct) and handed down to the
// tree: the modulus, the values' sign, the modulus class and the kernels' level.
struct ProductPlan {
  ProductModulus modulus;      // p = |m|, and whether it is a transform prime (for p >= 2)
  ModulusClass modulus_class;  // ClassOf(p)
  bool alternate;              // some value is below 0 (and none above): odd sums are negated
  cpu::IsaLevel level;         // the table of kernels the tree runs
};

// The plan for (values, m) with modulus_class = ClassOf(|m|), on level's kernels, or
// nullopt where !ProductApplies(values, m). Requires cpu::LevelSupported(level). O(n),
// and the primality test of ProductModulus's when modulus_class does not decide it.
std::optional<ProductPlan> PlanProduct(std::span<const std::int64_t> values, std::int64_t m, ModulusClass modulus_class,
                                       cpu::IsaLevel level);

// The folded table, equal to FoldTableReference(values, m), computed from the
// product of the factors (t + |x_i|) modulo |m| (1 <= |m| <= 2^63), with the kernels of
// level's table, so that tests and benchmarks can run every level the CPU supports.
// Requires ProductApplies(values, m) and cpu::LevelSupported(level). O(n log^2 n) time;
// the table and at most about 12 k + 20 bytes of scratch per value, twiddles included
// (k <= 6 primes, solver/product/tree/tree.hpp). Allocation failure throws std::bad_alloc.
std::vector<std::int64_t> ProductTableWith(cpu::IsaLevel level, std::span<const std::int64_t> values, std::int64_t m);

// ProductTableWith(cpu::ThisCpuLevel(), values, m).
std::vector<std::int64_t> ProductTable(std::span<const std::int64_t> values, std::int64_t m);

// MaxEntry(ProductTable(values, m)) for plan = PlanProduct(values, m, ...), computed in
// the values' own storage: on return they hold the sums' residues, no longer the
// values. Same cost, without the table's n words. With workers, on their threads
// (ProductTreeSumsParallel, solver/product/tree/tree.hpp; the largest entry by a range
// of the sums per thread): the same answer. progress, if given, is told how far the
// tree has come (ProductProgress), on the calling thread.
std::int64_t ProductAnswer(std::span<std::int64_t> values, const ProductPlan& plan, Workers* workers = nullptr,
                           ProductProgress* progress = nullptr);

}  // namespace solver
