// The peer of the solver's product-tree shortcut: a plain program on FLINT 3, whose
// small-prime transforms are what one would pick for this product by hand. It reads the
// solver's input (cases "N M v_1 ... v_max(N,1)" until a header with N + M <= 0 or the
// end of the input) through a buffer of its own, and answers each case as the solver
// does: a single value as read; 0 when |M| = 1; otherwise the product of the factors
// (t + |x_i|) modulo |M| from FLINT's nmod_poly_product_roots_nmod_vec, and the largest
// of the signed sums e_1 ... e_N, the odd ones negated for values <= 0.
// It takes only the cases that the shortcut takes, so that its answers are the solver's:
// N >= 2 with all values of one sign and no fold step that would wrap (the bounds of
// solver/product_path.hpp). It checks the signs and M != 0, and stops on a case that
// breaks them with one line on stderr and status 2; the wrap bounds it leaves to the
// benchmark inputs, which keep to them. Status 1 on a malformed input or a write error.
// An optional argument, a thread count from 1 to 1024, is given to flint_set_num_threads
// (default 1, FLINT's own); anything else there is refused with status 2.
#include <flint/flint.h>
#include <flint/nmod_poly.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

enum class Read { kNumber, kEnd, kMalformed };

// Signed decimal integers from standard input, read in blocks of 1 MiB.
class NumberReader {
 public:
  // The next integer into v, skipping whitespace: kNumber; kEnd at the end of the input
  // (or a read error); kMalformed at a token that is not an integer in [-2^63, 2^63 - 1].
  Read Next(std::int64_t& v) {
    int c = Byte();
    while (c == ' ' || c == '\n' || c == '\t' || c == '\r') c = Byte();
    if (c < 0) return Read::kEnd;
    const bool negative = c == '-';
    if (negative) c = Byte();
    if (c < '0' || c > '9') return Read::kMalformed;
    // Each step is taken only if magnitude * 10 + digit <= 2^63, so it never wraps.
    std::uint64_t magnitude = 0;
    for (; c >= '0' && c <= '9'; c = Byte()) {
      const auto digit = static_cast<unsigned>(c - '0');
      if (magnitude > ((std::uint64_t{1} << 63) - digit) / 10) return Read::kMalformed;
      magnitude = magnitude * 10 + digit;
    }
    if (!negative && magnitude > (std::uint64_t{1} << 63) - 1) return Read::kMalformed;
    // For a negative magnitude of 2^63, 0 - magnitude is 2^63, whose int64 view is -2^63.
    v = static_cast<std::int64_t>(negative ? 0 - magnitude : magnitude);
    return Read::kNumber;
  }

 private:
  // The next byte, or -1 at the end of the input (or a read error).
  int Byte() {
    if (next_ == end_) {
      next_ = buffer_.data();
      end_ = next_ + std::fread(buffer_.data(), 1, buffer_.size(), stdin);
      if (next_ == end_) return -1;
    }
    return static_cast<unsigned char>(*next_++);
  }

  std::vector<char> buffer_ = std::vector<char>(std::size_t{1} << 20);
  const char* next_ = nullptr;
  const char* end_ = nullptr;
};

std::uint64_t Magnitude(std::int64_t v) {
  return v < 0 ? 0 - static_cast<std::uint64_t>(v) : static_cast<std::uint64_t>(v);
}

// The largest of the signed sums e_k(|x_1|, ..., |x_n|) mod p, 1 <= k <= n, given the
// roots -|x_i| mod p of the factors (n >= 2, 2 <= p <= 2^63). Each sum is < p <= 2^63,
// so it and its negation are int64 values.
std::int64_t LargestSignedSum(const std::vector<ulong>& roots, ulong p, bool negative) {
  const auto n = static_cast<slong>(roots.size());
  nmod_poly_t product;
  nmod_poly_init(product, p);
  nmod_poly_product_roots_nmod_vec(product, roots.data(), n);
  std::int64_t best = 0;
  for (slong k = 1; k <= n; ++k) {
    const auto e = static_cast<std::int64_t>(nmod_poly_get_coeff_ui(product, n - k));
    const std::int64_t entry = negative && k % 2 == 1 ? -e : e;
    if (k == 1 || entry > best) best = entry;
  }
  nmod_poly_clear(product);
  return best;
}

}  // namespace

// Reports why the peer stops at a case, naming the case; returns status.
int Stop(long long case_number, const char* why, int status) {
  std::fprintf(stderr, "flint3_product: case %lld: %s\n", case_number, why);
  return status;
}

int main(int argc, char** argv) {
  if (argc > 2) return Stop(0, "usage: flint3_product [THREADS] < cases", 2);
  if (argc == 2) {
    char* end = nullptr;
    const long threads = std::strtol(argv[1], &end, 10);
    if (end == argv[1] || *end != '\0' || threads < 1 || threads > 1024) return Stop(0, "bad thread count", 2);
    flint_set_num_threads(static_cast<int>(threads));
  }
  NumberReader numbers;
  std::vector<ulong> roots;
  for (long long case_number = 1;; ++case_number) {
    std::int64_t n = 0, m = 0;
    const Read header = numbers.Next(n);
    if (header == Read::kEnd) break;
    if (header == Read::kMalformed || numbers.Next(m) != Read::kNumber) return Stop(case_number, "malformed header", 1);
    if (static_cast<__int128>(n) + m <= 0) break;
    const std::int64_t count = n < 1 ? 1 : n;
    const std::uint64_t p = Magnitude(m);
    if (count >= 2 && p == 0) return Stop(case_number, "modulus 0", 2);
    // Only the residues are kept, roots[i] = -|x_i| mod p: 8 bytes a value.
    roots.clear();
    bool any_negative = false, any_positive = false;
    std::int64_t first = 0;
    for (std::int64_t i = 0; i < count; ++i) {
      std::int64_t x = 0;
      if (numbers.Next(x) != Read::kNumber) return Stop(case_number, "malformed or missing value", 1);
      if (i == 0) first = x;
      any_negative |= x < 0;
      any_positive |= x > 0;
      if (p > 1) {
        const std::uint64_t r = Magnitude(x) % p;
        roots.push_back(r == 0 ? 0 : p - r);
      }
    }
    if (count >= 2 && p > 1 && any_negative && any_positive)
      return Stop(case_number, "values of both signs, which the product does not take", 2);
    const std::int64_t answer = count == 1 ? first : p == 1 ? 0 : LargestSignedSum(roots, p, any_negative);
    std::printf("%lld\n", static_cast<long long>(answer));
  }
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "flint3_product: write error\n");
    return 1;
  }
  return 0;
}
