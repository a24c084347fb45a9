// tarnlow-score: scores one family (a child column given its parent columns)
// of a CSV file with libtarnlow, which it loads at run time and calls by
// name. See `tarnlow-score --help` and docs/tarnlow-score.md.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <new>
#include <optional>
#include <string>

#include "csv_reader.hpp"
#include "family.hpp"
#include "jkl_reader.hpp"
#include "library.hpp"
#include "local_score.hpp"
#include "messages.hpp"
#include "optimal.hpp"
#include "options.hpp"
#include "parent_sets.hpp"
#include "printing.hpp"
#include "structure_search.hpp"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif
#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace tarnlow::cli {

namespace {

constexpr const char* programName = "tarnlow-score";

// The data of the worked example, read as if it were a file.
constexpr std::string_view workedExample = "X,Y\n0,0\n0,1\n1,1\n1,1\n";

// A zero-filled count table from calloc: pages that the counts never touch
// cost no memory, which matters for a large, sparse table.
class CountTable {
 public:
  explicit CountTable(int64_t cells)
      : cells_(static_cast<int32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(int32_t)))),
        size_(cells) {
    if (cells_ == nullptr) throw std::bad_alloc();
  }
  ~CountTable() { std::free(cells_); }
  CountTable(const CountTable&) = delete;
  CountTable& operator=(const CountTable&) = delete;

  int32_t* get() const { return cells_; }
  int64_t sum() const {
    int64_t total = 0;
    for (int64_t cell = 0; cell < size_; ++cell) total += cells_[cell];
    return total;
  }

 private:
  int32_t* cells_;
  int64_t size_;
};

Family readInput(const Options& options) {
  if (options.file == nullptr) {
    CsvReader reader(workedExample, "worked example", options.separator);
    return readFamily(reader, options.family);
  }
  if (std::strcmp(options.file, "-") == 0) {
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
#endif
    CsvReader reader(stdin, "standard input", CsvReader::defaultBlockSize, options.separator);
    return readFamily(reader, options.family);
  }
  std::FILE* file = std::fopen(options.file, "rb");
  if (file == nullptr) {
    const int error = errno;
    fail(exitInput, displayed(options.file) + ": cannot open: " + std::strerror(error));
  }
  struct Closer {
    std::FILE* file;
    ~Closer() { std::fclose(file); }
  } closer{file};
  CsvReader reader(file, options.file, CsvReader::defaultBlockSize, options.separator);
  return readFamily(reader, options.family);
}

// Standard output written out, or the reason it cannot be (a full disk).
void flushOutput() {
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(exitResources, std::string("cannot write the output: ") + std::strerror(errno));
  }
}

int run(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  if (options.help) {
    std::fputs(usageText, stdout);
    // Which library a run would use: the first question when scores differ.
    std::string loaded;
    try {
      loaded = "Library: " +
               displayed(loadLibrary(options.library ? options.library->c_str() : nullptr).file);
    } catch (const Failure& failure) {
      loaded = "Library: none loaded: " + failure.message;
    }
    std::printf("\n%s\n", loaded.c_str());
    flushOutput();
    return 0;
  }
  if (options.version) {
    std::printf("%s\n", versionText);
    flushOutput();
    return 0;
  }
  const double alpha = options.alpha ? parseAlpha(*options.alpha) : 1.0;
  // A bad score name fails before the file is read.
  const bool bdeu = !options.score || isBdeu(*options.score);
  if (bdeu && options.penalty) fail(exitInput, "--k needs --score aic or bic (see --help)");
  ParentSetsRequest request;
  request.alpha = alpha;
  if (options.threads) request.threads = parseCount(*options.threads, "--threads", 1, 4096);
  request.output = options.output;
  if (options.optimal) {
    request.option = "--optimal";
    request.maxParents = parseCount(*options.optimal, "--optimal", 0, 64);
  }
  if (options.optimal && isJklName(options.file)) {
    // A jkl file's scores are fixed: no score of ours applies to them.
    if (options.score || options.penalty)
      fail(exitInput, displayed(options.file) + ": a jkl file holds its own scores: no " +
                          (options.score ? "--score" : "--k") + " with --optimal on it");
    std::FILE* file = std::fopen(options.file, "rb");
    if (file == nullptr) {
      const int error = errno;
      fail(exitInput, displayed(options.file) + ": cannot open: " + std::strerror(error));
    }
    struct Closer {
      std::FILE* file;
      ~Closer() { std::fclose(file); }
    } closer{file};
    const JklCache cache = readJkl(file, displayed(options.file), request.maxParents);
    writeOptimal(cache.names, cache.sets, request, displayed(options.file));
    return 0;
  }
  const Family family = readInput(options);
  const std::string dataName = options.file == nullptr               ? "worked example"
                               : std::strcmp(options.file, "-") == 0 ? "standard input"
                                                                     : displayed(options.file);

  for (const std::string& warning : family.warnings) {
    std::fprintf(stderr, "%s: warning: %s\n", programName, warning.c_str());
  }
  if (options.parentSets) {
    request.maxParents = parseCount(*options.parentSets, "--parent-sets", 0, 64);
    if (!bdeu) request.score = scoreSpecOf(*options.score, alpha, options.penalty);
    writeParentSets(family, request, dataName);
    return 0;
  }
  if (options.search) {
    SearchRequest search;
    search.tabu = *options.search == "tabu";
    search.score = scoreSpecOf(options.score ? *options.score : "bde", alpha, options.penalty);
    if (options.maxParents)
      search.maxParents = parseCount(*options.maxParents, "--max-parents", 0, 1 << 30);
    search.threads = request.threads;
    search.output = options.output;
    writeSearch(family, search, dataName);
    return 0;
  }
  if (options.optimal) {
    if (!bdeu) request.score = scoreSpecOf(*options.score, alpha, options.penalty);
    writeOptimal(family.names, searchParentSets(family, request, dataName), request, dataName);
    return 0;
  }
  const Library library = loadLibrary(options.library ? options.library->c_str() : nullptr);
  const int32_t numVars = family.numVars();
  const int32_t cells = family.jointCells();
  double score = 0.0;
  if (!bdeu) {
    score = localScore(library, family, *options.score, alpha, options.penalty, dataName);
  } else {
    library.findLogMargLik(family.data.get(), &family.numObs, &numVars, family.numLevels.data(),
                           &alpha, &score);
  }
  if (std::isnan(score)) {
    fail(exitLibrary, dataName + ": the library returned NaN (alpha " + roundTrip(alpha) + ", " +
                          plural(cells, "cell") + ")");
  }

  // The tables are counted by the library's own routines, and checked,
  // before anything is printed.
  std::optional<CountTable> joint, marginal;
  if (options.tables) {
    const int32_t childLevels = family.numLevels.back();
    joint.emplace(cells);
    marginal.emplace(cells / childLevels);
    library.tabulate(family.data.get(), family.numObs, numVars, family.numLevels.data(),
                     joint->get());
    library.collapse(joint->get(), cells, marginal->get(), childLevels);
    if (joint->sum() != family.numObs || marginal->sum() != family.numObs) {
      fail(exitLibrary, dataName + ": the library's tables do not add up to the number of rows");
    }
  }
  std::printf("%s\n", roundTrip(score).c_str());
  if (options.tables) printTables(stdout, family, joint->get(), marginal->get());
  flushOutput();
  return 0;
}

}  // namespace

}  // namespace tarnlow::cli

int main(int argc, char** argv) {
  using namespace tarnlow::cli;
#ifdef __GLIBC__
  // The column stores are freed block by block as the library's matrix is
  // filled. A fixed threshold keeps every block in a mapping of its own, so
  // that each free gives its memory back; glibc would otherwise raise the
  // threshold after the first free and keep later blocks in its heaps.
  mallopt(M_MMAP_THRESHOLD, 128 * 1024);
#endif
#ifdef _WIN32
  // The same bytes on every platform: line ends are "\n", not the console's
  // "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
#endif
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", programName, failure.message.c_str());
    return failure.exitCode;
  } catch (const std::bad_alloc&) {
    std::fprintf(stderr, "%s: out of memory\n", programName);
    return exitResources;
  } catch (const std::exception& error) {
    // Only the standard library throws these here: a size past its limits.
    std::fprintf(stderr, "%s: %s\n", programName, error.what());
    return exitResources;
  }
}
