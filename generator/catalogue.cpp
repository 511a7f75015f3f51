/*
 * Maps a case number to its test string through one switch whose recipes nest the builders' calls.
 * Nothing is cached: building a noisy case again continues the shared stream, so changing its
 * draws alters later noisy cases too.
 */
#include "generator/catalogue.hpp"

#include <stdexcept>

#include "generator/builders.hpp"

namespace generator {

namespace {

// Built during static initialisation, so BuildCase must not run from another file's static
// initialiser.
const std::string kKakari = "kakaribaribarak";

// n letters c; no draws.
std::string Run(std::int32_t n, char c) { return std::string(static_cast<std::size_t>(n), c); }

}  // namespace

// Within a recipe the innermost call runs first; literal prefixes and suffixes joined
// outside a Noise are never disturbed by it.
std::string BuildCase(int k) {
  switch (k) {
    case 1: return "gagagaaabaabab";
    case 2: return kKakari;
    case 3: return "cc";
    case 4: return GenMul(2, kKakari);
    case 5: return Run(58, 'a');
    case 6: return "hejoesuperhejoesuperiniakviglupostituk";
    case 7: return "tukaimaniakvilupostiiiiiinakraiaimanidvoinaseriahejopilohejopilo";
    case 8:
      return kKakari + "x" + GenMul(11, kKakari) + "x" + GenMul(3, kKakari) + "x" + GenMul(3, kKakari) + "x" +
             GenMul(3, kKakari) + "x" + GenMul(2, kKakari);
    case 9: return GenR(1000000, "z");
    case 10: return GenR(1000000, "xy");
    case 11: return "abab" + Noise(100, GenMul(400000, "hejoeumen"));
    case 12: return Noise(10, GenR(1000000, "x"));
    case 13: return Noise(10, "ababababababababababababa" + GenR(1000000, "z"));
    // Same recipe as case 12, but its noise comes from later draws.
    case 14: return Noise(10, GenR(1000000, "x"));
    case 15: return Noise(10, GenMul(200000, "fish"));
    case 16: return Noise(20, GenR(3500000, Run(30000, 'a') + "fis"));
    case 17: return Noise(120, GenR(3500000, Run(30000, 'a') + "x"));
    case 18: return "abab" + Noise(500000, GenMul(1900000, "ab")) + "zz";
    // The operands of + may run in either order; GenMul draws nothing, so the string is
    // unaffected.
    case 19: return GenMul(100, "ris") + Noise(10000, GenMul(30000, Run(100, 'x') + "z"));
    case 20: return GenR(4000000, Run(30000, 'a') + "s");
  }
  // Reached for k outside 1 to 20, such as when kCaseCount grows without a matching case.
  throw std::out_of_range("BuildCase: no such case");
}

}  // namespace generator
