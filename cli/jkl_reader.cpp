// The reader of jkl files: lines split into fields, counts and scores
// parsed strictly, and the parents' names resolved once every variable is
// known (a set may name a variable listed after it).
#include "jkl_reader.hpp"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "messages.hpp"

namespace tarnlow::cli {

namespace {

class Lines {
 public:
  Lines(std::FILE* file, const std::string& name) : file_(file), name_(name) {}

  // The fields of the next line that has any; false at the end.
  bool next(std::vector<std::string>& fields) {
    for (;;) {
      std::string line;
      int c;
      while ((c = std::fgetc(file_)) != EOF && c != '\n') line.push_back(char(c));
      if (c == EOF && std::ferror(file_))
        fail(exitInput, name_ + ": cannot read: " + std::strerror(errno));
      if (c == EOF && line.empty()) return false;
      ++number_;
      fields.clear();
      size_t at = 0;
      while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r\v\f", at);
        if (start == std::string::npos) break;
        const size_t end = line.find_first_of(" \t\r\v\f", start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        at = end == std::string::npos ? line.size() : end;
      }
      if (!fields.empty()) return true;
      if (c == EOF) return false;
    }
  }
  [[noreturn]] void refuse(const std::string& why) const {
    fail(exitInput, name_ + ", line " + std::to_string(number_) + ": " + why);
  }
  int64_t number() const { return number_; }
  const std::string& name() const { return name_; }

 private:
  std::FILE* file_;
  std::string name_;
  int64_t number_ = 0;
};

int64_t count(const Lines& lines, const std::string& text, const char* what) {
  if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
    lines.refuse(std::string(what) + " " + quotedText(text) + " is not a count");
  const long long value = std::strtoll(text.c_str(), nullptr, 10);
  if (value > maxCount) lines.refuse(std::string(what) + " " + quotedText(text) + " is too large");
  return value;
}

}  // namespace

JklCache readJkl(std::FILE* file, const std::string& fileName, int32_t maxParents) {
  Lines lines(file, fileName);
  std::vector<std::string> fields;
  if (!lines.next(fields)) fail(exitInput, fileName + ": the file is empty");
  if (fields.size() != 1) lines.refuse("the first line must hold the number of variables alone");
  const int64_t numVars = count(lines, fields[0], "the number of variables");
  if (numVars < 1) lines.refuse("the file has no variables");
  JklCache cache;
  std::unordered_map<std::string, int32_t> positions;
  struct Named {
    int64_t line;
    std::string parent;
  };
  std::vector<std::vector<Named>> named;  // per variable, its sets' parent names in order
  for (int64_t v = 0; v < numVars; ++v) {
    if (!lines.next(fields))
      fail(exitInput, fileName + ": the file ends where variable " + std::to_string(v + 1) +
                          " of " + std::to_string(numVars) + " should be");
    if (fields.size() != 2) lines.refuse("expected NAME COUNT");
    if (!positions.emplace(fields[0], int32_t(v)).second)
      lines.refuse("variable " + quotedText(fields[0]) + " is listed twice");
    const std::string name = fields[0];
    const int64_t sets = count(lines, fields[1], "the count of sets");
    cache.names.push_back(name);
    cache.sets.emplace_back();
    named.emplace_back();
    KeptSets& kept = cache.sets.back();
    for (int64_t i = 0; i < sets; ++i) {
      if (!lines.next(fields))
        fail(exitInput,
             fileName + ": the file ends where a parent set of " + quotedText(name) + " should be");
      char* end = nullptr;
      errno = 0;
      const double score = std::strtod(fields[0].c_str(), &end);
      if (end == fields[0].c_str() || *end != '\0' || !std::isfinite(score))
        lines.refuse(quotedText(fields[0]) + " is not a finite score");
      const int64_t size =
          fields.size() > 1 ? count(lines, fields[1], "the number of parents") : -1;
      if (size != int64_t(fields.size()) - 2) lines.refuse("expected SCORE K and K parents");
      if (size > maxParents) continue;
      kept.scores.push_back(score);
      kept.sizes.push_back(int32_t(size));
      kept.offsets.push_back(int64_t(named.back().size()));
      for (size_t p = 2; p < fields.size(); ++p)
        named.back().push_back({lines.number(), fields[p]});
    }
  }
  if (lines.next(fields)) lines.refuse("text after the last variable's sets");
  for (size_t v = 0; v < cache.sets.size(); ++v) {
    for (const Named& n : named[v]) {
      const auto found = positions.find(n.parent);
      if (found == positions.end())
        fail(exitInput, fileName + ", line " + std::to_string(n.line) + ": a parent set of " +
                            quotedText(cache.names[v]) + " names " + quotedText(n.parent) +
                            ", not a variable of the file");
      cache.sets[v].parents.push_back(found->second);
    }
  }
  return cache;
}

}  // namespace tarnlow::cli
