#include "solver/poly_product.hpp"

#include <algorithm>
#include <bit>
#include <vector>

namespace solver {
namespace {

using U = unsigned __int128;

std::uint32_t PowMod32(std::uint64_t a, std::uint64_t e, std::uint32_t q) {
  std::uint64_t result = 1;
  for (a %= q; e != 0; e >>= 1, a = a * a % q)
    if (e & 1) result = result * a % q;
  return static_cast<std::uint32_t>(result);
}

// Bit width of x: the least w with x < 2^w.
int Width(std::uint64_t x) { return std::bit_width(x); }

// One prime of the transforms with what the product needs of it.
struct PrimeData {
  NttRoots roots;
  std::uint32_t r3;  // 2^96 mod q, to load a word's high half in Montgomery form
  // inverse_length[l] = 2^-l mod q: the scale of an inverse transform of 2^l points
  // whose inputs were loaded in Montgomery form (the product of two carries one R,
  // the inverse leaves it with L).
  std::vector<std::uint32_t> inverse_length;
};

PrimeData MakePrimeData(std::uint32_t q, int log_max) {
  const NttPrime prime = MakeNttPrime(q);
  PrimeData data{MakeNttRoots(prime, log_max), 0, {}};
  data.r3 = MontMul(prime.r2_mod, prime.r2_mod, prime);  // 2^64 * 2^64 / 2^32
  const std::uint32_t half = (q + 1) / 2;
  std::uint32_t scale = 1;
  for (int l = 0; l <= log_max; ++l, scale = static_cast<std::uint32_t>(std::uint64_t{scale} * half % q))
    data.inverse_length.push_back(scale);
  return data;
}

// x * 2^32 mod q for any x < 2^64: hi * 2^64 + lo * 2^32, each by one MontMul
// (hi, lo < 2^32 and the constants < q, so both products are < q * 2^32).
inline std::uint32_t LoadMontgomery(std::uint64_t x, const PrimeData& data) {
  const NttPrime& prime = data.roots.prime;
  const std::uint32_t hi = MontMul(static_cast<std::uint32_t>(x >> 32), data.r3, prime);
  const std::uint32_t lo = MontMul(static_cast<std::uint32_t>(x), prime.r2_mod, prime);
  const std::uint32_t s = hi + lo;  // < 2q < 2^32
  return s >= prime.q ? s - prime.q : s;
}

class TreeProduct {
 public:
  TreeProduct(std::uint64_t p, std::size_t n, NttKernel kernel, int log_max_transform)
      : modulus_(MakeWordModulus(p)), kernel_(kernel) {
    // The top product has n - 1 coefficients; the largest transform is the least
    // power of two holding them, or the blocks' length.
    const int log_top = n <= 2 ? 1 : Width(n - 2);
    direct_ = IsNttPrime(p) && std::min(MakeNttPrime(static_cast<std::uint32_t>(p)).order,
                                                  log_max_transform) >= log_top;
    if (direct_) {
      log_max_ = log_top;
      primes_.push_back(MakePrimeData(static_cast<std::uint32_t>(p), log_max_));
    } else {
      const int bits = Width(n) + 2 * Width(p - 1);
      const std::size_t count = static_cast<std::size_t>((bits + 29) / 30);
      int order = log_max_transform;
      for (std::size_t i = 0; i < count; ++i) order = std::min(order, std::countr_zero(kCrtPrimes[i] - 1));
      log_max_ = std::min(order, log_top);
      for (std::size_t i = 0; i < count; ++i) primes_.push_back(MakePrimeData(kCrtPrimes[i], log_max_));
      MakeGarner();
    }
    const std::size_t length = std::size_t{1} << log_max_;
    x_.resize(length);
    y_.resize(length);
    residues_.resize(primes_.size() * n);
  }

  // values in place, as ElementarySymmetricSums.
  void Build(std::span<std::uint64_t> values) {
    if (values.size() <= kLeafSize) return Leaf(values);
    const std::size_t a = values.size() / 2;
    Build(values.first(a));
    Build(values.subspan(a));
    Merge(values, a);
  }

 private:
  // e_k of the values directly: folding x into e_1 ... e_i gives e_k + x * e_(k-1).
  void Leaf(std::span<std::uint64_t> e) const {
    for (std::size_t i = 1; i < e.size(); ++i) {
      const std::uint64_t x = e[i];
      e[i] = MulAddMod(x, e[i - 1], 0, modulus_);
      for (std::size_t k = i - 1; k >= 1; --k) e[k] = MulAddMod(x, e[k - 1], e[k], modulus_);
      e[0] = AddMod(e[0], x, modulus_);
    }
  }

  // The node of s from its children s[0, a) and s[a, n): e_k = a_k + b_k + c_(k-2),
  // c = A' B'. Written in ascending k, position k - 1 is read (as a_k) and written
  // in the same step, and b_k at a + k - 1 is read before step a + k writes it.
  void Merge(std::span<std::uint64_t> s, std::size_t a) {
    const std::size_t b = s.size() - a, c = s.size() - 1;
    for (std::size_t j = 0; j < primes_.size(); ++j) Convolve(j, s.first(a), s.subspan(a), Residues(j, c));
    if (direct_) {  // the residues are modulo p
      const std::span<const std::uint32_t> r = Residues(0, c);
      for (std::size_t k = 1; k <= s.size(); ++k) {
        std::uint64_t e = (k <= a ? s[k - 1] : 0) + (k <= b ? s[a + k - 1] : 0);
        if (k >= 2) e += r[k - 2];  // three residues below p < 2^31
        e = e >= 2 * modulus_.p ? e - 2 * modulus_.p : e;
        s[k - 1] = e >= modulus_.p ? e - modulus_.p : e;
      }
      return;
    }
    for (std::size_t k = 1; k <= s.size(); ++k) {
      std::uint64_t e = AddMod(k <= a ? s[k - 1] : 0, k <= b ? s[a + k - 1] : 0, modulus_);
      if (k >= 2) e = AddMod(e, Combine(k - 2), modulus_);
      s[k - 1] = e;
    }
  }

  std::span<std::uint32_t> Residues(std::size_t j, std::size_t c) {
    return std::span<std::uint32_t>(residues_).subspan(j * residues_.size() / primes_.size(), c);
  }

  // out = A' B' mod q_j, the a + b - 1 coefficients of the exact product.
  void Convolve(std::size_t j, std::span<const std::uint64_t> left, std::span<const std::uint64_t> right,
                std::span<std::uint32_t> out) {
    const PrimeData& data = primes_[j];
    const std::size_t max_length = x_.size();
    if (out.size() <= max_length) {
      const std::size_t length = std::bit_ceil(out.size());
      Transform(data, left, std::span(x_).first(length));
      Transform(data, right, std::span(y_).first(length));
      PointwiseProduct(kernel_, data.roots.prime, std::span(x_).first(length), std::span(y_).first(length));
      InverseTransform(kernel_, data.roots, std::span(x_).first(length));
      const std::uint32_t scale = data.inverse_length[std::countr_zero(length)];
      for (std::size_t i = 0; i < out.size(); ++i) out[i] = MontMul(x_[i], scale, data.roots.prime);
      return;
    }
    // Blocks of h = L / 2 coefficients: block s of the product is the sum over
    // u + v = s of left block u times right block v, each of 2h - 1 coefficients.
    const std::size_t h = max_length / 2;
    const std::size_t left_blocks = (left.size() + h - 1) / h, right_blocks = (right.size() + h - 1) / h;
    std::vector<std::uint32_t> transforms((left_blocks + right_blocks) * max_length);
    auto block = [&](std::size_t i) { return std::span(transforms).subspan(i * max_length, max_length); };
    for (std::size_t u = 0; u < left_blocks; ++u)
      Transform(data, left.subspan(u * h, std::min(h, left.size() - u * h)), block(u));
    for (std::size_t v = 0; v < right_blocks; ++v)
      Transform(data, right.subspan(v * h, std::min(h, right.size() - v * h)), block(left_blocks + v));
    const std::uint32_t q = data.roots.prime.q;
    const std::uint32_t scale = data.inverse_length[std::countr_zero(max_length)];
    std::fill(out.begin(), out.end(), 0);
    for (std::size_t s = 0; s + 1 < left_blocks + right_blocks; ++s) {
      std::fill(x_.begin(), x_.end(), 0);
      for (std::size_t u = s < right_blocks ? 0 : s - right_blocks + 1; u <= s && u < left_blocks; ++u) {
        std::copy_n(block(u).begin(), max_length, y_.begin());
        PointwiseProduct(kernel_, data.roots.prime, y_, block(left_blocks + s - u));
        for (std::size_t i = 0; i < max_length; ++i) {
          const std::uint32_t sum = x_[i] + y_[i];  // < 2q < 2^32
          x_[i] = sum >= q ? sum - q : sum;
        }
      }
      InverseTransform(kernel_, data.roots, x_);
      for (std::size_t i = 0; i + 1 < max_length && s * h + i < out.size(); ++i) {
        const std::uint32_t sum = out[s * h + i] + MontMul(x_[i], scale, data.roots.prime);
        out[s * h + i] = sum >= q ? sum - q : sum;
      }
    }
  }

  // x = the forward transform of the words in Montgomery form, zero-padded.
  void Transform(const PrimeData& data, std::span<const std::uint64_t> words, std::span<std::uint32_t> x) const {
    for (std::size_t i = 0; i < words.size(); ++i) x[i] = LoadMontgomery(words[i], data);
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(words.size()), x.end(), 0);
    ForwardTransform(kernel_, data.roots, x);
  }

  // Garner's constants for primes q_0 ... q_(k-1): the digit
  // d_j = (r_j - (d_0 + q_0 d_1 + ... + q_0 ... q_(j-2) d_(j-1))) / (q_0 ... q_(j-1)) mod q_j,
  // so that the value is d_0 + q_0 (d_1 + q_1 (d_2 + ...)) < q_0 ... q_(k-1).
  void MakeGarner() {
    const std::size_t k = primes_.size();
    radix_.assign(k * k, 0);
    digit_scale_.assign(k, 0);
    radix_mod_p_.assign(k, 0);
    for (std::size_t j = 0; j < k; ++j) {
      const NttPrime& prime = primes_[j].roots.prime;
      std::uint64_t product = 1;
      for (std::size_t i = 0; i < j; ++i) {
        radix_[j * k + i] = ToMontgomery(primes_[i].roots.prime.q % prime.q, prime);
        product = product * (primes_[i].roots.prime.q % prime.q) % prime.q;
      }
      digit_scale_[j] = ToMontgomery(PowMod32(product, prime.q - 2, prime.q), prime);
      radix_mod_p_[j] = prime.q % modulus_.p;
    }
  }

  // The exact coefficient i of the last product from its residues, mod p.
  std::uint64_t Combine(std::size_t i) const {
    const std::size_t k = primes_.size();
    std::uint32_t digits[std::size(kCrtPrimes)];
    for (std::size_t j = 0; j < k; ++j) {
      const NttPrime& prime = primes_[j].roots.prime;
      // Horner's rule for the digits so far, modulo q_j; a digit d_i < q_i < 2 q_j
      // needs one subtraction to be a residue.
      std::uint32_t sum = 0;
      for (std::size_t t = j; t-- > 0;) {
        std::uint32_t d = digits[t];
        d = d >= prime.q ? d - prime.q : d;
        const std::uint32_t s = MontMul(sum, radix_[j * k + t], prime) + d;  // < 2q
        sum = s >= prime.q ? s - prime.q : s;
      }
      const std::uint32_t r = residues_[j * (residues_.size() / k) + i];
      const std::uint32_t difference = r >= sum ? r - sum : r + prime.q - sum;
      digits[j] = MontMul(difference, digit_scale_[j], prime);
    }
    std::uint64_t value = MulAddMod(0, 0, digits[k - 1], modulus_);
    for (std::size_t t = k - 1; t-- > 0;) value = MulAddMod(value, radix_mod_p_[t], digits[t], modulus_);
    return value;
  }

  WordModulus modulus_;
  NttKernel kernel_;
  bool direct_ = false;  // the transforms run modulo p itself
  int log_max_ = 1;
  std::vector<PrimeData> primes_;
  std::vector<std::uint32_t> x_, y_, residues_;
  std::vector<std::uint32_t> radix_, digit_scale_;  // Montgomery forms modulo each q_j
  std::vector<std::uint64_t> radix_mod_p_;          // q_j mod p
};

}  // namespace

WordModulus MakeWordModulus(std::uint64_t p) {
  const int shift = std::countl_zero(p);
  const std::uint64_t d = p << shift;
  // floor((2^128 - 1) / d) < 2^65 as d >= 2^63; minus 2^64 it is a word.
  const auto v = static_cast<std::uint64_t>(~U{0} / d - (U{1} << 64));
  return {p, shift, d, v};
}

void ElementarySymmetricSums(std::span<std::uint64_t> values, std::uint64_t p, NttKernel kernel,
                             int log_max_transform) {
  TreeProduct(p, values.size(), kernel, log_max_transform).Build(values);
}

}  // namespace solver
