#pragma once
#include <memory>
#include <string>
#include <vector>

#include "fenetre/fenetre.hpp"

namespace interface {

// The window's settings and its creation function, which builds AppState in
// the start-up order and returns the application whose frame the shell calls.
// Fonts and background picture are made while the shell makes the window.
struct LauncherWindow {
  fenetre::WindowSettings settings;
  fenetre::CreateApplication create;
};
LauncherWindow launcher_window(std::string title, std::vector<std::string> arguments);

}  // namespace interface
