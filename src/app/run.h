#pragma once

#include <filesystem>

namespace corvix::shell {
class App;
}

namespace corvix::app {

/// The process entry: hands over to `run`.
int exe_main(int argc, char** argv);

/// Builds the application and runs its event loop; ends the process when the loop ends.
/// Every start-up failure writes its message to stderr and ends the process with code 101.
[[noreturn]] void run(int argc, char** argv);

/// The setup step, on the main thread once the window exists: opens the workspace database in
/// the application-data folder and registers its pool as managed state.
void setup_app(shell::App& app);

}  // namespace corvix::app
