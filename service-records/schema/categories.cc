/*
 * Maps each kind of category to its three-character code and back, and hands out template ids. The
 * switch in category_code is the one source: the lookup table, the search in Category::from and
 * the shared ids all derive from it, so a code is changed in a single place. Any text outside the
 * table stays with its Category as a Custom one.
 */
#include "service-records/schema/categories.h"

#include <array>

#include "foundation/json/enum_names.h"
#include "foundation/unreachable/unreachable.h"

namespace zq_q4_schema::categories {
namespace {

using Kind = Category::Kind;

// The code of a known kind; Custom has none.
constexpr std::string_view category_code(Kind kind) {
  // Without a default label, a compiler that warns about unhandled enumerators can point out a new
  // kind that has no code yet.
  switch (kind) {
    case Kind::Login:
      return "001";
    case Kind::SecureNote:
      return "003";
    case Kind::CreditCard:
      return "002";
    case Kind::CryptoWallet:
      return "115";
    case Kind::Identity:
      return "004";
    case Kind::Password:
      return "005";
    case Kind::Document:
      return "006";
    case Kind::ApiCredentials:
      return "112";
    case Kind::BankAccount:
      return "101";
    case Kind::Database:
      return "102";
    case Kind::DriverLicense:
      return "103";
    case Kind::Email:
      return "111";
    case Kind::MedicalRecord:
      return "113";
    case Kind::Membership:
      return "105";
    case Kind::OutdoorLicense:
      return "104";
    case Kind::Passport:
      return "106";
    case Kind::Other0DD:
      return "0$$";
    case Kind::Rewards:
      return "107";
    case Kind::Router:
      return "109";
    case Kind::Server:
      return "110";
    case Kind::SshKey:
      return "114";
    case Kind::Other116:
      return "116";
    case Kind::SocialSecurityNumber:
      return "108";
    case Kind::SoftwareLicense:
      return "100";
    case Kind::Other099:
      return "099";
    case Kind::Other900:
      return "900";
    case Kind::Other909:
      return "909";
    case Kind::Person:
      return "910";
    case Kind::Other912:
      return "912";
    case Kind::Custom:
      return {};
  }
  return {};
}

// The codes of the known kinds, in the order of Category::Kind (Custom, the
// last, has none).
constexpr const auto& kCodes = zq_json::enum_names<category_code>();

using TemplateUuid = zq_uuid::Uuid<zq_uuid::Template>;

// One shared identifier per code, made on first use.
const std::array<TemplateUuid, kCodes.size()>& template_uuids() {
  // A function-local static is initialised once, even when several threads arrive together. Slot i
  // belongs to the kind with value i: SecureNote is 1, and slot 1 holds "003".
  static const auto uuids = [] {
    std::array<TemplateUuid, kCodes.size()> out;
    for (std::size_t i = 0; i < kCodes.size(); ++i) out[i] = TemplateUuid(kCodes[i]);
    return out;
  }();
  return uuids;
}

}  // namespace

Category::Category(Kind kind) : kind_(kind) {
  // This constructor has no text to store, so a Custom kind would be left without its code.
  if (kind == Kind::Custom) zq_unreachable::unreachable("a custom category needs its text");
}

Category Category::from(std::string_view text) {
  // Known codes have three characters, so "0001" becomes Custom without a search.
  if (text.size() == 3) {
    if (const auto kind = zq_json::enum_named<category_code>(text)) {
      return Category(*kind);
    }
  }
  return custom(std::string(text));
}

std::string_view Category::code() const {
  // The view points into this object and must not outlive it; a known code is a literal.
  if (kind_ == Kind::Custom) return custom_text_;
  return category_code(kind_);
}

zq_uuid::Uuid<zq_uuid::Template> Category::as_template_uuid() const {
  // Custom must be handled first because it has no slot in the array indexed below.
  if (kind_ == Kind::Custom) {
    return custom_text_.empty() ? TemplateUuid() : TemplateUuid(custom_text_);
  }
  return template_uuids()[static_cast<std::size_t>(kind_)];
}

}  // namespace zq_q4_schema::categories
