// The session with the connected meter: closed, open read-only or open
// read/write, its access level and its factory number, and the texts that
// show it on the window.
//
// The access level and the session factory number are read by the link's
// idle re-open, so the link keeps them; SessionState reads and writes them
// there and never holds a copy of its own.
#pragma once

#include <QString>

#include <cstdint>

namespace solvex {

class MeterLink;

enum class SessionMode {
    Closed,
    OpenReadOnly,
    OpenReadWrite,
};

// 1 while a password session is open; 0 when closed or read-only.
enum class AccessLevel : int {
    Level0 = 0,
    Level1 = 1,
};

// Look of the session indicator beside "Открыть".
struct SessionIndicator {
    enum class Colour { Blue, Green };
    QString text;  // with the tool's "\n\r" line breaks
    Colour colour = Colour::Blue;
};

namespace SessionText {
// Session indicator.
inline const QString ClosedAtStart = QStringLiteral(" Сеанс\n\rзакрыт");
inline const QString Opened = QStringLiteral("Сеанс\n\rоткрыт");
inline const QString Closed = QStringLiteral("Сеанс\n\rзакрыт");
// Panel 1 of the status bar.
inline const QString Level1ByOpen = QStringLiteral("Уровень доступа 1 ");
inline const QString Level0ByOpen = QStringLiteral("Уровень доступа 0 ");
inline const QString ReadOnly = QStringLiteral("Только чтение!");
inline const QString Level1ByChange = QStringLiteral(" Уровень доступа 1 ");
inline const QString ReadOnlyByChange = QStringLiteral(" Только чтение! ");
}  // namespace SessionText

class SessionState {
public:
    explicit SessionState(MeterLink& link);

    SessionMode mode() const { return mode_; }
    bool isOpen() const { return mode_ != SessionMode::Closed; }

    AccessLevel accessLevel() const;
    void setAccessLevel(AccessLevel level);

    // Set by the parameters read; 0 when closed.
    std::uint32_t factoryNumber() const;
    void setFactoryNumber(std::uint32_t number);

    // The password accepted by the dialog, as typed; empty unless read/write.
    QString shownPassword() const { return password_; }

    // ---- transitions ----
    // A password was accepted ("Открыть" or "Уровень доступа").
    void openReadWrite(const QString& password);
    // The read-only choice ("Открыть" or "Уровень доступа").
    void openReadOnly();
    // The meter confirmed the close command.
    void close();

    // The indicator for the current state: the start-up text until a
    // session has been opened, then "open" or "closed".
    SessionIndicator indicator() const;

private:
    MeterLink& link_;
    SessionMode mode_ = SessionMode::Closed;
    QString password_;
    bool everOpened_ = false;
};

}  // namespace solvex
