// A host may have functions named tabulate and collapse of its own. Exported
// from the executable, such definitions come first in the process's global
// symbol scope, so they would capture any call that the library made to its
// exported names through its dynamic symbol table. This program defines
// look-alikes, shows that they are live (its own calls and a global lookup
// reach them), and then checks that the library's entry points compute with
// the library's own code and never call them.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tarnlow.h"

namespace {
int hostCalls = 0;
}

// Exported from this executable (ENABLE_EXPORTS). They count their calls and
// write nothing, so a table or a score that went through them comes out
// empty.
extern "C" void tabulate(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*) {
  ++hostCalls;
}
extern "C" void collapse(const int32_t*, int32_t, int32_t*, int32_t) { ++hostCalls; }

namespace {

using TabulateFn = void (*)(const int32_t*, int32_t, int32_t, const int32_t*, int32_t*);
using CollapseFn = void (*)(const int32_t*, int32_t, int32_t*, int32_t);

// The definition that the dynamic linker finds after this executable's: the
// library's, as a wrapping host reaches it.
template <typename Fn>
Fn nextDefinition(const char* name) {
  return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

std::string objectOf(const void* address) {
  Dl_info info{};
  return dladdr(address, &info) != 0 && info.dli_fname != nullptr ? info.dli_fname : "";
}

// The worked example: joint table (1, 1, 0, 2), marginal table (2, 2).
const std::vector<int32_t> kData = {0, 0, 0, 1, 1, 1, 1, 1};
const std::vector<int32_t> kLevels = {2, 2};

}  // namespace

// Without this, the checks below would pass whatever the library did: the
// look-alikes must be what a call by name and a global lookup (the lookup
// that binds a library's calls through its symbol table) find.
TEST(Interposition, HostLookAlikesComeFirst) {
  hostCalls = 0;
  std::vector<int32_t> joint(4, 0), marginal(2, 0);
  tabulate(kData.data(), 4, 2, kLevels.data(), joint.data());
  collapse(joint.data(), 4, marginal.data(), 2);
  EXPECT_EQ(hostCalls, 2);
  EXPECT_EQ(joint, std::vector<int32_t>(4, 0));

  EXPECT_EQ(dlsym(RTLD_DEFAULT, "tabulate"), reinterpret_cast<void*>(&tabulate))
      << "this program's tabulate is not exported: nothing here could catch the library "
         "calling it";
  EXPECT_EQ(dlsym(RTLD_DEFAULT, "collapse"), reinterpret_cast<void*>(&collapse));
}

TEST(Interposition, LibraryTableRoutinesAreItsOwn) {
  hostCalls = 0;
  const auto libTabulate = nextDefinition<TabulateFn>("tabulate");
  const auto libCollapse = nextDefinition<CollapseFn>("collapse");
  ASSERT_NE(libTabulate, nullptr);
  ASSERT_NE(libCollapse, nullptr);
  const std::string library = objectOf(reinterpret_cast<void*>(libTabulate));
  EXPECT_NE(library.find("tarnlow"), std::string::npos) << library;
  EXPECT_EQ(objectOf(reinterpret_cast<void*>(libCollapse)), library);

  std::vector<int32_t> joint(4, 0), marginal(2, 0);
  libTabulate(kData.data(), 4, 2, kLevels.data(), joint.data());
  libCollapse(joint.data(), 4, marginal.data(), 2);
  EXPECT_EQ(joint, (std::vector<int32_t>{1, 1, 0, 2}));
  EXPECT_EQ(marginal, (std::vector<int32_t>{2, 2}));
  EXPECT_EQ(hostCalls, 0);
}

// Both ways the score counts: a table of few cells per observation, counted
// densely, and one of many, counted from the sorted cell indices. Through
// the look-alikes either would score empty tables (0) and count calls.
TEST(Interposition, ScoreIgnoresHostLookAlikes) {
  struct Case {
    const char* name;
    std::vector<int32_t> data;
    std::vector<int32_t> levels;
    double score;  // 40-digit evaluation, rounded
  };
  const Case cases[] = {
      {"dense", kData, kLevels, -3.3603753871419002},
      {"sparse", {0, 0, 0, 4, 6, 2, 4, 6, 2, 2, 3, 1, 4, 6, 0}, {5, 7, 3}, -8.6758211647259067},
  };
  for (const Case& c : cases) {
    hostCalls = 0;
    const auto numVars = static_cast<int32_t>(c.levels.size());
    const int32_t numObs = static_cast<int32_t>(c.data.size()) / numVars;
    const double alpha = 1.0;
    double score = 0.0;
    findLogMargLik(c.data.data(), &numObs, &numVars, c.levels.data(), &alpha, &score);
    EXPECT_NEAR(score, c.score, 1e-12) << c.name;
    EXPECT_EQ(hostCalls, 0) << c.name;
  }
}
