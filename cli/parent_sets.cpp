// The cache of --parent-sets: the file's columns handed to the parent-set
// search as code columns, the levels searched on threads with a progress
// line, and the kept sets printed in the jkl format.
#include "parent_sets.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "parents/parallel_search.hpp"
#include "parents/parent_sets.hpp"

#ifdef _WIN32
#include <io.h>
#define isatty _isatty
#define fileno _fileno
#else
#include <unistd.h>
#endif

namespace tarnlow::cli {

namespace {

using parents::Status;

struct Owned {
  parents::Data* data = nullptr;
  parents::Cache* cache = nullptr;
  ~Owned() {
    parents::releaseCache(cache);
    parents::releaseData(data);
  }
};

struct Meter {
  bool shown = false;
  static bool poll(void* context, int64_t done, int64_t total) {
    auto* meter = static_cast<Meter*>(context);
    std::fprintf(stderr, "\rtarnlow-score: parent sets: %3d%% of %lld sets of columns",
                 total > 0 ? int(done * 100 / total) : 100, static_cast<long long>(total));
    std::fflush(stderr);
    meter->shown = true;
    return false;
  }
};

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

int32_t parseCount(const std::string& text, const char* option, int32_t first, int32_t last) {
  char* end = nullptr;
  errno = 0;
  const long value =
      text.empty() || text[0] < '0' || text[0] > '9' ? -1 : std::strtol(text.c_str(), &end, 10);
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

  int32_t threads = request.threads;
  if (threads < 1) threads = int32_t(std::thread::hardware_concurrency());
  Meter meter;
  const parents::Progress progress{Meter::poll, &meter};
  const bool terminal = isatty(fileno(stderr)) != 0;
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
  const int32_t numVars = family.numVars();
  for (const std::string& name : family.names) {
    if (name.empty() || name.find_first_of(" \t\r\n\v\f") != std::string::npos)
      fail(exitInput, "--parent-sets: column " + quotedText(name) +
                          " cannot be named in a jkl file: its name is empty or has white space");
  }
  const std::vector<KeptSets> kept = searchParentSets(family, request, dataName);
  std::FILE* out = stdout;
  if (request.output) {
    out = std::fopen(request.output->c_str(), "wb");
    if (out == nullptr) {
      const int error = errno;
      fail(exitResources, displayed(*request.output) + ": cannot open: " + std::strerror(error));
    }
  }
  struct Closer {
    std::FILE* file;
    ~Closer() {
      if (file != stdout) std::fclose(file);
    }
  } closer{out};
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
  if (std::fflush(out) != 0 || std::ferror(out))
    fail(exitResources, std::string("cannot write the output: ") + std::strerror(errno));
}

}  // namespace tarnlow::cli
