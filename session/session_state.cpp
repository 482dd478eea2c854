/*
 * Keeps the session mode, the password and whether a session was ever opened, while the access
 * level and factory number are read and written through the link on every access. Opening sets the
 * mode, marks the session as ever opened and sets level 1 for read/write or level 0 for read-only.
 * Closing returns to level 0 and factory number 0.
 */
#include "session/session_state.h"

#include "link/meter_link.h"

namespace solvex {

SessionState::SessionState(MeterLink& link) : link_(link) {}

AccessLevel SessionState::accessLevel() const
{
    // Any level on the link other than 1 reads as Level0.
    return link_.accessLevel() == 1 ? AccessLevel::Level1 : AccessLevel::Level0;
}

void SessionState::setAccessLevel(AccessLevel level) { link_.setAccessLevel(static_cast<int>(level)); }

std::uint32_t SessionState::factoryNumber() const { return link_.sessionFactoryNumber(); }

void SessionState::setFactoryNumber(std::uint32_t number) { link_.setSessionFactoryNumber(number); }

void SessionState::openReadWrite(const QString& password)
{
    mode_ = SessionMode::OpenReadWrite;
    everOpened_ = true;
    password_ = password;
    setAccessLevel(AccessLevel::Level1);
}

void SessionState::openReadOnly()
{
    mode_ = SessionMode::OpenReadOnly;
    everOpened_ = true;
    password_.clear();
    setAccessLevel(AccessLevel::Level0);
}

void SessionState::close()
{
    mode_ = SessionMode::Closed;
    password_.clear();
    setAccessLevel(AccessLevel::Level0);
    setFactoryNumber(0);
}

SessionIndicator SessionState::indicator() const
{
    if (isOpen())
        return {SessionText::Opened, SessionIndicator::Colour::Green};
    // `everOpened_` is never cleared by `close`, so the start-up text shows only until the first
    // open.
    if (!everOpened_)
        return {SessionText::ClosedAtStart, SessionIndicator::Colour::Blue};
    return {SessionText::Closed, SessionIndicator::Colour::Blue};
}

}  // namespace solvex
