#pragma once
// An FTP switch for tests: records every call and the settings of the last start, and a start can be made to fail as a
// port in use does.

#include "common/Error.h"
#include "settings/FtpSwitch.h"

#include <optional>
#include <string>
#include <vector>

namespace pt::test {

class RecordingFtpSwitch : public FtpSwitch {
public:
    void start(const FtpSettings& saved) override {
        calls.push_back("start");
        settings = saved;
        if (startError)
            throw Error(*startError);
        running = true;
    }
    void stop() override {
        calls.push_back("stop");
        running = false;
    }
    bool isRunning() const override { return running; }

    std::vector<std::string> calls;
    FtpSettings settings; ///< what the last start was given
    std::optional<std::string> startError;
    bool running = false;
};

} // namespace pt::test
