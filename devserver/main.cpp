/*
 * Turns the command line into a configured DevServer, starts it on loopback and runs the event
 * loop. The options are applied in order: demo data when the server is built, then the odd
 * records, then the failing friend actions, and the port last. Listening starts after all of that,
 * so a client's first request already meets the finished set-up. A bad action name or a failed
 * listen ends the program with exit code 1.
 */
#include "devserver/CommunityArea.h"
#include "devserver/DevServer.h"
#include "devserver/GamesArea.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

// quarns-devserver: the stand-in for the maker's service with demo data, for
// running the launcher locally (scripts/run).
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("quarns-devserver"));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Local stand-in for the launcher's web API and WebSocket server."));
    parser.addHelpOption();
    QCommandLineOption portOption(QStringLiteral("port"),
                                  QStringLiteral("Port on 127.0.0.1 (0 picks a free one)."),
                                  QStringLiteral("port"), QStringLiteral("0"));
    QCommandLineOption emptyOption(QStringLiteral("empty"),
                                   QStringLiteral("Start without demo data."));
    QCommandLineOption oddOption(
        QStringLiteral("odd-shapes"),
        QStringLiteral("Add server records of every odd shape and news full of markup."));
    QCommandLineOption failOption(
        QStringLiteral("fail-friend-actions"),
        QStringLiteral("Refuse these friend actions with 503 (comma-separated: %1).")
            .arg(CommunityArea::failableActions().join(QLatin1Char(','))),
        QStringLiteral("actions"));
    parser.addOption(portOption);
    parser.addOption(emptyOption);
    parser.addOption(oddOption);
    parser.addOption(failOption);
    // process() ends the program itself for --help or an unknown option, so the code below sees a
    // command line that parsed.
    parser.process(app);

    DevServer::Options options;
    options.demoData = !parser.isSet(emptyOption);
    DevServer server(options);
    // Independent of --empty: with both options the odd records are added to a server started
    // without demo data.
    if (parser.isSet(oddOption)) {
        GamesArea *games = server.area<GamesArea>();
        for (const QJsonValue &record : GamesArea::oddServers())
            games->addServer(record.toObject());
        for (const QJsonValue &item : GamesArea::markupNews())
            games->addNews(item.toObject());
    }
    // Without the option the value is empty and the list has no entries, so the loop is skipped;
    // "a,,b" gives two entries.
    const QStringList failing =
        parser.value(failOption).split(QLatin1Char(','), Qt::SkipEmptyParts);
    for (const QString &action : failing) {
        // Names are compared trimmed, so a space after a comma does no harm. An unknown name stops
        // the start, since a mistyped one would otherwise leave the action working unnoticed.
        if (!CommunityArea::failableActions().contains(action.trimmed())) {
            QTextStream(stderr) << "quarns-devserver: unknown friend action " << action << "\n";
            return 1;
        }
        server.area<CommunityArea>()->setActionFailure(
            action.trimmed(), 503,
            QStringLiteral("The friends service is switched off for a test (%1).")
                .arg(action.trimmed()));
    }
    // The default "0" lets the system choose, so the real port is known from the server
    // afterwards; a result of 0 means that it could not listen.
    const quint16 port = server.start(quint16(parser.value(portOption).toUInt()));
    if (port == 0) {
        QTextStream(stderr) << "quarns-devserver: cannot listen on 127.0.0.1\n";
        return 1;
    }
    // scripts/run reads the port from this line.
    QTextStream(stdout) << "quarns-devserver listening on " << server.apiUrl() << " and "
                        << server.wsUrl() << Qt::endl;
    return app.exec();
}
