// The log-gamma terms of one call's counts, each evaluated once, so that a
// count that recurs adds exactly the bits a fresh evaluation would: one
// cache, CachedTerms, for the BDeu score's terms (TermCache) and the other
// Dirichlet scores' (GammaTerms).
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "score/log_gamma.hpp"
#include "score/log_gamma_ratio.hpp"

namespace tarnlow::score {

// Dense tables of at least this many cells for each term that filling the
// caches evaluates have their terms filled first (some for counts that no
// cell holds) and looked up without a check: a log-gamma call costs about as
// much as adding a hundred cells or more.
inline constexpr uint32_t kCellsPerFilledTerm = 256;

// Counts below this take their log-gamma term from a cache filled once per
// call.
constexpr uint32_t kCachedCounts = 128;

// The term of each count below kSize, evaluated once per call by `Term`
// (a function of the count): the same argument gives the same bits, so a
// cached value adds exactly what a fresh evaluation would.
template <typename Term>
class CachedTerms {
 public:
  static constexpr uint32_t kSize = kCachedCounts;

  // The arguments of Term's constructor.
  template <typename... Args>
  explicit CachedTerms(Args... args) noexcept : term_(args...) {}
  CachedTerms(const CachedTerms&) = delete;
  CachedTerms& operator=(const CachedTerms&) = delete;

  double operator()(uint32_t count) noexcept {
    if (count >= kSize) return evaluate(count);
    const uint64_t bit = uint64_t{1} << (count % 64);
    if ((known_[count / 64] & bit) == 0) {
      values_[count] = evaluate(count);
      known_[count / 64] |= bit;
    }
    return values_[count];
  }

  // Fills the terms of counts 0 ... last (below kSize) and returns them,
  // for loops that look terms up without a check or a call.
  const double* upTo(uint32_t last) noexcept {
    for (; filled_ <= last; ++filled_) (void)(*this)(filled_);
    return values_;
  }

  // True when the terms of counts 0 ... last (below kSize) are all known.
  bool knowsUpTo(uint32_t last) const noexcept {
    for (uint32_t word = 0; word <= last / 64; ++word) {
      const uint32_t top = word == last / 64 ? last % 64 : 63;
      const uint64_t wanted = top == 63 ? ~uint64_t{0} : (uint64_t{1} << (top + 1)) - 1;
      if ((known_[word] & wanted) != wanted) return false;
    }
    return true;
  }

  // The counts that a stretch of cells holds, from 0 to a bound below kSize:
  // a byte each, marked with no dependence between cells, and read back as
  // bits eight bytes at a time.
  class CountSet {
   public:
    explicit CountSet(uint32_t bound) noexcept : chunks_(bound / 8 + 1) {
      std::memset(seen_, 0, std::size_t{chunks_} * 8);
    }
    void add(uint32_t count) noexcept { seen_[count] = 1; }

   private:
    friend class CachedTerms;
    // Bit c % 64 set for each count c of 64 w ... 64 w + 63 that was added.
    uint64_t word(uint32_t w) const noexcept {
      static_assert(std::endian::native == std::endian::little ||
                    std::endian::native == std::endian::big);
      // Multiplying eight bytes of 0 or 1 by this moves the byte at address
      // a to bit 56 + a, with no carries between them.
      constexpr uint64_t kGather =
          std::endian::native == std::endian::little ? 0x0102040810204080 : 0x8040201008040201;
      uint64_t bits = 0;
      for (uint32_t chunk = 8 * w; chunk < 8 * w + 8 && chunk < chunks_; ++chunk) {
        uint64_t eight;
        std::memcpy(&eight, seen_ + std::size_t{chunk} * 8, sizeof eight);
        bits |= ((eight * kGather) >> 56) << (8 * (chunk - 8 * w));
      }
      return bits;
    }

    uint32_t chunks_;
    uint8_t seen_[kSize];
  };

  // Fills the terms of the counts in `seen` that are not yet known and
  // returns the terms, for loops that look up those counts alone: one
  // evaluation per count, found by its bit, with no pass over the counts
  // that do not occur.
  const double* forSeen(const CountSet& seen) noexcept {
    for (uint32_t w = 0; w * 8 < seen.chunks_; ++w) {
      uint64_t missing = seen.word(w) & ~known_[w];
      known_[w] |= missing;
      for (; missing != 0; missing &= missing - 1) {
        const uint32_t count = w * 64 + static_cast<uint32_t>(std::countr_zero(missing));
        values_[count] = evaluate(count);
      }
    }
    return values_;
  }

  // The terms filled so far, indexed by count.
  const double* values() const noexcept { return values_; }

 private:
  double evaluate(uint32_t count) const noexcept { return term_(count); }

  Term term_;
  uint32_t filled_ = 0;  // counts below this are known
  uint64_t known_[kSize / 64] = {};
  double values_[kSize];
};

// The BDeu score's term: lgamma(count + prior), whose count 0 is
// lgamma(prior) too, since 0.0 + prior == prior.
// For large priors (kLargePrior) the term is instead lgamma(count + prior) -
// lgamma(prior) - count ln a, a the joint cells' prior, as one accurate
// quantity (0 for count 0): logGammaRatioExcess plus count ln(prior / a),
// that is count ln L for the marginal cells (L times the exact prior of a
// joint cell) and 0 for the joint ones. The count ln a left out of every
// term cancels over each block, whose joint counts add up to its marginal
// count.
class DefinedOrderTerm {
 public:
  // With largePrior, the large-prior terms; logPriorRatio is then
  // ln(prior / a): ln L for the marginal cells, 0 for the joint ones.
  explicit DefinedOrderTerm(double prior, bool largePrior = false,
                            double logPriorRatio = 0.0) noexcept
      : largePrior_(largePrior), prior_(prior), logPriorRatio_(logPriorRatio) {}

  double operator()(uint32_t count) const noexcept {
    if (largePrior_)
      return logGammaRatioExcess(count, prior_) + static_cast<double>(count) * logPriorRatio_;
    return logGamma(static_cast<double>(count) + prior_);
  }

 private:
  bool largePrior_;
  double prior_;
  double logPriorRatio_;
};

using TermCache = CachedTerms<DefinedOrderTerm>;

// The other Dirichlet scores' term: lgamma(n + a) - lgamma(a). From
// kLogGammaRatioMinPrior on, evaluated as one quantity, since the
// difference of two values near a ln a loses digits there.
class GammaRatioTerm {
 public:
  explicit GammaRatioTerm(double prior) noexcept
      : prior_(prior), base_(prior >= kLogGammaRatioMinPrior ? 0.0 : logGamma(prior)) {}

  double operator()(uint32_t n) const noexcept {
    if (prior_ >= kLogGammaRatioMinPrior) return logGammaRatio(n, prior_);
    return logGamma(static_cast<double>(n) + prior_) - base_;
  }

 private:
  double prior_;
  double base_;
};

using GammaTerms = CachedTerms<GammaRatioTerm>;

}  // namespace tarnlow::score
