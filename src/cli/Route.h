// The two ways to a printer, and the one name each goes by in --route, list
// and the update log.
#pragma once

#include <optional>
#include <string>

enum class Route { Samba, Usb };

// "samba" or "usb".
const char* RouteName(Route route);
// The route --route names; none for "auto" or a name that is no route.
std::optional<Route> RouteNamed(const std::string& name);
