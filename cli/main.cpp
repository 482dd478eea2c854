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
#include "platform/file_error.h"
#include "platform/operation_progress.h"
#include "register/meter_register.h"
#include "shell/app_settings.h"
#include "shell/working_folders.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <functional>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

using namespace solvex;
using namespace solvex::cli;

namespace {

// The signal that asked the read to stop; 0 while none did.
volatile std::sig_atomic_t g_stop = 0;

extern "C" void onStopSignal(int signal) { g_stop = signal; }

void installStopSignals()
{
    struct sigaction sa {};
    sa.sa_handler = onStopSignal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // waits return early; the read stops between exchanges
    // An interrupt, a kill, and the ssh session or terminal closing: each
    // ends the read between exchanges and prints what was read.
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    // A write past a file-size limit or into a closed pipe fails with its
    // cause (EFBIG, EPIPE) instead of killing the program mid-way.
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGPIPE, SIG_IGN);
}

// A standard descriptor the caller closed (">&-") is held by /dev/null, so
// that no file or port opened later takes its number and gets the output.
// Standard output is held read-only: writing the result then fails with
// its cause instead of vanishing.
void holdClosedStandardDescriptors()
{
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO}) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        const int flags = fd == STDERR_FILENO ? O_WRONLY : O_RDONLY;
        const int held = ::open("/dev/null", flags);
        if (held >= 0 && held != fd) {
            ::dup2(held, fd);
            ::close(held);
        }
    }
}

// Writes `bytes` to standard output and closes it, checking every step: a
// full disk behind ">", a closed descriptor or a size limit is a failure
// with its cause, never a silent exit 0.
bool writeStandardOutput(const QByteArray& bytes, QString* cause)
{
    int failure = writeAllTo(STDOUT_FILENO, bytes);
    // Some file systems report a failed write only when the file is closed.
    if (::close(STDOUT_FILENO) != 0 && failure == 0 && errno != EINTR)
        failure = errno;
    if (failure != 0 && cause)
        *cause = fileErrorCause(failure);
    return failure == 0;
}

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
    void step(const QString& text, int, int) override
    {
        if (beforeStep)
            beforeStep();
        show(text);
    }
    // Runs before each step of a long read (the trace is printed there).
    std::function<void()> beforeStep;
    bool cancelRequested() const override { return g_stop != 0; }

private:
    bool shown_;
    QString meter_;
};

// The exchange log printed as it grows (--trace).
class TracePrinter {
public:
    explicit TracePrinter(const ExchangeLog* log) : log_(log) {}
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
    const QString own = QCoreApplication::applicationName();
    QCoreApplication::setApplicationName(QStringLiteral("solvex-service"));
    const QString folder = toolFolderChoice().path;
    QCoreApplication::setApplicationName(own);
    return folder;
}

void installTranslations(QCoreApplication& app)
{
    auto* t = new QTranslator(&app);
    if (t->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"), QStringLiteral("_"),
                QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(t);
}

int outputFailed(const QString& cause)
{
    message(QStringLiteral("Не удалось записать в стандартный вывод: %1").arg(cause));
    return ExitStatus::FileFailed;
}

int usageError(QCommandLineParser& parser, const QString& error)
{
    message(error);
    std::fputs("\n", stderr);
    std::fputs(helpText(parser).toLocal8Bit().constData(), stderr);
    return ExitStatus::Usage;
}

}  // namespace

int main(int argc, char** argv)
{
    holdClosedStandardDescriptors();
    installStopSignals();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("solvex-read"));
    QCoreApplication::setApplicationVersion(QStringLiteral(SOLVEX_VERSION));
    installTranslations(app);
    QLocale::setDefault(QLocale::c());

    QCommandLineParser parser;
    describeOptions(parser);
    const ParseOutcome parsed = parseArguments(parser, QCoreApplication::arguments());
    switch (parsed.action) {
    case ParseOutcome::Action::Help:
    case ParseOutcome::Action::Version: {
        const QByteArray text = parsed.action == ParseOutcome::Action::Help
                                    ? helpText(parser).toLocal8Bit()
                                    : QByteArray("solvex-read " SOLVEX_VERSION "\n");
        QString cause;
        return writeStandardOutput(text, &cause) ? ExitStatus::AllRead : outputFailed(cause);
    }
    case ParseOutcome::Action::Usage:
        return usageError(parser, parsed.error);
    case ParseOutcome::Action::Run:
        break;
    }
    const ReadOptions& options = parsed.options;

    const QString folder = options.folder.isEmpty() ? windowToolFolder() : options.folder;
    AppSettings settings = AppSettings::inFolder(folder);
    settings.load();

    // The port and speed: as given, else the window's last ones.
    QString portText = options.port;
    if (portText.isEmpty() && settings.numbPort())
        portText = QString::number(*settings.numbPort());
    const std::optional<PortChoice> choice = parsePortText(portText);
    if (!choice)
        return usageError(parser, QStringLiteral("Не указан порт (--port COMn или путь к устройству)."));
    int baud = 9600;
    if (options.baud)
        baud = *options.baud;
    else if (const auto pos = settings.speedPort(); pos && *pos >= 0 && *pos < kSpeedEntries.size())
        baud = speedOfText(kSpeedEntries[*pos]);

    // Passwords, for --record only; checked before the line is touched.
    PasswordBook book;
    std::optional<QString> envPassword;
    if (options.record) {
        QString error;
        if (!options.passwordFile.isEmpty() && !readPasswordFile(options.passwordFile, book, &error))
            return usageError(parser, error);
        if (!passwordFromEnvironment(envPassword, &error))
            return usageError(parser, error);
        if (book.isEmpty() && !envPassword && !canPrompt())
            return usageError(parser, QStringLiteral("Для --record нужен пароль: --password-file, SOLVEX_PASSWORD "
                                                     "или запуск с терминала."));
    }
    std::optional<QString> prompted;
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
        if (!models.loadWithoutWriting(folders.sys(), &error))
            message(QStringLiteral("таблица моделей не прочитана (%1), используется встроенная").arg(error));
    }
    // The register: a file that cannot be read or used stops the reader
    // before the line is touched, with a status of its own. With --record
    // a damaged one is set aside as the window sets it aside at start.
    MeterRegister meterRegister;
    const bool needRegister = options.record || options.addressing == Addressing::All;
    if (needRegister) {
        QString error;
        if (options.record) {
            folders.createDataCounter();
            const TableOpenResult opened = meterRegister.open(folders.dataCounter());
            if (!opened.message.isEmpty())
                message(opened.message);
            if (!opened.saveAllowed || !meterRegister.isOpen()) {
                message(QStringLiteral("таблица счетчиков не используется: счетчики не прочитаны"));
                return ExitStatus::RegisterUnreadable;
            }
        } else if (!meterRegister.loadWithoutWriting(folders.dataCounter(), &error)) {
            message(QStringLiteral("таблица счетчиков не прочитана: %1").arg(error));
            return ExitStatus::RegisterUnreadable;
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
            const qulonglong n = row.value(MeterRegister::FactoryNumber).toULongLong(&ok);
            // Rows naming one meter twice ("00012345678", "12345678") read it once.
            const bool listed = std::any_of(targets.begin(), targets.end(),
                                            [&](const Target& t) { return t.factoryNumber == n; });
            if (ok && n > 0 && n <= 0xFFFFFFFFull && !listed)
                targets.append(Target{Addressing::All, 0, std::uint32_t(n)});
        }
        if (targets.isEmpty()) {
            message(QStringLiteral("в таблице счетчиков нет ни одного счетчика (%1). Счетчик попадает в нее, "
                                   "когда его открывают в окне с \" Сохранять в файл\" или читают так: "
                                   "solvex-read --factory N --record identity")
                        .arg(folders.dataCounter() + QLatin1Char('/') + MeterRegister::kFileName));
            return ExitStatus::RegisterUnreadable;
        }
        break;
    }

    // A password file that has none for a meter to be read is bad usage,
    // found before the line is touched.
    if (options.record && !envPassword && !canPrompt() && !book.common) {
        for (const Target& t : targets) {
            if (t.way == Addressing::LinkCheck || t.way == Addressing::Address)
                return usageError(parser, QStringLiteral("В файле пароля «%1» нет общего пароля, а заводской номер "
                                                         "счетчика заранее не известен: добавьте строку с одним "
                                                         "паролем или укажите --factory N.")
                                              .arg(options.passwordFile));
            if (!book.passwordFor(t.factoryNumber))
                return usageError(parser, QStringLiteral("В файле пароля «%1» нет пароля для счетчика № %2.")
                                              .arg(options.passwordFile)
                                              .arg(t.factoryNumber));
        }
    }

    // The output file is made ready before the line is touched: a folder
    // that is missing or read-only costs no line time and loses no data.
    AtomicFileWriter outputFile;
    if (!options.outputFile.isEmpty()) {
        QString error;
        if (!outputFile.open(options.outputFile, FileAccess::Default, &error)) {
            message(error);
            return ExitStatus::FileFailed;
        }
    }

    ReadPort port = makeReadPort(folder, *choice, baud);
    {
        QString error;
        // The interrupt stops a connection to a gateway (or its name lookup)
        // at once; nothing is shown while it runs.
        TerminalProgress connecting(false);
        if (!openReadPort(port, &error, &connecting)) {
            message(error);
            return ExitStatus::PortFailed;
        }
    }

    MeterLink link(*port.facility);
    ExchangeLog log;
    if (options.trace)
        link.exchangeLog = &log;
    TracePrinter trace(options.trace ? &log : nullptr);

    TerminalProgress progress(stderrIsTerminal());
    progress.beforeStep = [&] { trace.flush(); };
    ReadContext context{link, models, options, progress, nullptr, {}, {}};
    context.recordTo = options.record ? &meterRegister : nullptr;
    context.passwordFor = passwordFor;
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
        if (g_stop) {
            // Not reached: listed all the same, as not read.
            report.meters.append(meterNotReached(targets[i], options.items));
            continue;
        }
        const Target& t = targets[i];
        progress.setMeter(targets.size() > 1 ? QStringLiteral("%1/%2 № %3: ").arg(i + 1).arg(targets.size()).arg(t.factoryNumber)
                                             : QString());
        report.meters.append(readMeter(context, t));
        trace.flush();
    }
    progress.clear();
    report.finished = QDateTime::currentDateTime();
    report.interrupted = g_stop != 0;
    report.stopSignal = g_stop;
    port.facility->close();

    // Causes on standard error, one line each, for whoever reads the log.
    const QString where = port.device.isEmpty() || port.device == port.name
                              ? port.name
                              : QStringLiteral("%1 (%2)").arg(port.name, port.device);
    for (const MeterResult& m : report.meters) {
        const QString who = m.factoryNumber ? QStringLiteral("%1, счетчик № %2").arg(where).arg(*m.factoryNumber)
                                            : QStringLiteral("%1, счетчик").arg(where);
        if (m.failure == Failure::Interrupted)
            continue;  // said once below
        if (m.failure != Failure::None) {
            message(QStringLiteral("%1: %2").arg(who, m.cause));
            continue;
        }
        for (const ItemResult& item : m.items)
            if (!item.read)
                message(QStringLiteral("%1: %2 не прочитано: %3").arg(who, item.request.key(), item.cause));
        if (m.recorded && !*m.recorded)
            message(QStringLiteral("%1: в таблицу счетчиков не записан: %2").arg(who, m.recordError));
        else if (!m.recordNotice.isEmpty())
            message(QStringLiteral("%1: %2").arg(who, m.recordNotice));
    }
    if (report.interrupted)
        message(QStringLiteral("прервано: выведено то, что прочитано"));

    const QByteArray output = options.format == OutputFormat::Csv ? report.csv() : report.json();
    if (outputFile.isOpen()) {
        QString error;
        if (!outputFile.commit(output, &error)) {
            message(error);
            return ExitStatus::FileFailed;
        }
    } else if (QString cause; !writeStandardOutput(output, &cause)) {
        return outputFailed(cause);
    }
    return report.exitStatus();
}
