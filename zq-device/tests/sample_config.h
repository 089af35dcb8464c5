/*
 * Supplies the configuration that the validation and device tests start from, built anew on each
 * call so that tests may change it; device_test.cc expects several of these exact texts.
 */
#pragma once

#include "zq-device/client_config.h"

namespace zq_device::testing {

// A configuration that passes validation.
inline client_config::ClientConfig SampleConfig() {
  return client_config::ClientConfig{
      .service_account_token = zq_opaque_types::OpaqueString("zqs_abc"),
      .programming_language = "Go",
      .sdk_version = "0.1.0",
      .integration_name = "My App",
      .integration_version = "2.0",
      .request_library_name = "fetch",
      .request_library_version = "1.2",
      .os = "linux",
      .os_version = "6.1",
      .architecture = "x86_64"};
}

}  // namespace zq_device::testing
