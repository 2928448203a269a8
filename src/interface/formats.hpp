#pragma once
// The number formats of the status block and the game card, resolved in a
// given language (the panels pass the current one).
#include <cstdint>
#include <optional>
#include <string>

#include "commun/langue.hpp"

namespace interface {

// 1000 MiB or more: GiB with one decimal ("1,5 Go" / "1.5 GB"); otherwise
// MiB rounded up ("512 Mo" / "512 MB").
std::string byte_size(std::uint64_t bytes, commun::Langue language);

// MiB without a unit: no decimal from 100 on, else one (decimal comma in
// French).
std::string progress_number(std::uint64_t bytes, commun::Langue language);

// "{} s" under a minute, "{} min {:02} s" under an hour, else "{} h {:02}".
std::string duration(std::uint64_t seconds);

// The age of the last check: "just now" under 60 s (or without a check),
// otherwise whole minutes written as a duration without its " 00 s".
std::string check_age(std::optional<std::uint64_t> seconds, commun::Langue language);

}  // namespace interface
