#include "TestEnvironment.h"

#include "devserver/PingResponders.h"
#include "services/PingProbe.h"

#include <QElapsedTimer>
#include <QTcpServer>

class TestPingProbe : public QObject {
    Q_OBJECT

    // Runs one probe and waits for its result (the timeout is generous, so a
    // result before it proves an early answer or error).
    template <typename Probe>
    static int measure(Probe probe, quint16 port, int timeoutMs, qint64 *took = nullptr)
    {
        QObject owner;
        int result = -2;
        int calls = 0;
        QElapsedTimer clock;
        clock.start();
        probe(&owner, QHostAddress(QHostAddress::LocalHost), port, timeoutMs, [&](int ms) {
            result = ms;
            ++calls;
        });
        if (!QTest::qWaitFor([&] { return calls > 0; }, timeoutMs + 3000))
            return -3;
        if (took)
            *took = clock.elapsed();
        // The socket goes away once the measurement ended; no second result.
        QTest::qWait(50);
        if (calls != 1 || !owner.children().isEmpty())
            return -4;
        return result;
    }

private Q_SLOTS:
    void requestBytes()
    {
        const QByteArray request = a2sInfoRequest();
        QCOMPARE(request.size(), 25);
        QCOMPARE(request, QByteArray("\xFF\xFF\xFF\xFFTSource Engine Query\0", 25));
        QVERIFY(isQueryReply(DevQueryResponder::challengeReply()));
        QVERIFY(isQueryReply(DevQueryResponder::infoReply("x")));
        QVERIFY(!isQueryReply("\xFF\xFF\xFFI"));
    }

    void udp_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("answered");
        QTest::newRow("plain answer") << int(DevQueryResponder::Mode::Plain) << true;
        // A challenge reply arrives after the same round trip; it counts.
        QTest::newRow("challenge") << int(DevQueryResponder::Mode::Challenge) << true;
        QTest::newRow("other datagram first") << int(DevQueryResponder::Mode::Noise) << true;
        QTest::newRow("answer from another port")
            << int(DevQueryResponder::Mode::WrongPort) << false;
        QTest::newRow("no answer") << int(DevQueryResponder::Mode::Silent) << false;
    }
    void udp()
    {
        QFETCH(int, mode);
        QFETCH(bool, answered);
        DevQueryResponder responder(DevQueryResponder::Mode(mode), 30);
        QVERIFY(responder.listen() != 0);

        qint64 took = 0;
        const int result = measure(probeUdp, responder.port(), 400, &took);
        QCOMPARE(responder.requests().size(), 1);
        QCOMPARE(responder.requests().first(), a2sInfoRequest());
        if (answered) {
            QVERIFY2(result >= 30 && result < 400, qPrintable(QString::number(result)));
        } else {
            QCOMPARE(result, -1);
            QVERIFY(took >= 390);
        }
    }

    void tcp()
    {
        DevConnectResponder listener;
        QVERIFY(listener.listen() != 0);
        const int result = measure(probeTcp, listener.port(), 2000);
        QVERIFY2(result >= 0 && result < 2000, qPrintable(QString::number(result)));
        QTRY_COMPARE(listener.connections(), 1);
    }

    // A refused connection is known at once; it does not wait for the timeout.
    void tcpRefused()
    {
        quint16 port = 0;
        {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost));
            port = probe.serverPort();
        }
        qint64 took = 0;
        QCOMPARE(measure(probeTcp, port, 10000, &took), -1);
        QVERIFY2(took < 5000, qPrintable(QString::number(took)));
    }

    // Probes in flight at once share the thread's machinery; each gets its
    // own answer exactly once. (Few enough that the responder's receive
    // buffer holds every query.)
    void manyAtOnce()
    {
        DevQueryResponder responder;
        QVERIFY(responder.listen() != 0);
        DevConnectResponder listener;
        QVERIFY(listener.listen() != 0);
        constexpr int count = 150;
        QObject owner;
        QList<int> results(count, -2);
        QList<int> calls(count, 0);
        for (int i = 0; i < count; ++i) {
            const bool tcp = i % 3 == 2;
            const auto done = [&, i](int ms) {
                results[i] = ms;
                ++calls[i];
            };
            if (tcp)
                probeTcp(&owner, QHostAddress(QHostAddress::LocalHost), listener.port(), 5000,
                         done);
            else
                probeUdp(&owner, QHostAddress(QHostAddress::LocalHost), responder.port(), 5000,
                         done);
        }
        QTRY_VERIFY_WITH_TIMEOUT(!calls.contains(0), 10000);
        QTest::qWait(50);
        for (int i = 0; i < count; ++i) {
            QCOMPARE(calls.at(i), 1);
            QVERIFY2(results.at(i) >= 0, qPrintable(QString::number(i)));
        }
        QCOMPARE(responder.requests().size(), count - count / 3);
    }

    // A probe that cannot be sent reports -1 from the event loop, never from
    // inside the call: the caller may be starting other probes.
    void failureComesLater()
    {
        QObject owner;
        int result = -2;
        int calls = 0;
        probeUdp(&owner, QHostAddress(), 27015, 5000, [&](int ms) {
            result = ms;
            ++calls;
        });
        QCOMPARE(calls, 0);
        QTRY_COMPARE(calls, 1);
        QCOMPARE(result, -1);
    }

    // A probe ends without a result when its owner goes first: the result
    // would reach a destroyed object. Other owners' probes go on.
    void ownerGoneFirst()
    {
        DevQueryResponder silent(DevQueryResponder::Mode::Silent);
        QVERIFY(silent.listen() != 0);
        DevQueryResponder answering(DevQueryResponder::Mode::Plain, 150);
        QVERIFY(answering.listen() != 0);
        int goneCalls = 0;
        int keptResult = -2;
        {
            QObject gone;
            probeUdp(&gone, QHostAddress(QHostAddress::LocalHost), silent.port(), 50,
                     [&](int) { ++goneCalls; });
            probeUdp(&gone, QHostAddress(QHostAddress::LocalHost), answering.port(), 5000,
                     [&](int) { ++goneCalls; });
        }
        QObject kept;
        probeUdp(&kept, QHostAddress(QHostAddress::LocalHost), answering.port(), 5000,
                 [&](int ms) { keptResult = ms; });
        // The kept probe's answer comes after both ended probes' deadline and
        // answer would have.
        QTRY_VERIFY(keptResult >= 0);
        QCOMPARE(answering.requests().size(), 2);
        QCOMPARE(goneCalls, 0);
    }

    void addressFilter_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("refused");
        for (const char *a : {"127.0.0.1",       "127.255.3.4",      "::1",
                              "0.0.0.0",         "0.1.2.3",          "::",
                              "10.0.0.1",        "10.255.255.255",   "172.16.0.1",
                              "172.31.255.255",  "192.168.1.10",     "169.254.10.1",
                              "fe80::1",         "fc00::1",          "fd12:3456::1",
                              "224.0.0.1",       "239.255.255.250",  "ff02::1",
                              "255.255.255.255", "::ffff:127.0.0.1", "::ffff:192.168.1.1",
                              "::ffff:0.0.0.0",  "::ffff:10.1.1.1"})
            QTest::newRow(a) << QString::fromLatin1(a) << true;
        for (const char *a :
             {"8.8.8.8", "1.1.1.1", "172.15.255.255", "172.32.0.1", "11.0.0.1", "192.169.0.1",
              "203.0.113.10", "100.64.0.1", "2001:db8::1", "2a00:1450:4001::1", "::ffff:8.8.4.4"})
            QTest::newRow(a) << QString::fromLatin1(a) << false;
    }
    void addressFilter()
    {
        QFETCH(QString, address);
        QFETCH(bool, refused);
        const QHostAddress host(address);
        QVERIFY(!host.isNull());
        QCOMPARE(isRefusedPingAddress(host), refused);
        QCOMPARE(isPingableAddress(host), !refused);
    }

    void nullAddressIsRefused() { QVERIFY(isRefusedPingAddress(QHostAddress())); }
};

QUARNS_TEST_MAIN(TestPingProbe)
#include "tst_pingprobe.moc"
