#pragma once
// The command line of `qsm-host validate`:
//   [--quick] [--seed N] [--module ID] [--library FILE]...
#include <stdexcept>
#include <string>
#include <vector>

#include "host/tools/validate/validator.h"

namespace standin {

// A command line the validator cannot take; the message is one line.
class ValidateUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The options the arguments give (libraries empty when none is named);
// throws ValidateUsageError.
ValidateOptions parseValidateArguments(const std::vector<std::string>& args);

}  // namespace standin
