// The library loader: dlopen/dlsym on POSIX systems, LoadLibraryW and
// GetProcAddress on Windows, and the directory of this program's own file
// from /proc/self/exe or GetModuleFileNameW.
#include "library.hpp"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "messages.hpp"

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace tarnlow::cli {

namespace {

#ifdef _WIN32

using Handle = HMODULE;
using Path = std::wstring;  // Windows names files in UTF-16
constexpr wchar_t separator = L'\\';
// Each entry starts with a separator because ownDirectory returns the directory without a trailing
// one. loadLibrary tries them in this order and takes the first that exists.
const wchar_t* const besideProgram[] = {L"\\tarnlow.dll", L"\\libtarnlow.dll",
                                        L"\\..\\bin\\tarnlow.dll", L"\\..\\bin\\libtarnlow.dll"};
const wchar_t* const searchNames[] = {L"tarnlow.dll", L"libtarnlow.dll"};
constexpr const char* libraryName = "tarnlow.dll";

// Command-line and environment text is in the active code page.
Path toPath(const char* text) {
  // A length of -1 makes the count include the terminating null: "a.dll" gives 6. The null is
  // written into the string and then popped, since one left inside would cut off anything appended
  // later.
  const int length = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (length <= 0) return {};
  Path path(static_cast<size_t>(length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text, -1, path.data(), length);
  path.pop_back();
  return path;
}

// The reverse of toPath, but into UTF-8, for messages and Library::file. An empty result means
// that the conversion failed.
std::string toText(const Path& path) {
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, nullptr, 0, nullptr, nullptr);
  if (length <= 0) return {};
  std::string text(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, path.c_str(), -1, text.data(), length, nullptr, nullptr);
  text.pop_back();
  return text;
}

Path ownFile() {
  std::vector<wchar_t> path(MAX_PATH);
  for (;;) {
    // A name that does not fit is cut and the buffer's size returned, so only a length below the
    // size proves the name whole. Otherwise the buffer doubles, from 260 to 520 and so on.
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return {};
    if (length < path.size()) return Path(path.data(), length);
    path.resize(path.size() * 2);
  }
}

bool exists(const Path& path) {
  return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

Handle openLibrary(const Path& path) { return LoadLibraryW(path.c_str()); }

std::string lastError() { return "error " + std::to_string(GetLastError()); }

// The module handle is enough here, so the address that the POSIX version needs goes unused. If
// the name cannot be read, the path that was asked for stands in.
Path loadedFile(Handle handle, const void*, const Path& path) {
  std::vector<wchar_t> name(MAX_PATH);
  for (;;) {
    const DWORD length = GetModuleFileNameW(handle, name.data(), static_cast<DWORD>(name.size()));
    if (length == 0) return path;
    if (length < name.size()) return Path(name.data(), length);
    name.resize(name.size() * 2);
  }
}

void* lookUp(Handle handle, const char* name) {
  // A function pointer does not convert to void* portably, so its bytes are copied, after a
  // compile-time check that both have the same size.
  const FARPROC address = GetProcAddress(handle, name);
  void* result;
  static_assert(sizeof result == sizeof address);
  std::memcpy(&result, &address, sizeof result);
  return result;
}

#else

using Handle = void*;
using Path = std::string;
constexpr char separator = '/';
const char* const besideProgram[] = {"/libtarnlow.so", "/../lib/libtarnlow.so",
                                     "/../lib/libtarnlow.so.0"};
const char* const searchNames[] = {"libtarnlow.so", "libtarnlow.so.0"};
constexpr const char* libraryName = "libtarnlow.so";

Path toPath(const char* text) { return text; }
const std::string& toText(const Path& path) { return path; }

Path ownFile() {
  std::vector<char> path(4096);
  for (;;) {
    // readlink adds no terminating null and cuts a long target without an error. A completely
    // filled buffer, 4096 bytes at first, is therefore taken as cut and the call repeated with
    // twice the room.
    const ssize_t length = readlink("/proc/self/exe", path.data(), path.size());
    if (length < 0) return {};
    if (static_cast<size_t>(length) < path.size()) {
      return Path(path.data(), static_cast<size_t>(length));
    }
    path.resize(path.size() * 2);
  }
}

// F_OK asks only whether the name exists. A file that is present but cannot be loaded thus reaches
// openOrFail and is reported, rather than passed over.
bool exists(const Path& path) { return access(path.c_str(), F_OK) == 0; }

// RTLD_NOW resolves the library's undefined functions at once, so a missing dependency fails here,
// where dlerror can explain it, and not in the middle of a score. RTLD_LOCAL keeps its symbols out
// of the global scope; lookUp reaches them through the handle.
Handle openLibrary(const Path& path) { return dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL); }

void* lookUp(Handle handle, const char* name) {
  // Drops error text left by an earlier call, such as a name in searchNames that did not open.
  dlerror();
  return dlsym(handle, name);
}

// The file that holds `address`: for a library found by name on the search
// path, the file the loader chose.
Path loadedFile(Handle, const void* address, const Path& path) {
  Dl_info info;
  if (dladdr(address, &info) != 0 && info.dli_fname != nullptr && *info.dli_fname != '\0') {
    return info.dli_fname;
  }
  return path;
}

#endif

// Directory of this program's own file, or empty when it cannot be read.
Path ownDirectory() {
  const Path self = ownFile();
  const size_t last = self.rfind(separator);
  return last == Path::npos ? Path() : self.substr(0, last);
}

// Function cannot be deduced from the arguments, so the caller names it from the declaration in
// tarnlow.h. The loader matches the name alone; the signature rests on that header agreeing with
// the library loaded.
template <typename Function>
Function* entry(Handle handle, const Path& path, const char* name) {
  void* address = lookUp(handle, name);
  if (address == nullptr) fail(exitLibrary, displayed(toText(path)) + " has no function " + name);
  // POSIX, and Windows for GetProcAddress, let such an address be called as
  // the function it names.
  Function* function;
  static_assert(sizeof function == sizeof address);
  std::memcpy(&function, &address, sizeof function);
  return function;
}

}  // namespace

Library loadLibrary(const char* option) {
  Path path;
  Handle handle = nullptr;
  auto openOrFail = [&](const Path& candidate) {
    path = candidate;
    handle = openLibrary(candidate);
    if (handle == nullptr) {
#ifdef _WIN32
      fail(exitLibrary,
           "cannot load library: " + displayed(toText(candidate)) + ": " + lastError());
#else
      // dlerror names the file and the reason.
      const char* reason = dlerror();
      fail(exitLibrary,
           "cannot load library: " + displayed(reason != nullptr ? reason : candidate));
#endif
    }
  };
  // A bare file name that names a file here is that file: the loader would
  // look the name up on the system's library path and could load another.
  auto named = [](const char* text) {
    const Path given = toPath(text);
    const std::string plain = text;
    const bool bare = plain.find_first_of(separator == '/' ? "/" : "/\\:") == std::string::npos;
    return bare && exists(given) ? Path(1, Path::value_type('.')) + separator + given : given;
  };
  const char* environment = std::getenv("TARNLOW_LIBRARY");
  if (option != nullptr) {
    openOrFail(named(option));
  } else if (environment != nullptr && *environment != '\0') {
    openOrFail(named(environment));
  } else {
    const Path directory = ownDirectory();
    if (!directory.empty()) {
      for (const auto* relative : besideProgram) {
        if (exists(directory + relative)) {
          openOrFail(directory + relative);
          break;
        }
      }
    }
    for (const auto* name : searchNames) {
      if (handle != nullptr) break;
      path = name;
      handle = openLibrary(name);
    }
    if (handle == nullptr) {
      fail(exitLibrary, std::string("cannot find ") + libraryName + " beside " +
                            (directory.empty() ? "this program" : toText(directory)) +
                            " or on the library search path (give --lib PATH)");
    }
  }
  Library library{entry<decltype(::tabulate)>(handle, path, "tabulate"),
                  entry<decltype(::collapse)>(handle, path, "collapse"),
                  entry<decltype(::findLogMargLik)>(handle, path, "findLogMargLik"),
                  {}};
  library.file = toText(loadedFile(handle, lookUp(handle, "findLogMargLik"), path));
  return library;
}

}  // namespace tarnlow::cli
