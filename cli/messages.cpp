// Message helpers of tarnlow-score: escaping, quoting with a length limit,
// counts with their nouns, and round-trip numbers.
#include "messages.hpp"

#include <cstdio>
#include <utility>

namespace tarnlow::cli {

void fail(int exitCode, std::string message) { throw Failure{exitCode, std::move(message)}; }

std::string displayed(std::string_view text, bool withinQuotes) {
  std::string shown;
  shown.reserve(text.size());
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      shown += escape;
    } else {
      if (withinQuotes && (c == '\'' || c == '\\')) shown += '\\';
      shown += c;
    }
  }
  return shown;
}

std::string quotedText(std::string_view text) {
  size_t shown = text.size();
  if (shown > quotedLimit) {
    shown = quotedLimit;
    // Back off continuation bytes (10xxxxxx) so that no character is split.
    while (shown > 0 && (static_cast<unsigned char>(text[shown]) & 0xC0) == 0x80) --shown;
  }
  std::string result = "'";
  result += displayed(text.substr(0, shown), true);
  result += '\'';
  if (shown < text.size()) {
    result.insert(result.size() - 1, "...");
    result += " (" + std::to_string(text.size()) + " bytes)";
  }
  return result;
}

std::string plural(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string roundTrip(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

}  // namespace tarnlow::cli
