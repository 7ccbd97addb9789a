// Times one poll of every address of a /24 on loopback, where each address is a simulated printer (snmpsimd, started
// by bench/snmp/run), against the time one printer that never answers keeps a poll waiting.
//   bench_snmp NETWORK PORT WALK_PORT_SILENT
// NETWORK is "127.0.1.0/24"; PORT the simulator's port on every address; SILENT_PORT a port nobody answers on.

#include "snmp/PollTarget.h"
#include "snmp/PrinterPoll.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace pt::snmp;
using Clock = std::chrono::steady_clock;

namespace {

std::vector<PollTarget> onPort(std::vector<PollTarget> targets, int port) {
    for (PollTarget& t : targets)
        t.port = static_cast<std::uint16_t>(port);
    return targets;
}

double seconds(Clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: bench_snmp NETWORK PORT SILENT_PORT\n");
        return 2;
    }
    const std::vector<PollTarget> network = expandEntry(argv[1]);
    const int port = std::atoi(argv[2]), silentPort = std::atoi(argv[3]);
    SnmpSettings settings; // the defaults: 1500 ms, one retry
    const double timeout = settings.silenceMs() / 1000.0;

    // The simulators are ready when every address has answered once (each try waits at most 2 s; 60 tries).
    SnmpSettings probe = settings;
    probe.timeoutMs = 2000;
    probe.retries = 0;
    std::vector<PollTarget> waiting = onPort(network, port);
    for (int i = 0; i < 60 && !waiting.empty(); ++i) {
        std::vector<PollTarget> still;
        for (const auto& r : pollPrinters(waiting, probe, 0))
            if (!r.answered)
                still.push_back(r.target);
        waiting = std::move(still);
    }
    if (!waiting.empty()) {
        std::fprintf(stderr, "snmp bench: %zu simulated printers do not answer (first %s)\n", waiting.size(),
                     waiting.front().text().c_str());
        return 1;
    }

    // Every address silent: the poll lasts one printer's timeout, not 254 of them.
    auto began = Clock::now();
    const auto silent = pollPrinters(onPort(network, silentPort), settings, 0);
    const double silentSeconds = seconds(Clock::now() - began);
    std::size_t answeredSilent = 0;
    for (const auto& r : silent)
        answeredSilent += r.answered;
    std::printf("silent /24: %zu addresses, %zu answered, %.3f s\n", silent.size(), answeredSilent, silentSeconds);

    // Every address a printer: one pass reads them all.
    began = Clock::now();
    const auto readings = pollPrinters(onPort(network, port), settings, 0);
    const double pass = seconds(Clock::now() - began);
    std::size_t answered = 0, supplies = 0;
    for (const auto& r : readings) {
        answered += r.answered && r.pages;
        supplies += r.supplies.size();
    }
    std::printf("printers: %zu polled, %zu answered with a page count, %zu supplies read\n", readings.size(), answered,
                supplies);
    if (answered != readings.size()) {
        std::fprintf(stderr, "snmp bench: %zu printers did not answer in full\n", readings.size() - answered);
        return 1;
    }
    std::printf("snmp poll ratio %.2f (%zu printers %.3f s, one printer's timeout %.1f s)\n", pass / timeout,
                readings.size(), pass, timeout);
    return 0;
}
