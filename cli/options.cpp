// Option parsing for tarnlow-score: a table of the options that take a
// value, the flags, and the checks of --alpha.
#include "options.hpp"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "messages.hpp"

namespace tarnlow::cli {

const char* const usageText =
    "Usage: tarnlow-score [FILE] [--child NAME] [--parents A,B,...] [--alpha X]\n"
    "                     [--score NAME] [--k X] [--levels NAME=L,...] [--sep C]\n"
    "                     [--tables] [--lib PATH]\n"
    "       tarnlow-score FILE --parent-sets K [--alpha X] [--score NAME] [--k X]\n"
    "                     [--threads T] [--output PATH]\n"
    "       tarnlow-score FILE --search hc|tabu [--alpha X] [--score NAME] [--k X]\n"
    "                     [--max-parents K] [--threads T] [--output PATH]\n"
    "       tarnlow-score FILE --optimal K [--alpha X] [--score NAME] [--k X]\n"
    "                     [--threads T] [--output PATH]\n"
    "\n"
    "Prints the log marginal likelihood (BDeu score) of the child column of a CSV\n"
    "file given its parent columns, in round-trip form on the first line.\n"
    "\n"
    "  FILE              CSV file with a header line of column names; '-' reads\n"
    "                    standard input; none scores the built-in worked example\n"
    "  --child NAME      child column (default: the last column)\n"
    "  --parents A,B,... parent columns, in this order (default: every other\n"
    "                    column, in file order; '' for none)\n"
    "  --alpha X         total prior weight, finite and positive (default 1)\n"
    "  --score NAME      the score: bde (BDeu, the default; also bdeu), bds (with\n"
    "                    --alpha), bdj, k2, loglik, aic, bic (natural logs);\n"
    "                    bde-accurate: BDeu as --parent-sets sums it\n"
    "  --k X             penalty per parameter of aic and bic, finite and not\n"
    "                    negative (default 1 for aic, log(rows) / 2 for bic)\n"
    "  --levels NAME=L,...\n"
    "                    level count of a column, at least its number of distinct\n"
    "                    values (default: that number); may be repeated\n"
    "  --sep C           cell separator, one character or 'tab' (default ',')\n"
    "  --tables          also print the joint and marginal tables (above 65536\n"
    "                    cells, only their occupied cells)\n"
    "  --lib PATH        library to load (default: $TARNLOW_LIBRARY, else\n"
    "                    libtarnlow.so beside this program or in ../lib, else the\n"
    "                    system's library search path)\n"
    "  --parent-sets K   write the parent-set cache of every column (at most K\n"
    "                    parents, kept when better than each subset) in the jkl\n"
    "                    format, in place of one family's score (by --score)\n"
    "  --search hc|tabu  learn a network of every column by hill climbing or tabu\n"
    "                    search (by --score, from the empty network); print its score,\n"
    "                    then its arcs as PARENT,CHILD lines\n"
    "  --max-parents K   most parents of a node in --search (default: no limit)\n"
    "  --optimal K       print the optimal network of that cache (by --score; or,\n"
    "                    for a FILE ending in .jkl, of the cache it holds, sets of\n"
    "                    at most K parents, no --score): its score, then its arcs\n"
    "                    as PARENT,CHILD lines\n"
    "  --threads T       threads of --parent-sets, --search or --optimal (default:\n"
    "                    every core)\n"
    "  --output PATH     file of --parent-sets, --search or --optimal (default:\n"
    "                    standard output)\n"
    "  --help            print this help, and the library file it would load\n"
    "  --version         print the program's version\n"
    "\n"
    "Exit status: 0 scored, 2 bad command line or input, 3 library not found,\n"
    "incomplete or failing, 4 out of memory or output not written.\n";

#ifndef TARNLOW_CLI_VERSION
#error "TARNLOW_CLI_VERSION: the project's version, defined by the build"
#endif
// The macro must expand to a quoted string, since the two literals are joined at compile time.
const char* const versionText = "tarnlow-score " TARNLOW_CLI_VERSION;

namespace {

// For mistakes in how options are combined or spelled. parseSeparator and parseAlpha call fail
// directly, so their messages carry no hint about --help.
[[noreturn]] void usageError(const std::string& message) {
  fail(exitInput, message + " (see --help)");
}

}  // namespace

Options parseOptions(int argc, char** argv) {
  Options options;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      if (options.file != nullptr) usageError("more than one FILE: " + quotedText(argument));
      options.file = argv[i];
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      options.help = true;
      return options;
    }
    if (argument == "--version") {
      options.version = true;
      return options;
    }
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--tables") {
      if (equals != std::string::npos) usageError("--tables takes no value");
      options.tables = true;
      continue;
    }
    // Each may be given once, but for --levels, whose lists add up.
    std::optional<std::string>* once = nullptr;
    std::optional<std::string> separator;
    if (name == "--sep") {
      once = &separator;
      if (options.family.separatorGiven) usageError("--sep given twice");
    } else if (name == "--child") {
      once = &options.family.child;
    } else if (name == "--parents") {
      once = &options.family.parents;
    } else if (name == "--alpha") {
      once = &options.alpha;
    } else if (name == "--score") {
      once = &options.score;
    } else if (name == "--k") {
      once = &options.penalty;
    } else if (name == "--lib") {
      once = &options.library;
    } else if (name == "--parent-sets") {
      once = &options.parentSets;
    } else if (name == "--search") {
      once = &options.search;
    } else if (name == "--max-parents") {
      once = &options.maxParents;
    } else if (name == "--optimal") {
      once = &options.optimal;
    } else if (name == "--threads") {
      once = &options.threads;
    } else if (name == "--output") {
      once = &options.output;
    } else if (name != "--levels") {
      usageError("unknown option " + quotedText(argument));
    }
    const char* value = nullptr;
    if (equals != std::string::npos) {
      value = argv[i] + equals + 1;
    } else {
      if (i + 1 == argc) usageError(name + " needs a value");
      value = argv[++i];
    }
    if (once == nullptr) {
      options.family.levels.emplace_back(value);
    } else {
      if (once->has_value()) usageError(name + " given twice");
      *once = value;
    }
    if (separator) {
      options.separator = parseSeparator(*separator);
      options.family.separatorGiven = true;
    }
  }
  const int wholeJobs = int(options.parentSets.has_value()) + int(options.search.has_value()) +
                        int(options.optimal.has_value());
  if (wholeJobs > 1) usageError("one of --parent-sets, --search and --optimal, not two");
  const char* whole = options.parentSets ? "--parent-sets"
                      : options.search   ? "--search"
                                         : "--optimal";
  if (wholeJobs > 0 && (options.family.child || options.family.parents || options.tables))
    usageError(std::string(whole) + " takes every column: no --child, --parents or --tables");
  if (options.search && *options.search != "hc" && *options.search != "tabu")
    usageError("--search: " + quotedText(*options.search) + " is neither 'hc' nor 'tabu'");
  if (options.maxParents && !options.search) usageError("--max-parents needs --search");
  options.family.anyTableSize = wholeJobs > 0;
  if (wholeJobs == 0 && (options.threads || options.output))
    usageError(std::string(options.threads ? "--threads" : "--output") +
               " needs --parent-sets, --search or --optimal");
  return options;
}

// The size is in bytes, so a character that UTF-8 codes in several bytes is refused. Testing it
// first also keeps an empty text from reaching the comparisons of its first character.
char parseSeparator(const std::string& text) {
  if (text == "tab") return '\t';
  if (text.size() != 1 || text[0] == '"' || text[0] == '\r' || text[0] == '\n') {
    fail(exitInput, "--sep: " + quotedText(text) +
                        " is not one character other than a quote or a line end, nor 'tab'");
  }
  return text[0];
}

double parseAlpha(const std::string& text) {
  const std::string bad = "--alpha: " + quotedText(text) + " is not a finite positive number";
  // strtod would skip leading space; the C locale is in force (no setlocale).
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) fail(exitInput, bad);
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // strtod stops at the first character it cannot use: "0.5x" leaves `end` at the 'x', and "abc"
  // leaves it at the start. Both fail the first test. "inf", "nan" and an overflowing "1e999" fail
  // the second, "0" and "-1" the third.
  if (*end != '\0' || !std::isfinite(value) || !(value > 0.0)) fail(exitInput, bad);
  return value;
}

}  // namespace tarnlow::cli
