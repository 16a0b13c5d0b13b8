/*
 * Checks that the BMI2 query matches the compiler's builtin and answers alike when repeated.
 */
#include "zstd/common/CpuFeatures.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuFeaturesTest, AgreesWithTheCompilersQueryAndIsStable) {
  const int bmi2 = ZSTD_cpuSupportsBmi2();
  EXPECT_EQ(bmi2, __builtin_cpu_supports("bmi2") ? 1 : 0);
  EXPECT_EQ(ZSTD_cpuSupportsBmi2(), bmi2);
}

}  // namespace
