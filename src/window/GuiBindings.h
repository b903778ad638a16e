// Binds the platform's replaceable sinks (message boxes, open-file dialog) to
// real Qt windows, for the dialog program.
#pragma once

void InstallGuiMessageBoxes();
