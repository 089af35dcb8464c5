/*
 * Makes key ids from text and gives their text back. The spellings "mp" and "ap" become kinds
 * without a text, while other text is held as shared text of kind Uuid. The hidden flag changes
 * only the message form.
 */
#include "zq-crypto/key_id.h"

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::keys {
namespace {

// The empty text is one constant that is never counted or freed: the
// pointer aliases an empty owner.
const std::shared_ptr<const KeyId::Text>& empty_text() {
  static const KeyId::Text kEmpty;
  static const std::shared_ptr<const KeyId::Text> shared(std::shared_ptr<void>(), &kEmpty);
  return shared;
}

}  // namespace

KeyId KeyId::from_cow(std::string_view text) {
  if (text == "mp") return mp();
  if (text == "ap") return ap();
  // An empty id allocates nothing, yet text_ is still set, because to_text and operator==
  // dereference it for a Uuid without a check.
  if (text.empty()) return KeyId(Kind::Uuid, empty_text());
  return KeyId(Kind::Uuid, std::make_shared<const Text>(text));
}

KeyId KeyId::from_session_id(std::string_view session_id) {
  KeyId kid = from_cow(session_id);
  // A session id spelled "mp" or "ap" has become a marker, which holds no text to hide.
  if (kid.kind_ == Kind::Uuid) kid.hidden_ = true;
  return kid;
}

std::string_view KeyId::to_text() const {
  switch (kind_) {
    case Kind::Mp:
      return "mp";
    case Kind::Ap:
      return "ap";
    case Kind::Uuid:
      return text_->view();
    case Kind::Cek:
      break;
  }
  zq_unreachable::unreachable(kCekHasNoKeyId);
}

std::string KeyId::log_text() const {
  switch (kind_) {
    case Kind::Mp:
      return "Mp";
    case Kind::Ap:
      return "Ap";
    case Kind::Cek:
      return "Cek";
    case Kind::Uuid:
      break;
  }
  if (hidden_) return "Uuid(<redacted session id>)";
  return "Uuid(" + std::string(text_->view()) + ")";
}

void KeyId::check_is_uuid() const {
  // Cek is tested first so that it gets its own message and not the one for markers.
  if (kind_ == Kind::Cek) zq_unreachable::unreachable(kCekHasNoKeyId);
  if (kind_ != Kind::Uuid) {
    zq_unreachable::unreachable("marker key ids should not be used as UUIDs");
  }
}

std::expected<KeyId, zq_json::Error> KeyId::deserialize(zq_json::Reader& reader) {
  auto text = reader.read_string("a string");
  if (!text) return std::unexpected(std::move(text.error()));
  return from_cow(text->text);
}

bool KeyId::operator==(const KeyId& other) const {
  if (kind_ != other.kind_) return false;
  // Markers stop at the kind, since their text_ is null.
  return kind_ != Kind::Uuid || *text_ == *other.text_;
}

}  // namespace zq_crypto::keys
