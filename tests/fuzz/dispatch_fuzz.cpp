// Feeds arbitrary command names and arguments to the dispatcher and checks that every call it
// handles is answered exactly once, and that the others are left unanswered.
//
// Input: the command name up to the first line break, then the arguments as JSON text; arguments
// that are not valid JSON are passed as a raw byte payload.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "../commands/support.h"
#include "commands/dispatcher.h"
#include "engine/llama_server.h"
#include "engine/server_program.h"
#include "store/database.h"

namespace {

using corvix::commands::Invocation;
using corvix::commands::testing::RecordingResponder;
using corvix::commands::testing::WorkspaceShell;

struct Shell : WorkspaceShell {
  bool server_reachable = false;
};

Shell* shell = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "dispatch_fuzz: %s\n", what);
  std::abort();
}

void set_up() {
  shell = new Shell;
  auto opened = shell->open();
  if (!opened) fail(opened.error().c_str());

  // start_llama_server must never run a program. The harness folders are empty, but a developer
  // may keep a real server in the source tree's bin folder: then that command is left out.
  if (corvix::engine::locate_sidecar(shell->context.app).ok()) {
    shell->server_reachable = true;
    std::fprintf(stderr,
                 "dispatch_fuzz: a llama-server program is reachable; start_llama_server is not "
                 "fuzzed\n");
  }
}

/// Keeps arbitrary folder paths inside the empty folders of the harness, so that a scan never
/// walks the real file system.
void confine_paths(Invocation& invocation) {
  if (invocation.name != "scan_gguf_models" || !invocation.args || !invocation.args->is_object()) {
    return;
  }
  auto it = invocation.args->find("folderPath");
  if (it == invocation.args->end() || !it->is_string()) return;
  const bool exists = it->get_ref<const std::string&>().size() % 2 == 0;
  *it = (exists ? shell->resources.path() : shell->resources.path() / "missing").string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  set_up();
  std::atexit([] { delete shell; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const std::size_t line_end = input.find('\n');
  std::string name(input.substr(0, line_end));
  const std::string_view body =
      line_end == std::string_view::npos ? std::string_view() : input.substr(line_end + 1);

  auto responder = std::make_shared<RecordingResponder>();
  Invocation invocation{std::move(name), std::nullopt, responder};
  nlohmann::json args = nlohmann::json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (!args.is_discarded()) invocation.args = std::move(args);
  confine_paths(invocation);
  if (shell->server_reachable && invocation.name == "start_llama_server") return 0;

  const bool handled = corvix::commands::dispatch_command(shell->context, invocation);
  shell->run_runtime();
  const std::size_t answers = responder->answers().size();
  if (handled && answers != 1) fail("a handled call was not answered exactly once");
  if (!handled && answers != 0) fail("an unhandled call was answered");
  return 0;
}
