#pragma once

#include <filesystem>

namespace corvix::app {

/// The process entry: hands over to `run`.
int exe_main(int argc, char** argv);

/// Builds the application and runs its event loop; ends the process when the loop ends.
/// Every start-up failure writes its message to stderr and ends the process with code 101; one of
/// the workspace (data folder, database) is also shown in the window, and the process ends once
/// the user has closed it. A start on a workspace that a running copy holds hands over to that
/// copy's window and ends with code 0.
[[noreturn]] void run(int argc, char** argv);

}  // namespace corvix::app
