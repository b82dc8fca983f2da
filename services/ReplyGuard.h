#pragma once

#include "network/ApiClient.h"

#include <QObject>
#include <QPointer>

#include <utility>

// A reply can arrive after its service is gone (at shutdown, in tests); the
// callback then does nothing instead of touching a destroyed object.
template <typename Handler>
ApiClient::Callback whileAlive(QObject *receiver, Handler handler)
{
    return [self = QPointer<QObject>(receiver),
            handler = std::move(handler)](bool success, const QJsonObject &reply) {
        if (self)
            handler(success, reply);
    };
}
