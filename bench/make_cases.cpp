// Writes benchmark input for the solver on stdout: CASES cases of N values drawn
// uniformly from [LO, HI] with modulus M, then the terminator "0 0".
// Usage: make_cases CASES N M LO HI [SEED]
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

namespace {

std::int64_t ParseArg(const char* text) {
  std::int64_t v = 0;
  const char* end = text + std::char_traits<char>::length(text);
  const auto [ptr, ec] = std::from_chars(text, end, v);
  if (ec != std::errc() || ptr != end) {
    std::fprintf(stderr, "make_cases: bad number '%s'\n", text);
    std::exit(2);
  }
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: make_cases CASES N M LO HI [SEED]\n");
    return 2;
  }
  const std::int64_t cases = ParseArg(argv[1]), n = ParseArg(argv[2]), m = ParseArg(argv[3]);
  const std::int64_t lo = ParseArg(argv[4]), hi = ParseArg(argv[5]);
  std::mt19937_64 rng(argc == 7 ? static_cast<std::uint64_t>(ParseArg(argv[6])) : 1);
  std::uniform_int_distribution<std::int64_t> value(lo, hi);
  std::string out;
  char buf[24];
  auto put = [&](std::int64_t v, char sep) {
    out.append(buf, std::to_chars(buf, buf + sizeof buf, v).ptr);
    out.push_back(sep);
    if (out.size() > (1 << 20)) {
      std::fwrite(out.data(), 1, out.size(), stdout);
      out.clear();
    }
  };
  for (std::int64_t c = 0; c < cases; ++c) {
    put(n, ' ');
    put(m, '\n');
    for (std::int64_t i = 0; i < (n < 1 ? 1 : n); ++i) put(value(rng), i + 1 < n ? ' ' : '\n');
  }
  out += "0 0\n";
  std::fwrite(out.data(), 1, out.size(), stdout);
  return std::fclose(stdout) == 0 ? 0 : 1;
}
