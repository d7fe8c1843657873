/*
 * Opens shared libraries from the search path anchored in this library and looks up their entry
 * points with dlsym. It also rejects a library whose reported interface major version differs from
 * abi_major. Every failure throws std::runtime_error naming the file, path or symbol.
 */
#include "orvo2/loading/library_loader.h"

#include <dlfcn.h>

#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvo_interface/library_search.h"

namespace Orvo {

std::vector<std::string> SharedLibrary::search_path() {
  // Anchored in liborvo2: an installed program never searches a build folder.
  return library_search_path(reinterpret_cast<const void*>(&SharedLibrary::search_path));
}

SharedLibrary::SharedLibrary(const std::string& file_name) {
  const std::vector<std::string> folders = search_path();
  const FoundLibrary found = load_library(file_name, folders);
  // An empty path means no folder of the search path held the file. A null handle with a path
  // means the file was found but failed to load, and found.error says why.
  if (found.path.empty()) {
    throw std::runtime_error(fmt::format("unable to find library '{}' in [{}] (set ORVO2_PLUGIN_PATH)",
                                         file_name, fmt::join(folders, ", ")));
  }
  if (found.handle == nullptr) {
    throw std::runtime_error(fmt::format("unable to load library '{}': {}", found.path, found.error));
  }
  _handle = found.handle;
  _path = found.path;
}

void* SharedLibrary::symbol(const std::string& name) const {
  ::dlerror();
  void* address = ::dlsym(_handle, name.c_str());
  // A symbol whose address is null is reported as missing, just like an absent one.
  if (address == nullptr) {
    throw std::runtime_error(
        fmt::format("library '{}' has no entry point '{}'", _path, name));
  }
  return address;
}

void check_abi_version(const SharedLibrary& library, const std::string& function, int major,
                       int minor, int patch) {
  // Only the major version must match; minor and patch appear only in the message.
  if (major != abi_major) {
    throw std::runtime_error(fmt::format(
        "library '{}' reports interface version {}.{}.{} through '{}', expected {}.x",
        library.path(), major, minor, patch, function, abi_major));
  }
}

}  // namespace Orvo
