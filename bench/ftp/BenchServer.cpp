// The FTP service alone, for the benchmark when the program's headless mode cannot be used:
//   ftp-bench-server HOME DATA_FOLDER LOGIN PASSWORD [MAX_CONNECTIONS]
// serves DATA_FOLDER on the port of HOME/system.ini, prints "ftp: listening on ADDRESS:PORT" per listener and
// runs until SIGINT or SIGTERM. MAX_CONNECTIONS replaces the product's connection limits (in all and per address).

#include "ftp/FtpService.h"
#include "settings/IniFile.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <pthread.h>

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        std::fprintf(stderr, "usage: ftp-bench-server HOME DATA_FOLDER LOGIN PASSWORD [MAX_CONNECTIONS]\n");
        return 2;
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    pt::FtpSettings settings;
    settings.root = argv[2];
    settings.login = argv[3];
    settings.password = argv[4];
    pt::ftp::ServerLimits limits;
    if (argc == 6) {
        limits.maxConnections = std::strtoul(argv[5], nullptr, 10);
        limits.maxConnectionsPerAddress = limits.maxConnections; // the load client holds them all from one address
    }
    pt::ftp::FtpService service(limits);
    try {
        settings.port = pt::IniFile(std::filesystem::path(argv[1]) / "system.ini").readInteger("ftp_server", "port", 0);
        service.start(settings);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ftp-bench-server: %s\n", e.what());
        return 1;
    }
    for (const auto& address : service.status().addresses) {
        std::printf("ftp: listening on %s\n", address.c_str());
    }
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stopSignals, &signal);
    service.stop();
    return 0;
}
