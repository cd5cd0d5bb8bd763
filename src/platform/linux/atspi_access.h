#pragma once
// Accessibility through AT-SPI 2, in the desktop interface's terms: elements are
// the system-wide element, an application by pid, or an AT-SPI object; attribute
// names are the Accessibility ones ("AXValue", "AXSelectedTextRange", ...); ranges
// are UTF-16 units, converted from AT-SPI's character offsets. libatspi is not
// thread-safe: every call runs under one lock; in a GTK process (whose bridge
// shares libatspi's connection) on the GTK main loop, elsewhere with a main
// context of its own.
#include <functional>
#include <optional>
#include <string>

#include "platform/desktop.h"

namespace mivo::platform::linux_backend {

class AtspiAccess {
 public:
  struct Hooks {
    std::function<std::optional<Pid>()> front_pid;
    std::function<std::optional<Pid>(double x, double y)> pid_at_point;  // the top window's owner there
  };
  explicit AtspiAccess(Hooks hooks);
  ~AtspiAccess();

  // Whether the accessibility bus answers.
  bool reachable();

  AxElement system_wide();
  AxElement application(Pid pid);
  void set_timeout(const AxElement& e, double seconds);
  std::expected<AxValue, AxError> attribute(const AxElement& e, const std::string& name);
  std::expected<AxValue, AxError> parameterized(const AxElement& e, const std::string& name, const AxValue& parameter);
  std::expected<void, AxError> set_attribute(const AxElement& e, const std::string& name, const AxValue& value);
  std::expected<AxElement, AxError> element_at(double x, double y);
  std::optional<Pid> pid(const AxElement& e);
  bool same(const AxElement& a, const AxElement& b);

 private:
  // The calls themselves, where libatspi may run and under its lock.
  bool impl_reachable();
  std::expected<AxValue, AxError> impl_attribute(const AxElement& e, const std::string& name);
  std::expected<AxValue, AxError> impl_parameterized(const AxElement& e, const std::string& name,
                                                     const AxValue& parameter);
  std::expected<void, AxError> impl_set_attribute(const AxElement& e, const std::string& name, const AxValue& value);
  std::expected<AxElement, AxError> impl_element_at(double x, double y);
  std::optional<Pid> impl_pid(const AxElement& e);
  Hooks hooks_;
};

}  // namespace mivo::platform::linux_backend
