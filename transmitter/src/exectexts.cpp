#include "exectexts.h"

#include <cstdint>

#include "common/numbers.h"
#include "tolvar/error.h"

namespace tolvar {

char houseOfText(const std::string& upperHouse) {
    if (upperHouse.size() != 1 || upperHouse[0] < 'A' || upperHouse[0] > 'P') return 'N';
    return upperHouse[0];
}

int unitOfText(const std::string& devicecode) {
    const auto unit = common::roundToInt16(common::lenientNumber(devicecode));
    // unit - 1 must fit in 16 bits as well.
    if (!unit || *unit == INT16_MIN) {
        throw Error(TOLVAR_ERR_OVERFLOW, "Overflow: the unit code does not fit in 16 bits");
    }
    const auto lowBits = static_cast<std::uint16_t>(*unit - 1) & 0xF;
    return lowBits + 1;
}

}  // namespace tolvar
