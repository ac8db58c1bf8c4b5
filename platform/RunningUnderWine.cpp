#include "platform/RunningUnderWine.h"

#if defined (_WIN32)
 #define WIN32_LEAN_AND_MEAN
 #define NOMINMAX
 #include <windows.h>
#endif

bool runningUnderWine()
{
#if defined (_WIN32)
    // wine's ntdll.dll exports wine_get_version; Windows' own does not.
    const auto ntdll = GetModuleHandleW (L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress (ntdll, "wine_get_version") != nullptr;
#else
    return false;
#endif
}
