/*
 * Creates errors that have no inner error and writes the display text of every kind. Two switches
 * over the same Kind have to agree: the kinds for which CarriesPayload returns true are the ones
 * whose text ends with the inner error in format. A new kind needs a case in both. Text is
 * appended to the caller's string, and what was already there is kept.
 */
#include "zq-secret-reference/error.h"

#include "foundation/unreachable/unreachable.h"

namespace zq_secret_reference {
namespace {

// There is no default case, so a compiler that warns about unhandled enumerators can point out a
// new kind. The return after the switch covers a value that is no enumerator.
bool CarriesPayload(Error::Kind kind) {
  switch (kind) {
    case Error::Kind::Parse:
    case Error::Kind::ItemRetrieval:
    case Error::Kind::VaultRetrieval:
    case Error::Kind::VaultAttributesFetch:
    case Error::Kind::TotpGeneration:
      return true;
    case Error::Kind::FieldNotFound:
    case Error::Kind::NoVaultMatched:
    case Error::Kind::MultipleVaultsMatched:
    case Error::Kind::NoItemMatched:
    case Error::Kind::MultipleItemsMatched:
    case Error::Kind::MultipleFieldsMatched:
    case Error::Kind::NoSectionMatched:
    case Error::Kind::MultipleSectionsMatched:
    case Error::Kind::UnreadableFieldValue:
    case Error::Kind::TotpAttributeOnNonTotpField:
      return false;
  }
  return false;
}

}  // namespace

// Leaves the payload as std::monostate. The static functions for wrapped errors use the private
// constructor instead, which does not go through this check.
Error::Error(Kind kind) : kind_(kind) {
  if (CarriesPayload(kind)) {
    zq_unreachable::unreachable("secret reference error made without its inner error");
  }
}

void Error::format(std::string& out) const {
  auto append_payload = [&] {
    std::visit(
        [&](const auto& inner) {
          // The test is made at compile time, so append_loggable need not accept std::monostate.
          // An error without a payload adds nothing.
          if constexpr (!std::is_same_v<std::decay_t<decltype(inner)>, std::monostate>) {
            zq_log::loggable::append_loggable(out, inner);
          }
        },
        payload_);
  };
  switch (kind_) {
    // The prefix goes first and the inner text after it. A wrapped InvalidQueryKey reads "the
    // secret reference could not be parsed: secret reference has invalid query parameter key".
    case Kind::Parse:
      out += "the secret reference could not be parsed: ";
      append_payload();
      return;
    // Kinds without a payload print a fixed sentence that holds none of the names from the
    // reference.
    case Kind::FieldNotFound:
      out += "the specified field cannot be found within the item";
      return;
    case Kind::ItemRetrieval:
      out += "unable to retrieve item: ";
      append_payload();
      return;
    case Kind::VaultRetrieval:
      out += "unable to retrieve vault: ";
      append_payload();
      return;
    case Kind::NoVaultMatched:
      out += "no vault matched the secret reference query";
      return;
    case Kind::MultipleVaultsMatched:
      out += "more than one vault matched the secret reference query";
      return;
    case Kind::NoItemMatched:
      out += "no item matched the secret reference query";
      return;
    case Kind::MultipleItemsMatched:
      out += "more than one item matched the secret reference query";
      return;
    case Kind::MultipleFieldsMatched:
      out += "more than one field matched the secret reference";
      return;
    case Kind::NoSectionMatched:
      out += "no section matched the secret reference";
      return;
    case Kind::MultipleSectionsMatched:
      out += "more than one section matched the secret reference";
      return;
    case Kind::UnreadableFieldValue:
      out += "unable to read value from field";
      return;
    case Kind::VaultAttributesFetch:
      out += "unable to fetch vault attributes ";
      append_payload();
      return;
    case Kind::TotpGeneration:
      out += "TOTP code could not be generated: ";
      append_payload();
      return;
    case Kind::TotpAttributeOnNonTotpField:
      out += "TOTP attribute can only be applied to TOTP-type fields";
      return;
  }
}

}  // namespace zq_secret_reference
