// Calls on the layer's windows and its message loop, made from outside any one
// control: bringing a window forward, the alert sound, pumping messages.
#pragma once

#include "WindowTypes.h"

// Restores window if it is minimised, raises and activates it, and puts a box
// it has open on top of it. Nothing for a null window.
void BringWindowForward(HWND window);

// The system's short alert sound, for an action that is refused.
void AfxMessageBeep();

// Handles the window messages that are waiting, for at most maxMs milliseconds.
void PumpWaitingMessages(int maxMs);
