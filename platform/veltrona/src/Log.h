#pragma once
// One log record of this library: VLOG(4) << "text"; (tag "veltrona").

#include "tk_log/LOG_Helper.h"

#define VLOG(level) LOG_Helper("veltrona", (level), __FILE__, __LINE__).getSS()
