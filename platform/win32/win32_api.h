// The one way this layer and the shell include the Win32 headers, so that
// every file sees the same wide-character settings.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif

#include <windows.h>
// windows.h first: these need its types.
#include <commctrl.h>
#include <shellapi.h>
