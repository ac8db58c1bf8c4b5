#pragma once

/** True when this program is the Windows build running under wine, false on
    Windows itself and on every other system. Asked at run time, so one .exe
    serves both. Any thread may call it. */
bool runningUnderWine();
