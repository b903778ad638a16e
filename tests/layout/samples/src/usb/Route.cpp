// A route that includes the toolkit.
#include <QString>
