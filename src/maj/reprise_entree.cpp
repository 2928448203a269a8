// The record of an entry cut off part-way, so that a pause, a cut or a
// killed launcher goes on from the last block boundary rather than from the
// entry's first byte. The entry's digest still decides at the end.
#include <charconv>
#include <sstream>

#include "commun/langue.hpp"
#include "maj/acces_fichiers.hpp"
#include "maj/par_fichiers_commun.hpp"
#include "plateforme/plateforme.hpp"

namespace maj::by_files {

namespace {

// A record whose first line differs is rejected by parse_checkpoint.
constexpr std::string_view first_line = "vmr-reprise 1";
// read_checkpoint reads one byte past this limit so that an oversized record can be told apart and
// refused.
constexpr std::size_t record_limit = 512;

// Accepts only plain decimal digits that fill the whole text. Empty text, more than 20 characters,
// a trailing character ("12a") or a value past the uint64 range gives nullopt.
std::optional<std::uint64_t> number(std::string_view text) {
  if (text.empty() || text.size() > 20) return std::nullopt;
  std::uint64_t value = 0;
  auto [last, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || last != text.data() + text.size()) return std::nullopt;
  return value;
}

// The record sits beside the target, named as the target's file name plus resume_suffix.
fs::path record_of(const fs::path& target) { return fs::path(target) += resume_suffix; }

}  // namespace

// Four newline-terminated lines, which parse_checkpoint requires: the header, the entry digest,
// "position compressed size", then "in bits byte out". For example, "100 50 80" and "20 3 171 45".
std::string checkpoint_text(const EntreeFichier& entry, const Checkpoint& checkpoint) {
  return commun::fill("{}\n{}\n{} {} {}\n{} {} {} {}\n", first_line, entry.sha256, entry.position, entry.tailleCompressee,
                      entry.taille, checkpoint.in, checkpoint.bits, checkpoint.byte, checkpoint.out);
}

std::optional<Checkpoint> parse_checkpoint(std::string_view text, const EntreeFichier& entry) {
  std::vector<std::string_view> fields;
  std::vector<std::string_view> lines;
  // Text whose last line has no newline is refused. Empty text gives zero lines and fails the
  // count check.
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    if (end == std::string_view::npos) return std::nullopt;  // every line ends
    lines.push_back(text.substr(0, end));
    text.remove_prefix(end + 1);
  }
  if (lines.size() != 4 || lines[0] != first_line || lines[1] != entry.sha256) return std::nullopt;
  // Splits on single spaces only. A double or trailing space yields an empty field, which number
  // rejects or which breaks the field count.
  auto split = [](std::string_view line) {
    std::vector<std::string_view> out;
    for (std::size_t at = 0; at <= line.size();) {
      std::size_t space = line.find(' ', at);
      if (space == std::string_view::npos) space = line.size();
      out.push_back(line.substr(at, space - at));
      at = space + 1;
    }
    return out;
  };
  const auto place = split(lines[2]);
  const auto figures = split(lines[3]);
  if (place.size() != 3 || figures.size() != 4) return std::nullopt;
  // The record must describe this very entry; one left over from a different entry is refused.
  if (number(place[0]) != entry.position || number(place[1]) != entry.tailleCompressee || number(place[2]) != entry.taille) {
    return std::nullopt;
  }
  const auto in = number(figures[0]);
  const auto bits = number(figures[1]);
  const auto byte = number(figures[2]);
  const auto out = number(figures[3]);
  if (!in || !bits || !byte || !out) return std::nullopt;
  // At the very end there is nothing left to ask for: the entry starts over.
  if (*in >= entry.tailleCompressee || *bits > 7 || *byte > 255 || *out > entry.taille) return std::nullopt;
  // Pending bits can exist only after at least one compressed byte has been consumed.
  if (*bits > 0 && *in == 0) return std::nullopt;
  // Method 0 copies bytes unchanged, so input and output counts must match and no bits may be
  // pending.
  if (entry.methode == 0 && (*bits != 0 || *in != *out)) return std::nullopt;
  return Checkpoint{*in, static_cast<unsigned>(*bits), static_cast<unsigned>(*byte), *out};
}

std::optional<Checkpoint> read_checkpoint(const fs::path& target, const EntreeFichier& entry) {
  auto opened = plateforme::open_file_no_follow(record_of(target), "rb");
  if (!opened) return std::nullopt;
  File in(*opened);
  // The buffer is sized one byte past the limit, and the resize trims it to what fread returned.
  std::string text(record_limit + 1, '\0');
  text.resize(std::fread(text.data(), 1, text.size(), in.get()));
  if (text.size() > record_limit) return std::nullopt;
  auto checkpoint = parse_checkpoint(text, entry);
  if (!checkpoint) return std::nullopt;
  // The received file must hold at least what the record counts.
  const fs::path received = fs::path(target) += beside_suffix;
  std::error_code error;
  const auto status = fs::symlink_status(received, error);
  if (error || !fs::is_regular_file(status)) return std::nullopt;
  const std::uint64_t size = fs::file_size(received, error);
  // For example, out 45 with a received file of 40 bytes is refused, as is a file larger than
  // entry.taille.
  if (error || size < checkpoint->out || size > entry.taille) return std::nullopt;
  return checkpoint;
}

std::error_code write_checkpoint(const fs::path& target, const EntreeFichier& entry, const Checkpoint& checkpoint) {
  const std::string text = checkpoint_text(entry, checkpoint);
  // Each try reopens with "wb", which truncates, so a failed earlier try leaves no mixed text.
  return with_file_retries([&]() -> std::error_code {
    auto opened = plateforme::open_file_no_follow(record_of(target), "wb");
    if (!opened) return opened.error();
    File out(*opened);
    errno = 0;
    if (std::fwrite(text.data(), 1, text.size(), out.get()) != text.size()) return last_errno();
    errno = 0;
    // fclose is checked because buffered bytes may only fail to reach the file when it closes.
    if (std::fclose(out.release()) != 0) return last_errno();
    return {};
  });
}

// The result is ignored: a leftover record is still checked against the entry on the next read.
void drop_checkpoint(const fs::path& target) { (void)remove_path_with_retries(record_of(target)); }

}  // namespace maj::by_files
