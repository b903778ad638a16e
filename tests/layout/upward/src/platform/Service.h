// A platform header that reaches up into a route: the check must refuse it.
#pragma once
#include "SambaThing.h"
