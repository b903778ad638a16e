// The toolkit in its own folder, and a header beside it: both allowed.
#include "Surface.h"
#include <QWidget>
