// The optimal network of a jkl cache, timed by method and thread count:
//   exact_bench FILE.jkl [dynamic|search|auto|both] [THREADS] [LIMIT_GB]
// Prints the method that ran, the seconds, the peak resident memory, the
// subsets it evaluated or expanded, and the network's score. With both
// methods asked ("both") it checks that they reach the same sum first.
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exact/optimal_network.hpp"
#include "jkl_reader.hpp"
#include "messages.hpp"
#include "parents/parallel_search.hpp"

namespace {

using tarnlow::exact::Method;

const char* methodName(Method m) {
  return m == Method::kDynamic ? "dynamic" : m == Method::kBestFirst ? "search" : "orders";
}

int64_t limit = 0;  // bytes; 0: the memory available

tarnlow::exact::Solution run(const std::vector<tarnlow::exact::VariableSets>& view, Method method,
                             int32_t threads) {
  tarnlow::exact::Options options;
  options.method = method;
  options.threads = threads;
  options.memoryLimit = limit > 0 ? limit : tarnlow::parents::availableMemory();
  std::vector<int64_t> chosen(view.size());
  const auto start = std::chrono::steady_clock::now();
  const tarnlow::exact::Solution s =
      tarnlow::exact::solve(view.data(), int32_t(view.size()), options, chosen.data());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  std::printf("%-8s threads %2d  %8.2f s  peak %7.0f MB  work %12lld  score %.17g  status %d\n",
              methodName(s.method), threads, seconds, double(usage.ru_maxrss) / 1024.0,
              static_cast<long long>(s.work), s.score, int(s.status));
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: exact_bench FILE.jkl [dynamic|search|auto|both] [THREADS]\n");
    return 2;
  }
  const std::string which = argc > 2 ? argv[2] : "auto";
  const int32_t threads = argc > 3 ? std::atoi(argv[3]) : 8;
  if (argc > 4) limit = int64_t(std::atof(argv[4]) * 1e9);
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) return 2;
  tarnlow::cli::JklCache cache;
  try {
    cache = tarnlow::cli::readJkl(file, argv[1], 64);
  } catch (const tarnlow::cli::Failure& f) {
    std::fprintf(stderr, "%s\n", f.message.c_str());
    return 2;
  }
  std::fclose(file);
  std::vector<tarnlow::exact::VariableSets> view;
  int64_t sets = 0;
  for (const tarnlow::cli::KeptSets& k : cache.sets) {
    view.push_back({int32_t(k.scores.size()), k.scores.data(), k.sizes.data(), k.offsets.data(),
                    k.parents.data()});
    sets += int64_t(k.scores.size());
  }
  std::printf("%s: %zu variables, %lld kept sets\n", argv[1], view.size(),
              static_cast<long long>(sets));
  if (which == "both") {
    const auto a = run(view, Method::kBestFirst, 1);
    const auto b = run(view, Method::kDynamic, threads);
    if (a.objective != b.objective) {
      std::printf("MISMATCH: %.17g and %.17g\n", a.objective, b.objective);
      return 1;
    }
    return 0;
  }
  const Method method = which == "dynamic"  ? Method::kDynamic
                        : which == "search" ? Method::kBestFirst
                                            : Method::kAuto;
  return run(view, method, threads).status == tarnlow::exact::Status::kOk ? 0 : 1;
}
