// The solver written out plainly, as the baseline that the benchmarks compare with:
// scanf and printf, one hardware division per step, and the whole fixed table
// cleared for every case. Built with -fwrapv so that its wrapping products are
// defined. It does not guard against INT64_MIN rem -1 or a zero modulus; benchmark
// inputs avoid both.
#include <cstdio>
#include <cstring>

static long long a[1000001];
static long long n, m, x, best;

int main() {
  for (;;) {
    scanf("%lld %lld", &n, &m);
    if (n + m <= 0) return 0;
    std::memset(a, 0, sizeof a);
    scanf("%lld", &a[0]);
    for (int i = 1; i < n; ++i) {
      scanf("%lld", &x);
      a[i] = (a[i - 1] * x) % m;
      for (int j = i - 1; j >= 1; --j) a[j] = (a[j - 1] * x + a[j]) % m;
      a[0] = (a[0] + x) % m;
    }
    best = a[0];
    for (int i = 1; i < n; ++i)
      if (a[i] > best) best = a[i];
    printf("%lld\n", best);
  }
}
