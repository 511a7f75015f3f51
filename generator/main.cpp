// Writes the catalogue of test strings to double.in in the working folder (or to the
// file its symbolic links lead to), one per line. Prints nothing and exits 0 on
// success; if the file cannot be written, prints one line on stderr, leaves an earlier
// double.in as it was and exits 1. Ended by a signal while writing, it removes its
// temporary file first (generator/atomic_file.hpp). Out of memory, it prints
// "generator: out of memory" and exits 1, before double.in is touched.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "generator/atomic_file.hpp"
#include "generator/catalogue.hpp"
#include "generator/random_stream.hpp"

// Every string stays here until the file has been written.
std::vector<std::string> gen;

// Called by operator new when memory runs out, in place of throwing std::bad_alloc,
// whose own allocation could fail in turn and end the run by std::terminate. Every
// allocation comes before the replacement of double.in creates anything.
[[noreturn]] void OutOfMemory() {
  std::fputs("generator: out of memory\n", stderr);
  std::_Exit(1);
}

int main() {
  std::set_new_handler(OutOfMemory);
  generator::SeedStream(5);
  gen.reserve(generator::kCaseCount);
  for (int k = 1; k <= generator::kCaseCount; ++k) gen.push_back(generator::BuildCase(k));

  if (const int error = generator::ReplaceFileWithLines("double.in", gen)) {
    std::fprintf(stderr, "generator: cannot write double.in: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}
