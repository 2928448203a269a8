#pragma once
// nginx on a free loopback port, serving a folder as any static host would:
// the tests that must see what a plain web server or CDN does with Range and
// validators use it. Each test gives the server block's extra lines; nginx
// runs in the foreground, as a child that the fixture stops with SIGQUIT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace vmr_tests {

inline std::optional<std::filesystem::path> find_nginx() {
  for (const char* candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"}) {
    if (::access(candidate, X_OK) == 0) return std::filesystem::path(candidate);
  }
  return std::nullopt;
}

inline int free_loopback_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// Waits (at most about ten seconds) for the port to take connections.
inline bool accepts_connections(int port) {
  for (int i = 0; i < 1000; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    ::close(fd);
    if (connected) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

struct NginxSettings {
  std::filesystem::path work;  // its configuration, logs and temporary folders go in work/nginx
  std::filesystem::path root;  // what it serves
  std::string server_lines;    // inside the server block, after listen and root
  std::string log_format;      // empty: nginx's combined format
};

class LocalNginx {
 public:
  explicit LocalNginx(const NginxSettings& settings) : dir_(settings.work / "nginx") {
    const auto nginx = find_nginx();
    if (!nginx) return;
    for (const char* sub : {"body", "proxy", "fcgi", "uwsgi", "scgi"}) std::filesystem::create_directories(dir_ / sub);
    port_ = free_loopback_port();
    if (port_ == 0) return;
    const std::string d = dir_.string();
    const std::string format = settings.log_format.empty() ? "" : "  log_format essai '" + settings.log_format + "';\n";
    std::ofstream(dir_ / "nginx.conf")
        << "daemon off;\nmaster_process off;\nworker_processes 1;\npid " << d << "/nginx.pid;\nerror_log " << d
        << "/error.log;\nevents { worker_connections 32; }\nhttp {\n"
        << format << "  access_log " << d << "/access.log" << (format.empty() ? "" : " essai") << ";\n"
        << "  client_body_temp_path " << d << "/body;\n  proxy_temp_path " << d << "/proxy;\n  fastcgi_temp_path " << d
        << "/fcgi;\n  uwsgi_temp_path " << d << "/uwsgi;\n  scgi_temp_path " << d
        << "/scgi;\n  types { application/json json; application/zip zip; }\n  server {\n    listen 127.0.0.1:" << port_
        << ";\n    root " << settings.root.string() << ";\n"
        << settings.server_lines << "  }\n}\n";
    const std::string program = nginx->string();
    std::vector<std::string> args{program, "-p", d, "-c", d + "/nginx.conf", "-e", d + "/error.log"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    if (::posix_spawn(&pid_, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) pid_ = 0;
    if (pid_ != 0 && !accepts_connections(port_)) stop();
  }
  LocalNginx(const LocalNginx&) = delete;
  LocalNginx& operator=(const LocalNginx&) = delete;
  ~LocalNginx() { stop(); }

  static bool installed() { return find_nginx().has_value(); }
  bool running() const { return pid_ != 0; }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string access_log() const { return read(dir_ / "access.log"); }
  std::string error_log() const { return read(dir_ / "error.log"); }
  void clear_access_log() const { std::ofstream(dir_ / "access.log", std::ios::trunc); }
  // nginx writes a request's line just after sending the answer: waits (at
  // most five seconds) until `lines` requests are logged, then gives the log.
  std::string access_log_after(int lines) const {
    for (int i = 0; i < 500; ++i) {
      const std::string log = access_log();
      if (std::count(log.begin(), log.end(), '\n') >= lines) return log;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return access_log();
  }

  void stop() {
    if (pid_ == 0) return;
    ::kill(pid_, SIGQUIT);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = 0;
  }

 private:
  static std::string read(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::path dir_;
  int port_ = 0;
  pid_t pid_ = 0;
};

}  // namespace vmr_tests
