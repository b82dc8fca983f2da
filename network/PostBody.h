#pragma once

#include <QByteArray>
#include <QIODevice>
#include <QPointer>

class QNetworkReply;

// The body of a POST as the network layer reads it: whole, once. Qt sends a
// request again by itself when its connection closes before any answer
// came (a relay that passed the request on and then lost the line), and a
// server would act on such a POST twice. Read to its end, this body cannot
// be read again until an answer has begun (a redirect that keeps the
// method), so that repeat fails instead, as a request that left without an
// answer; the caller decides whether it goes again.
class PostBody : public QIODevice {
    Q_OBJECT
public:
    explicit PostBody(QByteArray data, QObject *parent = nullptr);

    // The reply that carries the body: its answer's status allows a rewind.
    void setReply(QNetworkReply *reply) { m_reply = reply; }

    bool isSequential() const override { return false; }
    qint64 size() const override { return m_data.size(); }
    bool seek(qint64 pos) override;
    bool reset() override;

protected:
    qint64 readData(char *data, qint64 maxSize) override;
    qint64 writeData(const char *data, qint64 maxSize) override;

private:
    bool mayRewind() const;

    QByteArray m_data;
    bool m_readToEnd = false;
    QPointer<QNetworkReply> m_reply;
};
