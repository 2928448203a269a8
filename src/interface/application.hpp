#pragma once
#include <memory>
#include <string>
#include <vector>

#include "fenetre/fenetre.hpp"

namespace interface {

// The window's creation function: builds AppState in the start-up order and
// returns the application whose frame the shell calls.
std::unique_ptr<fenetre::Application> create_application(fenetre::Context& context,
                                                         const std::vector<std::string>& arguments);

}  // namespace interface
