// Whether this test program runs under AddressSanitizer (scripts/test-sanitize).
// Its shadow memory takes terabytes of address space, so a test that limits
// the address space of the process cannot run there.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ORV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef ORV_ADDRESS_SANITIZER
#define ORV_ADDRESS_SANITIZER 0
#endif
