// `quendarmeter-commands`, the whole tool: everything it does lives in the core's command runner.
// Users start it through the `quendarmeter` launcher beside it.

#include <string>
#include <vector>

#include "Command/QuendarCommand.h"

int main(int argc, char** argv) {
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    return quendar::core::QuendarCommand::runLive(arguments);
}
