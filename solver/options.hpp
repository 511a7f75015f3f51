#pragma once
// The solver's command line, parsed with glibc's getopt_long: -T COUNT,
// --threads=COUNT or --threads COUNT (at most COUNT threads, 0 for one per CPU
// this process may use), -q or --quiet (no progress line), and --help or
// --version alone. Long options may be abbreviated to any unambiguous prefix,
// as getopt_long allows; "--" ends the options. An option given twice counts as
// its last.

#include <string>

#include "command_line/command_line.hpp"

namespace solver {

// The largest COUNT that -T takes.
inline constexpr unsigned kMaxThreads = 1024;

struct Options {
  // kRun, kHelp, kVersion, or kBadArguments with the line to print in refusal.
  command_line::Request request = command_line::Request::kRun;
  unsigned threads = 1;  // 0 <= threads <= kMaxThreads as given; 0: one per CPU (AvailableCpus)
  bool quiet = false;
  std::string refusal;  // for kBadArguments: "solver: <what> (try --help)", no
                        // line break
};

// Parses argv[1] ... argv[argc - 1] (argc >= 1, argv[argc] null as main gets
// it). A COUNT is decimal digits alone, 0 <= COUNT <= kMaxThreads (leading
// zeros allowed; no sign, space or suffix). Refused: an unknown option, a
// missing or bad COUNT, an option given a value it does not take, any operand,
// and --help or --version beside any other argument. Resets getopt's state
// first, so it may be called more than once. Writes nothing. O(total length of
// the arguments).
Options ParseOptions(int argc, char** argv);

}  // namespace solver
