// The one way a fuzz target says that a reader broke its promise: the condition and where, then an
// abort, which libFuzzer reports with the input that led there.
#pragma once

#include <cstdio>
#include <cstdlib>

#define ZEMBU_FUZZ_CHECK(condition)                                                      \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition); \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)
