// A portable build (TARNLOW_PORTABLE) compiles every CPU probe to false, so
// that the portable kernels alone count: if one probe leaked through, the
// portable CI run would prove a vector kernel instead of its plain twin.
#include <gtest/gtest.h>

#include "parents/row_counts.hpp"
#include "tables/cell_index.hpp"
#include "tables/kernel_choice.hpp"
#include "tables/small_counts.hpp"

namespace tarnlow {
namespace {

TEST(Probes, PortableBuildHasNone) {
#ifdef TARNLOW_PORTABLE
  EXPECT_FALSE(tables::haveAvx2());
  EXPECT_FALSE(tables::haveAvx512BitPlanes());
  EXPECT_FALSE(parents::haveAvx512Popcount());
  EXPECT_FALSE(parents::haveAvx512Bytes());
  const tables::Features features = tables::featuresFor(tables::kVectorObs);
  EXPECT_FALSE(features.avx2 || features.avx512BitPlanes);
  EXPECT_EQ(tables::cellIndexKernel(features), &tables::cellIndicesPortable);
  EXPECT_EQ(tables::columnCellKernel(features), &tables::columnCellsPortable);
  EXPECT_EQ(tables::smallCountKernel(features, tables::kBitPlaneCells), nullptr);
#else
  GTEST_SKIP() << "not a portable build: the probes answer for this processor";
#endif
}

}  // namespace
}  // namespace tarnlow
