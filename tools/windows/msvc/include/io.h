/* wine's io.h, plus the UCRT's declarations it lacks */
#pragma once
#include_next <io.h>
#ifdef __cplusplus
extern "C" {
#endif
_ACRTIMP errno_t __cdecl _access_s(const char* _FileName, int _AccessMode);
_ACRTIMP errno_t __cdecl _waccess_s(const wchar_t* _FileName, int _AccessMode);
#ifdef __cplusplus
}
#endif
