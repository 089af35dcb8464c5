# Reads "M.m.p" from ZQ_UNIFFI_CORE_VERSION in the public header into `out`,
# and stops the configuration unless the header's MAJOR, MINOR and PATCH
# macros say the same.
function(zq_read_header_version out header)
  file(STRINGS ${header} lines REGEX "^#define ZQ_UNIFFI_CORE_VERSION")
  set(parts "")
  foreach(part MAJOR MINOR PATCH)
    if(NOT lines MATCHES "#define ZQ_UNIFFI_CORE_VERSION_${part} ([0-9]+)")
      message(FATAL_ERROR "${header} lacks ZQ_UNIFFI_CORE_VERSION_${part}")
    endif()
    list(APPEND parts ${CMAKE_MATCH_1})
  endforeach()
  list(JOIN parts "." version)
  if(NOT lines MATCHES "#define ZQ_UNIFFI_CORE_VERSION \"${version}\"")
    message(FATAL_ERROR "ZQ_UNIFFI_CORE_VERSION in ${header} is not \"${version}\"")
  endif()
  set(${out} ${version} PARENT_SCOPE)
endfunction()
