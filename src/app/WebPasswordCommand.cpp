// --web-password: the web view's password from standard input, stored in system.ini as its salted hash only.

#include "app/CommandModes.h"
#include "app/Commands.h"
#include "web/WebSettings.h"

#include <iostream>

namespace pt {

int runWebPassword(CommandContext& c) {
    try {
        web::storePassword(c.home, web::passwordFromInput(std::cin));
        return 0;
    } catch (const std::exception& e) {
        c.io.err << kCommandPrefix << e.what() << std::endl;
        return 1;
    }
}

} // namespace pt
