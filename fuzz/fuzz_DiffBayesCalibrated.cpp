/*
 * Runs DiffBayesCalibrated_C on the fuzzer's bytes through fuzz_entry(), whose result it returns.
 */
#include "fuzz_entry.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    return fuzz_entry(DiffBayesCalibrated_C, data, size);
}
