// The routes' names, in one place.
#include "Route.h"

const char* RouteName(Route route)
{
    // Any value other than Usb goes by "samba".
    return route == Route::Usb ? "usb" : "samba";
}

std::optional<Route> RouteNamed(const std::string& name)
{
    // Tries each route's name in turn; "auto" or an unknown name matches none.
    for (const Route route : {Route::Samba, Route::Usb})
        if (name == RouteName(route))
            return route;
    return std::nullopt;
}
