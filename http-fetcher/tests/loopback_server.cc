/*
 * Runs the Python test server as a child process and builds URLs from the one line it prints. The
 * first get() spawns the child, blocks until that line arrives and parses it; later calls reuse
 * the result. A second pipe carries no data: holding it open keeps the child running.
 */
#include "http-fetcher/tests/loopback_server.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace zq_http_fetcher::testing {
namespace {

// The server process; it exits once its standard input closes, which
// happens here or, should the test crash, when the test process ends.
class ServerProcess {
 public:
  ServerProcess() {
    int to_server[2];
    int from_server[2];
    if (pipe(to_server) != 0 || pipe(from_server) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, to_server[0], 0);
    posix_spawn_file_actions_adddup2(&actions, from_server[1], 1);
    // Without this the child would hold the write end of its own standard input and never see it
    // close.
    posix_spawn_file_actions_addclose(&actions, to_server[1]);
    posix_spawn_file_actions_addclose(&actions, from_server[0]);
    char python[] = "/usr/bin/python3";
    char script[] = ZQ_FETCH_TEST_SERVER;
    char* argv[] = {python, script, nullptr};
    const int spawned = posix_spawn(&pid_, python, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    close(to_server[0]);
    // With the parent's copy gone, fgets meets end of file if the child exits without printing,
    // instead of blocking.
    close(from_server[1]);
    input_ = to_server[1];
    if (spawned != 0) throw std::runtime_error("cannot start the test server");

    FILE* output = fdopen(from_server[0], "r");
    char line[4096];
    const bool read = std::fgets(line, sizeof line, output) != nullptr;
    std::fclose(output);
    if (!read) throw std::runtime_error("the test server did not describe itself");
    description_ = line;
  }
  ~ServerProcess() {
    // Must precede waitpid, which would otherwise wait for a child still waiting on its input.
    close(input_);
    int status = 0;
    waitpid(pid_, &status, 0);
  }

  const std::string& description() const { return description_; }

 private:
  pid_t pid_ = 0;
  int input_ = -1;
  std::string description_;
};

}  // namespace

const LoopbackServer& LoopbackServer::get() {
  static const ServerProcess process;
  static const LoopbackServer server = [] {
    LoopbackServer described;
    std::istringstream fields(process.description());
    // Fields are split at whitespace and their order is fixed: "81 82 83 84 85 /tmp/ca.pem" gives
    // http_port_ 81 and h2_port_ 85.
    fields >> described.http_port_ >> described.https_port_ >> described.untrusted_https_port_ >>
        described.proxy_port_ >> described.h2_port_ >> described.ca_file_;
    if (!fields) throw std::runtime_error("unreadable test server description");
    return described;
  }();
  return server;
}

std::string LoopbackServer::url(std::string_view scheme, int port, std::string_view path) {
  // The path is appended as is, so it brings its own leading slash.
  return std::string(scheme) + "://127.0.0.1:" + std::to_string(port) + std::string(path);
}

}  // namespace zq_http_fetcher::testing
