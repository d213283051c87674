// Stops a compile at its first line when the compiler's language mode is older than the core is
// written for, with one message instead of hundreds of errors deep in the standard headers. The
// build script includes it first in every translation unit and recognises the message. MSVC tells
// its language mode in _MSVC_LANG (its __cplusplus stays 199711L by default).
#pragma once

#if defined(_MSVC_LANG) ? _MSVC_LANG < 202002L : __cplusplus < 202002L
#error "needs a C++20 compiler: GCC 11+, Clang 14+ or MSVC 19.29+"
#endif
