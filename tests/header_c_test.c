/* The public header compiles as strict C and its functions link from C. */
#include "tarnlow.h"

#include <math.h>
#include <stdio.h>

int main(void) {
  const int32_t data[] = {0, 0, 0, 1, 1, 1, 1, 1};
  const int32_t levels[] = {2, 2};
  const int32_t numObs = 4, numVars = 2;
  const double alpha = 1.0;
  int32_t joint[4] = {0, 0, 0, 0};
  int32_t marginal[2] = {0, 0};
  double score = 0.0;

  /* Rows (0,0), (0,1), (1,1), (1,1), with the last variable varying fastest, land in cells 0, 1, 3
     and 3. */
  tabulate(data, numObs, numVars, levels, joint);
  /* Needs the filled joint table: each run of levels[1] cells is summed over the last variable,
     1+1 and 0+2. */
  collapse(joint, 4, marginal, levels[1]);
  findLogMargLik(data, &numObs, &numVars, levels, &alpha, &score);

  if (joint[0] != 1 || joint[1] != 1 || joint[2] != 0 || joint[3] != 2 || marginal[0] != 2 ||
      marginal[1] != 2 || fabs(score - -3.36037538714) > 5e-12) {
    fprintf(stderr, "unexpected result: score %.17g\n", score);
    return 1;
  }
  return 0;
}
