#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "zq-device/client_config.h"

namespace zq_device::device {

// The device's own copy of the texts that make up its user-agent record.
struct ZqUserAgent {
  std::string name;
  std::string device_uuid;
  std::string request_library_name;
  std::string request_library_version;
  std::string os;
  std::string os_version;
  std::string architecture;
  std::optional<std::string> version_suffix;
  std::uint32_t build_number = 0;
};

// The configured operating system, normalised: one of "MacOSX", "Linux",
// "Windows" (Known), or the configured text lower-cased (Other).
class OsName {
 public:
  enum class Kind { Known, Other };

  static OsName Known(std::string text) { return OsName(Kind::Known, std::move(text)); }
  static OsName Other(std::string text) { return OsName(Kind::Other, std::move(text)); }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }

  // Loggable text: the name unchanged, in either variant.
  void format(std::string& out) const { out += text_; }

  bool operator==(const OsName&) const = default;

 private:
  OsName(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  Kind kind_;
  std::string text_;
};

// What a client tells the service about itself: user-agent headers and the
// device record of sign-in. Built once per client; every accessor returns a
// new value and none fails.
class SdkDevice {
 public:
  // Copies the texts it needs from `config` (not the token).
  SdkDevice(std::string_view device_uuid, const client_config::ClientConfig& config);

  std::string client_name() const;
  std::string client_version() const;
  std::string client_id() const;
  std::string uuid() const;
  OsName os_name() const;
  // The configured OS version cut to at most 16 bytes: up to the first "."
  // when one stands in the first 16 bytes, else at the last character
  // boundary at or before byte 16.
  std::string os_version() const;
  std::string model() const;
  // "Kestrelle SDK/<sdk version>".
  std::string descriptor() const;
  // "Kestrelle <language> SDK/<sdk version> <integration name>/<integration version>".
  std::string analytics_user_agent() const;
  // The pipe-separated record of the user-agent header.
  std::string zq_user_agent() const;

 private:
  std::string sdk_version_;
  std::string programming_language_;
  std::string integration_name_;
  std::string integration_version_;
  ZqUserAgent user_agent_;
};

}  // namespace zq_device::device
