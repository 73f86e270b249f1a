#pragma once
// The application's name and version, shown in the title and the log banner.
#include <string>

extern const std::string g_strAppName;
extern const std::string g_strAppVersion;
