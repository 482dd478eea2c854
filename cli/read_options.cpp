/*
 * Turns the command line of the reader into ReadOptions or into a help, version or usage outcome.
 * describeOptions registers every option on a QCommandLineParser, and that same parser must then
 * go to parseArguments and helpText, which read only the options registered there. parseArguments
 * checks values in a fixed order and stops at the first problem, returning a Usage outcome with a
 * message that quotes the offending value. parsePortText and isSupportedBaud are also exposed on
 * their own, and parseU32 is the shared parser for addresses and factory numbers.
 */
#include "cli/read_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QRegularExpression>

namespace solvex::cli {

namespace {

namespace Opt {
// Option names shared by describeOptions and parseArguments, so a registered option and the name
// it is queried by cannot drift apart.
const QString Port = QStringLiteral("port");
const QString Baud = QStringLiteral("baud");
const QString Address = QStringLiteral("address");
const QString Factory = QStringLiteral("factory");
const QString All = QStringLiteral("all");
const QString Format = QStringLiteral("format");
const QString Output = QStringLiteral("output");
const QString Last = QStringLiteral("last");
const QString Record = QStringLiteral("record");
const QString PasswordFile = QStringLiteral("password-file");
const QString Folder = QStringLiteral("folder");
const QString Trace = QStringLiteral("trace");
const QString Help = QStringLiteral("help");
const QString Version = QStringLiteral("version");
}  // namespace Opt

std::optional<std::uint32_t> parseU32(const QString& text)
{
    // The regex limits input to 10 plain digits, so toULongLong cannot overflow, and it rejects
    // signs, spaces and hex. The range check then drops 10-digit values above 32 bits. For
    // example, "4294967296" matches the regex but is refused.
    static const QRegularExpression digits(QStringLiteral("^[0-9]{1,10}$"));
    if (!digits.match(text).hasMatch())
        return std::nullopt;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    if (!ok || v > 0xFFFFFFFFull)
        return std::nullopt;
    return std::uint32_t(v);
}

}  // namespace

QString ItemRequest::key() const
{
    switch (item) {
    case Item::Identity: return QStringLiteral("identity");
    case Item::Clock: return QStringLiteral("clock");
    case Item::Energy: return QStringLiteral("energy");
    case Item::Measurements: return QStringLiteral("measurements");
    // The journal number becomes part of the key, so journal 7 gives "journal7".
    case Item::Journal: return QStringLiteral("journal%1").arg(journal);
    case Item::Tariff: return QStringLiteral("tariff");
    }
    // Reached only for a value outside the listed enumerators.
    return {};
}

std::optional<PortChoice> parsePortText(const QString& text)
{
    const QString t = text.trimmed();
    if (t.isEmpty())
        return std::nullopt;
    // Any text with a slash is taken as a device path as given, with port number 0.
    if (t.contains(QLatin1Char('/')))
        return PortChoice{0, t};
    // Accepts "COM3", "com 3" or a bare "3". The range check below refuses "COM0" and "COM300"
    // although both match.
    static const QRegularExpression com(QStringLiteral("^(?:[Cc][Oo][Mm]\\s*)?([0-9]{1,3})$"));
    const auto m = com.match(t);
    if (!m.hasMatch())
        return std::nullopt;
    const int n = m.captured(1).toInt();
    if (n < 1 || n > 256)
        return std::nullopt;
    return PortChoice{n, {}};
}

bool isSupportedBaud(int baud) { return baud == 2400 || baud == 4800 || baud == 9600; }

void describeOptions(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(
        "Чтение счетчиков Сольвекс с последовательной линии без окна: для скриптов, cron и SCADA.\n"
        "Читает то же и так же, как окно программы solvex-service, и ничего не записывает в счетчик."));
    // A single dash with a word is read as a long option, so "-port COM3" works like "--port
    // COM3".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOption({Opt::Port, QStringLiteral("Порт: COMn (нумерация и папка ports, как в окне) или путь к "
                                                "устройству. По умолчанию - последний порт окна из MyIni.ini."),
                      QStringLiteral("COMn|устройство")});
    parser.addOption({Opt::Baud, QStringLiteral("Скорость линии: 2400, 4800 или 9600 (по умолчанию - скорость окна "
                                                "из MyIni.ini, иначе 9600)."),
                      QStringLiteral("скорость")});
    parser.addOption({Opt::Address, QStringLiteral("Сетевой адрес счетчика на линии (без проверки обмена)."),
                      QStringLiteral("N")});
    parser.addOption({Opt::Factory, QStringLiteral("Заводской номер счетчика: адрес узнается по нему."),
                      QStringLiteral("N")});
    parser.addOption({Opt::All, QStringLiteral("Прочитать по очереди все счетчики таблицы счетчиков, каждый по "
                                               "заводскому номеру; не ответивший счетчик пропускается.")});
    parser.addOption({Opt::Format, QStringLiteral("Формат вывода: json (по умолчанию) или csv (для energy, "
                                                  "measurements или одного журнала)."),
                      QStringLiteral("json|csv")});
    parser.addOption({Opt::Output, QStringLiteral("Записать результат в файл вместо стандартного вывода: обычный "
                                                  "файл заменяется целиком или никак, устройство или канал "
                                                  "пишутся напрямую, ссылка другого пользователя отвергается. "
                                                  "Файл готовится до обращения к линии."),
                      QStringLiteral("файл")});
    parser.addOption({Opt::Last, QStringLiteral("Для журналов: только K последних записей."), QStringLiteral("K")});
    parser.addOption({Opt::Record, QStringLiteral("Открыть сеанс по паролю и записать счетчик в таблицу счетчиков, "
                                                  "как окно при \"Сохранять в файл\".")});
    parser.addOption({Opt::PasswordFile, QStringLiteral("Файл с паролем (для --record); должен быть доступен только "
                                                        "владельцу. Иначе - SOLVEX_PASSWORD или запрос на терминале."),
                      QStringLiteral("файл")});
    parser.addOption({Opt::Folder, QStringLiteral("Папка программы (MyIni.ini, DataCounter, Sys, ports) вместо "
                                                  "обычной."),
                      QStringLiteral("папка")});
    parser.addOption({Opt::Trace, QStringLiteral("Печатать каждый кадр обмена в стандартный поток ошибок.")});
    parser.addOption({{QStringLiteral("h"), Opt::Help}, QStringLiteral("Показать эту справку и выйти.")});
    parser.addOption({Opt::Version, QStringLiteral("Показать версию программы и выйти.")});
    parser.addPositionalArgument(
        QStringLiteral("элемент"),
        QStringLiteral("Что прочитать (одно или несколько, в одном сеансе): identity, clock, energy, "
                       "measurements, journal 3|7|8, tariff."),
        QStringLiteral("элемент..."));
}

QString helpText(QCommandLineParser& parser)
{
    // The parser's generated help is followed by fixed sections for items, exit codes and
    // environment variables. Those sections are plain text and must be kept in step with the
    // checks in parseArguments by hand.
    QString text = parser.helpText();
    text += QStringLiteral(
        "\nЭлементы:\n"
        "  identity       заводской номер, версия прошивки, модель, даты, сетевой и абонентский номера\n"
        "  clock          дата и время счетчика, сезон, разница с часами компьютера\n"
        "  energy         энергия по тарифам и сумма, штрафной тариф, действующий тариф\n"
        "  measurements   мощность, ток, напряжение, фазовый сдвиг, частота, температура\n"
        "  journal N      журнал 3, 7 или 8 (все записи или --last K)\n"
        "  tariff         тарифное расписание, праздники и суточные расписания\n"
        "\nКоды завершения:\n"
        "  0    прочитано все, что запрошено\n"
        "  1    не записан файл: --output, стандартный вывод или таблица счетчиков (--record)\n"
        "  2    неверная командная строка (и --address 0); файл пароля открыт не только владельцу,\n"
        "       не читается или не содержит пароля для счетчика\n"
        "  3    порт не открыт или занят другой программой (названы порт и причина)\n"
        "  4    счетчик не отвечает или его ответы непригодны (искажены, оборваны)\n"
        "  5    счетчик отказал (текст статуса)\n"
        "  6    пароль не верный\n"
        "  7    прочитано не все, но хотя бы одно значение (в выводе указано, что и почему);\n"
        "       также после SIGINT, SIGTERM или SIGHUP, когда что-то уже прочитано\n"
        "  8    таблица счетчиков не читается (повреждена, слишком велика, не файл)\n"
        "       или для --all в ней нет ни одного счетчика\n"
        "  128+N  прервано сигналом N (SIGINT 130, SIGTERM 143, SIGHUP 129) до первого прочитанного\n"
        "\nПеременные окружения:\n"
        "  SOLVEX_PASSWORD  пароль для --record, когда нет --password-file\n"
        "  XDG_DATA_HOME, HOME  где папка программы, когда не задана --folder\n"
        "  TZ               часовой пояс времен в выводе\n"
        "\nПароль никогда не берется из командной строки: --password-file, SOLVEX_PASSWORD\n"
        "или запрос на терминале без эха. Он нужен только для --record.\n");
    return text;
}

ParseOutcome parseArguments(QCommandLineParser& parser, const QStringList& arguments)
{
    ParseOutcome out;
    // Every validation failure leaves through this lambda, which returns a copy of out with the
    // Usage action. Options already filled into out.options go with it but are not meant to be
    // used.
    auto usage = [&](const QString& error) {
        out.action = ParseOutcome::Action::Usage;
        out.error = error;
        return out;
    };
    if (!parser.parse(arguments))
        return usage(parser.errorText());
    // Help and version win over all value checks below. Only errors from parser.parse itself, such
    // as an unknown option, still come first.
    if (parser.isSet(Opt::Help)) {
        out.action = ParseOutcome::Action::Help;
        return out;
    }
    if (parser.isSet(Opt::Version)) {
        out.action = ParseOutcome::Action::Version;
        return out;
    }

    ReadOptions& o = out.options;
    if (parser.isSet(Opt::Port)) {
        // The raw text is kept in the options. parsePortText here only checks it, and it is parsed
        // again where the port is opened.
        o.port = parser.value(Opt::Port);
        if (!parsePortText(o.port))
            return usage(QStringLiteral("Неверный порт «%1»: нужен COMn (например COM3) или путь к устройству.")
                             .arg(o.port));
    }
    if (parser.isSet(Opt::Baud)) {
        bool ok = false;
        const int baud = parser.value(Opt::Baud).toInt(&ok);
        if (!ok || !isSupportedBaud(baud))
            return usage(QStringLiteral("Неверная скорость «%1»: 2400, 4800 или 9600.").arg(parser.value(Opt::Baud)));
        o.baud = baud;
    }

    // At most one way of finding the meter may be given. With none of them, addressing keeps the
    // default from ReadOptions.
    const int ways = int(parser.isSet(Opt::Address)) + int(parser.isSet(Opt::Factory)) + int(parser.isSet(Opt::All));
    if (ways > 1)
        return usage(QStringLiteral("--address, --factory и --all исключают друг друга."));
    if (parser.isSet(Opt::Address)) {
        const auto a = parseU32(parser.value(Opt::Address));
        // Address 0 is refused because every meter on the line answers it.
        if (!a || *a == 0)
            return usage(QStringLiteral("Неверный сетевой адрес «%1»: число от 1 до 4294967295 (адрес 0 - "
                                        "широковещательный, на него отвечают все счетчики линии).")
                             .arg(parser.value(Opt::Address)));
        o.addressing = Addressing::Address;
        o.address = *a;
    } else if (parser.isSet(Opt::Factory)) {
        const auto n = parseU32(parser.value(Opt::Factory));
        if (!n)
            return usage(QStringLiteral("Неверный заводской номер «%1»: число от 1 до 4294967295.")
                             .arg(parser.value(Opt::Factory)));
        // Zero passes parseU32 but gets its own message here.
        if (*n == 0)
            return usage(QStringLiteral("Заводской № не может быть нулевым"));
        o.addressing = Addressing::Factory;
        o.factoryNumber = *n;
    } else if (parser.isSet(Opt::All)) {
        o.addressing = Addressing::All;
    }

    // Items, with "journal" taking the journal's number.
    const QStringList args = parser.positionalArguments();
    for (int i = 0; i < args.size(); ++i) {
        // Item names are matched without regard to case, so "Energy" works. The journal number is
        // compared as exact text, so "03" is refused.
        const QString a = args[i].toLower();
        ItemRequest r;
        if (a == QLatin1String("identity"))
            r.item = Item::Identity;
        else if (a == QLatin1String("clock"))
            r.item = Item::Clock;
        else if (a == QLatin1String("energy"))
            r.item = Item::Energy;
        else if (a == QLatin1String("measurements"))
            r.item = Item::Measurements;
        else if (a == QLatin1String("tariff"))
            r.item = Item::Tariff;
        else if (a == QLatin1String("journal")) {
            if (i + 1 >= args.size())
                return usage(QStringLiteral("После journal нужен номер журнала: 3, 7 или 8."));
            // The journal number is consumed as the next argument, so the loop skips it.
            const QString n = args[++i];
            if (n != QLatin1String("3") && n != QLatin1String("7") && n != QLatin1String("8"))
                return usage(QStringLiteral("Неверный журнал «%1»: 3, 7 или 8.").arg(n));
            r.item = Item::Journal;
            r.journal = n.toInt();
        } else {
            return usage(QStringLiteral("Неизвестный элемент «%1».").arg(args[i]));
        }
        // A request equal to one already listed is dropped, keeping the first position. For
        // example, "energy clock energy" gives energy, then clock.
        if (!o.items.contains(r))
            o.items.append(r);
    }
    // Items are checked before --last and --format, so a command without items reports that first,
    // whatever else is wrong.
    if (o.items.isEmpty())
        return usage(QStringLiteral("Не указано, что прочитать."));

    if (parser.isSet(Opt::Last)) {
        bool ok = false;
        const int k = parser.value(Opt::Last).toInt(&ok);
        // --last needs a count from 1 to 65535 and at least one journal among the items.
        if (!ok || k < 1 || k > 65535)
            return usage(QStringLiteral("Неверное число записей --last «%1»: от 1 до 65535.")
                             .arg(parser.value(Opt::Last)));
        const bool journal = std::any_of(o.items.begin(), o.items.end(),
                                         [](const ItemRequest& r) { return r.item == Item::Journal; });
        if (!journal)
            return usage(QStringLiteral("--last относится только к журналам."));
        o.lastRecords = k;
    }

    if (parser.isSet(Opt::Format)) {
        const QString f = parser.value(Opt::Format).toLower();
        if (f == QLatin1String("json"))
            o.format = OutputFormat::Json;
        else if (f == QLatin1String("csv"))
            o.format = OutputFormat::Csv;
        else
            return usage(QStringLiteral("Неверный формат «%1»: json или csv.").arg(parser.value(Opt::Format)));
    }
    // CSV is limited to one table-shaped item, because the output has a single header row.
    if (o.format == OutputFormat::Csv) {
        // One table with one header row: one item that is a table.
        if (o.items.size() != 1)
            return usage(QStringLiteral("Для csv указывается один элемент: energy, measurements или journal N."));
        const Item it = o.items.first().item;
        if (it != Item::Energy && it != Item::Measurements && it != Item::Journal)
            return usage(QStringLiteral("csv бывает для energy, measurements и журналов; для остального - json."));
    }

    // value() is empty when the option is absent, so the isSet check tells "--output=" (refused)
    // from no --output at all.
    o.outputFile = parser.value(Opt::Output);
    if (parser.isSet(Opt::Output) && o.outputFile.isEmpty())
        return usage(QStringLiteral("--output: не указан файл."));
    o.record = parser.isSet(Opt::Record);
    o.passwordFile = parser.value(Opt::PasswordFile);
    // A password file is only used for --record, so giving one without it is a usage error.
    if (parser.isSet(Opt::PasswordFile) && !o.record)
        return usage(QStringLiteral("--password-file нужен только вместе с --record."));
    o.folder = parser.value(Opt::Folder);
    o.trace = parser.isSet(Opt::Trace);
    // Run is set only after every check has passed.
    out.action = ParseOutcome::Action::Run;
    return out;
}

}  // namespace solvex::cli
