#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "foundation/ids/uuid.h"

namespace zq_q4_schema::categories {

// The category of a stored item. Its code is the item's template id, a
// three-character text; any other text is kept as a Custom category.
class Category {
 public:
  enum class Kind : std::uint8_t {
    Login,
    SecureNote,
    CreditCard,
    CryptoWallet,
    Identity,
    Password,
    Document,
    ApiCredentials,
    BankAccount,
    Database,
    DriverLicense,
    Email,
    MedicalRecord,
    Membership,
    OutdoorLicense,
    Passport,
    Other0DD,
    Rewards,
    Router,
    Server,
    SshKey,
    Other116,
    SocialSecurityNumber,
    SoftwareLicense,
    Other099,
    Other900,
    Other909,
    Person,
    Other912,
    Custom,  // without a code
  };
  friend constexpr Kind last_value(Kind) { return Kind::Custom; }

  // One of the known kinds; Custom is a broken invariant (use custom()).
  explicit Category(Kind kind);
  static Category custom(std::string text) { return Category(Kind::Custom, std::move(text)); }

  // The known category whose code is exactly `text`; any other text, the
  // empty one included, gives Custom with a copy of it.
  static Category from(std::string_view text);

  Kind kind() const { return kind_; }
  // The code of a known category, or the text of a Custom one.
  std::string_view code() const;
  // The template id: the code, shared by every value of a known kind, or
  // a Custom category's text. Category::from(t).as_template_uuid() has the
  // text t for every t.
  zq_uuid::Uuid<zq_uuid::Template> as_template_uuid() const;

  friend bool operator==(const Category&, const Category&) = default;

 private:
  Category(Kind kind, std::string custom_text)
      : kind_(kind), custom_text_(std::move(custom_text)) {}

  Kind kind_;
  std::string custom_text_;  // Custom only
};

}  // namespace zq_q4_schema::categories
