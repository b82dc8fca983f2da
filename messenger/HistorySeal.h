#pragma once

#include <QByteArray>

// The sealed blob inside every chat history file: nonce, ciphertext and tag
// of XChaCha20-Poly1305 under the 32-byte history key.
QByteArray sealHistoryBlob(const QByteArray &key, const QByteArray &plaintext);
bool openHistoryBlob(const QByteArray &key, const QByteArray &blob, QByteArray *plaintext);
