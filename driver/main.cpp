// The self-extractor's process: the console first, the run, its status.
#include "console/platform.h"
#include "driver/driver.h"
#include "host/host.h"

int main(int argc, char** argv) {
    // Only argv[0] counts; every other argument is ignored.
    const char* argv0 = argc > 0 && argv[0] != nullptr ? argv[0] : "";
    ConsolePlatformOpen();
    int status = SelfExtractorRun(argv0, HostOwnPath(argv0));
    ConsolePlatformClose();
    HostExit(status);
}
