/*
 * Finds and starts a program that opens the operating system's date and time settings.
 * systemClockSettingsCandidates builds an ordered list for the build platform; on systems other
 * than Windows and macOS it starts from a fixed order and moves the programs of the desktop named
 * in XDG_CURRENT_DESKTOP to the front. openSystemClockSettings walks that list, starts the first
 * program found on the search path, detached, and fills the optional message when nothing was
 * found or the start failed.
 */
#include "parameters/system_clock_settings.h"

#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>

namespace solvex {

QList<SettingsProgram> systemClockSettingsCandidates(const QString& currentDesktop)
{
#if defined(Q_OS_WIN)
    Q_UNUSED(currentDesktop);
    return {{QStringLiteral("control.exe"), {QStringLiteral("timedate.cpl")}}};
#elif defined(Q_OS_MACOS)
    Q_UNUSED(currentDesktop);
    return {{QStringLiteral("open"), {QStringLiteral("x-apple.systempreferences:com.apple.preference.datetime")}}};
#else
    const SettingsProgram gnome{QStringLiteral("gnome-control-center"), {QStringLiteral("datetime")}};
    const SettingsProgram cinnamon{QStringLiteral("cinnamon-settings"), {QStringLiteral("datetime")}};
    const SettingsProgram plasma6{QStringLiteral("kcmshell6"), {QStringLiteral("kcm_clock")}};
    const SettingsProgram plasma5{QStringLiteral("kcmshell5"), {QStringLiteral("kcm_clock")}};
    const SettingsProgram mate{QStringLiteral("mate-time-admin"), {}};
    const SettingsProgram lxqt{QStringLiteral("lxqt-admin-time"), {}};
    const SettingsProgram toolsTime{QStringLiteral("time-admin"), {}};

    QList<SettingsProgram> all{gnome, cinnamon, plasma6, plasma5, mate, lxqt, toolsTime};
    // The running desktop's own settings first.
    const QString desktop = currentDesktop.toUpper();
    // Removes every entry with the same program and then prepends it, so the list never holds
    // duplicates and the program moved last ends up first.
    auto first = [&all](const SettingsProgram& p) {
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [&](const SettingsProgram& q) { return q.program == p.program; }),
                  all.end());
        all.prepend(p);
    };
    if (desktop.contains(QLatin1String("LXQT")))
        first(lxqt);
    if (desktop.contains(QLatin1String("MATE")))
        first(mate);
    // Plasma 5 is moved first and then Plasma 6, so a KDE desktop gets kcmshell6 first and
    // kcmshell5 second.
    if (desktop.contains(QLatin1String("KDE"))) {
        first(plasma5);
        first(plasma6);
    }
    if (desktop.contains(QLatin1String("X-CINNAMON")) || desktop.contains(QLatin1String("CINNAMON")))
        first(cinnamon);
    // Checked last, so on a desktop string naming both GNOME and another desktop the GNOME
    // settings come first.
    if (desktop.contains(QLatin1String("GNOME")) || desktop.contains(QLatin1String("UNITY")))
        first(gnome);
    return all;
#endif
}

bool openSystemClockSettings(QString* message)
{
    const QString desktop =
        QProcessEnvironment::systemEnvironment().value(QStringLiteral("XDG_CURRENT_DESKTOP"));
    for (const SettingsProgram& candidate : systemClockSettingsCandidates(desktop)) {
        const QString path = QStandardPaths::findExecutable(candidate.program);
        if (path.isEmpty())
            continue;
        // A program that was found but failed to start ends the search; later candidates are not
        // tried.
        if (QProcess::startDetached(path, candidate.arguments))
            return true;
        if (message)
            *message = SystemClockText::NotStarted + candidate.program;
        return false;
    }
    if (message)
        *message = SystemClockText::NoSettings;
    return false;
}

}  // namespace solvex
