/*
 * Serves the node's private ~get_loggers service in roscpp's GetLoggers format, listing
 * console_loggers() with their levels. Requests go to the object's own callback queue, which a
 * one-thread spinner serves, so they are answered whatever the node's global queue does.
 */
#include "logger_listing_service.h"

#include <exception>
#include <stdexcept>
#include <string>

#include <ros/advertise_service_options.h>
#include <ros/init.h>
#include <ros/names.h>
#include <ros/service_manager.h>
#include <roscpp/GetLoggers.h>

#include "console_loggers.h"

namespace Orvo {

namespace {

// Any level other than the four named reads as "fatal".
const char* level_name(ros::console::levels::Level level) {
  switch (level) {
    case ros::console::levels::Debug:
      return "debug";
    case ros::console::levels::Info:
      return "info";
    case ros::console::levels::Warn:
      return "warn";
    case ros::console::levels::Error:
      return "error";
    default:
      return "fatal";
  }
}

// The request carries nothing; the call always succeeds.
bool list_loggers(roscpp::GetLoggers::Request&, roscpp::GetLoggers::Response& response) {
  for (const auto& [name, level] : console_loggers()) {
    roscpp::Logger logger;
    logger.name = name;
    logger.level = level_name(level);
    response.loggers.push_back(std::move(logger));
  }
  return true;
}

}  // namespace

LoggerListingService::LoggerListingService()
    : _name(ros::names::resolve("~get_loggers")), _spinner(1, &_queue) {
  // Withdraws any service already advertised under that name, such as roscpp's own, so that this
  // one takes its place.
  ros::ServiceManager::instance()->unadvertiseService(_name);
  ros::AdvertiseServiceOptions options;
  options.init<roscpp::GetLoggers::Request, roscpp::GetLoggers::Response>(_name, &list_loggers);
  options.callback_queue = &_queue;
  ros::ServiceManager::instance()->advertiseService(options);
  try {
    _spinner.start();
  } catch (const std::exception& error) {
    // Withdraws the service again, so none is left whose requests no thread would serve.
    ros::ServiceManager::instance()->unadvertiseService(_name);
    throw std::runtime_error("unable to start the spinner thread of '~get_loggers': " + std::string(error.what()));
  }
}

LoggerListingService::~LoggerListingService() {
  ros::ServiceManager::instance()->unadvertiseService(_name);
  _spinner.stop();
}

}  // namespace Orvo
