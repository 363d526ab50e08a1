// Windows has no fork(): there is nothing for the model to watch.
#include "sim/model.h"

void qvsim::WatchForks() {}
