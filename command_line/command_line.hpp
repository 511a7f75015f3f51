// The command line of both programs. Neither takes arguments: without any it runs;
// --help or --version alone answers on standard output and ends, writing no file and
// reading no input; anything else is refused.
#pragma once

#include <string_view>

namespace command_line {

enum class Request { kRun, kHelp, kVersion, kBadArguments };

// What the arguments argv[1] ... argv[argc - 1] ask for: kRun for none (argc <= 1),
// kHelp or kVersion for "--help" or "--version" as the only one, else kBadArguments
// (an empty or unknown argument, or a second one after either). argv[0] is not
// looked at. Needs argc >= 0 and argv[1] ... argv[argc - 1] not null. O(1).
Request Parse(int argc, const char* const* argv);

// Answers a request other than kRun for the program named program, whose usage text
// is usage, and returns the status to exit with: kHelp and kVersion write usage or
// "<program> <version>" on standard output and give 0, or 1 with one line
// "<program>: write error: <reason>" on standard error when it cannot be written;
// kBadArguments writes "<program>: takes no arguments (try --help)" on standard
// error and gives 2.
int Answer(Request request, std::string_view program, std::string_view usage);

}  // namespace command_line
