/*
 * Makes robot back ends: it reads the 'framework' parameter, loads
 * "libRobotInterface<framework>.so" through the library search path, and resolves its
 * create_instance and destroy_instance entry points. The new object is owned through
 * destroy_instance and initialised. It is then kept in a process-wide registry keyed by
 * configuration path until clearRobotMap(). RobotInterface::init layers per-joint control modes
 * over the model that OrvoInterface::init builds.
 */
#include "orvo_interface/robot_interface.h"

#include <dlfcn.h>

#include <map>
#include <mutex>
#include <stdexcept>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "orvo_interface/config_options.h"
#include "orvo_interface/library_search.h"

namespace Orvo {
namespace {

using CreateFn = RobotInterface* (*)();
using DestroyFn = void (*)(RobotInterface*);

struct Registry {
  std::mutex lock;
  // Configuration path → every robot made from it.
  std::multimap<std::string, RobotInterface::Ptr> robots;
};

Registry& registry() {
  // Never deleted, so the registry outlives static destruction.
  static auto* instance = new Registry;
  return *instance;
}

// Loads `file_name` from the first folder of the search path that has it.
std::pair<void*, std::string> open_back_end(const std::string& file_name) {
  // The anchor is a function of this library, so its own folder is searched after
  // ORVO2_PLUGIN_PATH.
  const std::vector<std::string> folders =
      library_search_path(reinterpret_cast<const void*>(&open_back_end));
  const FoundLibrary found = load_library(file_name, folders);
  if (found.path.empty()) {
    throw std::runtime_error(fmt::format(
        "unable to find robot back end '{}' in [{}] (set ORVO2_PLUGIN_PATH)", file_name,
        fmt::join(folders, ", ")));
  }
  if (found.handle == nullptr) {
    throw std::runtime_error(
        fmt::format("unable to load robot back end '{}': {}", found.path, found.error));
  }
  return {found.handle, found.path};
}

void* entry_point(void* handle, const std::string& path, const char* name) {
  ::dlerror();
  void* address = ::dlsym(handle, name);
  if (address == nullptr) {
    throw std::runtime_error(fmt::format("robot back end '{}' has no entry point '{}'", path, name));
  }
  return address;
}

}  // namespace

RobotInterface::Ptr RobotInterface::MakeInstance(const ConfigOptions& options) {
  std::string framework;
  if (!options.get_parameter("framework", framework) || framework.empty()) {
    throw std::runtime_error(fmt::format(
        "configuration '{}' has no string parameter 'framework' naming the robot back end",
        options.get_path()));
  }
  // A framework "Sim" loads "libRobotInterfaceSim.so".
  const auto library = open_back_end("libRobotInterface" + framework + ".so");
  const auto create = reinterpret_cast<CreateFn>(entry_point(library.first, library.second, "create_instance"));
  const auto destroy =
      reinterpret_cast<DestroyFn>(entry_point(library.first, library.second, "destroy_instance"));

  RobotInterface* raw = create();
  if (raw == nullptr) {
    throw std::runtime_error(
        fmt::format("robot back end '{}': create_instance returned no object", library.second));
  }
  // The back end's destroy_instance frees the object, so it is freed by the code that made it. If
  // init fails below, the object is released through it as `robot` goes out of scope during the
  // throw.
  Ptr robot(raw, destroy);
  if (!robot->init(options)) {
    const std::vector<std::string>& faults = robot->init_faults();
    throw std::runtime_error(fmt::format(
        "robot back end '{}' failed to initialise from '{}': {}", library.second, options.get_path(),
        faults.empty() ? std::string("its own set-up failed") : fmt::format("{}", fmt::join(faults, "; "))));
  }
  Registry& reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  // A multimap, because several robots may come from the same configuration path.
  reg.robots.emplace(options.get_path(), robot);
  return robot;
}

void RobotInterface::clearRobotMap() {
  std::multimap<std::string, Ptr> dropped;
  {
    Registry& reg = registry();
    std::lock_guard<std::mutex> guard(reg.lock);
    // Swapping empties the registry under the lock. The robots are then released when `dropped`
    // goes out of scope, after the lock is freed.
    dropped.swap(reg.robots);
  }
  // The robots held only by the registry are destroyed here, outside the lock.
}

bool RobotInterface::init(const ConfigOptions& options) {
  if (!OrvoInterface::init(options)) {
    return false;
  }
  // One mode per model joint, indexed like getJointNames() and jointIndex(), all starting at Idle.
  // This must follow the model's init so the joint count is known.
  _modes.assign(getJointNames().size(), ControlMode::Idle());
  // init_robot runs only after the model is built.
  return init_robot(options);
}

bool RobotInterface::setControlMode(const ControlMode& mode) {
  // Sets every joint. It returns true even for a model with no joints.
  for (ControlMode& joint_mode : _modes) {
    joint_mode = mode;
  }
  return true;
}

bool RobotInterface::setControlMode(const std::string& joint_name, const ControlMode& mode) {
  const int index = jointIndex(joint_name);
  // An unknown joint name leaves every mode unchanged.
  if (index < 0) {
    return false;
  }
  _modes[index] = mode;
  return true;
}

bool RobotInterface::getControlMode(const std::string& joint_name, ControlMode& mode) const {
  const int index = jointIndex(joint_name);
  if (index < 0) {
    return false;
  }
  mode = _modes[index];
  return true;
}

}  // namespace Orvo
