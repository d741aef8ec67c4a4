// The modification time of a file as local time, formatted with strftime,
// for comparing the date and time an extraction applied.
#pragma once

#include <sys/stat.h>
#include <time.h>

#include <string>

inline std::string LocalStamp(const std::string& path, const char* format = "%Y-%m-%d %H:%M:%S") {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) return "(no such file)";
    struct tm local;
    localtime_r(&info.st_mtime, &local);
    char text[64];
    strftime(text, sizeof text, format, &local);
    return text;
}
