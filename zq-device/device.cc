/*
 * Derives the texts a client reports about itself from its configuration and device id. The
 * constructor copies what it needs, so the configuration may go away afterwards, and the accessors
 * work on those copies alone. Two versions must be kept apart: client_version and the user-agent
 * record carry the fixed build number, while descriptor and analytics_user_agent carry the
 * configured SDK version.
 */
#include "zq-device/device.h"

#include "foundation/zq-encoding/utf8/lower_case.h"
#include "user-agent/user_agent.h"

namespace zq_device::device {
namespace {

constexpr std::string_view kClientName = "Kestrelle SDK";
constexpr std::string_view kUserAgentName = "SDK";
constexpr std::uint32_t kBuildNumber = 1000001;
constexpr std::size_t kMaxOsVersionBytes = 16;

// True for bytes of the form 10xxxxxx, which never start a character.
bool IsUtf8Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

SdkDevice::SdkDevice(std::string_view device_uuid, const client_config::ClientConfig& config)
    : sdk_version_(config.sdk_version),
      programming_language_(config.programming_language),
      integration_name_(config.integration_name),
      integration_version_(config.integration_version),
      user_agent_{.name = std::string(kUserAgentName),
                  .device_uuid = std::string(device_uuid),
                  .request_library_name = config.request_library_name,
                  .request_library_version = config.request_library_version,
                  .os = config.os,
                  .os_version = config.os_version,
                  .architecture = config.architecture,
                  .version_suffix = std::nullopt,
                  .build_number = kBuildNumber} {}

std::string SdkDevice::client_name() const { return std::string(kClientName); }

std::string SdkDevice::client_version() const { return std::to_string(user_agent_.build_number); }

std::string SdkDevice::client_id() const { return user_agent_.name; }

std::string SdkDevice::uuid() const { return user_agent_.device_uuid; }

// Letter case is ignored: "Darwin" becomes Known "MacOSX", while "FreeBSD" becomes Other
// "freebsd".
OsName SdkDevice::os_name() const {
  std::string lowered(zq_utf8::lower_case(user_agent_.os).view());
  if (lowered == "darwin") return OsName::Known("MacOSX");
  if (lowered == "linux") return OsName::Known("Linux");
  if (lowered == "windows") return OsName::Known("Windows");
  return OsName::Other(std::move(lowered));
}

std::string SdkDevice::os_version() const {
  const std::string_view version = user_agent_.os_version;
  // A short version stays whole, dots included: "10.0.19045" is returned unchanged.
  if (version.size() <= kMaxOsVersionBytes) return std::string(version);
  const std::string_view head = version.substr(0, kMaxOsVersionBytes);
  // Cuts at the first dot, not the last: "5.15.0-105-generic" has 18 bytes and becomes "5".
  if (const auto dot = head.find('.'); dot != std::string_view::npos) {
    return std::string(version.substr(0, dot));
  }
  // The text is longer than 16 bytes here, so version[cut] can be read. If a character covers
  // bytes 15 and 16, cut moves back to 15 and the whole character is dropped.
  std::size_t cut = kMaxOsVersionBytes;
  while (cut > 0 && IsUtf8Continuation(version[cut])) --cut;
  return std::string(version.substr(0, cut));
}

std::string SdkDevice::model() const { return user_agent_.architecture; }

std::string SdkDevice::descriptor() const { return std::string(kClientName) + "/" + sdk_version_; }

std::string SdkDevice::analytics_user_agent() const {
  return "Kestrelle " + programming_language_ + " SDK/" + sdk_version_ + " " + integration_name_ +
         "/" + integration_version_;
}

std::string SdkDevice::zq_user_agent() const {
  const auto& agent = user_agent_;
  // The suffix is passed as a view into user_agent_, which holds because the record is used only
  // within this call.
  const zq_user_agent::ZqUserAgent record{
      .name = agent.name,
      .device_uuid = agent.device_uuid,
      .request_library_name = agent.request_library_name,
      .request_library_version = agent.request_library_version,
      .os = agent.os,
      .os_version = agent.os_version,
      .architecture = agent.architecture,
      .version_suffix = agent.version_suffix
                            ? std::optional<std::string_view>(*agent.version_suffix)
                            : std::nullopt,
      .build_number = agent.build_number};
  return record.to_string();
}

}  // namespace zq_device::device
