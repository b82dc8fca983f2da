/*
 * Takes bug reports and crash reports posted as JSON and keeps them in memory in order of arrival.
 * install() registers both routes and remembers the server, whose address the answer to a bug
 * report needs. Each handler checks the body, appends it to its list and replies; a body that
 * fails the check gets 422 and is not kept.
 */
#include "devserver/SupportArea.h"

namespace {

bool hasText(const QJsonObject &body, const char *key)
{
    // A missing key gives an undefined value, which fails the string test just as a number does.
    const QJsonValue value = body.value(QLatin1String(key));
    return value.isString() && !value.toString().trimmed().isEmpty();
}

} // namespace

void SupportArea::install(DevServer &server)
{
    m_server = &server;
    server.route("POST", QStringLiteral("/api/support/bug-report"),
                 [this](const DevRequest &request) { return takeBugReport(request); });
    server.route("POST", QStringLiteral("/api/crash/report"),
                 [this](const DevRequest &request) { return takeCrashReport(request); });
}

DevReply SupportArea::takeBugReport(const DevRequest &request)
{
    if (request.userId == 0)
        return DevReply::error(401, QStringLiteral("Not signed in."));
    if (!hasText(request.json, "subject") || !hasText(request.json, "description"))
        return DevReply::error(422, QStringLiteral("Please fill in a subject and a description."));
    // These two fields are optional: absent is fine, but present with another type, null included,
    // is refused.
    for (const char *key : {"client_info", "log"}) {
        if (request.json.contains(QLatin1String(key)) &&
            !request.json.value(QLatin1String(key)).isString())
            return DevReply::error(422, QStringLiteral("Invalid report."));
    }

    // Counted before the append and padded to five digits, so the first report is BUG-00001 and
    // the thirteenth BUG-00013.
    const QString reference =
        QStringLiteral("BUG-%1").arg(m_bugReports.size() + 1, 5, 10, QLatin1Char('0'));
    m_bugReports.append({request.userId, reference, request.json});
    return DevReply::ok({
        {"reference", reference},
        {"url", m_server->apiUrl() + QStringLiteral("/support/tickets/") + reference},
    });
}

DevReply SupportArea::takeCrashReport(const DevRequest &request)
{
    // All four must be strings, though an empty one passes.
    for (const char *key : {"launcher_version", "os_info", "crash_log", "stack_trace"}) {
        if (!request.json.value(QLatin1String(key)).isString())
            return DevReply::error(422, QStringLiteral("Invalid crash report."));
    }
    m_crashReports.append({request.userId, request.json});
    return DevReply::ok({{"status", "received"}});
}
