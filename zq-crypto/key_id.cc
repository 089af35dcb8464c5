#include "zq-crypto/key_id.h"

#include "foundation/unreachable/unreachable.h"

namespace zq_crypto::keys {
namespace {

// The empty text is one constant that is never counted or freed: the
// pointer aliases an empty owner.
const std::shared_ptr<const std::string>& empty_text() {
  static const std::string kEmpty;
  static const std::shared_ptr<const std::string> shared(std::shared_ptr<void>(), &kEmpty);
  return shared;
}

}  // namespace

KeyId KeyId::from_cow(std::string_view text) {
  if (text == "mp") return mp();
  if (text == "ap") return ap();
  if (text.empty()) return KeyId(Kind::Uuid, empty_text());
  return KeyId(Kind::Uuid, std::make_shared<const std::string>(text));
}

std::string KeyId::to_text() const {
  switch (kind_) {
    case Kind::Mp:
      return "mp";
    case Kind::Ap:
      return "ap";
    case Kind::Uuid:
      return *text_;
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
  return "Uuid(" + *text_ + ")";
}

bool KeyId::operator==(const KeyId& other) const {
  if (kind_ != other.kind_) return false;
  return kind_ != Kind::Uuid || *text_ == *other.text_;
}

}  // namespace zq_crypto::keys
