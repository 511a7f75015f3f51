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
  // For n values: 0 for kSingleValue; n (n - 1) / 2 for kFold, the steps it takes;
  // for kProduct (s / 2) n (log2 n / log2 s)^2 with s = ProductMinSize(m),
  // the O(n log^2 n) cost of the tree scaled to match the fold at s, a little above
  // where the two break even. At 8,192 values it is above the truth 1.2 to 3 times,
  // the most for moduli below 2^15, whose threshold is the lowest (AMD EPYC, Zen 5,
  // with the AVX-512 kernels), and more above 2^62, whose tree is O(n) (its values
  // past two all 0). Saturates at 2^64 - 1.
  std::uint64_t work;
};

// Pending answers are written before a case once the estimated work since they were
// put, with the case's own, would exceed this many fold steps (CasePlan::work), on one
// thread and in batches on several (case_batches.hpp): 2.3 ms with the slowest fold
// (1.1 ns a step, the portable one up to 2^62) and 0.15 ms with the fastest (0.073 ns,
// AVX-512's above 2^62) on an AMD EPYC (Zen 5), well below the 10 ms or so that a reader
// of the answers would notice. A write costs microseconds, a small part of so much work.
inline constexpr std::uint64_t kWorkBeforeWrite = std::uint64_t{1} << 21;

// PlanCase's plan for n >= 1 values that do not take the product path: kSingleValue
// for one, else kFold. O(1).
CasePlan PlanWithoutProduct(std::size_t n);

// Whether n >= 1 values modulo m are too few for the product path with the running
// CPU's kernels, as PlanCase finds: then PlanCase(values, m) is PlanWithoutProduct(n),
// whatever the values. O(1) below the least size of any modulus class, else
// O(log |m|) (ClassOf).
bool BelowProductSize(std::size_t n, std::int64_t m);

// The plan for (values, m), under CaseAnswer's requirements, decided once with the
// kernels of the running CPU's level: kSingleValue for one value, kProduct from
// ProductMinSize(m) values on where ProductApplies, else kFold. O(1) below the least
// size of any modulus class (no class is found), O(log |m|) below ProductMinSize(m)
// values (ClassOf), O(n) from there.
CasePlan PlanCase(std::span<const std::int64_t> values, std::int64_t m);

// values.size() >= 1, and m != 0 when values.size() >= 2; plan is PlanCase(values, m).
// A single value is the answer as read (no fold happens, so it is never reduced). The
// product path works in the values' own storage (ProductAnswer), so after it they are
// no longer the case's values.
std::int64_t CaseAnswer(std::span<std::int64_t> values, std::int64_t m, const CasePlan& plan);

}  // namespace solver
