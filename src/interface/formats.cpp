/*
 * Turns byte counts and second counts into the texts of the status block and the game card. French
 * output uses a decimal comma, and check_age builds on duration by trimming a trailing zero-second
 * part.
 */
#include "interface/formats.hpp"

#include "maj/dossier_cible.hpp"

namespace interface {

namespace {

constexpr double mebibyte = 1048576.0;

// Each '.' becomes ','. Numbers formatted with one decimal hold only one '.'.
std::string with_decimal_mark(std::string number, commun::Langue language) {
  if (language == commun::Langue::fr) {
    for (char& c : number)
      if (c == '.') c = ',';
  }
  return number;
}

}  // namespace

std::string byte_size(std::uint64_t bytes, commun::Langue language) { return maj::format_size(bytes, language); }

std::string progress_number(std::uint64_t bytes, commun::Langue language) {
  const double mib = static_cast<double>(bytes) / mebibyte;
  // Decided on the rounded value, so 99.96 MiB reads "100", not "100,0".
  const double tenths = static_cast<double>(static_cast<std::uint64_t>(mib * 10 + 0.5)) / 10;
  // Printed from the unrounded value with no decimal, so 99.96 MiB gives "100".
  if (tenths >= 100) return commun::fill("{:.0f}", mib);
  return with_decimal_mark(commun::fill("{:.1f}", tenths), language);
}

std::string duration(std::uint64_t seconds) {
  if (seconds < 60) return commun::fill("{} s", seconds);
  if (seconds < 3600) return commun::fill("{} min {:02} s", seconds / 60, seconds % 60);
  // Past an hour the seconds are dropped: 3725 s gives "1 h 02".
  return commun::fill("{} h {:02}", seconds / 3600, (seconds % 3600) / 60);
}

std::string check_age(std::optional<std::uint64_t> seconds, commun::Langue language) {
  const bool french = language == commun::Langue::fr;
  if (!seconds || *seconds < 60) return french ? "dernière vérification à l'instant" : "last checked just now";
  // The age is rounded down to whole minutes. 125 s becomes 120 s, "2 min 00 s", then "2 min" once
  // the suffix is erased. From an hour on there is no " 00 s" to remove.
  std::string age = duration(*seconds / 60 * 60);
  if (const auto at = age.find(" 00 s"); at != std::string::npos) age.erase(at, 5);
  return french ? commun::fill("dernière vérification il y a {}", age) : commun::fill("last checked {} ago", age);
}

}  // namespace interface
