#pragma once

#include "foundation/json/value.h"

namespace zq_model_unrecognized {

// One JSON value of any type that the item model could not read, kept
// verbatim so that it is written back exactly as it was read.
struct UnknownJsonValue {
  zq_json::Value value;

  friend bool operator==(const UnknownJsonValue&, const UnknownJsonValue&) = default;
};

}  // namespace zq_model_unrecognized
