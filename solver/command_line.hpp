// The solver's command line. It takes no arguments: without any it runs; --help or
// --version alone answers on standard output and ends without reading standard
// input; anything else is refused.
#pragma once

namespace solver {

enum class Request { kRun, kHelp, kVersion, kBadArguments };

// What the arguments argv[1] ... argv[argc - 1] ask for: kRun for none (argc <= 1),
// kHelp or kVersion for "--help" or "--version" as the only one, else kBadArguments
// (an empty or unknown argument, or a second one after either). argv[0] is not
// looked at. Needs argc >= 0 and argv[1] ... argv[argc - 1] not null.
Request ParseCommandLine(int argc, const char* const* argv);

// Answers a request other than kRun and returns the status to exit with:
// kHelp and kVersion write the usage or "solver <version>" on standard output and
// give 0, or 1 with one line "solver: write error: <reason>" on standard error when
// it cannot be written; kBadArguments writes "solver: takes no arguments (try
// --help)" on standard error and gives 2.
int AnswerCommandLine(Request request);

}  // namespace solver
