// Concurrency: many threads call all three functions at once on shared,
// read-only inputs, each into outputs of its own; every result must be the
// bits of the same call made alone. Run under ThreadSanitizer too, where any
// shared state written by the library (a global sign of log-gamma, a cache)
// is reported.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "../support.hpp"
#include "cases.hpp"
#include "tarnlow.h"

namespace tarnlow::test {
namespace {

constexpr std::size_t kThreads = 16;
constexpr std::size_t kCallsPerThread = 3000;

enum class Function { kTabulate, kCollapse, kScore };

// One call and its inputs, shared by every thread; `initial` is what the
// output holds before the call, `expected` what the call made alone left.
struct Job {
  std::string name;
  Function function = Function::kScore;
  DataSet set;
  std::vector<int32_t> table;  // collapse's input
  int32_t tableSize = 0;
  int32_t blockSize = 0;
  std::vector<int32_t> initial;
  std::vector<int32_t> expected;
  uint64_t expectedBits = 0;
};

Job job(std::string name, Function function, const DataSet& set) {
  Job j;
  j.name = std::move(name);
  j.function = function;
  j.set = set;
  return j;
}

void run(const Job& job, std::vector<int32_t>& output, double& score) {
  const DataSet& d = job.set;
  const int32_t numVars = d.numVars();
  switch (job.function) {
    case Function::kTabulate:
      tabulate(d.data.data(), d.numObs, numVars, d.numLevels.data(), output.data());
      break;
    case Function::kCollapse:
      collapse(job.table.data(), job.tableSize, output.data(), job.blockSize);
      break;
    case Function::kScore:
      findLogMargLik(d.data.data(), &d.numObs, &numVars, d.numLevels.data(), &d.alpha, &score);
      break;
  }
}

std::vector<int32_t> pattern(int64_t cells) {
  std::vector<int32_t> table(static_cast<std::size_t>(cells));
  for (std::size_t i = 0; i < table.size(); ++i) table[i] = static_cast<int32_t>(i % 5);
  return table;
}

std::vector<Job> makeJobs() {
  const std::vector<DataSet> sets = {
      randomDataSet("Dense", {4, 3, 5}, 2000, 1.0, 11),
      randomDataSet("Sparse", {8, 8, 16}, 20, 0.25, 12),
      randomDataSet("OneVariable", {6}, 500, 3.0, 13),
      randomDataSet("ManyVariables", repeated(2, 10), 300, 7.5, 14),
      randomDataSet("NoObservations", {3, 2}, 0, 1.0, 15),
  };
  std::vector<Job> jobs;
  for (const DataSet& d : sets) {
    DataSet badAlpha = d;
    badAlpha.alpha = -d.alpha;
    jobs.push_back(job(d.name, Function::kTabulate, d));
    jobs.push_back(job(d.name, Function::kScore, d));
    jobs.push_back(job(d.name + "BadAlpha", Function::kScore, badAlpha));
    if (d.numObs > 1) {
      DataSet badCode = d;
      badCode.data[badCode.data.size() / 2 + 1] = -1;  // found midway, counts taken back
      jobs.push_back(job(d.name + "BadCode", Function::kTabulate, badCode));
      jobs.push_back(job(d.name + "BadCode", Function::kScore, badCode));
    }

    Job sum = job(d.name, Function::kCollapse, d);
    sum.table = pattern(d.jointSize());
    tabulate(d.data.data(), d.numObs, d.numVars(), d.numLevels.data(), sum.table.data());
    sum.tableSize = static_cast<int32_t>(sum.table.size());
    sum.blockSize = d.numLevels.back();
    jobs.push_back(sum);
    Job shortBlock = sum;
    shortBlock.name += "ShortLastBlock";
    shortBlock.tableSize -= 1;
    jobs.push_back(shortBlock);
  }
  for (Job& j : jobs) {
    if (j.function == Function::kTabulate) j.initial = pattern(j.set.jointSize());
    if (j.function == Function::kCollapse) j.initial = pattern(j.set.jointSize() / j.blockSize);
    std::vector<int32_t> output = j.initial;
    double score = 0.0;
    run(j, output, score);
    j.expected = output;
    j.expectedBits = bitsOf(score);
  }
  return jobs;
}

TEST(Concurrency, EveryCallGivesTheBitsOfTheSameCallMadeAlone) {
  const std::vector<Job> jobs = makeJobs();
  std::atomic<std::size_t> waiting{kThreads};
  std::vector<int> mismatches(kThreads, 0);
  std::vector<std::string> firstMismatch(kThreads);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      std::vector<std::vector<int32_t>> outputs;
      for (const Job& job : jobs) outputs.push_back(job.initial);
      // Start together, so that the calls overlap as much as they can.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      for (std::size_t i = 0; i < kCallsPerThread; ++i) {
        const std::size_t k = (i * 7 + t) % jobs.size();
        const Job& job = jobs[k];
        std::vector<int32_t>& output = outputs[k];
        if (!output.empty())
          std::memcpy(output.data(), job.initial.data(), output.size() * sizeof(int32_t));
        double score = 0.0;
        run(job, output, score);
        if (output != job.expected || bitsOf(score) != job.expectedBits) {
          if (mismatches[t]++ == 0) firstMismatch[t] = job.name + " call " + std::to_string(i);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (std::size_t t = 0; t < kThreads; ++t)
    EXPECT_EQ(mismatches[t], 0) << "thread " << t << ", first: " << firstMismatch[t];
}

}  // namespace
}  // namespace tarnlow::test
