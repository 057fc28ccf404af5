#include "config/parameter_record.h"
// Implementation follows.
