/*
 * tarnlow: the BDeu score of categorical data, as a plain C ABI.
 *
 * Three functions, found by hosts under these exact names:
 *
 *   tabulate        count observations into a table of cells
 *   collapse        sum a table over its last variable
 *   findLogMargLik  the log marginal likelihood (BDeu local score) of the
 *                   last variable given all the variables before it
 *
 * Data layout
 * -----------
 * Observation matrix `data`: numObs x numVars 32-bit level codes, stored
 * observation after observation: code v of observation i is
 * data[i * numVars + v]. Codes are 0-based: variable v takes the codes
 * 0 ... numLevels[v] - 1.
 *
 * Level vector `numLevels`: numVars level counts, each at least 1. Their
 * product K is the number of cells of the joint table and must not exceed
 * 2^31 - 1.
 *
 * Cell index of an observation: the mixed-radix number of its codes, the
 * last variable varying fastest. With place values
 *   multiplier[numVars - 1] = 1,
 *   multiplier[v] = multiplier[v + 1] * numLevels[v + 1],
 * the cell index is the sum of code[v] * multiplier[v]. A count table is a
 * flat array of 32-bit counts indexed by cell index; the numLevels[last]
 * cells that differ only in the last variable's code are adjacent (a block).
 *
 * Common promises
 * ---------------
 * - No routine keeps state between calls, allocates anything that outlives a
 *   call, prints, starts threads or reads/writes errno of its own.
 * - Arrays that a routine only reads are never written. A routine that fills
 *   a table adds into it and never clears it.
 * - No routine reads or writes outside the arrays that its arguments
 *   describe, whatever it is handed, as far as it can know their lengths:
 *   the lengths of arrays and the separation of `counts` from the arrays
 *   that tabulate reads are the caller's to keep, and tabulate does not
 *   know the size of `counts` (see there). A call that breaks a routine's
 *   contract and is detected (see each routine) has no effect on the
 *   caller's memory other than the one stated.
 * - Thread safety: calls are independent and may run on several threads at
 *   once, provided that no two concurrent calls add into the same table. The
 *   platform's re-entrant log-gamma (lgamma_r) is used, so no global sign
 *   variable is written. On Windows (mingw-w64) it is mingw-w64's own
 *   re-entrant form, __lgamma_r, linked into the DLL from libmingwex (plain
 *   lgamma there writes the global signgam; msvcrt has none). It gives +inf
 *   at subnormal arguments, where the library uses -log|x| instead, the
 *   value to within the rounding. Its results may differ from glibc's in
 *   the last places (up to some 50 units in the last place where the value
 *   is below 1), and near its zeros at 1 and 2 by up to about 4e-16 in
 *   absolute terms. It is compiled into the DLL, with the log and sin it
 *   calls (which use the x87 FYL2X and FSIN instructions), so its bits do
 *   not depend on the C runtime DLL of a Windows version.
 * - Reproducibility: findLogMargLik evaluates its score in one fixed order,
 *   every operation rounded to double as it happens (no fused multiply-add,
 *   no reordering), so the stored double is the same bit for bit for the
 *   same input and the same maths library, whatever the compiler,
 *   optimisation level or instruction set that built the library and
 *   whichever internal path the call takes. The order is the defined
 *   evaluation for tables of at most 2^20 cells and priors below 512 per
 *   cell, and an evaluation over the occupied cells otherwise (see
 *   findLogMargLik).
 * - Loading: the library runs none of its own code when it is loaded or
 *   unloaded or when threads start or end. On Linux it has no init or fini
 *   entries and no thread-local storage. On Windows tarnlow.dll has no entry
 *   point (no DllMain, not even the C runtime's DllMainCRTStartup) and no
 *   TLS directory; the only code run at load is that of the C runtime DLL
 *   it imports (msvcrt.dll, which brings KERNEL32.dll), initialising itself
 *   as it does for every process that loads it.
 *
 * Building and using: on Windows define TARNLOW_BUILDING only while building
 * tarnlow.dll; programs that link the import library (libtarnlow.dll.a)
 * include this header as it is, which then declares the entry points
 * dllimport.
 */
#ifndef TARNLOW_H
#define TARNLOW_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(TARNLOW_BUILDING)
#define TARNLOW_API __declspec(dllexport)
#else
#define TARNLOW_API __declspec(dllimport)
#endif
#elif defined(__GNUC__)
#define TARNLOW_API __attribute__((visibility("default")))
#else
#define TARNLOW_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/*
 * tabulate: add 1 to counts[cell index] for every observation of `data`.
 *
 * @param data       numObs x numVars codes, observation-major; read only.
 *                   May be NULL when numObs <= 0.
 * @param numObs     number of observations.
 * @param numVars    number of variables, at least 1.
 * @param numLevels  level vector; only entries 1 ... numVars - 1 are read
 *                   (the first level count enters no place value). May be
 *                   NULL when numVars is 1.
 * @param counts     count table of K cells, added into, never cleared.
 *
 * @pre numObs * numVars <= 2^31 - 1 and `data` holds that many codes.
 * @pre every code lies within its variable's range, the first included.
 * @pre `counts` holds K cells, does not overlap `data` or `numLevels` (not
 *      detected: the all-or-nothing promise below relies on it), and no cell
 *      exceeds 2^31 - 1 after the additions.
 *
 * numObs <= 0 counts nothing. Otherwise a call either counts every
 * observation or, when it detects a broken contract, leaves `counts` exactly
 * as it was. Detected: numVars < 1; numObs * numVars above 2^31 - 1; a NULL
 * array; a read level count < 1; a place value above 2^31 - 1; a cell index
 * above 2^31 - 2; a negative code; a code of a variable after the first at
 * or above its level count; a cell that is already 2^31 - 1; scratch storage
 * that the heap cannot supply. The first variable's upper bound is the
 * caller's to keep, since its level count is not read: an observation whose
 * first code is too large but whose cell index stays below 2^31 - 1 is
 * counted into that cell.
 */
TARNLOW_API void tabulate(const int32_t* data, int32_t numObs, int32_t numVars,
                          const int32_t* numLevels, int32_t* counts);

/*
 * collapse: marginal[g] += table[g * blockSize] + ... +
 *                          table[g * blockSize + blockSize - 1]
 * for g = 0 ... tableSize / blockSize - 1. With a joint table and blockSize
 * equal to the last variable's level count, a zero-filled `marginal` becomes
 * the table of the variables before the last.
 *
 * @param table      tableSize cells; read only.
 * @param tableSize  number of cells of `table`.
 * @param marginal   tableSize / blockSize cells, added into, never cleared.
 * @param blockSize  number of adjacent cells summed into one.
 *
 * tableSize <= 0 reads and writes nothing. Otherwise a call either adds
 * every block or, when it detects a broken contract, leaves `marginal`
 * exactly as it was. Detected: blockSize < 1; tableSize not a multiple of
 * blockSize; a NULL array; `table` and `marginal` overlapping; a cell of
 * `marginal` that would leave the 32-bit signed range. Arrays shorter than
 * stated cannot be detected and are the caller's to prevent.
 */
TARNLOW_API void collapse(const int32_t* table, int32_t tableSize, int32_t* marginal,
                          int32_t blockSize);

/*
 * findLogMargLik: store through `logMargLik` the natural log of the marginal
 * likelihood of the last variable given the variables before it, under
 * symmetric Dirichlet priors of total weight `alpha` (the BDeu local score
 * with equivalent sample size alpha). Every argument is an address, scalars
 * included, so that hosts that pass by reference (Fortran, R's .C) can call
 * it directly.
 *
 * With n_i the K cells of the joint table, m_j the J = K / numLevels[last]
 * cells of the marginal table, a = alpha / K and b = alpha / J (each one
 * rounded division), the score is
 *
 *   sum over i of [lgamma(n_i + a) - lgamma(a)]
 *     + sum over j of [lgamma(b) - lgamma(m_j + b)],
 *
 * in which every empty cell's two terms cancel. No observations (numObs 0)
 * store exactly +0 in every regime, the score of no data: that one case
 * leaves the evaluations below, whose sums over empty cells would leave a
 * residue of either sign. Otherwise the score is evaluated in one of three
 * ways, chosen by K and by the prior per joint cell a:
 *
 * K <= 2^20 (1048576) cells and a below 512, the defined order:
 *
 *   score = ((S1 - lgamma(a) * K) + lgamma(b) * J) - S2,
 *   S1 = sum over i = 0 ... K-1, in order, of lgamma(n_i + a),
 *   S2 = sum over j = 0 ... J-1, in order, of lgamma(m_j + b),
 *
 * empty cells included, each sum a running double sum from 0.0. Its error
 * is that of two running sums: |stored - exact| <= (K + J + 8) * 2^-52 * T,
 * T = sum over i of |lgamma(n_i + a)| + K |lgamma(a)| + J |lgamma(b)|
 *     + sum over j of |lgamma(m_j + b)|
 * (K + J + 2 additions and products, and six units for the log-gamma values
 * themselves and the combination). For example, 40 observations at levels
 * (1024, 1024) with a just below 512: T = 1.87e10, so the bound is 4.36,
 * 1.6e-2 of the score (-277.26); the stored value is 0.067 off (2.4e-4).
 * In tables with many empty cells that drift is far from the score's own
 * size: measured, the sums alone over the empty table of levels (100, 100,
 * 100) and alpha 1 come to -1.7e-4 (which is why no observations store 0
 * instead), and 4 observations at levels (524288, 2) are 9e-6 to 1.8e-5
 * off, relatively.
 * These bits stay as they are: they are the defined order's.
 *
 * K > 2^20 cells and a below 512, over the occupied cells: the terms
 * lgamma(n_i + a) and -lgamma(a) of each occupied joint cell, in ascending
 * cell order, and after the occupied cells of each block (marginal cell) its
 * terms lgamma(b) and -lgamma(m_j + b), are added one by one to a
 * compensated sum (each addition's rounding error is kept and summed apart,
 * then added once). Empty cells add nothing. Where b is at least 512 (as
 * with one variable of many levels and a large alpha), a block's two terms
 * are instead the one term -(E(m_j, b) + m_j ln b), E as in the third way
 * below: lgamma(m_j + b) - lgamma(b) would be a small difference of two
 * values near b ln b. Its error is
 *   |stored - exact| <= 10 * 2^-52 * U,
 * U = sum over occupied i of (|lgamma(n_i + a)| + |lgamma(a)|)
 *     + sum over occupied j of (|lgamma(b)| + |lgamma(m_j + b)|),
 * where exact is the score of the exact a and b, for a and b normal doubles
 * (alpha / K at least 2^-1022) and a log-gamma function within 4 units in
 * the last place (glibc's was measured within 2.1). The constant: 4 units
 * for the log-gamma values, at most 4.1 for the roundings of a, b, n_i + a
 * and m_j + b (found over alpha / K from 1e-12 to 1e7 and counts up to 1e6;
 * 2.1 while alpha / K <= 1/2), and 0.5 for the final rounding of the sum
 * (the rest of its error is below 2^-40 of the bound). With 1000
 * observations of 24 to 30 binary variables and alpha 1 that bound is below
 * 1e-10 and the measured error at most 4e-12. With b from 512 on the
 * relative error stays below 1e-10 however large b is: at most 8.1e-14
 * over 12 cases with b from 1e3 to 1e12 and a from 5e-7 to 512 (one
 * variable of 2^31 - 1 levels, alpha 1e12, 2 observations: 1.7e-16; it was
 * 7.5e-6 while the block's terms were two log-gamma values).
 *
 * Both bounds are relative to the log-gamma values, not to the score. As a
 * grows, each lgamma(n + a) - lgamma(a) is a small difference (about n ln a)
 * of two large values (about a ln a), and the score loses digits: measured
 * on tables of 32 to 16384 cells with 200 to 100000 observations (and on
 * 2^20 + 2 and 2^24 cells), the relative error is below 5e-11 while a is
 * below 512, where the third way takes over, and reaches 1e-10 to 2e-10 at
 * a = 1024. Tables with many empty cells per observation drift more as a
 * grows and pass 1e-10 far earlier (2^16 cells with 1000 observations from
 * a = 3 on, 1e-7 at a = 256); no threshold of 64 or more would spare them,
 * and they keep the defined order's bits below 512.
 *
 * a = alpha / K at least 512, any K, over the occupied cells from terms
 * that are accurate for large priors: with
 *   E(n, p) = lgamma(n + p) - lgamma(p) - n ln p
 *           = ln of the product of (1 + k / p) for k = 0 ... n - 1,
 * each evaluated as one quantity (a sum of log1p(k / p) up to n = 8, above
 * from the asymptotic series of ln Gamma as p g(n / p) - log1p(n / p) / 2
 * plus the difference of its tails, g(x) = (1 + x) ln(1 + x) - x from a
 * series in x / (2 + x) below x = 1), the score is
 *   sum over occupied i of E(n_i, a)
 *     - sum over occupied j of (E(m_j, b) + m_j ln L),
 * since the n_i ln a of a block's joint cells and the m_j ln a of its
 * marginal cell cancel exactly and ln(b / a) = ln L. The terms are added
 * in the order of the regime above (each occupied joint cell's in ascending
 * cell order, a block's after those of its cells, zero terms included) to a
 * compensated sum. Its error is
 *   |stored - exact| <= 10 * 2^-52 * V,
 * V = sum over occupied i of E(n_i, a)
 *     + sum over occupied j of (E(m_j, b) + m_j ln L),
 * every term of which is at least 0, where exact is the score of the exact
 * priors alpha / K and alpha / J. The constant: each E within 6 units in the
 * last place (measured within 3.3 against 50-digit values with glibc, 1
 * where n <= 8; the margin is for a less accurate log1p), the rounding of a
 * and b within 1 (E changes by less than its own relative change of a),
 * m_j ln L and the sum within 2, and 1 for the compensated sum and its
 * final rounding. V is close to |score| unless
 * counts are far above a: over 59 cases with alpha / K from 512 to the
 * largest double the measured error is at most 0.74 * 2^-52 * V and
 * 2.6e-16 relative to the score. The score is finite for every finite
 * alpha, and never above 0: each occupied block's exact term is at most
 * -ln L, which the bound leaves far behind. With L = 1 it is exactly 0, and
 * one observation scores exactly -ln L.
 *
 * @param data        *numObs x *numVars codes; read only. May be NULL when
 *                    *numObs is 0.
 * @param numObs      number of observations, at least 0.
 * @param numVars     number of variables, at least 1.
 * @param numLevels   *numVars level counts, each at least 1, product at
 *                    most 2^31 - 1.
 * @param alpha       total prior weight, positive and finite.
 * @param logMargLik  receives the score; written once, after every input has
 *                    been read.
 *
 * Cost, whatever K: time proportional to numObs * numVars (a count table
 * is built only when it has at most a small fixed multiple of numObs
 * cells; otherwise the cell indices are sorted and only occupied cells are
 * visited), at most 2 * numObs + 2 log-gamma evaluations (from a = 512 on,
 * none: instead at most seven log1p per occupied cell, or one and a series
 * of 33 terms), and at most 64 * numObs + 8 * numVars bytes of heap
 * scratch. Small calls (a few hundred cells or observations, at most 32
 * variables) make no heap call; about 8 KiB of stack in all. Everything is
 * released before the call returns.
 *
 * Within the contract the stored value is the evaluation above: an alpha so
 * small that alpha / K underflows to 0 stores a NaN or an infinity that the
 * formula gives (above 2^20 cells a NaN), except that no observations
 * store 0. No alpha overflows a term: from a = 512 on none is a log-gamma value.
 *
 * On input that breaks the contract, or when the heap cannot supply scratch,
 * a quiet NaN is stored through `logMargLik` and nothing else is written:
 * numVars < 1; a level count < 1; K above 2^31 - 1; numObs < 0;
 * numObs * numVars above 2^31 - 1; alpha zero, negative, infinite or NaN;
 * any code outside its variable's range; a NULL address that must be read.
 * With a NULL `logMargLik` the call returns having written nothing.
 */
TARNLOW_API void findLogMargLik(const int32_t* data, const int32_t* numObs, const int32_t* numVars,
                                const int32_t* numLevels, const double* alpha, double* logMargLik);

#ifdef __cplusplus
}
#endif

#endif /* TARNLOW_H */
