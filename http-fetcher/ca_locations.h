#pragma once

#include <functional>
#include <optional>
#include <string>

namespace zq_client_fetcher {

// Where TLS finds the trusted certificate authorities: a bundle file and a
// directory of hashed certificates. Either may be missing.
struct CaLocations {
  std::optional<std::string> file;
  std::optional<std::string> dir;

  friend bool operator==(const CaLocations&, const CaLocations&) = default;
};

// Looks a variable up in the environment; none when it is unset.
using EnvLookup = std::function<std::optional<std::string>(const char* name)>;
// Tells whether a path names an existing file (for a bundle) or directory.
using PathProbe = std::function<bool(const std::string& path)>;

// The bundle is SSL_CERT_FILE when that is set and not empty, else the first
// existing of the usual system bundles; the directory likewise from
// SSL_CERT_DIR or the usual system directories. Reads the environment and
// never writes it.
CaLocations find_ca_locations(const EnvLookup& getenv, const PathProbe& is_file,
                              const PathProbe& is_dir);

// The same over the process environment and the file system.
CaLocations find_ca_locations();

}  // namespace zq_client_fetcher
