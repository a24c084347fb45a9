// The failures of tarnlow-score, its exit statuses, and the helpers that put
// names, cells and numbers into its one-line messages.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace tarnlow::cli {

constexpr int exitInput = 2;
constexpr int exitLibrary = 3;
constexpr int exitResources = 4;

// The library counts, sizes and indexes in 32 bits.
constexpr int64_t maxCount = std::numeric_limits<int32_t>::max();

// Thrown with the one line that the user sees; main prints it.
struct Failure {
  int exitCode;
  std::string message;
};

[[noreturn]] void fail(int exitCode, std::string message);

// Text shown on one line of a terminal: control bytes as \xNN and, within
// quotes, the single quote and backslash escaped.
std::string displayed(std::string_view text, bool withinQuotes = false);

// Longest part of a name or cell that a message quotes, in bytes.
constexpr size_t quotedLimit = 80;

// A name or a cell inside a message, in single quotes so that an empty one
// shows, as every host's messages quote names. Past quotedLimit bytes it is
// cut (never inside a UTF-8 character) and its length follows:
// 'abc...' (104857600 bytes).
std::string quotedText(std::string_view text);

std::string plural(int64_t count, const char* noun);

// %.17g: reads back as the same double.
std::string roundTrip(double value);

}  // namespace tarnlow::cli
