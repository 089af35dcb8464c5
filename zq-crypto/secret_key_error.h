#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zq_crypto::secret_key {

// Why a text is not a secret key.
struct SecretKeyError {
  enum class Kind : std::uint8_t {
    WrongLength,          // `length` holds the normalised length found
    UnrecognizedVersion,  // `version` holds the version found
  };

  Kind kind;
  std::size_t length = 0;
  std::string version;

  // The text shown in messages; it never quotes the key.
  std::string_view log_text() const {
    return kind == Kind::WrongLength ? "secret key was the wrong length"
                                     : "unrecognized secret key version";
  }
  void format(std::string& out) const { out += log_text(); }
};

}  // namespace zq_crypto::secret_key
