// The score of one data set by the dense reference evaluation,
// built for the same target as the library, printed with 17 significant
// digits: the same-target digits that a pinned result is checked against
// where it was not made.
//
// Reads from standard input: alpha numVars numObs, the numVars level
// counts, then numObs rows of numVars codes.
#include <cfloat>
#include <cstdint>
#include <cstdio>
#include <vector>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#endif

#include "reference.hpp"

int main() {
#ifdef _WIN32
  // "\n" line ends, as tarnlow-score prints them, not the console's "\r\n".
  _setmode(_fileno(stdout), _O_BINARY);
#endif
  double alpha = 0.0;
  int32_t numVars = 0, numObs = 0;
  if (std::scanf("%lf %d %d", &alpha, &numVars, &numObs) != 3 || numVars < 1 || numObs < 0) {
    std::fprintf(stderr, "plain_score: expected alpha numVars numObs\n");
    return 2;
  }
  std::vector<int32_t> numLevels(static_cast<std::size_t>(numVars));
  int64_t jointSize = 1;
  for (auto& levels : numLevels) {
    if (std::scanf("%d", &levels) != 1 || levels < 1) {
      std::fprintf(stderr, "plain_score: bad level count\n");
      return 2;
    }
    jointSize *= levels;
  }
  std::vector<int32_t> data(static_cast<std::size_t>(numVars) * static_cast<std::size_t>(numObs));
  for (auto& code : data) {
    if (std::scanf("%d", &code) != 1) {
      std::fprintf(stderr, "plain_score: fewer codes than numObs * numVars\n");
      return 2;
    }
  }
  bool valid = jointSize <= INT32_MAX && alpha > 0.0 && alpha <= DBL_MAX &&
               int64_t{numObs} * numVars <= INT32_MAX;
  for (std::size_t k = 0; k < data.size(); ++k)
    valid = valid && data[k] >= 0 && data[k] < numLevels[k % numLevels.size()];
  if (!valid) {
    std::fprintf(stderr, "plain_score: the data break the contract\n");
    return 2;
  }
  std::printf("%.17g\n", tarnlow::reference::denseScore(data.data(), numObs, numVars,
                                                        numLevels.data(), alpha));
  return 0;
}
