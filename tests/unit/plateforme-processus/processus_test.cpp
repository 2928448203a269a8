// An argument or an environment entry that would be cut short or would set
// another variable is refused before anything starts, on Linux and Windows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "plateforme/plateforme.hpp"

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(StartProcess, RefusesWhatWouldChangeTheCommandOrTheEnvironment) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::vector<std::pair<std::string, std::string>> environment;
    const char* error;
  };
  const Case cases[] = {
      {"NUL in an argument", {"-remise", "a\0b"s}, {}, "argument invalide"},
      {"empty name", {}, {{"", "1"}}, "variable d'environnement invalide"},
      {"'=' in a name", {}, {{"PATH=/tmp:X", "1"}}, "variable d'environnement invalide"},
      {"NUL in a name", {}, {{"A\0B"s, "1"}}, "variable d'environnement invalide"},
      {"NUL in a value", {}, {{"VMR", "1\0PATH=/tmp"s}}, "variable d'environnement invalide"},
  };
  // No such program: the texts tell the refusal from a failed start.
  const fs::path program = fs::current_path() / "programme-absent-expres";
  for (const Case& c : cases) {
    auto started = plateforme::start_process(program, c.arguments, fs::current_path(), c.environment);
    ASSERT_FALSE(started) << c.name;
    EXPECT_EQ(started.error(), c.error) << c.name;
  }
}
