// The baseline for the solver's input and output alone: cases of one value each
// (N = 1, so the answer is the value as read) handled with scanf and printf until the
// terminating header.
#include <cstdio>

int main() {
  long long n = 0, m = 0, x = 0;
  while (std::scanf("%lld %lld", &n, &m) == 2 && n + m > 0) {
    if (std::scanf("%lld", &x) != 1) return 1;
    std::printf("%lld\n", x);
  }
  return 0;
}
