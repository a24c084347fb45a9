// The cache of --parent-sets: the file's columns handed to the parent-set
// search as code columns, the levels searched on threads with a progress
// line, and the kept sets printed in the jkl format.
#include "parent_sets.hpp"

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"
#include "printing.hpp"

namespace tarnlow::cli {

namespace {

using parents::Status;

// Why a jkl file cannot hold `name` (the readers of the R and Python
// packages refuse it), or null: empty; not UTF-8; white space or a control
// character (the C0 and C1 controls and Unicode's white space); a number
// other than a count, which a reader would take for a score.
const char* jklNameFault(const std::string& name) {
  if (name.empty()) return "it is empty";
  const auto* text = reinterpret_cast<const unsigned char*>(name.data());
  const size_t size = name.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = text[i];
    const size_t length = lead < 0x80                   ? 1
                          : lead >= 0xc2 && lead < 0xe0 ? 2
                          : lead >= 0xe0 && lead < 0xf0 ? 3
                          : lead >= 0xf0 && lead < 0xf5 ? 4
                                                        : 0;
    if (length == 0 || i + length > size) return "it is not UTF-8";
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (size_t k = 1; k < length; ++k) {
      if ((text[i + k] & 0xc0) != 0x80) return "it is not UTF-8";
      code = code << 6 | (text[i + k] & 0x3f);
    }
    const uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
      return "it is not UTF-8";
    if (code <= 0x20 || (code >= 0x7f && code <= 0xa0) || code == 0x1680 ||
        (code >= 0x2000 && code <= 0x200a) || code == 0x2028 || code == 0x2029 || code == 0x202f ||
        code == 0x205f || code == 0x3000 || code == 0xfeff)
      return "it has white space or a control character";
    i += length;
  }
  // [+-]?(digits[.digits?] | .digits)([eE][+-]?digits)?, and not digits alone.
  size_t i = 0, digits = 0, fraction = 0;
  auto isDigit = [&](size_t at) { return at < size && name[at] >= '0' && name[at] <= '9'; };
  if (name[0] == '+' || name[0] == '-') ++i;
  const size_t start = i;
  for (; isDigit(i); ++i) ++digits;
  const bool point = i < size && name[i] == '.';
  if (point)
    for (++i; isDigit(i); ++i) ++fraction;
  bool number = digits + fraction > 0;
  if (number && i < size && (name[i] == 'e' || name[i] == 'E')) {
    size_t j = i + 1;
    if (j < size && (name[j] == '+' || name[j] == '-')) ++j;
    const size_t exponent = j;
    for (; isDigit(j); ++j) {
    }
    number = j > exponent;
    i = j;
  }
  const bool count = start == 0 && !point && digits == size;
  return number && i == size && !count ? "it reads as a score" : nullptr;
}

// Frees the search's handles on every way out of the scope, the cache before the data it was
// started from. Either is still null if its own step was refused.
struct Owned {
  parents::Data* data = nullptr;
  parents::Cache* cache = nullptr;
  ~Owned() {
    parents::releaseCache(cache);
    parents::releaseData(data);
  }
};

struct Meter {
  int32_t threads = 1;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  size_t width = 0;  // of the line shown, which a shorter one overwrites
  bool shown = false;
  static bool poll(void* context, int64_t done, int64_t total) {
    auto* meter = static_cast<Meter*>(context);
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - meter->start;
    std::string line = progressLine(done, total, elapsed.count(), meter->threads);
    const size_t width = line.size();
    if (width < meter->width) line.append(meter->width - width, ' ');
    meter->width = width;
    std::fprintf(stderr, "\r%s", line.c_str());
    std::fflush(stderr);
    meter->shown = true;
    return false;
  }
};

// "12 s", "7 min", "3 h": a time left, as a person reads it.
std::string roughDuration(double seconds) {
  if (seconds < 99.5) return std::to_string(int(seconds + 0.5)) + " s";
  if (seconds < 99.5 * 60) return std::to_string(int(seconds / 60 + 0.5)) + " min";
  return std::to_string(int64_t(seconds / 3600 + 0.5)) + " h";
}

// Turns a status into its failure and never returns. Only kTooLarge reads bytes and limit, so
// callers that do not expect it pass zeros.
[[noreturn]] void refuse(Status status, const std::string& dataName, int64_t bytes, int64_t limit) {
  switch (status) {
    case Status::kMaxParents:
      fail(exitInput, "--parent-sets: more parents than the other columns of " + dataName);
    case Status::kTableSize:
      fail(exitInput, dataName +
                          ": the largest family's table would have more than 2^31 - 1 cells;"
                          " lower --parent-sets");
    case Status::kAlpha:
      fail(exitInput, dataName +
                          ": alpha makes a family's prior per cell underflow to 0 or"
                          " its score overflow");
    case Status::kTooLarge:
      fail(exitResources, dataName + ": the parent-set cache would need " + std::to_string(bytes) +
                              " bytes before its kept sets, more than the " +
                              std::to_string(limit) + " bytes of memory available");
    case Status::kMemory:
      fail(exitResources, "out of memory");
    default:
      fail(exitInput, dataName + ": a column breaks the score's contract");
  }
}

}  // namespace

std::string progressLine(int64_t done, int64_t total, double elapsed, int32_t threads) {
  const int percent = total > 0 ? int(done * 100 / total) : 100;
  char head[160];
  std::snprintf(head, sizeof head,
                "tarnlow-score: parent sets: %3d%% of %lld sets of columns on %d %s", percent,
                static_cast<long long>(total), threads, threads == 1 ? "thread" : "threads");
  std::string line = head;
  // The pace of the first seconds says little; none is known before the
  // first sets are done.
  if (done > 0 && done < total && elapsed >= 2.0)
    line += ", about " + roughDuration(elapsed * double(total - done) / double(done)) + " left";
  return line;
}

int32_t parseCount(const std::string& text, const char* option, int32_t first, int32_t last) {
  char* end = nullptr;
  errno = 0;
  // strtol alone would accept leading spaces and a sign. Text that does not begin with a digit
  // skips it and leaves end null, which the next test refuses whatever the range.
  const long value =
      text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtol(text.c_str(), &end, 10);
  // "12x" leaves end at the x. A number too large for long comes back clamped, possibly to a value
  // inside the range, and then only errno tells. The null test must precede the read of *end.
  if (value < first || value > last || errno != 0 || end == nullptr || *end != '\0') {
    fail(exitInput, std::string(option) + ": " + quotedText(text) + " is not a whole number from " +
                        std::to_string(first) + " to " + std::to_string(last));
  }
  return static_cast<int32_t>(value);
}

std::vector<KeptSets> searchParentSets(const Family& family, const ParentSetsRequest& request,
                                       const std::string& dataName) {
  const int32_t numVars = family.numVars(), numObs = family.numObs;
  if (request.maxParents > numVars - 1)
    fail(exitInput, std::string(request.option) + ": " + std::to_string(request.maxParents) +
                        " is more than the " + std::to_string(numVars - 1) + " other columns of " +
                        dataName);
  // The codes column by column, as the search reads them.
  std::vector<int32_t> codes(size_t(numVars) * size_t(numObs));
  for (int32_t i = 0; i < numObs; ++i)
    for (int32_t v = 0; v < numVars; ++v)
      codes[size_t(v) * size_t(numObs) + size_t(i)] =
          family.data[size_t(i) * size_t(numVars) + size_t(v)];
  std::vector<score::CodeColumn> columns(static_cast<size_t>(numVars));
  for (int32_t v = 0; v < numVars; ++v)
    columns[size_t(v)] = score::CodeColumn{codes.data() + size_t(v) * size_t(numObs), 4, 0,
                                           family.numLevels[size_t(v)]};

  Owned owned;
  const parents::Prepared prepared = parents::prepareData(columns.data(), numVars, numObs);
  if (prepared.status != Status::kOk) refuse(prepared.status, dataName, 0, 0);
  owned.data = prepared.data;
  const int64_t limit = parents::availableMemory();
  const parents::Started started =
      parents::startCache(owned.data, request.maxParents, request.alpha, limit);
  if (started.status != Status::kOk)
    refuse(started.status, dataName, parents::cacheBytes(owned.data, request.maxParents), limit);
  owned.cache = started.cache;
  if (request.score) {
    const Status scored = parents::useScore(owned.cache, *request.score);
    if (scored != Status::kOk) refuse(scored, dataName, 0, 0);
  }

  int32_t threads = request.threads;
  if (threads < 1) threads = parents::usableCores();
  Meter meter;
  meter.threads = threads < 1 ? 1 : threads;
  const parents::Progress progress{Meter::poll, &meter};
  const bool terminal = stderrIsTerminal();
  const parents::SearchResult searched = parents::searchParallel(
      owned.cache, threads < 1 ? 1 : threads, terminal ? &progress : nullptr);
  if (meter.shown) std::fputs("\n", stderr);
  if (searched.status == parents::SearchStatus::kMemory) refuse(Status::kMemory, dataName, 0, 0);
  if (searched.status != parents::SearchStatus::kOk) refuse(searched.failure, dataName, 0, 0);

  std::vector<KeptSets> kept(static_cast<size_t>(numVars));
  for (int32_t child = 0; child < numVars; ++child) {
    parents::ChildSets sets;
    if (parents::childSets(owned.cache, child, &sets) != Status::kOk)
      refuse(Status::kMemory, dataName, 0, 0);
    KeptSets& k = kept[size_t(child)];
    k.scores.assign(sets.scores, sets.scores + sets.count);
    k.sizes.assign(sets.sizes, sets.sizes + sets.count);
    k.offsets.assign(sets.offsets, sets.offsets + sets.count);
    const int64_t total =
        sets.count > 0 ? sets.offsets[sets.count - 1] + sets.sizes[sets.count - 1] : 0;
    k.parents.assign(sets.parents, sets.parents + total);
    parents::releaseSets(sets);
  }
  return kept;
}

void writeParentSets(const Family& family, const ParentSetsRequest& request,
                     const std::string& dataName) {
  for (const std::string& name : family.names) {
    if (const char* why = jklNameFault(name))
      fail(exitInput,
           "--parent-sets: column " + quotedText(name) + " cannot be named in a jkl file: " + why);
  }
  const int32_t numVars = family.numVars();
  const std::vector<KeptSets> kept = searchParentSets(family, request, dataName);
  const OutputFile output(request.output);
  std::FILE* out = output.get();
  std::fprintf(out, "%d\n", numVars);
  for (int32_t child = 0; child < numVars; ++child) {
    const KeptSets& sets = kept[size_t(child)];
    std::fprintf(out, "%s %d\n", family.names[size_t(child)].c_str(), int(sets.scores.size()));
    for (size_t i = 0; i < sets.scores.size(); ++i) {
      std::fprintf(out, "%s %d", roundTrip(sets.scores[i]).c_str(), sets.sizes[i]);
      for (int32_t p = 0; p < sets.sizes[i]; ++p)
        std::fprintf(out, " %s",
                     family.names[size_t(sets.parents[size_t(sets.offsets[i] + p)])].c_str());
      std::fputc('\n', out);
    }
  }
  output.finish();
}

}  // namespace tarnlow::cli
