#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zq_user_agent {

// The pipe-separated user-agent record sent as the `ZQ-User-Agent` header.
// It borrows its texts: every view must outlive the record. Texts are written
// as they are; nothing is escaped, so a "|" inside a text stands unchanged.
struct ZqUserAgent {
  std::string_view name;
  std::string_view device_uuid;
  std::string_view request_library_name;
  std::string_view request_library_version;
  std::string_view os;
  std::string_view os_version;
  std::string_view architecture;
  std::optional<std::string_view> version_suffix;
  std::uint32_t build_number = 0;

  // "1|name|version|device uuid|||library|library version|os|os version|arch",
  // where version is the build number, then "-" and the suffix if there is one.
  std::string to_string() const;
};

}  // namespace zq_user_agent
