/*
 * Joins the record's fields into one pipe-separated line.
 */
#include "user-agent/user_agent.h"

namespace zq_user_agent {

std::string ZqUserAgent::to_string() const {
  std::string text = "1|";
  text += name;
  text += '|';
  text += std::to_string(build_number);
  // A suffix that is present but empty still adds the "-".
  if (version_suffix) {
    text += '-';
    text += *version_suffix;
  }
  text += '|';
  text += device_uuid;
  // Leaves two empty fields, so the library name is always preceded by six separators.
  text += "|||";
  text += request_library_name;
  text += '|';
  text += request_library_version;
  text += '|';
  text += os;
  text += '|';
  text += os_version;
  text += '|';
  text += architecture;
  return text;
}

}  // namespace zq_user_agent
