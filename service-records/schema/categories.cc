#include "service-records/schema/categories.h"

#include <array>

#include "foundation/unreachable/unreachable.h"

namespace zq_q4_schema::categories {
namespace {

// Codes in the order of Category::Kind, Custom excluded.
constexpr std::array<std::string_view, 29> kCodes = {
    "001", "003", "002", "115", "004", "005", "006", "112", "101", "102",
    "103", "111", "113", "105", "104", "106", "0$$", "107", "109", "110",
    "114", "116", "108", "100", "099", "900", "909", "910", "912",
};
static_assert(kCodes.size() == static_cast<std::size_t>(Category::Kind::Custom));

using TemplateUuid = zq_uuid::Uuid<zq_uuid::Template>;

// One shared identifier per code, made on first use.
const std::array<TemplateUuid, kCodes.size()>& template_uuids() {
  static const auto uuids = [] {
    std::array<TemplateUuid, kCodes.size()> out;
    for (std::size_t i = 0; i < kCodes.size(); ++i) out[i] = TemplateUuid(kCodes[i]);
    return out;
  }();
  return uuids;
}

}  // namespace

Category::Category(Kind kind) : kind_(kind) {
  if (kind == Kind::Custom) zq_unreachable::unreachable("a custom category needs its text");
}

Category Category::from(std::string_view text) {
  if (text.size() == 3) {
    for (std::size_t i = 0; i < kCodes.size(); ++i) {
      if (kCodes[i] == text) return Category(static_cast<Kind>(i));
    }
  }
  return custom(std::string(text));
}

std::string_view Category::code() const {
  if (kind_ == Kind::Custom) return custom_text_;
  return kCodes[static_cast<std::size_t>(kind_)];
}

zq_uuid::Uuid<zq_uuid::Template> Category::as_template_uuid() const {
  if (kind_ == Kind::Custom) {
    return custom_text_.empty() ? TemplateUuid() : TemplateUuid(custom_text_);
  }
  return template_uuids()[static_cast<std::size_t>(kind_)];
}

}  // namespace zq_q4_schema::categories
