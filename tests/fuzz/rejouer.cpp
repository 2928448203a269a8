// Runs a fuzz target over files and folders of cases (a committed corpus),
// without libFuzzer: the ordinary builds' check that the targets still build
// and that no case of the corpus crashes again.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv) {
  namespace fs = std::filesystem;
  std::vector<fs::path> cases;
  for (int i = 1; i < argc; ++i) {
    const fs::path given = argv[i];
    if (fs::is_directory(given)) {
      for (const auto& entry : fs::recursive_directory_iterator(given)) {
        if (entry.is_regular_file()) cases.push_back(entry.path());
      }
    } else {
      cases.push_back(given);
    }
  }
  if (cases.empty()) {
    std::fprintf(stderr, "aucun cas à rejouer\n");
    return 1;
  }
  for (const auto& path : cases) {
    std::ifstream in(path, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }
  std::printf("%zu cas rejoués\n", cases.size());
  return 0;
}
