/*
 * Gives the abstract serial facility interface its out-of-line virtual destructor.
 */
#include "platform/serial_facility.h"

namespace solvex {
SerialFacility::~SerialFacility() = default;
}
