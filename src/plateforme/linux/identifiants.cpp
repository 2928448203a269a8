// The credential store on Linux: the Secret Service (gnome-keyring, KWallet)
// through libsecret, one item per target in the default collection, with the
// attributes `cible` (target) and `utilisateur` (user). No Secret Service
// means a write fails and a read finds nothing.
//
// A locked keyring may answer with a password prompt and a sync call would
// then wait for the user. Every call therefore runs on a worker thread and
// the caller waits at most a few seconds; past that the call is cancelled
// and counts as a failure.
#include <libsecret/secret.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "plateforme/plateforme.hpp"

namespace plateforme {

namespace {

constexpr auto call_deadline = std::chrono::seconds(5);

const SecretSchema* schema() {
  static const SecretSchema s = {"org.velmora.Launcher.Identifiant",
                                 SECRET_SCHEMA_NONE,
                                 {{"cible", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {"utilisateur", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                  {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
                                 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &s;
}

std::string take_error(GError* error, const char* fallback) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : fallback;
  if (error != nullptr) g_error_free(error);
  return text;
}

// Runs `work` with a cancellable on a worker thread; waits until the deadline.
template <typename Result>
Result with_deadline(std::function<Result(GCancellable*)> work, Result on_timeout) {
  GCancellable* cancellable = g_cancellable_new();
  auto promise = std::make_shared<std::promise<Result>>();
  std::future<Result> future = promise->get_future();
  g_object_ref(cancellable);  // the worker's reference
  std::thread([work = std::move(work), promise, cancellable] {
    promise->set_value(work(cancellable));
    g_object_unref(cancellable);
  }).detach();
  Result result = future.wait_for(call_deadline) == std::future_status::ready ? future.get() : on_timeout;
  g_cancellable_cancel(cancellable);  // no-op once the call is over
  g_object_unref(cancellable);
  return result;
}

struct Found {
  std::string user;
  std::optional<Bytes> secret;  // none when the item is locked
};

// Every readable item of the target, newest first.
std::expected<std::vector<Found>, std::string> search(const std::string& target, GCancellable* cancellable) {
  GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
  g_hash_table_insert(attributes, const_cast<char*>("cible"), const_cast<char*>(target.c_str()));
  GError* error = nullptr;
  GList* items = secret_service_search_sync(nullptr, schema(), attributes,
                                            static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_LOAD_SECRETS),
                                            cancellable, &error);
  g_hash_table_unref(attributes);
  if (error != nullptr) return std::unexpected(take_error(error, "recherche impossible"));

  std::vector<std::pair<guint64, Found>> found;
  for (GList* node = items; node != nullptr; node = node->next) {
    auto* item = static_cast<SecretItem*>(node->data);
    Found f;
    if (SecretValue* value = secret_item_get_secret(item)) {
      gsize length = 0;
      const auto* data = reinterpret_cast<const unsigned char*>(secret_value_get(value, &length));
      f.secret.emplace(data, data + length);
      secret_value_unref(value);
    }
    GHashTable* item_attributes = secret_item_get_attributes(item);
    if (auto* user = static_cast<const char*>(g_hash_table_lookup(item_attributes, "utilisateur"))) f.user = user;
    g_hash_table_unref(item_attributes);
    found.emplace_back(secret_item_get_modified(item), std::move(f));
  }
  g_list_free_full(items, g_object_unref);
  std::stable_sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<Found> out;
  for (auto& [when, f] : found) out.push_back(std::move(f));
  return out;
}

}  // namespace

std::expected<std::optional<Credential>, std::string> read_credential(const std::string& target) {
  using Result = std::optional<Credential>;
  // No store, a locked one or a timeout: nothing found.
  Result found = with_deadline<Result>(
      [target](GCancellable* cancellable) -> Result {
        auto items = search(target, cancellable);
        if (!items) return std::nullopt;
        for (Found& f : *items) {
          if (f.secret) return Credential{std::move(f.user), std::move(*f.secret)};
        }
        return std::nullopt;
      },
      std::nullopt);
  return found;
}

std::expected<void, std::string> write_credential(const std::string& target, const Credential& credential) {
  using Result = std::expected<void, std::string>;
  return with_deadline<Result>(
      [target, credential](GCancellable* cancellable) -> Result {
        SecretValue* value = secret_value_new(reinterpret_cast<const gchar*>(credential.secret.data()),
                                              static_cast<gssize>(credential.secret.size()), "application/octet-stream");
        GError* error = nullptr;
        gboolean stored = secret_password_store_binary_sync(schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), value,
                                                            cancellable, &error, "cible", target.c_str(),
                                                            "utilisateur", credential.user.c_str(), nullptr);
        secret_value_unref(value);
        if (!stored || error != nullptr) return std::unexpected(take_error(error, "enregistrement refusé"));

        // One record per target: drop the ones left under another user name.
        auto items = search(target, cancellable);
        if (items) {
          for (const Found& f : *items) {
            if (f.user == credential.user) continue;
            GError* ignored = nullptr;
            secret_password_clear_sync(schema(), cancellable, &ignored, "cible", target.c_str(), "utilisateur",
                                       f.user.c_str(), nullptr);
            if (ignored != nullptr) g_error_free(ignored);
          }
        }
        return {};
      },
      std::unexpected(std::string("le trousseau n'a pas répondu à temps")));
}

std::expected<void, std::string> delete_credential(const std::string& target) {
  using Result = std::expected<void, std::string>;
  return with_deadline<Result>(
      [target](GCancellable* cancellable) -> Result {
        GError* error = nullptr;
        secret_password_clear_sync(schema(), cancellable, &error, "cible", target.c_str(), nullptr);
        if (error != nullptr) return std::unexpected(take_error(error, "suppression impossible"));
        return {};
      },
      std::unexpected(std::string("le trousseau n'a pas répondu à temps")));
}

std::pair<std::string_view, std::string_view> credential_store_subject() { return {"le trousseau de clés du système", "the system keyring"}; }

}  // namespace plateforme
