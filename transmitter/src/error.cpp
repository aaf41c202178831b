/*
 * Passes the description to std::runtime_error for what() and stores the number.
 */
#include "tolvar/error.h"

namespace tolvar {

Error::Error(int code, const std::string& description)
    : std::runtime_error(description), m_code(code) {}

}  // namespace tolvar
