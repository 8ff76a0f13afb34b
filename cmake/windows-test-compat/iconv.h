#pragma once

// The Windows test build has no iconv: every conversion is unavailable, and
// the tests that compare with it skip themselves.

#include <stddef.h>

typedef void* iconv_t;

inline iconv_t iconv_open(const char*, const char*) { return reinterpret_cast<iconv_t>(-1); }
inline size_t iconv(iconv_t, char**, size_t*, char**, size_t*) { return static_cast<size_t>(-1); }
inline int iconv_close(iconv_t) { return 0; }
