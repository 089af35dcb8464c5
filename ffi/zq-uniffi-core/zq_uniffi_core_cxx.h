/*
 * libzq_uniffi_core for C++: the declarations of zq_uniffi_core.h with C
 * linkage. C++ hosts include <zq_uniffi_core.h> as C hosts do, which brings
 * this file in; it is not meant to be included by itself.
 */
#ifndef ZQ_UNIFFI_CORE_CXX_H
#define ZQ_UNIFFI_CORE_CXX_H

#include <stdint.h>

#define ZQ_UNIFFI_CORE_C_LINKAGE
extern "C" {
#include "zq_uniffi_core.h"
}

#endif /* ZQ_UNIFFI_CORE_CXX_H */
