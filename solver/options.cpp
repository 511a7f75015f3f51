#include "solver/options.hpp"

#include <getopt.h>

#include <cstring>

namespace solver {
namespace {

Options Refuse(std::string what) {
  Options refused;
  refused.request = command_line::Request::kBadArguments;
  refused.refusal = "solver: " + what + " (try --help)";
  return refused;
}

// COUNT as -T takes it, or false when text is not one.
bool ParseThreadCount(const char* text, unsigned& count) {
  if (*text == '\0') return false;
  unsigned value = 0;
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<unsigned>(*p - '0');  // <= 10 * kMaxThreads + 9 before the check below
    if (value > kMaxThreads) return false;
  }
  count = value;
  return true;
}

}  // namespace

Options ParseOptions(int argc, char** argv) {
  static const option kLongOptions[] = {
      {"threads", required_argument, nullptr, 'T'},
      {"quiet", no_argument, nullptr, 'q'},
      {"help", no_argument, nullptr, 'h'},
      {"version", no_argument, nullptr, 'v'},
      {nullptr, 0, nullptr, 0},
  };
  // "+": no reordering, so the first operand ends the options; ":": a missing
  // COUNT returns ':' rather than '?'. The messages are the solver's own
  // (opterr = 0).
  optind = 0;
  opterr = 0;
  Options options;
  bool help = false, version = false;
  for (;;) {
    const int previous = optind == 0 ? 1 : optind;
    const int c = getopt_long(argc, argv, "+:T:q", kLongOptions, nullptr);
    if (c == -1) break;
    // The argument getopt_long was looking at: a short option's cluster may
    // span calls.
    const char* argument = argv[previous < argc ? previous : argc - 1];
    switch (c) {
      case 'T':
        if (!ParseThreadCount(optarg, options.threads)) {
          return Refuse("bad thread count '" + std::string(optarg) + "' (an integer from 0 to " +
                        std::to_string(kMaxThreads) + ")");
        }
        break;
      case 'q': options.quiet = true; break;
      case 'h': help = true; break;
      case 'v': version = true; break;
      case ':': return Refuse("option '" + std::string(argument) + "' needs a thread count");
      default:
        // '?': an unknown option, or a value given to an option that takes none.
        if (optopt != 0 && std::strncmp(argument, "--", 2) != 0) {
          return Refuse("unknown option '-" + std::string(1, static_cast<char>(optopt)) + "'");
        }
        return Refuse("bad option '" + std::string(argument) + "'");
    }
  }
  if (optind < argc) return Refuse("unexpected argument '" + std::string(argv[optind]) + "'");
  if (help || version) {
    if (argc != 2) return Refuse(std::string(help ? "--help" : "--version") + " takes no other argument");
    options.request = help ? command_line::Request::kHelp : command_line::Request::kVersion;
  }
  return options;
}

}  // namespace solver
