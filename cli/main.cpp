// solvex-read: reads Сольвекс meters on a serial line without a window, for
// scripts, cron and SCADA systems. The same operations as the window's pages,
// through the same link; it writes nothing to a meter.
#include "cli/meter_result.h"
#include "cli/password_source.h"
#include "cli/read_options.h"
#include "cli/read_port.h"
#include "cli/read_report.h"
#include "link/exchange_log.h"
#include "link/meter_link.h"
#include "link/port_ops.h"
#include "parameters/model_table.h"
#include "platform/app_folder.h"
#include "platform/atomic_file.h"
#include "platform/operation_progress.h"
#include "register/meter_register.h"
#include "shell/app_settings.h"
#include "shell/working_folders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <csignal>
#include <functional>
#include <cstdio>

#include <unistd.h>

using namespace solvex;
using namespace solvex::cli;

namespace {

// The signal handler sets this flag. The target loop reads it and cancelRequested reads it. A
// volatile sig_atomic_t is the type a handler may safely write.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int) { g_stop = 1; }

// SIGINT and SIGTERM only set the flag and do not end the process. The current exchange finishes,
// and whatever has been read is still reported.
void installStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // waits return early; the read stops between exchanges
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
}

// Progress is drawn only when standard error is a terminal. A redirected log then gets no carriage
// returns or escape codes.
bool stderrIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void message(const QString& text)
{
    std::fprintf(stderr, "solvex-read: %s\n", text.toLocal8Bit().constData());
}

// Progress of long reads, on a terminal only; the interrupt is its cancel.
class TerminalProgress final : public OperationProgress {
public:
    explicit TerminalProgress(bool shown) : shown_(shown) {}
    void setMeter(const QString& meter) { meter_ = meter; }
    void show(const QString& text)
    {
        if (!shown_)
            return;
        // \r goes back to the start of the line and \033[K clears the rest of it. Each step
        // therefore overwrites the previous progress line. The meter prefix comes first, for
        // example "2/5 № 123: ".
        std::fprintf(stderr, "\r%s%s\033[K", meter_.toLocal8Bit().constData(), text.toLocal8Bit().constData());
        std::fflush(stderr);
    }
    void clear()
    {
        if (shown_) {
            std::fputs("\r\033[K", stderr);
            std::fflush(stderr);
        }
    }
    // The counts are ignored. Only the text is shown, after the hook has run.
    void step(const QString& text, int, int) override
    {
        if (beforeStep)
            beforeStep();
        show(text);
    }
    // Runs before each step of a long read (the trace is printed there).
    std::function<void()> beforeStep;
    // The only cancel source is the stop signal.
    bool cancelRequested() const override { return g_stop != 0; }

private:
    bool shown_;
    QString meter_;
};

// The exchange log printed as it grows (--trace).
class TracePrinter {
public:
    explicit TracePrinter(const ExchangeLog* log) : log_(log) {}
    // Entries whose seq is below next_ are skipped, and next_ moves past each printed one. Calling
    // flush after every step and item therefore prints each entry once.
    void flush()
    {
        if (!log_)
            return;
        for (int i = 0; i < log_->size(); ++i) {
            const ExchangeEntry& e = log_->at(i);
            if (e.seq < next_)
                continue;
            std::fprintf(stderr, "%s\n", ExchangeLog::lineText(e).toLocal8Bit().constData());
            next_ = e.seq + 1;
        }
    }

private:
    const ExchangeLog* log_;
    std::uint64_t next_ = 0;
};

// The window's folder: the reader shares MyIni.ini, the register and the
// ports folder with the window, so it looks where the window looks.
QString windowToolFolder()
{
    // The application name is switched temporarily so that toolFolderChoice resolves the folder of
    // the window program. The reader's own name is restored straight after.
    const QString own = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("solvex-service"));
    const QString folder = toolFolderChoice().path;
    QCoreApplication::setApplicationName(own);
    return folder;
}

void installTranslations(QCoreApplication& app)
{
    // The translator is parented to the app, so the app frees it. It is installed only when the
    // Russian qtbase file loads.
    auto* t = new QTranslator(&app);
    if (t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(t);
}

int usageError(QCommandLineParser& parser, const QString& error)
{
    // The message comes first, then a blank line and the full help, all on standard error. The
    // exit status is Usage.
    message(error);
    std::fputs("\n", stderr);
    std::fputs(helpText(parser).toLocal8Bit().constData(), stderr);
    return ExitStatus::Usage;
}

}  // namespace

int main(int argc, char** argv)
{
    // The handlers are installed before anything else, so an early interrupt only sets the flag.
    installStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("solvex-read"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOLVEX_VERSION));
    installTranslations(app);
    // The default locale is C, so locale-aware formatting does not follow the system language.
    // Installed translations are not affected.
    QLocale::setDefault(QLocale::c());

    QCommandLineParser parser;
    describeOptions(parser);
    const ParseOutcome parsed = parseArguments(parser, QCoreApplication::arguments());
    switch (parsed.action) {
    case ParseOutcome::Action::Help:
        std::fputs(helpText(parser).toLocal8Bit().constData(), stdout);
        // Help and version print to standard output and exit with the success status.
        return ExitStatus::AllRead;
    case ParseOutcome::Action::Version:
        std::printf("solvex-read %s\n", SOLVEX_VERSION);
        return ExitStatus::AllRead;
    case ParseOutcome::Action::Usage:
        return usageError(parser, parsed.error);
    case ParseOutcome::Action::Run:
        break;
    }
    const ReadOptions& options = parsed.options;

    // Without --folder, the reader uses the folder the window uses, so it sees the same settings,
    // register and model table.
    const QString folder = options.folder.isEmpty() ? windowToolFolder() : options.folder;
    AppSettings settings = AppSettings::inFolder(folder);
    settings.load();

    // The port and speed: as given, else the window's last ones.
    QString portText = options.port;
    // The saved port number is used only when --port was not given.
    if (portText.isEmpty() && settings.numbPort())
        portText = QString::number(*settings.numbPort());
    const std::optional<PortChoice> choice = parsePortText(portText);
    if (!choice)
        return usageError(parser, QStringLiteral("Не указан порт (--port COMn или путь к устройству)."));
    // 9600 applies only when neither --baud nor a usable saved speed exists. The saved value is an
    // index into kSpeedEntries, so an index outside the list keeps 9600.
    int baud = 9600;
    if (options.baud)
        baud = *options.baud;
    else if (const auto pos = settings.speedPort(); pos && *pos >= 0 && *pos < kSpeedEntries.size())
        baud = speedOfText(kSpeedEntries[*pos]);

    // Passwords, for --record only; checked before the line is touched.
    PasswordBook book;
    std::optional<QString> envPassword;
    // Password sources are checked only for --record. A bad password file or environment value
    // stops the run before the port is opened.
    if (options.record) {
        QString error;
        if (!options.passwordFile.isEmpty() && !readPasswordFile(options.passwordFile, book, &error))
            return usageError(parser, error);
        if (!passwordFromEnvironment(envPassword, &error))
            return usageError(parser, error);
        // At least one source is required: the password file, the environment variable, or a
        // terminal to prompt on.
        if (book.isEmpty() && !envPassword && !canPrompt())
            return usageError(parser, QStringLiteral("Для --record нужен пароль: --password-file, SOLVEX_PASSWORD "
                                                     "или запуск с терминала."));
    }
    std::optional<QString> prompted;
    // Lookup order is the file's entry for this factory number, then the environment value, then
    // one prompt. A valid typed password is kept for later meters. An empty or invalid answer
    // leaves prompted empty, so the next meter asks again and this one gets no password.
    auto passwordFor = [&](std::optional<std::uint32_t> factory) -> std::optional<QString> {
        if (const auto p = book.passwordFor(factory))
            return p;
        if (envPassword)
            return envPassword;
        if (!prompted) {
            const auto typed = promptPassword(QStringLiteral("Пароль счетчика: "));
            if (typed && isPasswordText(*typed))
                prompted = typed;
        }
        return prompted;
    };

    // The model table and the register, read as the window keeps them.
    const WorkingFolders folders(folder);
    ModelTable models;
    {
        QString error;
        // A model table that cannot be read is not fatal. The reader continues with the built-in
        // table.
        if (!models.loadWithoutWriting(folders.sys(), &error))
            message(QStringLiteral("таблица моделей не прочитана (%1), используется встроенная").arg(error));
    }
    MeterRegister meterRegister;
    // The register is needed to store meters with --record and to list the targets for --all.
    const bool needRegister = options.record || options.addressing == Addressing::All;
    if (needRegister) {
        QString error;
        // For --record, the data folder is created and the register is opened for writing, and any
        // message from open is only reported. Otherwise the register is loaded read-only, and a
        // failed load ends the run with NoAnswer.
        if (options.record) {
            folders.createDataCounter();
            const TableOpenResult opened = meterRegister.open(folders.dataCounter());
            if (!opened.message.isEmpty())
                message(opened.message);
        } else if (!meterRegister.loadWithoutWriting(folders.dataCounter(), &error)) {
            message(QStringLiteral("таблица счетчиков не прочитана: %1").arg(error));
            return ExitStatus::NoAnswer;
        }
    }

    QList<Target> targets;
    switch (options.addressing) {
    case Addressing::LinkCheck:
        targets.append(Target{Addressing::LinkCheck});
        break;
    case Addressing::Address:
        targets.append(Target{Addressing::Address, options.address, 0});
        break;
    case Addressing::Factory:
        targets.append(Target{Addressing::Factory, 0, options.factoryNumber});
        break;
    case Addressing::All:
        for (const QStringList& row : meterRegister.rows()) {
            bool ok = false;
            // Only factory numbers from 1 to 0xFFFFFFFF are kept. A row with "abc", "0" or
            // 4294967296 is skipped without a message.
            const qulonglong n = row.value(MeterRegister::FactoryNumber).toULongLong(&ok);
            if (ok && n > 0 && n <= 0xFFFFFFFFull)
                targets.append(Target{Addressing::All, 0, std::uint32_t(n)});
        }
        // An empty target list ends the run with NoAnswer. The message explains how a meter gets
        // into the register.
        if (targets.isEmpty()) {
            message(QStringLiteral("в таблице счетчиков нет ни одного счетчика (%1). Счетчик попадает в нее, "
                                   "когда его открывают в окне с \" Сохранять в файл\" или читают так: "
                                   "solvex-read --factory N --record identity")
                        .arg(folders.dataCounter() + QLatin1Char('/') + MeterRegister::kFileName));
            return ExitStatus::NoAnswer;
        }
        break;
    }

    ReadPort port = makeReadPort(folder, *choice, baud);
    {
        QString error;
        // Failing to open the port ends the run with PortFailed before any exchange takes place.
        if (!openReadPort(port, &error)) {
            message(error);
            return ExitStatus::PortFailed;
        }
    }

    MeterLink link(*port.facility);
    ExchangeLog log;
    // The log is attached only with --trace. With a null log, the printer's flush does nothing.
    if (options.trace)
        link.exchangeLog = &log;
    TracePrinter trace(options.trace ? &log : nullptr);

    TerminalProgress progress(stderrIsTerminal());
    // The trace is flushed before each progress step, so trace lines appear before the progress
    // line that overwrites the terminal row.
    progress.beforeStep = [&] { trace.flush(); };
    // The callbacks are left empty here and filled in just below.
    ReadContext context{link, models, options, progress, nullptr, {}, {}};
    context.recordTo = options.record ? &meterRegister : nullptr;
    context.passwordFor = passwordFor;
    // At the start of each item, pending trace lines are printed, then the item name is shown.
    context.itemStarted = [&](const QString& item) {
        trace.flush();
        progress.show(item);
    };

    ReadReport report;
    report.options = &options;
    report.portName = port.name;
    report.device = port.device;
    report.baud = baud;
    report.started = QDateTime::currentDateTime();
    for (int i = 0; i < targets.size(); ++i) {
        // The flag is checked before each meter. Meters already read stay in the report and are
        // still printed.
        if (g_stop)
            break;
        const Target& t = targets[i];
        // The prefix appears only with more than one target. For example, the second of 3 targets,
        // factory number 12345, gives "2/3 № 12345: ".
        progress.setMeter(targets.size() > 1 ? QStringLiteral("%1/%2 № %3: ").arg(i + 1).arg(targets.size()).arg(t.factoryNumber)
                                             : QString());
        report.meters.append(readMeter(context, t));
        trace.flush();
    }
    // The progress line is cleared before the cause messages, so they do not land on it.
    progress.clear();
    report.finished = QDateTime::currentDateTime();
    report.interrupted = g_stop != 0;
    // The port is closed before the output is written.
    port.facility->close();

    // Causes on standard error, one line each, for whoever reads the log.
    const QString where = port.device.isEmpty() || port.device == port.name
                              ? port.name
                              : QStringLiteral("%1 (%2)").arg(port.name, port.device);
    for (const MeterResult& m : report.meters) {
        const QString who = m.factoryNumber ? QStringLiteral("%1, счетчик № %2").arg(where).arg(*m.factoryNumber)
                                            : QStringLiteral("%1, счетчик").arg(where);
        // A meter-level failure gives one line with its cause, and its items are not listed.
        if (m.failure != Failure::None) {
            message(QStringLiteral("%1: %2").arg(who, m.cause));
            continue;
        }
        for (const ItemResult& item : m.items)
            if (!item.read)
                message(QStringLiteral("%1: %2 не прочитано: %3").arg(who, item.request.key(), item.cause));
        // A message appears only when a register write was attempted (recorded has a value) and
        // failed.
        if (m.recorded && !*m.recorded)
            message(QStringLiteral("%1: в таблицу счетчиков не записан: %2").arg(who, m.recordError));
    }
    if (report.interrupted)
        message(QStringLiteral("прервано: выведено то, что прочитано"));

    // CSV or JSON is built from the whole report. With --output it is written atomically, so a
    // failed write ends with OutputFailed instead of a partial file.
    const QByteArray output = options.format == OutputFormat::Csv ? report.csv() : report.json();
    if (!options.outputFile.isEmpty()) {
        QString error;
        if (!writeFileAtomically(options.outputFile, output, FileAccess::Default, &error)) {
            message(error);
            return ExitStatus::OutputFailed;
        }
    } else {
        std::fwrite(output.constData(), 1, std::size_t(output.size()), stdout);
        std::fflush(stdout);
    }
    // The exit status is derived from the results of all meters.
    return report.exitStatus();
}
