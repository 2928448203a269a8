// vmr-bench-generer: writes a stand-in game folder for the benchmarks, the
// same for a given size every time: N files of mixed sizes in a few
// sub-folders, Velmora.exe at the root. Most content is noise (game assets are
// already compressed), some is low-entropy binary and some is text, so that
// deflate has real work on part of the archive.
//
//   vmr-bench-generer DOSSIER OCTETS_TOTAL NOMBRE_DE_FICHIERS
//   vmr-bench-generer --un-gros-fichier DOSSIER OCTETS GRAINE
// The second form writes Velmora.exe, always the same, and one file of noise
// drawn from GRAINE: two seeds make two versions whose one changed file is
// that one, and deflate cannot make its transfer smaller.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    // xorshift64*: fast and deterministic, good enough for filler bytes.
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ULL;
  }
  double unit() { return static_cast<double>(next() >> 11) / 9007199254740992.0; }
};

enum class Kind { noise, skewed, text };

void fill(Kind kind, Random& random, std::vector<unsigned char>& out) {
  static constexpr std::array<const char*, 24> words{
      "velmora", "epee",  "bouclier", "donjon", "quete", "mana",   "potion", "guilde",
      "niveau",  "carte", "texture",  "ombre",  "lueur", "pierre", "forge",  "runes",
      "dragon",  "port",  "marche",   "joueur", "ecu",   "temple", "brume",  "\n"};
  std::size_t i = 0;
  switch (kind) {
    case Kind::noise:
      for (; i + 8 <= out.size(); i += 8) {
        const std::uint64_t v = random.next();
        for (int b = 0; b < 8; ++b) out[i + b] = static_cast<unsigned char>(v >> (8 * b));
      }
      for (; i < out.size(); ++i) out[i] = static_cast<unsigned char>(random.next());
      break;
    case Kind::skewed:
      // Small values dominate, like vertex or audio deltas: Huffman coding
      // gains a little, back-references almost nothing.
      for (; i < out.size(); ++i) {
        const std::uint64_t v = random.next();
        out[i] = static_cast<unsigned char>((v & 0xFF) & ((v >> 8) & 0xFF) & ((v >> 16) | 0x0F));
      }
      break;
    case Kind::text:
      while (i < out.size()) {
        const char* word = words[random.next() % words.size()];
        for (const char* c = word; *c != '\0' && i < out.size(); ++c) out[i++] = static_cast<unsigned char>(*c);
        if (i < out.size()) out[i++] = ' ';
      }
      break;
  }
}

int one_large_file(const fs::path& folder, std::uint64_t size, std::uint64_t seed) {
  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder / "donnees");
  {
    std::FILE* exe = std::fopen((folder / "Velmora.exe").c_str(), "wb");
    if (exe == nullptr || std::fputs("#!/bin/sh\necho jeu\n", exe) < 0) {
      std::perror("Velmora.exe");
      return 1;
    }
    std::fclose(exe);
    fs::permissions(folder / "Velmora.exe", fs::perms::owner_exec, fs::perm_options::add);
  }
  const fs::path path = folder / "donnees" / "gros.bin";
  std::FILE* out = std::fopen(path.c_str(), "wb");
  if (out == nullptr) {
    std::perror(path.c_str());
    return 1;
  }
  Random random{0x5EED0F7E1A0B5EEDULL ^ (seed * 0x9E3779B97F4A7C15ULL)};
  std::vector<unsigned char> buffer;
  for (std::uint64_t left = size; left > 0; left -= buffer.size()) {
    buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
    fill(Kind::noise, random, buffer);
    if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) {
      std::perror(path.c_str());
      std::fclose(out);
      return 1;
    }
  }
  std::fclose(out);
  std::printf("Velmora.exe et un fichier de %llu octets dans %s\n", static_cast<unsigned long long>(size),
              folder.c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::string(argv[1]) == "--un-gros-fichier") {
    return one_large_file(argv[2], std::stoull(argv[3]), std::stoull(argv[4]));
  }
  if (argc != 4) {
    std::fprintf(stderr, "vmr-bench-generer DOSSIER OCTETS_TOTAL NOMBRE_DE_FICHIERS\n"
                         "vmr-bench-generer --un-gros-fichier DOSSIER OCTETS GRAINE\n");
    return 2;
  }
  const fs::path folder = argv[1];
  const std::uint64_t total = std::stoull(argv[2]);
  const std::size_t count = std::stoul(argv[3]);
  if (count < 1 || total < count) {
    std::fprintf(stderr, "au moins un octet par fichier\n");
    return 2;
  }

  Random random{0x5EED0F7E1A0B5EEDULL};
  // Log-uniform sizes from 1 KiB to 64 MiB, then scaled to the wanted total.
  std::vector<double> weights(count);
  double sum = 0;
  for (auto& w : weights) {
    w = std::exp(std::log(1024.0) + random.unit() * (std::log(64.0 * 1048576.0) - std::log(1024.0)));
    sum += w;
  }
  std::vector<std::uint64_t> sizes(count);
  std::uint64_t assigned = 0;
  for (std::size_t i = 0; i < count; ++i) {
    sizes[i] = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(weights[i] / sum * static_cast<double>(total)));
    assigned += sizes[i];
  }
  // Rounding leftovers go to (or come from) the largest file.
  auto largest = std::max_element(sizes.begin(), sizes.end());
  if (assigned < total) *largest += total - assigned;
  else *largest -= std::min(*largest - 1, assigned - total);

  std::error_code error;
  fs::remove_all(folder, error);
  fs::create_directories(folder);
  std::vector<unsigned char> buffer;
  for (std::size_t i = 0; i < count; ++i) {
    fs::path path;
    if (i == 0) {
      path = folder / "Velmora.exe";
    } else {
      path = folder / ("donnees" + std::to_string(i % 8)) / ("paquet" + std::to_string(i % 37)) /
             ("ressource-" + std::to_string(i) + ".bin");
      fs::create_directories(path.parent_path());
    }
    const double pick = random.unit();
    const Kind kind = pick < 0.70 ? Kind::noise : (pick < 0.90 ? Kind::skewed : Kind::text);
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
      std::perror(path.c_str());
      return 1;
    }
    std::uint64_t left = sizes[i];
    while (left > 0) {
      buffer.resize(static_cast<std::size_t>(std::min<std::uint64_t>(left, 1 << 20)));
      fill(kind, random, buffer);
      if (std::fwrite(buffer.data(), 1, buffer.size(), out) != buffer.size()) {
        std::perror(path.c_str());
        return 1;
      }
      left -= buffer.size();
    }
    std::fclose(out);
    if (i == 0) fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                                fs::perm_options::add);
  }
  std::printf("%zu fichiers, %llu octets dans %s\n", count, static_cast<unsigned long long>(total),
              folder.c_str());
  return 0;
}
