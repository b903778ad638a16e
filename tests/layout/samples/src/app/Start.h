// Allowed: the application on the dialog and the window layer.
#pragma once
#include "dialog/Screen.h"
#include "window/Canvas.h"
