/*
 * Replaces fsync and rename for the whole test program, recording each call while a test watches
 * and then calling the C library's own function. The atomic flag lets replacements skip the lock
 * when nobody watches; the record itself is guarded by a mutex.
 */
#include "commun/appels_surveilles.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <mutex>

namespace vmr_tests {

namespace {
std::atomic<bool> watching{false};
std::mutex calls_mutex;
std::vector<std::string> recorded;
}  // namespace

void start_watching_calls() {
  {
    std::lock_guard lock(calls_mutex);
    recorded.clear();
  }
  // The record is cleared before the flag is raised, so no stale call joins it.
  watching = true;
}

std::vector<std::string> stop_watching_calls() {
  watching = false;
  std::lock_guard lock(calls_mutex);
  return recorded;
}

bool watching_calls() { return watching; }

void note_call(std::string call) {
  std::lock_guard lock(calls_mutex);
  recorded.push_back(std::move(call));
}

std::string descriptor_path(int fd) {
  if (fd == AT_FDCWD) return std::filesystem::current_path().string();
  std::error_code error;
  // The descriptor's path is read from the process's fd links.
  auto target = std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(fd), error);
  return error ? std::string("?") : target.string();
}

std::string calls_text(const std::vector<std::string>& calls) {
  std::string text;
  for (const auto& call : calls) text += call + "\n";
  return text;
}

::testing::AssertionResult calls_in_order(const std::vector<std::string>& calls,
                                          const std::vector<std::string>& expected, std::size_t* end) {
  // Each search starts just past the previous match, so a repeated expected call needs its own
  // later occurrence.
  auto at = calls.begin();
  for (const auto& wanted : expected) {
    at = std::find(at, calls.end(), wanted);
    if (at == calls.end()) {
      return ::testing::AssertionFailure() << "manque ou hors d'ordre : " << wanted << "\nvu :\n" << calls_text(calls);
    }
    ++at;
  }
  if (end) *end = static_cast<std::size_t>(at - calls.begin());
  return ::testing::AssertionSuccess();
}

}  // namespace vmr_tests

extern "C" int fsync(int fd) {
  // Resolved once, on the first call, to the next definition after this one.
  static const auto next = vmr_tests::next_call<int (*)(int)>("fsync");
  if (vmr_tests::watching_calls()) vmr_tests::note_call("fsync " + vmr_tests::descriptor_path(fd));
  return next(fd);
}

extern "C" int rename(const char* from, const char* to) {
  static const auto next = vmr_tests::next_call<int (*)(const char*, const char*)>("rename");
  if (vmr_tests::watching_calls()) vmr_tests::note_call(std::string("rename ") + from + " -> " + to);
  return next(from, to);
}
