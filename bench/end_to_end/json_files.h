#pragma once

// Reading a benchmark's fixture and writing its figures, as JSON files.

#include <fstream>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>

namespace zq_bench {

inline nlohmann::json read_json_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read " + path);
  return nlohmann::json::parse(in);
}

// Writes `figures` to `path`; nothing when no path is given.
inline void write_json_file(const std::string& path, const nlohmann::json& figures) {
  if (path.empty()) return;
  std::ofstream out(path);
  out << figures.dump(1) << "\n";
  if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace zq_bench
