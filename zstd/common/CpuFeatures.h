#pragma once

// The processor query of the library: whether the processor has the BMI2
// instructions (feature leaf 7, register EBX, bit 8).
//
// Contexts ask once when they are created and pass the flag to their entropy
// coders, whose interfaces take it as `int bmi2`. Every coder has a single
// implementation, so the flag selects no code path; it is carried so that
// callers keep one interface whatever the processor.
//
// Thread: safe from any thread; the processor is queried once per process.

// 1 when the processor has BMI2, else 0.
int ZSTD_cpuSupportsBmi2(void);
