#pragma once

#include "tk_log/LOG_Helper.h"

// Streams one record with the program's tag: APP_LOG(4) << "failed to veltrona_initDLL";
#define APP_LOG(level) LOG_Helper("app", (level), __FILE__, __LINE__).getSS()
