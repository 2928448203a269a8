#pragma once
// How long a path the system's file functions take.
#include <cstddef>

namespace plateforme {

// The longest full path of a file, in UTF-16 units: on Windows 259 (MAX_PATH
// less its terminating zero) unless long paths are on for this process (the
// system's setting with the manifest's longPathAware), 32 767 then; here
// PATH_MAX less its zero.
std::size_t longest_file_path();

}  // namespace plateforme
