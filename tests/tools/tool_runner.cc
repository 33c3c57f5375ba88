#include "tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace tools_test {

std::string ToolPath() {
  const char* dir = std::getenv("WORDPOST_BIN_DIR");
  return std::string(dir ? dir : ".") + "/msgarea";
}

TempDir::TempDir() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "msgarea-tool-XXXXXX").string();
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string ReadFile(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::filesystem::path& p, const std::string& bytes) {
  std::ofstream(p, std::ios::binary) << bytes;
}

RunResult RunTool(const std::vector<std::string>& args, const std::string& input,
                  const std::vector<std::pair<std::string, std::string>>& env) {
  TempDir io;
  const std::string in = (io.path() / "in").string(), out = (io.path() / "out").string(),
                    err = (io.path() / "err").string();
  WriteFile(in, input);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);

  std::vector<std::string> argStore{ToolPath()};
  argStore.insert(argStore.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);

  std::vector<std::string> envStore;
  for (char** e = environ; *e; ++e) envStore.emplace_back(*e);
  for (const auto& [k, v] : env) envStore.push_back(k + "=" + v);
  std::vector<char*> envp;
  for (auto& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  RunResult r;
  pid_t pid = 0;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    r.err = "cannot start " + argStore[0];
    return r;
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
  r.out = ReadFile(out);
  r.err = ReadFile(err);
  return r;
}

std::string MessageFile(const std::string& from, const std::string& to, const std::string& subject,
                        const std::string& dateField, unsigned attr, const std::string& text) {
  std::string m(190, '\0');
  m.replace(0, std::min<std::size_t>(from.size(), 35), from.substr(0, 35));
  m.replace(36, std::min<std::size_t>(to.size(), 35), to.substr(0, 35));
  m.replace(72, std::min<std::size_t>(subject.size(), 71), subject.substr(0, 71));
  m.replace(144, std::min<std::size_t>(dateField.size(), 19), dateField.substr(0, 19));
  m[186] = static_cast<char>(attr & 0xFF);
  m[187] = static_cast<char>(attr >> 8);
  return m + text + std::string(1, '\0');
}

}  // namespace tools_test
