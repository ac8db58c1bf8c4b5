/*
 * Has JUCE create and run DemoApplication when the program starts.
 */
#include "app/DemoApplication.h"

START_JUCE_APPLICATION (DemoApplication)
