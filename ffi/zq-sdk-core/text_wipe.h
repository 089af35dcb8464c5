#pragma once

#include <openssl/crypto.h>

#include <string>

namespace zq_sdk_core {

// Overwrites the whole buffer of a text that may hold secrets (a client
// configuration with its token, an invocation with item values) with zeros
// when the guard ends. The text must outlive the guard.
class TextWipeGuard {
 public:
  explicit TextWipeGuard(std::string& text) : text_(text) {}
  TextWipeGuard(const TextWipeGuard&) = delete;
  TextWipeGuard& operator=(const TextWipeGuard&) = delete;
  ~TextWipeGuard() { OPENSSL_cleanse(text_.data(), text_.capacity()); }

 private:
  std::string& text_;
};

}  // namespace zq_sdk_core
