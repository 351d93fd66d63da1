// DRAVIX_API marks what the engine library exports. A shared build of the library is compiled with
// hidden visibility, so only these declarations leave it; a static build exports nothing and the
// mark is harmless.
#pragma once

#if defined(_WIN32)
#if defined(DRAVIX_BUILDING_SHARED)
#define DRAVIX_API __declspec(dllexport)
#elif defined(DRAVIX_USING_SHARED)
#define DRAVIX_API __declspec(dllimport)
#else
#define DRAVIX_API
#endif
#else
#define DRAVIX_API __attribute__((visibility("default")))
#endif
