/*
 * Hands the command line to runProgram and returns its exit code.
 */
#include "app/ui/Program.h"

int main(int argc, char** argv) {
    return pt::runProgram(argc, argv);
}
