// The readings of the pages' reply payloads that the exchange log shows.
//
// The log lives in the link, at the bottom of the tool, and reads only the
// protocol's shared encodings itself. The identity, the exchange timing, the
// energies and the measurements are read here with the same decoders as
// their pages use, so the log says what the page would show (the firmware
// reads 1.11.1.1 in both); the shell gives them to the log it creates.
#pragma once

namespace solvex {

class ExchangeLog;

// Gives `log` the decoders of the parameters, energy and measurements replies.
void installPageDecoders(ExchangeLog& log);

}  // namespace solvex
