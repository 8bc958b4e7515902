/*
 * Defines string, int64 and int32 flags that carry their own storage, so the caller supplies no
 * target variable. Each function builds a value object holding a private flag set with one flag
 * bound to a member, then moves that object into the caller's flag set. From then on the outer
 * flag passes parsing and text requests to the inner one.
 */
#include "cmd/flags.h"

#include <memory>
#include <string>
#include <vector>

namespace veskv2::cmd {
namespace {

// Keeps the storage of one flag and parses through the framework's own value
// of that type, so texts and errors are the framework's.
template <class T>
class ownedValue : public support::cli::FlagValue {
 public:
  // Runs define at once, which lets the callers' lambdas capture their arguments by reference. The
  // inner flag is given the address of value_, so this object must stay where it was built; the
  // callers create it on the heap and move only the pointer.
  template <class Define>
  explicit ownedValue(Define define) : flag_(&define(inner_, &value_)) {}

  support::Err Set(std::string_view text) override { return flag_->Value().Set(text); }
  std::string String() const override { return flag_->ValueText(); }
  std::string_view Type() const override { return flag_->TypeName(); }
  std::vector<std::string> Values() const override { return flag_->Values(); }

 private:
  // Members are initialized in declaration order: inner_ and value_ must stay above flag_, whose
  // initializer uses both.
  support::cli::FlagSet inner_;
  T value_{};
  support::cli::Flag* flag_;
};

}  // namespace

support::cli::Flag& ownedStringFlag(support::cli::FlagSet& flags, std::string_view name,
                                    std::string_view defaultValue, std::string_view usage) {
  auto value = std::make_unique<ownedValue<std::string>>([&](support::cli::FlagSet& set, std::string* target) -> auto& {
    return set.StringVar(target, name, defaultValue, usage);
  });
  return flags.Var(std::move(value), name, "", usage);
}

support::cli::Flag& ownedIntFlag(support::cli::FlagSet& flags, std::string_view name, int64_t defaultValue,
                                 std::string_view usage) {
  auto value = std::make_unique<ownedValue<int64_t>>([&](support::cli::FlagSet& set, int64_t* target) -> auto& {
    return set.IntVar(target, name, defaultValue, usage);
  });
  return flags.Var(std::move(value), name, "", usage);
}

support::cli::Flag& ownedInt32Flag(support::cli::FlagSet& flags, std::string_view name, int32_t defaultValue,
                                   std::string_view usage) {
  auto value = std::make_unique<ownedValue<int32_t>>([&](support::cli::FlagSet& set, int32_t* target) -> auto& {
    return set.Int32Var(target, name, defaultValue, usage);
  });
  return flags.Var(std::move(value), name, "", usage);
}

}  // namespace veskv2::cmd
