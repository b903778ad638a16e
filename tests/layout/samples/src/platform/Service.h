// A platform header that reaches up into a route.
#pragma once
#include "samba/SambaThing.h"
