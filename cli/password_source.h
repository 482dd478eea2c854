// Where the reader takes a meter's password from, never the command line
// (every user sees a process's arguments): a file only its owner may read,
// the environment variable SOLVEX_PASSWORD, or a prompt on the terminal with
// the echo off. A password is never written anywhere by the reader.
#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <optional>

namespace solvex::cli {

inline constexpr char kPasswordVariable[] = "SOLVEX_PASSWORD";

// The passwords of a password file: one line with the password for every
// meter, and/or lines "FACTORY PASSWORD" for single meters. Empty lines and
// lines starting with "#" are skipped.
struct PasswordBook {
    std::optional<QString> common;
    QMap<QString, QString> byFactory;  // factory number text -> password

    // The password for a meter: its own line, else the common one.
    std::optional<QString> passwordFor(std::optional<std::uint32_t> factoryNumber) const;
    bool isEmpty() const { return !common && byFactory.isEmpty(); }
};

// A password is a decimal number of 1 to 8 digits, as the window takes it.
bool isPasswordText(const QString& text);

// Reads a password file. Refused (false, with `error`) when group or others
// have any access to it, when it cannot be read, or when a line is not a
// password; the message never quotes the file's content.
bool readPasswordFile(const QString& path, PasswordBook& book, QString* error);

// SOLVEX_PASSWORD; empty when unset. Refused (false) when set but not a password.
bool passwordFromEnvironment(std::optional<QString>& password, QString* error);

// True when a prompt can be shown: standard input is a terminal.
bool canPrompt();
// Asks on the terminal with the echo off; empty when there is no terminal
// or nothing was typed.
std::optional<QString> promptPassword(const QString& prompt);

}  // namespace solvex::cli
