#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "foundation/async/task.h"
#include "foundation/ids/uuid.h"
#include "foundation/opaque/opaque_string.h"
#include "foundation/zq-log/loggable.h"
#include "model/zq-model-item/item.h"

// What resolution needs of the decrypted item API: three read operations.
// The API implements ItemSource; tests use a fake.
namespace zq_secret_reference {

// A failure of an ItemSource operation. It keeps the source's own error
// value, whose loggable text it prints, and says what it tells of the vault
// or item asked for.
class ItemSourceError {
 public:
  enum class Kind {
    // The item exists but is not active: an identifier lookup ends with it.
    ItemNotActive,
    // The service gave no answer about it (it could not be reached, did not
    // answer in time, the request was not sent, or it failed with a server
    // error): nothing is known of the vault or item, so the resolution ends
    // with it rather than search on.
    ServiceFailure,
    // Anything else: the vault or item is not there or cannot be read.
    Other,
  };

  template <zq_log::loggable::Loggable E>
  ItemSourceError(Kind kind, E error)
      : kind_(kind), error_(std::make_shared<const Holder<E>>(std::move(error))) {}

  Kind kind() const { return kind_; }

  // The source's error when it is of type E, else null.
  template <typename E>
  const E* get_if() const {
    auto* holder = dynamic_cast<const Holder<E>*>(error_.get());
    return holder != nullptr ? &holder->error : nullptr;
  }

  // The source error's loggable text.
  void format(std::string& out) const { error_->format(out); }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void format(std::string& out) const = 0;
  };
  template <typename E>
  struct Holder final : Base {
    explicit Holder(E value) : error(std::move(value)) {}
    void format(std::string& out) const override { zq_log::loggable::append_loggable(out, error); }
    E error;
  };

  Kind kind_;
  std::shared_ptr<const Base> error_;
};

// One vault of the account, as far as resolution reads it. A vault
// without a name or without an identifier never matches a title.
struct ListedVault {
  std::optional<zq_uuid::Uuid<zq_uuid::Vault>> uuid;
  std::optional<std::string> name;
};

// One item overview of a vault, as far as resolution reads it. The title
// is decrypted item text.
struct ListedItem {
  zq_uuid::Uuid<zq_uuid::Item> uuid;
  zq_opaque_types::OpaqueString title;
};

template <typename T>
using SourceResult = std::expected<T, ItemSourceError>;

// Read access to decrypted items and vaults. The tasks it returns may wait
// for the service; each runs inside the caller's future.
class ItemSource {
 public:
  virtual ~ItemSource() = default;

  // The active item `item` of `vault`. An item that exists but is not
  // active fails with Kind::ItemNotActive.
  virtual zq_async::Task<SourceResult<zq_model_item::Item>> get_by_uuid(
      zq_uuid::Uuid<zq_uuid::Vault> vault, zq_uuid::Uuid<zq_uuid::Item> item) = 0;

  // Every item overview of `vault`, in the service's order, whatever its
  // state.
  virtual zq_async::Task<SourceResult<std::vector<ListedItem>>> list_items_overviews(
      zq_uuid::Uuid<zq_uuid::Vault> vault) = 0;

  // Every vault the account can access, in the service's order.
  virtual zq_async::Task<SourceResult<std::vector<ListedVault>>> list_vaults_attributes() = 0;
};

}  // namespace zq_secret_reference
