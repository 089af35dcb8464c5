/*
 * Turns the text of an invoke document into a typed invocation. The streaming reader walks the
 * outer record and loads the value of "invocation" into a tree, which is then tried as the
 * authenticated form and, failing that, as the unauthenticated one. Each form splits out a name
 * and parameters pair, resolves the name to an index, and uses that index to pick the parameter
 * reader of one operation from a table built out of the variant's types. Helpers pass around
 * pointers into the tree, so the tree has to outlive them; the finished invocation holds its own
 * texts. An empty optional from a helper travels up to ReadTopRecord, which turns it into the
 * single mismatch error.
 */
#include "ffi/zq-sdk-core/invoke_parameters.h"

#include <array>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "foundation/json/read.h"

namespace zq_sdk_core {
namespace {

using invocations::AuthenticatedInvocation;
using invocations::Invocation;
using invocations::UnauthenticatedInvocation;
using zq_json::Value;

// The host reads this text and the header quotes it word for word, so a change here changes the
// interface.
constexpr std::string_view kUntaggedMismatch =
    "data did not match any variant of untagged enum Invocation";

// A new top-level key needs an enumerator here, a case in top_field and a branch in the switch of
// ReadTopRecord; last_value has to return the last enumerator.
enum class TopKey : std::uint8_t { kInvocation };
constexpr TopKey last_value(TopKey) { return TopKey::kInvocation; }
constexpr zq_json::Field top_field(TopKey key) {
  switch (key) {
    case TopKey::kInvocation:
      return {"invocation"};
  }
  return {};
}
constexpr auto kTopSpec = zq_json::record_spec<top_field>("struct InvokeParameters");

// The invocation is read from a value tree that keeps repeated keys, so each
// step below can refuse them. A step that refuses gives nothing: why it
// refused is never reported.

// The values of an object's members under `keys`, in the order of `keys`.
// Nothing when `value` is not an object, or a key is repeated or missing.
// Other keys are ignored.
template <std::size_t N>
std::optional<std::array<const Value*, N>> Members(const Value& value,
                                                   const std::array<std::string_view, N>& keys) {
  const zq_json::Object* object = value.as_object();
  if (object == nullptr) return std::nullopt;
  // Value-initialised to null pointers: null means "not seen yet", which both the repeat check and
  // the final missing check rely on.
  std::array<const Value*, N> found{};
  for (const zq_json::Member& member : object->members()) {
    for (std::size_t i = 0; i < N; ++i) {
      if (member.key != keys[i]) continue;
      // A second hit is refused even when both values are equal, so {"name": "a", "name": "a"}
      // gives nothing. This works because the tree was read with repeated keys kept.
      if (found[i] != nullptr) return std::nullopt;
      // Borrowed from the tree under `value`; the pointer is good only as long as that tree.
      found[i] = &member.value;
    }
  }
  for (const Value* member : found) {
    if (member == nullptr) return std::nullopt;
  }
  return found;
}

// The match is exact, including case. The position found later selects a reader, so the order of
// `names` carries meaning.
std::optional<std::size_t> IndexOfName(std::string_view name,
                                       std::span<const std::string_view> names) {
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return std::nullopt;
}

// An operation name: a string, or an object whose one key is the name and
// whose value is null; in the array form also the operation's index.
std::optional<std::size_t> OperationIndex(const Value& name,
                                          std::span<const std::string_view> names,
                                          bool index_allowed) {
  // A string is settled here: an unknown name gives nothing and is not tried in the other forms.
  if (const auto text = name.as_string()) return IndexOfName(*text, names);
  if (const zq_json::Object* object = name.as_object()) {
    // The size test comes first because members()[0] needs a member to exist; it also refuses an
    // empty object.
    if (object->size() != 1 || !object->members()[0].value.is_null()) return std::nullopt;
    return IndexOfName(object->members()[0].key, names);
  }
  if (index_allowed) {
    // The bound keeps the later table lookup in range: with three names, 2 is accepted and 3 is
    // refused.
    if (auto index = name.as_u64(); index && name.is_u64() && *index < names.size()) {
      return static_cast<std::size_t>(*index);
    }
  }
  return std::nullopt;
}

// The result of reading a pair: `index` is below the number of names it was looked up in, and
// `parameters` is a non-null pointer borrowed from the tree.
struct Operation {
  std::size_t index;
  const Value* parameters;
};

// The name and parameters pair: {"name": N, "parameters": P} or [N, P].
std::optional<Operation> ReadOperation(const Value& pair, std::span<const std::string_view> names) {
  const Value* name = nullptr;
  const Value* parameters = nullptr;
  bool index_allowed = false;
  if (const zq_json::Array* array = pair.as_array()) {
    // The array form is strict about its length: a third element refuses it, whereas the object
    // form below ignores extra keys.
    if (array->size() != 2) return std::nullopt;
    name = &(*array)[0];
    parameters = &(*array)[1];
    index_allowed = true;
  } else {
    auto members = Members(pair, std::array<std::string_view, 2>{"name", "parameters"});
    if (!members) return std::nullopt;
    name = (*members)[0];
    parameters = (*members)[1];
  }
  // An index counts only in the array form: [0, P] can name the first operation, but {"name": 0,
  // "parameters": P} is refused.
  auto index = OperationIndex(*name, names, index_allowed);
  if (!index) return std::nullopt;
  return Operation{*index, parameters};
}

// Copies the text into a string of its own, so that the result can outlive the tree.
std::optional<std::string> Text(const Value& value) {
  if (const auto text = value.as_string()) return std::string(*text);
  return std::nullopt;
}

// The texts of a parameter record's members under `keys`.
template <std::size_t N>
std::optional<std::array<std::string, N>> TextParameters(
    const Value& record, const std::array<std::string_view, N>& keys) {
  // All or nothing: one missing, repeated or non-string member refuses the whole record. On
  // success texts[i] belongs to keys[i], which is what lets callers pick them by position.
  auto members = Members(record, keys);
  if (!members) return std::nullopt;
  std::array<std::string, N> texts;
  for (std::size_t i = 0; i < N; ++i) {
    auto text = Text(*(*members)[i]);
    if (!text) return std::nullopt;
    texts[i] = std::move(*text);
  }
  return texts;
}

// A parameter record holding one record under `key`, read with `read`.
template <typename ReadFn>
auto RecordParameter(const Value& record, std::string_view key, ReadFn read)
    -> std::optional<typename std::invoke_result_t<ReadFn&, zq_json::Reader&>::value_type> {
  auto members = Members(record, std::array<std::string_view, 1>{key});
  if (!members) return std::nullopt;
  // Runs a reader written for the streaming interface over a subtree. Its error is dropped here,
  // since callers only learn whether the record fits; the return type is therefore an optional of
  // the type `read` yields on success.
  auto value = zq_json::from_value(*(*members)[0], read);
  if (!value) return std::nullopt;
  return std::move(*value);
}

// Each operation's parameter record, by the operation's type.
using Keys1 = std::array<std::string_view, 1>;
using Keys2 = std::array<std::string_view, 2>;

// The overloads differ in what they return, which cannot select one, so an empty type_identity tag
// names the operation wanted.
std::optional<invocations::SecretsResolve> ReadParameters(
    std::type_identity<invocations::SecretsResolve>, const Value& record) {
  auto texts = TextParameters(record, Keys1{"secret_reference"});
  if (!texts) return std::nullopt;
  return invocations::SecretsResolve{std::move((*texts)[0])};
}

std::optional<invocations::ItemsGet> ReadParameters(std::type_identity<invocations::ItemsGet>,
                                                    const Value& record) {
  // Order matters: texts[0] is the vault_id and texts[1] the item_id, and they initialise ItemsGet
  // by position.
  auto texts = TextParameters(record, Keys2{"vault_id", "item_id"});
  if (!texts) return std::nullopt;
  return invocations::ItemsGet{std::move((*texts)[0]), std::move((*texts)[1])};
}

std::optional<invocations::ItemsCreate> ReadParameters(std::type_identity<invocations::ItemsCreate>,
                                                       const Value& record) {
  // The create parameters sit one level down, as {"params": {...}}, and not directly in the
  // record.
  auto params = RecordParameter(record, "params", model::item::read_item_create_params);
  if (!params) return std::nullopt;
  return invocations::ItemsCreate{std::move(*params)};
}

std::optional<invocations::ItemsPut> ReadParameters(std::type_identity<invocations::ItemsPut>,
                                                    const Value& record) {
  auto item = RecordParameter(record, "item", model::item::read_item);
  if (!item) return std::nullopt;
  return invocations::ItemsPut{std::move(*item)};
}

std::optional<invocations::ItemsDelete> ReadParameters(std::type_identity<invocations::ItemsDelete>,
                                                       const Value& record) {
  auto texts = TextParameters(record, Keys2{"vault_id", "item_id"});
  if (!texts) return std::nullopt;
  return invocations::ItemsDelete{std::move((*texts)[0]), std::move((*texts)[1])};
}

std::optional<invocations::ItemsListAll> ReadParameters(
    std::type_identity<invocations::ItemsListAll>, const Value& record) {
  auto texts = TextParameters(record, Keys1{"vault_id"});
  if (!texts) return std::nullopt;
  return invocations::ItemsListAll{std::move((*texts)[0])};
}

std::optional<invocations::VaultsListAll> ReadParameters(
    std::type_identity<invocations::VaultsListAll>, const Value& record) {
  // This operation takes no parameters but still wants an object: {} fits, as does an object with
  // unknown keys, while null or [] is refused.
  if (!record.is_object()) return std::nullopt;
  return invocations::VaultsListAll{};
}

std::optional<invocations::ValidateSecretReference> ReadParameters(
    std::type_identity<invocations::ValidateSecretReference>, const Value& record) {
  auto texts = TextParameters(record, Keys1{"secret_reference"});
  if (!texts) return std::nullopt;
  return invocations::ValidateSecretReference{std::move((*texts)[0])};
}

// One reader per operation of an invocation variant, in index order: an
// operation without a ReadParameters above fails to compile.
template <typename Invocation>
struct OperationReaders;
// Only variants match this specialisation; the primary template stays undefined, so another type
// fails to compile.
template <typename... Operations>
struct OperationReaders<std::variant<Operations...>> {
  using Invocation = std::variant<Operations...>;
  using Read = std::optional<Invocation> (*)(const Value& record);
  // Gives the readers one common signature, so that they fit in one table: each wraps its own
  // parameter type in the variant. Construction by type requires that an operation occurs only
  // once in the variant.
  template <typename Operation>
  static std::optional<Invocation> read(const Value& record) {
    static_assert(
        requires { ReadParameters(std::type_identity<Operation>{}, record); },
        "every operation of an invocation needs its ReadParameters");
    auto parameters = ReadParameters(std::type_identity<Operation>{}, record);
    if (!parameters) return std::nullopt;
    return Invocation(std::in_place_type<Operation>, std::move(*parameters));
  }
  // The pack expands in the order of the variant's alternatives: for variant<A, B, C>, entry 1 is
  // read<B>.
  static constexpr std::array<Read, sizeof...(Operations)> kReaders{&read<Operations>...};
};

// The name and parameters pair of an operation of `Invocation`.
template <typename Invocation>
std::optional<Invocation> ReadInvocation(const Value& pair) {
  // kNames has to list the names in the order of the variant's alternatives and hold no more of
  // them than the variant has, because the index found among the names is used on kReaders without
  // another check.
  auto operation = ReadOperation(pair, invocations::OperationNames<Invocation>::kNames);
  if (!operation) return std::nullopt;
  return OperationReaders<Invocation>::kReaders[operation->index](*operation->parameters);
}

// {"clientId": <u64>, "parameters": <authenticated pair>}
std::optional<invocations::Authenticated> ReadAuthenticated(const Value& value) {
  auto members = Members(value, std::array<std::string_view, 2>{"clientId", "parameters"});
  if (!members) return std::nullopt;
  const Value& client_id = *(*members)[0];
  // The dereference of as_u64() at the end relies on this test. A value that fails it does not end
  // the reading: the tree is still tried as the unauthenticated form.
  if (!client_id.is_u64()) return std::nullopt;
  auto parameters = ReadInvocation<AuthenticatedInvocation>(*(*members)[1]);
  if (!parameters) return std::nullopt;
  return invocations::Authenticated{*client_id.as_u64(), std::move(*parameters)};
}

// {"parameters": <unauthenticated pair>}; any "clientId" is ignored.
std::optional<invocations::Unauthenticated> ReadUnauthenticated(const Value& value) {
  // A document such as {"clientId": null, "parameters": P} can still be accepted here, provided P
  // names an unauthenticated operation.
  auto members = Members(value, std::array<std::string_view, 1>{"parameters"});
  if (!members) return std::nullopt;
  auto parameters = ReadInvocation<UnauthenticatedInvocation>(*(*members)[0]);
  if (!parameters) return std::nullopt;
  return invocations::Unauthenticated{std::move(*parameters)};
}

// The forms are tried in order on the same tree.
std::optional<Invocation> InvocationFromTree(const Value& value) {
  // The authenticated form has to come first: the other one ignores "clientId", so it would drop
  // the id of any pair that fits both. An index is looked up anew in each form: [0, P] means the
  // first authenticated operation and, if P does not fit that, the first unauthenticated one.
  if (auto authenticated = ReadAuthenticated(value)) return Invocation(std::move(*authenticated));
  if (auto unauthenticated = ReadUnauthenticated(value)) {
    return Invocation(std::move(*unauthenticated));
  }
  return std::nullopt;
}

std::expected<InvokeParameters, zq_json::Error> ReadTopRecord(zq_json::Reader& reader) {
  // Filled from inside the callback, hence the optional; the lambdas capture it by reference and
  // run before this function returns.
  std::optional<Invocation> invocation;
  // Malformed JSON inside the value is reported as such, with its position.
  auto read_invocation = [&](zq_json::Reader& r) -> zq_json::Status {
    // Repeated keys are kept so that Members can see and refuse them.
    auto tree = r.read_value(zq_json::DuplicateKeys::kKeep);
    if (!tree) return std::unexpected(std::move(tree.error()));
    // The tree lives only in this lambda. That is enough, because the invocation built from it
    // keeps no pointers into it.
    invocation = InvocationFromTree(*tree);
    if (!invocation)
      return std::unexpected(
          zq_json::Error::custom(zq_opaque_types::OpaqueString(kUntaggedMismatch)));
    return {};
  };
  auto done = zq_json::read_record(reader, kTopSpec,
                                   [&](TopKey field, zq_json::Reader& r) -> zq_json::Status {
                                     switch (field) {
                                       case TopKey::kInvocation:
                                         return read_invocation(r);
                                     }
                                     return {};
                                   });
  // An error ends here, before the dereference below, which counts on a successful read having
  // filled `invocation`.
  if (!done) return std::unexpected(std::move(done.error()));
  return InvokeParameters{std::move(*invocation)};
}

}  // namespace

// ReadTopRecord serves as the reader of the root value; its errors and those of the JSON text
// itself come back through the same result.
std::expected<InvokeParameters, zq_json::Error> read_invoke_parameters(std::string_view text) {
  return zq_json::from_text(text, ReadTopRecord);
}

}  // namespace zq_sdk_core
