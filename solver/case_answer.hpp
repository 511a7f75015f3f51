#pragma once
// The answer to one case: the largest entry of its folded table.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

#include "solver/product_path.hpp"

namespace solver {

// The way to a case's answer.
enum class CasePath {
  kSingleValue,  // one value: the answer is the value as read
  kFold,         // the quadratic fold (solver/fold/fold.hpp)
  kProduct,      // the product tree (solver/product_path.hpp)
};

// The path CaseAnswer takes for a case, and an estimate of the work along it in steps
// of the fold for the case's modulus (one multiply, add and remainder of one entry),
// so that work times the fold's time per step is about the time the case takes.
struct CasePlan {
  CasePath path;
  // For kProduct, what the product path found of the case (solver/product_path.hpp);
  // nullopt for the others.
  std::optional<ProductPlan> product;
  // For n values: 0 for kSingleValue; for kFold, with k = FoldedValues(values).size(),
  // k (k - 1) / 2 + n - k, the steps it takes and one for each 0 left out, or
  // n (n - 1) / 2 below the least product size of any class, where the zeros are not
  // counted; for kProduct (s / 2) n (log2 n / log2 s)^2 with s = ProductMinSize(m),
  // the O(n log^2 n) cost of the tree scaled to match the fold at s, a little above
  // where the two break even. At 8,192 values it is above the truth 1.2 to 3 times,
  // the most for moduli below 2^15, whose threshold is the lowest (AMD EPYC, Zen 5,
  // with the AVX-512 kernels), and more with zeros, which the tree leaves out.
  // Saturates at 2^64 - 1.
  std::uint64_t work;
};

// Pending answers are written before a case once the estimated work since they were
// put, with the case's own, would exceed this many fold steps (CasePlan::work), on one
// thread and in batches on several (case_batches.hpp): 2.3 ms with the slowest fold
// (1.1 ns a step, the portable one up to 2^62) and 0.15 ms with the fastest (0.073 ns,
// AVX-512's above 2^62) on an AMD EPYC (Zen 5), well below the 10 ms or so that a reader
// of the answers would notice. A write costs microseconds, a small part of so much work.
inline constexpr std::uint64_t kWorkBeforeWrite = std::uint64_t{1} << 21;

// The values the fold of a case takes, in place: values[0] and values[1] as they are,
// then the later values other than 0 in their order, moved down; returns them, a prefix
// of values. Folding a 0 into a table whose entries are remainders (any table after
// its first fold) appends an entry 0 and changes no other: the new top is
// (a[i-1] * 0) rem m = 0, a[j] rem m = a[j] for |a[j]| < |m|, and a[0] + 0 = a[0]. A
// later x then folds into T followed by 0 as into T, with one more 0 on top: the entry
// above T's is (T's top * x + 0) rem m, T's new top. So the case's table is that of the
// prefix followed by values.size() - prefix.size() zeros, whatever the steps wrap. O(n).
std::span<std::int64_t> FoldedValues(std::span<std::int64_t> values);

// PlanCase's plan for n >= 1 values that do not take the product path, counted as if
// none were 0 (an upper bound of the fold's work, for values not yet read): kSingleValue
// for one, else kFold. O(1).
CasePlan PlanWithoutProduct(std::size_t n);

// Whether n >= 1 values modulo m are too few for the product path with the running
// CPU's kernels, as PlanCase finds: then PlanCase(values, m) is PlanWithoutProduct(n),
// whatever the values. O(1) below the least size of any modulus class, else
// O(log |m|) (ClassOf).
bool BelowProductSize(std::size_t n, std::int64_t m);

// The plan for (values, m), under CaseAnswer's requirements, decided once with the
// kernels of the running CPU's level: kSingleValue for one value, kProduct where
// ProductApplies and FoldedValues would keep ProductMinSize(m) values or more (the
// tree leaves the zeros out too, so the values other than 0 decide both paths' cost),
// else kFold. O(1) below the least size of any modulus class (no class is found),
// O(log |m|) below ProductMinSize(m) values (ClassOf), O(n) from there.
CasePlan PlanCase(std::span<const std::int64_t> values, std::int64_t m);

// values.size() >= 1, and m != 0 when values.size() >= 2; plan is PlanCase(values, m).
// A single value is the answer as read (no fold happens, so it is never reduced). Both
// paths work in the values' own storage (FoldedValues, ProductAnswer; a fold of up to
// 256 values FoldInPlace, a longer one into a table of its own), so after them they are
// no longer the case's values.
std::int64_t CaseAnswer(std::span<std::int64_t> values, std::int64_t m, const CasePlan& plan);

// The answer from the largest entry of the table of the kept = FoldedValues(values).size()
// values, n = values.size(): largest, or 0 where zeros were left out (kept < n) and
// largest is below 0, the zeros' entries being 0. O(1).
std::int64_t FoldedAnswer(std::int64_t largest, std::size_t kept, std::size_t n);

}  // namespace solver
