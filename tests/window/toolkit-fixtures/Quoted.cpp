// A source that includes a private header of the Qt implementation.
#include "window/qt/QtTypes.h"
