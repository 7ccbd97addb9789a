#include "app/Commands.h"

// pagetally-serverd: the program without a window, for servers without a display stack.
int main(int argc, char** argv) {
    return pt::runDaemon(argc, argv);
}
