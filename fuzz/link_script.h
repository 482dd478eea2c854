// The exchanges the link fuzzer runs, shared with the seed maker so that its
// seeds are the replies of a simulated meter to exactly these requests.
#pragma once

#include "energy/energy_read.h"
#include "link/meter_link.h"
#include "link/port_ops.h"
#include "measurements/measurements_read.h"
#include "session/password_exchange.h"

#include <functional>

namespace solvex {

inline void runLinkScript(MeterLink& link, SerialFacility& line, const std::function<void()>& afterExchange)
{
    linkCheck(link);
    afterExchange();
    if (!link.addressKnown() || link.currentAddress() == kBroadcastAddress)
        link.setCurrentAddress(Address{101, 0, 0, 0});

    link.request(Cmd::ReadClock);
    link.CRCNew();
    link.ReadCounter();
    afterExchange();
    if (link.hasFreshReply())
        (void)MeterClock::fromBytes(link.replyPayload());

    (void)ReadEnergyPage(link);
    afterExchange();
    (void)ReadThreePhases(link, {});
    (void)ReadFreqTemp(link);
    afterExchange();

    // A password session, then an exchange after the meter's idle time,
    // which re-opens the session first. The password receive reads a header
    // and a checksum only (the reply has no payload), so it is not checked
    // like the others.
    (void)sendOpenSession(link, 11111111);
    link.setAccessLevel(1);
    link.setAutoCloseSeconds(1);
    link.setSessionFactoryNumber(20210001);
    line.sleepMs(1500);
    link.request(Cmd::ReadSubscriber);
    link.CRCNew();
    link.ReadCounter();
    afterExchange();
}

}  // namespace solvex
