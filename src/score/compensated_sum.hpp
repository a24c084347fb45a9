// A running double sum that carries the rounding error of every addition,
// for the score of large tables: deterministic for a given order of terms.
#pragma once

namespace tarnlow::score {

// Each addition is split exactly into its rounded sum and its error (the
// branch-free two-sum), and the errors are summed apart. For n terms x_k the
// result r satisfies |r - sum x_k| <= 2^-53 |sum x_k| + g^2 sum |x_k| with
// g = n 2^-53 / (1 - n 2^-53): as accurate as summing in twice the precision
// and rounding once. Every operation is one rounded double operation, so the
// bits depend only on the terms and their order (the library is built
// without contraction or reassociation).
class CompensatedSum {
 public:
  void add(double x) noexcept {
    const double sum = high_ + x;
    const double back = sum - high_;
    error_ += (high_ - (sum - back)) + (x - back);
    high_ = sum;
  }
  double value() const noexcept { return high_ + error_; }

 private:
  double high_ = 0.0;
  double error_ = 0.0;
};

}  // namespace tarnlow::score
