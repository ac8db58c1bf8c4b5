#pragma once

#include <functional>

/** The device link's clock. The product runs on the defaults; tests may pass shorter periods. */
struct LinkTiming
{
    int probePeriodMs = 1000;      // searching for the module
    int transferPeriodMs = 500;    // erasing and writing
    int readPeriodMs = 80;         // reading back
    int constructionPauseMs = 500; // pause after the link has been built
    int waitAllowanceMs = 120000;  // silence allowed after the module asked us to wait (a long erase)
    int waitTotalMs = 300000;      // the longest one request may be kept waiting, however often the module says "wait"
};
