// Whole files in and out, as bytes.
#pragma once

#include <stdint.h>

#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// Empty when the file cannot be read.
Bytes ReadWholeFile(const std::string& path);
// Creates or truncates the file with the mode given; false on failure.
bool WriteWholeFile(const std::string& path, const Bytes& bytes, unsigned mode = 0644);
bool WriteWholeFile(const std::string& path, const std::string& bytes, unsigned mode = 0644);
