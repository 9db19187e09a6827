// The stack cookie of code compiled with /GS (GoogleTest's build asks for
// it): the value functions copy onto their stack, checked before they return;
// a mismatch ends the process at once, as MSVC's runtime does. Our own code
// is compiled with /GS-.
#include <intrin.h>
#include <stdint.h>

extern "C" {
uintptr_t __security_cookie = 0x00002B992DDFA232;

void __cdecl __security_init_cookie(void) {}

__declspec(noreturn) void __cdecl __report_gsfailure(uintptr_t) { __fastfail(2); }  // FAST_FAIL_STACK_COOKIE_CHECK_FAILURE

void __cdecl __security_check_cookie(uintptr_t cookie) {
    if (cookie != __security_cookie) __report_gsfailure(cookie);
}
}
