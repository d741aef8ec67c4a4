// The packer's reading commands: -l lists, -t tests, -x extracts.
#pragma once

#include "packer/options.h"

// Each returns an exit status (exit_codes.h).
int ListArchive(const PackerOptions& options);
int TestArchive(const PackerOptions& options);
int ExtractArchive(const PackerOptions& options);
