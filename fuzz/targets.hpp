// The bodies of the fuzz targets, one per exported function, each run with
// the limits of its program: the everyday targets' small calls, or the
// huge-table target's.
#pragma once

#include "fuzz_input.hpp"

namespace tarnlow::fuzz {

void fuzzTabulate(FuzzInput in, const Limits& limits);
void fuzzCollapse(FuzzInput in, const Limits& limits);
void fuzzFindLogMargLik(FuzzInput in, const Limits& limits);

}  // namespace tarnlow::fuzz
