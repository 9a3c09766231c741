#ifndef NOMINMAX
#define NOMINMAX
#endif
// windows.h first: the other headers build on its types.
#include <windows.h>

#include <commdlg.h>
#include <objbase.h>

#include <filesystem>
#include <iterator>
#include <string>

#include "platform/file_dialog.hpp"
#include "platform/utf8_path.hpp"

namespace veltrana::platform {

std::optional<std::string> open_file_dialog(const FileFilter& filter, std::string_view title) {
    // The dialog runs on a thread of its own (the frames go on): its shell views want COM there.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    struct ComScope {
        bool owned;
        ~ComScope() {
            if (owned) CoUninitialize();
        }
    } com_scope{SUCCEEDED(com)};
    // "name\0*.ext\0\0", in UTF-16.
    std::wstring filters = utf8_path(filter.name).wstring();
    filters.push_back(L'\0');
    filters += L"*." + utf8_path(filter.extension).wstring();
    filters.push_back(L'\0');
    filters.push_back(L'\0');
    wchar_t file[32768] = L"";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.hwndOwner = nullptr;  // the program's windows stay usable while it is open
    ofn.lpstrFilter = filters.c_str();
    ofn.nFilterIndex = 1;
    const std::wstring title_text = utf8_path(std::string(title)).wstring();
    ofn.lpstrTitle = title_text.c_str();
    ofn.lpstrFile = file;
    ofn.nMaxFile = static_cast<DWORD>(std::size(file));
    // The working folder holds the program's data and relative paths: the dialog must not move it.
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
    if (!GetOpenFileNameW(&ofn)) return std::nullopt;
    return utf8_text(std::filesystem::path(std::wstring(file)));
}

}  // namespace veltrana::platform
