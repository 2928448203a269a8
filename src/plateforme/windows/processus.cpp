// Starting a program on Windows: CreateProcessW with the program named
// explicitly (no search), its arguments in the standard Windows quoting, a
// working folder, and the inherited environment with additions.
#include <windows.h>

#include <algorithm>
#include <cwctype>

#include "plateforme/plateforme.hpp"
#include "plateforme/processus_regles.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

// The quoting that CommandLineToArgvW and the C runtime undo: backslashes
// are literal unless they precede a quote.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  // An argument with no blanks or quotes is appended as is. An empty argument is always quoted, so
  // it arrives as "" instead of vanishing.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (auto it = argument.begin();; ++it) {
    std::size_t backslashes = 0;
    while (it != argument.end() && *it == L'\\') {
      ++it;
      ++backslashes;
    }
    if (it == argument.end()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    if (*it == L'"') {
      line.append(backslashes * 2 + 1, L'\\');
    } else {
      line.append(backslashes, L'\\');
    }
    line += *it;
  }
  line += L'"';
}

std::wstring upper(std::wstring_view text) {
  std::wstring out(text);
  // Uppercases one character at a time with towupper; used only to compare variable names without
  // case.
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

std::wstring_view variable_name(std::wstring_view entry) {
  // "=C:=C:\..." entries keep their leading '='.
  std::size_t equal = entry.find(L'=', 1);
  // The search starts at index 1: "=C:=C:\x" gives "=C:", "PATH=x" gives "PATH", and an entry with
  // no later '=' gives the whole entry.
  return entry.substr(0, equal);
}

// The inherited environment with the given variables set, as a sorted
// UTF-16 block (names compare without case on Windows).
std::expected<std::wstring, std::string> environment_block(
    const std::vector<std::pair<std::string, std::string>>& extra) {
  std::vector<std::pair<std::wstring, std::wstring>> added;
  for (const auto& [key, value] : extra) {
    auto wide_key = win::widen(key);
    auto wide_value = win::widen(value);
    if (!wide_key || !wide_value) return std::unexpected(std::string("variable d'environnement invalide"));
    added.emplace_back(*wide_key, *wide_value);
  }
  std::vector<std::wstring> entries;
  if (wchar_t* strings = ::GetEnvironmentStringsW()) {
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      std::wstring_view text(entry);
      std::wstring name = upper(variable_name(text));
      // An inherited variable is dropped when any added name matches it without case, so adding
      // "Path" replaces an inherited "PATH".
      bool replaced = std::any_of(added.begin(), added.end(), [&](const auto& a) { return upper(a.first) == name; });
      if (!replaced) entries.emplace_back(text);
    }
    ::FreeEnvironmentStringsW(strings);
  }
  for (const auto& [key, value] : added) entries.push_back(key + L"=" + value);
  // The sort compares uppercased names. Being stable, it keeps entries with equal names in their
  // earlier order.
  std::stable_sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(variable_name(a)) < upper(variable_name(b));
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block += L'\0';
  }
  // Each entry ends in a NUL, and a second NUL ends the block.
  block += L'\0';
  return block;
}

}  // namespace

std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder,
                                               const std::vector<std::pair<std::string, std::string>>& extra_environment) {
  if (auto checked = check_process_inputs(arguments, extra_environment); !checked) return checked;
  std::wstring command_line;
  append_quoted(command_line, program.wstring());
  for (const auto& argument : arguments) {
    auto wide = win::widen(argument);
    if (!wide) return std::unexpected(std::string("argument invalide (UTF-8)"));
    command_line += L' ';
    append_quoted(command_line, *wide);
  }
  // The limit is 32767 characters including the terminating NUL, hence >=.
  if (command_line.size() >= 32767) return std::unexpected(std::string("ligne de commande trop longue"));

  std::wstring environment;
  // With no additions the environment stays empty, so null is passed and the child inherits this
  // process's environment unchanged.
  if (!extra_environment.empty()) {
    auto block = environment_block(extra_environment);
    if (!block) return std::unexpected(block.error());
    environment = std::move(*block);
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const std::wstring folder = working_folder.wstring();
  // The program path is passed explicitly, so no search happens. The command line buffer is passed
  // as writable, as CreateProcessW requires. No handles are inherited, and an empty folder passes
  // null, so the child starts in this process's current folder.
  if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                        environment.empty() ? nullptr : environment.data(), folder.empty() ? nullptr : folder.c_str(),
                        &startup, &process)) {
    return std::unexpected(win::last_error_text());
  }
  // Nobody waits for the program.
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

std::expected<void, std::string> start_process(const fs::path& program, const std::vector<std::string>& arguments,
                                               const fs::path& working_folder) {
  // Starts the program with the inherited environment and nothing added.
  return start_process(program, arguments, working_folder, {});
}

}  // namespace plateforme
