// The window layer reaching up into the dialog; a toolkit header in a qt
// folder is allowed.
#include "dialog/Screen.h"
