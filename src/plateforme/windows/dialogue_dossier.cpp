// Folder picker on Windows: the shell's file-open dialog in folder mode,
// modal, on the calling thread. Every failure looks like a cancellation.
#include <windows.h>
#include <objbase.h>
#include <shobjidl.h>

#include <string>

#include "plateforme/plateforme.hpp"
#include "plateforme/windows/texte_windows.hpp"

namespace plateforme {

namespace {

// Walks from start up through its parents and returns the first directory. An error from
// is_directory counts as not a directory. With only "D:\a" existing, "D:\a\b\x.txt" yields "D:\a".
// Empty text or an embedded NUL gives nullopt.
std::optional<fs::path> nearest_existing_folder(const fs::path& start) {
  const std::wstring text = start.wstring();
  if (text.empty() || text.find(L'\0') != std::wstring::npos) return std::nullopt;
  std::error_code error;
  for (fs::path p = start; !p.empty(); p = p.parent_path()) {
    if (fs::is_directory(p, error)) return p;
    // A root is its own parent, so this stops the walk there.
    if (p == p.parent_path()) break;
  }
  return std::nullopt;
}

// Sets up and shows the dialog. Any failing COM call returns nullopt, exactly as a cancellation
// does.
std::optional<fs::path> show_dialog(IFileOpenDialog* dialog, const std::optional<fs::path>& start,
                                    const std::wstring& title) {
  if (start) {
    std::wstring folder = start->wstring();
    // The "\\?\" prefix is removed before parsing, as it is from the chosen path below.
    if (folder.starts_with(L"\\\\?\\")) folder.erase(0, 4);
    IShellItem* item = nullptr;
    // A start folder that yields no shell item leaves the dialog at its default folder.
    if (SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_IShellItem,
                                                reinterpret_cast<void**>(&item)))) {
      HRESULT set = dialog->SetFolder(item);
      item->Release();
      if (FAILED(set)) return std::nullopt;
    }
  }
  if (FAILED(dialog->SetTitle(title.c_str())) || FAILED(dialog->SetOptions(FOS_PICKFOLDERS))) return std::nullopt;
  if (FAILED(dialog->Show(nullptr))) return std::nullopt;  // a cancellation included
  IShellItem* result = nullptr;
  if (FAILED(dialog->GetResult(&result)) || result == nullptr) return std::nullopt;
  wchar_t* name = nullptr;
  std::optional<fs::path> chosen;
  // SIGDN_FILESYSPATH fails for an item with no file-system path, which then yields nullopt.
  if (SUCCEEDED(result->GetDisplayName(SIGDN_FILESYSPATH, &name)) && name != nullptr) {
    std::wstring_view text(name);
    if (text.starts_with(L"\\\\?\\")) text.remove_prefix(4);
    // A name that is not valid UTF-16 is taken as a cancellation.
    if (win::narrow(text)) chosen = fs::path(std::wstring(text));
    ::CoTaskMemFree(name);
  }
  result->Release();
  return chosen;
}

}  // namespace

// The start folder and the title are prepared before COM starts. A title that does not widen
// becomes empty.
std::optional<fs::path> pick_folder(const fs::path& start, const std::string& title) {
  const std::optional<fs::path> start_folder = nearest_existing_folder(start);
  const std::wstring wide_title = win::widen(title).value_or(std::wstring());
  // COM is initialised as a single-threaded apartment for this call only. A success, including one
  // on a thread already in that apartment, is matched by the CoUninitialize below. A thread in a
  // multithreaded apartment fails here and gets nullopt.
  if (FAILED(::CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return std::nullopt;
  std::optional<fs::path> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(::CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                   reinterpret_cast<void**>(&dialog)))) {
    chosen = show_dialog(dialog, start_folder, wide_title);
    dialog->Release();
  }
  ::CoUninitialize();
  return chosen;
}

}  // namespace plateforme
