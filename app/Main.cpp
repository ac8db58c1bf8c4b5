/*
 * Has JUCE create and run ZorvikApplication when the program starts.
 */
#include "app/ZorvikApplication.h"

START_JUCE_APPLICATION (ZorvikApplication)
