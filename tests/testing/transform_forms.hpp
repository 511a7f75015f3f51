#pragma once
// The transforms of solver/product/ntt.hpp in every form the tests compare: each kernel
// through the public operations, and the vector drivers (solver/product/ntt_drivers.hpp)
// with the permutation tiles on emulated lanes of 8 and of 16 (tests/testing/
// emulated_lanes.hpp), which run on any CPU. The emulated forms leave the transforms
// shorter than the tiles' least length to the portable form, as the kernels' tables do.

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "solver/product/transform/ntt.hpp"
#include "solver/product/transform/ntt_drivers.hpp"
#include "solver/product/transform/ntt_kernels.hpp"
#include "solver/product/transform/ntt_permutation_tiles.hpp"
#include "tests/testing/emulated_lanes.hpp"
#include "tests/testing/kernels.hpp"

namespace test_support {

struct TransformForm {
  using Words = std::span<std::uint32_t>;
  using ConstWords = std::span<const std::uint32_t>;
  std::string name;
  std::optional<solver::cpu::IsaLevel> kernel;  // the kernel behind the public operations; none when emulated
  // ForwardTransform (first_block 0) and ForwardTransformUpperHalf (1).
  std::function<void(const solver::NttRoots&, Words, std::size_t first_block)> forward;
  std::function<void(const solver::NttRoots&, Words, ConstWords times)> forward_times;
  std::function<void(const solver::NttRoots&, Words)> inverse;
  std::function<void(const solver::NttPrime&, Words, ConstWords)> pointwise;
  std::function<void(const solver::NttRoots&, Words, ConstWords, Words, std::uint32_t, std::uint32_t)>
      pointwise_and_sum, inverse_of_product_and_sum;

  // Why the form cannot run here; empty when it can.
  std::string Missing() const {
    return kernel && !solver::cpu::LevelSupported(*kernel) ? WhyUnsupported(*kernel) : std::string();
  }
};

// How failures print a form (found by argument-dependent lookup).
inline void PrintTo(const TransformForm& form, std::ostream* out) { *out << form.name; }

// Names each instantiated test by its form ("avx2", "emulated8", ...).
struct FormParamName {
  std::string operator()(const testing::TestParamInfo<TransformForm>& info) const { return info.param.name; }
};

// A test run once per form of its instantiation, skipped where the form cannot run.
class TransformFormTest : public testing::TestWithParam<TransformForm> {
 protected:
  void SetUp() override {
    if (const std::string missing = GetParam().Missing(); !missing.empty()) GTEST_SKIP() << missing;
  }
};

inline TransformForm KernelForm(solver::cpu::IsaLevel kernel) {
  using Words = TransformForm::Words;
  using ConstWords = TransformForm::ConstWords;
  return {
      solver::cpu::LevelName(kernel),
      kernel,
      [kernel](const solver::NttRoots& t, Words x, std::size_t first_block) {
        first_block == 0 ? solver::ForwardTransform(kernel, t, x) : solver::ForwardTransformUpperHalf(kernel, t, x);
      },
      [kernel](const solver::NttRoots& t, Words x, ConstWords times) {
        solver::ForwardTransformTimes(kernel, t, x, times);
      },
      [kernel](const solver::NttRoots& t, Words x) { solver::InverseTransform(kernel, t, x); },
      [kernel](const solver::NttPrime& prime, Words a, ConstWords b) { solver::PointwiseProduct(kernel, prime, a, b); },
      [kernel](const solver::NttRoots& t, Words a, ConstWords b, Words sum, std::uint32_t k_a, std::uint32_t k_b) {
        solver::PointwiseProductAndSum(kernel, t, a, b, sum, k_a, k_b);
      },
      [kernel](const solver::NttRoots& t, Words a, ConstWords b, Words sum, std::uint32_t k_a, std::uint32_t k_b) {
        solver::InverseTransformOfProductAndSum(kernel, t, a, b, sum, k_a, k_b);
      },
  };
}

// The drivers on EmulatedLanes<kLanes>, the last values of the pointwise forms by the
// portable ones.
template <std::size_t kLanes>
TransformForm EmulatedForm() {
  namespace drivers = solver::ntt_drivers;
  namespace kernels = solver::ntt_kernels;
  using V = EmulatedLanes<kLanes>;
  using Tiles = drivers::PermutationTiles<V>;
  using Words = TransformForm::Words;
  using ConstWords = TransformForm::ConstWords;
  return {
      "emulated" + std::to_string(kLanes),
      std::nullopt,
      [](const solver::NttRoots& t, Words x, std::size_t first_block) {
        if (x.size() < Tiles::kMinLength) return kernels::ForwardPortable(t, x, first_block);
        drivers::Forward<V, Tiles>(kernels::ViewOf(t), x.data(), x.size(), first_block, nullptr);
      },
      [](const solver::NttRoots& t, Words x, ConstWords times) {
        if (x.size() < Tiles::kMinLength) return kernels::ForwardTimesPortable(t, x, 0, times);
        drivers::Forward<V, Tiles>(kernels::ViewOf(t), x.data(), x.size(), 0, times.data());
      },
      [](const solver::NttRoots& t, Words x) {
        if (x.size() < Tiles::kMinLength) return kernels::InversePortable(t, x);
        drivers::Inverse<V, Tiles>(kernels::ViewOf(t), x.data(), x.size());
      },
      [](const solver::NttPrime& prime, Words a, ConstWords b) {
        const std::size_t i = solver::montgomery_lanes::Pointwise<V>(prime, a.data(), b.data(), a.size());
        kernels::PointwisePortable(prime, a.subspan(i), b.subspan(i));
      },
      [](const solver::NttRoots& t, Words a, ConstWords b, Words sum, std::uint32_t k_a, std::uint32_t k_b) {
        const std::size_t i =
            drivers::PointwiseAndSum<V>(kernels::ViewOf(t), a.data(), b.data(), sum.data(), a.size(), k_a, k_b);
        kernels::PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, i);
      },
      [](const solver::NttRoots& t, Words a, ConstWords b, Words sum, std::uint32_t k_a, std::uint32_t k_b) {
        if (a.size() < Tiles::kMinLength) {
          kernels::PointwiseAndSumPortable(t, a, b, sum, k_a, k_b, 0);
          return kernels::InversePortable(t, a);
        }
        drivers::InverseOfProductAndSum<V, Tiles>(kernels::ViewOf(t), a.data(), b.data(), sum.data(), a.size(), k_a,
                                                  k_b);
      },
  };
}

// Every form: the kernels (portable first, the reference) and the emulated drivers.
inline std::vector<TransformForm> EveryTransformForm() {
  std::vector<TransformForm> forms;
  for (const solver::cpu::IsaLevel kernel : kEveryLevel) forms.push_back(KernelForm(kernel));
  forms.push_back(EmulatedForm<8>());
  forms.push_back(EmulatedForm<16>());
  return forms;
}

// The vector forms: every form but the portable kernel.
inline std::vector<TransformForm> VectorTransformForms() {
  std::vector<TransformForm> forms = EveryTransformForm();
  forms.erase(forms.begin());
  return forms;
}

}  // namespace test_support
