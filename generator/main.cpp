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
#include <string_view>
#include <vector>

#include "command_line/command_line.hpp"
#include "command_line/standard_descriptors.hpp"
#include "generator/atomic_file.hpp"
#include "generator/catalogue.hpp"
#include "generator/random_stream.hpp"

// Every string stays here until the file has been written.
std::vector<std::string> gen;

// The usage that --help prints.
constexpr std::string_view kUsage =
    "Usage: generator\n"
    "       generator --help | --version\n"
    "\n"
    "Writes a fixed test input, twenty lines of lowercase letters, to the file\n"
    "double.in in the working folder (with the GNU C library, the same bytes on every\n"
    "run). Reads no input; prints nothing on success.\n"
    "\n"
    "Exit status: 0 when double.in is written; 1 when it cannot be, reported on\n"
    "standard error as \"generator: cannot write double.in: <reason>\"; 2 for any\n"
    "argument other than --help or --version alone.\n";

// Called by operator new when memory runs out, in place of throwing std::bad_alloc,
// whose own allocation could fail in turn and end the run by std::terminate. Every
// allocation comes before the replacement of double.in creates anything.
[[noreturn]] void OutOfMemory() {
  std::fputs("generator: out of memory\n", stderr);
  std::_Exit(1);
}

// The report of a double.in that could not be written; returns the status to exit with.
int CannotWrite(int error) {
  std::fprintf(stderr, "generator: cannot write double.in: %s\n", std::strerror(error));
  return 1;
}

// No arguments but --help or --version alone (command_line/command_line.hpp).
int main(int argc, char** argv) {
  const command_line::Request request = command_line::Parse(argc, argv);
  if (request != command_line::Request::kRun) return command_line::Answer(request, "generator", kUsage);

  // Before anything is opened, so that no descriptor of the file's walk takes the
  // number of a closed standard one (command_line/standard_descriptors.hpp).
  command_line::ClosedStandardDescriptors closed;
  if (const int error = command_line::HoldClosedStandardDescriptors(&closed)) return CannotWrite(error);

  std::set_new_handler(OutOfMemory);
  generator::SeedStream(5);
  gen.reserve(generator::kCaseCount);
  for (int k = 1; k <= generator::kCaseCount; ++k) gen.push_back(generator::BuildCase(k));

  if (const int error = generator::ReplaceFileWithLines("double.in", gen, closed)) return CannotWrite(error);
  return 0;
}
