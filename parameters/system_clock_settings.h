// Opening the operating system's date and time settings ("Редактировать
// системные дату/время" of the date/time dialog).
#pragma once

#include <QString>
#include <QStringList>

namespace solvex {

namespace SystemClockText {
// Message when the workstation has no date and time settings to open.
inline const QString NoSettings = QStringLiteral(
    "На этом компьютере не найдена программа настройки даты и времени.\n"
    "Измените системные дату и время средствами операционной системы.");
// Message when the settings program was found but did not start; followed
// by the program's name.
inline const QString NotStarted = QStringLiteral("Не удалось открыть настройки даты и времени: ");
}  // namespace SystemClockText

// A program that opens the date and time settings, with its arguments.
struct SettingsProgram {
    QString program;
    QStringList arguments;
};

// The candidates on this platform, most specific first: the Control Panel
// applet on Windows, System Settings on macOS, the desktop environments'
// own settings on other systems (the running desktop's first).
QList<SettingsProgram> systemClockSettingsCandidates(const QString& currentDesktop);

// Starts the first candidate found on this workstation, detached. False
// with `message` set when there is none or it would not start.
bool openSystemClockSettings(QString* message);

}  // namespace solvex
