// The oldest version of the C library's symbols on each processor we ship for: what
// the plug-in binaries bind to, so they load on glibc 2.17 and later.
#pragma once

#if defined(__x86_64__)
#define ZUV_GLIBC_OLDEST "GLIBC_2.2.5"
#elif defined(__aarch64__)
#define ZUV_GLIBC_OLDEST "GLIBC_2.17"
#endif
