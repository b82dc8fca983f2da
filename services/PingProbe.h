#pragma once

#include <QByteArray>
#include <QHostAddress>

#include <functional>

class QObject;

// One round-trip measurement to a game server: a Source engine server query
// (A2S_INFO) over UDP, or the time a TCP connection takes to open. The result
// reaches done exactly once: the milliseconds, or -1 for no answer within
// the timeout, a refused connection or a send failure; never from inside the
// call that starts the probe. The socket is closed as soon as the measurement
// ends. A probe belongs to owner: when owner is destroyed first, the probe
// ends without a result. Every probe of a thread shares one epoll set and one
// timer, so hundreds in flight cost the event loop one wake-up per burst.
using PingDone = std::function<void(int milliseconds)>;

void probeUdp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done);
void probeTcp(QObject *owner, const QHostAddress &address, quint16 port, int timeoutMs,
              PingDone done);

// The 25-byte A2S_INFO request, without a challenge number.
QByteArray a2sInfoRequest();
// Every reply of the query protocol starts with four 0xFF bytes; a challenge
// reply does too, and it arrives after the same round trip.
bool isQueryReply(const QByteArray &datagram);

// Addresses a ping must never reach: the own machine and local networks
// (loopback, the unspecified addresses, private-use, link-local, IPv6
// unique-local), multicast and broadcast. IPv4 addresses mapped into IPv6
// are judged as IPv4.
bool isRefusedPingAddress(const QHostAddress &address);
// The launcher's filter: true when a ping may be sent to the address.
bool isPingableAddress(const QHostAddress &address);
