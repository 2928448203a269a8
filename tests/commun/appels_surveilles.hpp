#pragma once
// This program's calls to the C library that put things on the disk, recorded
// while a test watches, to check their order where a power cut cannot be had.
// appels_surveilles.cpp replaces fsync and rename for the whole program, so it
// goes only into programs (Linux) where every test accepts that; a test file
// replaces more calls with next_call and note_call.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace vmr_tests {

// From an empty record, until stop_watching_calls, which returns the record.
void start_watching_calls();
std::vector<std::string> stop_watching_calls();
bool watching_calls();
void note_call(std::string call);

// The path a descriptor stands for ("?" when unknown).
std::string descriptor_path(int fd);

// The C library's own function behind a replacement.
template <typename F>
F next_call(const char* name) {
  return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

// One call a line, for failure messages.
std::string calls_text(const std::vector<std::string>& calls);

// `expected` found in `calls` in this order, other calls allowed between; on
// success `*end` is the place just past the last of them.
::testing::AssertionResult calls_in_order(const std::vector<std::string>& calls,
                                          const std::vector<std::string>& expected, std::size_t* end = nullptr);

}  // namespace vmr_tests
