// The generator written out plainly, as the baseline that bench/generator.sh compares
// with: std::rand for every draw, every string taken and returned by value, one append
// per letter with no reserved capacity, and an ofstream opened with truncation and
// flushed after every line. Nothing is checked; it writes double.in in the working
// folder.
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gen;

int Rand(int n) {
  const unsigned r1 = std::rand();
  const unsigned r2 = std::rand();
  return static_cast<int>(((r1 * 2147483647u + r2) & 0x7FFFFFFFu) % static_cast<unsigned>(n));
}

std::string GenMul(int count, std::string pattern) {
  std::string result;
  for (int i = 0; i < count; ++i) result += pattern;
  return result;
}

std::string GenR(int count, std::string alphabet) {
  std::string result;
  for (int i = 0; i < count; ++i) result += alphabet[Rand(static_cast<int>(alphabet.size()))];
  return result;
}

std::string Noise(int count, std::string s) {
  for (int i = 0; i < count; ++i) {
    char& slot = s.at(Rand(static_cast<int>(s.size())));
    slot = static_cast<char>('a' + Rand(20));
  }
  return s;
}

}  // namespace

int main() {
  std::srand(5);
  const std::string k = "kakaribaribarak";
  gen.push_back("gagagaaabaabab");
  gen.push_back(k);
  gen.push_back("cc");
  gen.push_back(k + k);
  gen.push_back(std::string(58, 'a'));
  gen.push_back("hejoesuperhejoesuperiniakviglupostituk");
  gen.push_back("tukaimaniakvilupostiiiiiinakraiaimanidvoinaseriahejopilohejopilo");
  gen.push_back(k + "x" + GenMul(11, k) + "x" + GenMul(3, k) + "x" + GenMul(3, k) + "x" + GenMul(3, k) + "x" +
                GenMul(2, k));
  gen.push_back(GenR(1000000, "z"));
  gen.push_back(GenR(1000000, "xy"));
  gen.push_back("abab" + Noise(100, GenMul(400000, "hejoeumen")));
  gen.push_back(Noise(10, GenR(1000000, "x")));
  gen.push_back(Noise(10, "ababababababababababababa" + GenR(1000000, "z")));
  gen.push_back(Noise(10, GenR(1000000, "x")));
  gen.push_back(Noise(10, GenMul(200000, "fish")));
  gen.push_back(Noise(20, GenR(3500000, std::string(30000, 'a') + "fis")));
  gen.push_back(Noise(120, GenR(3500000, std::string(30000, 'a') + "x")));
  gen.push_back("abab" + Noise(500000, GenMul(1900000, "ab")) + "zz");
  gen.push_back(GenMul(100, "ris") + Noise(10000, GenMul(30000, std::string(100, 'x') + "z")));
  gen.push_back(GenR(4000000, std::string(30000, 'a') + "s"));

  std::ofstream out("double.in", std::ios::out | std::ios::trunc);
  for (std::size_t i = 0; i < gen.size(); ++i) {
    out << gen[i] << "\n";
    out.flush();
  }
  return 0;
}
