// Writes the catalogue of test strings to double.in in the working folder (or to the
// file its symbolic links lead to), one per line. Prints nothing and exits 0 on
// success; if the file cannot be written, prints one line on stderr, leaves an earlier
// double.in as it was and exits 1. Ended by SIGINT, SIGTERM or SIGHUP while writing,
// it removes its temporary file first (generator/atomic_file.hpp).
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "generator/atomic_file.hpp"
#include "generator/catalogue.hpp"
#include "generator/command_line.hpp"
#include "generator/random_stream.hpp"

// Every string stays here until the file has been written.
std::vector<std::string> gen;

// No arguments but --help or --version alone (generator/command_line.hpp).
int main(int argc, char** argv) {
  const generator::Request request = generator::ParseCommandLine(argc, argv);
  if (request != generator::Request::kRun) return generator::AnswerCommandLine(request);

  generator::SeedStream(5);
  gen.reserve(generator::kCaseCount);
  for (int k = 1; k <= generator::kCaseCount; ++k) gen.push_back(generator::BuildCase(k));

  if (const int error = generator::ReplaceFileWithLines("double.in", gen)) {
    std::fprintf(stderr, "generator: cannot write double.in: %s\n", std::strerror(error));
    return 1;
  }
  return 0;
}
