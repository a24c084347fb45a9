// tarnlow-score: scores one family (a child column given its parent columns)
// of a CSV file with libtarnlow, which it loads at run time and calls by name.
// See `tarnlow-score --help` and the README's "Scoring a CSV file".
#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace {

constexpr const char* programName = "tarnlow-score";
constexpr const char* usageText =
    "Usage: tarnlow-score [FILE] [--child NAME] [--parents A,B,...] [--alpha X]\n"
    "                     [--levels NAME=L,...] [--tables] [--lib PATH]\n"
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
    "  --levels NAME=L,...\n"
    "                    level count of a column, at least its number of distinct\n"
    "                    values (default: that number); may be repeated\n"
    "  --tables          also print the joint and marginal tables\n"
    "  --lib PATH        library to load (default: $TARNLOW_LIBRARY, else\n"
    "                    libtarnlow.so beside this program or in ../lib, else the\n"
    "                    system's library search path)\n"
    "  --help            print this help\n"
    "\n"
    "Exit status: 0 scored, 2 bad command line or input, 3 library not found,\n"
    "incomplete or failing, 4 out of memory or output not written.\n";

// The data of the worked example, read as if it were a file.
constexpr std::string_view workedExample = "X,Y\n0,0\n0,1\n1,1\n1,1\n";

// These statuses are promised in the help text above, so the two must change together.
constexpr int exitInput = 2;
constexpr int exitLibrary = 3;
constexpr int exitResources = 4;
// Held in 64 bits so that comparisons with it, and the products compared with it, are not done in
// 32-bit arithmetic.
constexpr int64_t maxCount = std::numeric_limits<int32_t>::max();

// Thrown with the one line that the user sees; main prints it.
struct Failure {
  int exitCode;
  std::string message;
};

// Being noreturn lets a function end on a call to it, as readCell does after a closing quote, with
// no return value to make up.
[[noreturn]] void fail(int exitCode, std::string message) {
  throw Failure{exitCode, std::move(message)};
}

// Shows text on one line of a terminal: control bytes as \xNN and, within
// quotes, quote and backslash escaped.
std::string displayed(std::string_view text, bool withinQuotes = false) {
  std::string shown;
  for (char c : text) {
    // Where char is signed, bytes from 0x80 up would compare below 0x20 and be escaped; as
    // unsigned they pass unchanged, which keeps UTF-8 text readable.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f) {
      // Room for the backslash, the x, two hex digits and the terminating null.
      char escape[5];
      std::snprintf(escape, sizeof escape, "\\x%02X", static_cast<unsigned>(byte));
      shown += escape;
    } else {
      if (withinQuotes && (c == '"' || c == '\\')) shown += '\\';
      shown += c;
    }
  }
  return shown;
}

// A name or a value inside a message, quoted so that an empty one shows.
std::string quoted(std::string_view text) {
  std::string shown = "\"";
  shown += displayed(text, true);
  shown += '"';
  return shown;
}

std::string plural(int64_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

// Seventeen significant digits are enough to read any finite double back exactly, at the price of
// forms such as 0.10000000000000001 for 0.1. The longest such text has 24 characters, so the
// buffer holds it.
std::string roundTrip(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Bytes of a file or of a string in memory, one at a time, buffered.
class ByteSource {
 public:
  // The name is escaped once here, so messages can use name() as it is. The file is only borrowed:
  // run opens and closes it, and the source must not be read after that.
  ByteSource(std::FILE* file, const std::string& name) : file_(file), name_(displayed(name)) {}
  // The text is not copied, so it must outlive the source.
  ByteSource(std::string_view text, const std::string& name)
      : next_(text.data()), end_(text.data() + text.size()), name_(displayed(name)) {}

  // Returns the byte as 0 to 255, so that a 0xFF byte in the input can't be taken for EOF. Nothing
  // is consumed: repeated calls give the same byte until skip.
  int peek() {
    if (next_ == end_ && !refill()) return EOF;
    return static_cast<unsigned char>(*next_);
  }
  // Call only after peek has returned a byte; otherwise the pointer would move past the end of the
  // buffer.
  void skip() { ++next_; }
  const std::string& name() const { return name_; }

 private:
  // A source over a string has no file and so ends after its one piece of text. For a file, the
  // end is remembered, so a terminal is not asked for more input once it has signalled the end.
  bool refill() {
    if (file_ == nullptr || atEnd_) return false;
    const size_t got = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    // A short read that brought bytes is used first. Only a read of nothing needs ferror to tell a
    // failure from the end of the file.
    if (got == 0) {
      if (std::ferror(file_)) fail(exitInput, name_ + ": read error: " + std::strerror(errno));
      atEnd_ = true;
      return false;
    }
    next_ = buffer_.data();
    end_ = next_ + got;
    return true;
  }

  std::FILE* file_ = nullptr;
  bool atEnd_ = false;
  // Members are initialised in declaration order and this size depends on file_, so file_ must
  // stay declared above. A file gets 65536 bytes, a string none.
  std::vector<char> buffer_ = std::vector<char>(file_ == nullptr ? 0 : 1 << 16);
  // Both pointers start out null, hence equal, for a file, which makes the first peek fill the
  // buffer.
  const char* next_ = nullptr;
  const char* end_ = nullptr;
  std::string name_;
};

// RFC 4180 records: cells separated by commas, records by LF or CRLF; a
// quoted cell may hold commas, line ends and doubled quotes. An empty line is
// no record. Cells are taken byte for byte, nothing trimmed.
class CsvReader {
 public:
  // Keeps a reference, so the source must outlive the reader.
  explicit CsvReader(ByteSource& source) : source_(source) {}

  // Reads the next record into `cells` and returns its number of cells, or -1
  // at the end of the input. Without `keep` every cell is appended; with it,
  // `cells` is as wide as `keep` and only the marked cells are stored (the
  // others are counted and skipped, so unused columns cost no memory).
  int64_t next(std::vector<std::string>& cells, const std::vector<char>* keep) {
    // Each pass reads one line's worth of cells; the loop repeats only to step over blank lines.
    for (;;) {
      // Testing for the end before a record starts means that a final line end adds no extra
      // record, while a last line without one is still read.
      if (source_.peek() == EOF) return -1;
      // Noted before any cell is read, because a quoted cell with line ends in it moves line_ on.
      recordLine_ = line_;
      int64_t count = 0;
      bool blank = true;
      for (;;) {
        std::string* cell = nullptr;
        if (keep == nullptr) {
          if (count == maxCount) fail(exitInput, where(line_) + ": more than 2147483647 cells");
          cells.emplace_back();
          cell = &cells.back();
        } else if (count < static_cast<int64_t>(keep->size()) &&
                   (*keep)[static_cast<size_t>(count)]) {
          cell = &cells[static_cast<size_t>(count)];
          cell->clear();
        }
        const Cell read = readCell(cell);
        ++count;
        // Only a line with one empty, unquoted cell is blank. A line holding just a pair of quotes
        // is a record with one empty cell, and a lone comma is a record with two.
        if (read.quoted || read.bytes > 0 || read.end == ',') blank = false;
        if (read.end != ',') break;
      }
      if (blank) {
        // Takes back the one cell that the blank line appended; without this the header would gain
        // an empty column name.
        if (keep == nullptr) cells.pop_back();
        continue;
      }
      return count;
    }
  }

  // Line on which the last record read begins, counting from 1.
  int64_t recordLine() const { return recordLine_; }

 private:
  // The byte count is that of the content, with a doubled quote counted once, and is kept for
  // skipped cells too.
  struct Cell {
    int end;  // ',', '\n' or EOF
    bool quoted;
    int64_t bytes;
  };

  std::string where(int64_t line) const { return source_.name() + ":" + std::to_string(line); }
  // Columns are counted in bytes from 1, not in characters.
  std::string where(int64_t line, int64_t column) const {
    return where(line) + ":" + std::to_string(column);
  }

  // The reader consumes input only through here, which keeps the line and column in step with the
  // source. Line ends inside quoted cells count as well, so positions match what an editor shows.
  int take() {
    const int c = source_.peek();
    if (c == EOF) return c;
    source_.skip();
    if (c == '\n') {
      ++line_;
      column_ = 1;
    } else {
      ++column_;
    }
    return c;
  }

  // True when `c`, just taken, ends a cell (a CRLF pair counts as one line
  // end), with the ending recorded in `cell`.
  bool endsCell(int c, Cell& cell) {
    // A carriage return is part of a line end only when a line feed follows. Alone it is content
    // in an unquoted cell, and an error after a closing quote.
    if (c == '\r' && source_.peek() == '\n') {
      take();
      c = '\n';
    }
    if (c != ',' && c != '\n' && c != EOF) return false;
    cell.end = c;
    return true;
  }

  // Reads one cell together with the comma, line end or end of input that closes it, so the next
  // call starts on a new cell. With a null `out` the cell gets the same checks but its text is
  // dropped.
  Cell readCell(std::string* out) {
    Cell cell{EOF, false, 0};
    auto append = [&](int c) {
      ++cell.bytes;
      if (out != nullptr) out->push_back(static_cast<char>(c));
    };
    if (source_.peek() == '"') {
      cell.quoted = true;
      // Kept for the message: an unclosed quote is noticed only at the end of the input, which may
      // be far from where it was opened.
      const int64_t openLine = line_, openColumn = column_;
      take();
      for (;;) {
        const int c = take();
        if (c == EOF) fail(exitInput, where(openLine, openColumn) + ": quoted cell is not closed");
        // A quote followed by another stands for one quote and the cell goes on; followed by
        // anything else it closes the cell. So "a""b" reads as a"b.
        if (c == '"') {
          if (source_.peek() != '"') break;
          take();
        }
        append(c);
      }
      // The position of the byte after the closing quote, which must be a comma, a line end or the
      // end of input. For "a"b at the start of a line the message points to column 4.
      const int64_t line = line_, column = column_;
      if (endsCell(take(), cell)) return cell;
      fail(exitInput, where(line, column) + ": a closing quote must end its cell");
    }
    for (;;) {
      // Saved before take moves on, so that the message points at the stray quote itself: column 2
      // for a"b.
      const int64_t line = line_, column = column_;
      const int c = take();
      if (endsCell(c, cell)) return cell;
      if (c == '"') fail(exitInput, where(line, column) + ": quote inside an unquoted cell");
      append(c);
    }
  }

  ByteSource& source_;
  int64_t line_ = 1;
  int64_t column_ = 1;
  int64_t recordLine_ = 0;
};

// The names listed in an option's value, read as one CSV record, so that a
// name holding a comma can be given quoted. An empty value lists none.
std::vector<std::string> listedNames(const std::string& value, const std::string& option) {
  // The option's name takes the place of a file name, so a syntax error in the list is reported
  // as, for example, --parents:1:3.
  ByteSource source(value, option);
  CsvReader reader(source);
  std::vector<std::string> names;
  if (reader.next(names, nullptr) < 0) return names;
  std::vector<std::string> more;
  // A trailing line end is accepted, as it starts no second record.
  if (reader.next(more, nullptr) >= 0) fail(exitInput, option + ": the list must be one line");
  return names;
}

struct Options {
  // Null selects the worked example. This pointer and `library` point into argv, which lasts as
  // long as the program.
  const char* file = nullptr;
  // The flags tell an option that was given from one left out, since an empty value has a meaning:
  // empty --parents asks for no parents, not for the default.
  bool haveChild = false, haveParents = false, haveAlpha = false, tables = false;
  std::string child, parents, alpha;
  // Kept as raw text, because the names in it can be looked up only once the header has been read.
  std::vector<std::string> levels;
  const char* library = nullptr;
};

[[noreturn]] void usageError(const std::string& message) {
  fail(exitInput, message + " (see --help)");
}

Options parseOptions(int argc, char** argv) {
  Options options;
  bool optionsEnd = false;
  for (int i = 1; i < argc; ++i) {
    const std::string argument = argv[i];
    // A lone dash is shorter than two bytes and so counts as FILE, meaning standard input. After
    // "--" a file name may begin with a dash.
    if (optionsEnd || argument.size() < 2 || argument[0] != '-') {
      if (options.file != nullptr) usageError("more than one FILE: " + quoted(argument));
      options.file = argv[i];
      continue;
    }
    if (argument == "--") {
      optionsEnd = true;
      continue;
    }
    if (argument == "--help" || argument == "-h") {
      std::fputs(usageText, stdout);
      // Output is buffered, so a failed write may show only in the flush.
      std::exit(std::fflush(stdout) == 0 ? 0 : exitResources);
    }
    // Splits at the first equals sign, so --levels=X=3 gives the value X=3. Without one, substr
    // takes the whole argument as the name.
    const size_t equals = argument.find('=');
    const std::string name = argument.substr(0, equals);
    if (name == "--tables") {
      if (equals != std::string::npos) usageError("--tables takes no value");
      options.tables = true;
      continue;
    }
    struct ValueOption {
      const char* name;
      bool* given;  // null for an option that may be repeated
      std::string* value;
    };
    std::string libraryValue, levelsValue;
    const ValueOption valueOptions[] = {
        {"--child", &options.haveChild, &options.child},
        {"--parents", &options.haveParents, &options.parents},
        {"--alpha", &options.haveAlpha, &options.alpha},
        {"--levels", nullptr, &levelsValue},
        {"--lib", nullptr, &libraryValue},
    };
    const ValueOption* option = nullptr;
    for (const ValueOption& candidate : valueOptions) {
      if (name == candidate.name) option = &candidate;
    }
    if (option == nullptr) usageError("unknown option " + quoted(argument));
    const char* value = nullptr;
    if (equals != std::string::npos) {
      // Points into argv rather than into `argument`, which is gone after this pass, so that --lib
      // can keep the pointer.
      value = argv[i] + equals + 1;
    } else {
      if (i + 1 == argc) usageError(name + " needs a value");
      // The next argument is taken whatever it looks like: --alpha -1 passes "-1" on, and
      // parseAlpha then rejects it.
      value = argv[++i];
    }
    if (option->given != nullptr) {
      // A repeat is an error rather than a silent override; only --levels gathers its values.
      if (*option->given) usageError(name + " given twice");
      *option->given = true;
      *option->value = value;
    } else if (name == "--levels") {
      options.levels.emplace_back(value);
    } else {
      if (options.library != nullptr) usageError("--lib given twice");
      options.library = value;
    }
  }
  return options;
}

double parseAlpha(const std::string& text) {
  const std::string bad = "--alpha: " + quoted(text) + " is not a finite positive number";
  // strtod would skip leading space; the C locale is in force (no setlocale).
  if (text.empty() || std::strchr(" \t\n\v\f\r", text[0]) != nullptr) fail(exitInput, bad);
  char* end = nullptr;
  // Overflow gives an infinity and underflow may give zero, and the checks below turn both away.
  // Comparing `end` with the end of the text rejects trailing characters, as in 1x.
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value) || !(value > 0.0)) fail(exitInput, bad);
  return value;
}

int32_t parseLevelCount(const std::string& text, const std::string& item) {
  int64_t value = 0;
  // Ten digits hold the largest count, 2147483647, and at most 9999999999, which fits in 64 bits.
  // The length limit thus rules out overflow before the range is checked. Leading zeros are
  // accepted within it: 0003 is 3.
  bool valid = !text.empty() && text.size() <= 10;
  for (char c : text) {
    if (c < '0' || c > '9') valid = false;
    if (valid) value = value * 10 + (c - '0');
  }
  if (!valid || value < 1 || value > maxCount) {
    fail(exitInput, "--levels: " + quoted(item) +
                        ": level count must be a whole number from 1 to " +
                        std::to_string(maxCount));
  }
  return static_cast<int32_t>(value);
}

using TabulateFn = void(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*);
using CollapseFn = void(const int32_t*, int32_t, int32_t*, int32_t);
using FindLogMargLikFn = void(const int32_t*, const int32_t*, const int32_t*, const int32_t*,
                              const double*, double*);

// The entry points that run calls. A symbol carries no type, so the function types above must
// match the library's own declarations; neither the compiler nor dlsym can notice a difference.
struct Library {
  TabulateFn* tabulate;
  CollapseFn* collapse;
  FindLogMargLikFn* findLogMargLik;
};

template <typename Function>
Function* entry(void* handle, const std::string& path, const char* name) {
  dlerror();
  void* address = dlsym(handle, name);
  if (address == nullptr) fail(exitLibrary, displayed(path) + " has no function " + name);
  // POSIX lets an address from dlsym be used as a function pointer.
  Function* function;
  // Makes sure that the memcpy fills the whole function pointer.
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

// Directory of this program's own file, or empty when it cannot be read.
std::string ownDirectory() {
  std::vector<char> path(4096);
  for (;;) {
    // readlink neither adds a null nor reports truncation. A result that fills the buffer may have
    // been cut, so it is read again with twice the room, and the string is built from the returned
    // length.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return "";
    if (static_cast<size_t>(length) < path.size()) {
      const std::string self(path.data(), static_cast<size_t>(length));
      const size_t slash = self.rfind('/');
      return slash == std::string::npos ? "" : self.substr(0, slash);
    }
    path.resize(path.size() * 2);
  }
}

// An explicit path (option, environment) is loaded or fails; a library
// beside the program is taken when the file is there; the search path last.
Library loadLibrary(const char* option) {
  // The name last passed to dlopen, kept so that entry can say which library lacks a function.
  std::string path;
  void* handle = nullptr;
  auto open = [&](const std::string& candidate) {
    path = candidate;
    // RTLD_NOW resolves the library's undefined functions at once, so one that cannot be resolved
    // fails here with a reason and not in the middle of scoring. RTLD_LOCAL keeps its symbols from
    // serving libraries loaded later.
    handle = dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      fail(exitLibrary,
           "cannot load library: " + displayed(reason != nullptr ? reason : candidate));
    }
  };
  const char* environment = std::getenv("TARNLOW_LIBRARY");
  // The option wins over the environment, and an empty variable counts as unset. Neither falls
  // back to another place when loading fails, so a wrong path can't silently select a different
  // library.
  if (option != nullptr) {
    open(option);
  } else if (environment != nullptr && *environment != '\0') {
    open(environment);
  } else {
    const std::string directory = ownDirectory();
    if (!directory.empty()) {
      for (const char* relative :
           {"/libtarnlow.so", "/../lib/libtarnlow.so", "/../lib/libtarnlow.so.0"}) {
        // Tests only that the file exists. One that exists but does not load ends the program
        // through `open` instead of moving on to the next place.
        if (access((directory + relative).c_str(), F_OK) == 0) {
          open(directory + relative);
          break;
        }
      }
    }
    for (const char* name : {"libtarnlow.so", "libtarnlow.so.0"}) {
      if (handle != nullptr) break;
      path = name;
      // A name without a slash makes dlopen use the system's search path. A failure is no error
      // yet, as the other name may still be found.
      handle = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    }
    if (handle == nullptr) {
      fail(exitLibrary, "cannot find libtarnlow.so beside " +
                            (directory.empty() ? "this program" : directory) +
                            " or on the library search path (give --lib PATH)");
    }
  }
  // Kept loaded until the program exits.
  return Library{entry<TabulateFn>(handle, path, "tabulate"),
                 entry<CollapseFn>(handle, path, "collapse"),
                 entry<FindLogMargLikFn>(handle, path, "findLogMargLik")};
}

// One family of a data set, coded for the library: columns parents first,
// child last; codes of each column in byte-wise sorted order of its labels.
struct Family {
  // The vectors of names, labels and level counts run in parallel, one entry per column.
  std::vector<std::string> names;
  std::vector<std::vector<std::string>> labels;  // observed labels, sorted
  // At least the number of labels; codes from there on stand for levels that never occur in the
  // data.
  std::vector<int32_t> numLevels;
  // Row i, column v is at i * number of columns + v.
  std::vector<int32_t> data;  // observation-major
  int32_t numObs = 0;
};

class ColumnIndex {
 public:
  // Holds references only: the header and the file name must outlive the index.
  ColumnIndex(const std::vector<std::string>& header, const std::string& fileName)
      : header_(header), fileName_(fileName) {}

  // Goes through the whole header instead of stopping at the first match, so that an ambiguous
  // name is caught. A repeated name matters only when it is asked for; elsewhere in the header it
  // is accepted.
  size_t find(const std::string& name, const char* option) const {
    size_t found = header_.size();
    for (size_t column = 0; column < header_.size(); ++column) {
      if (header_[column] != name) continue;
      if (found != header_.size()) {
        fail(exitInput, fileName_ + ":1: column name " + quoted(name) + " is not unique (columns " +
                            std::to_string(found + 1) + " and " + std::to_string(column + 1) + ")");
      }
      found = column;
    }
    if (found == header_.size()) {
      fail(exitInput, fileName_ + ":1: no column named " + quoted(name) + " (" + option + ")");
    }
    return found;
  }

 private:
  const std::vector<std::string>& header_;
  const std::string& fileName_;
};

// Works in four steps: it picks the columns from the header, codes the rows as they arrive,
// recodes every column to sorted order, and checks the size of the joint table. Throws Failure on
// bad input and leaves closing the file to the caller.
Family readFamily(ByteSource& source, const Options& options) {
  const std::string& fileName = source.name();
  CsvReader reader(source);
  std::vector<std::string> header;
  if (reader.next(header, nullptr) < 0) fail(exitInput, fileName + ": empty file, no header line");
  // At least 1, since a record has at least one cell, so width - 1 below names a real column.
  const size_t width = header.size();
  const ColumnIndex index(header, fileName);

  const size_t child = options.haveChild ? index.find(options.child, "--child") : width - 1;
  std::vector<size_t> columns;
  if (options.haveParents) {
    for (const std::string& name : listedNames(options.parents, "--parents")) {
      const size_t column = index.find(name, "--parents");
      if (column == child) {
        fail(exitInput, "--parents: column " + quoted(name) + " is the child");
      }
      if (std::find(columns.begin(), columns.end(), column) != columns.end()) {
        fail(exitInput, "--parents: column " + quoted(name) + " named twice");
      }
      columns.push_back(column);
    }
  } else {
    for (size_t column = 0; column < width; ++column) {
      if (column != child) columns.push_back(column);
    }
  }
  // The child must be last: it then varies fastest in the joint table, and run and joinedNames
  // take the leading columns to be the parents.
  columns.push_back(child);
  const size_t numVars = columns.size();

  // Level counts given by name; columns outside the family are accepted.
  std::vector<int64_t> givenLevels(width, 0);
  for (const std::string& value : options.levels) {
    for (const std::string& item : listedNames(value, "--levels")) {
      // The last equals sign separates the count, so a column name may hold one itself: a=b=3
      // gives column a=b three levels.
      const size_t equals = item.rfind('=');
      if (equals == std::string::npos)
        fail(exitInput, "--levels: " + quoted(item) + " is not NAME=L");
      const size_t column = index.find(item.substr(0, equals), "--levels");
      // Zero can mean "not given" because parseLevelCount never returns it.
      if (givenLevels[column] != 0) {
        fail(exitInput, "--levels: column " + quoted(header[column]) + " given twice");
      }
      givenLevels[column] = parseLevelCount(item.substr(equals + 1), item);
    }
  }

  std::vector<char> keep(width, 0);
  for (size_t column : columns) keep[column] = 1;
  // As wide as `keep`, as CsvReader::next requires when it is told which cells to keep.
  std::vector<std::string> cells(width);
  std::vector<std::unordered_map<std::string, int32_t>> codes(numVars);
  Family family;
  for (int64_t count; (count = reader.next(cells, &keep)) >= 0;) {
    const std::string line = fileName + ":" + std::to_string(reader.recordLine());
    // Must come before the cells are used, because a short row leaves old text in them.
    if (count != static_cast<int64_t>(width)) {
      fail(exitInput,
           line + ": row has " + plural(count, "cell") + ", header has " + std::to_string(width));
    }
    // The library counts in 32 bits.
    if (family.numObs == maxCount) fail(exitInput, line + ": more than 2147483647 rows");
    // The check above keeps numObs + 1 within 32 bits, and the product of two such numbers fits in
    // 64.
    if (static_cast<int64_t>(family.numObs + 1) * static_cast<int64_t>(numVars) > maxCount) {
      fail(exitInput, line + ": more than 2147483647 cells in the family's columns");
    }
    for (size_t v = 0; v < numVars; ++v) {
      // The next free code is the number of labels so far, and try_emplace uses it only for a new
      // label. Values b, a, b get 0, 1, 0.
      const auto code = static_cast<int32_t>(codes[v].size());
      family.data.push_back(codes[v].try_emplace(cells[columns[v]], code).first->second);
    }
    ++family.numObs;
  }

  // Recode each column from order of first appearance to sorted order.
  for (size_t v = 0; v < numVars; ++v) {
    const std::string& name = header[columns[v]];
    std::vector<std::pair<std::string, int32_t>> seen(codes[v].begin(), codes[v].end());
    // The labels were copied to `seen`; dropping the map here avoids holding both copies through
    // the sort.
    codes[v] = {};
    // Labels are distinct, so the codes never decide the order. It is by bytes, not by number: 10
    // comes before 2.
    std::sort(seen.begin(), seen.end());
    std::vector<int32_t> rank(seen.size());
    std::vector<std::string> labels;
    labels.reserve(seen.size());
    for (size_t r = 0; r < seen.size(); ++r) {
      // Maps the first-appearance code to the sorted place. For b, a, b the sorted pairs are (a,
      // 1) and (b, 0), so rank is 1, 0 and the data 0, 1, 0 becomes 1, 0, 1.
      rank[static_cast<size_t>(seen[r].second)] = static_cast<int32_t>(r);
      labels.push_back(std::move(seen[r].first));
    }
    // Starting at v and stepping by the number of columns visits only column v.
    for (size_t i = v; i < family.data.size(); i += numVars) {
      family.data[i] = rank[static_cast<size_t>(family.data[i])];
    }
    const auto observed = static_cast<int64_t>(labels.size());
    const int64_t given = givenLevels[columns[v]];
    if (given != 0 && given < observed) {
      fail(exitInput, fileName + ": column " + quoted(name) + " has " + std::to_string(observed) +
                          " distinct values, more than its --levels count " +
                          std::to_string(given));
    }
    // Happens when the file has a header but no rows. Every level count must be at least 1, or the
    // table would have no cells and run would divide by zero.
    if (given == 0 && observed == 0) {
      fail(exitInput, fileName + ": column " + quoted(name) +
                          " has no values; give its level count with --levels");
    }
    family.names.push_back(name);
    family.labels.push_back(std::move(labels));
    family.numLevels.push_back(static_cast<int32_t>(given != 0 ? given : observed));
  }

  int64_t cells64 = 1;
  // Checked after every factor, so the running product never leaves 64 bits. Later code relies on
  // this result when it multiplies the same counts in 32 bits.
  for (int32_t levels : family.numLevels) {
    cells64 *= levels;
    if (cells64 > maxCount) {
      fail(exitInput, fileName + ": the family's joint table would have more than " +
                          std::to_string(maxCount) + " cells");
    }
  }
  return family;
}

std::string levelLabel(const Family& family, size_t v, int32_t code) {
  const auto& labels = family.labels[v];
  if (static_cast<size_t>(code) < labels.size()) {
    const std::string shown = displayed(labels[static_cast<size_t>(code)]);
    return shown.empty() ? "\"\"" : shown;
  }
  // Unobserved levels follow the observed ones and are numbered from 1: with two labels, code 2 is
  // "(unobserved 1)".
  return "(unobserved " + std::to_string(static_cast<size_t>(code) - labels.size() + 1) + ")";
}

// One row per cell in cell-index order (the last column varying fastest):
// the cell's labels, then its count right-aligned.
void printTable(const Family& family, size_t numVars, const std::vector<int32_t>& table) {
  // Widths are counted in bytes, as printf pads. Labels of unobserved levels are measured too,
  // since their rows are printed as well.
  std::vector<size_t> widths(numVars);
  for (size_t v = 0; v < numVars; ++v) {
    widths[v] = displayed(family.names[v]).size();
    for (int32_t code = 0; code < family.numLevels[v]; ++code) {
      widths[v] = std::max(widths[v], levelLabel(family, v, code).size());
    }
  }
  const int32_t largest = table.empty() ? 0 : *std::max_element(table.begin(), table.end());
  // Never narrower than the heading "count", which has five letters.
  const int countWidth = static_cast<int>(std::max<size_t>(5, std::to_string(largest).size()));
  for (size_t v = 0; v < numVars; ++v) {
    std::printf("%-*s  ", static_cast<int>(widths[v]), displayed(family.names[v]).c_str());
  }
  std::printf("%*s\n", countWidth, "count");
  // The codes of the current row, advanced like an odometer instead of being computed from the
  // cell index.
  std::vector<int32_t> code(numVars, 0);
  for (int32_t count : table) {
    for (size_t v = 0; v < numVars; ++v) {
      std::printf("%-*s  ", static_cast<int>(widths[v]), levelLabel(family, v, code[v]).c_str());
    }
    std::printf("%*d\n", countWidth, static_cast<int>(count));
    // Adds one to the last column and carries leftwards when it wraps. With 3 and 2 levels the
    // rows run 0 0, 0 1, 1 0, 1 1, 2 0, 2 1. With no columns the loop does nothing, which suits
    // the single row of a table without parents.
    for (size_t v = numVars; v-- > 0;) {
      if (++code[v] < family.numLevels[v]) break;
      code[v] = 0;
    }
  }
}

// Parents come first in the family, so a count one short of the total names the parents alone.
std::string joinedNames(const Family& family, size_t count) {
  std::string joined;
  for (size_t v = 0; v < count; ++v) joined += (v == 0 ? "" : ", ") + displayed(family.names[v]);
  return joined;
}

// The command line is checked before any data is read and the data before the library is loaded.
// Results are printed only after the score and the tables have passed their checks, so a failure
// up to then leaves standard output empty.
int run(int argc, char** argv) {
  const Options options = parseOptions(argc, argv);
  const double alpha = options.haveAlpha ? parseAlpha(options.alpha) : 1.0;

  Family family;
  const bool standardInput = options.file != nullptr && std::strcmp(options.file, "-") == 0;
  if (options.file == nullptr) {
    ByteSource source(workedExample, "worked example");
    family = readFamily(source, options);
  } else {
    std::FILE* file = standardInput ? stdin : std::fopen(options.file, "rb");
    if (file == nullptr) {
      // Saved at once, because building the message may change errno.
      const int error = errno;
      fail(exitInput, displayed(options.file) + ": cannot open: " + std::strerror(error));
    }
    ByteSource source(file, standardInput ? "standard input" : options.file);
    // Closes the file on failure too, then rethrows so that main still gets the original message
    // and status. Standard input is left open, as it was not opened here.
    try {
      family = readFamily(source, options);
    } catch (...) {
      if (!standardInput) std::fclose(file);
      throw;
    }
    if (!standardInput) std::fclose(file);
  }
  const std::string dataName = options.file == nullptr ? "worked example"
                               : standardInput         ? "standard input"
                                                       : displayed(options.file);

  const Library library = loadLibrary(options.library);
  const auto numVars = static_cast<int32_t>(family.numLevels.size());
  // With no rows the library gets a null pointer along with a row count of zero.
  const int32_t* data = family.data.empty() ? nullptr : family.data.data();
  int32_t cells = 1;
  for (int32_t levels : family.numLevels) cells *= levels;  // checked when read
  double score = 0.0;
  library.findLogMargLik(data, &family.numObs, &numVars, family.numLevels.data(), &alpha, &score);
  // Checked before printing, so that NaN never appears as a score with exit status 0.
  if (std::isnan(score)) {
    fail(exitLibrary, dataName + ": the library returned NaN (alpha " + roundTrip(alpha) + ", " +
                          plural(cells, "cell") + ")");
  }

  std::vector<int32_t> joint, marginal;
  if (options.tables) {
    const int32_t childLevels = family.numLevels.back();
    joint.assign(static_cast<size_t>(cells), 0);
    library.tabulate(data, family.numObs, numVars, family.numLevels.data(), joint.data());
    // The child's level count is a factor of `cells`, so the division is exact and leaves one cell
    // per combination of parent levels: 4 / 2 = 2 in the worked example, and 1 when there are no
    // parents.
    marginal.assign(static_cast<size_t>(cells / childLevels), 0);
    library.collapse(joint.data(), cells, marginal.data(), childLevels);
    // Summed in 64 bits, so that wrong counts from the library can't overflow the sum and match by
    // accident. Each row must be counted once in either table.
    int64_t jointSum = 0, marginalSum = 0;
    for (int32_t count : joint) jointSum += count;
    for (int32_t count : marginal) marginalSum += count;
    if (jointSum != family.numObs || marginalSum != family.numObs) {
      fail(exitLibrary, dataName + ": the library's tables do not add up to the number of rows");
    }
  }

  std::printf("%s\n", roundTrip(score).c_str());
  if (options.tables) {
    // May be zero; the marginal table then has no label columns and a single row, the total.
    const auto parents = static_cast<size_t>(numVars - 1);
    std::printf("\njoint table: %s; %s, %s varying fastest\n",
                joinedNames(family, parents + 1).c_str(),
                plural(static_cast<int64_t>(joint.size()), "cell").c_str(),
                displayed(family.names.back()).c_str());
    printTable(family, parents + 1, joint);
    std::printf("\nmarginal table: %s; %s\n",
                parents == 0 ? "no parents" : joinedNames(family, parents).c_str(),
                plural(static_cast<int64_t>(marginal.size()), "cell").c_str());
    printTable(family, parents, marginal);
  }
  // Without the flush a full disk would show only after main has returned, and the exit status
  // would still be 0. ferror also catches a write that failed earlier.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    fail(exitResources, std::string("cannot write the output: ") + std::strerror(errno));
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const Failure& failure) {
    std::fprintf(stderr, "%s: %s\n", programName, failure.message.c_str());
    return failure.exitCode;
  } catch (const std::bad_alloc&) {
    // std::bad_alloc is a std::exception too, so its handler must stay ahead of the general one.
    std::fprintf(stderr, "%s: out of memory\n", programName);
    return exitResources;
  } catch (const std::exception& error) {
    // Only the standard library throws these here: a size past its limits.
    std::fprintf(stderr, "%s: %s\n", programName, error.what());
    return exitResources;
  }
}
