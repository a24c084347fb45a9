// The command line of tarnlow-score: its options, their values and the help.
#pragma once

#include <optional>
#include <string>

#include "family.hpp"

namespace tarnlow::cli {

extern const char* const usageText;
// "tarnlow-score VERSION", the project's version.
extern const char* const versionText;

struct Options {
  bool help = false;           // --help: nothing else is looked at
  bool version = false;        // --version: nor here
  const char* file = nullptr;  // null: the worked example; "-": standard input
  FamilyRequest family;
  std::optional<std::string> alpha;
  // --score NAME (default bde) and --k X, its penalty for aic and bic.
  std::optional<std::string> score, penalty;
  bool tables = false;
  std::optional<std::string> library;
  char separator = ',';  // --sep; family.separatorGiven says whether it was given
  // --parent-sets K, with --threads and --output: the cache of every column.
  std::optional<std::string> parentSets, threads, output;
  // --search hc|tabu, with --max-parents, --threads and --output: a network
  // of every column.
  std::optional<std::string> search, maxParents;
  // --optimal K: the optimal network of that cache, or of a FILE.jkl.
  std::optional<std::string> optimal;
};

// Options take their value as the next argument or after '='; "--" ends
// them; an argument that is not an option is the FILE. Parsing stops at
// --help and --version. Errors are Failures ending in "(see --help)".
Options parseOptions(int argc, char** argv);

// One byte other than a quote or a line end, or the word "tab".
char parseSeparator(const std::string& text);

// A finite positive number in C syntax, as strtod reads it, nothing around.
double parseAlpha(const std::string& text);

}  // namespace tarnlow::cli
