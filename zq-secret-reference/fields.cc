/*
 * Gives the four sorts of item field a common face: two names to be found by and one optional
 * value text. Each accessor visits the variant and picks the lambda for the alternative it holds;
 * matches builds on the two name accessors. The names are returned as views, so they should not be
 * used after the field is gone, while get_value returns text of its own.
 */
#include "zq-secret-reference/fields.h"

#include <type_traits>

#include "foundation/zq-encoding/utf8/lower_case.h"
#include "model/zq-model-item/category_shape.h"

namespace zq_secret_reference::fields {
namespace {

// Merges several lambdas into one visitor by inheriting their call operators. If a new alternative
// of the variant has no lambda that takes it, std::visit does not compile.
template <class... Visitors>
struct Overloaded : Visitors... {
  using Visitors::operator()...;
};

using zq_model_item::kPassword;
using zq_model_item::SectionFieldValue;
using zq_opaque_types::OpaqueString;

// The kinds whose stored text is their value.
template <typename Kind>
constexpr bool kIsPlainTextKind = std::is_same_v<Kind, SectionFieldValue::Concealed> ||
                                  std::is_same_v<Kind, SectionFieldValue::CreditCardNumber> ||
                                  std::is_same_v<Kind, SectionFieldValue::CreditCardType> ||
                                  std::is_same_v<Kind, SectionFieldValue::Email> ||
                                  std::is_same_v<Kind, SectionFieldValue::Gender> ||
                                  std::is_same_v<Kind, SectionFieldValue::Menu> ||
                                  std::is_same_v<Kind, SectionFieldValue::Phone> ||
                                  std::is_same_v<Kind, SectionFieldValue::String> ||
                                  std::is_same_v<Kind, SectionFieldValue::Url> ||
                                  std::is_same_v<Kind, SectionFieldValue::SshKey> ||
                                  std::is_same_v<Kind, SectionFieldValue::Totp>;

// The branch is chosen at compile time for each kind. A kind that is not listed falls to the last
// branch and has no value, so a new kind stays unreadable until it is added here.
std::optional<OpaqueString> SectionFieldText(const SectionFieldValue& value) {
  return std::visit(
      [](const auto& kind) -> std::optional<OpaqueString> {
        using Kind = std::decay_t<decltype(kind)>;
        // `kind.text` is named only inside this branch, which is discarded for other kinds, so
        // they need no such member.
        if constexpr (kIsPlainTextKind<Kind>) {
          return OpaqueString(kind.text);
        } else if constexpr (std::is_same_v<Kind, SectionFieldValue::FormattedText>) {
          return OpaqueString(kind.value.content);
        } else if constexpr (std::is_same_v<Kind, SectionFieldValue::File>) {
          // The value of a file field is its file name, not its contents.
          if (!kind.attributes) return std::nullopt;
          return OpaqueString(kind.attributes->file_name);
        } else {
          return std::nullopt;
        }
      },
      value.variant());
}

}  // namespace

std::string_view ItemField::first_name() const {
  return std::visit(Overloaded{
                        [](const Section& s) -> std::string_view { return s.field.title(); },
                        [](const Login& l) -> std::string_view {
                          // Both names are now the id, so a second "username" field with id
                          // "user2" is found by "user2" only.
                          if (!l.answers_to_designation) return l.field.id();
                          return l.field.designation().value_or(std::string_view());
                        },
                        [](const Password&) -> std::string_view { return kPassword; },
                        [](const Notes&) -> std::string_view { return "notes"; },
                    },
                    value_);
}

std::string_view ItemField::second_name() const {
  return std::visit(Overloaded{
                        [](const Section& s) -> std::string_view { return s.field.id(); },
                        [](const Login& l) -> std::string_view { return l.field.id(); },
                        [](const Password&) -> std::string_view { return kPassword; },
                        [](const Notes&) -> std::string_view { return "notesPlain"; },
                    },
                    value_);
}

// Only the field's own names are lowered here. The notes match "notesplain", whereas an argument
// of "notesPlain" can never match.
bool ItemField::matches(std::string_view lowered_name) const {
  return zq_utf8::lower_case(first_name()) == lowered_name ||
         zq_utf8::lower_case(second_name()) == lowered_name;
}

// Only a section field can come back without a value; the other three return their text even when
// it is empty. The lambdas spell out the return type because std::visit needs the same one from
// all of them.
std::optional<OpaqueString> ItemField::get_value() const {
  return std::visit(Overloaded{
                        [](const Section& s) { return SectionFieldText(s.field.value()); },
                        [](const Login& l) -> std::optional<OpaqueString> {
                          return OpaqueString(l.field.value());
                        },
                        [](const Password& p) -> std::optional<OpaqueString> { return p.text; },
                        [](const Notes& n) -> std::optional<OpaqueString> { return n.text; },
                    },
                    value_);
}

}  // namespace zq_secret_reference::fields
