// The link's receive fed by a scripted line in virtual time: whatever bytes
// arrive, at whatever pace, every exchange ends in bounded time, a reply
// handed over holds exactly the payload its header announces, and the read
// operations built on the link decode only what arrived. The exchange log
// is attached, as in the tool, so every byte from the line also reaches its
// decoders, and its saved text is built at the end.
//
// Input: byte 0 chooses the line (bits 0-1 speed, bit 2 an echoing adapter,
// bit 3 a facility that promises bytes it does not give, bit 4 the device
// vanishing halfway); then pairs (gap, byte): each byte arrives `gap` ms
// after the one before, a gap of 0xF0 or more meaning (gap - 0xF0) x 250 ms.
#include "fuzz/link_script.h"
#include "link/exchange_log.h"

#include <cstddef>
#include <cstdint>
#include <deque>

using namespace solvex;

namespace {

class ScriptLine : public SerialFacility {
public:
    ScriptLine(const std::uint8_t* data, std::size_t size)
    {
        const int bauds[] = {2400, 4800, 9600, 9600};
        const std::uint8_t flags = size > 0 ? data[0] : 0;
        baud_ = bauds[flags & 3];
        echo_ = flags & 4;
        promises_ = flags & 8;
        vanishes_ = flags & 16;
        double t = 0;
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            const std::uint8_t gap = data[i];
            t += gap >= 0xF0 ? (gap - 0xF0) * 250.0 : gap;
            arrivals_.push_back({t, data[i + 1]});
        }
        vanishAt_ = t / 2;
    }

    void setPortNumber(int) override {}
    int portNumber() const override { return 1; }
    void setBaudRate(int b) override { baud_ = b; }
    int baudRate() const override { return baud_; }
    bool open(QString* = nullptr) override { return true; }
    void close() override {}
    bool isOpen() const override { return lost_.isEmpty(); }
    QString deviceLostText() const override { return lost_; }

    bool writeByte(std::uint8_t b) override
    {
        if (!lost_.isEmpty())
            return false;
        writeEnd_ = std::max(writeEnd_, now_) + charTimeMs();
        if (echo_)
            insert(writeEnd_, b);
        return true;
    }
    std::optional<std::uint8_t> readByte() override
    {
        if (promises_ && ++reads_ % 3 == 0)
            return std::nullopt;
        if (arrivals_.empty() || arrivals_.front().first > now_ || !lost_.isEmpty())
            return std::nullopt;
        const auto b = arrivals_.front().second;
        arrivals_.pop_front();
        return b;
    }
    void discardInput() override
    {
        while (!arrivals_.empty() && arrivals_.front().first <= now_)
            arrivals_.pop_front();
    }
    void discardOutput() override {}
    std::int64_t nowMs() const override { return std::int64_t(now_); }
    void sleepMs(int ms) override { advance(now_ + std::max(0, ms)); }
    bool waitForByte(std::int64_t deadline) override
    {
        if (promises_ && reads_ % 5 == 4)
            return true;
        if (!lost_.isEmpty())
            return false;
        if (!arrivals_.empty() && arrivals_.front().first <= std::max<double>(now_, double(deadline))) {
            advance(std::max(now_, arrivals_.front().first));
            return lost_.isEmpty();
        }
        advance(std::max<double>(now_, double(deadline)));
        return false;
    }

private:
    void advance(double t)
    {
        now_ = t;
        if (vanishes_ && now_ >= vanishAt_ && lost_.isEmpty())
            lost_ = QStringLiteral("Порт COM 1 (/dev/ttyUSB0): устройство отключено. ");
    }
    void insert(double t, std::uint8_t b)
    {
        auto it = arrivals_.begin();
        while (it != arrivals_.end() && it->first <= t)
            ++it;
        arrivals_.insert(it, {t, b});
    }

    std::deque<std::pair<double, std::uint8_t>> arrivals_;
    double now_ = 0;
    double writeEnd_ = 0;
    double vanishAt_ = 0;
    int baud_ = 9600;
    bool echo_ = false;
    bool promises_ = false;
    bool vanishes_ = false;
    int reads_ = 0;
    QString lost_;
};

void checkReply(const MeterLink& link)
{
    if (link.hasFreshReply() && link.replyPayload().size() != int(ReplyFrame::byteAt(link.replyHeader(), 4)))
        __builtin_trap();
    if (link.hasFreshReply() == link.noAnswer())
        __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    ScriptLine line(data, size);
    MeterLink link(line);
    ExchangeLog log(200);
    log.clock = [&line] { return std::int64_t(1700000000000) + line.nowMs(); };
    link.exchangeLog = &log;
    const std::int64_t start = line.nowMs();
    runLinkScript(link, line, [&] { checkReply(link); });
    // The log stays within its capacity and every entry has its text.
    if (log.size() > log.capacity())
        __builtin_trap();
    for (int i = 0; i < log.size(); ++i)
        if (ExchangeLog::lineText(log.at(i)).isEmpty())
            __builtin_trap();
    (void)log.text(log.clock());
    // Every exchange is bounded: about 40 exchanges of at most a few seconds
    // of line time each (a whole 255-byte reply on the repeat included).
    if (line.nowMs() - start > 40 * 30000)
        __builtin_trap();
    return 0;
}
