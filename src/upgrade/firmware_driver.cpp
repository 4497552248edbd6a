#include "firmware_driver.h"
