// Binds the platform's message-box sink to the window system's real boxes, for
// the dialog program (AfxWinMain does it at the start).
#pragma once

void InstallGuiMessageBoxes();
