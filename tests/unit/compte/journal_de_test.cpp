#include <gtest/gtest.h>

#include "aides.hpp"

namespace vmr_tests {

namespace {
// The log is set before any test, so that every line of the program lands in it.
class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { test_log_path(); }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LogEnvironment);
}  // namespace

}  // namespace vmr_tests
