// A route that includes the toolkit: the check must refuse it.
#include <QString>
