#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "foundation/ids/uuid.h"
#include "foundation/json/read.h"
#include "foundation/json/value.h"
#include "foundation/opaque/opaque_string.h"

namespace zq_crypto::keys {

// The identifier of a key: the master unlock key ("mp"), the second marker
// ("ap"), any other text (a keyset or vault-key uuid, a session id, a
// sub-key label), or the content-encryption marker, which has no text.
// Copies share the text (atomic reference count), so a KeyId is cheap to
// copy and safe to use on any thread. The text (a session id among them) is
// wiped when the last copy is released. Comparison is exact and
// case-sensitive.
class KeyId {
 public:
  enum class Kind : std::uint8_t { Mp, Ap, Uuid, Cek };
  using Text = zq_opaque_types::OpaqueString;

  static KeyId mp() { return KeyId(Kind::Mp, nullptr); }
  static KeyId ap() { return KeyId(Kind::Ap, nullptr); }
  static KeyId cek() { return KeyId(Kind::Cek, nullptr); }
  // "mp" and "ap" (exactly, case-sensitive) give the markers; every other
  // text, the empty one included, gives a Uuid key id. Never fails.
  static KeyId from_cow(std::string_view text);
  // The key id of a session's key: from_cow of the session id, equal to
  // any key id with the same text, but its message form hides the text.
  static KeyId from_session_id(std::string_view session_id);

  Kind kind() const { return kind_; }

  // "mp", "ap" or the held text, valid while this key id lives. A Cek has
  // no text: asking for it is a broken invariant (throws
  // zq_unreachable::InternalError).
  std::string_view to_text() const;
  // The held text of a Uuid key id; empty for the markers.
  std::string_view uuid_text() const { return text_ ? text_->view() : ""; }

  // The key id as a typed identifier of kind `Kind` with the same text.
  // Markers are a broken invariant.
  template <typename Kind>
  zq_uuid::Uuid<Kind> as_uuid() const {
    check_is_uuid();
    return zq_uuid::Uuid<Kind>(text_->view());
  }

  // Any JSON string, escapes decoded, through from_cow; another JSON type
  // fails with the reader's invalid-type error expecting "a string".
  static std::expected<KeyId, zq_json::Error> deserialize(zq_json::Reader& reader);
  // A JSON string of the text; a Cek is a broken invariant.
  zq_json::Value serialize() const { return zq_json::Value(to_text()); }

  // The form shown in messages: "Mp", "Ap", "Cek" or "Uuid(<text>)"; a
  // session id's key id shows "Uuid(<redacted session id>)".
  std::string log_text() const;
  void format(std::string& out) const { out += log_text(); }

  bool operator==(const KeyId& other) const;

 private:
  KeyId(Kind kind, std::shared_ptr<const Text> text, bool hidden = false)
      : kind_(kind), hidden_(hidden), text_(std::move(text)) {}

  void check_is_uuid() const;

  Kind kind_;
  bool hidden_;                       // the text is a secret: kept out of messages
  std::shared_ptr<const Text> text_;  // set for Uuid only
};

// Message of the broken invariant met when a Cek must be given a text.
inline constexpr std::string_view kCekHasNoKeyId =
    "Content encryption keys do not have an actual key ID";

}  // namespace zq_crypto::keys

template <>
struct std::hash<zq_crypto::keys::KeyId> {
  std::size_t operator()(const zq_crypto::keys::KeyId& id) const noexcept {
    return std::hash<std::string_view>{}(id.uuid_text()) ^ static_cast<std::size_t>(id.kind());
  }
};
