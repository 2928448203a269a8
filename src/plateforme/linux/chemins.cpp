/*
 * Gives the longest path as PATH_MAX less its terminating zero.
 */
#include "plateforme/chemins.hpp"

#include <climits>

namespace plateforme {

std::size_t longest_file_path() { return PATH_MAX - 1; }

}  // namespace plateforme
