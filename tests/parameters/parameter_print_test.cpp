// Default printer of every kind of value type the system stores.

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "framework/typed/parameter.h"
#include "orvo2/tasks/callback_queue.h"
#include "run_scoped_name.h"

namespace Orvo {
namespace {

// Has no operator<<, unlike Printable below, so it tests the printer's path for values it cannot
// stream.
struct Opaque {
  int value = 7;
};

struct Printable {
  int value = 7;
};
std::ostream& operator<<(std::ostream& os, const Printable& p) { return os << "printable " << p.value; }

// Emplaces a T built from args under a run-scoped name, then prints it through a ParameterBase
// reference so the type-erased print is what runs.
template <typename T, typename... Args>
std::string printed(const std::string& leaf, Args&&... args) {
  ParameterManager& params = Context().paramManager();
  const std::string name = "/" + OrvoTest::run_scoped_name("print_test") + "/" + leaf;
  EXPECT_TRUE(params.emplaceParam<T>(name, std::forward<Args>(args)...));
  const auto param = params.findParam<T>(name);
  std::ostringstream os;
  const ParameterBase& base = *param;
  base.print(os);
  return os.str();
}

TEST(ParameterPrint, StreamableValuesAreWritten) {
  EXPECT_EQ(printed<std::string>("string", "hello"), "hello");
  EXPECT_EQ(printed<double>("double", 1.25), "1.25");
  EXPECT_EQ(printed<bool>("bool", true), "1");
  // Durations print with their unit suffix: 2 ms stored as nanoseconds prints as 2000000ns.
  EXPECT_EQ(printed<std::chrono::nanoseconds>("period", std::chrono::milliseconds(2)), "2000000ns");
  EXPECT_EQ(printed<Printable>("printable"), "printable 7");

  auto queue = std::make_shared<CallbackQueue>();
  std::ostringstream address;
  address << queue;
  // A shared_ptr prints as the address it holds, the same text as streaming the pointer directly.
  EXPECT_EQ(printed<std::shared_ptr<CallbackQueue>>("queue", queue), address.str());
}

TEST(ParameterPrint, ValuesWithoutStreamOutputPrintNothing) {
  // Types with no stream output, a vector included, print as an empty string.
  EXPECT_EQ(printed<Opaque>("opaque"), "");
  EXPECT_EQ(printed<std::vector<std::string>>("names", 2u, std::string("x")), "");
}

TEST(ParameterPrint, UnsetValueIsPrintedAsItStands) {
  ParameterManager& params = Context().paramManager();
  const auto param = params.getParamHandle<double>("/" + OrvoTest::run_scoped_name("print_test") + "/unset");
  std::ostringstream os;
  param->print(os);
  // The unset double handle prints its value-initialized 0, without marking that it is unset.
  EXPECT_EQ(os.str(), "0");
}

}  // namespace
}  // namespace Orvo
