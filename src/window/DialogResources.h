// The dialog templates' texts the program carries, built in from res/ when the
// program is built (as a resource script is on Windows).
#pragma once

#include <string_view>

// The JSON text of template id; empty when the program has no such template.
std::string_view FindDialogTemplateText(int id);
