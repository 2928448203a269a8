#pragma once
// One fuzz target: a function of the outside bytes, as text. libFuzzer calls
// it in the clang build (./fuzz.sh); rejouer.cpp calls it over the committed
// corpus in the ordinary builds, so that the targets keep compiling and every
// case found stays a test.
#include <cstddef>
#include <cstdint>
#include <string_view>

#define VMR_CIBLE(text)                                                          \
  static void vmr_cible(std::string_view text);                                 \
  extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) { \
    vmr_cible(std::string_view(reinterpret_cast<const char*>(data), size));     \
    return 0;                                                                    \
  }                                                                              \
  static void vmr_cible(std::string_view text)
