// The serial facility of a line behind a network gateway, as the rest of the
// tool sees it: a serial facility that is told its gateway.
//
// The implementation (platform/network/) lives in a module loaded on first
// use, so only virtual calls cross into it.
#pragma once

#include "platform/port_map.h"
#include "platform/serial_facility.h"

namespace solvex {

class GatewayFacility : public SerialFacility {
public:
    // The gateway of the port; a change closes an open connection and counts
    // from the next open.
    virtual void setGateway(const GatewayEntry& gateway) = 0;
    virtual const GatewayEntry& gateway() const = 0;
    // Longest time an open may take: 5 s plus the gateway's allowance.
    virtual int connectBoundMs() const = 0;
    // The speed the gateway last reported as set (Telnet RFC 2217); 0 when
    // it never reported one.
    virtual int reportedBaud() const = 0;
};

}  // namespace solvex
