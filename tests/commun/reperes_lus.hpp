#pragma once
// The landmarks that the launcher writes when VMR_REPERES is set, read back
// by the tests that draw its panels in real toolkit frames.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <string_view>

#include <unistd.h>

#include <imgui.h>
#include <imgui_internal.h>

namespace vmr_tests {

struct Landmark {
  ImRect rect;
  std::string state;
};
using Landmarks = std::map<std::string, Landmark>;

// Points VMR_REPERES at a file of this process's own; to be called before
// the launcher's code first reads the switch.
inline std::filesystem::path switch_landmarks_on(std::string_view prefix) {
  auto path = std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(::getpid()) + ".txt");
  ::setenv("VMR_REPERES", path.c_str(), 1);
  return path;
}

inline Landmarks read_landmarks(const std::filesystem::path& file) {
  Landmarks out;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string name;
    float x0, y0, x1, y1;
    fields >> name >> x0 >> y0 >> x1 >> y1;
    std::string state;
    std::getline(fields, state);
    if (!state.empty() && state.front() == ' ') state.erase(0, 1);
    out[name] = {ImRect(x0, y0, x1, y1), state};
  }
  return out;
}

}  // namespace vmr_tests
