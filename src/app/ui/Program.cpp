#include "app/ui/Program.h"

#include "app/CommandLine.h"

#include <iostream>

namespace pt {

int runProgram(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    auto cl = CommandLine::parse(args);
    if (!cl.error.empty()) {
        std::cerr << "pagetally-server: " << cl.error << "\n" << CommandLine::usage();
        return 2;
    }
    std::cout << CommandLine::usage();
    return 0;
}

} // namespace pt
