// The status document and the report built from it.
#include <limits>

#include "commun/json.hpp"
#include "commun/utf8.hpp"
#include "journal/journal.hpp"
#include "maintenance/maintenance.hpp"

namespace maintenance {

namespace {

using commun::Json;

// Error texts are French like the log, for instance « fin » : texte ou null attendu.
std::string wrong_type(std::string_view key, std::string_view expected) {
  return commun::fill("« {} » : {} attendu", key, expected);
}

const Json* find(const Json& object, const char* key) {
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

std::expected<std::optional<std::string>, std::string> string_or_null(const Json& object, const char* key) {
  auto v = commun::string_or_null(object, key);
  if (!v) return std::unexpected(wrong_type(key, "texte ou null"));
  return *v;
}

// Absent and null both give no count. A value that commun::is_u64 rejects makes the read fail.
std::expected<std::optional<std::uint64_t>, std::string> count_or_null(const Json& object, const char* key) {
  const Json* v = find(object, key);
  if (v == nullptr || v->is_null()) return std::optional<std::uint64_t>{};
  if (!commun::is_u64(*v)) return std::unexpected(wrong_type(key, "entier positif ou null"));
  return std::optional<std::uint64_t>{v->get<std::uint64_t>()};
}

// Reading stops at the first bad field and returns its error. If enCours or secondesAvantDebut is
// absent, it keeps its default, false or 0.
std::expected<MaintenanceDocument, std::string> read_maintenance(const Json& object) {
  MaintenanceDocument out;
  auto message = string_or_null(object, "message");
  if (!message) return std::unexpected(message.error());
  out.message = *message;
  auto fin = string_or_null(object, "fin");
  if (!fin) return std::unexpected(fin.error());
  out.fin = *fin;
  if (const Json* v = find(object, "enCours")) {
    if (!v->is_boolean()) return std::unexpected(wrong_type("enCours", "booléen"));
    out.enCours = v->get<bool>();
  }
  if (const Json* v = find(object, "secondesAvantDebut")) {
    // Integers only: 1.5 (and 1.0, which the reader keeps as a fraction) are refused.
    if (v->is_number_unsigned()) {
      // An unsigned value above the signed 64-bit maximum, such as 2^63, is refused here and not
      // turned into a negative number.
      if (v->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
        return std::unexpected(wrong_type("secondesAvantDebut", "entier sur 64 bits"));
      }
      out.secondesAvantDebut = v->get<std::int64_t>();
    } else if (v->is_number_integer()) {
      out.secondesAvantDebut = v->get<std::int64_t>();
    } else {
      return std::unexpected(wrong_type("secondesAvantDebut", "entier"));
    }
  }
  return out;
}

// Each field may be absent or null, but a wrong type in any one of them fails the whole community
// object.
std::expected<CommunityDocument, std::string> read_community(const Json& object) {
  CommunityDocument out;
  auto lien = string_or_null(object, "lien");
  if (!lien) return std::unexpected(lien.error());
  out.lien = *lien;
  auto membres = count_or_null(object, "membres");
  if (!membres) return std::unexpected(membres.error());
  out.membres = *membres;
  auto online = count_or_null(object, "enLigne");
  if (!online) return std::unexpected(online.error());
  out.enLigne = *online;
  return out;
}

}  // namespace

// Maintenance and community are each optional: absent or null leaves them empty. A non-object
// value, or a bad field inside one, rejects the whole document. Keys other than these are never
// looked at.
std::expected<StatusDocument, std::string> read_status_document(std::string_view text) {
  auto parsed = commun::parse_json_strict(text);
  if (!parsed) return std::unexpected(parsed.error());
  const Json& doc = *parsed;
  // Valid JSON whose top level is an array, string or number is refused.
  if (!doc.is_object()) return std::unexpected(std::string("objet attendu"));
  StatusDocument out;
  if (const Json* m = find(doc, "maintenance"); m != nullptr && !m->is_null()) {
    if (!m->is_object()) return std::unexpected(wrong_type("maintenance", "objet ou null"));
    auto read = read_maintenance(*m);
    if (!read) return std::unexpected(read.error());
    out.maintenance = std::move(*read);
  }
  if (const Json* c = find(doc, "communaute"); c != nullptr && !c->is_null()) {
    if (!c->is_object()) return std::unexpected(wrong_type("communaute", "objet ou null"));
    auto read = read_community(*c);
    if (!read) return std::unexpected(read.error());
    out.communaute = std::move(*read);
  }
  return out;
}

bool is_community_link(std::string_view text) {
  constexpr std::string_view prefix = "https://discord.gg/";
  if (!text.starts_with(prefix)) return false;
  std::string_view code = text.substr(prefix.size());
  if (code.empty() || code.size() > 32) return false;
  for (char c : code) {
    if (!commun::is_ascii_alpha(c) && !commun::is_ascii_digit(c) && c != '-' && c != '_') return false;
  }
  return true;
}

// The link is trimmed before the check. An invalid or missing link drops the whole community,
// counts included, so no counts are shown without a usable link.
ServerStatus build_server_status(const StatusDocument& document, MonotonicTime received_at) {
  ServerStatus out;
  if (document.communaute && document.communaute->lien) {
    std::string link = commun::trim(*document.communaute->lien);
    if (is_community_link(link)) {
      out.community = Community{std::move(link), document.communaute->membres, document.communaute->enLigne};
    }
  }
  if (document.maintenance) {
    const MaintenanceDocument& m = *document.maintenance;
    Maintenance made;
    made.received_at = received_at;
    made.in_progress = m.enCours;
    // Zero or negative seconds, for example -40, become 0, which keeps the reported countdown from
    // going negative.
    made.seconds_before_start = m.secondesAvantDebut < 1 ? 0 : m.secondesAvantDebut;
    // When parse_status_time gives no value, the end stays empty and no end time is known.
    if (m.fin) made.end = parse_status_time(*m.fin);
    if (m.message) {
      // The message is trimmed and scrubbed of addresses. It is kept only if something other than
      // white space remains, and then cut to 300 characters.
      std::string cleaned = journal::redact_addresses(commun::trim(*m.message));
      if (!commun::trim(cleaned).empty()) made.message = shorten_text(cleaned, 300);
    }
    out.maintenance = std::move(made);
  }
  return out;
}

MaintenanceKind maintenance_kind(const ServerStatus& status) {
  if (!status.maintenance) return MaintenanceKind::none;
  return status.maintenance->in_progress ? MaintenanceKind::in_progress : MaintenanceKind::announced;
}

std::string_view maintenance_kind_log(MaintenanceKind kind) {
  switch (kind) {
    case MaintenanceKind::announced:
      return "maintenance : annoncée";
    case MaintenanceKind::in_progress:
      return "maintenance : en cours";
    case MaintenanceKind::none:
      break;
  }
  return "maintenance : aucune";
}

// Only a change of kind produces a line. Repeated polls during one maintenance log once, and a new
// message or countdown alone logs nothing.
std::optional<std::string> maintenance_change_log(const ServerStatus& previous, const ServerStatus& next) {
  MaintenanceKind before = maintenance_kind(previous);
  MaintenanceKind after = maintenance_kind(next);
  if (before == after) return std::nullopt;
  return std::string(maintenance_kind_log(after));
}

std::optional<std::string> StatusFollower::apply(StatusEvent event) {
  // A failure is logged only when the status was reachable just before, so a server down for many
  // polls writes one line. Since reachable starts true, a failure on the first poll is logged as
  // well.
  if (auto* failure = std::get_if<StatusFailure>(&event)) {
    bool log = reachable_;
    reachable_ = false;
    if (!log) return std::nullopt;
    return commun::fill("état du serveur illisible : {}", journal::redact_addresses(failure->text));
  }
  auto& status = std::get<ServerStatus>(event);
  std::optional<std::string> line = maintenance_change_log(last_, status);
  // A good status is compared with the last good one, not with the failure. After a failure
  // between two statuses of the same kind, recovery logs nothing.
  last_ = std::move(status);
  reachable_ = true;
  return line;
}

std::chrono::seconds StatusFollower::repaint_interval() const {
  return last_.maintenance ? std::chrono::seconds(5) : std::chrono::seconds(30);
}

}  // namespace maintenance
