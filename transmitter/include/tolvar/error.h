#pragma once

#include <stdexcept>
#include <string>

#include "tolvar/export.h"
#include "tolvar/result.h"

namespace tolvar {

/// A failure of the library: a number (see tolvar/result.h: an errno value when
/// positive, the library's own when negative) and a description.
class TOLVAR_API Error : public std::runtime_error {
public:
    Error(int code, const std::string& description);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

}  // namespace tolvar
