#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "model/zq-model-item/category_shape.h"
#include "model/zq-model-item/details.h"
#include "model/zq-model-item/item.h"
#include "model/zq-model-item/overview.h"

// Small pure operations on the stored item model: no I/O, no logging, no
// failure.
namespace zq_model_item {

// The websites of an overview, borrowed from it: its "URLs" entries, or one
// entry made from the legacy single URL when the list is empty and that URL
// is not. Valid while the overview lives and is not changed.
class ItemUrls {
 public:
  using value_type = ItemUrl;
  using const_iterator = const ItemUrl*;

  const ItemUrl* begin() const { return entries().data(); }
  const ItemUrl* end() const { return entries().data() + entries().size(); }
  std::size_t size() const { return entries().size(); }
  bool empty() const { return entries().empty(); }

 private:
  friend ItemUrls get_item_urls(const ItemOverview& overview);
  explicit ItemUrls(std::span<const ItemUrl> listed) : listed_(listed) {}
  explicit ItemUrls(ItemUrl legacy) : legacy_(std::move(legacy)) {}

  std::span<const ItemUrl> entries() const {
    return legacy_ ? std::span<const ItemUrl>(&*legacy_, 1) : listed_;
  }

  std::span<const ItemUrl> listed_;
  std::optional<ItemUrl> legacy_;
};

// The overview's websites; the legacy entry has an empty label, mode
// Default and no other keys. Unrecognized "URLs" entries play no part.
ItemUrls get_item_urls(const ItemOverview& overview);

// The item's password: the value of the first login field designated
// exactly "password" whose value is not empty, else the details' password
// when it is present and not empty, else nothing. Borrowed from `details`.
std::optional<std::string_view> get_designated_password(const ItemDetails& details);

// The login field that stands for the item's username or password: the
// first login field designated exactly `designation` ("username",
// "password"), whatever its value. Later ones (a form that asked twice) stay
// stored as they are and play no part. nullptr when there is none.
const LoginField* designated_login_field(const std::vector<LoginField>& fields,
                                         std::string_view designation);

// The login field that holds the item's username or password
// (`designation` kUsername or kPassword): its designated_login_field when its
// category keeps that value in a login field (place_of); nullptr for other
// categories and for an item without one.
const LoginField* shown_login_field(const Item& item, std::string_view designation);

// The one password of an item, as the public item shows it, an update
// changes it and secret references find it: the password where its category
// keeps it (CategoryShape::password), or where it falls back to while that
// place holds none (a Password item's details password; a Login item's
// shown_login_field, else its details password); for a category that keeps
// none, get_designated_password. An empty text is none. Borrowed from `item`.
std::optional<std::string_view> item_password(const Item& item);

// True when the item refers to a file: the overview has an icon, the
// details have document attributes, or a file field of some section
// carries document attributes.
bool has_file_reference(const Item& item);

// Records `value`, replaced at `time`, in the item's password history,
// unless an entry with exactly that value and time is there already. The
// history is then kept newest first; entries with equal times keep their
// order, so the new entry follows those of its time. Nothing is removed.
void add_password_history(Item& item, std::string_view value, std::int64_t time);

}  // namespace zq_model_item
