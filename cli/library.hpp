// The library loader: finds libtarnlow at run time, as every host does, and
// looks its three functions up by name.
#pragma once

#include "tarnlow.h"

#include <string>

namespace tarnlow::cli {

struct Library {
  decltype(::tabulate)* tabulate;
  decltype(::collapse)* collapse;
  decltype(::findLogMargLik)* findLogMargLik;
  std::string file;  // the file loaded, as the system's loader names it
};

// Loads the library named by `option` (--lib), else by the environment
// variable TARNLOW_LIBRARY, else the first library file found beside this
// program or in ../lib (../bin on Windows), else by name from the system's
// search path. A library named explicitly, or a file found beside the
// program, that fails to load is a Failure: nothing is tried after it. The
// library stays loaded until the program exits.
Library loadLibrary(const char* option);

}  // namespace tarnlow::cli
