#include "devserver/DevServer.h"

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
    parser.addOption(portOption);
    parser.addOption(emptyOption);
    parser.process(app);

    DevServer::Options options;
    options.demoData = !parser.isSet(emptyOption);
    DevServer server(options);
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
