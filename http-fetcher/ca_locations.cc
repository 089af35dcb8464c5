/*
 * Chooses where TLS looks for trusted certificates. For the file and the directory alike, a
 * non-empty environment variable wins; otherwise the first candidate that the probe accepts is
 * taken, and none if all are refused. The overload with parameters does the choosing through the
 * functions it is given, while the one without supplies the real environment and file system.
 */
#include "http-fetcher/ca_locations.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>

namespace zq_client_fetcher {
namespace {

// Common Linux locations, most widespread first.
constexpr std::string_view kSystemBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",
    "/etc/pki/tls/certs/ca-bundle.crt",
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",
    "/etc/ssl/ca-bundle.pem",
    "/etc/ssl/cert.pem",
};
constexpr std::string_view kSystemDirectories[] = {
    "/etc/ssl/certs",
    "/etc/pki/tls/certs",
};

template <std::size_t N>
std::optional<std::string> locate(const EnvLookup& getenv, const char* variable,
                                  const std::string_view (&candidates)[N],
                                  const PathProbe& exists) {
  // A configured path is returned without being probed, so a mistyped one is not replaced by a
  // system path.
  if (std::optional<std::string> configured = getenv(variable);
      configured && !configured->empty()) {
    return configured;
  }
  for (std::string_view candidate : candidates) {
    std::string path(candidate);
    if (exists(path)) return path;
  }
  return std::nullopt;
}

}  // namespace

CaLocations find_ca_locations(const EnvLookup& getenv, const PathProbe& is_file,
                              const PathProbe& is_dir) {
  return CaLocations{
      .file = locate(getenv, "SSL_CERT_FILE", kSystemBundles, is_file),
      .dir = locate(getenv, "SSL_CERT_DIR", kSystemDirectories, is_dir),
  };
}

CaLocations find_ca_locations() {
  return find_ca_locations(
      [](const char* name) -> std::optional<std::string> {
        const char* value = std::getenv(name);
        if (value == nullptr) return std::nullopt;
        return std::string(value);
      },
      [](const std::string& path) {
        // With an error_code the check returns false on failure instead of throwing, so an
        // unreadable path counts as missing.
        std::error_code ignored;
        return std::filesystem::is_regular_file(path, ignored);
      },
      [](const std::string& path) {
        std::error_code ignored;
        return std::filesystem::is_directory(path, ignored);
      });
}

}  // namespace zq_client_fetcher
