#pragma once

#include <QByteArray>
#include <QString>

// Protection of small secrets bound to this user account on this computer,
// for one purpose. The key is derived (keyed BLAKE2b) from the computer's
// id, the user id and the purpose under a random per-user secret that lives
// in the user's data folder (mode 0600, created on first use); the cipher is
// XChaCha20-Poly1305 with the associated data as additional authenticated
// data. Opening fails for another user, computer, purpose or associated data
// and for a damaged blob. A secret file of the wrong size is set aside
// (renamed, never deleted) and replaced by a fresh one.
namespace DataProtection {

// How an unprotect call ended. Only DoesNotOpen says anything about the
// blob: it was made for another user, computer, purpose or associated data,
// or it is damaged. SecretUnavailable is a passing fault of this computer
// (the secret cannot be read now: permissions, an I/O error, a file that is
// not ours); the blob may well open later and must be kept.
enum class UnprotectResult { Opened, DoesNotOpen, SecretUnavailable };

// The blob, or empty when protection is not possible.
QByteArray protect(const QByteArray &plaintext, const QByteArray &purpose,
                   const QByteArray &associatedData);
// The plaintext; the result tells success apart from an empty plaintext.
QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, UnprotectResult *result);
// The same, for callers that need only success or failure.
QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, bool *ok = nullptr);

// Receives the one-line notices of this layer (a secret set aside, a secret
// that cannot be read); the launcher passes them to its log.
using NoticeSink = void (*)(const QString &text);
void setNoticeSink(NoticeSink sink);

// Where the per-user secret is kept.
QString secretFilePath();

} // namespace DataProtection
