/*
 * Holds one handler, created on first use, that takes each notice in place of stderr; the stderr
 * path converts to the locale's encoding and flushes.
 */
#include "platform/Alert.h"

#include <cstdio>

namespace {
AlertHandler &handler()
{
    static AlertHandler h;
    return h;
}
} // namespace

void setAlertHandler(AlertHandler h)
{
    handler() = std::move(h);
}

void showAlert(const QString &caption, const QString &text)
{
    if (handler()) {
        handler()(caption, text);
        return;
    }
    const QByteArray out = (caption + QStringLiteral(": ") + text).toLocal8Bit();
    std::fprintf(stderr, "%s\n", out.constData());
    std::fflush(stderr);
}
