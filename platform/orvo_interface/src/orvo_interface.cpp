/*
 * Builds the robot model from parsed options. It parses the URDF while ParserErrors captures the
 * parser's error messages. Then it checks every configured joint device against the parsed model.
 * It walks the URDF's joint elements in file order to fill `_joints`, `_names` and `_index` at
 * matching positions. All faults are gathered before fail() logs them and empties the model, so
 * one failed init reports every problem at once.
 */
#include "orvo_interface/orvo_interface.h"

#include <stdexcept>

#include <console_bridge/console.h>
#include <tinyxml.h>
#include <urdf_parser/urdf_parser.h>

#include "orvo_interface/config_options.h"
#include "orvo_interface/joint_device_type.h"
#include "orvo_interface/logger.h"

namespace Orvo {
namespace {

// Names of the <joint> elements directly under <robot>, in file order
// (the parsed model keeps its joints sorted by name).
std::vector<std::string> joint_names_in_file_order(const std::string& urdf) {
  // TinyXML is used only for ordering; a text that does not parse has no <robot> element and gives
  // no names.
  std::vector<std::string> names;
  TiXmlDocument document;
  document.Parse(urdf.c_str());
  const TiXmlElement* robot = document.FirstChildElement("robot");
  if (robot == nullptr) {
    return names;
  }
  for (const TiXmlElement* joint = robot->FirstChildElement("joint"); joint != nullptr;
       joint = joint->NextSiblingElement("joint")) {
    // A <joint> element without a name attribute is skipped.
    if (const char* name = joint->Attribute("name")) {
      names.emplace_back(name);
    }
  }
  return names;
}

// While it exists, collects the errors the URDF parser reports instead of
// printing them: a URDF that does not parse is refused with the parser's
// reasons, which name the joint or link at fault. Set-up only, one at a time.
class ParserErrors : public console_bridge::OutputHandler {
public:
  // The handler in place before is kept so that lower-level messages still reach it.
  ParserErrors() : _previous(console_bridge::getOutputHandler()) {
    console_bridge::useOutputHandler(this);
  }
  // Restores the earlier handler when init() returns, on every path out of it.
  ~ParserErrors() override { console_bridge::restorePreviousOutputHandler(); }
  ParserErrors(const ParserErrors&) = delete;
  ParserErrors& operator=(const ParserErrors&) = delete;

  void log(const std::string& text, console_bridge::LogLevel level, const char* filename,
           int line) override {
    // Error-level and higher messages are joined with "; ". For example, two errors A and B give
    // "A; B". Anything lower is passed on unchanged.
    if (level >= console_bridge::CONSOLE_BRIDGE_LOG_ERROR) {
      _text += (_text.empty() ? "" : "; ") + text;
    } else if (_previous != nullptr) {
      _previous->log(text, level, filename, line);
    }
  }
  const std::string& text() const { return _text; }

private:
  console_bridge::OutputHandler* _previous;
  std::string _text;
};

// Continuous joints keep the default position bounds of JointLimits and take only velocity and
// effort. A joint with no <limit> keeps every default.
JointLimits limits_of(const urdf::Joint& joint) {
  JointLimits limits;
  if (!joint.limits) {
    return limits;
  }
  if (joint.type == urdf::Joint::REVOLUTE || joint.type == urdf::Joint::PRISMATIC) {
    limits.lower = joint.limits->lower;
    limits.upper = joint.limits->upper;
  }
  limits.velocity = joint.limits->velocity;
  limits.effort = joint.limits->effort;
  return limits;
}

}  // namespace

// The texts and config path are kept, so the getters still work after a failure.
bool OrvoInterface::fail() {
  _joints.clear();
  _names.clear();
  _index.clear();
  for (const std::string& fault : _faults) {
    Logger::warning(Logger::High) << "robot model of '" << _config_path << "': " << fault << Logger::endl;
  }
  return false;
}

bool OrvoInterface::init(const ConfigOptions& options) {
  // The texts are copied before parsing, so they are kept even when init fails.
  _config_path = options.get_path();
  _urdf = options.get_urdf();
  _srdf = options.get_srdf();
  _joints.clear();
  _names.clear();
  _index.clear();
  _faults.clear();

  ParserErrors parser_errors;
  const urdf::ModelInterfaceSharedPtr model = urdf::parseURDF(_urdf);
  if (!model) {
    _faults.push_back("the URDF '" + options.get_urdf_path() + "' does not parse: " +
                      (parser_errors.text().empty() ? "no reason given" : parser_errors.text()));
    return fail();
  }
  // Every configured joint is checked, so that one start names them all.
  const std::map<std::string, int>& ids = options.get_joint_ids();
  // The map is sorted by joint name, so faults from this loop appear in name order. One joint can
  // add both a type fault and a negative-id fault.
  for (const auto& configured : ids) {
    const auto joint = model->getJoint(configured.first);
    const std::string type_fault = joint ? joint_device_type_fault(*joint) : std::string();
    if (!joint) {
      _faults.push_back("joint device '" + configured.first + "' names no joint of the URDF");
    } else if (!type_fault.empty()) {
      _faults.push_back("joint device '" + configured.first + "' " + type_fault);
    }
    if (configured.second < 0) {
      _faults.push_back("joint device '" + configured.first + "' has the negative id " +
                        std::to_string(configured.second));
    }
  }
  std::map<int, std::string> owner_of_id;
  // Floating and planar joints still enter the model here. Only a joint configured as a device is
  // refused for its type, in the loop above.
  for (const std::string& name : joint_names_in_file_order(_urdf)) {
    const auto joint = model->getJoint(name);
    if (!joint || joint->type == urdf::Joint::FIXED || joint->type == urdf::Joint::UNKNOWN ||
        _index.count(name) != 0) {
      continue;
    }
    const auto configured = ids.find(name);
    const int id = configured == ids.end() ? Joint::NoDevice : configured->second;
    if (id != Joint::NoDevice) {
      // Only configured ids are checked for clashes. With a:3 and b:3 and a first in the file, the
      // fault reads "joints 'a' and 'b' have the same id 3".
      const auto clash = owner_of_id.emplace(id, name);
      if (!clash.second) {
        _faults.push_back("joints '" + clash.first->second + "' and '" + name +
                          "' have the same id " + std::to_string(id));
      }
    }
    // `_index` holds the joint's position in `_joints` and `_names`, which grow together.
    _index.emplace(name, static_cast<int>(_joints.size()));
    _joints.push_back(std::make_shared<const Joint>(name, id, limits_of(*joint)));
    _names.push_back(name);
  }
  return _faults.empty() ? true : fail();
}

std::shared_ptr<const Joint> OrvoInterface::getJointByName(const std::string& name) const {
  const auto it = _index.find(name);
  if (it == _index.end()) {
    throw std::out_of_range("robot model has no joint '" + name + "'");
  }
  return _joints[it->second];
}

int OrvoInterface::jointIndex(const std::string& name) const {
  const auto it = _index.find(name);
  return it == _index.end() ? -1 : it->second;
}

}  // namespace Orvo
