// A route header, above the platform.
#pragma once
