// The dialog reaching up into the application; and a header of the window
// layer named without its room.
#pragma once
#include "app/Start.h"
#include "Canvas.h"
