#include "firmware_run.h"
