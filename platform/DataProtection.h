#pragma once

#include <QByteArray>
#include <QString>

// Protection of small secrets bound to this user account on this computer,
// for one purpose. The key is derived (keyed BLAKE2b) from the computer's
// id, the user id and the purpose under a random per-user secret that lives
// in the user's data folder (mode 0600, created on first use); the cipher is
// XChaCha20-Poly1305 with the associated data as additional authenticated
// data. Opening fails for another user, computer, purpose or associated data
// and for a damaged blob.
namespace DataProtection {

// The blob, or empty when protection is not possible.
QByteArray protect(const QByteArray &plaintext, const QByteArray &purpose,
                   const QByteArray &associatedData);
// The plaintext; ok tells success apart from an empty plaintext.
QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, bool *ok = nullptr);

// Why a blob did or did not open. SecretUnreadable means the per-user
// secret exists but cannot be used now (unreadable, wrong owner or mode,
// or no folder for a new one): the blob may open later, so callers should
// not discard it. DoesNotOpen is final for this blob.
enum class Outcome { Opened, DoesNotOpen, SecretUnreadable };
QByteArray unprotect(const QByteArray &blob, const QByteArray &purpose,
                     const QByteArray &associatedData, Outcome *outcome);

// Where the per-user secret is kept.
QString secretFilePath();

} // namespace DataProtection
