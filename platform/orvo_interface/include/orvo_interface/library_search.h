#pragma once
// Finding and loading a shared library by file name, for every loader of the
// framework (device libraries, control plug-ins, robot back ends). Set-up
// only; safe from any thread. Loaded libraries stay loaded for the life of
// the process.

#include <string>
#include <vector>

namespace Orvo {

// Allocates. The folders a library is searched in, in order: those of
// ORVO2_PLUGIN_PATH (colon separated, empty parts skipped), then the folder
// of the shared object that holds `anchor` (the build's library folder for a
// program run from the build tree, the prefix's once installed), when known.
std::vector<std::string> library_search_path(const void* anchor);

struct FoundLibrary {
  // The file loaded or found; empty when no folder has `file_name`.
  std::string path;
  // Null when the file was found but could not be loaded.
  void* handle = nullptr;
  // The dynamic loader's text when the file could not be loaded.
  std::string error;
};

// Allocates. Loads `file_name` from the first of `folders` that holds a
// readable file of that name; a file loaded before is not loaded again.
FoundLibrary load_library(const std::string& file_name, const std::vector<std::string>& folders);

}  // namespace Orvo
