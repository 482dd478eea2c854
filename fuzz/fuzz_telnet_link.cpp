// What a network gateway sends, through the Telnet filter and into the link,
// as the gateway facility passes it: whatever the gateway sends (commands,
// sub-negotiations cut anywhere, doubled and lone 0xFF bytes), the filter
// gives the same data and the same answers however the stream is split into
// reads, never more data than bytes in, every answer a whole three-byte
// command; and the link behind it ends every exchange in bounded time with
// a reply that holds exactly the payload its header announces.
//
// Input: byte 0 chooses the line speed (bits 0-1); then pairs (gap, byte):
// each byte from the gateway arrives `gap` ms after the one before, a gap of
// 0xF0 or more meaning (gap - 0xF0) x 250 ms.
#include "fuzz/link_script.h"
#include "platform/telnet_com_port.h"

#include <cstddef>
#include <cstdint>
#include <deque>

using namespace solvex;

namespace {

// The gateway's bytes pass the filter as they arrive, one read each time
// the link looks, as the facility's drain does.
class TelnetLine : public SerialFacility {
public:
    TelnetLine(const std::uint8_t* data, std::size_t size)
    {
        const int bauds[] = {2400, 4800, 9600, 9600};
        baud_ = bauds[(size > 0 ? data[0] : 0) & 3];
        double t = 0;
        for (std::size_t i = 1; i + 1 < size; i += 2) {
            const std::uint8_t gap = data[i];
            t += gap >= 0xF0 ? (gap - 0xF0) * 250.0 : gap;
            arrivals_.push_back({t, data[i + 1]});
        }
        (void)telnet_.greeting();
    }

    void setPortNumber(int) override {}
    int portNumber() const override { return 1; }
    void setBaudRate(int b) override { baud_ = b; }
    int baudRate() const override { return baud_; }
    bool open(QString* = nullptr) override { return true; }
    void close() override {}
    bool isOpen() const override { return true; }
    int replyAllowanceMs() const override { return 100; }

    bool writeByte(std::uint8_t b) override
    {
        QByteArray out;
        TelnetComPort::appendData(out, b);
        if (out.size() != (b == TelnetComPort::IAC ? 2 : 1))
            __builtin_trap();
        return true;
    }
    std::optional<std::uint8_t> readByte() override
    {
        drain();
        if (data_.isEmpty())
            return std::nullopt;
        const auto b = static_cast<std::uint8_t>(data_.front());
        data_.remove(0, 1);
        return b;
    }
    void discardInput() override
    {
        drain();
        data_.clear();
    }
    void discardOutput() override {}
    std::int64_t nowMs() const override { return std::int64_t(now_); }
    void sleepMs(int ms) override { now_ += std::max(0, ms); }
    bool waitForByte(std::int64_t deadline) override
    {
        for (;;) {
            drain();
            if (!data_.isEmpty())
                return true;
            if (arrivals_.empty() || arrivals_.front().first > double(deadline)) {
                now_ = std::max<double>(now_, double(deadline));
                return false;
            }
            now_ = std::max(now_, arrivals_.front().first);
        }
    }

private:
    // What has arrived by now goes through the filter in one read.
    void drain()
    {
        QByteArray raw;
        while (!arrivals_.empty() && arrivals_.front().first <= now_) {
            raw.append(static_cast<char>(arrivals_.front().second));
            arrivals_.pop_front();
        }
        if (raw.isEmpty())
            return;
        const qsizetype before = data_.size();
        QByteArray answer;
        telnet_.feed(raw, data_, answer);
        if (data_.size() - before > raw.size() || answer.size() % 3 != 0)
            __builtin_trap();
    }

    std::deque<std::pair<double, std::uint8_t>> arrivals_;
    TelnetComPort telnet_;
    QByteArray data_;
    double now_ = 0;
    int baud_ = 9600;
};

void checkReply(const MeterLink& link)
{
    if (link.hasFreshReply() && link.replyPayload().size() != int(ReplyFrame::byteAt(link.replyHeader(), 4)))
        __builtin_trap();
    if (link.hasFreshReply() == link.noAnswer())
        __builtin_trap();
}

// The filter alone: the whole stream in one read and byte by byte give the
// same data and the same answers, and the same agreement to the option.
void checkSplitting(const std::uint8_t* data, std::size_t size)
{
    QByteArray stream;
    for (std::size_t i = 2; i < size; i += 2)
        stream.append(static_cast<char>(data[i]));
    TelnetComPort whole;
    TelnetComPort pieces;
    (void)whole.greeting();
    (void)pieces.greeting();
    QByteArray wholeData, wholeAnswer, pieceData, pieceAnswer;
    whole.feed(stream, wholeData, wholeAnswer);
    for (const char c : stream)
        pieces.feed(QByteArray(1, c), pieceData, pieceAnswer);
    if (wholeData != pieceData || wholeAnswer != pieceAnswer || whole.comPortAccepted() != pieces.comPortAccepted() ||
        whole.reportedBaud() != pieces.reportedBaud() || wholeData.size() > stream.size())
        __builtin_trap();
    // Every answer is a whole command.
    for (qsizetype i = 0; i + 2 < wholeAnswer.size(); i += 3)
        if (std::uint8_t(wholeAnswer[i]) != TelnetComPort::IAC)
            __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    checkSplitting(data, size);
    TelnetLine line(data, size);
    MeterLink link(line);
    const std::int64_t start = line.nowMs();
    runLinkScript(link, line, [&] { checkReply(link); });
    if (line.nowMs() - start > 40 * 30000)
        __builtin_trap();
    return 0;
}
