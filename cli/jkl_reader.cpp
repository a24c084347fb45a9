// The reader of jkl files, by the grammar and with the messages the
// packages' read_jkl share: the text checked first (UTF-8, no forbidden
// character), then the lines parsed strictly, and the parents' names
// resolved once every variable is known (a set may name a later variable).
#include "jkl_reader.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

#include "messages.hpp"

namespace tarnlow::cli {

namespace {

// Every byte of the file: memory grows with what is read.
std::string readAll(std::FILE* file, const std::string& name) {
  std::string text;
  char chunk[1 << 16];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, got);
  if (std::ferror(file)) fail(exitInput, name + ": cannot read: " + std::strerror(errno));
  return text;
}

// The code point of the UTF-8 character at text[at], its length stored in
// `length`; -1 where the bytes are not UTF-8 (overlong forms, surrogates
// and values past U+10FFFF included).
int32_t decodeAt(std::string_view text, size_t at, size_t& length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned lead = byte(at);
  length = 1;
  if (lead < 0x80) return int32_t(lead);
  int32_t code;
  uint32_t least;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2, code = int32_t(lead & 0x1F), least = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, code = int32_t(lead & 0x0F), least = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, code = int32_t(lead & 0x07), least = 0x10000;
  } else {
    return -1;
  }
  if (at + length > text.size()) return -1;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return -1;
    code = code << 6 | int32_t(byte(at + i) & 0x3F);
  }
  if (uint32_t(code) < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return -1;
  return code;
}

// Control characters and Unicode's white space, but for the space and the
// tab that separate fields.
bool forbidden(int32_t c) {
  return (c <= 0x08) || (c >= 0x0A && c <= 0x1F) || (c >= 0x7F && c <= 0xA0) || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000 || c == 0xFEFF;
}

// An optional sign, digits with at most one point (at least one digit),
// an optional exponent: a decimal number, no hexadecimal, no words.
bool isScoreText(std::string_view t) {
  size_t i = 0;
  const auto digits = [&] {
    const size_t from = i;
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') ++i;
    return i - from;
  };
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  size_t mantissa = digits();
  if (i < t.size() && t[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    if (digits() == 0) return false;
  }
  return i == t.size();
}

bool isDigits(std::string_view t) {
  return !t.empty() && t.find_first_not_of("0123456789") == std::string_view::npos;
}

// As the packages quote: the text as it is (checkText leaves no control
// character in it), in single quotes.
std::string quoted(std::string_view text) {
  std::string q(1, '\'');
  q.append(text);
  q.push_back('\'');
  return q;
}

std::string joined(const std::vector<std::string_view>& fields) {
  std::string text;
  for (size_t i = 0; i < fields.size(); ++i) (text += i ? " " : "") += fields[i];
  return text;
}

class Reader {
 public:
  Reader(std::string_view text, const std::string& name) : name_(name) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    while (!text.empty()) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      lines_.push_back(line);
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
  }

  // The first line, in order, whose bytes are not UTF-8 or that holds a
  // character no jkl file holds (a line that is not UTF-8 is refused as
  // that, whatever it holds before its first bad byte).
  void checkText() const {
    for (size_t k = 0; k < lines_.size(); ++k) {
      const std::string_view line = lines_[k];
      size_t length = 0;
      for (size_t at = 0; at < line.size(); at += length)
        if (decodeAt(line, at, length) < 0) refuseAt(int64_t(k) + 1, "the text is not UTF-8");
      for (size_t at = 0; at < line.size(); at += length) {
        const int32_t c = decodeAt(line, at, length);
        if (forbidden(c)) {
          char code[16];
          std::snprintf(code, sizeof code, "U+%04X", unsigned(c));
          refuseAt(int64_t(k) + 1,
                   std::string("the character ") + code + " is not allowed in a jkl file");
        }
      }
    }
  }

  // The fields of the next line that has any.
  std::vector<std::string_view> fields(const std::string& what) {
    while (at_ < lines_.size() && blank(lines_[at_])) ++at_;
    if (at_ == lines_.size())
      refuseAt(int64_t(lines_.size()) + 1, "the file ends where " + what + " should be");
    const std::string_view line = lines_[at_++];
    std::vector<std::string_view> found;
    for (size_t at = 0; at < line.size();) {
      const size_t start = line.find_first_not_of(" \t", at);
      if (start == std::string_view::npos) break;
      const size_t end = std::min(line.find_first_of(" \t", start), line.size());
      found.push_back(line.substr(start, end - start));
      at = end;
    }
    return found;
  }

  bool restIsBlank() const {
    for (size_t k = at_; k < lines_.size(); ++k)
      if (!blank(lines_[k])) return false;
    return true;
  }

  int32_t count(std::string_view text, const char* what) const {
    size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == '0') ++zeros;
    if (!isDigits(text) || text.size() - zeros > 10 ||
        std::strtoll(std::string(text).c_str(), nullptr, 10) > maxCount)
      refuse(std::string(what) + " must be a whole number from 0 to " + std::to_string(maxCount) +
             ", not " + quoted(text));
    return int32_t(std::strtoll(std::string(text).c_str(), nullptr, 10));
  }

  [[noreturn]] void refuse(const std::string& why) const { refuseAt(int64_t(at_), why); }
  [[noreturn]] void refuseAt(int64_t line, const std::string& why) const {
    fail(exitInput, name_ + ", line " + std::to_string(line) + ": " + why);
  }
  int64_t line() const { return int64_t(at_); }

 private:
  static bool blank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
  }

  std::string name_;
  std::vector<std::string_view> lines_;
  size_t at_ = 0;  // lines read so far; the last one read is line at_
};

}  // namespace

JklCache readJkl(std::FILE* file, const std::string& fileName, int32_t maxParents) {
  const std::string text = readAll(file, fileName);
  Reader reader(text, fileName);
  reader.checkText();
  const std::vector<std::string_view> first = reader.fields("the number of variables");
  if (first.size() != 1) reader.refuse("the first line must hold the number of variables alone");
  const int32_t declared = reader.count(first[0], "the number of variables");

  JklCache cache;
  std::unordered_map<std::string_view, int32_t> positions;
  struct Named {
    int64_t line;
    std::string_view parent;
    bool kept;  // of a set of at most maxParents parents
  };
  std::vector<std::vector<Named>> named;  // per variable, its sets' parents in order
  for (int32_t v = 0; v < declared; ++v) {
    const std::vector<std::string_view> head = reader.fields("a line NAME COUNT");
    if (head.size() != 2) reader.refuse("expected NAME COUNT, got " + quoted(joined(head)));
    const std::string_view name = head[0];
    if (isScoreText(name) && !isDigits(name))
      reader.refuse(quoted(name) + " is a score, not a variable's name");
    const int32_t sets = reader.count(head[1], "the count of sets");
    if (!positions.emplace(name, v).second)
      reader.refuse("variable " + quoted(name) + " is listed twice");
    cache.names.emplace_back(name);
    cache.sets.emplace_back();
    named.emplace_back();
    KeptSets& kept = cache.sets.back();
    const std::string what = "a parent set of " + quoted(name);
    int64_t keptParents = 0;
    for (int32_t i = 0; i < sets; ++i) {
      const std::vector<std::string_view> fields = reader.fields(what);
      if (fields.size() < 2)
        reader.refuse("expected SCORE K and K parents, got " + quoted(joined(fields)));
      double score = NAN;
      if (isScoreText(fields[0])) score = std::strtod(std::string(fields[0]).c_str(), nullptr);
      if (!std::isfinite(score)) reader.refuse(quoted(fields[0]) + " is not a finite score");
      const int32_t size = reader.count(fields[1], "the number of parents");
      if (int64_t(size) != int64_t(fields.size()) - 2)
        reader.refuse("expected SCORE K and K parents, got " + quoted(joined(fields)));
      for (size_t p = 2; p < fields.size(); ++p)
        if (fields[p] == name) reader.refuse("the child " + quoted(name) + " is among its parents");
      std::unordered_set<std::string_view> seen;
      for (size_t p = 2; p < fields.size(); ++p)
        if (!seen.insert(fields[p]).second)
          reader.refuse("parent " + quoted(fields[p]) + " is named twice");
      if (size <= maxParents) {
        kept.scores.push_back(score);
        kept.sizes.push_back(size);
        kept.offsets.push_back(keptParents);
        keptParents += size;
      }
      for (size_t p = 2; p < fields.size(); ++p)
        named.back().push_back({reader.line(), fields[p], size <= maxParents});
    }
  }
  if (!reader.restIsBlank()) {
    reader.fields("text");
    reader.refuse("text after the last variable's sets");
  }
  for (size_t v = 0; v < cache.sets.size(); ++v) {
    for (const Named& n : named[v]) {
      const auto found = positions.find(n.parent);
      if (found == positions.end())
        reader.refuseAt(n.line, "parent " + quoted(n.parent) + " is not a variable of the file");
      if (n.kept) cache.sets[v].parents.push_back(found->second);
    }
  }
  return cache;
}

}  // namespace tarnlow::cli
