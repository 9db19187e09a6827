/* wine's crtdbg.h, plus what the UCRT's release build has of the report API
 * (no debug runtime here, so reports go nowhere, as in a release build) */
#pragma once
#include_next <crtdbg.h>
#ifndef _DEBUG
typedef void* _HFILE;
#define _CRTDBG_MODE_FILE 0x1
#define _CRTDBG_MODE_DEBUG 0x2
#define _CRTDBG_MODE_WNDW 0x4
#define _CRTDBG_REPORT_MODE -1
#define _CRTDBG_INVALID_HFILE ((_HFILE)(__int64)-1)
#define _CRTDBG_HFILE_ERROR ((_HFILE)(__int64)-2)
#define _CRTDBG_FILE_STDOUT ((_HFILE)(__int64)-4)
#define _CRTDBG_FILE_STDERR ((_HFILE)(__int64)-5)
#define _CRTDBG_REPORT_FILE ((_HFILE)(__int64)-6)
#define _CrtSetReportFile(t, f) ((_HFILE)0)
#endif
