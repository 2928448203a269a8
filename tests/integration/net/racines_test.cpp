// The roots built into the program are exactly Debian's copy of the Mozilla
// list: no root that a machine's administrator adds to its store (with
// update-ca-certificates) is trusted, and a server signed by such a root is
// refused. The machine's own store is never changed: update-ca-certificates
// and the build's step that makes the list run on a copy of its system
// folders in a temporary folder.
#include <gtest/gtest.h>
#include <httplib.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "commun/dossier_temporaire.hpp"
#include "integration/net/serveurs_test.hpp"
#include "net/net.hpp"

namespace fs = std::filesystem;
using vmr_tests::TempFolder;

namespace {

const fs::path mozilla = "/usr/share/ca-certificates/mozilla";

// SHA-256 fingerprints of every certificate of a PEM text, in hexadecimal.
std::multiset<std::string> fingerprints(std::string_view pem) {
  std::multiset<std::string> out;
  BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    X509_digest(certificate, EVP_sha256(), digest, &length);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    for (unsigned int i = 0; i < length; ++i) text += {hex[digest[i] >> 4], hex[digest[i] & 15]};
    out.insert(text);
    X509_free(certificate);
  }
  BIO_free(bio);
  return out;
}

std::multiset<std::string> built_in() {
  auto roots = net::built_in_root_certificates();
  return fingerprints(std::string_view(reinterpret_cast<const char*>(roots.data()), roots.size()));
}

std::multiset<std::string> debian_list() {
  std::multiset<std::string> out;
  for (const auto& entry : fs::directory_iterator(mozilla)) {
    if (entry.path().extension() != ".crt") continue;
    auto one = fingerprints(vmr_tests::read_file(entry.path()));
    EXPECT_EQ(one.size(), 1u) << entry.path();
    out.insert(one.begin(), one.end());
  }
  return out;
}

int run(const std::string& command) { return std::system(command.c_str()); }

}  // namespace

TEST(BuiltInRoots, AreExactlyDebiansMozillaList) {
  const auto ours = built_in();
  const auto debian = debian_list();
  ASSERT_GT(debian.size(), 100u);
  EXPECT_EQ(ours.size(), debian.size());
  EXPECT_EQ(ours, debian);
}

TEST(BuiltInRoots, ALocalRootAddedToTheStoreIsNotTrusted) {
  TempFolder temp;
  const auto q = [](const fs::path& p) { return "'" + p.string() + "'"; };
  // A local root, and a server certificate for the loopback signed by it.
  const fs::path ca_key = temp / "racine.key", ca = temp / "racine-locale.crt";
  const fs::path key = temp / "serveur.key", request = temp / "serveur.csr", leaf = temp / "serveur.crt";
  vmr_tests::write_file(temp / "ext.cnf", "subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\n");
  ASSERT_EQ(run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                "-subj '/CN=Racine locale de test' -addext basicConstraints=critical,CA:TRUE -keyout " +
                q(ca_key) + " -out " + q(ca) + " 2>/dev/null"),
            0);
  ASSERT_EQ(run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=127.0.0.1 -keyout " +
                q(key) + " -out " + q(request) + " 2>/dev/null"),
            0);
  ASSERT_EQ(run("openssl x509 -req -in " + q(request) + " -CA " + q(ca) + " -CAkey " + q(ca_key) +
                " -CAcreateserial -days 2 -extfile " + q(temp / "ext.cnf") + " -out " + q(leaf) + " 2>/dev/null"),
            0);
  const std::string ca_pem = vmr_tests::read_file(ca);
  const std::string ca_print = *fingerprints(ca_pem).begin();

  // The administrator's way of adding it, on a copy of this machine's system
  // folders (the machine itself is never changed): the root goes to
  // usr/local/share/ca-certificates and update-ca-certificates puts it in the
  // store, etc/ssl/certs.
  const fs::path system = temp / "systeme";
  const fs::path share = system / "usr/share/ca-certificates", local = system / "usr/local/share/ca-certificates";
  const fs::path etc = system / "etc/ssl/certs", hooks = temp / "hooks";
  fs::create_directories(share);
  fs::create_directories(local);
  fs::create_directories(etc);
  fs::create_directories(hooks);
  fs::copy(mozilla, share / "mozilla", fs::copy_options::recursive);
  fs::copy_file(ca, local / "racine-locale.crt");
  fs::copy_file("/etc/ca-certificates.conf", system / "etc/ca-certificates.conf");
  ASSERT_EQ(run("update-ca-certificates --fresh --certsconf " + q(system / "etc/ca-certificates.conf") +
                " --certsdir " + q(share) + " --localcertsdir " + q(local) + " --etccertsdir " + q(etc) +
                " --hooksdir " + q(hooks) + " >/dev/null 2>&1"),
            0);
  const auto store = fingerprints(vmr_tests::read_file(etc / "ca-certificates.crt"));
  ASSERT_TRUE(store.contains(ca_print)) << "update-ca-certificates n'a pas ajouté la racine à la copie du magasin";
  EXPECT_FALSE(built_in().contains(ca_print));

  // The build's own step that makes the built-in list, run on that system:
  // the list it makes leaves the local root out.
  const fs::path made = temp / "racines.pem";
  const auto make_list = [&] {
    return run(std::string(VMR_CMAKE) + " -DVMR_RACINE_SYSTEME=" + q(system) + " -DVMR_SORTIE_RACINES=" + q(made) +
               " -P " + q(fs::path(VMR_DOSSIER_TESTS) / "../cmake/racines_mozilla.cmake"));
  };
  ASSERT_EQ(make_list(), 0);
  const std::string list = vmr_tests::read_file(made);
  EXPECT_FALSE(fingerprints(list).contains(ca_print));
  EXPECT_EQ(fingerprints(list), debian_list());

  // A server signed by that root is refused by both clients...
  vmr_tests::InBackground<httplib::SSLServer> server(leaf.c_str(), key.c_str());
  ASSERT_TRUE(server.server.is_valid());
  server.server.Get("/texte", [](const httplib::Request&, httplib::Response& r) { r.set_content("bonjour", "text/plain"); });
  server.start();
  const std::string url = "https://127.0.0.1:" + std::to_string(server.port) + "/texte";
  for (const auto& profile : {net::website_profile(), net::service_profile()}) {
    net::HttpClient client(profile);
    auto refused = client.send(net::get_request(url));
    ASSERT_FALSE(refused);
    EXPECT_FALSE(refused.error().status);
    EXPECT_NE(refused.error().text.find("certificate"), std::string::npos) << refused.error().text;
  }
  // ...and by a client that trusts the list the build made on that system...
  net::ClientProfile made_profile = net::service_profile();
  made_profile.test_root_certificates = list;
  auto refused = net::HttpClient(made_profile).send(net::get_request(url));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().text.find("certificate"), std::string::npos) << refused.error().text;

  // ...but reached by a client that trusts it, so the refusal is the root's.
  net::ClientProfile trusting = net::service_profile();
  trusting.test_root_certificates = ca_pem;
  net::HttpClient client(trusting);
  auto reached = client.send(net::get_request(url));
  ASSERT_TRUE(reached) << reached.error().text;
  EXPECT_EQ(reached->read_text(100).value_or(""), "bonjour");

  // Where the build does read its roots, the same root is taken and trusted:
  // the steps above would see a build that read the store.
  fs::copy_file(ca, share / "mozilla" / "racine-locale.crt");
  ASSERT_EQ(make_list(), 0);
  const std::string with_root = vmr_tests::read_file(made);
  EXPECT_TRUE(fingerprints(with_root).contains(ca_print));
  made_profile.test_root_certificates = with_root;
  auto taken = net::HttpClient(made_profile).send(net::get_request(url));
  ASSERT_TRUE(taken) << taken.error().text;
  EXPECT_EQ(taken->read_text(100).value_or(""), "bonjour");
}
