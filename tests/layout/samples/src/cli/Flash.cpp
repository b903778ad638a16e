// Shared code reaching into a system folder.
#include "cli/posix/Console.h"
