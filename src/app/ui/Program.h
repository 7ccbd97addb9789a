#pragma once

namespace pt {
/// The program: parses the command line and runs the window, the headless server or one load.
int runProgram(int argc, char** argv);
} // namespace pt
