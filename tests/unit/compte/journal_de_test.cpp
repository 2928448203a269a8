#include <gtest/gtest.h>

#include "aides.hpp"
#include "commun/dossier_temporaire.hpp"
#include "journal/journal.hpp"

namespace vmr_tests {

const std::filesystem::path& test_log_path() {
  static const std::filesystem::path path = [] {
    static TempFolder folder;
    auto p = folder / "compte.log";
    journal::set_log_path(p);
    return p;
  }();
  return path;
}

std::string test_log_text() { return read_file(test_log_path()); }

namespace {
class LogEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { test_log_path(); }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove(test_log_path(), ignored);
  }
};
const auto* const registered = ::testing::AddGlobalTestEnvironment(new LogEnvironment);
}  // namespace

}  // namespace vmr_tests
