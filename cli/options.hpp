// The command line of tarnlow-score: its options, their values and the help.
#pragma once

#include <optional>
#include <string>

#include "family.hpp"

namespace tarnlow::cli {

extern const char* const usageText;

struct Options {
  bool help = false;           // --help: nothing else is looked at
  const char* file = nullptr;  // null: the worked example; "-": standard input
  FamilyRequest family;
  std::optional<std::string> alpha;
  bool tables = false;
  std::optional<std::string> library;
};

// Options take their value as the next argument or after '='; "--" ends
// them; an argument that is not an option is the FILE. Parsing stops at
// --help. Errors are Failures ending in "(see --help)".
Options parseOptions(int argc, char** argv);

// A finite positive number in C syntax, as strtod reads it, nothing around.
double parseAlpha(const std::string& text);

}  // namespace tarnlow::cli
