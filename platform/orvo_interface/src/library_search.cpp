/*
 * Builds the folder list for library search and loads a library from the first folder that holds
 * it. One process-wide table, guarded by a mutex, maps each loaded path to its dlopen handle, so a
 * second load of the same path returns the stored handle. Handles are never closed.
 */
#include "orvo_interface/library_search.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <map>
#include <mutex>

namespace Orvo {
namespace {

struct Loaded {
  std::mutex lock;
  // Path → handle of every library loaded by name; never closed, since what
  // it made may outlive every reference to it.
  std::map<std::string, void*> handles;
};

Loaded& loaded() {
  // Allocated once and never deleted, so the table is never destroyed, even while static
  // destructors run at exit.
  static auto* instance = new Loaded;
  return *instance;
}

// Splits a colon-separated list and drops empty parts: "a::b:" gives {"a", "b"}. A null text gives
// an empty list.
std::vector<std::string> split_path(const char* text) {
  std::vector<std::string> parts;
  if (text == nullptr) {
    return parts;
  }
  std::string current;
  for (const char* p = text;; ++p) {
    if (*p == ':' || *p == '\0') {
      if (!current.empty()) {
        parts.push_back(current);
      }
      current.clear();
      if (*p == '\0') {
        break;
      }
    } else {
      current += *p;
    }
  }
  return parts;
}

std::string folder_of(const void* anchor) {
  Dl_info info{};
  // dladdr names the shared object whose mapping contains `anchor`. Without a result the folder is
  // left out of the search path.
  if (::dladdr(anchor, &info) == 0 || info.dli_fname == nullptr) {
    return std::string();
  }
  const std::string path = info.dli_fname;
  const std::string::size_type slash = path.rfind('/');
  // "/opt/x/lib/libfoo.so" gives "/opt/x/lib". A bare file name has no folder and gives an empty
  // text.
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

}  // namespace

std::vector<std::string> library_search_path(const void* anchor) {
  std::vector<std::string> folders = split_path(std::getenv("ORVO2_PLUGIN_PATH"));
  const std::string folder = folder_of(anchor);
  if (!folder.empty()) {
    folders.push_back(folder);
  }
  return folders;
}

FoundLibrary load_library(const std::string& file_name, const std::vector<std::string>& folders) {
  FoundLibrary found;
  for (const std::string& folder : folders) {
    const std::string candidate = folder + "/" + file_name;
    // An unreadable or missing file moves on to the next folder. Only a readable one stops the
    // search.
    if (::access(candidate.c_str(), R_OK) != 0) {
      continue;
    }
    found.path = candidate;
    Loaded& libraries = loaded();
    // The lock is held across dlopen, so two threads loading the same path store a single handle.
    std::lock_guard<std::mutex> guard(libraries.lock);
    auto it = libraries.handles.find(candidate);
    if (it == libraries.handles.end()) {
      // RTLD_NOW resolves every symbol at load, so a missing symbol fails here rather than at
      // first call. RTLD_LOCAL keeps the library's symbols out of the global namespace.
      void* handle = ::dlopen(candidate.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (handle == nullptr) {
        const char* error = ::dlerror();
        found.error = error ? error : "unknown error";
        // A failed load returns at once with the path and the loader's text. Later folders are not
        // tried.
        return found;
      }
      it = libraries.handles.emplace(candidate, handle).first;
    }
    found.handle = it->second;
    return found;
  }
  return found;
}

}  // namespace Orvo
