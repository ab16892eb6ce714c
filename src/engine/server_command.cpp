/*
 * Builds the command that starts the inference server. server_command fills the fixed flags from
 * StartArgs and runs prepare_sidecar_env, which sets the working folder to the program's folder
 * and makes sure that folder is on PATH. Only after that succeeds is the key added to the
 * environment. PATH goes through split_path_list, same_path and join_path_list, all using ':' as
 * the separator. When the program path has no parent folder, the working folder and PATH are left
 * unset.
 */
#include "engine/server_command.h"

#include <algorithm>
#include <cstdlib>

namespace corvix::engine {

namespace fs = std::filesystem;

namespace {

/// The parent folder as path operations give it: nothing for an empty path or a bare root.
std::optional<fs::path> parent_folder(fs::path path) {
  while (!path.has_filename() && path.has_relative_path()) path = path.parent_path();
  // A bare root such as "/" has no relative part and so no parent. A trailing separator is
  // stripped first, so "a/b/" gives "a" rather than "a/b".
  if (!path.has_relative_path()) return std::nullopt;
  return path.parent_path();
}

}  // namespace

Result<ProcessCommand> server_command(const fs::path& program, const StartArgs& args,
                                      std::uint16_t port, const std::string& key) {
  ProcessCommand command;
  command.program = program;
  command.args = {"-m",     args.model_path,
                  "--port", std::to_string(port),
                  "-c",     std::to_string(args.ctx_size),
                  "-ngl",   std::to_string(args.n_gpu_layers),
                  "-t",     std::to_string(args.threads)};
  if (args.mmproj_path) {
    command.args.push_back("--mmproj");
    command.args.push_back(*args.mmproj_path);
  }
  // Environment setup comes before the key, so a failed PATH build returns without the key ever
  // being placed in the command.
  if (auto error = prepare_sidecar_env(command, program)) {
    return Failure{"No se pudo preparar el entorno de llama-server: " + *error};
  }
  command.set_env(kApiKeyVariable, key);
  return command;
}

std::vector<std::string> split_path_list(const std::string& value) {
  std::vector<std::string> entries;
  std::size_t begin = 0;
  for (;;) {
    // A trailing ':' yields a final empty entry: "a:" gives "a" and "", and "" gives one empty
    // entry.
    const std::size_t end = value.find(':', begin);
    if (end == std::string::npos) {
      entries.push_back(value.substr(begin));
      return entries;
    }
    entries.push_back(value.substr(begin, end - begin));
    begin = end + 1;
  }
}

Result<std::string> join_path_list(const std::vector<std::string>& entries) {
  std::string joined;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Refuses instead of joining, since a ':' inside an entry would read back as two entries.
    if (entries[i].find(':') != std::string::npos) {
      return Failure{"path segment contains separator `:`"};
    }
    if (i > 0) joined += ':';
    joined += entries[i];
  }
  return joined;
}

bool same_path(const fs::path& a, const fs::path& b) {
  auto elements = [](const fs::path& path) {
    std::vector<std::string> out;
    for (const auto& element : path) {
      std::string text = element.string();
      // Empty elements come from trailing separators. "." is dropped except as the first element,
      // so "a/./b/" and "a/b" compare equal, while "." and "" do not.
      if (text.empty() || (text == "." && !out.empty())) continue;
      out.push_back(std::move(text));
    }
    return out;
  };
  return elements(a) == elements(b);
}

std::optional<std::string> prepare_sidecar_env(ProcessCommand& command, const fs::path& program,
                                               const char* current_path) {
  const auto folder = parent_folder(program);
  if (!folder) return std::nullopt;
  command.working_dir = *folder;

  // A null current_path is split as "", so the folder is joined in front of one empty entry,
  // giving "folder:".
  std::vector<std::string> entries = split_path_list(current_path ? current_path : "");
  // The check is element by element, so an entry written as "dir/" or "dir/./" counts as already
  // present and the folder is not added twice.
  const bool present = std::any_of(entries.begin(), entries.end(), [&](const std::string& entry) {
    return same_path(fs::path(entry), *folder);
  });
  // Inserted first, so the program's folder is searched before any other PATH entry.
  if (!present) entries.insert(entries.begin(), folder->string());
  auto joined = join_path_list(entries);
  if (!joined) return joined.error();
  command.set_env("PATH", joined.value());
  return std::nullopt;
}

std::optional<std::string> prepare_sidecar_env(ProcessCommand& command, const fs::path& program) {
  // std::getenv gives null when PATH is unset, which the three-argument form treats as an empty
  // PATH.
  return prepare_sidecar_env(command, program, std::getenv("PATH"));
}

}  // namespace corvix::engine
