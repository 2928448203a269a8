// vmr-bench-charge: what many launchers cost the servers. Simulates N
// launchers in one process on a virtual clock; each runs the launcher's own
// status poll (maintenance::poll_status with its own held answers, scheduled
// by net::PollRhythm) and update check (maj::check_for_updates, version.json
// with validators) against a real HTTP server on the loopback, and the
// requests and bytes are counted per simulated second.
//
//   vmr-bench-charge --base URL --base-panne URL --journal ACCESS_LOG
//                    [--lanceurs 10000] [--duree 300] [--echantillon K]
//                    [--fils 4] [--secondes FICHIER]
//
// --base serves /api/etat and /maj/version.json; --base-panne answers 503
// with Retry-After. ACCESS_LOG is the server's access log, one line per
// request: "<status> <bytes sent> <body bytes sent> <uri>" (bytes sent
// include the headers).
// With --echantillon K, one launcher in K makes its requests for real; the
// others follow the same rules on the answers the real ones got in that
// phase, so that the counts cover every launcher and the bytes are measured
// on real answers. Prints "clé=valeur" lines for bench/banc.sh.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "maintenance/maintenance.hpp"
#include "maj/recherche_maj.hpp"
#include "net/conditionnel.hpp"
#include "net/net.hpp"
#include "net/rythme.hpp"

namespace {

using namespace std::chrono_literals;
using Ms = std::chrono::milliseconds;
using TimePoint = net::PollRhythm::TimePoint;

struct Settings {
  std::string base, outage_base, access_log;
  int launchers = 10000;
  int seconds = 300;
  int sample = 1;
  int threads = 4;
  std::string per_second_file;
};

// ---- The server's access log, read as it grows ---------------------------------

struct Served {
  std::uint64_t requests = 0, bytes = 0, body_bytes = 0;
};

class AccessLog {
 public:
  explicit AccessLog(const std::string& path) : in_(path) {}
  bool open() const { return static_cast<bool>(in_); }
  // Reads the lines written since last time; waits (a little) until `wanted`
  // lines in all have been seen, the server logging just after answering.
  std::map<std::string, Served> read_until(std::uint64_t wanted) {
    std::map<std::string, Served> by_kind;
    for (int attempt = 0; attempt < 400; ++attempt) {
      std::string line;
      while (true) {
        const auto position = in_.tellg();
        if (!std::getline(in_, line)) {
          in_.clear();
          in_.seekg(position);
          break;
        }
        if (in_.eof()) {  // a line still being written
          in_.clear();
          in_.seekg(position);
          break;
        }
        unsigned status = 0;
        unsigned long long bytes = 0, body = 0;
        char uri[512] = {};
        if (std::sscanf(line.c_str(), "%u %llu %llu %511s", &status, &bytes, &body, uri) != 4) continue;
        const std::string u = uri;
        const std::string kind = (u.find("version.json") != std::string::npos ? "manifeste-" : "etat-") +
                                 std::to_string(status);
        by_kind[kind].requests += 1;
        by_kind[kind].bytes += bytes;
        by_kind[kind].body_bytes += body;
        ++seen_;
      }
      if (seen_ >= wanted) break;
      std::this_thread::sleep_for(5ms);
    }
    return by_kind;
  }
  std::uint64_t seen() const { return seen_; }

 private:
  std::ifstream in_;
  std::uint64_t seen_ = 0;
};

// ---- One simulated launcher ------------------------------------------------------

struct Launcher {
  std::unique_ptr<net::ConditionalCache> cache;
  net::PollRhythm rhythm;
  std::optional<int> recheck_second;  // the player's "check for updates"
  bool real = false;
};

enum class Job { status, manifest };

struct Outcome {
  bool good = false;
  std::optional<std::chrono::seconds> server_wait;
};

struct Scenario {
  std::string name;
  bool conditional = true;
  bool spread = true;            // false: the launcher before the spread, at once then every 30 s
  bool rephase = true;           // false: 30 s ± 10 % from the first poll on
  bool http = true;              // false: the schedule alone (every answer good)
  int outage_from = -1, outage_to = -1;  // seconds served by the outage base
  bool recheck = true;           // one player check for updates per launcher
  int seconds = 300;
};

struct SecondCount {
  std::uint64_t status = 0, manifest = 0, status_bytes = 0, manifest_bytes = 0;
};

struct Result {
  std::vector<SecondCount> per_second;
  std::map<std::string, Served> served;
  std::uint64_t real_requests = 0;
};

double draw_from(std::mt19937_64& engine) { return std::uniform_real_distribution<double>(0.0, 1.0)(engine); }

Result run(const Settings& settings, const Scenario& scenario, AccessLog& log) {
  std::mt19937_64 engine(12345);
  const TimePoint zero{};
  std::vector<Launcher> launchers;
  launchers.reserve(static_cast<std::size_t>(settings.launchers));
  // Every launcher has its own generator, as every launcher has its own
  // process; seeded from one run-wide generator for a repeatable run.
  for (int i = 0; i < settings.launchers; ++i) {
    auto own = std::make_shared<std::mt19937_64>(engine());
    net::PollTiming timing;
    timing.rephase_after_first = scenario.rephase;
    Launcher l{std::make_unique<net::ConditionalCache>(scenario.conditional),
               net::PollRhythm(timing, [own] { return draw_from(*own); }), std::nullopt,
               scenario.http && i % settings.sample == 0};
    if (scenario.recheck) {
      l.recheck_second = 1 + static_cast<int>(draw_from(engine) * (scenario.seconds - 1));
    }
    launchers.push_back(std::move(l));
  }

  // Due polls, earliest first.
  using Due = std::pair<TimePoint, int>;
  std::priority_queue<Due, std::vector<Due>, std::greater<>> due;
  for (int i = 0; i < settings.launchers; ++i) {
    TimePoint first = scenario.spread ? launchers[i].rhythm.first_poll(zero) : zero;
    due.emplace(first, i);
  }

  Result result;
  result.per_second.resize(static_cast<std::size_t>(scenario.seconds));
  std::uint64_t real_before = log.seen();
  Outcome last_real_status{true, std::nullopt};

  for (int second = 0; second < scenario.seconds; ++second) {
    const bool outage = second >= scenario.outage_from && second < scenario.outage_to;
    const std::string base = outage ? settings.outage_base : settings.base;
    const TimePoint end = zero + std::chrono::seconds(second + 1);

    std::vector<std::pair<int, Job>> jobs;
    if (second == 0) {
      for (int i = 0; i < settings.launchers; ++i) jobs.emplace_back(i, Job::manifest);
    }
    for (int i = 0; i < settings.launchers; ++i) {
      if (launchers[i].recheck_second == second) jobs.emplace_back(i, Job::manifest);
    }
    std::vector<std::pair<TimePoint, int>> polls;
    while (!due.empty() && due.top().first < end) {
      polls.push_back(due.top());
      due.pop();
    }
    for (auto& [when, i] : polls) jobs.emplace_back(i, Job::status);

    // The real requests of this second, spread over the threads.
    std::vector<Outcome> outcomes(jobs.size());
    std::atomic<std::size_t> next{0};
    std::atomic<std::uint64_t> real{0};
    auto worker = [&] {
      net::HttpClient client = net::make_service_client();
      for (std::size_t k = next++; k < jobs.size(); k = next++) {
        auto [i, job] = jobs[k];
        if (!launchers[i].real) continue;
        ++real;
        if (job == Job::manifest) {
          auto [sender, receiver] = commun::make_channel<maj::UpdateEvent>();
          maj::check_for_updates(base + "/maj", sender, commun::RepaintHandle(), *launchers[i].cache);
          continue;
        }
        auto poll = maintenance::poll_status(client, base, *launchers[i].cache);
        outcomes[k] = Outcome{std::holds_alternative<maintenance::ServerStatus>(poll.event), poll.server_wait};
      }
    };
    std::vector<std::thread> pool;
    for (int t = 0; t < settings.threads; ++t) pool.emplace_back(worker);
    for (auto& t : pool) t.join();
    result.real_requests += real;

    // The answer the server gave this second, for the launchers simulated
    // without their own request.
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      auto [i, job] = jobs[k];
      if (job == Job::status && launchers[i].real) last_real_status = outcomes[k];
    }
    if (!scenario.http) last_real_status = Outcome{true, std::nullopt};

    SecondCount& count = result.per_second[static_cast<std::size_t>(second)];
    std::size_t poll_index = 0;
    for (std::size_t k = 0; k < jobs.size(); ++k) {
      auto [i, job] = jobs[k];
      if (job == Job::manifest) {
        ++count.manifest;
        continue;
      }
      ++count.status;
      const TimePoint when = polls[poll_index++].first;
      const Outcome& o = launchers[i].real ? outcomes[k] : last_real_status;
      TimePoint following;
      if (!scenario.spread) {
        following = when + 30s;  // before the spread: the same 30 s whatever the answer
      } else if (o.good) {
        following = launchers[i].rhythm.after_success(when);
      } else {
        following = launchers[i].rhythm.after_failure(when, o.server_wait);
      }
      due.emplace(following, i);
    }

    if (scenario.http) {
      real_before += real;
      for (auto& [kind, served] : log.read_until(real_before)) {
        result.served[kind].requests += served.requests;
        result.served[kind].bytes += served.bytes;
        result.served[kind].body_bytes += served.body_bytes;
        (kind.starts_with("etat") ? count.status_bytes : count.manifest_bytes) += served.bytes;
      }
    }
  }
  return result;
}

double per(std::uint64_t bytes, std::uint64_t count) {
  return count == 0 ? 0.0 : static_cast<double>(bytes) / static_cast<double>(count);
}

Served sum(const Result& r, const std::string& prefix) {
  Served s;
  for (auto& [kind, served] : r.served) {
    if (kind.starts_with(prefix)) {
      s.requests += served.requests;
      s.bytes += served.bytes;
      s.body_bytes += served.body_bytes;
    }
  }
  return s;
}

// Busiest second against the average second, status polls.
std::pair<std::uint64_t, double> busiest(const Result& r, int from, int to) {
  std::uint64_t most = 0, total = 0;
  for (int s = from; s < to; ++s) {
    most = std::max(most, r.per_second[static_cast<std::size_t>(s)].status);
    total += r.per_second[static_cast<std::size_t>(s)].status;
  }
  return {most, static_cast<double>(total) / (to - from)};
}

void write_seconds(std::FILE* out, const std::string& name, const Result& r) {
  if (out == nullptr) return;
  for (std::size_t s = 0; s < r.per_second.size(); ++s) {
    const SecondCount& c = r.per_second[s];
    std::fprintf(out, "%s %zu %llu %llu %llu %llu\n", name.c_str(), s, static_cast<unsigned long long>(c.status),
                 static_cast<unsigned long long>(c.manifest), static_cast<unsigned long long>(c.status_bytes),
                 static_cast<unsigned long long>(c.manifest_bytes));
  }
}

int usage() {
  std::fprintf(stderr,
               "usage : vmr-bench-charge --base URL --base-panne URL --journal FICHIER [--lanceurs N] [--duree S] "
               "[--echantillon K] [--fils T] [--secondes FICHIER]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string name = argv[i], value = argv[i + 1];
    if (name == "--base") settings.base = value;
    else if (name == "--base-panne") settings.outage_base = value;
    else if (name == "--journal") settings.access_log = value;
    else if (name == "--lanceurs") settings.launchers = std::atoi(value.c_str());
    else if (name == "--duree") settings.seconds = std::atoi(value.c_str());
    else if (name == "--echantillon") settings.sample = std::atoi(value.c_str());
    else if (name == "--fils") settings.threads = std::atoi(value.c_str());
    else if (name == "--secondes") settings.per_second_file = value;
    else return usage();
  }
  if (settings.base.empty() || settings.outage_base.empty() || settings.access_log.empty() ||
      settings.launchers < 1 || settings.seconds < 10 || settings.sample < 1 || settings.threads < 1) {
    return usage();
  }
  AccessLog log(settings.access_log);
  if (!log.open()) {
    std::fprintf(stderr, "journal d'accès illisible : %s\n", settings.access_log.c_str());
    return 1;
  }
  std::FILE* per_second = settings.per_second_file.empty() ? nullptr : std::fopen(settings.per_second_file.c_str(), "w");
  const auto wall_start = std::chrono::steady_clock::now();
  const int d = settings.seconds;

  // 1. Bytes per poll: the same launchers without, then with validators.
  Scenario without;
  without.name = "sans-validateurs";
  without.conditional = false;
  without.seconds = d;
  Scenario with;
  with.name = "avec-validateurs";
  with.seconds = d;
  const Result r_without = run(settings, without, log);
  write_seconds(per_second, without.name, r_without);
  const Result r_with = run(settings, with, log);
  write_seconds(per_second, with.name, r_with);

  const Served status_without = sum(r_without, "etat-"), status_with = sum(r_with, "etat-");
  const Served manifest_without = sum(r_without, "manifeste-"), manifest_with = sum(r_with, "manifeste-");
  std::printf("octets_par_sondage_sans=%.1f\n", per(status_without.bytes, status_without.requests));
  std::printf("octets_par_sondage_avec=%.1f\n", per(status_with.bytes, status_with.requests));
  std::printf("corps_par_sondage_sans=%.1f\n", per(status_without.body_bytes, status_without.requests));
  std::printf("corps_par_sondage_avec=%.1f\n", per(status_with.body_bytes, status_with.requests));
  std::printf("sondages_reels=%llu\n", static_cast<unsigned long long>(status_with.requests));
  std::printf("reponses_304_etat=%llu\n",
              static_cast<unsigned long long>(r_with.served.count("etat-304") ? r_with.served.at("etat-304").requests : 0));
  std::printf("octets_etat_200=%.1f\n", per(r_without.served.count("etat-200") ? r_without.served.at("etat-200").bytes : 0,
                                           r_without.served.count("etat-200") ? r_without.served.at("etat-200").requests : 0));
  std::printf("octets_etat_304=%.1f\n", per(r_with.served.count("etat-304") ? r_with.served.at("etat-304").bytes : 0,
                                           r_with.served.count("etat-304") ? r_with.served.at("etat-304").requests : 0));
  std::printf("octets_par_manifeste_sans=%.1f\n", per(manifest_without.bytes, manifest_without.requests));
  std::printf("octets_par_manifeste_avec=%.1f\n", per(manifest_with.bytes, manifest_with.requests));
  std::printf("octets_manifeste_200=%.1f\n",
              per(r_without.served.count("manifeste-200") ? r_without.served.at("manifeste-200").bytes : 0,
                  r_without.served.count("manifeste-200") ? r_without.served.at("manifeste-200").requests : 0));
  std::printf("octets_manifeste_304=%.1f\n",
              per(r_with.served.count("manifeste-304") ? r_with.served.at("manifeste-304").bytes : 0,
                  r_with.served.count("manifeste-304") ? r_with.served.at("manifeste-304").requests : 0));

  // 2. All started in the same second: the busiest second over the run, and
  // past the first polls (0 to 5 s after start), which are one burst whatever
  // follows them.
  auto [most, average] = busiest(r_with, 0, d);
  std::printf("pointe_etat=%llu\nmoyenne_etat=%.1f\n", static_cast<unsigned long long>(most), average);
  auto [most_after, average_after] = busiest(r_with, 5, d);
  std::printf("pointe_etat_apres_5s=%llu\nmoyenne_etat_apres_5s=%.1f\n", static_cast<unsigned long long>(most_after),
              average_after);
  // Schedules alone, every answer good: what the rules do without a server.
  auto schedule_only = [d](const char* name) {
    Scenario s;
    s.name = name;
    s.http = false;
    s.recheck = false;
    s.seconds = d;
    return s;
  };
  Scenario fixed = schedule_only("cadence-fixe");
  fixed.spread = false;
  const Result r_fixed = run(settings, fixed, log);
  write_seconds(per_second, fixed.name, r_fixed);
  auto [most_fixed, average_fixed] = busiest(r_fixed, 0, d);
  std::printf("pointe_etat_fixe=%llu\nmoyenne_etat_fixe=%.1f\n", static_cast<unsigned long long>(most_fixed),
              average_fixed);
  Scenario ten_percent = schedule_only("dix-pour-cent-seul");
  ten_percent.rephase = false;
  const Result r_ten = run(settings, ten_percent, log);
  write_seconds(per_second, ten_percent.name, r_ten);
  auto [most_ten, average_ten] = busiest(r_ten, 5, d);
  std::printf("pointe_etat_10pc_apres_5s=%llu\nmoyenne_etat_10pc_apres_5s=%.1f\n",
              static_cast<unsigned long long>(most_ten), average_ten);

  // 3. An outage of `d` seconds answering 503 with Retry-After, after 120 s
  // of ordinary running, then 120 s with the service back.
  Scenario outage;
  outage.name = "panne-503";
  outage.outage_from = 120;
  outage.outage_to = 120 + d;
  outage.seconds = 120 + d + 120;
  outage.recheck = false;
  const Result r_outage = run(settings, outage, log);
  write_seconds(per_second, outage.name, r_outage);
  std::uint64_t during = 0, busiest_window = 0;
  for (int s = outage.outage_from; s < outage.outage_to; ++s) {
    during += r_outage.per_second[static_cast<std::size_t>(s)].status;
  }
  for (int s = outage.outage_from; s + 120 <= outage.outage_to; ++s) {
    std::uint64_t window = 0;
    for (int t = s; t < s + 120; ++t) window += r_outage.per_second[static_cast<std::size_t>(t)].status;
    busiest_window = std::max(busiest_window, window);
  }
  std::uint64_t after = 0;
  for (int s = outage.outage_to; s < outage.seconds; ++s) after += r_outage.per_second[static_cast<std::size_t>(s)].status;
  std::printf("panne_requetes=%llu\npanne_pire_fenetre_120s=%llu\npanne_apres_120s=%llu\n",
              static_cast<unsigned long long>(during), static_cast<unsigned long long>(busiest_window),
              static_cast<unsigned long long>(after));
  std::printf("panne_503_servies=%llu\n", static_cast<unsigned long long>(
                                               r_outage.served.count("etat-503") ? r_outage.served.at("etat-503").requests : 0));

  std::printf("lanceurs=%d\nduree=%d\nechantillon=%d\nrequetes_reelles=%llu\nsecondes_reelles=%.1f\n",
              settings.launchers, d, settings.sample,
              static_cast<unsigned long long>(r_without.real_requests + r_with.real_requests + r_outage.real_requests),
              std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count());
  if (per_second != nullptr) std::fclose(per_second);
  return 0;
}
