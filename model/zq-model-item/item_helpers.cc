/*
 * Answers questions about a decrypted item: its websites, its password, whether it points at a
 * file. The category steers the password lookup: item_password asks shape_of where the value
 * lives, and shown_login_field asks place_of before searching the login fields. Passwords and
 * fields come back as views or pointers into the item, so they last no longer than the data they
 * were read from. Only add_password_history changes the item.
 */
#include "model/zq-model-item/item_helpers.h"

#include <algorithm>
#include <string>

namespace zq_model_item {

ItemUrls get_item_urls(const ItemOverview& overview) {
  if (!overview.urls().empty()) return ItemUrls(std::span<const ItemUrl>(overview.urls()));
  if (!overview.url().empty()) {
    return ItemUrls(ItemUrl::new_(overview.url(), {}, ItemUrlMode::Default));
  }
  return ItemUrls(std::span<const ItemUrl>());
}

std::optional<std::string_view> get_designated_password(const ItemDetails& details) {
  // An empty field does not end the search: password fields holding "" and then "abc" give "abc".
  for (const auto& field : details.login_fields()) {
    if (field.designation() == kPassword && !field.value().empty()) return field.value();
  }
  const std::optional<std::string_view> password = details.password();
  if (password && !password->empty()) return password;
  return std::nullopt;
}

const LoginField* designated_login_field(const std::vector<LoginField>& fields,
                                         std::string_view designation) {
  const auto field =
      std::ranges::find(fields, std::optional(designation), &LoginField::designation);
  return field == fields.end() ? nullptr : &*field;
}

const LoginField* shown_login_field(const Item& item, std::string_view designation) {
  if (place_of(designation, item.metadata.category.kind()) != ValuePlace::LoginField) {
    return nullptr;
  }
  return designated_login_field(item.details.login_fields(), designation);
}

std::optional<std::string_view> item_password(const Item& item) {
  const CategoryShape shape = shape_of(item.metadata.category.kind());
  if (shape.password == ValuePlace::None) return get_designated_password(item.details);
  std::optional<std::string_view> password;
  // A field that exists but is empty still wins here: the details password is not tried and the
  // result is nothing, where get_designated_password would go on searching.
  if (const LoginField* field = shown_login_field(item, kPassword)) {
    password = field->value();
  } else if (shape.password == ValuePlace::DetailsPassword ||
             shape.password_fallback == ValuePlace::DetailsPassword) {
    password = item.details.password();
  }
  if (password && password->empty()) return std::nullopt;
  return password;
}

namespace {

bool is_file_with_attributes(const SectionField& field) {
  if (field.kind() != SectionFieldValue::Kind::File) return false;
  // After the kind check get_if finds a File. Its pointer refers into `value`, which therefore has
  // to be a named local.
  const SectionFieldValue value = field.value();
  return value.get_if<SectionFieldValue::File>()->attributes.has_value();
}

}  // namespace

bool has_file_reference(const Item& item) {
  if (item.overview.icon()) return true;
  if (item.details.document_attributes()) return true;
  return std::ranges::any_of(item.details.sections(), [](const Section& section) {
    return std::ranges::any_of(section.fields(), is_file_with_attributes);
  });
}

void add_password_history(Item& item, std::string_view value, std::int64_t time) {
  auto& history = item.details.mutable_password_history();
  const bool recorded = std::ranges::any_of(history, [&](const PasswordHistory& entry) {
    return entry.value() == value && entry.time() == time;
  });
  if (recorded) return;
  history.push_back(PasswordHistory::new_(value, time));
  // The new entry was appended last, so stability keeps it behind its equals: times 30, 20 plus a
  // new 20 give 30, 20, new 20, while a new 25 lands between them.
  std::ranges::stable_sort(history, std::ranges::greater{}, &PasswordHistory::time);
}

}  // namespace zq_model_item
